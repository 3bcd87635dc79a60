// Import of a VisaNet terminal profile ("VisaNet.ini", 25 settings lines)
// into the settings object.
//
// | line | member               | part     | line | member               | part     |
// |------|----------------------|----------|------|----------------------|----------|
// | 1    | Name (cut to 25)     | merchant | 14   | TimeZone             | practice |
// | 2    | City (cut to 13)     | merchant | 15   | AgentBankNumber      | merchant |
// | 3    | State                | merchant | 16   | AgentChainNumber     | merchant |
// | 4    | AcquirerBIN          | merchant | 17   | LocationCode         | merchant |
// | 5    | VisaMerchantNumber   | merchant | 18   | SecurityCode         | merchant |
// | 6    | StoreNumber          | practice | 19   | TerminalID           | merchant |
// | 7    | TerminalNumber       | merchant | 20   | Format               | merchant |
// | 8    | MerchantCategoryCode | merchant | 21   | Processor            | merchant |
// | 9    | CountryCode          | practice | 22   | PrimaryAuthPhone     | practice |
// | 10   | CurrencyCode         | practice | 23   | SecondaryAuthPhone   | practice |
// | 11   | IndustryCode         | practice | 24   | PrimarySettlePhone   | practice |
// | 12   | DeviceCode           | practice | 25   | SecondarySettlePhone | practice |
// | 13   | CityCode             | merchant |      |                      |          |
//
// A line of a part the kind does not cover is read and dropped.
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/records/VisaNetSettings.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/messagebox.h"
#include "platform/uibackend.h"

namespace tekra {

namespace {

enum class Part { Practice, Merchant };

void CutTo(StringVar& text, int length) {
    if (text.GetLength() > length) text = text.Left(length);
}

}  // namespace

int PaymentSettings::ImportVisaNetIni(std::uint16_t kind) {
    return ImportVisaNetIni(kind, PracticeIniName, MerchantIniName, DataPath);
}

int PaymentSettings::ImportVisaNetIni(std::uint16_t kind, const std::string& practiceIni,
                                      const std::string& merchantIni, const std::string& dataPath) {
    const PracticeSettings practiceBefore = Practice;
    const MerchantSettings merchantBefore = Merchant;
    const UintVar terminalBefore = Workstation.TerminalNumber;
    const auto restore = [&]() {
        Practice = practiceBefore;
        Merchant = merchantBefore;
        Workstation.TerminalNumber = terminalBefore;
    };
    const bool practicePart = kind != 2;
    const bool merchantPart = kind != 1;
    if (practicePart) Practice.ResetCodes();
    if (merchantPart) Merchant.ResetCodes();

    platform::FileOpenRequest request;
    request.title = "Open Settings File";
    request.filter = "Initialization Files (VisaNet.ini)|VisaNet.ini||";
    request.mustExist = true;
    std::string chosen;
    if (!platform::GetOpenFileName(request, chosen)) {
        if (const unsigned error = platform::CommDlgExtendedError(); error != 0) {
            ShowLibraryMessage(FormatText("Unable To open File - Error # %u", error),
                               platform::MB_ICONERROR);
        }
        restore();
        return 0;
    }

    SettingsFile file;
    if (file.Open(chosen, platform::Access::Read, platform::ShareMode::Exclusive(),
                  platform::Disposition::OpenExisting) != platform::FileStatus::Ok) {
        ShowLibraryMessage("Unable to open the settings file.", platform::MB_ICONERROR);
        restore();
        return 0;
    }
    if (file.Raw().Size() <= 0) {
        ShowLibraryMessage("Unable To Load VisaNet.ini - File is Empty", platform::MB_ICONERROR);
        restore();
        return 0;
    }

    PracticeSettings& s = Practice;
    MerchantSettings& t = Merchant;
    const struct {
        DBVar* field;
        Part part;
    } lines[] = {
        {&t.Name, Part::Merchant},
        {&t.City, Part::Merchant},
        {&t.State, Part::Merchant},
        {&t.AcquirerBIN, Part::Merchant},
        {&t.VisaMerchantNumber, Part::Merchant},
        {&s.StoreNumber, Part::Practice},
        {&Workstation.TerminalNumber, Part::Merchant},
        {&t.MerchantCategoryCode, Part::Merchant},
        {&s.CountryCode, Part::Practice},
        {&s.CurrencyCode, Part::Practice},
        {&s.IndustryCode, Part::Practice},
        {&s.DeviceCode, Part::Practice},
        {&t.CityCode, Part::Merchant},
        {&s.TimeZone, Part::Practice},
        {&t.AgentBankNumber, Part::Merchant},
        {&t.AgentChainNumber, Part::Merchant},
        {&t.LocationCode, Part::Merchant},
        {&t.SecurityCode, Part::Merchant},
        {&t.TerminalID, Part::Merchant},
        {&t.Format, Part::Merchant},
        {&t.Processor, Part::Merchant},
        {&s.PrimaryAuthPhone, Part::Practice},
        {&s.SecondaryAuthPhone, Part::Practice},
        {&s.PrimarySettlePhone, Part::Practice},
        {&s.SecondarySettlePhone, Part::Practice},
    };
    bool fileError = false;
    try {
        int number = 0;
        for (const auto& line : lines) {
            ++number;
            const bool covered = line.part == Part::Practice ? practicePart : merchantPart;
            if (ReadSettingLine(file.Lines(), covered ? line.field : nullptr) != 0) break;
            if (number == 1) CutTo(t.Name, 25);
            if (number == 2) CutTo(t.City, 13);
        }
    } catch (const SettingsFileError& error) {
        ShowLibraryMessage(platform::SystemErrorText(error.systemError), platform::MB_ICONERROR);
        fileError = true;
    }
    if (!fileError) {
        NormalizeBankPhone(s.PrimaryAuthPhone);
        NormalizeBankPhone(s.SecondaryAuthPhone);
        NormalizeBankPhone(s.PrimarySettlePhone);
        NormalizeBankPhone(s.SecondarySettlePhone);
        if (Settings().Practice.CountryCode.Value() == 840) {
            t.GatewayHost = UsProductionGatewayHost().c_str();
            LogSettings("Loading new Visanet.ini file setting SSL Address to production server.\n");
        }
        if (practicePart) {
            s.DeviceCode.SetValue('C');
            s.IndustryCode.SetValue('D');
        }
        if (merchantPart) {
            t.LocationCode = "00001";
            t.SecurityCode = "KKTKW";
        }
    }
    file.Close();
    if (SaveSettings(practiceIni, merchantIni, dataPath, 1, 1) == 0) {
        platform::MessageBox("Could not load the new VisaNet.ini file, Please try again later.",
                             kServiceCaption, platform::MB_OK);
        LogSettings("Could not load new VisaNet.ini file.\nFile Location: %s\n", dataPath.c_str());
        restore();
        return 0;
    }
    return 1;
}

}  // namespace tekra
