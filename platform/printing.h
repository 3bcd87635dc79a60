#pragma once
// Printing: the printer's defaults, the print dialog and the print job.
//
// A print job is a PDF at the printer's 600 units an inch (DeviceCaps::
// LetterPrinter) written to a new private temporary file (mode 0600); at
// EndDoc the print command hands it to the print system and the file is
// removed, also when the job fails or is aborted.
//
// Registry values (HKEY_LOCAL_MACHINE):
//
// | key                               | value     | type   | meaning                             |
// |-----------------------------------|-----------|--------|-------------------------------------|
// | "Software\Calvora\TEKRA\Printing" | "Command" | REG_SZ | the print command; default          |
// |                                   |           |        | `lp -d <printer> -n <copies> -o     |
// |                                   |           |        | collate=true -t <title> <file>`     |
// | "Software\Calvora\TEKRA\Printing" | "Printer" | REG_SZ | the default printer; default: the   |
// |                                   |           |        | print system's default destination  |
// |                                   |           |        | (`lpstat -d`)                       |
//
// The command is split into words (SplitCommandLine); in each word
// "<printer>", "<copies>", "<title>" and "<file>" are replaced, and every
// word becomes one argument of the program: a printer name or a title is
// never read by a shell.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cairodc.h"

namespace platform {

class Wnd;

constexpr const char kPrintingKey[] = "Software\\Calvora\\TEKRA\\Printing";
constexpr const char kDefaultPrintCommand[] =
    "lp -d <printer> -n <copies> -o collate=true -t <title> <file>";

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

// The default printer (the "Printer" value, else the print system's default
// destination); "" when there is none.
std::string DefaultPrinterName();
// The defaults of the default printer; false (blocks untouched) when there
// is no printer.
bool DefaultPrinterBlocks(DevMode& devMode, DevNames& devNames);
// The print command's words (the "Command" value, else the default).
std::vector<std::string> PrintCommandWords();

// The print dialog (for printing, not set-up only). DoModal lets
// OnInitDialog run, then shows the dialog through the active backend; IDOK
// or IDCANCEL. The dialog may change the printer, the copies and the flags.
class PrintDialog {
  public:
    explicit PrintDialog(unsigned flags = 0);
    virtual ~PrintDialog() = default;
    int DoModal();
    PrintDlg& Data() { return pd_; }
    const PrintDlg& Data() const { return pd_; }
    // The controls hidden by OnInitDialog.
    const std::vector<int>& HiddenControls() const { return hidden_; }

  protected:
    virtual bool OnInitDialog() { return true; }
    void HideControl(int id) { hidden_.push_back(id); }

  private:
    PrintDlg pd_;
    std::vector<int> hidden_;
};

// What became of a document handed to the print command.
struct PrintOutcome {
    enum class State {
        kNone,     // nothing handed over (no page, or not ended yet)
        kPrinted,  // the command took it
        kFailed,   // the command failed or could not start
        kHeld,     // taken, but the print system's printer is disabled: it waits
    };
    State state = State::kNone;
    int exitCode = -1;    // the command's exit status; -1 when it did not exit normally
    int systemError = 0;  // errno of a command that could not start
    std::string error;    // the command's standard error (for kHeld: the printer's state)
};

// The print job of a printer chosen in the print dialog: a PDF device whose
// EndDoc hands the document to the print command.
class PrinterDC : public PdfDC {
  public:
    PrinterDC(std::string printer, int copies, bool collate);
    ~PrinterDC() override;

    // Creates the temporary file (in the platform's temporary folder) and
    // starts the PDF in it.
    int StartDoc(const std::string& documentName) override;
    // Completes the PDF and, when it has pages, runs the print command on
    // it; the file is removed. SP_ERROR when the file or the command failed;
    // `Outcome` tells what the command did.
    int EndDoc() override;
    int AbortDoc() override;

    const std::string& Printer() const { return printer_; }
    int Copies() const { return copies_; }
    bool Collate() const { return collate_; }
    const PrintOutcome& Outcome() const { return outcome_; }

  private:
    void RemoveSpoolFile();

    std::string printer_;
    int copies_;
    bool collate_;
    std::string title_;
    PrintOutcome outcome_;
};

// Runs the print command for `file`: kPrinted when it exited with 0, else
// kFailed (with a line on the debugger output), with its exit status and
// standard error. When the command is the print system's own (`lp`) and took
// the document, the printer's state is asked (`lpstat -p <printer>`): a
// disabled printer gives kHeld with that state.
PrintOutcome RunPrintCommand(const std::string& printer, int copies, const std::string& title,
                             const std::string& file);

}  // namespace platform
