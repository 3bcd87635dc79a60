/*
 * Drives Dialog subclasses through the headless backend. A Script of steps is queued with
 * Headless().Run and played as DoModal runs. The backend records dialogs as they open and close,
 * along with message boxes, the failure text and, through an observer, status lines. Tests cover
 * command maps, focus after a nested dialog, cancelling, the Enter and Alt-letter keys, mnemonic
 * letters, failing steps, command routing through a CommandTarget and the parent, every control
 * kind with data exchange, custom drawing, and placement beside an owner.
 */
#include "platform/window/dialog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "platform/os/clock.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"

namespace {

using namespace platform;

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Headless().Clear();
        // The guard is set back to its default because some tests shorten it.
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
    }
    void TearDown() override { Headless().Clear(); }
};

class ChoiceDialog : public Dialog {
  public:
    ChoiceDialog() : Dialog(42, "Choose") {
        DeclareControl({10, ControlKind::Static, ""});
        DeclareControl({20, ControlKind::Button, "Go"});
        DeclareControl({1, ControlKind::Button, "OK"});
        // Command 20 counts clicks and changes static 10, which the record shows at close.
        MapCommand(20, [this] {
            ++goClicks;
            SetDlgItemText(10, "went");
        });
    }
    int goClicks = 0;
    bool initialised = false;

  protected:
    // This runs as the dialog opens, before any scripted step, so the first record entry shows
    // "ready".
    bool OnInitDialog() override {
        initialised = true;
        SetDlgItemText(10, "ready");
        return Dialog::OnInitDialog();
    }
};

TEST_F(DialogTest, ScriptedClicksRunTheCommandMapAndOkEnds) {
    ChoiceDialog dialog;
    Headless().Run(Script().In("Choose").Click(20).Click(1));
    // Click(20) runs the mapped command, and Click(1) presses OK, ending with IDOK.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.initialised);
    EXPECT_EQ(dialog.goClicks, 1);
    auto closed = Headless().Closed();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].templateId, 42);
    EXPECT_EQ(closed[0].caption, "Choose");
    // className holds the dialog's full type name, the anonymous namespace included.
    EXPECT_EQ(closed[0].className, "(anonymous namespace)::ChoiceDialog");
    EXPECT_EQ(closed[0].Text(10), "went");
    EXPECT_EQ(closed[0].result, IDOK);
    EXPECT_EQ(Headless().Record()[0].Text(10), "ready");  // as it opened
}

// A driver's echo hears of a static's text as it changes on a shown dialog
// (a status line), not of what the dialog set up before it showed.
TEST_F(DialogTest, AStaticChangedOnAShownDialogIsToldAsAStatusLine) {
    std::vector<std::string> told;
    Headless().SetObserver([&](const RecordEntry& entry) {
        // The observer sees each entry as it is made, and only StatusText entries are kept.
        if (entry.kind == RecordEntry::Kind::StatusText)
            told.push_back(entry.caption + ": " + entry.text);
    });
    ChoiceDialog dialog;
    // The "ready" set in OnInitDialog comes before the dialog shows and is not told. The first
    // click changes "ready" to "went", and the second sets "went" again.
    Headless().Run(Script().In("Choose").Click(20).Click(20).Click(1));
    EXPECT_EQ(dialog.DoModal(), IDOK);
    Headless().SetObserver(nullptr);
    EXPECT_EQ(told, std::vector<std::string>{"Choose: went"});  // the second click changed nothing
    // Status lines go to the observer and stay out of the record.
    for (const RecordEntry& entry : Headless().Record())
        EXPECT_NE(entry.kind, RecordEntry::Kind::StatusText);
}

// A dialog that opens another from a button: the focus after it ends.
class OpenerDialog : public Dialog {
  public:
    OpenerDialog() : Dialog(43, "Opener") {
        DeclareControl({20, ControlKind::Button, "First"});
        DeclareControl({21, ControlKind::Button, "Open"});
        DeclareControl({1, ControlKind::Button, "OK"});
        // The inner dialog runs modally inside the command, so the focus is read just after it
        // ends.
        MapCommand(21, [this] {
            ChoiceDialog inner;
            inner.DoModal();
            focusAfter = GetFocus();
        });
    }
    Wnd* focusAfter = nullptr;
};

