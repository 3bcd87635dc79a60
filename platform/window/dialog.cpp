/*
 * Builds and runs a dialog from a list of declared controls. The dialog keeps declared_
 * (declaration order; owned_ holds the controls it made itself) and order_ (the live order, which
 * can hold subclassed replacements). CreateDialogWindow copies declared_ into order_, creates each
 * control, and sends WM_INITDIALOG, which loads the fields through DoDataExchange. OK saves and
 * validates the same fields with a DataExchange, which stops at the first failure. Keyboard input
 * is handled in PreTranslateMessage: Enter, Escape and Alt+letter. Alt letters come either from an
 * '&' in the text or from a letter that GivenMnemonics assigns afresh on each query.
 */
#include "platform/window/dialog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "platform/drawing/gdi.h"
#include "platform/window/layout.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"

namespace platform {

// Tries four spots beside the owner: right of it at its top, left of it, below it with right edges
// aligned, and above it. Each spot is clamped onto the screen, and the one covering the least
// owner area wins; on a tie the earlier spot wins, because the test is strict '<'. Example: owner
// {100,100,300,200}, size 150x80, screen {0,0,400,600}. Right is clamped to {250,100,400,180} and
// covers 4000. Left is clamped to {0,100,150,180} and covers 4000. Below is {150,200,300,280} and
// covers 0, so it is chosen.
Rect PlaceBesideOwner(const Rect& owner, int width, int height, const Rect& screen) {
    auto within = [&](int left, int top) {
        // When width exceeds the screen, the outer max wins, so left becomes screen.left and the
        // rectangle runs past the right edge.
        left = std::max(screen.left, std::min(left, screen.right - width));
        top = std::max(screen.top, std::min(top, screen.bottom - height));
        return Rect{left, top, left + width, top + height};
    };
    auto covered = [&](const Rect& r) {
        // Area of the intersection with the owner; each span clamps to 0, so rectangles that only
        // touch or are apart give 0.
        const long w = std::max(0, std::min(r.right, owner.right) - std::max(r.left, owner.left));
        const long h = std::max(0, std::min(r.bottom, owner.bottom) - std::max(r.top, owner.top));
        return w * h;
    };
    const Rect candidates[] = {
        within(owner.right, owner.top),
        within(owner.left - width, owner.top),
        within(owner.right - width, owner.bottom),
        within(owner.right - width, owner.top - height),
    };
    Rect best = candidates[0];
    for (const Rect& c : candidates)
        if (covered(c) < covered(best)) best = c;
    return best;
}

namespace {

// Accepts an optional sign and decimal digits with spaces or tabs around them, and rejects
// anything else after the number. Examples: " 42 " gives 42; "42x", "0x10", "" and "   " fail. On
// failure `value` is left untouched, so callers keep their previous number.
bool ParseInt(const std::string& text, int& value) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    const char* begin = text.c_str() + start;
    char* end = nullptr;
    // strtol sets errno only on error, so it is cleared first so that ERANGE reflects this call
    // alone.
    errno = 0;
    long parsed = std::strtol(begin, &end, 10);
    // The extra bounds check keeps the result within 32-bit int where long is wider.
    if (end == begin || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Same trimming rules as ParseInt, with no range check; strtod also accepts forms such as "1e3",
// "inf" and "nan". On failure `value` is left untouched.
bool ParseDouble(const std::string& text, double& value) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    const char* begin = text.c_str() + start;
    char* end = nullptr;
    double parsed = std::strtod(begin, &end);
    if (end == begin) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    value = parsed;
    return true;
}

std::string NumberText(double value) {
    char text[64];
    // Fifteen significant digits with %g, so trailing zeros are dropped: 0.1 gives "0.1" and 1e20
    // gives "1e+20".
    std::snprintf(text, sizeof text, "%.*g", 15, value);
    return text;
}

// The letter after a single '&' of `text`, lower-cased; 0 when it has none.
char MnemonicLetter(const std::string& text) {
    // "&&" is a literal ampersand, so the pair is skipped together. Example: "Save && &Close"
    // gives 'c'. A trailing lone '&' yields nothing, because the loop stops one short of the end.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&')
            return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
        ++i;
    }
    return 0;
}

// Whether the dialog gives `c` the focus of its own accord (as it opens, for
// a label's mnemonic): a usable tab stop that takes input. A read-only edit
// does not: nothing typed there would stay.
bool TakesFocus(Control& c) {
    // Labels, group boxes and progress bars never take focus, whatever their tab-stop flag says.
    const ControlKind kind = c.Kind();
    if (kind == ControlKind::Static || kind == ControlKind::ColouredStatic ||
        kind == ControlKind::GroupBox || kind == ControlKind::ProgressBar)
        return false;
    if (auto* edit = dynamic_cast<Edit*>(&c); edit && edit->IsReadOnly()) return false;
    return c.Declaration().tabStop && c.IsUsable();
}

}  // namespace

