#pragma once
// The user-interface backend: what the window model asks of a screen and a
// user. The headless backend (platform/window/headless.h) is the default; a real
// window backend stands behind the same interface.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class Wnd;
class ImageDC;
struct DrawnText;
struct PrintDlg;

// The common file-open dialog.
struct FileOpenRequest {
    std::string title;             // empty: "Open"
    std::string filter;            // "Ini Files (*.ini)|*.ini|All Files (*.*)|*.*||"
    std::string defaultExtension;  // added to a chosen name without one ("ini" or "*.ini")
    std::string initialName;       // may hold wildcards ("Tollis*.dat") or a folder
    std::string initialFolder;
    bool mustExist = false;  // a name that does not exist is refused
    Wnd* owner = nullptr;
};

// The folder browser. `validate` is asked on every change of selection and
// enables OK only when it gives true (none: every folder is fine).
struct FolderBrowseRequest {
    std::string title;
    std::string initialFolder;
    std::function<bool(const std::string& folder)> validate;
    Wnd* owner = nullptr;
};

// What a loop tells the backend when its queue has nothing to take.
struct IdleContext {
    Wnd* modal = nullptr;  // the window whose modal loop asks; null in a wait that pumps
};

class UiBackend {
  public:
    virtual ~UiBackend() = default;
    // Shows a message box and returns the button chosen (IDOK, ...).
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // The file-open dialog: true and `chosen` set when a file was chosen.
    virtual bool GetOpenFileName(const FileOpenRequest& request, std::string& chosen);
    // The folder browser: true and `chosen` set when a folder was chosen.
    virtual bool BrowseForFolder(const FolderBrowseRequest& request, std::string& chosen);
    // A loop's queue is empty: act as the user (true) or let it wait (false).
    virtual bool Idle(const IdleContext& context);
    // True when the user's run has failed and every loop is to end.
    virtual bool Failed() const;
    // A top-level window was shown (after its initialisation) or is about to
    // close (after its loop ended, before it is destroyed).
    virtual void WindowOpened(Wnd& window);
    virtual void WindowClosing(Wnd& window, int result);
    // The print dialog over `data` (the controls in `hidden` hidden): IDOK
    // with the data as the user left it, or IDCANCEL.
    virtual int PrintDialog(PrintDlg& data, const std::vector<int>& hidden);
    // A document of `pages` pages was handed to the print command.
    virtual void PrintJob(const std::string& document, const std::string& printer, int copies,
                          int pages);
    // The print preview `preview` shows page `page`, drawn into `image`
    // with the texts `texts`. The image is finished: nothing draws on it
    // again, so a backend may keep it as it is for as long as it shows it.
    virtual void PreviewPage(Wnd& preview, int page, const ImageDC& image,
                             const std::vector<DrawnText>& texts);
    // A window was flashed `count` times to draw the user's eye (any thread).
    virtual void WindowFlashed(std::uint64_t window, unsigned count);
    // A static control of the window captioned `caption` shows `text` from
    // now on (its text changed while it was up).
    virtual void StaticTextShown(const std::string& caption, const std::string& text);
    // What a window shows changed in the model (text, check, selection,
    // items, enabled, visible, focus, a repaint asked): a backend with real
    // windows shows it. Called on the window's own thread; the headless
    // backend has nothing to show.
    virtual void WindowChanged(Wnd& window);
};

// The active backend (the process-wide headless backend unless replaced).
// Every default of UiBackend above is the headless backend's.
UiBackend& ActiveUi();
void SetUiBackend(UiBackend* backend);  // null restores the headless backend

// Through the active backend.
bool GetOpenFileName(const FileOpenRequest& request, std::string& chosen);
// The error code of the last file-open dialog (0 when it was confirmed or
// cancelled), as the common dialogs report it; a backend sets it when its
// dialog fails.
unsigned CommDlgExtendedError();
void SetCommDlgError(unsigned code);
bool BrowseForFolder(const FolderBrowseRequest& request, std::string& chosen);

}  // namespace platform
