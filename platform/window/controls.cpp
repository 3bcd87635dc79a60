/*
 * Gives the dialog controls their behaviour on top of the window layer. Each Control creates
 * itself as a child window from its declaration, and its subclass keeps the kind's state in
 * members: edit text and selection, check state, list items, list-control rows and columns, a
 * date, a progress range. Every change of that state calls Changed, which reports to the active UI
 * backend once the window exists. The user-level actions (Type, Click, Choose, SelectRow,
 * PickDate) first check that the control is usable, then send the parent the WM_COMMAND or
 * WM_NOTIFY codes that go with them. ValueText gives each control's value as text.
 */
#include "platform/window/controls.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/os/clock.h"
#include "platform/window/uibackend.h"

namespace platform {

namespace {

bool IsLeapYear(int year) {
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1-12. Parse checks that range before it calls here.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string DateValue::Text() const {
    char text[32];
    // Years 1601-9999 always print as four digits. The buffer also holds any int.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

bool DateValue::Parse(const std::string& text, DateValue& date) {
    DateValue parsed;
    char end = 0;
    // Fixed length and dash positions come first, so "2024-1-5" is refused before sscanf runs.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // %c catches any byte after the day, so exactly 3 conversions must succeed.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &parsed.year, &parsed.month, &parsed.day,
                    &end) != 3)
        return false;
    // The year range matches the bounds that DateTimeCtrl::Reset sets.
    if (parsed.year < 1601 || parsed.year > 9999 || parsed.month < 1 || parsed.month > 12 ||
        parsed.day < 1 || parsed.day > DaysInMonth(parsed.year, parsed.month))
        return false;
    date = parsed;
    return true;
}

DateValue DateValue::FromTime(std::time_t when) {
    std::tm local = LocalTime(when);
    // struct tm counts years from 1900 and months from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// --- Control ---

Control::Control(ControlDeclaration declaration) : declaration_(std::move(declaration)) {}

bool Control::Create(Wnd& parent) {
    // A control that already has a window is not created twice.
    if (IsWindow()) return false;
    // The style comes from the declaration. Every control is a child window, and only button-kind
    // controls take the default push style.
    unsigned style = declaration_.windowStyle | WS_CHILD;
    if (declaration_.tabStop) style |= WS_TABSTOP;
    if (declaration_.kind == ControlKind::Button && (declaration_.style & kStyleDefaultButton))
        style |= BS_DEFPUSHBUTTON;
    ModifyStyle(~0u, style);
    ModifyStyleEx(~0u, declaration_.exStyle);
    if (!CreateChild(declaration_.caption, parent)) return false;
    // Enabled state and visibility apply once the window exists. Reset runs last, so the kind's
    // state starts from the declaration.
    EnableWindow(!declaration_.disabled);
    ShowWindow(declaration_.hidden ? SW_HIDE : SW_SHOW);
    Reset();
    return true;
}

bool Control::SubclassControl(Control& existing) {
    if (!SubclassWindow(existing)) return false;
    // The declaration is copied, so the id and style of the existing control carry over.
    declaration_ = existing.declaration_;
    return true;
}

void Control::Changed() {
    // Before creation nothing is reported.
    if (IsWindow()) ActiveUi().WindowChanged(*this);
}

void Control::NotifyParent(int code) {
    // WM_COMMAND carries the id in the low word, the code in the high word and the control's
    // handle in lParam. Nothing is sent without a parent.
    if (Wnd* parent = GetParent())
        parent->SendMessage(
            WM_COMMAND,
            MAKEWPARAM(static_cast<unsigned>(declaration_.id), static_cast<unsigned>(code)),
            static_cast<LPARAM>(GetSafeHwnd()));
}

LRESULT Control::NotifyParent(NMHDR& header) {
    // Callers fill only the code. The sender fields are set here, and the parent's answer is
    // returned (0 without a parent).
    header.hwndFrom = GetSafeHwnd();
    header.idFrom = declaration_.id;
    Wnd* parent = GetParent();
    return parent ? parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(declaration_.id),
                                        reinterpret_cast<LPARAM>(&header))
                  : 0;
}

// --- Static ---

void Static::SetWindowText(const std::string& text) {
    // The comparison must happen before the text is replaced. The backend hears only of non-empty
    // new text in a created control whose parent is visible.
    const bool changed = text != GetWindowText();
    Control::SetWindowText(text);
    Wnd* parent = GetParent();
    if (changed && !text.empty() && IsWindow() && parent && parent->IsWindowVisible())
        ActiveUi().StaticTextShown(parent->GetWindowText(), text);
}

void Static::SetColours(COLORREF text, COLORREF background) {
    text_ = text;
    background_ = background;
}

void Static::OnPaint(DC& dc) {
    dc.SetTextColor(text_);
    dc.SetBkColor(background_);
    // The parent sees the DC after the colours are set, so its WM_CTLCOLORSTATIC handler can
    // change them before the text is drawn.
    if (Wnd* parent = GetParent())
        parent->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                            static_cast<LPARAM>(GetSafeHwnd()));
    Rect area = GetClientRect();
    dc.DrawText(GetWindowText(), area, DT_LEFT | DT_NOPREFIX);
    Control::OnPaint(dc);
}

// --- Edit ---

void Edit::Reset() {
    // The limit and read-only state are read again from the declaration each time Reset runs.
    limit_ = Declaration().limit;
    readOnly_ = HasStyle(kStyleReadOnly);
    selStart_ = selEnd_ = 0;
}

void Edit::SetWindowText(const std::string& text) {
    Control::SetWindowText(text);
    selStart_ = selEnd_ = 0;
    // Only single-line edits send EN_CHANGE here. The selection collapses to position 0.
    if (IsWindow() && !HasStyle(kStyleMultiLine)) NotifyParent(EN_CHANGE);
}

void Edit::SetSel(int start, int end) {
    int size = static_cast<int>(GetWindowText().size());
    if (start < 0) {
        // A negative start puts the caret at the end. Otherwise the ends are clamped and ordered:
        // with "abc", SetSel(5, 1) selects 1-3.
        selStart_ = selEnd_ = size;  // -1 removes the selection
        return;
    }
    if (end < 0 || end > size) end = size;
    start = std::min(start, size);
    selStart_ = std::min(start, end);
    selEnd_ = std::max(start, end);
}

void Edit::GetSel(int& start, int& end) const {
    start = selStart_;
    end = selEnd_;
}

bool Edit::Type(char c) {
    std::string text = GetWindowText();
    int size = static_cast<int>(text.size());
    // The stored selection may lie past text that was shortened meanwhile, so it is clamped.
    int start = std::min(selStart_, size);
    int end = std::min(selEnd_, size);
    if (readOnly_) return false;
    if (c == '\b') {
        // Backspace with no selection removes the byte before the caret; at position 0 it does
        // nothing.
        if (start == end && start > 0) --start;
        if (start == end) return false;
    } else {
        // CR and LF are accepted only in multi-line edits and are stored as '\n'.
        if (c == '\r' || c == '\n') {
            if (!HasStyle(kStyleMultiLine)) return false;
            c = '\n';
        }
        // The number style admits digits only. Backspace takes the other branch and is not
        // affected.
        if (HasStyle(kStyleNumber) && (c < '0' || c > '9')) return false;
        // The limit counts the text as it will be once the selection is removed. With a limit of 5
        // and "abcde" with 2 bytes selected, 3 < 5 lets the byte in; with nothing selected the
        // parent gets EN_MAXTEXT.
        if (limit_ > 0 && size - (end - start) >= limit_) {
            NotifyParent(EN_MAXTEXT);
            return false;
        }
    }
    text.erase(start, end - start);
    // start++ leaves the caret after the inserted byte.
    if (c != '\b') text.insert(text.begin() + start++, c);
    Control::SetWindowText(text);
    selStart_ = selEnd_ = start;
    NotifyParent(EN_CHANGE);
    return true;
}

int Edit::TypeText(const std::string& text) {
    // Selecting everything lets the first byte replace the old text. Empty input clears the text
    // with one backspace.
    SetSel(0, -1);
    if (text.empty() && !GetWindowText().empty()) Type('\b');
    int taken = 0;
    // Returns how many bytes were accepted: "12a" typed into a number edit gives 2.
    for (char c : text) taken += Type(c) ? 1 : 0;
    return taken;
}

void Edit::SetLimitText(int limit) {
    limit_ = limit;
    Changed();
}

void Edit::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    Changed();
}