// Several kinds share one class: check boxes, radios and group boxes are all Button. Owner-drawn
// kinds, and any value outside the switch, get a plain Control.
std::unique_ptr<Control> MakeControl(const ControlDeclaration& declaration) {
    switch (declaration.kind) {
        case ControlKind::Static:
        case ControlKind::ColouredStatic:
            return std::make_unique<Static>(declaration);
        case ControlKind::Edit:
            return std::make_unique<Edit>(declaration);
        case ControlKind::Button:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::GroupBox:
            return std::make_unique<Button>(declaration);
        case ControlKind::ComboBox:
        case ControlKind::DropDownList:
        case ControlKind::ListBox:
            return std::make_unique<ItemList>(declaration);
        case ControlKind::ReportList:
            return std::make_unique<ListCtrl>(declaration);
        case ControlKind::DatePicker:
            return std::make_unique<DateTimeCtrl>(declaration);
        case ControlKind::ProgressBar:
            return std::make_unique<ProgressCtrl>(declaration);
        case ControlKind::OwnerDrawn:
            return std::make_unique<Control>(declaration);
    }
    return std::make_unique<Control>(declaration);
}

// --- DataExchange ---

DataExchange::DataExchange(Dialog& dialog, bool saveAndValidate)
    : dialog_(dialog), save_(saveAndValidate) {}

template <typename T>
T* DataExchange::Field(int id) {
    // Once failed_ is set this returns null, so every later exchange call returns early and the
    // first error's message and focus stand.
    return failed_ ? nullptr : dialog_.Item<T>(id);
}

void DataExchange::Text(int id, std::string& value) {
    Control* control = Field<Control>(id);
    if (!control) return;
    // Saving copies the control's text into `value`; loading writes `value` into the control.
    if (save_)
        value = control->GetWindowText();
    else
        control->SetWindowText(value);
}

void DataExchange::Text(int id, int& value) {
    Control* control = Field<Control>(id);
    if (!control) return;
    // Loading writes the decimal form. On a failed save the variable keeps its old number, and
    // Fail reports the error and focuses the field.
    if (!save_) {
        control->SetWindowText(std::to_string(value));
    } else if (!ParseInt(control->GetWindowText(), value)) {
        Fail(id, "Please enter an integer.");
    }
}

void DataExchange::Text(int id, double& value) {
    Control* control = Field<Control>(id);
    if (!control) return;
    if (!save_) {
        // Loading shows the value with up to 15 significant digits; saving accepts anything
        // ParseDouble accepts.
        control->SetWindowText(NumberText(value));
    } else if (!ParseDouble(control->GetWindowText(), value)) {
        Fail(id, "Please enter a number.");
    }
}

void DataExchange::Check(int id, int& value) {
    Button* button = Field<Button>(id);
    if (!button) return;
    if (save_)
        value = button->GetCheck();
    else
        button->SetCheck(value);
}

