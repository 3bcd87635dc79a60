#pragma once
// Dialog controls: child windows declared by id, with the kinds, styles and
// notifications the dialogs use.
//
// A control's state lives in its object; a dialog creates the windows from
// its declarations each time it opens (the state goes back to the declared
// one, as a template would give it). Operations named after the user (Type,
// Click, Choose, SelectRow, PickDate) act as the user's input does: they
// respect the styles and limits and notify the parent; the programmatic ones
// (SetWindowText, SetCheck, SetCurSel, ...) notify only where the original
// controls do (an edit's new text sends EN_CHANGE).
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace platform {

enum class ControlKind {
    Static,
    ColouredStatic,
    Edit,
    Button,
    CheckBox,
    RadioButton,
    GroupBox,
    ComboBox,      // editable text with a drop-down list
    DropDownList,  // choice from the list only
    ListBox,
    ReportList,  // list control in report view: columns, rows, item data
    DatePicker,
    ProgressBar,
    OwnerDrawn,  // draws itself through its paint hook or own OnPaint
};

// Styles (ControlDeclaration::style).
constexpr unsigned kStylePassword = 0x0001;       // edit: text masked, recorded by length only
constexpr unsigned kStyleReadOnly = 0x0002;       // edit: the user cannot type
constexpr unsigned kStyleMultiLine = 0x0004;      // edit
constexpr unsigned kStyleNumber = 0x0008;         // edit: digits only
constexpr unsigned kStyleDefaultButton = 0x0010;  // button: Enter clicks it
constexpr unsigned kStyleThreeState = 0x0020;     // check box: unchecked, checked, indeterminate
constexpr unsigned kStyleSorted = 0x0040;         // combo and list box: items kept sorted
// Edit holding card data: the record keeps its text by length only, and a
// failed script step never repeats what was typed into it.
constexpr unsigned kStyleCardData = 0x0080;
// Card-data edit of a card number: the record keeps it masked to its last
// four characters.
constexpr unsigned kStyleCardNumber = kStyleCardData | 0x0100;

struct ControlDeclaration {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string caption;
    std::string label{};  // the text beside it, for a layout
    std::string group{};  // radio buttons of one group; a layout's box
    int order = 0;        // row order for a layout
    unsigned style = 0;
    int limit = 0;  // edit: most characters (0: none)
    bool hidden = false;
    bool disabled = false;
    bool tabStop = true;
    unsigned windowStyle = 0;  // further window and control styles (BS_*, WS_*)
    unsigned exStyle = 0;      // extended styles (WS_EX_*)
};

// Notification codes (WM_COMMAND high word, WM_NOTIFY code).
constexpr int BN_CLICKED = 0;
constexpr int BN_SETFOCUS = 6;
constexpr int BN_KILLFOCUS = 7;
constexpr int EN_SETFOCUS = 0x0100;
constexpr int EN_KILLFOCUS = 0x0200;
constexpr int EN_CHANGE = 0x0300;
constexpr int EN_MAXTEXT = 0x0501;
constexpr int CBN_SELCHANGE = 1;
constexpr int LBN_SELCHANGE = 1;
constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;
constexpr int NM_CUSTOMDRAW = -12;
constexpr int LVN_ITEMCHANGED = -101;
constexpr int DTN_DATETIMECHANGE = -759;

// Edit margins.
constexpr unsigned EM_SETMARGINS = 0x00D3;
constexpr WPARAM EC_LEFTMARGIN = 0x0001;
constexpr WPARAM EC_RIGHTMARGIN = 0x0002;

// Check states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

// List item states.
constexpr unsigned LVIS_FOCUSED = 0x0001;
constexpr unsigned LVIS_SELECTED = 0x0002;
constexpr unsigned LVIF_STATE = 0x0008;

// Column formats.
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;

// List view extended styles.
constexpr unsigned LVS_EX_GRIDLINES = 0x0001;
constexpr unsigned LVS_EX_FULLROWSELECT = 0x0020;

// Custom draw stages and answers.
constexpr unsigned CDDS_PREPAINT = 0x00000001;
constexpr unsigned CDDS_ITEM = 0x00010000;
constexpr unsigned CDDS_SUBITEM = 0x00020000;
constexpr unsigned CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr LRESULT CDRF_DODEFAULT = 0x00;
constexpr LRESULT CDRF_NEWFONT = 0x02;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x04;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;
constexpr unsigned CDIS_SELECTED = 0x0001;

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    unsigned uNewState = 0;
    unsigned uOldState = 0;
    unsigned uChanged = 0;
    LPARAM lParam = 0;  // the row's item data
};

