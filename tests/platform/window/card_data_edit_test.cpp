// Card-data edits in the headless record and in failed script steps, and the
// record file the environment names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "platform/window/script.h"
#include "platform/window/uienvironment.h"
#include "tests/support/testsupport.h"

namespace {

using namespace platform;

// A 16-digit number. The tests check that it never appears in the record or in a failure text.
constexpr char kCard[] = "4111111111111111";

class CardForm : public Dialog {
  public:
    CardForm() : Dialog(77, "Card") {
        // kStyleCardNumber marks the number, which the record shows masked except for its last
        // four. kStyleCardData marks the other card fields, which are recorded only by length.
        // Name has no style.
        DeclareControl({10, ControlKind::Edit, "", "Number", "", 1, kStyleCardNumber});
        DeclareControl({11, ControlKind::Edit, "", "Expiry", "", 2, kStyleCardData});
        DeclareControl({12, ControlKind::Edit, "", "CVD", "", 3, kStyleCardData});
        DeclareControl({13, ControlKind::Edit, "", "Name", "", 4});
        DeclareControl({14, ControlKind::Edit, "", "Disabled", "", 5, kStyleCardData});
        DeclareControl({1, ControlKind::Button, "OK"});
    }

  protected:
    bool OnInitDialog() override {
        // Control 14 is disabled before the base OnInitDialog runs, so a script that types into it
        // fails as disabled.
        EnableDlgItem(14, false);
        return Dialog::OnInitDialog();
    }
};

class CardDataEditTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Clearing the headless backend here and in TearDown keeps one test's record and failure
        // from reaching the next.
        Headless().Clear();
        Headless().SetGuardMs(200);
    }
    void TearDown() override {
        ::unsetenv(kUiRecordSetting);
        Headless().Clear();
        TempDirTest::TearDown();
    }
};

TEST_F(CardDataEditTest, TheRecordKeepsTheLastFourOfANumberAndTheLengthOfTheRest) {
    CardForm form;
    Headless().Run(Script()
                       .In("Card")
                       .Type(10, kCard)
                       .Type(11, "1229")
                       .Type(12, "123")
                       .Type(13, "ANN")
                       .Click(1));
    EXPECT_EQ(form.DoModal(), IDOK) << Headless().Failure();
    const RecordEntry closed = Headless().Closed().back();
    // Twelve stars and the last four digits keep the 16-character length.
    EXPECT_EQ(closed.Text(10), "************1111");
    EXPECT_TRUE(closed.Control(10)->masked);
    // length holds how many characters were typed, even though the shown text is masked.
    EXPECT_EQ(closed.Control(10)->length, 16u);
    for (int id : {11, 12}) {
        // Expiry and CVD show no text at all. Only the masked flag and their lengths, 4 and 3,
        // remain.
        EXPECT_EQ(closed.Text(id), "") << id;
        EXPECT_TRUE(closed.Control(id)->masked) << id;
    }
    EXPECT_EQ(closed.Control(11)->length, 4u);
    EXPECT_EQ(closed.Control(12)->length, 3u);
    EXPECT_EQ(closed.Text(13), "ANN");
    // Neither the full number nor the expiry may appear anywhere in the whole record text.
    EXPECT_EQ(RecordText().find(kCard), std::string::npos);
    EXPECT_EQ(RecordText().find("1229"), std::string::npos);
}

TEST_F(CardDataEditTest, AFailedStepNeverRepeatsWhatWasTypedIntoCardData) {
    struct Case {
        Script script;
        const char* failure;
    };
    // In a failure message, text typed into a card field is replaced by its length, here <16
    // characters>, whichever reason the step failed for.
    const Case cases[] = {
        {Script().In("Card").Type(14, kCard),
         "step 1 (type 14 \"<16 characters>\" in window \"Card\"): control 14 stayed disabled"},
        {Script().In("Nowhere").Type(10, kCard),
         "step 1 (type 10 \"<16 characters>\" in window \"Nowhere\"): window \"Nowhere\" did not "
         "become active"},
        {Script().In("Card").Type(99, kCard),
         "step 1 (type 99 \"<16 characters>\" in window \"Card\"): the window has no control 99"},
        // An ordinary edit is named with its text.
        {Script().In("Card").Type(13, "ANN").Click(99),
         "step 2 (click 99 in window \"Card\"): the window has no control 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // Clearing before each case leaves Failure and the record with this case's run only.
        Headless().Clear();
        CardForm form;
        Headless().Run(c.script);
        // A failed script leaves the dialog to end as cancelled.
        EXPECT_EQ(form.DoModal(), IDCANCEL);
        // rfind at 0 checks that the failure begins with the expected text, whatever follows it.
        EXPECT_EQ(Headless().Failure().rfind(c.failure, 0), 0u) << Headless().Failure();
        EXPECT_EQ(RecordText().find(kCard), std::string::npos);
    }
}

TEST_F(CardDataEditTest, TheRecordFileIsPrivateAndItsWriteFailuresAreReported) {
    const std::string path = PathOf("record.txt");
    // An existing file open to everyone is narrowed.
    testsupport::WriteFileBytes(path, "old");
    // Mode 0644 lets others read the file, and saving must narrow it to 0600.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ::setenv(kUiRecordSetting, path.c_str(), 1);
    CardForm form;
    Headless().Run(Script().In("Card").Type(10, kCard).Click(1));
    EXPECT_EQ(form.DoModal(), IDOK);
    std::string error;
    // SaveEnvironmentRecord writes to the path named by kUiRecordSetting. When it fails, it
    // returns false and puts a message in error.
    EXPECT_TRUE(SaveEnvironmentRecord(error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = testsupport::ReadFileBytes(path);
    // The file ends up holding exactly the record in memory, in place of its old content.
    EXPECT_EQ(text, RecordText());
    // The number appears only in masked form, as id 10 followed by its quoted text.
    EXPECT_NE(text.find("10=\"************1111\""), std::string::npos);

    // A folder that does not exist: reported, with the path.
    const std::string missing = PathOf("no-such-folder/record.txt");
    ::setenv(kUiRecordSetting, missing.c_str(), 1);
    EXPECT_FALSE(SaveEnvironmentRecord(error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    // None named: nothing to write.
    ::unsetenv(kUiRecordSetting);
    error.clear();
    // With no path set, saving succeeds and leaves error empty.
    EXPECT_TRUE(SaveEnvironmentRecord(error));
    EXPECT_EQ(error, "");
}

}  // namespace