void Edit::ReplaceByUser(const std::string& text) {
    Control::SetWindowText(text);
    // Unlike SetWindowText, this puts the caret at the end and always sends EN_CHANGE, multi-line
    // or not.
    selStart_ = selEnd_ = static_cast<int>(text.size());
    NotifyParent(EN_CHANGE);
}

std::string Edit::ValueText() const {
    return HasStyle(kStylePassword | kStyleCardData) ? std::string() : GetWindowText();
}

LRESULT Edit::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CHAR:
            // Only the low byte of wParam is typed.
            Type(static_cast<char>(wParam & 0xFF));
            return 0;
        case WM_SETFOCUS:
            NotifyParent(EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            NotifyParent(EN_KILLFOCUS);
            return 0;
        case EM_SETMARGINS:
            if (wParam & EC_LEFTMARGIN)
                leftMargin_ = static_cast<int>(LOWORD(static_cast<WPARAM>(lParam)));
            if (wParam & EC_RIGHTMARGIN)
                rightMargin_ = static_cast<int>(HIWORD(static_cast<WPARAM>(lParam)));
            return 0;
        default:
            return Control::WindowProc(message, wParam, lParam);
    }
}

// --- Button ---

void Button::SetCheck(int state) {
    // Only check boxes and radio buttons store a state. It is clamped to 0-1, or to 0-2 for
    // three-state boxes: SetCheck(2) on a two-state box gives 1.
    if (Kind() == ControlKind::CheckBox || Kind() == ControlKind::RadioButton)
        check_ = std::clamp(state, BST_UNCHECKED,
                            HasStyle(kStyleThreeState) ? BST_INDETERMINATE : BST_CHECKED);
    Changed();
}

