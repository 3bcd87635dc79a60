#pragma once
// The headless user-interface backend: a scripted user and a record.
//
// The user acts whenever a loop of a thread has nothing else to do: it takes
// the next step of its script when the step's window is reachable on that
// thread (see ReachableWindows) and its control can be used; otherwise the
// step waits while the loops pump (a worker may open the window meanwhile).
// With no step left, a window in a modal loop whose thread has no timer
// armed and no busy worker (BusyWorker) is closed as with the close box; a
// message box answers its default button, a file dialog is cancelled.
//
// A run that cannot go on fails: a step whose window or control does not
// become usable, or a loop or a wait that pumps in which nothing happens (no
// message, no step) for longer than the guard (real time, settable; a busy
// worker should post now and then); a step that cannot be done (no such
// control, item or button). The failure names the step; every modal loop
// then ends (as with the close box, else with IDCANCEL) and every wait that
// pumps returns, so a failed run never hangs.
//
// The record holds, in order and with the platform clock's milliseconds:
// every window shown (class, template, caption, control texts) and closed
// (texts again, result), every message box (text, caption, flags, answer),
// every file and folder dialog (title, choice, result), every print dialog
// (printer, copies, hidden controls, result) and print job, every preview
// page shown (the texts drawn on it; its PNG file when a preview folder is
// set), and the failure. A password edit is recorded by its length only; a
// static keeps its text colour.
//
// The print dialog is the window "Print": Enter or OK prints on its printer,
// Escape, Cancel or the close box cancel it; with no step left it is
// cancelled.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/script.h"
#include "platform/window/uibackend.h"

namespace platform {

struct RecordedControl {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;        // empty for a password edit
    std::size_t length = 0;  // of the text (a password edit's only trace)
    bool masked = false;
    // A static's text colour (COLORREF) as it paints without its parent's
    // say; 0 for the other kinds.
    COLORREF textColour = 0;
};

struct RecordEntry {
    enum class Kind {
        Opened,
        Closed,
        MessageBox,
        FileOpen,
        FolderBrowse,
        PrintDialog,
        PrintJob,
        PreviewPage,
        Failure,
        Flashed,
        StatusText  // told to the observer only, never kept in the record
    };
    Kind kind = Kind::Opened;
    std::int64_t timeMs = 0;
    std::string className;
    int templateId = 0;
    std::string caption;
    std::vector<RecordedControl> controls;
    std::string text;  // box text, chosen path, printer, document, page image, failure
    // file-open: the filter; folder browser: the start folder; print dialog:
    // "copies N[ collate][ hidden ID...]"; print job: "printer P copies N"
    std::string detail;
    unsigned flags = 0;
    int result = 0;                  // dialog result, box answer, IDOK/IDCANCEL, pages, page number
    std::vector<std::string> texts;  // preview page: the texts drawn, in order

    // The recorded text of control `id` ("" when it has none).
    std::string Text(int id) const;
    const RecordedControl* Control(int id) const;
};

struct ShownBox {
    std::string text;
    std::string caption;
    unsigned flags = 0;
    int answer = 0;
};

class HeadlessBackend : public UiBackend {
  public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    bool GetOpenFileName(const FileOpenRequest& request, std::string& chosen) override;
    bool BrowseForFolder(const FolderBrowseRequest& request, std::string& chosen) override;
    bool Idle(const IdleContext& context) override;
    bool Failed() const override;
    void WindowOpened(Wnd& window) override;
    void WindowClosing(Wnd& window, int result) override;
    int PrintDialog(PrintDlg& data, const std::vector<int>& hidden) override;
    void PrintJob(const std::string& document, const std::string& printer, int copies,
                  int pages) override;
    void PreviewPage(Wnd& preview, int page, const ImageDC& image,
                     const std::vector<DrawnText>& texts) override;
    // Preview pages are written as "preview-<n>.png" (mode 0600) into
    // `folder`; empty: not written.
    void SetPreviewFolder(const std::string& folder);
    // Recorded as a Flashed entry: the window's handle (decimal) in `text`, the
    // count in `flags`.
    void WindowFlashed(std::uint64_t window, unsigned count) override;

    // Appends the script's steps.
    void Run(const Script& script);
    // A new user takes over: the steps left and a failure are forgotten, and
    // the script's steps are what this user does from now on (the record
    // goes on).
    void Follow(const Script& script);
    // Answers the next message box with `answer`.
    void QueueAnswer(int answer);
    // Makes the next file-open dialog fail at once with the common-dialog
    // error `code` (recorded as cancelled, with "error <code>").
    void FailNextFileDialog(unsigned code);
    std::size_t StepsLeft() const;
    // How long (real time) a step may wait for its window or control, or a
    // pumping wait may see nothing happen, before the run counts as stuck.
    // Only a guard against a hang: a loaded machine must never reach it.
    static constexpr std::int64_t kDefaultGuardMs = 60000;
    void SetGuardMs(std::int64_t ms);
    std::int64_t GuardMs() const;
    // The failure of the run ("" while none).
    std::string Failure() const;
    std::vector<RecordEntry> Record() const;
    // The windows closed, in order (Closed entries).
    std::vector<RecordEntry> Closed() const;
    // Every box shown since the last Clear.
    std::vector<ShownBox> Boxes() const;
    // Forgets steps, record and failure.
    void Clear();

    // `observer` is told of every message box as it is shown (its answer
    // not yet known) and of the failure as it happens, under the backend's
    // lock (it must not call the backend); empty: none.
    void SetObserver(std::function<void(const RecordEntry&)> observer);
    // A static control of the window captioned `caption` shows `text` now
    // (a status line): told to the observer as a StatusText entry.
    void StaticTextShown(const std::string& caption, const std::string& text) override;
    // Tells the observer of `entry` (a box another backend shows) as this
    // backend tells of its own.
    void Tell(const RecordEntry& entry);

    // Used by the windows of the backend itself.
    void Add(RecordEntry entry);
    void Fail(const std::string& message);

  private:
    bool TakeStep(const IdleContext& context);
    bool Stuck(const std::string& why);

    mutable std::mutex mutex_;
    std::deque<Step> steps_;
    int stepNumber_ = 0;  // of the front step, counted since Clear
    std::vector<RecordEntry> record_;
    std::string failure_;
    unsigned fileDialogError_ = 0;
    std::int64_t guardMs_ = kDefaultGuardMs;
    std::string previewFolder_;
    int previewImages_ = 0;
    std::int64_t idleSinceMs_ = -1;  // real time since nothing moved
    std::int64_t lastIdleMs_ = 0;    // real time of the last look
    std::uint64_t dispatchSeen_ = 0;
    std::function<void(const RecordEntry&)> observer_;
};

// The process-wide headless backend.
HeadlessBackend& Headless();

}  // namespace platform
