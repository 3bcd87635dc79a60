/*
 * Tests the text format of headless UI scripts and how a script is run against file-open,
 * folder-browse and modal dialogs. Script::Parse and Script::Read turn lines into Steps. Each Step
 * keeps its source line and the window line in force before it. Headless().Run hands the steps to
 * the backend before the dialog call, and that dialog's loop, message boxes and common dialogs use
 * them up in order. A step whose window never appears, or a wait with nothing left to happen, ends
 * the run with a failure after the guard time.
 */
#include "platform/window/script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace {

using namespace platform;

class ScriptTest : public testsupport::TempDirTest {
  protected:
    // Clearing first drops steps, boxes and any failure left by an earlier case. The guard is set
    // back to its default because one case lowers it to 100 ms.
    void SetUp() override {
        TempDirTest::SetUp();
        Headless().Clear();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
    }
    // Clears again so this case's steps or failure cannot reach a later test that does not clear
    // first.
    void TearDown() override {
        Headless().Clear();
        TempDirTest::TearDown();
    }
    // Binary mode keeps the text byte for byte, so the line endings the parser sees are the ones
    // written here.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(PathOf(name), std::ios::binary) << text;
    }
    // ASSERT inside a void helper returns only from the helper. A parse error is still reported,
    // but the calling test goes on.
    void RunFile(const std::string& text) {
        Write("steps.txt", text);
        Script script;
        std::string error;
        ASSERT_TRUE(Script::Read(PathOf("steps.txt"), script, error)) << error;
        Headless().Run(script);
    }
};

// Comment and blank lines make no step but still count, so reported line numbers match the file.
// Window lines make no step either. They set the target of every later step until the next window
// line: a caption, #template, box for a message box, or any for the active window.
TEST_F(ScriptTest, EveryLineOfTheFormatReadsIntoItsStep) {
    Script script;
    std::string error;
    ASSERT_TRUE(
        Script::Parse("# a comment\n"
                      "window \"Card \\\"Sale\\\"\"\n"
                      "type 3020 \"4111 1111\"\n"
                      "\n"
                      "keys 0 \"12\"\n"
                      "click 1\n"
                      "check 3148 2\n"
                      "choose 3284 \"All Providers\"\n"
                      "choose 3284 #2\n"
                      "select 3144 4\n"
                      "date 3170 2026-02-28\n"
                      "window #3001\n"
                      "enter\n"
                      "escape\n"
                      "close\n"
                      "wait-closed\n"
                      "window box\n"
                      "answer yes\n"
                      "advance 1500\n"
                      "window any\n"
                      "file\n"
                      "folder \"/tmp/a b\"\n"
                      "point 10\n"
                      "point 10 3 -4\n"
                      "point-at 150 60\n"
                      "press\n"
                      "release\n",
                      script, error))
        << error;
    // Describe gives the line number, the step in source form with escapes resolved, and its
    // target window. Advance has no window.
    std::vector<std::string> described;
    for (const Step& step : script.Steps()) described.push_back(step.Describe());
    EXPECT_EQ(described, (std::vector<std::string>{
                             "line 3: type 3020 \"4111 1111\" in window \"Card \"Sale\"\"",
                             "line 5: keys 0 \"12\" in window \"Card \"Sale\"\"",
                             "line 6: click 1 in window \"Card \"Sale\"\"",
                             "line 7: check 3148 2 in window \"Card \"Sale\"\"",
                             "line 8: choose 3284 \"All Providers\" in window \"Card \"Sale\"\"",
                             "line 9: choose 3284 #2 in window \"Card \"Sale\"\"",
                             "line 10: select 3144 4 in window \"Card \"Sale\"\"",
                             "line 11: date 3170 2026-02-28 in window \"Card \"Sale\"\"",
                             "line 13: enter in window #3001",
                             "line 14: escape in window #3001",
                             "line 15: close in window #3001",
                             "line 16: wait-closed in window #3001",
                             "line 18: answer yes in a message box",
                             "line 19: advance 1500",
                             "line 21: file \"\" in the active window",
                             "line 22: folder \"/tmp/a b\" in the active window",
                             "line 23: point 10 in the active window",
                             "line 24: point 10 3 -4 in the active window",
                             "line 25: point-at 150 60 in the active window",
                             "line 26: press in the active window",
                             "line 27: release in the active window",
                         }));
}

// Each bad text makes Parse fail with an error naming the first bad line and leaves the script
// empty. This holds even when earlier lines were valid, as in the second-line case.
TEST_F(ScriptTest, LinesThatCannotBeReadNameTheirLineAndAddNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"clik 1", "line 1: cannot read \"clik 1\""},
        {"click\n", "line 1: click takes a control id"},
        {"click 1\ntype 3 \"open", "line 2: a quoted text is not closed"},
        {"check 3 4", "line 1: check takes a control id and 0, 1 or 2"},
        {"date 3 2026-02-30", "line 1: date takes a control id and a date YYYY-MM-DD"},
        {"answer maybe", "line 1: answer takes ok, cancel, abort, retry, ignore, yes or no"},
        {"wait-closed", "line 1: wait-closed needs a window line before it"},
        {"window", "line 1: window takes \"caption\", #template, any or box"},
        {"advance -5", "line 1: advance takes milliseconds"},
        {"point 10 3", "line 1: point takes a control id and an optional client point X Y"},
        {"point-at 1", "line 1: point-at takes a screen point X Y"},
        {"press 1", "line 1: cannot read \"press 1\""},
    };
    for (const auto& [text, expected] : cases) {
        Script script;
        std::string error;
        EXPECT_FALSE(Script::Parse(text, script, error)) << text;
        EXPECT_EQ(error, expected);
        EXPECT_TRUE(script.Steps().empty());
    }
    Script script;
    std::string error;
    // A file that cannot be opened also makes Read fail. Its message is not checked here.
    EXPECT_FALSE(Script::Read(PathOf("missing.txt"), script, error));
}

