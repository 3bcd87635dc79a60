/*
 * Drives a Dialog subclass through the headless dialog script: actions queued before DoModal play
 * in order, and each run is recorded with its template id, caption, final control texts and
 * result. ChoiceDialog declares a static text, a Go button and OK, counts Go's commands, and sets
 * the static text when initialised.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

class ChoiceDialog : public Dialog {
  public:
    ChoiceDialog() : Dialog(42, "Choose") {
        DeclareControl({10, ControlKind::Static, ""});
        DeclareControl({20, ControlKind::Button, "Go"});
        DeclareControl({1, ControlKind::Button, "OK"});
        OnCommandId(20, [this] {
            ++goClicks;
            SetDlgItemText(10, "went");
        });
    }
    int goClicks = 0;
    bool initialised = false;

  protected:
    bool OnInitDialog() override {
        initialised = true;
        SetDlgItemText(10, "ready");
        return Dialog::OnInitDialog();
    }
};

class DialogTest : public ::testing::Test {
  protected:
    // The script is shared, so it is cleared before and after each test; otherwise queued actions
    // and shown records would leak into the next test.
    void SetUp() override { HeadlessDialogScript().Clear(); }
    void TearDown() override { HeadlessDialogScript().Clear(); }
};

TEST_F(DialogTest, ScriptedClicksRunTheCommandMapAndOkEnds) {
    ChoiceDialog dialog;
    HeadlessDialogScript().Queue(DialogAction::Click(20));
    HeadlessDialogScript().Queue(DialogAction::Click(99));  // no such control: lost
    HeadlessDialogScript().Queue(DialogAction::Click(1));
    // OK has id 1, and clicking it ends the modal loop with result 1 once Go has run its command
    // once.
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(dialog.initialised);
    EXPECT_EQ(dialog.goClicks, 1);
    auto shown = HeadlessDialogScript().Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].templateId, 42);
    EXPECT_EQ(shown[0].caption, "Choose");
    EXPECT_EQ(shown[0].texts.at(10), "went");
    EXPECT_EQ(shown[0].result, 1);
}

TEST_F(DialogTest, EscapeCloseBoxAndAnEmptyScriptCancel) {
    for (auto action : {DialogAction::Escape(), DialogAction::CloseBox()}) {
        ChoiceDialog dialog;
        HeadlessDialogScript().Queue(action);
        // Escape and the close box each end the dialog with 2.
        EXPECT_EQ(dialog.DoModal(), 2);
    }
    ChoiceDialog idle;
    // With nothing queued, DoModal also returns 2, and the recorded text is the "ready" set in
    // OnInitDialog.
    EXPECT_EQ(idle.DoModal(), 2);
    EXPECT_EQ(HeadlessDialogScript().Shown().size(), 3u);
    EXPECT_EQ(HeadlessDialogScript().Shown()[2].texts.at(10), "ready");
}

TEST_F(DialogTest, UndeclaredControlsHaveNoText) {
    ChoiceDialog dialog;
    // Setting text on an undeclared id is accepted, but it neither creates the control nor stores
    // the text.
    dialog.SetDlgItemText(77, "x");
    EXPECT_FALSE(dialog.HasControl(77));
    EXPECT_EQ(dialog.GetDlgItemText(77), "");
}

}  // namespace