// A dialog's end gives the focus back to the control that opened it, never
// leaves it empty (the next Enter would press the opener's default or
// whatever the window system picks).
TEST_F(DialogTest, TheFocusGoesBackToTheOpenerWhenADialogEnds) {
    OpenerDialog dialog;
    // In picks the window that the following steps act on: Choose for the inner dialog's OK, then
    // Opener again.
    Headless().Run(Script().In("Opener").Click(21).In("Choose").Click(1).In("Opener").Click(1));
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Headless().Failure(), "");
    ASSERT_NE(dialog.focusAfter, nullptr);
    // focusAfter is a Control here, and its id shows that the focus went back to button 21.
    EXPECT_EQ(static_cast<Control*>(dialog.focusAfter)->GetDlgCtrlID(), 21);
}

TEST_F(DialogTest, EscapeCloseBoxAndAnIdleUserCancel) {
    // An empty Script stands for an idle user. All three scripts end with IDCANCEL and no failure.
    for (auto script : {Script().Escape(), Script().CloseBox(), Script()}) {
        ChoiceDialog dialog;
        Headless().Run(script);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    // Closed keeps all three entries because Clear is not called between the runs.
    EXPECT_EQ(Headless().Closed().size(), 3u);
    EXPECT_EQ(Headless().Failure(), "");
}

// A form for the dialog keys: a read-only field first, a field after a
// static label, a labelled field, a check box, a push button, the default OK
// (enabled or not) and Cancel.
class KeysDialog : public Dialog {
  public:
    explicit KeysDialog(bool okEnabled = true) : Dialog(43, "Keys") {
        DeclareControl({25, ControlKind::Edit, "", "Account:", "", 0, kStyleReadOnly});
        // The static's letter "a" sends focus to edit 30, the unlabelled field after it, while
        // edit 31 carries its own label.
        DeclareControl({26, ControlKind::Static, "&Amount:"});
        DeclareControl({30, ControlKind::Edit, ""});
        DeclareControl({31, ControlKind::Edit, "", "&Name:"});
        DeclareControl({40, ControlKind::CheckBox, "&Receipt"});
        DeclareControl({20, ControlKind::Button, "&Go"});
        // OK is declared through a named ControlDeclaration so that the default-button style and
        // the disabled flag can be set.
        ControlDeclaration ok{IDOK, ControlKind::Button, "OK"};
        ok.style = kStyleDefaultButton;
        ok.disabled = !okEnabled;
        DeclareControl(ok);
        DeclareControl({IDCANCEL, ControlKind::Button, "&Cancel"});
        MapCommand(20, [this] { ++goClicks; });
    }
    int goClicks = 0;
};

TEST_F(DialogTest, EnterPressesTheFocusedPushButtonElseTheDefault) {
    ChoiceDialog choice;
    // Setting text on a control that does not exist is ignored, and reading it back gives empty
    // text.
    choice.SetDlgItemText(77, "x");
    EXPECT_FALSE(choice.HasControl(77));
    EXPECT_EQ(choice.GetDlgItemText(77), "");
    // Enter on Go presses Go and leaves the dialog open. On a field or the check box it presses
    // the default OK. With OK disabled, Enter there does nothing, so the idle user cancels.
    const struct {
        int focus;  // 0: where the dialog put it (the first field it can take)
        bool okEnabled;
        int result;  // the idle user cancels a dialog still open
        int goClicks;
    } cases[] = {
        {0, true, IDOK, 0},       {20, true, IDCANCEL, 1}, {IDOK, true, IDOK, 0},
        {40, true, IDOK, 0},      {31, true, IDOK, 0},     {30, false, IDCANCEL, 0},
        {20, false, IDCANCEL, 1},
    };
    for (const auto& c : cases) {
        KeysDialog dialog(c.okEnabled);
        // Keys sends a carriage return to the given control. For focus 0, Enter goes to wherever
        // the dialog put the focus.
        Headless().Run(c.focus ? Script().Keys(c.focus, "\r") : Script().Enter());
        EXPECT_EQ(dialog.DoModal(), c.result) << "focus " << c.focus;
        EXPECT_EQ(dialog.goClicks, c.goClicks) << "focus " << c.focus;
        EXPECT_EQ(Headless().Failure(), "");
    }
}

TEST_F(DialogTest, AltAndALetterPressesItsButtonOrFocusesTheFieldItsLabelNames) {
    // Letters match in either case. A button's letter presses it and focuses it, a check box's
    // letter also toggles it, a label's letter moves the focus to its field, and a letter no
    // control owns changes nothing.
    const struct {
        char letter;
        int focus;  // afterwards
        int goClicks;
        int receipt;
    } cases[] = {
        {'g', 20, 1, BST_UNCHECKED}, {'G', 20, 1, BST_UNCHECKED}, {'n', 31, 0, BST_UNCHECKED},
        {'a', 30, 0, BST_UNCHECKED}, {'r', 40, 0, BST_CHECKED},   {'x', 30, 0, BST_UNCHECKED},
    };
    for (const auto& c : cases) {
        KeysDialog dialog;
        ASSERT_TRUE(dialog.Create());
        // The read-only field is passed over as the dialog opens.
        ASSERT_EQ(Wnd::GetFocus(), dialog.GetDlgItem(30));
        // Alt and a letter arrive as WM_SYSKEYDOWN with the upper-case key, then WM_SYSCHAR with
        // the letter as typed. PumpPending delivers both.
        Wnd::GetFocus()->PostMessage(WM_SYSKEYDOWN, static_cast<WPARAM>(std::toupper(c.letter)));
        Wnd::GetFocus()->PostMessage(WM_SYSCHAR, static_cast<WPARAM>(c.letter));
        PumpPending();
        EXPECT_EQ(Wnd::GetFocus(), dialog.GetDlgItem(c.focus)) << c.letter;
        EXPECT_EQ(dialog.goClicks, c.goClicks) << c.letter;
        EXPECT_EQ(dialog.IsDlgButtonChecked(40), c.receipt) << c.letter;
        EXPECT_TRUE(dialog.IsWindowVisible()) << c.letter;
        // Create opens the dialog modelessly, so each case destroys it before the next case
        // starts.
        dialog.DestroyWindow();
    }
}

// Each button and labelled field gets a letter of its own, even where the
// first letters of its label's words went to other controls first; a value
// shown beside its label takes the label, never the value, as its text.
TEST_F(DialogTest, EveryButtonAndLabelledFieldHasALetterOfItsOwn) {
    class Crowded : public Dialog {
      public:
        Crowded() : Dialog(301, "Crowded") {
            // Several labels share first letters, such as Agency # and Address, or SIC Code and
            // SSL Address, so later fields must take other letters from their words.
            const struct {
                int id;
                const char* label;
            } fields[] = {{50, "Bin Number:"}, {51, "Requested ACI:"}, {52, "Agency #:"},
                          {53, "DBA Name:"},   {54, "Enable:"},        {55, "SIC Code:"},
                          {56, "Location:"},   {57, "Address:"},       {58, "SSL Address"}};
            for (const auto& f : fields) DeclareControl({f.id, ControlKind::Edit, "", f.label});
            // The static shows the value 1042 and has the label "Account ID:", so MnemonicText
            // must give the label.
            DeclareControl({60, ControlKind::Static, "1042", "Account ID:"});
            DeclareControl({IDOK, ControlKind::Button, "OK"});
        }
    } dialog;
    ASSERT_TRUE(dialog.Create());
    std::map<char, int> owners;
    // Static 60 is left out, and only controls that must own a letter are checked.
    for (int id : {50, 51, 52, 53, 54, 55, 56, 57, 58, IDOK}) {
        const auto* control = dynamic_cast<Control*>(dialog.GetDlgItem(id));
        ASSERT_NE(control, nullptr) << id;
        const char letter = dialog.MnemonicOf(*control);
        EXPECT_NE(letter, 0) << "control " << id << " has no letter";
        if (letter != 0) {
            // emplace fails when the letter already has an owner, and the message names both
            // controls.
            EXPECT_TRUE(owners.emplace(letter, id).second)
                << "control " << id << " shares '" << letter << "' with " << owners[letter];
        }
    }
    const auto* value = dynamic_cast<Control*>(dialog.GetDlgItem(60));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(dialog.MnemonicText(*value), "Account ID:");
    dialog.DestroyWindow();
}

TEST_F(DialogTest, AStepForAMissingOrDisabledControlFailsNamingTheStep) {
    Headless().SetGuardMs(50);
    ChoiceDialog missing;
    Headless().Run(Script().In("Choose").Click(99));
    EXPECT_EQ(missing.DoModal(), IDCANCEL);
    // The failure names the step's number, the step and its window, then the reason.
    EXPECT_EQ(Headless().Failure(),
              "step 1 (click 99 in window \"Choose\"): the window has no control 99");

    Headless().Clear();
    class Disabled : public ChoiceDialog {
        bool OnInitDialog() override {
            // Button 20 is disabled before the base OnInitDialog runs, so it is already disabled
            // when the script reaches it.
            EnableDlgItem(20, false);
            return ChoiceDialog::OnInitDialog();
        }
    } disabled;
    Headless().Run(Script().In("Choose").Click(20));
    EXPECT_EQ(disabled.DoModal(), IDCANCEL);
    // The command never runs for the disabled button.
    EXPECT_EQ(disabled.goClicks, 0);
    EXPECT_NE(Headless().Failure().find("step 1 (click 20 in window \"Choose\"): control 20 "
                                        "stayed disabled or hidden"),
              std::string::npos);
}

// --- command routing and key hooks ---

class Protocol : public CommandTarget {
  public:
    // This sees each command before the dialog's own map. Returning true for 0x8010 consumes it,
    // and other ids go on.
    bool OnCmdMsg(int id, int code) override {
        if (code == BN_CLICKED) seen.push_back(id);  // notifications come too
        return id == 0x8010;
    }
    std::vector<int> seen;
};

class Routed : public Dialog {
  public:
    Routed(Wnd* parent, Protocol& protocol) : Dialog(300, "Routed", parent) {
        // Edit 40 has the number style and a limit of 5.
        DeclareControl({40, ControlKind::Edit, "", "", "", 0, kStyleNumber, 5});
        SetCommandTarget(&protocol);
        MapCommand(0x8010, [this] { ++dialogSaw; });
        // The range from 0x8009 to 0x802B includes both 0x8010 and 0x8011.
        MapCommandRange(0x8009, 0x802B, [this](int id) { range.push_back(id); });
    }
    int dialogSaw = 0;
    std::vector<int> range;
    std::string captured;

  protected:
    bool OnInitDialog() override {
        // Three commands are posted at opening. The target takes 0x8010, only the range maps
        // 0x8011, and nothing in the dialog maps 0x9000, so it goes to the parent.
        for (unsigned id : {0x8010u, 0x8011u, 0x9000u}) PostMessage(WM_COMMAND, MAKEWPARAM(id, 0));
        return Dialog::OnInitDialog();
    }
    // A reader hook: digits typed into edit 40 are taken before the edit.
    bool PreTranslateMessage(Message& message) override {
        Control* edit = GetDlgItem(40);
        if (message.message == WM_CHAR && message.hwnd == edit->GetSafeHwnd() &&
            message.wParam >= '0' && message.wParam <= '9') {
            captured += static_cast<char>(message.wParam);
            // Returning true swallows the message, so the edit never sees these digits. Everything
            // else goes to the base.
            return true;
        }
        return Dialog::PreTranslateMessage(message);
    }
};

TEST_F(DialogTest, CommandsGoToTheTargetThenTheMapThenTheParent) {
    ChoiceDialog parent;
    ASSERT_TRUE(parent.Create());
    int parentSaw = 0;
    parent.MapCommand(0x9000, [&] { ++parentSaw; });
    Protocol protocol;
    Routed dialog(&parent, protocol);
    // The hook captures 1, 2 and 3, the number edit refuses "a", and Escape cancels.
    Headless().Run(Script().In("Routed").Keys(40, "12a3").Keys(40, "\x1b"));
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The target sees every routed command in order: the three posted at opening, then IDCANCEL
    // from Escape.
    EXPECT_EQ(protocol.seen, (std::vector<int>{0x8010, 0x8011, 0x9000, IDCANCEL}));
    EXPECT_EQ(dialog.dialogSaw, 0);  // the target consumed it
    // 0x8010 never reaches the range because the target consumed it.
    EXPECT_EQ(dialog.range, std::vector<int>{0x8011});
    // 0x9000 reaches the parent that was given to the constructor.
    EXPECT_EQ(parentSaw, 1);
    EXPECT_EQ(dialog.captured, "123");
    EXPECT_EQ(Headless().Closed()[0].Text(40), "");  // 'a' refused by the number edit
    parent.DestroyWindow();
}

// --- every control kind through the script, with data exchange ---

enum Ids {
    // The ids count up from 3, so kRadioA is 9 and kDropDown is 13, the numbers that the failure
    // texts name.
    kLabel = 3,
    kLimited,
    kPassword,
    kReadOnly,
    kNotes,
    kThreeState,
    kRadioA,
    kRadioB,
    kFrame,
    kCombo,
    kDropDown,
    kList,
    kReport,
    kDate,
    kBar,
};

class Kinds : public Dialog {
  public:
    Kinds() : Dialog(600, "Kinds") {
        DeclareControl({kLabel, ControlKind::ColouredStatic, "Amount"});
        DeclareControl({kLimited, ControlKind::Edit, "", "Amount", "", 1, 0, 4});
        DeclareControl({kPassword, ControlKind::Edit, "", "Password", "", 2, kStylePassword});
        DeclareControl({kReadOnly, ControlKind::Edit, "fixed", "", "", 3, kStyleReadOnly});
        DeclareControl({kNotes, ControlKind::Edit, "", "", "", 4, kStyleMultiLine});
        DeclareControl({kThreeState, ControlKind::CheckBox, "Maybe", "", "", 5, kStyleThreeState});
        // Both radios share the group "account". Radio exchange gives the index of the checked
        // one, so kRadioB yields 1.
        DeclareControl({kRadioA, ControlKind::RadioButton, "Checking", "", "account"});
        DeclareControl({kRadioB, ControlKind::RadioButton, "Saving", "", "account"});
        DeclareControl({kFrame, ControlKind::GroupBox, "Account Type"});
        DeclareControl({kCombo, ControlKind::ComboBox, ""});
        DeclareControl({kDropDown, ControlKind::DropDownList, ""});
        DeclareControl({kList, ControlKind::ListBox, "", "", "", 0, kStyleSorted});
        DeclareControl({kReport, ControlKind::ReportList, ""});
        DeclareControl({kDate, ControlKind::DatePicker, ""});
        DeclareControl({kBar, ControlKind::ProgressBar, ""});
        DeclareControl({1, ControlKind::Button, "OK", "", "", 0, kStyleDefaultButton});
        DeclareControl({2, ControlKind::Button, "Cancel"});
        // log builds a handler that appends a fixed note, so notes shows which notifications came
        // and in what order.
        auto log = [this](const char* what) { return [this, what] { notes.push_back(what); }; };
        MapControl(BN_CLICKED, kThreeState, log("check"));
        MapControl(CBN_SELCHANGE, kDropDown, log("dropdown"));
        MapControl(LBN_SELCHANGE, kList, log("list"));
        MapNotify(LVN_ITEMCHANGED, kReport, [this](NMHDR* header) -> LRESULT {
            auto* change = reinterpret_cast<NMLISTVIEW*>(header);
            // Only changes that select a row are noted, by the row's item data, so row 1 gives
            // "row 7001".
            if (change->uNewState & LVIS_SELECTED)
                notes.push_back("row " + std::to_string(change->lParam));
            return 0;
        });
        MapNotify(DTN_DATETIMECHANGE, kDate, [this](NMHDR*) -> LRESULT {
            notes.push_back("date");
            return 0;
        });
        MapControl(EN_CHANGE, kLimited, [this] { ++amountChanges; });
    }

    int amount = 0;
    std::string password;
    int maybe = 0;
    int account = -1;
    int dropDown = -1;
    std::string listText;
    DateValue date;
    std::vector<std::string> notes;
    int amountChanges = 0;
    int focusAfterRefusal = 0;

  protected:
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        Item<ItemList>(kDropDown)->AddString("Alpha");
        // AddString returns the new index, which SetItemData tags with 42. The test reads that tag
        // back through dropDown.
        Item<ItemList>(kDropDown)->SetItemData(Item<ItemList>(kDropDown)->AddString("Beta"), 42);
        Item<ItemList>(kList)->AddString("pear");
        // The list is sorted, so "apple", added second, ends up at index 0.
        Item<ItemList>(kList)->AddString("apple");
        auto* report = Item<ListCtrl>(kReport);
        report->InsertColumn(0, "Batch", LVCFMT_LEFT, 50);
        report->InsertColumn(1, "Amount", LVCFMT_RIGHT, 50);
        for (int row = 0; row < 3; ++row) {
            report->InsertItem(row, std::to_string(row + 1));
            report->SetItemText(row, 1, std::to_string(row * 100));
            // Item data of 7000 + row keeps each row identifiable after sorting and in the notes.
            report->SetItemData(row, 7000 + row);
        }
        Item<DateTimeCtrl>(kDate)->SetRange({2026, 1, 1}, {2026, 12, 31});
        Item<Static>(kLabel)->SetColours(0x1B2B95, 0xFFFFFF);
        auto* bar = Item<ProgressCtrl>(kBar);
        // A range of 0 to 2 with a step of 1, stepped once, records the bar's value as 1.
        bar->SetRange32(0, 2);
        bar->SetStep(1);
        bar->StepIt();
        return true;
    }
    void DoDataExchange(DataExchange& dx) override {
        dx.Text(kLimited, amount);
        // MinMax after Text checks the amount on saving. A value outside 1 to 999 makes
        // UpdateData(true) fail with a message box.
        dx.MinMax(kLimited, amount, 1, 999);
        dx.Text(kPassword, password);
        dx.Check(kThreeState, maybe);
        dx.Radio(kRadioA, account);
        dx.ListIndex(kDropDown, dropDown);
        dx.ListText(kList, listText);
        dx.Date(kDate, date);
    }
    void OnOK() override {
        if (UpdateData(true)) {
            EndDialog(IDOK);
            return;
        }
        // When validation fails the dialog stays open, and the focused control's id is kept for
        // the test.
        focusAfterRefusal = static_cast<Control*>(GetFocus())->GetDlgCtrlID();
    }
};

