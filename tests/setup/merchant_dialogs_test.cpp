// The merchant settings dialogs driven by the scripted user over the
// process-wide settings and real settings files.
#include <gtest/gtest.h>

#include <cstring>

#include "QN_TEKRA/data/FieldCipher.h"
#include "QN_TEKRA/setup/MerchantInfoDlg.h"
#include "platform/window/script.h"
#include "tests/setup/settings_dialog_fixture.h"

namespace dialogstest {
namespace {

using namespace settingstest;
using platform::Script;

class MerchantDialogTest : public SettingsDialogTest {
  protected:
    // Both country and currency codes become 124; the Canadian tests call this before running
    // their dialog.
    void Canadian() {
        Settings().Practice.CountryCode.SetValue(124);
        Settings().Practice.CurrencyCode.SetValue(124);
    }
    // Run's result matches the number of the button the script clicks: 1 after Click(1), 2 after
    // Click(2).
    int RunUs(const Script& script) { return Run<CMerchantInfoDlg>(script); }
    int RunCanadian(const Script& script) { return Run<CMerchantInfoDlgNetIdOpts>(script); }
    // Returns the first Opened entry for the template, copied into one static, so each call
    // overwrites what an earlier returned pointer sees; nullptr if the record holds no such entry.
    const platform::RecordEntry* Opened(int templateId) {
        static platform::RecordEntry found;
        for (const auto& entry : platform::Headless().Record())
            if (entry.kind == platform::RecordEntry::Kind::Opened &&
                entry.templateId == templateId) {
                found = entry;
                return &found;
            }
        return nullptr;
    }
    bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
};

TEST_F(MerchantDialogTest, UsDialogShowsTheFieldsAndSavesOnlyWhatChanged) {
    // Only the partial-authorizations box: both files rewritten.
    EXPECT_EQ(RunUs(Script().In(kMerchantInfoDialog).Check(kIdcPartialAuths, 0).Click(1)), 1);
    const auto* opened = Opened(kMerchantInfoDialog);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->caption, "Norvale Tollis Merchant Information");
    EXPECT_EQ(opened->Text(kIdcBinNumber), "400123");
    EXPECT_EQ(opened->Text(kIdcRequestedAci), "Y");
    EXPECT_EQ(opened->Text(kIdcSslAddress), "ssl.gateway.example");
    EXPECT_EQ(opened->Text(kIdcMerchantAddress), "1 Main St");
    EXPECT_FALSE(Settings().Merchant.PartialAuths.Value());
    std::string merchant = UsMerchantGolden();
    // 14 is the length of "PartialAuths=Y", so only its last character becomes N.
    merchant.replace(merchant.find("PartialAuths=Y"), 14, "PartialAuths=N");
    EXPECT_EQ(FileBytes("Merchant.ini"), merchant);
    EXPECT_EQ(FileBytes("Practice.ini"), PracticeGolden());
    EXPECT_TRUE(BoxTexts().empty());

