#pragma once
// Dialogs: a window with declared controls addressed by id, a message map,
// data exchange with validation, DoModal and modeless use.
//
// A dialog declares its controls (usually in its constructor); each time its
// window is created the controls are created in the declared state, then
// OnInitDialog runs (the base moves the members into the controls), the
// focus goes to the first control that takes it and the dialog is shown.
// The dialog and its controls use the dialog font (WM_GETFONT).
// Commands go: the command target, the dialog's map, the OK and Cancel
// defaults, then the parent. Enter clicks the focused push button (it is the
// default while it has the focus), else the default button (the one with
// kStyleDefaultButton, else IDOK, unless SetDefID chose another while the
// window lives; nothing while that button cannot be used);
// Escape sends IDCANCEL, the close box (WM_CLOSE) sends IDCANCEL. Alt and the
// letter after a '&' in a caption (a mnemonic, WM_SYSCHAR) clicks that
// button, or focuses the control its label names: the field declared with
// that label, or the next control after a static that takes the focus. A
// button or labelled field without a '&' gets a letter of its own from the
// dialog (MnemonicOf), shown underlined as the others; so does a static that
// the declared layout (layout.h) puts in front of a field as its name.
#include <memory>
#include <string>
#include <vector>

#include "platform/window/controls.h"
#include "platform/window/window.h"

namespace platform {

// Where a window of `width` x `height` stands beside `owner` on `screen`:
// right of it, left of it, below it or above it (aligned to the owner's
// right edge, then its top), each moved within the screen; of these the
// first that covers the least of the owner.
Rect PlaceBesideOwner(const Rect& owner, int width, int height, const Rect& screen);

class Dialog;

// One transfer between the dialog's members and its controls. Towards the
// members (save) a field that does not parse or validate fails: its message
// is shown, the focus goes back to the field (an edit's text selected), and
// every later transfer of this run is skipped.
class DataExchange {
  public:
    DataExchange(Dialog& dialog, bool saveAndValidate);
    bool SaveAndValidate() const { return save_; }
    bool Failed() const { return failed_; }

    void Text(int id, std::string& value);
    void Text(int id, int& value);     // "Please enter an integer."
    void Text(int id, double& value);  // "Please enter a number."
    void Check(int id, int& value);
    // The radio group whose first button is `firstId`: index of the checked
    // button in declaration order, -1 when none.
    void Radio(int firstId, int& value);
    void ListIndex(int id, int& value);  // combo and list box selection
    void ListText(int id, std::string& value);
    void Date(int id, DateValue& value);
    // Validations, after the transfer of the same field.
    void MaxChars(int id, const std::string& value, int count);
    void MinMax(int id, int value, int lowest, int highest);
    // Refuses field `id` with `message` (shown when not empty).
    void Fail(int id, const std::string& message);

  private:
    template <typename T>
    T* Field(int id);
    Dialog& dialog_;
    bool save_;
    bool failed_ = false;
};

class Dialog : public Wnd {
  public:
    // `templateId` names the dialog's template; `parent` owns it (may be
    // none).
    explicit Dialog(int templateId, std::string caption = std::string(), Wnd* parent = nullptr);
    ~Dialog() override;

    // Runs the dialog until EndDialog; returns the value given to EndDialog
    // (IDCANCEL = 2 after Escape or the close box), -1 when the window could
    // not be created or was destroyed first (its owner closed).
    int DoModal();
    // Creates the dialog as a modeless window beside the others.
    bool Create(Wnd* parent = nullptr);
    // Ends the modal loop with `result`; a modeless dialog is hidden.
    void EndDialog(int result);

    int TemplateId() const override { return templateId_; }
    const std::string& Caption() const { return caption_; }
    Wnd* GetParentWindow() const { return parentWindow_; }
    // Where a window shows it over its owner: centred (the default), or
    // beside it, hiding as little of it as the screen allows (a help read
    // while its form is being filled).
    enum class Placement { CentredOnOwner, BesideOwner };
    void SetPlacement(Placement placement) { placement_ = placement; }
    Placement GetPlacement() const { return placement_; }

