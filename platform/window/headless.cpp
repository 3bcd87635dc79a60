/*
 * Runs a GUI program from a script and records what it shows. Idle loops call Idle, which hands
 * the next queued step to TakeStep. TakeStep finds the target window and either acts on a dialog's
 * controls (Perform) or on a backend window (SystemWindow::Act), such as a message box, file-open
 * dialog, folder browser or print dialog. Windows opening and closing, boxes, dialogs, print jobs
 * and preview pages become RecordEntry items in record_. steps_, record_, failure_, observer_ and
 * the rest are guarded by mutex_. When no step can be taken and real time passes the guard, the
 * run fails, and from then on Idle closes each modal window it is given.
 */
#include "platform/window/headless.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "platform/drawing/cairodc.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/window/input.h"
#include "platform/window/messagebox.h"
#include "platform/window/printdlg.h"
#include "platform/window/window.h"

namespace platform {

namespace {

// Real steady time, not the active clock, so a FakeClock moved by an Advance step never counts
// towards the stuck guard or the working gap.
std::int64_t RealMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Record entries are stamped with the active clock, so their times follow a scripted FakeClock
// when one is installed.
std::int64_t ClockMs() {
    return ActiveClock().SteadyMs();
}

// A window of the backend itself (message box, file and folder dialogs):
// the script acts on it through Act, not through controls.
class SystemWindow : public Wnd {
  public:
    // Does the step; false with `error` when this window cannot do it.
    virtual bool Act(const Step& step, std::string& error) = 0;
    // What an idle user with no step left does (and a failed run).
    virtual void IdleClose() = 0;

  protected:
    // Creates, shows and runs the window until EndModalLoop, then destroys it; -1 when the window
    // could not be created.
    int RunModal(const std::string& caption, Wnd* owner) {
        if (!CreateWindow(caption, owner)) return -1;
        ShowWindow(SW_SHOW);
        int result = RunModalLoop();
        DestroyWindow();
        return result;
    }
};

class BoxWindow : public SystemWindow {
  public:
    BoxWindow(std::string text, unsigned flags) : text_(std::move(text)), flags_(flags) {}
    std::string ClassName() const override { return "MessageBox"; }

    // A box whose window could not be created answers as Enter would, with its default button.
    int Run(const std::string& caption) {
        int answer = RunModal(caption, nullptr);
        if (answer < 0) answer = DefaultAnswer(flags_);
        return answer;
    }

    // Each step kind turns into a button id, which must be one of BoxButtons(flags_); for example
    // an Answer step naming IDNO on an OK-only box fails with "no button" and leaves the box open.
    // CloseAnswer gives 0 when Escape and the close box have nothing to press.
    bool Act(const Step& step, std::string& error) override {
        int answer = 0;
        switch (step.kind) {
            case StepKind::Answer:
                answer = step.number;
                break;
            case StepKind::Click:
                answer = step.control;
                break;
            case StepKind::Enter:
                answer = DefaultAnswer(flags_);
                break;
            case StepKind::Escape:
            case StepKind::Close:
                answer = CloseAnswer(flags_);
                if (!answer) {
                    error = "the message box has no Cancel button";
                    return false;
                }
                break;
            default:
                error = "a message box is open";
                return false;
        }
        std::vector<int> buttons = BoxButtons(flags_);
        if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) {
            error = "the message box has no button " + ButtonName(answer);
            return false;
        }
        EndModalLoop(answer);
        return true;
    }

    // An idle user, or a failed run, takes the default button.
    void IdleClose() override { EndModalLoop(DefaultAnswer(flags_)); }

  private:
    std::string text_;
    unsigned flags_;
};

// A name containing '*' or '?' is a filter pattern, not a file to open.
bool HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// A system dialog that gives back one chosen path: its own step or Enter/OK
// chooses, Cancel, Escape and the close box end it with nothing.
class ChooserWindow : public SystemWindow {
  public:
    // The kind's own step (File or Folder) chooses its text; Enter and a click on IDOK choose
    // defaultChoice_; a click on IDCANCEL falls through to Escape. Any other kind or button id
    // leaves the dialog open and reports openText_.
    bool Act(const Step& step, std::string& error) override {
        if (step.kind == chooseStep_) return Choose(step.text, error);
        switch (step.kind) {
            case StepKind::Enter:
                return Choose(defaultChoice_, error);
            case StepKind::Click:
                if (step.control == IDOK) return Choose(defaultChoice_, error);
                if (step.control != IDCANCEL) break;
                [[fallthrough]];
            case StepKind::Escape:
            case StepKind::Close:
                EndModalLoop(IDCANCEL);
                return true;
            default:
                break;
        }
        error = openText_;
        return false;
    }

