/*
 * Gives settings tests a temporary data folder with its own registry store, the library's files
 * opened there and the process-wide settings hooks set to known values, and undoes all of it in
 * reverse order afterward. Helpers read and write files in that folder, read the log and list the
 * texts of the message boxes shown so far. FillKnown puts a known value in each stored member, and
 * the golden helpers give the exact bytes the practice and United States merchant files hold for
 * those values. BoxHook lets a test act on, and answer, each box that appears.
 */
#pragma once
// The settings object over the library's registered files in a temporary
// data folder, with a registry store and settings folders of the test's own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "tests/support/load_fixture.h"
#include "tests/support/testsupport.h"

namespace settingstest {

using namespace tekra;

// "key=value" lines as the settings files hold them: CR CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    // Every line gets the ending, the last one included, so {"A=1","B=2"} gives
    // "A=1\r\r\nB=2\r\r\n" and an empty list gives an empty string.
    for (const std::string& line : lines) text += line + "\r\r\n";
    return text;
}

class SettingsTest : public recordstest::LoadedTest {
  protected:
    void SetUp() override {
        LoadedTest::SetUp();
        // After the folder exists: the store lives in it.
        registry_.emplace("TEKRA_REGISTRY_ROOT", PathOf("reg"));
        // The machine hive beside it ("reg.machine"): a test that moves to
        // another store moves both hives.
        machine_.emplace("TEKRA_MACHINE_REGISTRY_ROOT", std::nullopt);
        // Each environment value sits in an optional so TearDown can release them one by one, in
        // the reverse of the order they are made here.
        remote_.emplace(platform::kRemoteChannelSetting, std::nullopt);
        // Set again in TearDown, so each test starts and ends with the same session flag.
        CardSwiper::IsRemoteSession(true);
        SetDataDir(Dir());
        platform::Headless().Clear();
        // The receipt option is process-wide, and zeroing it here keeps one test's value from
        // reaching the next.
        ReceiptOption() = 0;
        // A failed open stops SetUp, so no test body runs without the library's files.
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        // TearDown clears this hook to nullptr before anything else, so it never outlives the
        // fixture.
        SetReaderPortConfigFunction(LocalReaderPort);
    }
    // Stands in for the card readers' layer: the local reader's "Port".
    static std::uint8_t LocalReaderPort(std::int32_t& port) {
        // Starts at 1, so port reads 1 if the local read leaves the number unchanged; the reader
        // type is returned as it comes.
        int number = 1;
        const std::uint8_t type = CardSwiper::ReadLocalPortConfig(number);
        port = number;
        return type;
    }
    void TearDown() override {
        SetReaderPortConfigFunction(nullptr);
        platform::SetUiBackend(nullptr);
        platform::SetClock(nullptr);
        // Only an opened database is closed, but Unload runs either way, so a failed open in SetUp
        // still leaves nothing loaded.
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        ResetContext();
        platform::Headless().Clear();
        // The environment values go last, after the database and context are gone, in reverse
        // order of their making.
        remote_.reset();
        CardSwiper::IsRemoteSession(true);
        machine_.reset();
        registry_.reset();
        LoadedTest::TearDown();
    }

