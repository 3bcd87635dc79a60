/*
 * Finds the default printer, builds and runs the print command, and drives a print job that spools
 * a PDF to a temporary file. DefaultPrinterName prefers the registry's "Printer" value and falls
 * back to parsing the output of `lpstat -d`, and DefaultPrinterBlocks fills the device blocks from
 * that name. RunPrintCommand takes its words from PrintCommandWords and fills the placeholders in
 * each word, so every word becomes one argument and no shell reads them. PrinterDC's state is the
 * spool path: StartDoc creates it, EndDoc or AbortDoc consumes and removes it, and the destructor
 * aborts a job still open.
 */
#include "platform/printing/printing.h"

#include <cstdint>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/os/spawn.h"
#include "platform/window/uibackend.h"

namespace platform {

namespace {

// Returns the part after the last '/', or the whole path when there is none; "/usr/bin/lp" gives
// "lp", so a command given by full path is still recognised as lp.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A string value of the printing key; "" when missing.
std::string PrintingValue(const std::string& name) {
    return RegQueryString(HKEY_LOCAL_MACHINE, kPrintingKey, name);
}

}  // namespace

std::string DefaultPrinterName() {
    std::string configured = PrintingValue("Printer");
    if (!configured.empty()) return configured;
    // "system default destination: NAME"
    ProgramRun run = RunProgram({"lpstat", "-d"}, true);
    // A failed start or a nonzero exit of lpstat means "no printer", not an error.
    if (!run.started || run.exitCode != 0) return "";
    // From "system default destination: office\n" the name is "office": the text after the mark,
    // cut at the first line break. Output without the mark gives "".
    const std::string mark = "destination: ";
    auto at = run.output.find(mark);
    if (at == std::string::npos) return "";
    std::string name = run.output.substr(at + mark.size());
    auto end = name.find_first_of("\r\n");
    if (end != std::string::npos) name.resize(end);
    return name;
}

bool DefaultPrinterBlocks(DevMode& devMode, DevNames& devNames) {
    std::string printer = DefaultPrinterName();
    if (printer.empty()) return false;
    // devMode is reset first so nothing from an earlier printer remains; only its device name is
    // then set.
    devMode = DevMode{};
    devMode.deviceName = printer;
    devNames = DevNames{"cups", printer, ""};
    return true;
}

std::vector<std::string> PrintCommandWords() {
    std::vector<std::string> words;
    std::string configured = PrintingValue("Command");
    // Falls back to the default command when the value is missing, has an unclosed quote, or
    // splits into no words, such as a value of only blanks.
    if (configured.empty() || !SplitCommandLine(configured, words) || words.empty())
        SplitCommandLine(kDefaultPrintCommand, words);
    return words;
}

PrintOutcome RunPrintCommand(const std::string& printer, int copies, const std::string& title,
                             const std::string& file) {
    std::vector<std::string> argv = PrintCommandWords();
    for (std::string& word : argv) {
        // One pass a placeholder; a replaced text is never looked at again.
        std::string out;
        // At each position the four placeholders are tried in turn; a match appends its value and
        // skips the whole placeholder, else one character is copied. With copies 3, the word
        // "-n<copies>" becomes "-n3".
        for (std::size_t i = 0; i < word.size();) {
            auto take = [&](const char* name, const std::string& value) {
                std::size_t length = std::char_traits<char>::length(name);
                if (word.compare(i, length, name) != 0) return false;
                out += value;
                i += length;
                return true;
            };
            if (take("<printer>", printer) || take("<copies>", std::to_string(copies)) ||
                take("<title>", title) || take("<file>", file))
                continue;
            out += word[i++];
        }
        word = out;
    }
    ProgramRun run = RunProgram(argv, false, true);
    PrintOutcome outcome;
    outcome.exitCode = run.exitCode;
    outcome.systemError = run.systemError;
    outcome.error = std::move(run.error);
    if (run.started && run.exitCode == 0) {
        outcome.state = PrintOutcome::State::kPrinted;
        // The state check needs a printer name for `lpstat -p` and runs only for lp. The job still
        // counts as taken, but a disabled printer turns kPrinted into kHeld, with lpstat's text as
        // the error.
        if (!argv.empty() && BaseName(argv[0]) == "lp" && !printer.empty()) {
            // "printer NAME disabled since ..." and its reason on the next line.
            ProgramRun state = RunProgram({"lpstat", "-p", printer}, true);
            if (state.started && state.exitCode == 0 &&
                state.output.find(" disabled") != std::string::npos) {
                outcome.state = PrintOutcome::State::kHeld;
                outcome.error = state.output;
            }
        }
        return outcome;
    }
    // Reached both when the command could not start and when it exited nonzero; `started` decides
    // which of exitCode or systemError the debug line reports.
    outcome.state = PrintOutcome::State::kFailed;
    // The document's name and the printer stay out of the line.
    DebugOutput("print command " + (argv.empty() ? std::string() : argv[0]) +
                (run.started ? " exited with " + std::to_string(run.exitCode)
                             : " could not start: error " + std::to_string(run.systemError)));
    return outcome;
}

PrintDialog::PrintDialog(unsigned flags) {
    pd_.flags = flags;
}

// hidden_ is cleared first so controls hidden by an earlier DoModal do not carry over;
// OnInitDialog then refills it through HideControl before the backend shows pd_.
int PrintDialog::DoModal() {
    hidden_.clear();
    OnInitDialog();
    return ActiveUi().PrintDialog(pd_, hidden_);
}

// The PDF device starts without a path, and the other methods treat an empty path as "no job
// open". A copy count below 1, such as 0 or -2, is stored as 1.
PrinterDC::PrinterDC(std::string printer, int copies, bool collate)
    : PdfDC(std::string()),
      printer_(std::move(printer)),
      copies_(copies < 1 ? 1 : copies),
      collate_(collate) {}

// A job still open at destruction is aborted, and its spool file is deleted.
PrinterDC::~PrinterDC() {
    if (!Path().empty()) {
        AbortDoc();
        RemoveSpoolFile();
    }
}

// Clearing the path after the removal marks the job as closed, so a later EndDoc or AbortDoc
// returns SP_ERROR instead of acting twice.
void PrinterDC::RemoveSpoolFile() {
    if (Path().empty()) return;
    RemoveFile(Path());
    SetPath(std::string());
}

int PrinterDC::StartDoc(const std::string& documentName) {
    // A second StartDoc while a job is open fails rather than replacing its file.
    if (!Path().empty()) return SP_ERROR;
    std::string path = CreateUniqueFile(TempPath(), "tekra-print-");
    if (path.empty()) return SP_ERROR;
    SetPath(path);
    title_ = documentName;
    int result = PdfDC::StartDoc(documentName);
    // When the PDF fails to start (a result of 0 or below), the new file is removed so no empty
    // spool file is left behind.
    if (result <= 0) RemoveSpoolFile();
    return result;
}

int PrinterDC::EndDoc() {
    if (Path().empty()) return SP_ERROR;
    int result = PdfDC::EndDoc();
    int pages = PagesDone();
    // The command runs only for a completed PDF with at least one page; an empty document returns
    // PdfDC's result and leaves outcome_ untouched. A held job is reported to the backend like a
    // printed one. The spool file is removed in every case, after the command has returned.
    if (result > 0 && pages > 0) {
        outcome_ = RunPrintCommand(printer_, copies_, title_, Path());
        if (outcome_.state == PrintOutcome::State::kFailed)
            result = SP_ERROR;
        else
            ActiveUi().PrintJob(title_, printer_, copies_, pages);
    }
    RemoveSpoolFile();
    return result;
}

int PrinterDC::AbortDoc() {
    if (Path().empty()) return SP_ERROR;
    int result = PdfDC::AbortDoc();
    RemoveSpoolFile();
    return result;
}

}  // namespace platform