    void IdleClose() override { EndModalLoop(IDCANCEL); }

  protected:
    ChooserWindow(StepKind chooseStep, std::string defaultChoice, const char* openText)
        : chooseStep_(chooseStep), defaultChoice_(std::move(defaultChoice)), openText_(openText) {}

    // Runs the dialog; true with `chosen` when it ended with a choice.
    bool RunChooser(const std::string& title, Wnd* owner, std::string& chosen) {
        // Only an IDOK result, which Choose gives after setting chosen_, counts; -1 or IDCANCEL
        // leave `chosen` untouched.
        if (RunModal(title, owner) != IDOK) return false;
        chosen = chosen_;
        return true;
    }
    // Takes `text` as the choice (ending the dialog with IDOK), or stays
    // open; false with `error` when the user cannot choose it.
    virtual bool Choose(const std::string& text, std::string& error) = 0;

    // Set by Choose in the derived class just before it ends the loop with IDOK.
    std::string chosen_;

  private:
    StepKind chooseStep_;
    std::string defaultChoice_;
    // Kept as a pointer; both shown callers pass string literals.
    const char* openText_;
};

class FileOpenWindow : public ChooserWindow {
  public:
    // The default choice is empty, so Enter and OK fall back to the request's initialName inside
    // Choose.
    explicit FileOpenWindow(const FileOpenRequest& request)
        : ChooserWindow(StepKind::File, std::string(), "a file-open dialog is open"),
          request_(request) {}
    std::string ClassName() const override { return "FileOpenDialog"; }

    bool Run(std::string& chosen) {
        return RunChooser(request_.title.empty() ? "Open" : request_.title, request_.owner, chosen);
    }

  private:
    // Worked example: typed "report", initialFolder "/data", defaultExtension "*.txt". The leading
    // "*." is stripped to "txt", the name becomes "/data/report", and its base has no dot, so the
    // result is "/data/report.txt". A typed "a.csv" keeps its own extension. An extension made
    // only of '*' and '.' (such as "*.*") strips to nothing and adds none.
    bool Choose(const std::string& typed, std::string& error) override {
        std::string name = typed.empty() ? request_.initialName : typed;
        if (name.empty() || HasWildcard(name)) {
            error = "no file name to open";
            return false;
        }
        // Only a relative name is joined to the initial folder; a name starting with '/' stands as
        // typed.
        if (name[0] != '/' && !request_.initialFolder.empty()) {
            std::string folder = request_.initialFolder;
            if (folder.back() != '/') folder += '/';
            name = folder + name;
        }
        std::string extension = request_.defaultExtension;
        extension.erase(0, extension.find_first_not_of("*."));
        std::string base = name.substr(name.find_last_of('/') + 1);
        if (!extension.empty() && base.find('.') == std::string::npos) {
            name += "." + extension;
            base += "." + extension;
        }
        std::error_code ignored;
        // A missing file brings up a message box and returns true: the step counts as done,
        // nothing is chosen, and the dialog waits for another name.
        if (request_.mustExist && !std::filesystem::is_regular_file(name, ignored)) {
            // The dialog says so and stays open.
            platform::MessageBox(base + "\nFile not found.\nCheck the file name and try again.",
                                 GetWindowText(), MB_OK | MB_ICONEXCLAMATION);
            return true;
        }
        chosen_ = name;
        EndModalLoop(IDOK);
        return true;
    }

    FileOpenRequest request_;
};

class FolderWindow : public ChooserWindow {
  public:
    // The default choice is the initial folder, so Enter or OK picks it.
    explicit FolderWindow(const FolderBrowseRequest& request)
        : ChooserWindow(StepKind::Folder, request.initialFolder, "a folder browser is open"),
          request_(request) {}
    std::string ClassName() const override { return "FolderBrowser"; }

    bool Run(std::string& chosen) {
        return RunChooser(request_.title.empty() ? "Browse for Folder" : request_.title,
                          request_.owner, chosen);
    }