bool Button::Click() {
    // Unusable buttons and group boxes ignore clicks and send nothing.
    if (!IsUsable() || Kind() == ControlKind::GroupBox) return false;
    if (Kind() == ControlKind::CheckBox) {
        int states = HasStyle(kStyleThreeState) ? 3 : 2;
        // Cycles 0→1→0, or 0→1→2→0 for three-state boxes.
        check_ = (check_ + 1) % states;
        Changed();
    } else if (Kind() == ControlKind::RadioButton) {
        // Other radio buttons of the same group under the same parent are cleared. exchange
        // returns the old state, so only those that were set report a change.
        if (Wnd* parent = GetParent())
            for (Wnd* sibling : parent->Children()) {
                auto* radio = dynamic_cast<Button*>(sibling);
                if (radio && radio != this && radio->Kind() == ControlKind::RadioButton &&
                    radio->Declaration().group == Declaration().group &&
                    std::exchange(radio->check_, BST_UNCHECKED) != BST_UNCHECKED)
                    radio->Changed();
            }
        check_ = BST_CHECKED;
        Changed();
    }
    // Every accepted click, push buttons included, ends with BN_CLICKED.
    NotifyParent(BN_CLICKED);
    return true;
}

LRESULT Button::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE) {
        // Only push-button kinds say whether they are the default button.
        if (Kind() != ControlKind::Button) return DLGC_BUTTON;
        return DLGC_BUTTON |
               ((GetStyle() & BS_DEFPUSHBUTTON) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    // Focus changes reach the parent only with BS_NOTIFY. Otherwise the base handler gets them.
    if ((message == WM_SETFOCUS || message == WM_KILLFOCUS) && (GetStyle() & BS_NOTIFY)) {
        NotifyParent(message == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
        return 0;
    }
    return Control::WindowProc(message, wParam, lParam);
}

std::string Button::ValueText() const {
    if (Kind() == ControlKind::CheckBox || Kind() == ControlKind::RadioButton)
        return GetWindowText() + " [" + std::to_string(check_) + "]";
    return GetWindowText();
}

// --- ItemList ---

void ItemList::Reset() {
    items_.clear();
    selection_ = -1;
}

int ItemList::AddString(const std::string& text) {
    // A sorted list inserts before the first item that is greater without regard to case, so equal
    // items keep their order. Adding "banana" to "apple", "Cherry" gives index 1.
    if (!HasStyle(kStyleSorted)) return InsertString(-1, text);
    auto place = std::find_if(items_.begin(), items_.end(), [&](const Item& item) {
        return strcasecmp(item.text.c_str(), text.c_str()) > 0;
    });
    return InsertString(static_cast<int>(place - items_.begin()), text);
}

int ItemList::InsertString(int index, const std::string& text) {
    // A negative or too-large index appends.
    if (index < 0 || index > GetCount()) index = GetCount();
    items_.insert(items_.begin() + index, Item{text, 0});
    // The selection moves with its item.
    if (selection_ >= index) ++selection_;
    Changed();
    return index;
}

int ItemList::DeleteString(int index) {
    if (index < 0 || index >= GetCount()) return -1;
    items_.erase(items_.begin() + index);
    // Deleting the selected item clears the selection. The result is the number of items left, or
    // -1 for a bad index.
    if (selection_ == index)
        selection_ = -1;
    else if (selection_ > index)
        --selection_;
    Changed();
    return GetCount();
}

void ItemList::ResetContent() {
    items_.clear();
    selection_ = -1;
    // A combo box also clears its shown text.
    if (Kind() == ControlKind::ComboBox) Control::SetWindowText(std::string());
    Changed();
}

std::string ItemList::GetText(int index) const {
    return index >= 0 && index < GetCount() ? items_[index].text : std::string();
}

int ItemList::FindStringExact(const std::string& text) const {
    for (int i = 0; i < GetCount(); ++i)
        if (strcasecmp(items_[i].text.c_str(), text.c_str()) == 0) return i;
    return -1;
}

bool ItemList::SetItemData(int index, LPARAM data) {
    if (index < 0 || index >= GetCount()) return false;
    items_[index].data = data;
    return true;
}

LPARAM ItemList::GetItemData(int index) const {
    return index >= 0 && index < GetCount() ? items_[index].data : 0;
}

int ItemList::SetCurSel(int index) {
    // An out-of-range index, -1 included, clears the selection and returns -1.
    if (index < 0 || index >= GetCount()) {
        selection_ = -1;
        Changed();
        return -1;
    }
    selection_ = index;
    // A combo box shows the chosen item's text.
    if (Kind() == ControlKind::ComboBox) Control::SetWindowText(items_[index].text);
    Changed();
    return index;
}

bool ItemList::Choose(int index) {
    if (!IsUsable() || index < 0 || index >= GetCount()) return false;
    SetCurSel(index);
    // List boxes send LBN_SELCHANGE, combo boxes CBN_SELCHANGE.
    NotifyParent(Kind() == ControlKind::ListBox ? LBN_SELCHANGE : CBN_SELCHANGE);
    return true;
}

bool ItemList::Choose(const std::string& text) {
    // Text that matches no item gives -1, so nothing is chosen.
    return Choose(FindStringExact(text));
}

std::string ItemList::ValueText() const {
    // A combo box with no selection reports its typed text. A list box with no selection reports
    // "".
    if (Kind() == ControlKind::ComboBox && selection_ < 0) return GetWindowText();
    return GetText(selection_);
}

// --- ListCtrl ---

void ListCtrl::Reset() {
    columns_.clear();
    rows_.clear();
    extendedStyle_ = 0;
    selection_ = -1;
}

int ListCtrl::InsertColumn(int index, const std::string& heading, int format, int width) {
    // A row gets a new cell only when it already reaches the column. Shorter rows stay short, and
    // GetItemText gives "" for their missing cells.
    if (index < 0 || index > GetColumnCount()) index = GetColumnCount();
    columns_.insert(columns_.begin() + index, Column{heading, format, width});
    for (Row& row : rows_)
        if (static_cast<int>(row.cells.size()) > index)
            row.cells.insert(row.cells.begin() + index, std::string());
    Changed();
    return index;
}

std::string ListCtrl::GetColumnHeading(int index) const {
    return index >= 0 && index < GetColumnCount() ? columns_[index].heading : std::string();
}

int ListCtrl::GetColumnFormat(int index) const {
    return index >= 0 && index < GetColumnCount() ? columns_[index].format : LVCFMT_LEFT;
}

int ListCtrl::GetColumnWidth(int index) const {
    return index >= 0 && index < GetColumnCount() ? columns_[index].width : -1;
}

unsigned ListCtrl::SetExtendedStyle(unsigned style) {
    return std::exchange(extendedStyle_, style);
}

int ListCtrl::InsertItem(int index, const std::string& text) {
    // Unlike ItemList, a negative index is refused; an index past the end appends.
    if (index < 0) return -1;
    index = std::min(index, GetItemCount());
    Row row;
    // Every row has at least one cell, so item text fits even before any column exists.
    row.cells.assign(std::max(1, GetColumnCount()), std::string());
    row.cells[0] = text;
    rows_.insert(rows_.begin() + index, std::move(row));
    if (selection_ >= index) ++selection_;
    Changed();
    return index;
}

bool ListCtrl::SetItemText(int row, int column, const std::string& text) {
    if (row < 0 || row >= GetItemCount() || column < 0) return false;
    // Column 0 is always allowed. Rows created before later columns were added grow on demand.
    if (column >= std::max(1, GetColumnCount())) return false;
    auto& cells = rows_[row].cells;
    if (static_cast<int>(cells.size()) <= column) cells.resize(column + 1);
    cells[column] = text;
    Changed();
    return true;
}

std::string ListCtrl::GetItemText(int row, int column) const {
    if (row < 0 || row >= GetItemCount() || column < 0) return std::string();
    const auto& cells = rows_[row].cells;
    return column < static_cast<int>(cells.size()) ? cells[column] : std::string();
}

bool ListCtrl::SetItemData(int row, LPARAM data) {
    if (row < 0 || row >= GetItemCount()) return false;
    rows_[row].data = data;
    return true;
}

LPARAM ListCtrl::GetItemData(int row) const {
    return row >= 0 && row < GetItemCount() ? rows_[row].data : 0;
}

bool ListCtrl::DeleteItem(int row) {
    if (row < 0 || row >= GetItemCount()) return false;
    rows_.erase(rows_.begin() + row);
    if (selection_ == row)
        selection_ = -1;
    else if (selection_ > row)
        --selection_;
    Changed();
    return true;
}

void ListCtrl::DeleteAllItems() {
    rows_.clear();
    selection_ = -1;
    Changed();
}

void ListCtrl::ChangeSelection(int row) {
    // Setting the same row again changes nothing and sends no notification.
    if (row == selection_) return;
    int old = selection_;
    selection_ = row;
    Changed();
    // Each notification carries the row's item data. The old row loses selected and focused before
    // the new row gains them.
    auto notify = [&](int item, unsigned newState, unsigned oldState) {
        NMLISTVIEW change;
        change.hdr.code = LVN_ITEMCHANGED;
        change.iItem = item;
        change.uNewState = newState;
        change.uOldState = oldState;
        change.uChanged = LVIF_STATE;
        change.lParam = GetItemData(item);
        NotifyParent(change.hdr);
    };
    if (old >= 0) notify(old, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0) notify(row, LVIS_SELECTED | LVIS_FOCUSED, 0);
}

bool ListCtrl::SetItemState(int row, unsigned state, unsigned mask) {
    if (row < 0 || row >= GetItemCount()) return false;
    // Only the selected bit is acted on. Clearing it on a row that is not selected does nothing,
    // since there is one selection at most.
    if (mask & LVIS_SELECTED) {
        if (state & LVIS_SELECTED)
            ChangeSelection(row);
        else if (selection_ == row)
            ChangeSelection(-1);
    }
    return true;
}

unsigned ListCtrl::GetItemState(int row, unsigned mask) const {
    return row >= 0 && row == selection_ ? (LVIS_SELECTED | LVIS_FOCUSED) & mask : 0;
}

int ListCtrl::GetNextSelected(int after) const {
    // With one selection at most: GetNextSelected(-1) gives the selected row, and a call from that
    // row gives -1.
    return selection_ > after ? selection_ : -1;
}

bool ListCtrl::SelectRow(int row) {
    if (!IsUsable() || row < 0 || row >= GetItemCount()) return false;
    // The selection change comes first, then NM_CLICK. NotifyParent fills the rest of the header.
    ChangeSelection(row);
    NMHDR click;
    click.code = NM_CLICK;
    NotifyParent(click);
    return true;
}

void ListCtrl::SortItems(const std::function<int(LPARAM, LPARAM)>& compare) {
    // The selection follows its item data. If several rows share that data, the last of them wins.
    // The stable sort keeps rows that compare equal in their order.
    LPARAM selected = selection_ >= 0 ? rows_[selection_].data : 0;
    bool hadSelection = selection_ >= 0;
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const Row& a, const Row& b) { return compare(a.data, b.data) < 0; });
    if (hadSelection)
        for (int i = 0; i < GetItemCount(); ++i)
            if (rows_[i].data == selected) selection_ = i;
    Changed();
}