// The first file step names Other, which gets the default extension and does not exist, so the
// dialog shows a not-found box and stays open. The box step answers it, and the second file step
// picks Practice.ini from the initial folder.
TEST_F(ScriptTest, AFileDrivesTheFileOpenDialogEndToEnd) {
    Write("Practice.ini", "[Practice]\n");
    RunFile(
        "window \"Import Practice\"\n"
        "file \"Other\"\n"  // does not exist: the dialog says so and stays
        "window box \"Import Practice\"\n"
        "answer ok\n"
        "window \"Import Practice\"\n"
        "file \"Practice\"\n");
    FileOpenRequest request;
    request.title = "Import Practice";
    request.filter = "Ini Files (*.ini)|*.ini|All Files (*.*)|*.*||";
    request.defaultExtension = "*.ini";
    request.initialName = "Practice.ini";
    request.initialFolder = Dir();
    request.mustExist = true;
    std::string chosen;
    ASSERT_TRUE(GetOpenFileName(request, chosen));
    EXPECT_EQ(chosen, PathOf("Practice.ini"));
    EXPECT_EQ(Headless().Failure(), "");
    auto boxes = Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Other.ini\nFile not found.\nCheck the file name and try again.");
    // The last record entry is the dialog itself, with its filter as detail and the chosen path as
    // text.
    const RecordEntry opened = Headless().Record().back();
    EXPECT_EQ(opened.kind, RecordEntry::Kind::FileOpen);
    EXPECT_EQ(opened.caption, "Import Practice");
    EXPECT_EQ(opened.detail, request.filter);
    EXPECT_EQ(opened.text, chosen);

    // No step left: the dialog is cancelled; Enter takes the initial name.
    EXPECT_FALSE(GetOpenFileName(request, chosen));
    // Enter with no name typed accepts initialName, resolved in initialFolder.
    Headless().Run(Script().Enter());
    ASSERT_TRUE(GetOpenFileName(request, chosen));
    EXPECT_EQ(chosen, PathOf("Practice.ini"));
}

// validate is called once for each folder the script chooses. A false answer keeps OK disabled, so
// BrowseForFolder returns false and the run fails with a message naming that folder.
TEST_F(ScriptTest, TheFolderBrowserAsksItsValidation) {
    std::filesystem::create_directory(PathOf("with"));
    std::filesystem::create_directory(PathOf("without"));
    Write("with/ACH-CFG.INI", "");
    FolderBrowseRequest request;
    request.title = "Select ACH configuration file location:";
    request.initialFolder = Dir();
    std::vector<std::string> asked;
    request.validate = [&](const std::string& folder) {
        asked.push_back(folder);
        return std::filesystem::exists(folder + "/ACH-CFG.INI");
    };
    std::string chosen;
    Headless().Run(Script().ChooseFolder(PathOf("with")));
    ASSERT_TRUE(BrowseForFolder(request, chosen));
    EXPECT_EQ(chosen, PathOf("with"));

    Headless().Run(Script().ChooseFolder(PathOf("without")));
    EXPECT_FALSE(BrowseForFolder(request, chosen));
    EXPECT_NE(Headless().Failure().find("OK stays disabled for the folder " + PathOf("without")),
              std::string::npos);
    EXPECT_EQ(asked, (std::vector<std::string>{PathOf("with"), PathOf("without")}));
}

// The click waits for "Settlement" while a different dialog runs. That dialog is cancelled once
// the 100 ms guard passes, and the failure names the step's number and its description.
TEST_F(ScriptTest, AStepForAWindowThatNeverOpensFailsWithinTheGuard) {
    Headless().SetGuardMs(100);
    RunFile("window \"Settlement\"\nclick 1\n");
    Dialog other(7, "Other");
    EXPECT_EQ(other.DoModal(), IDCANCEL);
    EXPECT_EQ(Headless().Failure(),
              "step 1 (line 2: click 1 in window \"Settlement\"): window \"Settlement\" did not "
              "become active (guard 100 ms)");
    // A failed run ends every later loop at once.
    EXPECT_EQ(MessageBox("Still there?", "", MB_YESNO), IDYES);
    EXPECT_EQ(Dialog(8, "Later").DoModal(), IDCANCEL);
    EXPECT_FALSE(PumpUntil([] { return false; }));

    // A wait that nothing ends fails the run too.
    Headless().Clear();
    EXPECT_FALSE(PumpUntil([] { return false; }));
    EXPECT_EQ(Headless().Failure(),
              "no step left and a wait that pumps sees nothing happen (guard 100 ms)");
}

}  // namespace
