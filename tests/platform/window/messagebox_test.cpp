#include "platform/window/messagebox.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/headless.h"
#include "platform/window/uienvironment.h"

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

// The echo of a driver: each box on standard error as it is shown (before
// its answer), on one line; a status line and a failure of the scripted
// user too.
TEST(HeadlessMessageBox, TheEchoWritesEachBoxAsItIsShown) {
    Headless().Clear();
    ::setenv(kUiEchoSetting, "1", 1);
    UseEnvironmentEcho();
    ::unsetenv(kUiEchoSetting);
    testing::internal::CaptureStderr();
    Headless().QueueAnswer(IDNO);
    MessageBox("The folder\r\ncannot be used.", "Norvale Tollis", MB_YESNO);
    Headless().StaticTextShown("Credit Card", "CONNECTING TO THE BANK...");
    Headless().Fail("step 1: no such window");
    const std::string said = testing::internal::GetCapturedStderr();
    Headless().SetObserver(nullptr);
    Headless().Clear();
    EXPECT_EQ(said,
              "box: Norvale Tollis: The folder cannot be used.\n"
              "status: Credit Card: CONNECTING TO THE BANK...\n"
              "failure: step 1: no such window\n");
}

}  // namespace