struct NMCUSTOMDRAW {
    NMHDR hdr;
    unsigned dwDrawStage = 0;
    DC* hdc = nullptr;
    Rect rc;
    std::uintptr_t dwItemSpec = 0;  // the row
    unsigned uItemState = 0;
    LPARAM lItemlParam = 0;
};

struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0xFFFFFF;
    int iSubItem = 0;
};

struct DateValue {
    int year = 0;
    int month = 0;
    int day = 0;
    auto operator<=>(const DateValue&) const = default;
    // "yyyy-mm-dd"; Parse gives false on anything else or an impossible date.
    std::string Text() const;
    static bool Parse(const std::string& text, DateValue& date);
    static DateValue FromTime(std::time_t when);  // local date
};

class Control : public Wnd {
  public:
    explicit Control(ControlDeclaration declaration);
    int GetDlgCtrlID() const { return declaration_.id; }
    ControlKind Kind() const { return declaration_.kind; }
    const ControlDeclaration& Declaration() const { return declaration_; }
    bool HasStyle(unsigned style) const { return (declaration_.style & style) != 0; }
    // Creates the window under `parent` in the declared state: the declared
    // window styles (with WS_CHILD, WS_TABSTOP, BS_DEFPUSHBUTTON for a
    // default button) and extended styles.
    bool Create(Wnd& parent);
    // Takes over the window of `existing` together with its declaration
    // (see Wnd::SubclassWindow).
    bool SubclassControl(Control& existing);
    // The text the record keeps (an edit's text, a choice's item, ...).
    virtual std::string ValueText() const { return GetWindowText(); }
    // Whether the user can reach it now.
    bool IsUsable() const { return IsWindow() && IsWindowEnabled() && IsWindowVisible(); }

  protected:
    // Back to the declared state when the window is created.
    virtual void Reset() {}
    // For a control made at run time: what its window is to be.
    void SetDeclaration(ControlDeclaration declaration) { declaration_ = std::move(declaration); }
    void NotifyParent(int code);
    LRESULT NotifyParent(NMHDR& header);
    // Tells the active backend that what the control shows changed.
    void Changed();

  private:
    ControlDeclaration declaration_;
};

class Static : public Control {
  public:
    using Control::Control;
    void SetColours(COLORREF text, COLORREF background);
    COLORREF TextColour() const { return text_; }
    COLORREF BackgroundColour() const { return background_; }
    // Draws the text in its colours, after the parent has had its say:
    // WM_CTLCOLORSTATIC with wParam the DC* and lParam this control's handle
    // (the handler may set the DC's colours).
    void OnPaint(DC& dc) override;
    // Sets the text; a change while its window is up is told to the active
    // backend as a status line.
    void SetWindowText(const std::string& text) override;

  private:
    COLORREF text_ = 0;
    COLORREF background_ = 0xFFFFFF;
};

class Edit : public Control {
  public:
    using Control::Control;
    // Sets the text (no limit applies) and sends EN_CHANGE unless multi-line.
    void SetWindowText(const std::string& text) override;
    void SetLimitText(int limit);
    int GetLimitText() const { return limit_; }
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return readOnly_; }
    void SetSel(int start, int end);  // end -1: to the end
    void GetSel(int& start, int& end) const;
    // The user types one character over the selection. Refused (false, the
    // text unchanged) when read-only, not a digit in a number edit, or the
    // limit is reached (then EN_MAXTEXT); else EN_CHANGE.
    bool Type(char c);
    // The user selects everything and types `text`; returns the number of
    // characters taken.
    int TypeText(const std::string& text);
    // A real window's edit field now holds `text` after the user's typing
    // (the widget has kept the limit, read-only and digits-only): the text
    // is taken whole, the caret goes to its end, EN_CHANGE.
    void ReplaceByUser(const std::string& text);
    std::string ValueText() const override;  // a password edit: empty
    // EM_SETMARGINS keeps the margins (EC_LEFTMARGIN, EC_RIGHTMARGIN in
    // wParam; left in the low, right in the high word of lParam).
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
    int LeftMargin() const { return leftMargin_; }
    int RightMargin() const { return rightMargin_; }

  protected:
    void Reset() override;

  private:
    int leftMargin_ = 0;
    int rightMargin_ = 0;
    int limit_ = 0;
    bool readOnly_ = false;
    int selStart_ = 0;
    int selEnd_ = 0;
};