std::string ListCtrl::ValueText() const {
    if (selection_ < 0) return std::string();
    std::string text;
    // Cells are joined with '|': "a|b|c".
    for (std::size_t i = 0; i < rows_[selection_].cells.size(); ++i)
        text += (i ? "|" : "") + rows_[selection_].cells[i];
    return text;
}

void ListCtrl::OnPaint(DC& dc) {
    constexpr int kRowHeight = 16;
    NMLVCUSTOMDRAW draw;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.hdc = &dc;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    // The parent's prepaint answer decides whether each row, and then each cell, is offered to it.
    LRESULT asked = NotifyParent(draw.nmcd.hdr);
    for (int row = 0; row < GetItemCount(); ++row) {
        bool selected = row == selection_;
        LRESULT rowAsked = CDRF_DODEFAULT;
        if (asked & CDRF_NOTIFYITEMDRAW) {
            draw = NMLVCUSTOMDRAW{};
            draw.nmcd.hdr.code = NM_CUSTOMDRAW;
            draw.nmcd.hdc = &dc;
            draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            draw.nmcd.dwItemSpec = static_cast<std::uintptr_t>(row);
            draw.nmcd.uItemState = selected ? CDIS_SELECTED : 0;
            draw.nmcd.lItemlParam = rows_[row].data;
            rowAsked = NotifyParent(draw.nmcd.hdr);
        }
        int left = 0;
        for (int column = 0; column < std::max(1, GetColumnCount()); ++column) {
            // A missing column or a width of 0 or less draws 50 pixels wide.
            int width = column < GetColumnCount() && columns_[column].width > 0
                            ? columns_[column].width
                            : 50;
            Rect cell{left, row * kRowHeight, left + width, (row + 1) * kRowHeight};
            left += width;
            // The cell's data is reset, so colours that the parent set for one cell do not carry
            // over to the next.
            draw = NMLVCUSTOMDRAW{};
            draw.clrText = selected ? RGB(255, 255, 255) : 0;
            draw.clrTextBk = selected ? RGB(0, 120, 215) : RGB(255, 255, 255);
            LRESULT cellAsked = CDRF_DODEFAULT;
            // The parent may change clrText and clrTextBk through the header it gets. The values
            // are read back for drawing.
            if (rowAsked & CDRF_NOTIFYSUBITEMDRAW) {
                draw.nmcd.hdr.code = NM_CUSTOMDRAW;
                draw.nmcd.hdc = &dc;
                draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                draw.nmcd.rc = cell;
                draw.nmcd.dwItemSpec = static_cast<std::uintptr_t>(row);
                draw.nmcd.uItemState = selected ? CDIS_SELECTED : 0;
                draw.nmcd.lItemlParam = rows_[row].data;
                draw.iSubItem = column;
                cellAsked = NotifyParent(draw.nmcd.hdr);
            }
            // CDRF_SKIPDEFAULT leaves the cell, background included, to the parent.
            if (cellAsked & CDRF_SKIPDEFAULT) continue;
            dc.FillSolidRect(cell, draw.clrTextBk);
            dc.SetTextColor(draw.clrText);
            dc.DrawText(GetItemText(row, column), cell, DT_LEFT | DT_NOPREFIX | DT_SINGLELINE);
        }
    }
    Control::OnPaint(dc);
}