  private:
    // The folder must exist as a directory. The request's validate callback, when set, can still
    // refuse it, which the error words as OK staying disabled. Either refusal leaves the browser
    // open.
    bool Choose(const std::string& folder, std::string& error) override {
        std::error_code ignored;
        if (folder.empty() || !std::filesystem::is_directory(folder, ignored)) {
            error = "no folder " + folder;
            return false;
        }
        if (request_.validate && !request_.validate(folder)) {
            error = "OK stays disabled for the folder " + folder;
            return false;
        }
        chosen_ = folder;
        EndModalLoop(IDOK);
        return true;
    }

    FolderBrowseRequest request_;
};

// The print dialog: Enter or OK prints on the dialog's printer.
class PrintWindow : public SystemWindow {
  public:
    // Holds a reference to `data`, which must outlive the window; PrintDialog keeps it alive for
    // the whole Run.
    explicit PrintWindow(const PrintDlg& data) : data_(data) {}
    std::string ClassName() const override { return "PrintDialog"; }

    // Any result other than IDOK, including -1 from a window that was not created, is reported as
    // IDCANCEL.
    int Run() {
        int result = RunModal("Print", data_.owner);
        return result == IDOK ? IDOK : IDCANCEL;
    }

    bool Act(const Step& step, std::string& error) override {
        switch (step.kind) {
            case StepKind::Enter:
                return Print(error);
            case StepKind::Click:
                if (step.control == IDOK) return Print(error);
                if (step.control != IDCANCEL) break;
                [[fallthrough]];
            case StepKind::Escape:
            case StepKind::Close:
                EndModalLoop(IDCANCEL);
                return true;
            default:
                break;
        }
        error = "a print dialog is open";
        return false;
    }

    void IdleClose() override { EndModalLoop(IDCANCEL); }

  private:
    // Only checks that a printer is named, then ends with IDOK.
    bool Print(std::string& error) {
        if (data_.Printer().empty()) {
            error = "no printer to print on";
            return false;
        }
        EndModalLoop(IDOK);
        return true;
    }

