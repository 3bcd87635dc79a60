/*
 * Drives the address prompt and the authorization help dialog through scripted headless users.
 * Each case queues a script, runs DoModal, whose modal loop lets the backend play the steps, and
 * then checks the result, the message boxes shown and the record of the closed dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QN_TEKRA/cards/AddressPromptDlg.h"
#include "QN_TEKRA/cards/AuthHelpDlg.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

using platform::Headless;
using platform::Script;

class SmallAuthDialogsTest : public ::testing::Test {
  protected:
    // The context and the backend are cleared before and after each test, so captions and records
    // from one test never reach the next.
    void SetUp() override {
        ResetContext();
        Headless().Clear();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
    }
    void TearDown() override {
        Headless().Clear();
        ResetContext();
    }
};

TEST_F(SmallAuthDialogsTest, AddressPromptTakesFortyCharactersAndNoMore) {
    const std::string forty(40, 'a');
    const std::string fortyOne = forty + "b";
    struct Case {
        const char* name;
        std::string preset;  // the member before the dialog opens
        Script script;
        int result;
        std::string street;
        std::vector<std::string> boxes;
    };
    // The third case starts with a 41-character street, so OK is refused before anything is typed.
    const Case cases[] = {
        {"forty typed",
         "",
         Script()
             .In("Street Address Required")
             .Type(kIdcStreetAddress, forty)
             .Click(platform::IDOK),
         platform::IDOK,
         forty,
         {}},
        {"the edit stops at forty",
         "",
         Script().In("Street Address Required").Type(kIdcStreetAddress, fortyOne).Enter(),
         platform::IDOK,
         forty,
         {}},
        {"a longer text is refused and the dialog stays",
         fortyOne,
         Script()
             .In("Street Address Required")
             .Click(platform::IDOK)
             .InBox()
             .Answer(platform::IDOK)
             .In("Street Address Required")
             .Type(kIdcStreetAddress, "12 Main St")
             .Click(platform::IDOK),
         platform::IDOK,
         "12 Main St",
         {"Please enter no more than 40 characters."}},
        {"cancel",
         "",
         Script()
             .In("Street Address Required")
             .Type(kIdcStreetAddress, "1 Elm")
             .Click(platform::IDCANCEL),
         platform::IDCANCEL,
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for every case, so Boxes and Closed hold this case's records only.
        Headless().Clear();
        CAddressPromptDlg prompt;
        prompt.StreetAddress = c.preset;
        // The script is queued before DoModal and is played from inside the dialog's modal loop.
        Headless().Run(c.script);
        EXPECT_EQ(prompt.DoModal(), c.result);
        EXPECT_EQ(Headless().Failure(), "");
        // Zero left means the dialog stayed open long enough for every scripted step to be played.
        EXPECT_EQ(Headless().StepsLeft(), 0u);
        std::vector<std::string> boxes;
        for (const platform::ShownBox& box : Headless().Boxes()) boxes.push_back(box.text);
        EXPECT_EQ(boxes, c.boxes);
        // The street is checked only on OK; after Cancel the member is left unchecked.
        if (c.result == platform::IDOK) {
            EXPECT_EQ(prompt.StreetAddress, c.street);
        }
        const auto closed = Headless().Closed();
        // One closed record per case, even in the case that also showed a message box.
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].templateId, kAddressPromptDialog);
        EXPECT_EQ(closed[0].result, c.result);
    }
}

TEST_F(SmallAuthDialogsTest, HelpShowsBothGroupsUnderTheLibraryTitle) {
    // An empty name gives the "Norvale" title and "Acme" replaces it, as the caption check below
    // expects.
    for (const char* appName : {"", "Acme"}) {
        SCOPED_TRACE(appName);
        Headless().Clear();
        SetCaptionWords(appName);
        CAuthHelpDlg help;
        // InAny acts in whichever dialog is open, without naming its caption.
        Headless().Run(Script().InAny().Click(platform::IDOK));
        EXPECT_EQ(help.DoModal(), platform::IDOK);
        const auto closed = Headless().Closed();
        ASSERT_EQ(closed.size(), 1u);
        const platform::RecordEntry& shown = closed[0];
        EXPECT_EQ(shown.templateId, kAuthHelpDialog);
        EXPECT_EQ(shown.caption,
                  std::string(*appName ? "Acme" : "Norvale") + " Tollis Authorization Help");
        // Asserted first because the next line dereferences the control record.
        ASSERT_NE(shown.Control(kIdcHelpChargesBox), nullptr);
        EXPECT_EQ(shown.Control(kIdcHelpChargesBox)->kind, platform::ControlKind::GroupBox);
        EXPECT_EQ(shown.Text(kIdcHelpChargesBox), "Charges (Purchase)");
        // Step lines are numbered from the group's first id, so First + 1 holds step 2.
        EXPECT_EQ(shown.Text(kIdcHelpChargesFirst + 1), "2) Modify the amount if necessary");
        EXPECT_EQ(shown.Text(kIdcHelpChargesFirst + 3),
                  "4) If \"Off-Line\", enter the authorization #");
        EXPECT_EQ(shown.Text(kIdcHelpRefundsBox), "Refunds (Credits)");
        // A refund goes out with Submit and is authorized like a charge.
        EXPECT_EQ(shown.Text(kIdcHelpRefundsFirst + 1), "2) Modify the amount if necessary");
        EXPECT_EQ(shown.Text(kIdcHelpRefundsFirst + 2), "3) Press the submit button.");
        EXPECT_EQ(shown.Text(kIdcHelpRefundsFirst + 3),
                  "4) After approval press the \"OK\" button");
        EXPECT_EQ(shown.Text(kIdcHelpReference),
                  "Refer to the quick reference document for further instructions or technical "
                  "support numbers.");
    }
}

}  // namespace
}  // namespace tekra