    // Controls. GetDlgItem gives null for an undeclared id.
    bool HasControl(int id) const;
    Control* GetDlgItem(int id) const;
    template <typename T>
    T* Item(int id) const {
        return dynamic_cast<T*>(GetDlgItem(id));
    }
    const std::vector<Control*>& ControlsInOrder() const { return order_; }
    // An undeclared id has no text and ignores a new one.
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    void SetDlgItemInt(int id, int value);
    // The text as a number; `ok` false (and 0) when it is not one.
    int GetDlgItemInt(int id, bool* ok = nullptr) const;
    void CheckDlgButton(int id, int state);
    int IsDlgButtonChecked(int id) const;
    void EnableDlgItem(int id, bool enable);
    void ShowDlgItem(int id, bool show);
    void GotoDlgCtrl(int id);  // focus, and an edit's text selected
    // The default button's id; DM_GETDEFID answers it with DC_HASDEFID in
    // the high word.
    int GetDefID() const;
    // Makes button `id` the default while the window lives (the next step
    // of a dialog whose state moves on); 0 gives the declared default back.
    // The default frame (BS_DEFPUSHBUTTON) moves with it unless a push
    // button has the focus.
    void SetDefID(int id);
    // The button Enter presses while `focus` has the focus: `focus` itself
    // when it is a push button (WM_GETDLGCODE answers DLGC_DEFPUSHBUTTON or
    // DLGC_UNDEFPUSHBUTTON), else the default button; null when that has no
    // control.
    Control* EnterButton(Wnd* focus);
    // The letter Alt takes `control` by (0: none): the one after a '&' in
    // its text (a button's caption, a field's label), else one the dialog
    // gives it, unique in the dialog: the first letter of one of its words
    // that no other control has, else another free letter of its text.
    char MnemonicOf(const Control& control) const;
    // That text with a '&' before its letter, as it is shown.
    std::string MnemonicText(const Control& control) const;

    // Puts `replacement` in place of control `id` while the window lives:
    // it takes over the control's window (Control::SubclassControl) and
    // GetDlgItem gives it. The next opening creates the declared control
    // again. False when there is no such control with a window.
    bool SubclassDlgItem(int id, Control& replacement);

    // Transfers between members and controls (DoDataExchange); false when a
    // field refused (save only).
    bool UpdateData(bool saveAndValidate = true);

    // WM_INITDIALOG runs OnInitDialog; the rest as Wnd.
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
    // Enter, Escape and the dialog keys of this dialog's own windows.
    bool PreTranslateMessage(Message& message) override;
    bool OnCmdMsg(int id, int code) override;

  protected:
    // Declares a control; `own` puts an object of the dialog's own (an
    // owner-drawn button, a subclass) in place of the standard one; the
    // dialog does not own it.
    void DeclareControl(ControlDeclaration control, Control* own = nullptr);

    // Called when the window exists with its controls; the base moves the
    // members into the controls and returns true (the focus goes to the
    // first control); false: the handler has set the focus itself.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange& exchange);
    // The OK and Cancel commands (ids 1 and 2) when the map has no handler:
    // OK takes the data (UpdateData) and ends with IDOK when it is valid.
    virtual void OnOK();
    virtual void OnCancel();
    // The close box; the base sends the Cancel command.
    void OnClose() override;

    // Places for the controls of a dialog that has no template coordinates,
    // each control in a place of its own so that a click lands where it is
    // drawn. LayOutInGrid: cells in declaration order, four to a row.
    // LayOutInRows: one control a row, the buttons side by side at the foot.
    void LayOutInGrid();
    void LayOutInRows();

  private:
    bool CreateDialogWindow(Wnd* parent);
    void FocusFirstControl();
    // Alt and `letter`: true when a control of the dialog has it.
    bool PressMnemonic(char letter);

    int templateId_;
    std::string caption_;
    Wnd* parentWindow_;
    std::vector<std::unique_ptr<Control>> owned_;
    std::vector<Control*> declared_;  // in declaration order
    std::vector<Control*> order_;     // the same while the window lives, subclassed ones replaced
    int defId_ = 0;                   // SetDefID's, while the window lives
    Placement placement_ = Placement::CentredOnOwner;
};

// The standard control object for a declaration.
std::unique_ptr<Control> MakeControl(const ControlDeclaration& declaration);

}  // namespace platform