    const PrintDlg& data_;
};

// Kind Box matches only a BoxWindow; an empty caption matches any box.
bool Matches(const WindowAddress& address, Wnd& window) {
    switch (address.kind) {
        case WindowAddress::Kind::Any:
            return true;
        case WindowAddress::Kind::Caption:
            return window.GetWindowText() == address.caption;
        case WindowAddress::Kind::Template:
            return window.TemplateId() == address.templateId;
        case WindowAddress::Kind::Box:
            return dynamic_cast<BoxWindow*>(&window) &&
                   (address.caption.empty() || window.GetWindowText() == address.caption);
    }
    return false;
}

// The topmost reachable window of this thread that the address names.
Wnd* FindTarget(const WindowAddress& address) {
    std::vector<Wnd*> reachable = ReachableWindows();
    if (address.kind == WindowAddress::Kind::Any)
        return reachable.empty() ? nullptr : reachable.back();
    for (auto it = reachable.rbegin(); it != reachable.rend(); ++it)
        if (Matches(address, **it)) return *it;
    return nullptr;
}

// Looks at OpenWindows' descriptions, not at live Wnd objects; Box matches by the "MessageBox"
// class name that BoxWindow reports. Any never counts as open, so a WaitClosed on Any passes at
// once.
bool IsOpen(const WindowAddress& address) {
    for (const OpenWindow& open : OpenWindows()) {
        switch (address.kind) {
            case WindowAddress::Kind::Caption:
                if (open.caption == address.caption) return true;
                break;
            case WindowAddress::Kind::Template:
                if (open.templateId == address.templateId) return true;
                break;
            case WindowAddress::Kind::Box:
                if (open.className == "MessageBox" &&
                    (address.caption.empty() || open.caption == address.caption))
                    return true;
                break;
            case WindowAddress::Kind::Any:
                break;
        }
    }
    return false;
}

// Only direct children that are Controls with the child style match; the first with the id in
// Children order wins.
Control* FindControl(Wnd& window, int id) {
    for (Wnd* child : window.Children()) {
        auto* control = dynamic_cast<Control*>(child);
        if (control && control->IsChild() && control->GetDlgCtrlID() == id) return control;
    }
    return nullptr;
}

// A Keys step needs a control only when it names one (id not 0); otherwise its keys go to the
// current focus.
bool NeedsControl(const Step& step) {
    switch (step.kind) {
        case StepKind::Type:
        case StepKind::Click:
        case StepKind::Check:
        case StepKind::Choose:
        case StepKind::SelectRow:
        case StepKind::SetDate:
        case StepKind::Point:
            return true;
        case StepKind::Keys:
            return step.control != 0;
        default:
            return false;
    }
}

// Lower-case letters give their upper-case key code ('a' gives 'A'). Any character not listed
// gives 0, and PostKey still posts key code 0 around that character.
unsigned VirtualKey(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
        return static_cast<unsigned>(c);
    if (c == '\r' || c == '\n') return VK_RETURN;
    if (c == '\t') return VK_TAB;
    if (c == 0x1B) return VK_ESCAPE;
    return 0;
}

// Posts what a key stroke gives: key down, the character, key up.
void PostKey(Wnd& to, unsigned key, char c) {
    to.PostMessage(WM_KEYDOWN, key, 0);
    // No WM_CHAR when `c` is 0, as with the Escape step.
    if (c) to.PostMessage(WM_CHAR, static_cast<unsigned char>(c), 0);
    to.PostMessage(WM_KEYUP, key, 0);
}

// The focus receives the keys only when it is the window itself or a direct child of it; otherwise
// they go to the window.
Wnd& KeyTarget(Wnd& window) {
    Wnd* focus = Wnd::GetFocus();
    if (focus && (focus == &window || (focus->IsChild() && focus->GetParent() == &window)))
        return *focus;
    return window;
}

// Does a step on a window of the model; "" or why it cannot.
std::string Perform(const Step& step, Wnd& target, Control* control) {
    switch (step.kind) {
        case StepKind::Type: {
            auto* edit = dynamic_cast<Edit*>(control);
            if (!edit) return "control " + std::to_string(step.control) + " is not an edit";
            edit->SetFocus();
            edit->TypeText(step.text);
            return std::string();
        }
        case StepKind::Keys: {
            // A named control takes the focus first, so KeyTarget then picks it.
            if (control) control->SetFocus();
            Wnd& to = KeyTarget(target);
            for (char c : step.text) PostKey(to, VirtualKey(c), c);
            return std::string();
        }
        case StepKind::Click: {
            auto* button = dynamic_cast<Button*>(control);
            if (!button || button->Kind() == ControlKind::GroupBox)
                return "control " + std::to_string(step.control) + " is not a button";
            // Only a tab-stop button takes the focus before it is clicked.
            if (button->Declaration().tabStop) button->SetFocus();
            button->Click();
            return std::string();
        }
        case StepKind::Check: {
            auto* button = dynamic_cast<Button*>(control);
            if (!button || (button->Kind() != ControlKind::CheckBox &&
                            button->Kind() != ControlKind::RadioButton))
                return "control " + std::to_string(step.control) + " is not a check box";
            // Clicks at most three times, stopping once the state matches; a state not reached
            // after three clicks fails.
            for (int i = 0; i < 3 && button->GetCheck() != step.number; ++i) button->Click();
            if (button->GetCheck() != step.number)
                return "control " + std::to_string(step.control) + " cannot have state " +
                       std::to_string(step.number);
            return std::string();
        }
        case StepKind::Choose: {
            auto* list = dynamic_cast<ItemList*>(control);
            if (!list) return "control " + std::to_string(step.control) + " is not a list";
            bool chosen = step.byIndex ? list->Choose(step.number) : list->Choose(step.text);
            return chosen ? std::string()
                          : "control " + std::to_string(step.control) + " has no such item";
        }
        case StepKind::SelectRow: {
            auto* list = dynamic_cast<ListCtrl*>(control);
            if (!list) return "control " + std::to_string(step.control) + " is not a report list";
            return list->SelectRow(step.number) ? std::string() : "the list has no such row";
        }
        case StepKind::SetDate: {
            auto* picker = dynamic_cast<DateTimeCtrl*>(control);
            if (!picker) return "control " + std::to_string(step.control) + " is not a date picker";
            return picker->PickDate(step.date) ? std::string()
                                               : "the date is outside the picker's range";
        }
        case StepKind::Enter:
            PostKey(KeyTarget(target), VK_RETURN, '\r');
            return std::string();
        case StepKind::Escape:
            PostKey(KeyTarget(target), VK_ESCAPE, 0);
            return std::string();
        case StepKind::Close:
            target.PostMessage(WM_CLOSE);
            return std::string();
        case StepKind::Answer:
            return "the window is not a message box";
        case StepKind::File:
            return "the window is not a file-open dialog";
        case StepKind::Folder:
            return "the window is not a folder browser";
        case StepKind::Point: {
            // `control` is set here: NeedsControl is true for Point, and TakeStep fails the step
            // before calling Perform when the control is missing. Example: a 200 x 100 client with
            // atCentre points at client (100, 50), turned into screen coordinates.
            const Rect client = control->GetClientRect();
            const Point at =
                step.atCentre ? Point{client.Width() / 2, client.Height() / 2} : step.at;
            MoveMouseTo(control->ClientToScreen(at));
            return std::string();
        }
        case StepKind::PointAt:
            MoveMouseTo(step.at);
            return std::string();
        case StepKind::Press:
            PressLeftButton();
            return std::string();
        case StepKind::Release:
            ReleaseLeftButton();
            return std::string();
        // Advance and WaitClosed are handled by TakeStep before a target is looked for.
        case StepKind::Advance:
        case StepKind::WaitClosed:
            break;
    }
    return std::string();
}

// One '*' for each character but the last four, then those four.
std::string MaskedToLastFour(const std::string& text) {
    if (text.size() <= 4) return text;
    return std::string(text.size() - 4, '*') + text.substr(text.size() - 4);
}

RecordEntry Snapshot(RecordEntry::Kind kind, Wnd& window) {
    RecordEntry entry;
    entry.kind = kind;
    entry.timeMs = ClockMs();
    entry.className = window.ClassName();
    entry.templateId = window.TemplateId();
    entry.caption = window.GetWindowText();
    // One RecordedControl for each direct child control, in Children order.
    for (Wnd* child : window.Children()) {
        auto* control = dynamic_cast<Control*>(child);
        if (!control || !control->IsChild()) continue;
        RecordedControl recorded;
        recorded.id = control->GetDlgCtrlID();
        recorded.kind = control->Kind();
        const bool edit = control->Kind() == ControlKind::Edit;
        const std::string text = control->GetWindowText();
        // An edit with kStylePassword | kStyleCardData keeps only its length; its text is recorded
        // empty.
        recorded.masked = edit && control->HasStyle(kStylePassword | kStyleCardData);
        recorded.length = text.size();
        recorded.text = recorded.masked ? std::string() : control->ValueText();
        // A card number keeps its last four characters, the rest masked.
        if (edit && (control->Declaration().style & kStyleCardNumber) == kStyleCardNumber)
            recorded.text = MaskedToLastFour(text);
        if (auto* label = dynamic_cast<Static*>(control)) recorded.textColour = label->TextColour();
        entry.controls.push_back(std::move(recorded));
    }
    return entry;
}

}  // namespace