// The group is every radio in order_ with first's declared group, cut so that it starts at
// firstId, and `value` is the index from there. Example: radios A, B, C with firstId B give [B,
// C]; a checked C saves 1. None checked saves -1, and several checked save the last one. When
// first is not itself a RadioButton, the search finds nothing and the group is empty.
void DataExchange::Radio(int firstId, int& value) {
    Button* first = Field<Button>(firstId);
    if (!first) return;
    std::vector<Button*> group;
    for (Control* control : dialog_.ControlsInOrder()) {
        auto* radio = dynamic_cast<Button*>(control);
        if (radio && radio->Kind() == ControlKind::RadioButton &&
            radio->Declaration().group == first->Declaration().group)
            group.push_back(radio);
    }
    auto start = std::find(group.begin(), group.end(), first);
    group.erase(group.begin(), start);
    if (save_) {
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (group[i]->GetCheck() == BST_CHECKED) value = static_cast<int>(i);
    } else {
        // Loading checks only the radio at index `value` and clears the rest, so -1 or an
        // out-of-range index leaves none checked.
        for (std::size_t i = 0; i < group.size(); ++i)
            group[i]->SetCheck(static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
    }
}

void DataExchange::ListIndex(int id, int& value) {
    ItemList* list = Field<ItemList>(id);
    if (!list) return;
    // Saving reads the list's current selection index; loading selects the item at `value`.
    if (save_)
        value = list->GetCurSel();
    else
        list->SetCurSel(value);
}

// Saving reads the list's value text. Loading selects the exact match, passing -1 when there is
// none. An editable combo then also shows the text, so a typed value not in the list survives a
// round trip.
void DataExchange::ListText(int id, std::string& value) {
    ItemList* list = Field<ItemList>(id);
    if (!list) return;
    if (save_) {
        value = list->ValueText();
    } else {
        int index = list->FindStringExact(value);
        list->SetCurSel(index);
        if (index < 0 && list->Kind() == ControlKind::ComboBox) list->SetWindowText(value);
    }
}

void DataExchange::Date(int id, DateValue& value) {
    DateTimeCtrl* picker = Field<DateTimeCtrl>(id);
    if (!picker) return;
    if (save_)
        value = picker->GetTime();
    else
        picker->SetTime(value);
}

// Must follow the Text call for the same field so that `value` holds the saved text. On load it
// sets the edit's character limit instead. The length counts bytes of `value`, not displayed
// characters.
void DataExchange::MaxChars(int id, const std::string& value, int count) {
    if (failed_ || !save_) {
        if (auto* edit = dialog_.Item<Edit>(id); edit && !failed_) edit->SetLimitText(count);
        return;
    }
    if (static_cast<int>(value.size()) > count)
        Fail(id, "Please enter no more than " + std::to_string(count) + " characters.");
}

// Checked only on save and after a successful Text(int), so `value` is the parsed number. Example:
// 11 with bounds 1..10 fails with "between 1 and 10.".
void DataExchange::MinMax(int id, int value, int lowest, int highest) {
    if (failed_ || !save_) return;
    if (value < lowest || value > highest)
        Fail(id, "Please enter an integer between " + std::to_string(lowest) + " and " +
                     std::to_string(highest) + ".");
}

// Only the first failure shows a message and moves focus; an empty message focuses the field
// silently. GotoDlgCtrl also selects an edit's whole text so that retyping replaces it.
void DataExchange::Fail(int id, const std::string& message) {
    if (failed_) return;
    failed_ = true;
    if (!message.empty()) MessageBox(message, dialog_.Caption(), MB_OK | MB_ICONEXCLAMATION);
    dialog_.GotoDlgCtrl(id);
}

// --- Dialog ---

Dialog::Dialog(int templateId, std::string caption, Wnd* parent)
    : templateId_(templateId), caption_(std::move(caption)), parentWindow_(parent) {}

Dialog::~Dialog() {
    DestroyForDestructor();
}

// Redeclaring an id replaces the earlier control, and one made by MakeControl is destroyed. A
// control passed as `own` is not owned here, so the caller must keep it alive. order_ is rebuilt
// from declared_, which drops any subclass replacement.
void Dialog::DeclareControl(ControlDeclaration control, Control* own) {
    auto same = [&](Control* c) { return c->GetDlgCtrlID() == control.id; };
    if (auto found = std::find_if(declared_.begin(), declared_.end(), same);
        found != declared_.end()) {
        std::erase_if(owned_, [&](const auto& c) { return c.get() == *found; });
        declared_.erase(found);
    }
    if (own) {
        declared_.push_back(own);
    } else {
        owned_.push_back(MakeControl(control));
        declared_.push_back(owned_.back().get());
    }
    order_ = declared_;
}

// Works only once the dialog's controls exist. The replacement takes the original's place in
// order_ alone. declared_ keeps the original, so the next CreateDialogWindow or DeclareControl
// brings it back. The replacement must outlive its use here.
bool Dialog::SubclassDlgItem(int id, Control& replacement) {
    Control* existing = GetDlgItem(id);
    if (!existing || !existing->IsWindow()) return false;
    if (existing == &replacement) return true;
    if (!replacement.SubclassControl(*existing)) return false;
    std::replace(order_.begin(), order_.end(), existing, &replacement);
    return true;
}

bool Dialog::HasControl(int id) const {
    return GetDlgItem(id) != nullptr;
}

// Linear search of the live order; the first control with the id wins.
Control* Dialog::GetDlgItem(int id) const {
    for (Control* c : order_)
        if (c->GetDlgCtrlID() == id) return c;
    return nullptr;
}

std::string Dialog::GetDlgItemText(int id) const {
    Control* c = GetDlgItem(id);
    return c ? c->GetWindowText() : std::string();
}

void Dialog::SetDlgItemText(int id, const std::string& text) {
    if (Control* c = GetDlgItem(id)) c->SetWindowText(text);
}

void Dialog::SetDlgItemInt(int id, int value) {
    SetDlgItemText(id, std::to_string(value));
}

// A missing control or unparsable text gives 0, with *ok false.
int Dialog::GetDlgItemInt(int id, bool* ok) const {
    int value = 0;
    bool parsed = HasControl(id) && ParseInt(GetDlgItemText(id), value);
    if (ok) *ok = parsed;
    return parsed ? value : 0;
}

void Dialog::CheckDlgButton(int id, int state) {
    if (auto* button = Item<Button>(id)) button->SetCheck(state);
}

// A missing button reads as unchecked.
int Dialog::IsDlgButtonChecked(int id) const {
    auto* button = Item<Button>(id);
    return button ? button->GetCheck() : BST_UNCHECKED;
}

void Dialog::EnableDlgItem(int id, bool enable) {
    if (Control* c = GetDlgItem(id)) c->EnableWindow(enable);
}

void Dialog::ShowDlgItem(int id, bool show) {
    if (Control* c = GetDlgItem(id)) c->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Selecting all of an edit's text means the next keystroke replaces it.
void Dialog::GotoDlgCtrl(int id) {
    Control* c = GetDlgItem(id);
    if (!c || !c->IsWindow()) return;
    c->SetFocus();
    if (auto* edit = dynamic_cast<Edit*>(c)) edit->SetSel(0, -1);
}

// Order of choice: an explicit SetDefID, then the first push button declared with
// kStyleDefaultButton, then IDOK. Check boxes and radios are never the default.
int Dialog::GetDefID() const {
    if (defId_ != 0) return defId_;
    for (Control* c : order_)
        if (c->Kind() == ControlKind::Button && c->HasStyle(kStyleDefaultButton))
            return c->GetDlgCtrlID();
    return IDOK;
}

// `before` is read before defId_ changes, since GetDefID would otherwise already report the new
// id. Before the window exists only the id is recorded.
void Dialog::SetDefID(int id) {
    if (defId_ == id) return;
    const int before = GetDefID();
    defId_ = id;
    // Each button shows again whether it is the default.
    if (!IsWindow()) return;
    // The default frame (BS_DEFPUSHBUTTON) goes with it: off the old default
    // and onto the new one, unless a push button has the focus (it shows
    // the frame itself while it has it).
    auto* focus = dynamic_cast<Control*>(GetFocus());
    // A focused push button shows the default frame itself, so the new default does not get the
    // style while one is focused.
    const bool buttonFocused =
        focus && focus->GetParent() == this && focus->Kind() == ControlKind::Button;
    if (Control* old = GetDlgItem(before);
        old && old != focus && old->Kind() == ControlKind::Button)
        old->ModifyStyle(BS_DEFPUSHBUTTON, 0);
    if (Control* now = GetDlgItem(GetDefID());
        now && !buttonFocused && now->Kind() == ControlKind::Button)
        now->ModifyStyle(0, BS_DEFPUSHBUTTON);
    // Every created button is repainted so that each redraws its default state.
    ActiveUi().WindowChanged(*this);
    for (Control* c : order_)
        if (c->Kind() == ControlKind::Button && c->IsWindow()) c->Invalidate();
}

// false loads variables into controls; true saves and validates them. The result is false when any
// exchange call failed.
bool Dialog::UpdateData(bool saveAndValidate) {
    DataExchange exchange(*this, saveAndValidate);
    DoDataExchange(exchange);
    return !exchange.Failed();
}

// Empty by default; derived dialogs list their exchange calls here.
void Dialog::DoDataExchange(DataExchange&) {}

// order_ and defId_ are reset on every creation, so subclass replacements and SetDefID calls from
// an earlier showing do not carry over.
bool Dialog::CreateDialogWindow(Wnd* parent) {
    order_ = declared_;
    defId_ = 0;
    if (!CreateWindow(caption_, parent)) return false;
    const HFONT font = GetStockFontHandle(DEFAULT_GUI_FONT);
    // The stock GUI font is sent to the dialog and to each control as it is created.
    SendMessage(WM_SETFONT, static_cast<WPARAM>(font), 0);
    for (Control* c : order_) {
        c->Create(*this);
        c->SendMessage(WM_SETFONT, static_cast<WPARAM>(font), 0);
    }
    // WindowProc routes WM_INITDIALOG to OnInitDialog, and a nonzero result asks for the first
    // focusable control. The window is shown only if it still exists after initialisation.
    if (SendMessage(WM_INITDIALOG)) FocusFirstControl();
    if (IsWindow()) ShowWindow(SW_SHOW);
    return true;
}

void Dialog::FocusFirstControl() {
    for (Control* c : order_) {
        // The first control in the live order that TakesFocus accepts gets the focus.
        if (TakesFocus(*c)) {
            GotoDlgCtrl(c->GetDlgCtrlID());
            return;
        }
    }
}

namespace {

// Kinds that display a caption rather than take input.
bool IsLabelKind(ControlKind kind) {
    return kind == ControlKind::Static || kind == ControlKind::ColouredStatic ||
           kind == ControlKind::GroupBox;
}

// The text a control's mnemonic is read from: a button's caption, a field's
// declared label, a label's own text; none for anything else. A value shown
// as text beside a declared label reads the label, never the value it shows.
std::string MnemonicSource(const Control& c) {
    const ControlKind kind = c.Kind();
    if (kind == ControlKind::Button || kind == ControlKind::CheckBox ||
        kind == ControlKind::RadioButton)
        return c.GetWindowText();
    // A bare label with SS_NOPREFIX yields no text, so it gets no letter. A label that has a
    // declared label reads that declared label instead.
    if (IsLabelKind(kind) && c.Declaration().label.empty())
        return (c.GetStyle() & SS_NOPREFIX) != 0 ? "" : c.GetWindowText();
    return c.Declaration().label;
}

// Where the letter a control is given stands in its text (npos: none), for
// every control that gets one: those with a caption or a label of their own
// and no '&' in it. Letters of '&'s are taken first, then each control in
// order takes the first free first letter of a word, else any free letter.
// The statics of `templateId`'s declared layout that name a field taking
// typing or a choice (one with no label of its own): they take a letter as
// the field would.
std::set<int> NamingLabels(int templateId, const std::vector<Control*>& order) {
    // Indexed by id; a later control with a repeated id overwrites an earlier one.
    std::map<int, const Control*> byId;
    for (const Control* c : order) byId[c->GetDlgCtrlID()] = c;
    std::set<int> naming;
    for (const auto& [label, field] : DeclaredLayout(templateId).labels) {
        const auto l = byId.find(label);
        const auto f = byId.find(field);
        // Each pair is skipped when either id is absent, the label is not label-like, or the field
        // is itself a label or a button.
        if (l == byId.end() || f == byId.end() || !IsLabelKind(l->second->Kind()) ||
            IsLabelKind(f->second->Kind()) || dynamic_cast<const Button*>(f->second) != nullptr)
            continue;
        if (const auto* edit = dynamic_cast<const Edit*>(f->second); edit && edit->IsReadOnly())
            continue;
        naming.insert(label);
    }
    return naming;
}

std::vector<std::size_t> GivenMnemonics(const std::vector<Control*>& order,
                                        const std::set<int>& namingLabels) {
    // For each control, the position in its MnemonicSource text of its assigned letter.
    std::vector<std::size_t> places(order.size(), std::string::npos);
    // Indexed by lower-case ASCII. Letters already claimed by an '&' are marked first, so no
    // assigned letter can collide with them; `letter > 0` excludes chars outside ASCII.
    bool taken[128] = {};
    for (const Control* c : order)
        if (const char letter = MnemonicLetter(MnemonicSource(*c)); letter > 0)
            taken[static_cast<unsigned char>(letter)] = true;
    // Buttons first (they are pressed), then the fields that take typing (a
    // read-only field is read, not reached by Alt).
    std::vector<std::size_t> turns;
    // Round 0 collects buttons and round 1 everything else. Labels enter only when they name a
    // field, and read-only edits never enter.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Control& c = *order[i];
            if (IsLabelKind(c.Kind()) && namingLabels.count(c.GetDlgCtrlID()) == 0) continue;
            const bool button = dynamic_cast<const Button*>(&c) != nullptr;
            const auto* edit = dynamic_cast<const Edit*>(&c);
            if (edit && edit->IsReadOnly()) continue;
            if (button == (round == 0)) turns.push_back(i);
        }
    for (std::size_t i : turns) {
        const Control& c = *order[i];
        const std::string text = MnemonicSource(c);
        // Texts with any '&', even only "&&", are left as written.
        if (text.empty() || text.find('&') != std::string::npos) continue;
        auto free = [&](std::size_t at) {
            const auto ch = static_cast<unsigned char>(text[at]);
            return ch < 128 && std::isalnum(ch) && !taken[std::tolower(ch)];
        };
        std::size_t chosen = std::string::npos;
        // First pass: a free letter that starts a word. Example: "Save As" with 's' taken gets 'A'
        // at index 5. The second pass takes any free letter.
        for (std::size_t at = 0; at < text.size() && chosen == std::string::npos; ++at)
            if ((at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) && free(at))
                chosen = at;
        for (std::size_t at = 0; at < text.size() && chosen == std::string::npos; ++at)
            if (free(at)) chosen = at;
        if (chosen == std::string::npos) continue;
        taken[std::tolower(static_cast<unsigned char>(text[chosen]))] = true;
        places[i] = chosen;
    }
    // A control left without a letter (each of its letters went to another
    // control first) takes one by moving others to another letter of their
    // own texts, each move along a chain that ends on a free letter.
    std::map<char, std::size_t> holder;  // a given letter -> the control
    // Records which control holds each letter assigned by the greedy passes, for the exchanges
    // below.
    for (std::size_t i : turns)
        if (places[i] != std::string::npos)
            holder[static_cast<char>(std::tolower(
                static_cast<unsigned char>(MnemonicSource(*order[i])[places[i]])))] = i;
    // Every ASCII letter or digit of the control's text, lower-cased, with its position; repeated
    // letters appear once per place.
    auto letters = [&](std::size_t i) {
        std::vector<std::pair<char, std::size_t>> out;  // letter, place
        const std::string text = MnemonicSource(*order[i]);
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto ch = static_cast<unsigned char>(text[at]);
            if (ch < 128 && std::isalnum(ch))
                out.emplace_back(static_cast<char>(std::tolower(ch)), at);
        }
        return out;
    };
    // Searches for a chain of moves. A free letter is taken at once. A letter held by another
    // assigned control is taken only if that control can move to one of its other letters. `seen`
    // is shared along the whole chain, so no letter is tried twice and the recursion ends.
    std::function<bool(std::size_t, std::set<char>&)> take = [&](std::size_t i,
                                                                 std::set<char>& seen) {
        for (const auto& [letter, at] : letters(i)) {
            if (!seen.insert(letter).second) continue;
            const auto held = holder.find(letter);
            const bool free = !taken[static_cast<unsigned char>(letter)];
            // A letter that is taken but held by no control is an '&' letter, and such a letter is
            // never moved.
            if (!free && held == holder.end()) continue;  // an '&' of its own text
            // Trace: a button "Ab" first took 'a', leaving a field "A" with nothing. take(field)
            // meets 'a' held by the button. take(button) skips the seen 'a' and takes the free
            // 'b', so the field gets 'a'.
            if (!free && !take(held->second, seen)) continue;
            taken[static_cast<unsigned char>(letter)] = true;
            holder[letter] = i;
            places[i] = at;
            return true;
        }
        return false;
    };
    // Only eligible controls still without a letter try a chain.
    for (std::size_t i : turns) {
        const std::string text = MnemonicSource(*order[i]);
        if (places[i] != std::string::npos || text.empty() || text.find('&') != std::string::npos)
            continue;
        std::set<char> seen;
        take(i, seen);
    }
    return places;
}

}  // namespace