// --- DateTimeCtrl ---

void DateTimeCtrl::Reset() {
    // Starts at today's date with the same year range that DateValue::Parse accepts.
    date_ = DateValue::FromTime(ActiveClock().Now());
    lowest_ = {1601, 1, 1};
    highest_ = {9999, 12, 31};
}

bool DateTimeCtrl::SetTime(const DateValue& date) {
    // A date outside the range is refused and the current date stays.
    if (date < lowest_ || date > highest_) return false;
    date_ = date;
    Changed();
    return true;
}

void DateTimeCtrl::SetRange(const DateValue& lowest, const DateValue& highest) {
    lowest_ = lowest;
    highest_ = highest;
    // If highest lies before lowest, max() keeps the clamp's bounds in order and the date becomes
    // lowest.
    date_ = std::clamp(date_, lowest_, std::max(lowest_, highest_));
}

void DateTimeCtrl::SetFormat(const std::string& picture) {
    picture_ = picture;
    Changed();
}

std::string DateTimeCtrl::ShownText() const {
    if (picture_.empty()) return date_.Text();
    std::string shown;
    char number[8];
    for (std::size_t i = 0; i < picture_.size();) {
        // "yyyy", "MM" and "dd" are fields; every other byte is copied. "dd.MM.yyyy" shows
        // "05.03.2024". Lower-case "mm" is not a field.
        if (picture_.compare(i, 4, "yyyy") == 0) {
            std::snprintf(number, sizeof number, "%04d", date_.year);
            i += 4;
        } else if (picture_.compare(i, 2, "MM") == 0) {
            std::snprintf(number, sizeof number, "%02d", date_.month);
            i += 2;
        } else if (picture_.compare(i, 2, "dd") == 0) {
            std::snprintf(number, sizeof number, "%02d", date_.day);
            i += 2;
        } else {
            number[0] = picture_[i++];
            number[1] = '\0';
        }
        shown += number;
    }
    return shown;
}