TEST_F(DialogTest, EveryControlKindThroughTheScriptWithDataExchange) {
    Kinds dialog;
    // Click(IDOK) fails validation with 1234, and the message box is answered. 42 then replaces
    // the amount, and Enter presses the default OK.
    Headless().Run(Script()
                       .In("Kinds")
                       .Type(kLimited, "12345")  // the limit takes 4
                       .Type(kPassword, "secret")
                       .Type(kReadOnly, "typed")
                       .Type(kNotes, "a\nb")
                       .Check(kThreeState, 2)
                       .Click(kRadioB)
                       .Choose(kDropDown, "Beta")
                       .ChooseIndex(kList, 0)
                       .SelectRow(kReport, 1)
                       .SetDate(kDate, {2026, 12, 1})
                       .Click(IDOK)  // 1234 is out of range: refused
                       .InBox()
                       .Answer(IDOK)
                       .In("Kinds")
                       .Type(kLimited, "42")
                       .Enter());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Headless().Failure(), "");
    EXPECT_EQ(dialog.focusAfterRefusal, kLimited);
    EXPECT_EQ(dialog.amount, 42);
    EXPECT_EQ(dialog.password, "secret");
    // Check with 2 on a three-state box gives the indeterminate state.
    EXPECT_EQ(dialog.maybe, BST_INDETERMINATE);
    EXPECT_EQ(dialog.account, 1);
    EXPECT_EQ(dialog.dropDown, 1);
    EXPECT_EQ(dialog.Item<ItemList>(kDropDown)->GetItemData(dialog.dropDown), 42);
    EXPECT_EQ(dialog.listText, "apple");  // sorted first
    EXPECT_EQ(dialog.date, (DateValue{2026, 12, 1}));
    // Reaching state 2 from unchecked takes two clicks, so "check" is noted twice.
    EXPECT_EQ(dialog.notes,
              (std::vector<std::string>{"check", "check", "dropdown", "list", "row 7001", "date"}));
    // Each character kept counts as one change: four of 12345 and two of 42, plus one at opening.
    EXPECT_EQ(dialog.amountChanges, 1 + 4 + 2);  // set at opening, typed, typed again

    auto boxes = Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The box text is built from MinMax's bounds.
    EXPECT_EQ(boxes[0].text, "Please enter an integer between 1 and 999.");
    const RecordEntry closed = Headless().Closed().at(0);
    EXPECT_EQ(closed.Text(kLimited), "42");
    EXPECT_EQ(closed.Text(kReadOnly), "fixed");
    EXPECT_EQ(closed.Text(kNotes), "a\nb");
    // Check boxes and radios are recorded as their label followed by the state in brackets.
    EXPECT_EQ(closed.Text(kThreeState), "Maybe [2]");
    EXPECT_EQ(closed.Text(kRadioA), "Checking [0]");
    EXPECT_EQ(closed.Text(kDropDown), "Beta");
    // The report records the selected row's cells joined by |, so row 1 gives 2 and 100.
    EXPECT_EQ(closed.Text(kReport), "2|100");
    EXPECT_EQ(closed.Text(kDate), "2026-12-01");
    EXPECT_EQ(closed.Text(kBar), "1");
    EXPECT_EQ(closed.Control(kLabel)->textColour, 0x1B2B95u);  // a static keeps its colour
    // A control with no colour set records 0.
    EXPECT_EQ(closed.Control(kLimited)->textColour, 0u);
    ASSERT_NE(closed.Control(kPassword), nullptr);
    EXPECT_TRUE(closed.Control(kPassword)->masked);
    EXPECT_EQ(closed.Control(kPassword)->length, 6u);
    // No entry text and no control text anywhere in the record holds the password.
    for (const RecordEntry& entry : Headless().Record()) {
        EXPECT_EQ(entry.text.find("secret"), std::string::npos);
        for (const RecordedControl& control : entry.controls)
            EXPECT_EQ(control.text.find("secret"), std::string::npos);
    }
}