    std::string FileBytes(const std::string& name) {
        return testsupport::ReadFileBytes(PathOf(name));
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        testsupport::WriteFileBytes(PathOf(name), bytes);
    }
    std::string Log() { return FileBytes("QNVital.log"); }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        // Texts come in the order the boxes were shown; Clear empties the list between steps.
        for (const auto& box : platform::Headless().Boxes()) texts.push_back(box.text);
        return texts;
    }

  public:
    // A settings object with a value in every stored member.
    static void FillKnown(PaymentSettings& s) {
        // The practice and merchant values reappear line for line in PracticeGolden and the
        // merchant goldens, all but GatewayPath; of the workstation values only TerminalNumber
        // does, so changing one here means changing its golden line too.
        PracticeSettings& p = s.Practice;
        p.StoreNumber.SetValue(12);
        p.TimeZone.SetValue(705);
        p.PrimaryAuthPhone.Parse("18005551234");
        p.SecondaryAuthPhone.Parse("18005551235");
        p.PrimarySettlePhone.Parse("18005551236");
        p.SecondarySettlePhone.Parse("18005551237");
        p.ShowUnsettled.SetValue(true);
        MerchantSettings& m = s.Merchant;
        m.Name = "Main Street Dental";
        m.City = "Springfield";
        m.State = "IL";
        m.AcquirerBIN.SetValue(400123);
        m.VisaMerchantNumber = "999912345678";
        m.MerchantCategoryCode.SetValue(8021);
        m.CityCode = "62701";
        m.AgentBankNumber.SetValue(81000);
        m.AgentChainNumber.SetValue(111111);
        m.LocationCode = "00001";
        m.SecurityCode = "KKTKW";
        m.TerminalID.SetValue(77001234);
        m.Format = "F1";
        m.Processor = "VITAL";
        m.Copies.SetValue(2);
        m.RecieptOpt.SetValue(1);
        m.GatewayHost = "ssl.gateway.example";
        m.GatewayPath = kUsGatewayPath;
        m.Address = "1 Main St";
        m.PartialAuths.SetValue(true);
        s.Workstation.TerminalNumber.SetValue(3);
        s.Workstation.ReaderPortType = 1;  // "USB", the reader's default
        s.Workstation.DialPrefix = "9,";
        s.Workstation.ModemInit = "AT&F";
        s.Workstation.ModemInitPort.SetValue(2);
    }

    // These are the practice file's exact bytes after saving FillKnown's values. Lines for members
    // FillKnown leaves alone, such as CountryCode=840 and the timers, carry what the object holds
    // without it.
    static std::string PracticeGolden() {
        return Lines({"StoreNumber=12",
                      "CountryCode=840",
                      "CurrencyCode=840",
                      "IndustryCode=D",
                      "DeviceCode=C",
                      "TimeZone=705",
                      "PrimaryAuthPhone=18005551234",
                      "SecondaryAuthPhone=18005551235",
                      "PrimarySettlePhone=18005551236",
                      "SecondarySettlePhone=18005551237",
                      "RedialAttempts=3",
                      "SendAttempts=3",
                      "ReceiveAttempts=4",
                      "Timer0=45",
                      "Timer1=15",
                      "Timer2A=35",
                      "Timer2S=16",
                      "Timer3S=4",
                      "Timer4S=30",
                      "RecordLog=Y",
                      "ShowUnsettled=Y",
                      "Reserve1=Reserved",
                      "Reserve2=Reserved",
                      "Reserve3=Reserved",
                      "Reserve4=Reserved"});
    }
    // The first seventeen merchant lines, in file order; TerminalNumber comes from the workstation
    // part, not the merchant part.
    static std::vector<std::string> MerchantLeading() {
        return {"Name=Main Street Dental",
                "City=Springfield",
                "State=IL",
                "AcquirerBIN=400123",
                "VisaMerchantNumber=999912345678",
                "MerchantCategoryCode=8021",
                "CityCode=62701",
                "AgentBankNumber=81000",
                "AgentChainNumber=111111",
                "LocationCode=00001",
                "SecurityCode=KKTKW",
                "TerminalID=77001234",
                "Format=F1",
                "Processor=VITAL",
                "Copies=2",
                "RecieptOpt=1",
                "TerminalNumber=3"};
    }
    // The United States tail has SSLAddress carrying GatewayHost alone, with no line for
    // GatewayPath. The order matters because tests compare the whole file byte for byte.
    static std::string UsMerchantGolden() {
        std::vector<std::string> lines = MerchantLeading();
        for (const char* line : {"SSLAddress=ssl.gateway.example", "Address=1 Main St",
                                 "PartialAuths=Y", "Reserve5=Reserved"})
            lines.push_back(line);
        return Lines(lines);
    }

  private:
    std::optional<recordstest::EnvValue> registry_;
    std::optional<recordstest::EnvValue> machine_;
    std::optional<recordstest::EnvValue> remote_;
};

// A backend that runs a step of the test whenever a box is shown, then
// answers it.
class BoxHook : public platform::UiBackend {
  public:
    // Left empty, every box is answered IDOK.
    std::function<int(const std::string& text, const std::string& caption)> onBox;
    std::vector<std::string> texts;
    // Each text is pushed before onBox runs, so a step that reads texts already sees the box it is
    // answering; the style flags are ignored.
    int MessageBox(const std::string& text, const std::string& caption, unsigned) override {
        texts.push_back(text);
        return onBox ? onBox(text, caption) : platform::IDOK;
    }
};

}  // namespace settingstest
