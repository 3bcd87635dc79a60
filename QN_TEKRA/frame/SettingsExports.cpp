// The exports that open the settings screens directly: workstation,
// practice, and merchant behind the access gate. Each writes its log text
// once, after its dialogs; none switches the merchant, so the screens edit
// the settings pair that is loaded.
//
// | export                | first line                             | result                      |
// |-----------------------|----------------------------------------|-----------------------------|
// | DisplayWorkstationDlg | "Workstation Settings dialog called\n" | the dialog's (1 OK, 2       |
// |                       |                                        | Cancel); another country    |
// |                       |                                        | mode: 0, nothing logged     |
// | DisplayPracticeDlg    | "Practice Settings dialog called\n"    | the dialog's; another mode: |
// |                       |                                        | 0, the line logged          |
// | DisplayMerchantDlg    | "Merchant Settings dialog called\n"    | the dialog's after a valid  |
// |                       |                                        | code; 0 when refused or     |
// |                       |                                        | cancelled, or another mode  |
//
// | TekraSupportResetJournals | "Support's reset of the journals called\n" | 1 after a valid code and a   |
// | (support's hook, no host  |                                          | whole reset, else 0         |
// | export)                   |                                          |                             |
//
// The reset (`ResetJournals`, SettlementJournal.h) takes back into use a
// data folder whose journals or identity are refused (gone, put back from a
// copy, another id where this workstation saw one): support runs it with
// tekra-host once the practice has checked with the processor what the
// journals held; a box says what was done, and the log keeps it.
//
// A dialog ended with Cancel adds "\tSettings dialog cancelled.\n". Called
// before initialisation, each runs the data-files set-up first; when that
// fails: 0 and no line.
#include <string>

#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/setup/AccessGate.h"
#include "QN_TEKRA/setup/DataFilesDialog.h"
#include "QN_TEKRA/setup/SetupHub.h"
#include "platform/os/export.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

constexpr const char kCancelledLine[] = "\tSettings dialog cancelled.\n";

int DisplayWorkstation() {
    if (!LibraryLoaded() || EnsureInitialised() == 0) return 0;
    std::string log = "Workstation Settings dialog called\n";
    const std::optional<int> result = RunWorkstationScreen(Settings().GetCountryMode());
    if (!result) return 0;
    if (*result == platform::IDCANCEL) log += kCancelledLine;
    WriteVitalLog(log);
    return *result;
}

int DisplayPractice() {
    if (!LibraryLoaded() || EnsureInitialised() == 0) return 0;
    std::string log = "Practice Settings dialog called\n";
    const std::optional<int> result = RunPracticeScreen(Settings().GetCountryMode());
    if (result == platform::IDCANCEL) log += kCancelledLine;
    WriteVitalLog(log);
    return result.value_or(0);
}

int DisplayMerchant() {
    if (!LibraryLoaded() || EnsureInitialised() == 0) return 0;
    std::string log = "Merchant Settings dialog called\n";
    std::optional<int> result;
    if (RunAccessGate(log) == AccessOutcome::Valid) {
        result = RunMerchantScreen(Settings().GetCountryMode());
        if (result == platform::IDCANCEL) log += kCancelledLine;
    }
    WriteVitalLog(log);
    return result.value_or(0);
}

int ResetJournalsForSupport() {
    if (!LibraryLoaded() || EnsureInitialised() == 0) return 0;
    std::string log = "Support's reset of the journals called\n";
    int result = 0;
    if (RunAccessGate(log) == AccessOutcome::Valid) {
        std::string report;
        result = ResetJournals(Settings().DataPath(), &report) ? 1 : 0;
        log += "\tJournals reset: " + report + "\n";
        ShowLibraryMessage(
            (result == 1 ? "The journals of the data folder were reset: "
                         : "The journals of the data folder were not wholly reset: ") +
                report + ".",
            platform::MB_OK);
    }
    WriteVitalLog(log);
    return result;
}

}  // namespace

}  // namespace tekra

TEKRA_EXPORT int DisplayWorkstationDlg(void) {
    return tekra::RunExport("DisplayWorkstationDlg", 0, [] { return tekra::DisplayWorkstation(); });
}

TEKRA_EXPORT int DisplayPracticeDlg(void) {
    return tekra::RunExport("DisplayPracticeDlg", 0, [] { return tekra::DisplayPractice(); });
}

TEKRA_EXPORT int DisplayMerchantDlg(void) {
    return tekra::RunExport("DisplayMerchantDlg", 0, [] { return tekra::DisplayMerchant(); });
}

TEKRA_EXPORT int TekraSupportResetJournals(void) {
    return tekra::RunExport("TekraSupportResetJournals", 0,
                            [] { return tekra::ResetJournalsForSupport(); });
}