TEST_F(DialogTest, ChoicesTheUserCannotMakeFailTheRun) {
    struct Case {
        Script script;
        const char* failure;
    };
    // Each case asks for a choice the control does not offer. The run fails, and the failure names
    // the reason.
    const Case cases[] = {
        {Script().In("Kinds").Choose(kDropDown, "Gamma"), "control 13 has no such item"},
        {Script().In("Kinds").SelectRow(kReport, 3), "the list has no such row"},
        {Script().In("Kinds").SetDate(kDate, {2027, 1, 1}),
         "the date is outside the picker's range"},
        {Script().In("Kinds").Type(kRadioA, "x"), "control 9 is not an edit"},
    };
    for (const Case& c : cases) {
        Headless().Clear();
        Kinds dialog;
        Headless().Run(c.script);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_NE(Headless().Failure().find(c.failure), std::string::npos) << Headless().Failure();
    }
}

TEST_F(DialogTest, CustomDrawAndPaintHooksDrawIntoTheContext) {
    Kinds dialog;
    ASSERT_TRUE(dialog.Create());
    // The hook asks for the item and subitem stages, then paints only row 0's background. The
    // fills show 50-pixel columns, as the columns were inserted, and 16-pixel rows.
    dialog.MapNotify(NM_CUSTOMDRAW, kReport, [](NMHDR* header) -> LRESULT {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
        // RGB puts red in the low byte, so 152, 251, 152 is recorded as 0x98fb98.
        if (draw->nmcd.dwItemSpec == 0) draw->clrTextBk = RGB(152, 251, 152);
        return CDRF_DODEFAULT;
    });
    Control owner({77, ControlKind::OwnerDrawn, "Face"});
    owner.Create(dialog);
    // The owner-drawn control needs a size before painting, and its hook is given that area,
    // 0,0,40,20.
    owner.MoveWindow({0, 0, 40, 20});
    owner.SetPaintHook([](DC& dc, const Rect& area) {
        dc.FillSolidRect(area, RGB(1, 2, 3));
        Rect text = area;
        dc.DrawText("Face", text, DT_CENTER | DT_SINGLELINE);
    });
    // The parent sets the label's text colour when asked for a static's colour. RGB(0x95, 0x2B,
    // 0x1B) records as 0x1b2b95, the same value that SetColours gave.
    dialog.MapMessage(WM_CTLCOLORSTATIC, [&](WPARAM w, LPARAM l) -> LRESULT {
        if (static_cast<HWND>(l) == dialog.GetDlgItem(kLabel)->GetSafeHwnd())
            reinterpret_cast<DC*>(w)->SetTextColor(RGB(0x95, 0x2B, 0x1B));
        return 0;
    });
    RecordingDC dc;
    // RecordingDC keeps each drawing call as text, so the checks look for exact call strings.
    dialog.Paint(dc);
    const auto& calls = dc.Calls();
    auto has = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_TRUE(has("fill 0,0,50,16 0x98fb98"));     // row 0, first cell
    EXPECT_TRUE(has("fill 50,16,100,32 0xffffff"));  // row 1, second cell
    EXPECT_TRUE(has("fill 0,0,40,20 0x30201"));
    EXPECT_TRUE(has("text 0,0,40,20 0x21 Face"));
    EXPECT_TRUE(has("textcolour 0x1b2b95"));  // the coloured label, by its parent

    // Sorting by item data keeps the selected row selected.
    auto* report = dialog.Item<ListCtrl>(kReport);
    report->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // The comparer sorts by item data from high to low: 7002, 7001, 7000. Row 0, with data 7000
    // and text "1", moves to index 2 and stays selected.
    report->SortItems([](LPARAM a, LPARAM b) { return static_cast<int>(b - a); });
    EXPECT_EQ(report->GetItemText(0, 0), "3");
    EXPECT_EQ(report->GetNextSelected(-1), 2);
    EXPECT_EQ(report->GetItemData(2), 7000);
    dialog.DestroyWindow();
}

}  // namespace