// An '&' letter in the control's own text wins. Otherwise the whole assignment is recomputed on
// each call, using declared_ until order_ has been filled. The result is lower-case, or 0 when
// there is none.
char Dialog::MnemonicOf(const Control& control) const {
    const std::string text = MnemonicSource(control);
    if (const char own = MnemonicLetter(text); own > 0) return own;
    const std::vector<Control*>& order = order_.empty() ? declared_ : order_;
    const std::vector<std::size_t> places = GivenMnemonics(order, NamingLabels(templateId_, order));
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == &control && places[i] != std::string::npos)
            return static_cast<char>(std::tolower(static_cast<unsigned char>(text[places[i]])));
    return 0;
}

// Example: "Save As" assigned position 5 becomes "Save &As". Text with any '&' is returned as it
// is.
std::string Dialog::MnemonicText(const Control& control) const {
    std::string text = MnemonicSource(control);
    if (text.find('&') != std::string::npos) return text;
    const std::vector<Control*>& order = order_.empty() ? declared_ : order_;
    const std::vector<std::size_t> places = GivenMnemonics(order, NamingLabels(templateId_, order));
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == &control && places[i] != std::string::npos) text.insert(places[i], "&");
    return text;
}

// Letters are compared lower-case, and anything but a letter or digit is refused. Only created,
// visible controls are considered, in live order, and the first match acts.
bool Dialog::PressMnemonic(char letter) {
    const char wanted = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if (!std::isalnum(static_cast<unsigned char>(wanted))) return false;
    auto focus = [this](Control& c) {
        c.SetFocus();
        if (auto* edit = dynamic_cast<Edit*>(&c)) edit->SetSel(0, -1);
    };
    const std::vector<std::size_t> given =
        GivenMnemonics(order_, NamingLabels(templateId_, order_));
    auto letterOf = [&](std::size_t i) -> char {
        const std::string text = MnemonicSource(*order_[i]);
        if (const char own = MnemonicLetter(text); own > 0) return own;
        return given[i] == std::string::npos
                   ? 0
                   : static_cast<char>(std::tolower(static_cast<unsigned char>(text[given[i]])));
    };
    for (std::size_t i = 0; i < order_.size(); ++i) {
        Control& c = *order_[i];
        if (!c.IsWindow() || !c.IsWindowVisible()) continue;
        const ControlKind kind = c.Kind();
        const bool label = IsLabelKind(kind);
        // A field named by its label.
        if (!label && !dynamic_cast<Button*>(&c) && letterOf(i) == wanted && TakesFocus(c)) {
            focus(c);
            return true;
        }
        if (letterOf(i) != wanted) continue;
        // A disabled button is passed over and the search goes on. A usable one is focused only if
        // it is a tab stop, then clicked.
        if (auto* button = dynamic_cast<Button*>(&c); button && !label) {
            if (!button->IsUsable()) continue;
            if (c.Declaration().tabStop) button->SetFocus();
            button->Click();
            return true;
        }
        // A field with a matching letter that cannot take focus is passed over.
        if (!label) continue;
        // A static or a group's caption names the next control that takes
        // the focus.
        for (std::size_t j = i + 1; j < order_.size(); ++j)
            if (TakesFocus(*order_[j])) {
                focus(*order_[j]);
                return true;
            }
    }
    return false;
}