// An undeclared id and an empty text both give "".
std::string RecordEntry::Text(int id) const {
    const RecordedControl* control = Control(id);
    return control ? control->text : std::string();
}

const RecordedControl* RecordEntry::Control(int id) const {
    for (const RecordedControl& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

// The observer sees the box before it runs, while it waits for an answer. The record gets the
// entry only after the box closes, carrying the answer and the time it closed.
int HeadlessBackend::MessageBox(const std::string& text, const std::string& caption,
                                unsigned flags) {
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::MessageBox;
    entry.className = "MessageBox";
    entry.caption = caption;
    entry.text = text;
    entry.flags = flags;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The observer runs with mutex_ held, so it must not call back into backend methods that
        // lock it.
        if (observer_) observer_(entry);  // as it is shown, before any answer
    }
    BoxWindow box(text, flags);
    int answer = box.Run(caption);
    entry.timeMs = ClockMs();
    entry.result = answer;
    Add(std::move(entry));
    return answer;
}

// One-shot: the next GetOpenFileName takes the code and puts 0 back.
void HeadlessBackend::FailNextFileDialog(unsigned code) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileDialogError_ = code;
}

bool HeadlessBackend::GetOpenFileName(const FileOpenRequest& request, std::string& chosen) {
    unsigned error = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping under the lock takes the code and clears it in one step, so only one dialog
        // fails.
        std::swap(error, fileDialogError_);
    }
    // The failure opens no window; it records a cancelled dialog and leaves the code for
    // CommDlgExtendedError-style queries through SetCommDlgError.
    if (error != 0) {
        RecordEntry entry;
        entry.kind = RecordEntry::Kind::FileOpen;
        entry.timeMs = ClockMs();
        entry.className = "FileOpenDialog";
        entry.caption = request.title;
        entry.text = "error " + std::to_string(error);
        entry.result = IDCANCEL;
        Add(std::move(entry));
        SetCommDlgError(error);
        return false;
    }
    FileOpenWindow dialog(request);
    std::string path;
    bool ok = dialog.Run(path);
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::FileOpen;
    entry.timeMs = ClockMs();
    entry.className = dialog.ClassName();
    entry.caption = request.title;
    entry.detail = request.filter;
    entry.text = path;
    entry.result = ok ? IDOK : IDCANCEL;
    Add(std::move(entry));
    // `chosen` is left untouched when the dialog is cancelled.
    if (ok) chosen = path;
    return ok;
}

