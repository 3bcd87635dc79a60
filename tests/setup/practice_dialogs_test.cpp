// The practice settings dialogs driven by the scripted user over the
// process-wide settings and real settings files.
#include <gtest/gtest.h>

#include "QN_TEKRA/setup/PracticeInfoDlg.h"
#include "platform/window/script.h"
#include "tests/setup/settings_dialog_fixture.h"

namespace dialogstest {
namespace {

using namespace settingstest;
using platform::Script;

class PracticeDialogTest : public SettingsDialogTest {
  protected:
    int RunUs(const Script& script) { return Run<CPracticeInfoDlg>(script); }
    std::string OpenedText(int id) {
        for (const auto& entry : platform::Headless().Record())
            if (entry.kind == platform::RecordEntry::Kind::Opened) return entry.Text(id);
        return "<none>";
    }
};

TEST_F(PracticeDialogTest, UsDialogShowsTheFieldsAndWritesNothingUnchanged) {
    // The file starts as "old" so the test can see that an OK with nothing changed leaves it
    // untouched.
    WriteFile("Practice.ini", "old");
    EXPECT_EQ(RunUs(Script().In(kPracticeInfoDialog).Click(1)), 1);
    EXPECT_EQ(FileBytes("Practice.ini"), "old");
    const auto record = platform::Headless().Record();
    ASSERT_FALSE(record.empty());
    // The first record is the dialog itself, so its caption is the window title.
    EXPECT_EQ(record.front().caption, "Norvale Tollis Practice Information");
    // The dialog shows the primary authorization phone in format style 2 of the stored number.
    EXPECT_EQ(OpenedText(kIdcAuthPhone1),
              Settings().Practice.PrimaryAuthPhone.FormatStyle(2).ToStd());
    // These are the values FillKnown stored: country 840, store number 12 and industry code D.
    EXPECT_EQ(OpenedText(kIdcCountryCode), "840");
    EXPECT_EQ(OpenedText(kIdcStoreNumber), "12");
    EXPECT_EQ(OpenedText(kIdcIndustryCode), "D");
}

// Each case changes one control. The expected line may land in either file: the receipt option
// lives under Merchant, yet this practice dialog saves it.
TEST_F(PracticeDialogTest, UsChangesThatSave) {
    const struct {
        const char* what;
        Script script;
        const char* line;
    } cases[] = {
        {"receipt radio", Script().In(kPracticeInfoDialog).Click(kIdcPracticePrintReceipt).Click(1),
         "RecieptOpt=0\r"},
        {"country code", Script().In(kPracticeInfoDialog).Type(kIdcCountryCode, "124").Click(1),
         "CountryCode=124\r"},
        {"store number", Script().In(kPracticeInfoDialog).Type(kIdcStoreNumber, "0042").Click(1),
         "StoreNumber=42\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FillKnown(Settings());
        // Both files are emptied, so a matching line can only be text this OK wrote.
        WriteFile("Practice.ini", "");
        WriteFile("Merchant.ini", "");
        platform::Headless().Clear();
        EXPECT_EQ(RunUs(c.script), 1);
        const std::string both = FileBytes("Practice.ini") + FileBytes("Merchant.ini");
        EXPECT_NE(both.find(c.line), std::string::npos);
        // A valid change saves without showing any message box.
        EXPECT_TRUE(BoxTexts().empty());
    }
}

// The typed code "0840" is refused although its value is 840. After the error box, the user
// cancels with button 2, so the run returns 2 and the file stays "old".
TEST_F(PracticeDialogTest, UsChangedCodesMustBeExactly124Or840) {
    WriteFile("Practice.ini", "old");
    const int result = RunUs(Script()
                                 .In(kPracticeInfoDialog)
                                 .Type(kIdcCountryCode, "0840")
                                 .Type(kIdcStoreNumber, "5")
                                 .Click(1)
                                 .InBox("Country Code Error")
                                 .Answer(1)
                                 .In(kPracticeInfoDialog)
                                 .Click(2));
    EXPECT_EQ(result, 2);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "The Country code is invalid\nPlease re-enter the currancy code");
    EXPECT_EQ(FileBytes("Practice.ini"), "old");
    // The refused OK changes nothing in memory either: the country stays 840 and the typed store
    // number 5 is not taken, because the store number is stored only after the country check
    // passes.
    EXPECT_EQ(Settings().Practice.CountryCode.Value(), 840);
    EXPECT_EQ(Settings().Practice.StoreNumber.Value(), 12) << "stored after the check";

    // An invalid stored code left as it is passes.
    Settings().Practice.CurrencyCode.SetValue(999);
    platform::Headless().Clear();
    // Only the store number is typed, so the stored currency code 999 is never checked and is
    // written out as it is.
    EXPECT_EQ(RunUs(Script().In(kPracticeInfoDialog).Type(kIdcStoreNumber, "5").Click(1)), 1);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_NE(FileBytes("Practice.ini").find("CurrencyCode=999\r"), std::string::npos);
}

TEST_F(PracticeDialogTest, APhoneOfAnotherFormatIsResavedOnAnUnchangedOk) {
    // The phone is stored in format 1, while the dialog shows format 2. Even an OK with no typing
    // therefore counts as a change and writes the file.
    Settings().Practice.PrimaryAuthPhone.SetPhoneFormat(1);
    EXPECT_EQ(RunUs(Script().In(kPracticeInfoDialog).Click(1)), 1);
    EXPECT_NE(FileBytes("Practice.ini"), "");
}

// The dialog saves to the pair the library loaded, not to names built from
// the merchant id.
TEST_F(PracticeDialogTest, UsSavesToTheLoadedFileNames) {
    // These names differ from the Merchant_12/Practice_12 pattern, so the checks below tell which
    // naming the save used.
    Settings().MerchantId = 12;
    Settings().PracticeIniName = "P_12.ini";
    Settings().MerchantIniName = "M_12.ini";
    EXPECT_EQ(RunUs(Script().In(kPracticeInfoDialog).Type(kIdcStoreNumber, "5").Click(1)), 1);
    EXPECT_NE(FileBytes("P_12.ini").find("StoreNumber=5\r"), std::string::npos);
    EXPECT_NE(FileBytes("M_12.ini"), "");
    // The id-built names stay empty: only the names set in the settings were written.
    EXPECT_EQ(FileBytes("Merchant_12.ini"), "");
    EXPECT_EQ(FileBytes("Practice_12.ini"), "");
}

// With ReceiptOption() at 0, the three receipt controls are disabled and "no receipt" is checked.
// Creating the dialog sets the stored RecieptOpt from 0 to 1, matching that checked button.
TEST_F(PracticeDialogTest, UsReceiptOptionZeroShowsAndKeepsTheForcedChoice) {
    ReceiptOption() = 0;
    Settings().Merchant.RecieptOpt.SetValue(0);
    CPracticeInfoDlg dialog;
    ASSERT_TRUE(dialog.Create());
    for (int id : {kIdcPracticeCopies, kIdcPracticePrintReceipt, kIdcPracticeNoReceipt})
        EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
    EXPECT_EQ(dialog.IsDlgButtonChecked(kIdcPracticeNoReceipt), 1);
    dialog.DestroyWindow();
    EXPECT_EQ(Settings().Merchant.RecieptOpt.Value(), 1);
}

// The Canadian options dialog stores RecordLog=N when the only-log-errors box is cleared. It
// writes the whole file, which is why StoreNumber=12 is there too. A second OK with no change
// still replaces "old".
TEST_F(PracticeDialogTest, CanadianDialogStoresTheOptionsAndSavesEveryTime) {
    Settings().Practice.CountryCode.SetValue(124);
    EXPECT_EQ(Run<CPracticeInfoDlgOptsOnly>(
                  Script().In(kPracticeOptionsDialog).Check(kIdcOnlyLogErrors, 0).Click(1)),
              1);
    EXPECT_FALSE(Settings().Practice.RecordLog.Value());
    EXPECT_NE(FileBytes("Practice.ini").find("RecordLog=N\r"), std::string::npos);
    EXPECT_NE(FileBytes("Practice.ini").find("StoreNumber=12\r"), std::string::npos);
    WriteFile("Practice.ini", "old");
    platform::Headless().Clear();
    EXPECT_EQ(Run<CPracticeInfoDlgOptsOnly>(Script().In(kPracticeOptionsDialog).Click(1)), 1);
    EXPECT_NE(FileBytes("Practice.ini"), "old");
    EXPECT_EQ(Settings().Practice.StoreNumber.Value(), 12);
}

// With the merchant number emptied, the save is refused. The script answers two boxes; the second
// is the save failure. The dialog stays open, so Cancel returns 2, and the log gets the failure
// with CR LF and the file location.
TEST_F(PracticeDialogTest, RefusedSaveKeepsTheDialogOpen) {
    Settings().Merchant.VisaMerchantNumber = "";
    const int result = Run<CPracticeInfoDlgOptsOnly>(Script()
                                                         .In(kPracticeOptionsDialog)
                                                         .Click(1)
                                                         .InBox()
                                                         .Answer(1)
                                                         .Answer(1)
                                                         .In(kPracticeOptionsDialog)
                                                         .Click(2));
    EXPECT_EQ(result, 2);
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[1],
              "Could not Save the changes to the Practice file, Please try again later.");
    EXPECT_NE(Log().find("Could not Save the changes to the Practice file.\r\nFile Location: "),
              std::string::npos);
}

}  // namespace
}  // namespace dialogstest
