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
#include <string>
#include <vector>

#include "platform/drawing/cairodc.h"
#include "platform/window/printdlg.h"

namespace platform {

constexpr const char kPrintingKey[] = "Software\\Calvora\\TEKRA\\Printing";
constexpr const char kDefaultPrintCommand[] =
    "lp -d <printer> -n <copies> -o collate=true -t <title> <file>";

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
