/*
 * Tests the prompt functions against the headless window layer. That layer records every box
 * (text, caption, flags, answer) and answers from a queued answer or a script. When no answer is
 * queued, the tests expect a box to take its default button. A dialog closed by a script is kept
 * for later inspection of its template, texts and result. SetUp points the context at a message
 * file holding message 55, which the application-message questions look up.
 */
#include "QN_TEKRA/data/Prompts.h"

#include <gtest/gtest.h>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/String.h"
#include "QN_TEKRA/data/YesNoYesAllDialog.h"
#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;

class PromptTest : public testsupport::TempDirTest {
  protected:
    // Every test starts with an empty box log and the same one-line message file in its own
    // temporary directory.
    void SetUp() override {
        TempDirTest::SetUp();
        platform::Headless().Clear();
        Context().messageFilePath = PathOf("TEKRA.msg");
        testsupport::WriteFileBytes(Context().messageFilePath, "55 Record %d of %s changed\n");
    }
    void TearDown() override {
        // Undoes the messageFilePath change before the headless log is cleared and the directory
        // goes away.
        ResetContext();
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }
    std::vector<platform::ShownBox> Boxes() { return platform::Headless().Boxes(); }
};

TEST_F(PromptTest, DefaultButtonFlagCountsOnlyItsLowSixteenBits) {
    // The low 16 bits of 0x10000 are zero, so the box gets No as its default button. With nothing
    // queued the box is answered No, giving 0. A flag of 1 leaves Yes as the default, so the
    // second call returns 1.
    EXPECT_EQ(AskYN("Delete the record", 0x10000), 0);
    EXPECT_EQ(AskYN("Delete the record", 1), 1);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Delete the record? (Y/N) : ");
    EXPECT_EQ(boxes[0].flags, platform::MB_YESNO | platform::MB_DEFBUTTON2);
    EXPECT_EQ(boxes[0].answer, platform::IDNO);
    EXPECT_EQ(boxes[1].flags, platform::MB_YESNO);
    EXPECT_EQ(boxes[1].caption, kApplicationTitle);
}

TEST_F(PromptTest, QuestionTextsAreBuiltAsDocumented) {
    // Only the first box takes the queued IDNO. Each later box falls back to its default Yes.
    platform::Headless().QueueAnswer(platform::IDNO);
    EXPECT_EQ(AskQuestion("The file is full", "Continue", 1), 0);
    EXPECT_EQ(AskYesNoText("Plain"), 1);
    // The first resource text takes the file name and is joined to the second resource text by a
    // blank line, with no question mark added.
    EXPECT_EQ(AskTwoResources(8013, 8009, "a.dat", 0, 1), 1);
    EXPECT_EQ(AskTextThenResource("Heading", 8009, 0, 1), 1);
    EXPECT_EQ(AskResourceThenText(8021, "field A", 0, 0), 0);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0].text, "The file is full\n\nContinue?");
    EXPECT_EQ(boxes[1].text, "Plain");
    EXPECT_EQ(boxes[2].text,
              "The file a.dat is in use by another user.\n\nDo you want to try again");
    EXPECT_EQ(boxes[3].text, "Heading\n\nDo you want to try again");
    EXPECT_EQ(boxes[4].text, "Please check the following:\n\nfield A");
}

TEST_F(PromptTest, ConfirmOnStatus187) {
    // Only status 187 with non-blank text shows a box. Blank text, null text or another status
    // returns at once without a box.
    EXPECT_EQ(ConfirmOnStatus187(187, "   "), 1);
    EXPECT_EQ(ConfirmOnStatus187(187, nullptr), 1);
    EXPECT_EQ(ConfirmOnStatus187(5, "field A"), 0);
    EXPECT_TRUE(Boxes().empty());
    platform::Headless().QueueAnswer(platform::IDNO);
    // The first box is answered by the queued No, giving 0. The next box takes its default and
    // confirms.
    EXPECT_EQ(ConfirmOnStatus187(187, "field A"), 0);
    EXPECT_EQ(ConfirmOnStatus187(187, "field A"), 1);
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].text, "Please check the following:\n\nfield A");
}

TEST_F(PromptTest, AppMessageQuestionSkipsOrClearsTheNumber) {
    std::uint32_t number = 55;
    // A third argument whose low 16 bits are nonzero returns 0 without a box and leaves the number
    // alone. When the box is shown, a No answer keeps the number, and a Yes answer clears it to 0.
    EXPECT_EQ(AskAppMessageYN("Save anyway", 1, 1, number, 3, "a.dat"), 0);
    EXPECT_EQ(number, 55u);
    EXPECT_TRUE(Boxes().empty());
    platform::Headless().QueueAnswer(platform::IDNO);
    EXPECT_EQ(AskAppMessageYN("Save anyway", 1, 0x10000, number, 3, "a.dat"), 0);
    EXPECT_EQ(number, 55u);
    EXPECT_EQ(AskAppMessageYN("Save anyway", 1, 0, number, 3, "a.dat"), 1);
    EXPECT_EQ(number, 0u);
    ASSERT_EQ(Boxes().size(), 2u);
    // Message 55 is formatted with 3 and "a.dat", then a newline, then the question with "? (Y/N)
    // : ".
    EXPECT_EQ(Boxes()[1].text, "Record 3 of a.dat changed\nSave anyway? (Y/N) : ");
    number = 55;
    EXPECT_EQ(AskAppMessageResourceYN(8009, 1, 0, number, 3, "a.dat"), 1);
    EXPECT_EQ(Boxes()[2].text, "Record 3 of a.dat changed\nDo you want to try again? (Y/N) : ");
}