bool HeadlessBackend::BrowseForFolder(const FolderBrowseRequest& request, std::string& chosen) {
    FolderWindow dialog(request);
    std::string folder;
    bool ok = dialog.Run(folder);
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::FolderBrowse;
    entry.timeMs = ClockMs();
    entry.className = dialog.ClassName();
    entry.caption = request.title;
    entry.detail = request.initialFolder;
    entry.text = folder;
    entry.result = ok ? IDOK : IDCANCEL;
    Add(std::move(entry));
    if (ok) chosen = folder;
    return ok;
}

bool HeadlessBackend::Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !failure_.empty();
}

// Once the run has failed, no further steps are taken and the modal window is unwound. A backend
// window closes as an idle user would. Any other window gets WM_CLOSE, and if its loop is still
// running it is ended with IDCANCEL, so the program returns instead of hanging.
bool HeadlessBackend::Idle(const IdleContext& context) {
    if (Failed()) {
        Wnd* modal = context.modal;
        if (!modal) return Stuck("no step left and a wait that pumps sees nothing happen");
        if (auto* system = dynamic_cast<SystemWindow*>(modal)) {
            system->IdleClose();
        } else {
            modal->SendMessage(WM_CLOSE);
            if (modal->IsWindow() && modal->ContinueModal()) modal->EndModalLoop(IDCANCEL);
        }
        return true;
    }
    return TakeStep(context);
}

// idleSinceMs_ of -1 means the idle timer is not running, and the first call starts it. Returns
// false until guardMs_ of real time has passed. With a guard of 5000 and a first call at 1000, a
// call at 3000 gives false and one at 6000 sets the failure and gives true. Only the first failure
// is kept. This reads and writes failure_ and record_ without taking mutex_; TakeStep calls it
// with the lock held.
bool HeadlessBackend::Stuck(const std::string& why) {
    std::int64_t now = RealMs();
    if (idleSinceMs_ < 0) idleSinceMs_ = now;
    if (now - idleSinceMs_ < guardMs_) return false;
    if (failure_.empty()) {
        failure_ = why + " (guard " + std::to_string(guardMs_) + " ms)";
        RecordEntry entry;
        entry.kind = RecordEntry::Kind::Failure;
        entry.timeMs = ClockMs();
        entry.text = failure_;
        if (observer_) observer_(entry);
        record_.push_back(std::move(entry));
    }
    return true;
}

