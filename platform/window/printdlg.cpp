/*
 * Reads the printer name, copies and collation from the DEVNAMES and DEVMODE blocks first. A
 * non-empty DEVNAMES device wins over the DEVMODE name, and the dialog's own fields are the
 * fallback.
 */
#include "platform/window/printdlg.h"

namespace platform {

std::string PrintDlg::Printer() const {
    if (devNames && !devNames->device.empty()) return devNames->device;
    if (devMode) return devMode->deviceName;
    return "";
}

int PrintDlg::JobCopies() const {
    if (devMode && (devMode->fields & DM_COPIES)) return devMode->copies;
    return copies;
}

bool PrintDlg::JobCollate() const {
    if (devMode && (devMode->fields & DM_COLLATE)) return devMode->collate != 0;
    return (flags & PD_COLLATE) != 0;
}

}  // namespace platform