// Push buttons, check boxes, radio buttons and group boxes.
class Button : public Control {
  public:
    using Control::Control;
    void SetCheck(int state);
    int GetCheck() const { return check_; }
    // The user clicks: a check box moves to its next state, a radio button
    // is checked and the others of its group unchecked; then BN_CLICKED.
    // False when the button cannot be reached. An owner-drawn button is
    // clicked with the mouse.
    virtual bool Click();
    std::string ValueText() const override;
    // WM_GETDLGCODE: DLGC_BUTTON, with DLGC_DEFPUSHBUTTON or
    // DLGC_UNDEFPUSHBUTTON for a push button. With BS_NOTIFY the parent
    // hears BN_SETFOCUS and BN_KILLFOCUS.
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;

  protected:
    void Reset() override { check_ = BST_UNCHECKED; }

  private:
    int check_ = BST_UNCHECKED;
};

// Combo boxes, drop-down lists and list boxes.
class ItemList : public Control {
  public:
    using Control::Control;
    // Returns the new item's index (its sorted place in a sorted list).
    int AddString(const std::string& text);
    int InsertString(int index, const std::string& text);  // -1: at the end
    int DeleteString(int index);                           // the count left, -1 when none
    void ResetContent();
    int GetCount() const { return static_cast<int>(items_.size()); }
    std::string GetText(int index) const;
    int FindStringExact(const std::string& text) const;  // -1 when none; without case
    bool SetItemData(int index, LPARAM data);
    LPARAM GetItemData(int index) const;  // 0 when no such item
    int SetCurSel(int index);             // -1 clears; returns the index, -1 when out of range
    int GetCurSel() const { return selection_; }
    // The user chooses an item: selection and CBN_SELCHANGE / LBN_SELCHANGE.
    bool Choose(int index);
    bool Choose(const std::string& text);
    std::string ValueText() const override;

  protected:
    void Reset() override;

  private:
    struct Item {
        std::string text;
        LPARAM data = 0;
    };
    std::vector<Item> items_;
    int selection_ = -1;
};
using ComboBox = ItemList;
using ListBox = ItemList;

// The report-style list control.
class ListCtrl : public Control {
  public:
    using Control::Control;
    int InsertColumn(int index, const std::string& heading, int format = LVCFMT_LEFT,
                     int width = -1);
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    std::string GetColumnHeading(int index) const;
    // LVCFMT_LEFT when there is no such column.
    int GetColumnFormat(int index) const;
    // The width the column was inserted with; -1 when none was given.
    int GetColumnWidth(int index) const;
    unsigned SetExtendedStyle(unsigned style);  // returns the previous
    unsigned GetExtendedStyle() const { return extendedStyle_; }
    int InsertItem(int index, const std::string& text);  // returns the row, -1 on failure
    bool SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    bool SetItemData(int row, LPARAM data);
    LPARAM GetItemData(int row) const;
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(rows_.size()); }
    // Selection (single): SetItemState with LVIS_SELECTED; notifies
    // LVN_ITEMCHANGED as the original does.
    bool SetItemState(int row, unsigned state, unsigned mask);
    unsigned GetItemState(int row, unsigned mask) const;
    int GetSelectionMark() const { return selection_; }
    int GetNextSelected(int after) const;  // -1 when none
    // The user clicks a row: it becomes the selected one; NM_CLICK.
    bool SelectRow(int row);
    // Sorts the rows by their item data; `compare` as a qsort comparison.
    void SortItems(const std::function<int(LPARAM, LPARAM)>& compare);
    std::string ValueText() const override;  // the selected row's cells joined by '|'
    // Paints the cells through the parent's custom draw (NM_CUSTOMDRAW:
    // list, row and cell pre-paint) and then the hook.
    void OnPaint(DC& dc) override;

  protected:
    void Reset() override;

  private:
    struct Column {
        std::string heading;
        int format = LVCFMT_LEFT;
        int width = -1;
    };
    struct Row {
        std::vector<std::string> cells;
        LPARAM data = 0;
    };
    void ChangeSelection(int row);
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    unsigned extendedStyle_ = 0;
    int selection_ = -1;
};

