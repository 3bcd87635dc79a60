/*
 * Checks that the headless MessageBox answers with the button named by MB_DEFBUTTON, the first
 * otherwise, unless an answer was queued, and records each box with its caption and answer.
 */
#include "platform/messagebox.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(HeadlessMessageBox, AnswersTheDefaultButtonAndRecords) {
    Headless().Clear();
    EXPECT_EQ(MessageBox("a", "", MB_OK), IDOK);
    EXPECT_EQ(MessageBox("b", "cap", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox("c", "", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBox("d", "", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    Headless().QueueAnswer(IDNO);
    EXPECT_EQ(MessageBox("e", "", MB_YESNO), IDNO);
    auto boxes = Headless().Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[1].caption, "cap");
    EXPECT_EQ(boxes[4].answer, IDNO);
}

}  // namespace