// Returns Stuck's answer while it waits for something to happen, and true once a step is taken,
// failed or handed to a window.
bool HeadlessBackend::TakeStep(const IdleContext& context) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Idle loops look in every few milliseconds; a longer gap, or a message
    // handled meanwhile, means the program was working, not stuck.
    constexpr std::int64_t kWorkingGapMs = 250;
    std::int64_t now = RealMs();
    std::uint64_t seen = DispatchCount();
    // The idle timer restarts whenever a message was dispatched since the last look, or the gap
    // exceeds 250 ms.
    if (seen != dispatchSeen_ || now - lastIdleMs_ > kWorkingGapMs) idleSinceMs_ = -1;
    dispatchSeen_ = seen;
    lastIdleMs_ = now;
    if (steps_.empty()) {
        Wnd* modal = context.modal;
        if (!modal) return Stuck("no step left and a wait that pumps sees nothing happen");
        // A backend window with no step left closes as IdleClose says, with the lock released
        // because that ends its modal loop.
        if (auto* system = dynamic_cast<SystemWindow*>(modal)) {
            lock.unlock();
            system->IdleClose();  // whatever else is pending
            return true;
        }
        // With no busy worker and no timer, nothing else can end the modal window. Pending
        // messages are served first; after that the window is sent WM_CLOSE, and it counts as
        // stuck only if it stays open and modal.
        if (BusyWorker::Count() == 0 && !ThreadHasTimers()) {
            // The loop found its queue empty before this look; a worker
            // that finished meanwhile has posted its last messages: they
            // are served first.
            if (ThreadHasMessages()) return true;
            lock.unlock();
            modal->SendMessage(WM_CLOSE);
            if (!modal->IsWindow() || !modal->ContinueModal()) return true;
            // The lock is taken back because Stuck touches failure_ and record_.
            lock.lock();
        }
        return Stuck("no step left and " + std::string("window \"") + modal->GetWindowText() +
                     "\" stays open");
    }
    // A copy, because the front is popped before the step runs.
    Step step = steps_.front();
    // What a step types is named in a failure only once its control is
    // known to be an ordinary edit (never card data or a password).
    const bool typing = step.kind == StepKind::Type || step.kind == StepKind::Keys;
    // Typed text is shown as a count, for example "secret" as "<6 characters>"; step numbers in
    // messages start at 1.
    auto stepName = [&](bool showText) {
        Step shown = step;
        if (typing && !showText)
            shown.text = "<" + std::to_string(step.text.size()) + " characters>";
        return "step " + std::to_string(stepNumber_ + 1) + " (" + shown.Describe() + ")";
    };
    std::string name = stepName(!typing);
    auto pop = [&] {
        steps_.pop_front();
        ++stepNumber_;
        idleSinceMs_ = -1;
    };
    // Advance moves a FakeClock by step.number ms, or else pumps messages for that long with a
    // predicate that never ends the pump early. The lock is released first because the pumped
    // handlers can call into the backend.
    if (step.kind == StepKind::Advance) {
        pop();
        lock.unlock();
        if (auto* fake = dynamic_cast<FakeClock*>(&ActiveClock()))
            fake->Advance(step.number);
        else
            PumpUntil([] { return false; }, step.number);
        return true;
    }
    // The step stays queued until the window closes; failing to close times out through Stuck.
    if (step.kind == StepKind::WaitClosed) {
        if (IsOpen(step.window))
            return Stuck(name + ": " + step.window.Describe() + " did not close");
        pop();
        return true;
    }
    Wnd* target = FindTarget(step.window);
    // A window that is not there yet is waited for, but a missing control fails the step at once,
    // and a disabled or hidden one is waited for.
    if (!target) return Stuck(name + ": " + step.window.Describe() + " did not become active");
    auto* system = dynamic_cast<SystemWindow*>(target);
    Control* control = nullptr;
    if (!system && NeedsControl(step)) {
        control = FindControl(*target, step.control);
        // The typed text is named only once the control is known not to have the password or
        // card-data style.
        if (control && typing && !control->HasStyle(kStylePassword | kStyleCardData))
            name = stepName(true);
        if (!control) {
            lock.unlock();
            Fail(name + ": the window has no control " + std::to_string(step.control));
            return true;
        }
        if (!control->IsUsable())
            return Stuck(name + ": control " + std::to_string(step.control) +
                         " stayed disabled or hidden");
    }
    // The step is popped before it runs and the lock released, because Add and Fail lock mutex_
    // themselves and the step runs window code.
    pop();
    lock.unlock();
    std::string error;
    if (system) {
        // Act's return value is not used; a non-empty `error` alone marks the failure.
        system->Act(step, error);
    } else {
        error = Perform(step, *target, control);
    }
    if (!error.empty()) Fail(name + ": " + error);
    return true;
}

void HeadlessBackend::WindowOpened(Wnd& window) {
    // Backend windows are recorded by their own entries (MessageBox, GetOpenFileName and the rest)
    // instead.
    if (dynamic_cast<SystemWindow*>(&window)) return;
    Add(Snapshot(RecordEntry::Kind::Opened, window));
}

void HeadlessBackend::WindowClosing(Wnd& window, int result) {
    if (dynamic_cast<SystemWindow*>(&window)) return;
    RecordEntry entry = Snapshot(RecordEntry::Kind::Closed, window);
    entry.result = result;
    Add(std::move(entry));
}

void HeadlessBackend::WindowFlashed(std::uint64_t window, unsigned count) {
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::Flashed;
    entry.timeMs = ClockMs();
    // The window's handle is recorded as text, the flash count in flags.
    entry.text = std::to_string(window);
    entry.flags = count;
    Add(std::move(entry));
}

// Example detail: 2 copies, collated, with control 1040 hidden gives "copies 2 collate hidden
// 1040".
int HeadlessBackend::PrintDialog(PrintDlg& data, const std::vector<int>& hidden) {
    PrintWindow dialog(data);
    int result = dialog.Run();
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::PrintDialog;
    entry.timeMs = ClockMs();
    entry.className = dialog.ClassName();
    entry.caption = "Print";
    entry.text = data.Printer();
    entry.detail = "copies " + std::to_string(data.JobCopies());
    if (data.JobCollate()) entry.detail += " collate";
    for (int id : hidden) entry.detail += " hidden " + std::to_string(id);
    entry.flags = data.flags;
    entry.result = result;
    Add(std::move(entry));
    return result;
}

