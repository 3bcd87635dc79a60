// Import of a VisaNet terminal profile ("VisaNet.ini", 25 settings lines)
// into the settings object. The profile's order of the lines is a column of
// the settings-line table (SettingsLines.cpp); the name is cut to 25
// characters and the city to 13. A line of a part the kind does not cover
// is read and dropped.
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/records/payments/VisaNetSettings.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "QN_TEKRA/settings/SettingsLines.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"

namespace tekra {

// Imports into the object's own settings files and data path, with no caller told of a cancel.
int PaymentSettings::ImportVisaNetIni(std::uint16_t kind) {
    return ImportVisaNetIni(kind, PracticeIniName, MerchantIniName, DataPath());
}

// Returns 1 once the profile is read and the settings files are saved, else 0; every path
// returning 0 first puts the practice, the merchant and the terminal number back. `kind` 1 covers
// only the practice part, 2 only the merchant part, any other value both.
int PaymentSettings::ImportVisaNetIni(std::uint16_t kind, const std::string& practiceIni,
                                      const std::string& merchantIni, const std::string& dataPath,
                                      bool* cancelled) {
    if (cancelled != nullptr) *cancelled = false;
    // Taken before ResetCodes below, so a cancel or a failure undoes the reset too.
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
    // Opened on the data folder, where the practice's settings files are
    // kept: a name typed there is found at once.
    request.initialFolder = dataPath;
    std::string chosen;
    // A false return with extended error 0 is the user's cancel, the only case that sets
    // `cancelled`; a dialog error shows its code instead.
    if (!platform::GetOpenFileName(request, chosen)) {
        if (const unsigned error = platform::CommDlgExtendedError(); error != 0) {
            ShowLibraryMessage(FormatText("Unable To open File - Error # %u", error),
                               platform::MB_ICONERROR);
        } else if (cancelled != nullptr) {
            *cancelled = true;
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
    // A size of zero or below counts as empty.
    if (file.Raw().Size() <= 0) {
        ShowLibraryMessage("Unable To Load VisaNet.ini - File is Empty", platform::MB_ICONERROR);
        restore();
        return 0;
    }

    PracticeSettings& s = Practice;
    MerchantSettings& t = Merchant;
    // The settings lines in the profile's own order.
    constexpr int kProfileLines = 25;
    // Slot visaNetLine - 1 gets the row, e.g. Name (1) goes to slot 0 and TerminalNumber (7) to
    // slot 6; rows with 0 stay out, and a slot no row claims stays null, so its line is read and
    // dropped.
    const SettingsLine* lines[kProfileLines] = {};
    for (const SettingsLine& line : SettingsLines())
        if (line.visaNetLine > 0 && line.visaNetLine <= kProfileLines)
            lines[line.visaNetLine - 1] = &line;
    const SettingsParts parts{&Practice, &Merchant, &Workstation};
    bool fileError = false;
    try {
        for (const SettingsLine* line : lines) {
            // Practice rows follow practicePart; merchant rows and the workstation's
            // TerminalNumber follow merchantPart.
            const bool covered =
                line != nullptr &&
                (line->member.part == SettingsPart::Practice ? practicePart : merchantPart);
            DBVar* field = covered ? line->member.In(parts) : nullptr;
            // A nonzero result means the profile ended early: the loop stops, the fields read so
            // far stay, and the fixed values and the save below still run.
            if (ReadSettingLine(file.Lines(), field) != 0) break;
            // E.g. a 30-character name keeps its first 25 characters; a city of 10 is left as it
            // is.
            if (field != nullptr && line->importCut > 0) {
                // Only texts are cut.
                StringVar& text = *static_cast<StringVar*>(field);
                if (text.GetLength() > line->importCut) text = text.Left(line->importCut);
            }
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
        // With country code 840, the gateway host is replaced by the production host, whatever the
        // profile held.
        if (Settings().Practice.CountryCode.Value() == 840) {
            t.GatewayHost = UsProductionGatewayHost().c_str();
            LogSettings("Loading new Visanet.ini file setting SSL Address to production server.\n");
        }
        // These fixed codes override what the profile gave for the practice part.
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
    // On a failed save, the settings in memory go back to the snapshot and the caller gets 0.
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
