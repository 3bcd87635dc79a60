#pragma once
// The print dialog's data (PRINTDLG with its DEVMODE and DEVNAMES blocks):
// what a user-interface backend shows in the print dialog and the print job
// reads back (platform/printing/printing.h).
#include <optional>
#include <string>

namespace platform {

class Wnd;

// PRINTDLG flags.
constexpr unsigned PD_ALLPAGES = 0x0;
constexpr unsigned PD_SELECTION = 0x1;
constexpr unsigned PD_PAGENUMS = 0x2;
constexpr unsigned PD_NOSELECTION = 0x4;
constexpr unsigned PD_NOPAGENUMS = 0x8;
constexpr unsigned PD_COLLATE = 0x10;
constexpr unsigned PD_PRINTTOFILE = 0x20;
constexpr unsigned PD_PRINTSETUP = 0x40;
constexpr unsigned PD_RETURNDC = 0x100;
constexpr unsigned PD_USEDEVMODECOPIES = 0x40000;
constexpr unsigned PD_HIDEPRINTTOFILE = 0x100000;

// DEVMODE fields.
constexpr unsigned DM_ORIENTATION = 0x1;
constexpr unsigned DM_PAPERSIZE = 0x2;
constexpr unsigned DM_COPIES = 0x100;
constexpr unsigned DM_COLLATE = 0x8000;
constexpr int DMPAPER_LETTER = 1;

// The print dialog's Collate check box.
constexpr int kCollateCheckBox = 1041;

// The printer's settings (DEVMODE).
struct DevMode {
    std::string deviceName;
    unsigned fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLLATE;
    int orientation = 1;  // portrait
    int paperSize = DMPAPER_LETTER;
    int copies = 1;
    int collate = 0;
};

// The printer's names (DEVNAMES).
struct DevNames {
    std::string driver;
    std::string device;
    std::string output;
};

// The print dialog's data (PRINTDLG): the dialog's own copies of the two
// printer blocks, or none.
struct PrintDlg {
    unsigned flags = 0;
    int fromPage = 0;
    int toPage = 0;
    int minPage = 1;
    int maxPage = 0xFFFF;
    int copies = 1;
    std::optional<DevMode> devMode;
    std::optional<DevNames> devNames;
    Wnd* owner = nullptr;

    // The printer the blocks name ("" when none).
    std::string Printer() const;
    // Copies and collation as the job gets them: the DEVMODE's when it
    // carries the field, else the dialog's own.
    int JobCopies() const;
    bool JobCollate() const;
};

}  // namespace platform
