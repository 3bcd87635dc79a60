// The exports of the maintenance utilities.
//
// | export            | arguments | what it does                                | result  |
// |-------------------|-----------|---------------------------------------------|---------|
// | ResetDatesUtility | none      | the Canadian message, or the date repair    | 0       |
// |                   |           | dialog (no initialisation test: the date-   |         |
// |                   |           | fix program initialises the library first)  |         |
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/maintenance/DateFixUtilityDialog.h"
#include "platform/export.h"

namespace tekra {

int MaintenanceExportsAnchor() {
    return 9;
}

}  // namespace tekra

TEKRA_EXPORT int ResetDatesUtility() {
    return tekra::RunExport("ResetDatesUtility", 0, [] {
        if (!tekra::LibraryLoaded()) return 0;
        return tekra::RunResetDatesUtility();
    });
}
