/*
 * Runs modal dialogs without a screen. A Dialog keeps a list of declared controls and a map of
 * command handlers, and DoModal feeds it actions from the process-wide HeadlessDialogs script
 * until EndDialog sets the ended flag. A Click becomes a command that goes first to the map, then
 * to OnOK or OnCancel; Escape sends Cancel, and the close box calls OnClose. When the loop stops,
 * the dialog's template, caption, control texts and result are added to the script's record. Each
 * HeadlessDialogs method holds its one mutex while it touches the queue or the record.
 */
#include "platform/dialog.h"

#include <algorithm>

namespace platform {

namespace {
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
}  // namespace

Dialog::Dialog(int templateId, std::string caption)
    : templateId_(templateId), caption_(std::move(caption)) {}

Dialog::~Dialog() = default;

// A declaration whose id is already present replaces the earlier one in place and keeps its
// position, so each id appears once and each lookup below finds at most one control.
void Dialog::DeclareControl(ControlDeclaration control) {
    auto same = [&](const ControlDeclaration& c) { return c.id == control.id; };
    auto found = std::find_if(controls_.begin(), controls_.end(), same);
    if (found != controls_.end())
        *found = std::move(control);
    else
        controls_.push_back(std::move(control));
}

// A later handler for the same id replaces the earlier one. A handler for id 1 or 2 takes the
// place of OnOK or OnCancel in Command.
void Dialog::OnCommandId(int id, std::function<void()> handler) {
    commands_[id] = std::move(handler);
}

bool Dialog::HasControl(int id) const {
    return std::any_of(controls_.begin(), controls_.end(),
                       [&](const ControlDeclaration& c) { return c.id == id; });
}

// An undeclared id gives the same empty string as a declared control with no caption; HasControl
// tells the two apart.
std::string Dialog::GetDlgItemText(int id) const {
    for (const auto& c : controls_)
        if (c.id == id) return c.caption;
    return std::string();
}

void Dialog::SetDlgItemText(int id, const std::string& text) {
    for (auto& c : controls_)
        if (c.id == id) c.caption = text;
}

bool Dialog::OnInitDialog() {
    return true;
}

void Dialog::OnOK() {
    EndDialog(kIdOk);
}

void Dialog::OnCancel() {
    EndDialog(kIdCancel);
}

void Dialog::OnClose() {
    OnCancel();
}

// Only marks the dialog as ended. DoModal tests the flag after each action, so a handler that
// calls this still returns normally, and the loop stops before the next action.
void Dialog::EndDialog(int result) {
    ended_ = true;
    result_ = result;
}

// The map is checked before the built-in ids, so a handler for id 2 also replaces OnCancel when
// Escape is pressed.
void Dialog::Command(int id) {
    if (auto handler = commands_.find(id); handler != commands_.end()) {
        handler->second();
    } else if (id == kIdOk) {
        OnOK();
    } else if (id == kIdCancel) {
        OnCancel();
    }
}

int Dialog::DoModal() {
    // Resetting here lets one object run again; a flag left set by an earlier run would otherwise
    // end the loop before any action.
    ended_ = false;
    result_ = 0;
    OnInitDialog();
    HeadlessDialogs& script = HeadlessDialogScript();
    while (!ended_) {
        DialogAction action;
        // An empty script acts as the close box; with the base OnClose this ends the run with 2.
        if (!script.NextAction(action)) action = DialogAction::CloseBox();
        switch (action.kind) {
            case DialogAction::Kind::Click:
                // A click on a control the dialog does not have is lost, as
                // a click beside the window would be.
                if (HasControl(action.controlId)) Command(action.controlId);
                break;
            case DialogAction::Kind::Escape:
                Command(kIdCancel);
                break;
            case DialogAction::Kind::Close:
                OnClose();
                break;
        }
    }
    // Built only after the loop, so the recorded texts include any SetDlgItemText made by handlers
    // during the run.
    ShownDialog shown{templateId_, caption_, {}, result_};
    for (const auto& c : controls_) shown.texts[c.id] = c.caption;
    script.Record(std::move(shown));
    return result_;
}

void HeadlessDialogs::Queue(DialogAction action) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back(action);
}

std::vector<ShownDialog> HeadlessDialogs::Shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

void HeadlessDialogs::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.clear();
    shown_.clear();
}

// Actions come out in the order they were queued.
bool HeadlessDialogs::NextAction(DialogAction& action) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (actions_.empty()) return false;
    action = actions_.front();
    actions_.pop_front();
    return true;
}

void HeadlessDialogs::Record(ShownDialog shown) {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.push_back(std::move(shown));
}

HeadlessDialogs& HeadlessDialogScript() {
    static HeadlessDialogs* script = new HeadlessDialogs;  // lives to process end
    return *script;
}

}  // namespace platform