bool DateTimeCtrl::ParseShown(const std::string& text, DateValue& date) const {
    // The plain yyyy-MM-dd form is accepted whatever the picture.
    if (DateValue::Parse(text, date)) return true;
    if (picture_.empty()) return false;
    // The picture's fields read back in its own order, each of its width.
    DateValue read;
    std::size_t at = 0;
    // Each field needs exactly its width in digits: "5.03.2024" fails against "dd.MM.yyyy".
    auto digits = [&](std::size_t width, int& field) {
        if (at + width > text.size()) return false;
        field = 0;
        for (std::size_t k = 0; k < width; ++k) {
            const char c = text[at + k];
            if (c < '0' || c > '9') return false;
            field = field * 10 + (c - '0');
        }
        at += width;
        return true;
    };
    for (std::size_t i = 0; i < picture_.size();) {
        bool ok;
        if (picture_.compare(i, 4, "yyyy") == 0) {
            ok = digits(4, read.year);
            i += 4;
        } else if (picture_.compare(i, 2, "MM") == 0) {
            ok = digits(2, read.month);
            i += 2;
        } else if (picture_.compare(i, 2, "dd") == 0) {
            ok = digits(2, read.day);
            i += 2;
        } else {
            // Each literal byte of the picture must appear at the same place in the text.
            ok = at < text.size() && text[at] == picture_[i];
            ++at;
            ++i;
        }
        if (!ok) return false;
    }
    // The same check as the plain form's, through its own reader.
    return at == text.size() && DateValue::Parse(read.Text(), date);
}