namespace {

// A window beside its owner covers as little of it as the screen allows.
TEST(PlaceBesideOwnerTest, TakesTheSideThatHidesLeastOfTheOwner) {
    struct Case {
        const char* name;
        Rect owner;
        Rect screen;
        Rect placed;
    };
    // The window is 476 by 375. It goes right of the owner when that fits, else to the left at 700
    // - 476 = 224. Otherwise it goes below, aligned to the owner's right edge at 967 - 476 = 491.
    // It goes above at 400 - 375 = 25 when that is where the room is. With room on no side, it
    // sits below but moved up to end at the screen's bottom, at 768 - 375 = 393.
    const Case cases[] = {
        {"room on the right", {0, 0, 500, 400}, {0, 0, 1280, 900}, {500, 0, 976, 375}},
        {"room on the left only", {700, 0, 1200, 400}, {0, 0, 1280, 900}, {224, 0, 700, 375}},
        {"below, at the owner's right edge",
         {0, 0, 967, 471},
         {0, 0, 1280, 900},
         {491, 471, 967, 846}},
        {"no room anywhere: below, within the screen",
         {0, 0, 967, 471},
         {0, 0, 1024, 768},
         {491, 393, 967, 768}},
        {"above when that is where the room is",
         {0, 400, 967, 768},
         {0, 0, 1024, 768},
         {491, 25, 967, 400}},
    };
    for (const Case& c : cases) {
        const Rect placed = PlaceBesideOwner(c.owner, 476, 375, c.screen);
        EXPECT_EQ(placed.left, c.placed.left) << c.name;
        EXPECT_EQ(placed.top, c.placed.top) << c.name;
        EXPECT_EQ(placed.right, c.placed.right) << c.name;
        EXPECT_EQ(placed.bottom, c.placed.bottom) << c.name;
    }
}

}  // namespace