// Returns -1 if the dialog is already open or cannot be created. The opener is kept as a handle
// and looked up again after the dialog is destroyed. It gets the focus back only when nothing else
// has it.
int Dialog::DoModal() {
    if (IsWindow()) return -1;
    // The control that had the focus as this dialog opened (the button that
    // opened it) takes it back when the dialog leaves none, as the owner
    // window does when it is active again: the next key goes where the user
    // was, whatever the window system makes of the closed windows.
    const Wnd* before = GetFocus();
    const HWND opener = before ? before->GetSafeHwnd() : 0;
    if (!CreateDialogWindow(parentWindow_)) return -1;
    int result = RunModalLoop();
    DestroyWindow();
    if (Wnd* back = FromHandle(opener); back && !GetFocus()) back->SetFocus();
    return result;
}

// A modeless open. A given parent is remembered for later openings, and the call fails if the
// window already exists.
bool Dialog::Create(Wnd* parent) {
    if (parent) parentWindow_ = parent;
    return !IsWindow() && CreateDialogWindow(parentWindow_);
}

void Dialog::EndDialog(int result) {
    // Outside a modal loop the window is hidden rather than left on screen; EndModalLoop is called
    // either way.
    if (!InModalLoop() && IsWindow()) ShowWindow(SW_HIDE);
    EndModalLoop(result);
}