bool DateTimeCtrl::PickDate(const DateValue& date) {
    // Unusable controls and out-of-range dates send nothing.
    if (!IsUsable() || !SetTime(date)) return false;
    NMHDR change;
    change.code = DTN_DATETIMECHANGE;
    NotifyParent(change);
    return true;
}

// --- ProgressCtrl ---

void ProgressCtrl::Reset() {
    // Defaults: range 0-100, step 10, position 0.
    lower_ = 0;
    upper_ = 100;
    step_ = 10;
    position_ = 0;
}

void ProgressCtrl::SetRange32(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // min/max allow a reversed range: with SetRange32(100, 0) the position stays within 0-100.
    position_ = std::clamp(position_, std::min(lower, upper), std::max(lower, upper));
    Changed();
}

void ProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = lower_;
    upper = upper_;
}

int ProgressCtrl::SetStep(int step) {
    return std::exchange(step_, step);
}

int ProgressCtrl::SetPos(int position) {
    const int previous = std::exchange(
        position_, std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_)));
    Changed();
    return previous;
}

int ProgressCtrl::StepIt() {
    int previous = position_;
    int next = position_ + step_;
    // The bar wraps to its lower end when a step passes the upper end.
    if (next > std::max(lower_, upper_)) next = lower_ + (next - std::max(lower_, upper_));
    position_ = std::clamp(next, std::min(lower_, upper_), std::max(lower_, upper_));
    Changed();
    return previous;
}

}  // namespace platform