class DateTimeCtrl : public Control {
  public:
    using Control::Control;
    bool SetTime(const DateValue& date);  // false (unchanged) outside the range
    DateValue GetTime() const { return date_; }
    void SetRange(const DateValue& lowest, const DateValue& highest);
    // The user picks a date: refused outside the range; DTN_DATETIMECHANGE.
    bool PickDate(const DateValue& date);
    std::string ValueText() const override { return date_.Text(); }
    // How the window shows the date: a picture of "yyyy", "MM" and "dd"
    // with the characters between them as they stand ("MM/dd/yyyy");
    // empty, the default, shows "yyyy-mm-dd". The recorded value stays
    // "yyyy-mm-dd" whatever is shown.
    void SetFormat(const std::string& picture);
    std::string ShownText() const;
    // Reads a text the window shows: the picture's form, or "yyyy-mm-dd";
    // false on anything else or an impossible date.
    bool ParseShown(const std::string& text, DateValue& date) const;

  protected:
    void Reset() override;

  private:
    DateValue date_;
    std::string picture_;
    DateValue lowest_{1601, 1, 1};
    DateValue highest_{9999, 12, 31};
};

// Static and progress bar styles (ControlDeclaration::windowStyle).
constexpr unsigned SS_LEFTNOWORDWRAP = 0x000C;
constexpr unsigned SS_NOPREFIX = 0x0080;
constexpr unsigned PBS_SMOOTH = 0x01;

class ProgressCtrl : public Control {
  public:
    using Control::Control;
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetStep(int step);     // returns the previous
    int SetPos(int position);  // returns the previous
    int GetPos() const { return position_; }
    int StepIt();  // returns the previous
    std::string ValueText() const override { return std::to_string(position_); }

  protected:
    void Reset() override;

  private:
    int lower_ = 0;
    int upper_ = 100;
    int step_ = 10;
    int position_ = 0;
};

// Tooltip control messages and styles.
constexpr unsigned TTM_ACTIVATE = WM_USER + 1;
constexpr unsigned TTM_RELAYEVENT = WM_USER + 7;
constexpr unsigned TTS_ALWAYSTIP = 0x01;
constexpr unsigned TTS_NOPREFIX = 0x02;

// The tooltip common control: a hidden window owned by the window it
// explains, holding a text for each tool. Here it records what it is told:
// its tools' texts, whether it is active and the mouse messages relayed to
// it (TTM_RELAYEVENT, lParam pointing to a Message).
class ToolTipCtrl : public Wnd {
  public:
    // Creates the tip as a window owned by `owner`, with TTS_* `style`.
    bool Create(Wnd& owner, unsigned style);
    bool AddTool(Wnd& tool, const std::string& text);
    void UpdateTipText(const std::string& text, Wnd& tool);
    // Sends TTM_ACTIVATE with the flag.
    void Activate(bool active);
    void RelayEvent(const Message& message);

    std::string GetToolText(const Wnd& tool) const;
    bool IsActive() const { return active_; }
    const std::vector<Message>& Relayed() const { return relayed_; }
    // Bringing the tip to the top of the z-order is recorded only.
    int TopMoves() const { return topMoves_; }
    void BringToTop() { ++topMoves_; }

    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;

  private:
    std::vector<std::pair<HWND, std::string>> tools_;
    bool active_ = false;
    std::vector<Message> relayed_;
    int topMoves_ = 0;
};

}  // namespace platform