bool Dialog::OnInitDialog() {
    // Loads the variables into the controls; returning true lets CreateDialogWindow focus the
    // first control.
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    // Failed validation keeps the dialog open, with the focus on the bad field.
    if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Example: 9 controls give 3 rows and a 580x134 window. Each cell is 140x28, with the control
// sized 130x24 inside it.
void Dialog::LayOutInGrid() {
    constexpr int kColumns = 4, kWidth = 140, kHeight = 28, kMargin = 10;
    const int rows = static_cast<int>((order_.size() + kColumns - 1) / kColumns);
    MoveWindow(
        {100, 100, 100 + 2 * kMargin + kColumns * kWidth, 100 + 2 * kMargin + rows * kHeight + 30});
    int cell = 0;
    for (Control* control : order_) {
        const int left = kMargin + (cell % kColumns) * kWidth;
        const int top = kMargin + (cell / kColumns) * kHeight;
        control->MoveWindow({left, top, left + kWidth - 10, top + kHeight - 4});
        ++cell;
    }
}

// foot counts every control, buttons included, so the button row sits below where all controls
// stacked would end. Example: 3 fields and 2 buttons give fields at top 10, 36 and 62, buttons at
// top 140 with left 10 and 130, and a window height of 200.
void Dialog::LayOutInRows() {
    int top = 10;
    int buttonLeft = 10;
    const int foot = 10 + 26 * static_cast<int>(order_.size());
    MoveWindow({150, 100, 150 + 420, 100 + foot + 60});
    for (Control* control : order_) {
        if (control->Kind() == ControlKind::Button) {
            control->MoveWindow({buttonLeft, foot, buttonLeft + 110, foot + 24});
            buttonLeft += 120;
        } else {
            control->MoveWindow({150, top, 400, top + 22});
            top += 26;
        }
    }
}

void Dialog::OnClose() {
    // Closing goes through the same command as the Cancel button, so anything that handles
    // IDCANCEL also handles closing.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

bool Dialog::OnCmdMsg(int id, int code) {
    // Handlers reached through the base class run first; IDOK and IDCANCEL are handled here only
    // for button clicks that they leave unhandled.
    if (Wnd::OnCmdMsg(id, code)) return true;
    if (code != BN_CLICKED) return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

LRESULT Dialog::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog() ? 1 : 0;
    if (message == DM_GETDEFID)
        return static_cast<LRESULT>(MAKEWPARAM(static_cast<unsigned>(GetDefID()), DC_HASDEFID));
    return Wnd::WindowProc(message, wParam, lParam);
}

Control* Dialog::EnterButton(Wnd* focus) {
    auto* focused = dynamic_cast<Control*>(focus);
    // A focused push button of this dialog, identified by its WM_GETDLGCODE answer, takes Enter
    // itself. Otherwise the default id's control is used, which may be null.
    if (focused && focused->IsChild() && focused->GetParent() == this &&
        (focused->SendMessage(WM_GETDLGCODE) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0)
        return focused;
    return GetDlgItem(GetDefID());
}

bool Dialog::PreTranslateMessage(Message& message) {
    // Only key-down and Alt-character messages aimed at the dialog or one of its direct child
    // windows are handled.
    if (message.message != WM_KEYDOWN && message.message != WM_SYSCHAR) return false;
    Wnd* target = FromHandle(message.hwnd);
    if (target != this && (!target || target->GetParent() != this || !target->IsChild()))
        return false;  // not one of this dialog's windows
    if (message.message == WM_SYSCHAR) return PressMnemonic(static_cast<char>(message.wParam));
    if (message.wParam == VK_ESCAPE) {
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    if (message.wParam == VK_RETURN) {
        auto* edit = dynamic_cast<Edit*>(target);
        // A multi-line edit keeps Enter so that it can start a new line.
        if (edit && edit->HasStyle(kStyleMultiLine)) return false;
        Control* pressed = EnterButton(target);
        if (auto* button = dynamic_cast<Button*>(pressed)) {
            if (button->IsUsable()) button->Click();
        } else {
            // With no Button to click, a command is still sent under the control's id or, with no
            // control, under the default id, so OnCmdMsg can act on it.
            const int id = pressed ? pressed->GetDlgCtrlID() : GetDefID();
            SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), 0);
        }
        return true;
    }
    return false;
}

}  // namespace platform