    // Nothing changed: no file touched.
    WriteFile("Merchant.ini", "old merchant");
    WriteFile("Practice.ini", "old practice");
    platform::Headless().Clear();
    EXPECT_EQ(RunUs(Script().In(kMerchantInfoDialog).Click(1)), 1);
    EXPECT_EQ(FileBytes("Merchant.ini"), "old merchant");
    EXPECT_EQ(FileBytes("Practice.ini"), "old practice");
}

TEST_F(MerchantDialogTest, UsNumbersAreTheirLeadingDigits) {
    struct Case {
        int id;
        const char* typed;
        std::uint32_t (*value)();
        const char* shown;
    };
    // The worked values run as follows. "00012" gives 12. "  -5x" skips the spaces, stops at x and
    // stores 2^32 − 5 = 4294967291. Eleven nines give 2147483647, which is 2^31 − 1. "abc" gives
    // 0. 70000 for the SIC code leaves 70000 − 65536 = 4464.
    const Case cases[] = {
        {kIdcTerminalId, "00012", [] { return Settings().Merchant.TerminalID.Value(); }, "12"},
        {kIdcBinNumber, "  -5x", [] { return Settings().Merchant.AcquirerBIN.Value(); },
         "4294967291"},
        {kIdcAgencyNumber, "99999999999",
         [] { return Settings().Merchant.AgentBankNumber.Value(); }, "2147483647"},
        {kIdcChainNumber, "abc", [] { return Settings().Merchant.AgentChainNumber.Value(); }, "0"},
        {kIdcSicCode, "70000",
         [] { return std::uint32_t{Settings().Merchant.MerchantCategoryCode.Value()}; }, "4464"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        platform::Headless().Clear();
        EXPECT_EQ(RunUs(Script().In(kMerchantInfoDialog).Type(c.id, c.typed).Click(1)), 1);
        EXPECT_EQ(std::to_string(c.value()), c.shown);
        // Reopening and cancelling with 2 shows that the dialog reads back the stored value, not
        // the typed text.
        platform::Headless().Clear();
        EXPECT_EQ(RunUs(Script().In(kMerchantInfoDialog).Click(2)), 2);
        EXPECT_EQ(Opened(kMerchantInfoDialog)->Text(c.id), c.shown);
    }
    // The requested ACI is its first character, in memory only.
    EXPECT_EQ(RunUs(Script().In(kMerchantInfoDialog).Type(kIdcRequestedAci, "").Click(1)), 1);
    EXPECT_EQ(Settings().Merchant.RequestedACI.Value(), '\0');
}

TEST_F(MerchantDialogTest, UsEmptySslAddressWarnsAndSavesAllTheSame) {
    EXPECT_EQ(RunUs(Script().In(kMerchantInfoDialog).Type(kIdcSslAddress, "").Click(1)), 1);
    // One warning box appears, yet the save goes ahead with an empty SSLAddress line.
    ASSERT_EQ(platform::Headless().Boxes().size(), 1u);
    EXPECT_EQ(platform::Headless().Boxes()[0].caption, "Norvale Electronic Payment Processing");
    EXPECT_NE(BoxTexts()[0].find("needed to Processes and Authorize"), std::string::npos);
    EXPECT_TRUE(Logged("EMPTY SSL ADDRESS"));
    EXPECT_NE(FileBytes("Merchant.ini").find("SSLAddress=\r"), std::string::npos);
}

TEST_F(MerchantDialogTest, UsRefusedSaveKeepsTheDialogOpenWithTheStoredValues) {
    // The blank merchant id makes the save fail. Each of the two boxes is answered, the dialog
    // stays open, and the script then cancels with 2.
    const int result = RunUs(Script()
                                 .In(kMerchantInfoDialog)
                                 .Type(kIdcMerchantId, "")
                                 .Type(kIdcCity, "Shelbyville")
                                 .Click(1)
                                 .InBox()
                                 .Answer(1)
                                 .Answer(1)
                                 .In(kMerchantInfoDialog)
                                 .Click(2));
    EXPECT_EQ(result, 2);
    const auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Invalid Merchant Id settings will not be saved.");
    EXPECT_EQ(boxes[1].text,
              "Could not Save the changes to the Merchant file, Please try again later.");
    EXPECT_EQ(boxes[1].caption, "Tollis Service");
    EXPECT_TRUE(Logged("Could not Save the changes to the Merchant file.\r\nFile Location: " +
                       Settings().DataPath() + "\r\n"));
    // Nothing reached the file, yet the typed city is in memory.
    EXPECT_EQ(FileBytes("Merchant.ini"), "");
    EXPECT_EQ(Settings().Merchant.City.ToStd(), "Shelbyville");
}

TEST_F(MerchantDialogTest, WebAddressSplitsAtTheFirstSlashAfterTheScheme) {
    const struct {
        const char* typed;
        const char* host;
        const char* path;
    } cases[] = {
        {"HTTPS://Gw.Example/Path/X", "Gw.Example", "/Path/X"},
        {"http://a.b/c", "a.b", "/c"},
        {"x.HtTp://y/z", "x.y", "/z"},
        {"gw.example", "", "gw.example"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const WebAddress web = SplitWebAddress(c.typed);
        EXPECT_EQ(web.host, c.host);
        EXPECT_EQ(web.path, c.path);
    }
}

TEST_F(MerchantDialogTest, CanadianDialogStoresAndSavesEveryTime) {
    Canadian();
    Settings().Merchant.GatewayHost = "gw.example.ca";
    Settings().Merchant.GatewayPath = "/p";
    // The dialog shows host and path joined. OK splits the typed address at the first slash after
    // the scheme and writes the joined form as OnlineTransServer.
    EXPECT_EQ(RunCanadian(Script()
                              .In(kMerchantNetIdDialog)
                              .Type(kIdcWebAddress, "HTTPS://Gw.Example/Path/X")
                              .Type(kIdcOnlineUser, "dentaluser")
                              .Click(1)),
              1);
    const auto* opened = Opened(kMerchantNetIdDialog);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Text(kIdcWebAddress), "gw.example.ca/p");
    ASSERT_NE(opened->Control(kIdcOnlinePassword), nullptr);
    EXPECT_TRUE(opened->Control(kIdcOnlinePassword)->masked);
    EXPECT_EQ(Settings().Merchant.GatewayHost.ToStd(), "Gw.Example");
    EXPECT_EQ(Settings().Merchant.GatewayPath.ToStd(), "/Path/X");
    EXPECT_NE(FileBytes("Merchant.ini").find("OnlineTransServer=Gw.Example/Path/X\r"),
              std::string::npos);
    EXPECT_NE(FileBytes("Merchant.ini").find("TerminalID=77001234\r"), std::string::npos)
        << "the United States fields carried through";
    EXPECT_TRUE(BoxTexts().empty());

    // Unchanged OK saves again.
    WriteFile("Merchant.ini", "old");
    platform::Headless().Clear();
    EXPECT_EQ(RunCanadian(Script().In(kMerchantNetIdDialog).Click(1)), 1);
    EXPECT_NE(FileBytes("Merchant.ini"), "old");
}

TEST_F(MerchantDialogTest, CanadianBlankHostWarnsAndSaves) {
    Canadian();
    // Neither text has a slash, so both split to an empty host; each gives the warning and still
    // saves.
    for (const char* typed : {"gw.example", "   "}) {
        SCOPED_TRACE(typed);
        platform::Headless().Clear();
        EXPECT_EQ(
            RunCanadian(Script().In(kMerchantNetIdDialog).Type(kIdcWebAddress, typed).Click(1)), 1);
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_EQ(platform::Headless().Boxes()[0].caption, "Norvale Electronic Payment Processing");
        EXPECT_TRUE(Logged("EMPTY SSL ADDRESS"));
        EXPECT_NE(FileBytes("Merchant.ini").find("OnlineTransServer="), std::string::npos);
    }
}

TEST_F(MerchantDialogTest, CanadianReceiptOptionZeroForcesOneAndShowsIt) {
    Canadian();
    // With the process-wide receipt option at 0, a stored RecieptOpt of 0 is raised to 1 on OK and
    // written.
    ReceiptOption() = 0;
    Settings().Merchant.RecieptOpt.SetValue(0);
    EXPECT_EQ(RunCanadian(Script().In(kMerchantNetIdDialog).Click(1)), 1);
    // Created directly, without a script, to read the control state: the copies and receipt
    // controls are disabled and the no-receipt box is checked. It is destroyed before the next
    // step.
    CMerchantInfoDlgNetIdOpts dialog;
    ASSERT_TRUE(dialog.Create());
    for (int id : {kIdcCopies, kIdcPrintReceipt, kIdcNoReceipt})
        EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
    EXPECT_EQ(dialog.IsDlgButtonChecked(kIdcNoReceipt), 1);
    dialog.DestroyWindow();
    EXPECT_EQ(Settings().Merchant.RecieptOpt.Value(), 1);
    EXPECT_NE(FileBytes("Merchant.ini").find("RecieptOpt=1\r"), std::string::npos);
    // Copies out of range: the standard message, nothing stored.
    ReceiptOption() = 1;
    platform::Headless().Clear();
    EXPECT_EQ(RunCanadian(Script()
                              .In(kMerchantNetIdDialog)
                              .Type(kIdcCopies, "6")
                              .Click(1)
                              .InBox()
                              .Answer(1)
                              .In(kMerchantNetIdDialog)
                              .Click(2)),
              2);
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(Settings().Merchant.Copies.Value(), 2);
}

// The password's enciphered block that a line cannot carry.
std::string UnstorablePassword() {
    // Tries pw0, pw1 and onward, each space-padded to the 40-byte block and enciphered with
    // FieldCipher(0). Returns the first whose block holds NUL, CR or LF, bytes that a CR CR LF
    // line cannot carry.
    for (int i = 0;; ++i) {
        const std::string candidate = "pw" + std::to_string(i);
        char block[40];
        std::memset(block, ' ', sizeof block);
        std::memcpy(block, candidate.data(), candidate.size());
        FieldCipher(0).TransformBuffer(block, sizeof block);
        // The explicit length 3 keeps the leading NUL, where a plain literal would end.
        if (std::string(block, sizeof block).find_first_of(std::string("\0\r\n", 3)) !=
            std::string::npos)
            return candidate;
    }
}

TEST_F(MerchantDialogTest, CanadianUnstorablePasswordKeepsTheDialogOpenAndTheFile) {
    Canadian();
    WriteFile("Merchant.ini", "old");
    // The password is refused with a box naming it, and the failed-save box follows. Both are
    // answered, and the dialog stays open until the script cancels.
    const int result = RunCanadian(Script()
                                       .In(kMerchantNetIdDialog)
                                       .Type(kIdcOnlinePassword, UnstorablePassword())
                                       .Click(1)
                                       .InBox()
                                       .Answer(1)
                                       .Answer(1)
                                       .In(kMerchantNetIdDialog)
                                       .Click(2));
    EXPECT_EQ(result, 2);
    const auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("online password"), std::string::npos);
    EXPECT_EQ(texts[1], "Could not Save the changes to the Merchant file, Please try again later.");
    // The file keeps its old bytes, since nothing is written when the password cannot be stored.
    EXPECT_EQ(FileBytes("Merchant.ini"), "old");
}

}  // namespace
}  // namespace dialogstest
