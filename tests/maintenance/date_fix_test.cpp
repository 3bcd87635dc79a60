// The date repair on card transaction records written by the record classes,
// driven directly and by the scripted user.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/maintenance/DateFixUtilityDialog.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"
#include "tests/support/payment_fixture.h"

namespace paymenttest {
namespace {

using platform::Headless;
using platform::Script;

struct Dates {
    std::uint16_t day, month, year;
};

// Turns a day, month and year into the 16-bit serial that the record date fields hold.
std::uint16_t Serial(const Dates& d) {
    return SYSDATE::FromParts(d.day, d.month, d.year);
}

class DateFixTest : public PaymentFileTest {
  protected:
    void SetUp() override {
        PaymentFileTest::SetUp();
        BuildSettings();
        // Each test starts from the headless backend's default guard time.
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
    }
    void TearDown() override {
        DestroySettings();
        // Resets the headless backend, so boxes and closed dialogs recorded in one test are not
        // seen by the next.
        Headless().Clear();
        PaymentFileTest::TearDown();
    }
    void AddUs(std::uint32_t id, const Dates& date, const Dates& created) {
        BaseVISANETTRANS_LIB r(CCFile());
        r.Reset();
        r.LinkedTransId.SetValue(id);
        r.AcctNo = "4111111111111111";
        r.Date.SetSerial(Serial(date));
        // Add signals success with 1, while WriteData below signals it with 0.
        ASSERT_EQ(r.Add(), 1);
        // The add stamps today as the creation date; the test's own goes over it.
        r.DateCreated.SetSerial(Serial(created));
        ASSERT_EQ(r.WriteData(), 0);
        r.UnlockRecord();
    }
    std::uint16_t StoredDate(std::uint32_t id) {
        BaseVISANETTRANS_LIB r(CCFile());
        // EXPECT rather than ASSERT lets the helper return a value; if the ID is missing, the
        // failure is recorded and whatever date r holds is returned.
        EXPECT_GT(r.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), true, {id}), 0);
        return r.Date.Serial();
    }
};

TEST_F(DateFixTest, OnlyA1921DateOfARecordMadeIn2021MovesOn) {
    struct Case {
        std::uint32_t id;
        Dates date, created, expected;
    };
    // A date moves from 1921 to 2021 only when the record was created in 2021. Another wrong year,
    // a record made in 2020 or a date already in 2021 stays as it is, so only 11 and 14 are reset.
    const Case cases[] = {
        {11, {15, 3, 1921}, {2, 1, 2021}, {15, 3, 2021}},      // the repair
        {12, {15, 3, 1921}, {28, 12, 2020}, {15, 3, 1921}},    // made in another year
        {13, {29, 2, 1924}, {2, 1, 2021}, {29, 2, 1924}},      // another wrong year
        {14, {31, 12, 1921}, {31, 12, 2021}, {31, 12, 2021}},  // the last day
        {15, {4, 7, 2021}, {4, 7, 2021}, {4, 7, 2021}},        // right already
    };
    for (const Case& c : cases) AddUs(c.id, c.date, c.created);

    CDateFixUtilityDialog dialog;
    // The total is counted when the dialog object is built, before Create.
    EXPECT_EQ(dialog.TotalCount, 5);
    ASSERT_TRUE(dialog.Create());
    // RunRepair returns the number of dates reset. All five records are scanned, so the progress
    // bar ends at 5, nothing remains and Start is disabled.
    EXPECT_EQ(dialog.RunRepair(), 2);
    EXPECT_EQ(dialog.GetDlgItemText(kIdcDateFixTotal), "5");
    EXPECT_EQ(dialog.GetDlgItemText(kIdcDateFixReset), "2");
    EXPECT_EQ(dialog.GetDlgItemText(kIdcDateFixRemaining), "0");
    EXPECT_FALSE(dialog.GetDlgItem(kIdcDateFixStart)->IsWindowEnabled());
    EXPECT_EQ(dialog.Item<platform::ProgressCtrl>(kIdcDateFixProgress)->GetPos(), 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(StoredDate(c.id), Serial(c.expected));
    }
}

TEST_F(DateFixTest, AnEmptyFileScansNothingAndStartIsSpent) {
    CDateFixUtilityDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // With no records nothing is scanned or reset, yet Start is still disabled once the run ends.
    EXPECT_EQ(dialog.RunRepair(), 0);
    EXPECT_EQ(dialog.GetDlgItemText(kIdcDateFixTotal), "0");
    EXPECT_EQ(dialog.GetDlgItemText(kIdcDateFixReset), "0");
    EXPECT_FALSE(dialog.GetDlgItem(kIdcDateFixStart)->IsWindowEnabled());
}

TEST_F(DateFixTest, ARecordLockedElsewhereKeepsItsDate) {
    AddUs(21, {15, 3, 1921}, {2, 1, 2021});
    AddUs(22, {16, 3, 1921}, {2, 1, 2021});
    // Another session holds record 21.
    BaseVISANETTRANS_LIB holder(CCFile());
    // holder keeps record 21 locked for the whole repair and releases it only before the dates are
    // read back.
    ASSERT_GT(holder.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), false, {21u}), 0);
    ASSERT_TRUE(holder.LockHeld());
    CDateFixUtilityDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // The locked record is skipped, so only record 22 is counted and rewritten.
    EXPECT_EQ(dialog.RunRepair(), 1);
    holder.UnlockRecord();
    EXPECT_EQ(StoredDate(21), Serial({15, 3, 1921}));
    EXPECT_EQ(StoredDate(22), Serial({16, 3, 2021}));
}

TEST_F(DateFixTest, TheUserStartsAndClosesTheDialog) {
    AddUs(31, {15, 3, 1921}, {2, 1, 2021});
    Settings().Practice.CountryCode.SetValue(840);
    // The script clicks Start and then Close in the date-fix dialog; Close ends it with IDCANCEL
    // after one reset.
    Headless().Run(Script().In(kDateFixDialog).Click(kIdcDateFixStart).Click(kIdcDateFixClose));
    EXPECT_EQ(RunResetDatesUtility(), 0);
    EXPECT_EQ(Headless().Failure(), "");
    const auto closed = Headless().Closed();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].caption, "Tollis Toolkit Date Fix Utility");
    EXPECT_EQ(closed[0].result, platform::IDCANCEL);
    EXPECT_EQ(closed[0].Text(kIdcDateFixReset), "1");
    // The practice is told what the dialog repairs, nothing meant for another country.
    const std::string note = closed[0].Text(kIdcDateFixNote);
    EXPECT_NE(note.find("1921"), std::string::npos) << note;
    EXPECT_EQ(note.find("Canad"), std::string::npos) << note;
    EXPECT_EQ(StoredDate(31), Serial({15, 3, 2021}));
}

TEST_F(DateFixTest, ACanadianPracticeSeesOnlyTheMessage) {
    AddUs(41, {15, 3, 1921}, {2, 1, 2021});
    // With this country code the utility shows only a message box, opens no dialog and leaves the
    // 1921 date untouched.
    Settings().Practice.CountryCode.SetValue(124);
    EXPECT_EQ(RunResetDatesUtility(), 0);
    const auto boxes = Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Canadian Customers do not need to run this utility");
    EXPECT_EQ(boxes[0].caption, "Tollis Toolkit Date Fix Utility");
    EXPECT_TRUE(Headless().Closed().empty());
    EXPECT_EQ(StoredDate(41), Serial({15, 3, 1921}));
}

}  // namespace
}  // namespace paymenttest