namespace platform {

// --- ToolTipCtrl ---

bool ToolTipCtrl::Create(Wnd& owner, unsigned style) {
    ModifyStyle(~0u, style);
    return CreateWindow(std::string(), &owner);
}

bool ToolTipCtrl::AddTool(Wnd& tool, const std::string& text) {
    if (!IsWindow()) return false;
    // Tools are found by window handle. Adding the same tool twice keeps both entries:
    // UpdateTipText changes every one, and GetToolText returns the first.
    tools_.emplace_back(tool.GetSafeHwnd(), text);
    return true;
}

void ToolTipCtrl::UpdateTipText(const std::string& text, Wnd& tool) {
    for (auto& [hwnd, tip] : tools_)
        if (hwnd == tool.GetSafeHwnd()) tip = text;
}

void ToolTipCtrl::Activate(bool active) {
    // Goes through SendMessage so that WindowProc records the state.
    SendMessage(TTM_ACTIVATE, active ? 1 : 0, 0);
}

void ToolTipCtrl::RelayEvent(const Message& message) {
    SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&message));
}

std::string ToolTipCtrl::GetToolText(const Wnd& tool) const {
    for (const auto& [hwnd, tip] : tools_)
        if (hwnd == tool.GetSafeHwnd()) return tip;
    return std::string();
}

LRESULT ToolTipCtrl::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case TTM_ACTIVATE:
            active_ = wParam != 0;
            return 0;
        case TTM_RELAYEVENT:
            // A copy of the relayed message is kept; a null lParam is ignored.
            if (const auto* relayed = reinterpret_cast<const Message*>(lParam))
                relayed_.push_back(*relayed);
            return 0;
        default:
            return Wnd::WindowProc(message, wParam, lParam);
    }
}

}  // namespace platform