// The looked-up text is cut to 127 characters and the formatted one to 159
// before the given text follows.
TEST_F(PromptTest, AppMessageQuestionCutsTheLookedUpAndTheFormattedText) {
    // Message 56 is 131 characters long, four more than the 127 that the looked-up text is cut to.
    testsupport::WriteFileBytes(Context().messageFilePath,
                                "56 " + std::string(131, 'm') + "\n57 %s\n");
    std::uint32_t number = 56;
    EXPECT_EQ(AskAppMessageYN("Go", 1, 0, number), 1);
    number = 57;
    // "%s" expands to 200 characters, and the formatted text is cut to 159 of them.
    EXPECT_EQ(AskAppMessageYN("Go", 1, 0, number, std::string(200, 'a')), 1);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, std::string(127, 'm') + "\nGo? (Y/N) : ");
    EXPECT_EQ(boxes[1].text, std::string(159, 'a') + "\nGo? (Y/N) : ");
}

TEST_F(PromptTest, NoticesFormatTypedArgumentsIntoTheirBuffer) {
    // MessageBoxPrintf returns the box's answer, while AlertPrintf returns 0.
    EXPECT_EQ(MessageBoxPrintf("NOT ENOUGH MEMORY AVAILABLE FOR SORTING"), platform::IDOK);
    EXPECT_EQ(AlertPrintf("%d%% done, %s", 50, "ok"), 0);
    // The 400 characters are cut to 255 in the notice buffer.
    MessageBoxPrintf("%s", std::string(400, 'x'));
    ShowResourceMessage(8020, 2, String("a.dat"), "No such file");
    // Six calls give five boxes, because a missing resource string shows nothing.
    ShowResourceMessage(1, 2);  // no such string: no box
    ShowNoticeMessage();
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[1].text, "50% done, ok");
    EXPECT_EQ(boxes[2].text, std::string(255, 'x'));
    EXPECT_EQ(boxes[3].text, "File error 2 on a.dat.\nNo such file");
    EXPECT_EQ(boxes[4].text, "This feature is not available.");
}

TEST_F(PromptTest, ThreeWayQuestions) {
    // The Cancel answer is taken by the first three-way box. The resource question then takes its
    // default and gives Yes.
    platform::Headless().QueueAnswer(platform::IDCANCEL);
    EXPECT_EQ(AskYesNoCancelText("Save"), kAnswerCancel);
    EXPECT_EQ(AskYesNoCancelResource(8009), kAnswerYes);
    EXPECT_EQ(Boxes()[0].flags, platform::MB_YESNOCANCEL);

    struct Case {
        platform::Script step;
        int answer;
    };
    // Each script step answers one dialog. Escape and closing the box both count as No.
    const Case cases[] = {{platform::Script().Click(kIdYesButton), kAnswerYes},
                          {platform::Script().Click(kIdNoButton), kAnswerNo},
                          {platform::Script().Click(kIdYesToAllButton), kAnswerYesToAll},
                          {platform::Script().Escape(), kAnswerNo},
                          {platform::Script().CloseBox(), kAnswerNo}};
    for (const Case& c : cases) {
        platform::Headless().Run(c.step);
        EXPECT_EQ(AskYesNoYesAll("Replace the file?"), c.answer);
    }
    EXPECT_EQ(platform::Headless().Failure(), "");
    auto shown = platform::Headless().Closed();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].templateId, kYesNoYesAllTemplate);
    EXPECT_EQ(shown[0].Text(kIdQuestionText), "Replace the file?");
    EXPECT_EQ(shown[0].result, kAnswerOk);  // the buttons end the dialog as OK does
    // An Escape still ends the dialog as Cancel, even though AskYesNoYesAll reports it as No.
    EXPECT_EQ(shown[3].result, kAnswerCancel);
}

TEST_F(PromptTest, AScriptFileAnswersTheThreeWayQuestion) {
    // The script answers the three-way dialog first and the yes/no box second, in that order. A
    // line starting with '#' is a comment.
    testsupport::WriteFileBytes(PathOf("answers.txt"),
                                "# the yes/no/yes-to-all question, then a box\n"
                                "window #9\n"
                                "click 1000\n"
                                "window box\n"
                                "answer no\n");
    platform::Script script;
    std::string error;
    ASSERT_TRUE(platform::Script::Read(PathOf("answers.txt"), script, error)) << error;
    platform::Headless().Run(script);
    EXPECT_EQ(AskYesNoYesAll("Replace the file?"), kAnswerYesToAll);
    EXPECT_EQ(AskYN("Delete the record", 1), 0);
    EXPECT_EQ(platform::Headless().Failure(), "");
    // No steps left means both steps were used by the two questions.
    EXPECT_EQ(platform::Headless().StepsLeft(), 0u);
}

TEST_F(PromptTest, ResourceTextsTakeTheirOneArgument) {
    // Every "%1" is replaced by the argument. A null argument leaves the text as it is.
    EXPECT_EQ(FormatOneArgument("Copy %1 over %1?", "a.dat"), "Copy a.dat over a.dat?");
    EXPECT_EQ(FormatOneArgument("Copy %1?", nullptr), "Copy %1?");
    platform::Headless().Run(platform::Script().Click(kIdYesToAllButton));
    EXPECT_EQ(AskYesNoYesAllResource(8009), kAnswerYesToAll);
    EXPECT_EQ(platform::Headless().Closed()[0].Text(kIdQuestionText), "Do you want to try again");
    // The resource text has no "%1", so the argument does not appear. The box takes its default
    // answer, Yes.
    EXPECT_EQ(AskYesNoResource(8009, "x"), 1);
    EXPECT_EQ(Boxes()[0].text, "Do you want to try again");
}

}  // namespace
