#pragma once
// Modal dialogs: declared controls addressed by id, a command map, DoModal.
//
// Only the headless backend exists so far. A dialog run modally takes its user
// actions from a process-wide script (click a control, press Escape, use the
// close box); with no action left it is closed as with the close box. Every
// dialog run is recorded with the texts of its controls as they stood when it
// ended.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class ControlKind { Static, Button, Edit };

struct ControlDeclaration {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string caption;
};

class Dialog {
  public:
    // `templateId` names the dialog's template; the dialog declares its
    // controls before DoModal.
    explicit Dialog(int templateId, std::string caption = std::string());
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog until EndDialog; returns the value given to EndDialog
    // (IDCANCEL = 2 when Escape or the close box ended it).
    int DoModal();
    void EndDialog(int result);

    int TemplateId() const { return templateId_; }
    const std::string& Caption() const { return caption_; }

    // Control texts; an undeclared id has no text and ignores a new one.
    bool HasControl(int id) const;
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);

  protected:
    void DeclareControl(ControlDeclaration control);
    // The command map: `handler` runs when control `id` sends a command.
    void OnCommandId(int id, std::function<void()> handler);

    // Called once before the first action; the base returns true.
    virtual bool OnInitDialog();
    // The OK and Cancel commands (ids 1 and 2) when the map has no handler.
    virtual void OnOK();
    virtual void OnCancel();
    // The close box; the base does as Cancel.
    virtual void OnClose();

  private:
    void Command(int id);

    int templateId_;
    std::string caption_;
    std::vector<ControlDeclaration> controls_;
    std::map<int, std::function<void()>> commands_;
    bool ended_ = false;
    int result_ = 0;
};

// One step of a headless user.
struct DialogAction {
    enum class Kind { Click, Escape, Close };
    Kind kind = Kind::Close;
    int controlId = 0;

    static DialogAction Click(int id) { return {Kind::Click, id}; }
    static DialogAction Escape() { return {Kind::Escape, 0}; }
    static DialogAction CloseBox() { return {Kind::Close, 0}; }
};

struct ShownDialog {
    int templateId = 0;
    std::string caption;
    std::map<int, std::string> texts;  // control id -> text at the end
    int result = 0;
};

// The headless dialog backend: the script and the record. Thread-safe.
class HeadlessDialogs {
  public:
    void Queue(DialogAction action);
    std::vector<ShownDialog> Shown() const;
    void Clear();

    // Used by Dialog::DoModal.
    bool NextAction(DialogAction& action);
    void Record(ShownDialog shown);

  private:
    mutable std::mutex mutex_;
    std::deque<DialogAction> actions_;
    std::vector<ShownDialog> shown_;
};

HeadlessDialogs& HeadlessDialogScript();

}  // namespace platform