void HeadlessBackend::PrintJob(const std::string& document, const std::string& printer, int copies,
                               int pages) {
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::PrintJob;
    entry.timeMs = ClockMs();
    entry.text = document;
    entry.detail = "printer " + printer + " copies " + std::to_string(copies);
    entry.result = pages;
    Add(std::move(entry));
}

void HeadlessBackend::SetPreviewFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    previewFolder_ = folder;
}

void HeadlessBackend::PreviewPage(Wnd& preview, int page, const ImageDC& image,
                                  const std::vector<DrawnText>& texts) {
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::PreviewPage;
    entry.timeMs = ClockMs();
    entry.className = preview.ClassName();
    entry.caption = preview.GetWindowText();
    entry.result = page;
    for (const DrawnText& drawn : texts) entry.texts.push_back(drawn.text);
    std::string folder;
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder = previewFolder_;
        // The image number rises for every page, even when no folder is set; the third page is
        // written as "<folder>/preview-3.png".
        number = ++previewImages_;
    }
    if (!folder.empty()) {
        std::string path = folder + "/preview-" + std::to_string(number) + ".png";
        // A new private file, then the image into it.
        if (CreatePrivateFile(path) && image.WritePng(path)) entry.text = path;
    }
    Add(std::move(entry));
}

// Appends to the queued steps and keeps any earlier failure.
void HeadlessBackend::Run(const Script& script) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Step& step : script.Steps()) steps_.push_back(step);
    idleSinceMs_ = -1;
}

// Replaces the queued steps and clears the failure, but keeps the record and the step number.
void HeadlessBackend::Follow(const Script& script) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.assign(script.Steps().begin(), script.Steps().end());
    failure_.clear();
    idleSinceMs_ = -1;
}

// Appends a single Answer step for the next message box.
void HeadlessBackend::QueueAnswer(int answer) {
    Run(Script().Answer(answer));
}

std::size_t HeadlessBackend::StepsLeft() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_.size();
}

void HeadlessBackend::SetGuardMs(std::int64_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    guardMs_ = ms;
}

std::int64_t HeadlessBackend::GuardMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return guardMs_;
}

std::string HeadlessBackend::Failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

std::vector<RecordEntry> HeadlessBackend::Record() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

std::vector<RecordEntry> HeadlessBackend::Closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordEntry> closed;
    for (const RecordEntry& entry : record_)
        if (entry.kind == RecordEntry::Kind::Closed) closed.push_back(entry);
    return closed;
}

std::vector<ShownBox> HeadlessBackend::Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ShownBox> boxes;
    for (const RecordEntry& entry : record_)
        if (entry.kind == RecordEntry::Kind::MessageBox)
            boxes.push_back({entry.text, entry.caption, entry.flags, entry.result});
    return boxes;
}

// Resets the script, record and preview state; guardMs_ and the observer are kept.
void HeadlessBackend::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.clear();
    stepNumber_ = 0;
    record_.clear();
    failure_.clear();
    fileDialogError_ = 0;
    idleSinceMs_ = -1;
    previewImages_ = 0;
    previewFolder_.clear();
}

void HeadlessBackend::SetObserver(std::function<void(const RecordEntry&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void HeadlessBackend::Add(RecordEntry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.push_back(std::move(entry));
}

void HeadlessBackend::Fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_.empty()) return;
    failure_ = message;
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::Failure;
    entry.timeMs = ClockMs();
    entry.text = message;
    if (observer_) observer_(entry);
    record_.push_back(std::move(entry));
}

// Only the observer hears of shown text; nothing goes into the record, and without an observer
// nothing is built.
void HeadlessBackend::StaticTextShown(const std::string& caption, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!observer_) return;
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::StatusText;
    entry.timeMs = ClockMs();
    entry.caption = caption;
    entry.text = text;
    observer_(entry);
}

void HeadlessBackend::Tell(const RecordEntry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (observer_) observer_(entry);
}

// Built on the first call and never destroyed, so it can still be reached from code that runs
// during process exit.
HeadlessBackend& Headless() {
    static HeadlessBackend* backend = new HeadlessBackend;  // lives to process end
    return *backend;
}

}  // namespace platform
