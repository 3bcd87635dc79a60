// The pending-transactions dialog on records written by the record classes,
// driven by the scripted user; its list painted into an image.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/GetDateSettledDlg.h"
#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/cards/SettlementDlg.h"
#include "QN_TEKRA/cards/ViewCCTrans.h"
#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/drawing/cairodc.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"
#include "tests/cards/pending_fixture.h"
#include "tests/support/held_merchant.h"
#include "tests/support/payment_fixture.h"
#include "tests/support/stored_sale.h"
#include "tests/support/workstation.h"

namespace paymenttest {
namespace {

using testsupport::HeldMerchant;

using platform::Headless;
using platform::Script;

// Full card numbers written onto the stored records; later tests check that neither the recorded
// control text nor the painted PNG contains the Visa number.
constexpr const char kVisa[] = "4111111111111111";
constexpr const char kMc[] = "5500000000000004";

// One record for AddUs, filled by aggregate initialization in field order, so a braced list can
// stop after any field and the rest keep these defaults; for example {3, "54", 700, 59999, false}
// is unauthorized with settled and batch 0.
struct Us {
    std::uint32_t id;
    const char* code;
    std::int32_t cents;
    std::uint16_t provider;
    // A record starts authorized; the standard set's unauthorized record (id 3, marked queued)
    // never appears in the pending list.
    bool authorized = true;
    // Zero means no settlement date; any other value is passed as the record's settled date, as
    // record 6 does with today's serial.
    std::uint16_t settled = 0;
    std::uint16_t batch = 0;
    // The first row of RowsTotalsAndProviders, using this default, shows "Visa" in its card
    // column; record 2 passes kMc and shows "MC *".
    const char* card = kVisa;
    // Only 'X' matters: AddUs turns it into Keyed(true), and any other character means not keyed.
    char source = 'D';
    bool plan = false;
    const char* identifier = "ID778899";
};

class PendingTransTest : public PendingListTest {
  protected:
    // Adds one merchant row for the provider combo and its "id - name" text; ASSERT_EQ aborts the
    // calling test if Add does not return 1.
    void AddMerchant(std::uint32_t id, const char* name) {
        Base_MERCHANT m(MerchantFile());
        m.Reset();
        m._Id.SetValue(id);
        m._strMerchantName = name;
        ASSERT_EQ(m.Add(), 1);
    }
    // Stores one sale through the StoredSale builder; the holder, patient, approval code, date and
    // time are the same on every record, which is why the expected rows repeat "Sam|Jane
    // Holloway|...|OK1234|".
    void AddUs(const Us& t) {
        testsupport::StoredSale::Us(t.id)
            .Code(t.code)
            .Card(t.card)
            .Holder("Jane", "Holloway")
            .Patient("Sam")
            .Approval("OK1234")
            .Date(SYSDATE::FromParts(3, 2, 2026))
            .Time(80012)
            .AuthAmount(t.cents)
            .Merchant(t.provider)
            .Authorized(t.authorized)
            .Settled(t.settled)
            .Batch(t.batch)
            .Keyed(t.source == 'X')
            .UsFields([&](BaseVISANETTRANS_LIB& r) {
                // Shown in column 8 of the list, the "VisaNet Trans ID" column in mode 0.
                r.Identifier = t.identifier;
                r.IsPaymentPlan.SetValue(t.plan);
            })
            .Add();
    }
    // The standard set: two pending of two providers, and records that never
    // show as pending.
    void AddStandardSet() {
        // Only records 1 and 2 are pending; 3 to 6 fail to qualify in the ways their trailing
        // comments name, and record 6 is the only one the settled view of today shows.
        AddUs({1, "54", 1000, 59999});
        // A "CR" record of 400 cents shows as -4.00, and its batch 3 shows in the first cell
        // ("2:3|"); it is keyed, a plan, on the MC card and under provider 60001.
        AddUs({2, "CR", 400, 60001, true, 0, 3, kMc, 'X', true});
        AddUs({3, "54", 700, 59999, false});                               // queued
        AddUs({4, "CD", 0, 59999, false, 1, 2000});                        // card on file
        AddUs({5, "54", 900, 59999, true, 32, 2500});                      // removed
        AddUs({6, "54", 800, 59999, true, SYSDATE::Today().Serial(), 9});  // settled today
    }
    // Each row reads "<record id>:" then its cells, so a test finds a record's row by that prefix.
    static std::vector<std::string> Rows(CPendingTransDlg& dlg) {
        return ListRows(dlg, kIdcPendingList);
    }
    // Each entry is the shown text, '=', and the item data, for example "All Providers=-1".
    static std::vector<std::string> Combo(CPendingTransDlg& dlg) {
        auto* combo = dlg.Item<platform::ComboBox>(kIdcProviderCombo);
        std::vector<std::string> items;
        for (int i = 0; i < combo->GetCount(); ++i)
            items.push_back(combo->GetText(i) + "=" + std::to_string(combo->GetItemData(i)));
        return items;
    }
    static bool Enabled(CPendingTransDlg& dlg, int id) {
        return dlg.GetDlgItem(id)->IsWindowEnabled();
    }
};

// Three merchants but pending rows for only two providers, so the combo offers one provider with
// nothing to send.
TEST_F(PendingTransTest, RowsTotalsAndProviders) {
    AddMerchant(60001, "North Office");
    AddMerchant(59999, "Main Street");
    AddMerchant(61000, "Lake Clinic");
    AddStandardSet();
    // The arguments seen in these tests: mode 0 shows the United States list (mode 1 heads column
    // 8 "Transaction ID"), and true allows Mark As Settled.
    CPendingTransDlg dlg(HeldMerchant(), 0, true);
    ASSERT_TRUE(dlg.Create());
    // The date column uses SYSDATE format 2, so the expected rows build the same text from the
    // stored date rather than spelling it out.
    const std::string date = SYSDATE(SYSDATE::FromParts(3, 2, 2026)).Format(2).ToStd();
    EXPECT_EQ(
        Rows(dlg),
        (std::vector<std::string>{
            "1:|10.00|Sam|Jane Holloway|59999|OK1234|" + date + "|08:00:12|ID778899|Y|Visa|",
            "2:3|-4.00|Sam|Jane Holloway|60001|OK1234|" + date + "|08:00:12|ID778899|N|MC *|"}));
    auto* list = dlg.Item<platform::ListCtrl>(kIdcPendingList);
    EXPECT_EQ(list->GetColumnHeading(8), "VisaNet Trans ID");
    EXPECT_EQ(list->GetExtendedStyle(), platform::LVS_EX_FULLROWSELECT);
    // The dialog selects row 0 once filled, so the row buttons start enabled whenever a row
    // exists.
    EXPECT_EQ(list->GetNextSelected(-1), 0);
    // The held merchant 59999 comes first, then the other merchants, then "All Providers" with
    // item data -1.
    EXPECT_EQ(Combo(dlg),
              (std::vector<std::string>{"59999 - Main Street=59999", "60001 - North Office=60001",
                                        "61000 - Lake Clinic=61000", "All Providers=-1"}));
    EXPECT_TRUE(Enabled(dlg, kIdcProviderCombo));
    EXPECT_TRUE(dlg.GetDlgItem(kIdcGreenNote)->IsWindowVisible());
    EXPECT_TRUE(Enabled(dlg, kIdcSendToBank));
    // Totals: Visa column 0, MC column 1, Total column 5, rows in storage order.
    const char* visa[] = {"10.00", "0.00", "10.00", "0.00", "10.00", "1", "0", "1"};
    // "# Charges" counts the charges "Charges" sums, not the refund.
    const char* mc[] = {"0.00", "0.00", "0.00", "4.00", "-4.00", "0", "1", "0"};
    // Each total is kIdcTotalsFirst + column * 8 + row; the Total column is column 5, hence the
    // offset 5 * 8 = 40. Its net 6.00 is the Visa charge of 10.00 less the MC refund of 4.00.
    const char* total[] = {"10.00", "0.00", "10.00", "4.00", "6.00", "1", "1", "1"};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(dlg.GetDlgItemText(kIdcTotalsFirst + r), visa[r]) << r;
        EXPECT_EQ(dlg.GetDlgItemText(kIdcTotalsFirst + 8 + r), mc[r]) << r;
        EXPECT_EQ(dlg.GetDlgItemText(kIdcTotalsFirst + 40 + r), total[r]) << r;
    }

    // A provider with no pending row: Send To Bank is off; all providers: on.
    dlg.Item<platform::ComboBox>(kIdcProviderCombo)->Choose("61000 - Lake Clinic");
    // Choosing a combo entry updates SelectedProvider to that entry's item data.
    EXPECT_EQ(dlg.SelectedProvider, 61000);
    EXPECT_FALSE(Enabled(dlg, kIdcSendToBank));
    dlg.Item<platform::ComboBox>(kIdcProviderCombo)->Choose(kAllProviders);
    EXPECT_EQ(dlg.SelectedProvider, -1);
    EXPECT_TRUE(Enabled(dlg, kIdcSendToBank));

    // The settled view of today.
    dlg.CheckDlgButton(kIdcViewSettled, platform::BST_CHECKED);
    // The check state is set first, so the click handler delivered through OnCmdMsg reads the new
    // state and refills the list.
    dlg.OnCmdMsg(kIdcViewSettled, platform::BN_CLICKED);
    ASSERT_EQ(Rows(dlg).size(), 1u);
    // Only record 6, settled today with batch 9, is in today's settled view; its row begins with
    // the id and the batch.
    EXPECT_EQ(Rows(dlg)[0].substr(0, 4), "6:9|");
    EXPECT_FALSE(Enabled(dlg, kIdcProviderCombo));
    // The settled view names its date in the caption, using the same format 2 as the list.
    EXPECT_EQ(dlg.GetWindowText(),
              "Norvale Tollis Settled Transactions - " + SYSDATE::Today().Format(2).ToStd());

    // "View Settled?" once more: the unsettled list under its own title,
    // its providers to choose again.
    dlg.CheckDlgButton(kIdcViewSettled, platform::BST_UNCHECKED);
    dlg.OnCmdMsg(kIdcViewSettled, platform::BN_CLICKED);
    // Back to the two pending records 1 and 2; the settled view has not changed what counts as
    // pending.
    EXPECT_EQ(Rows(dlg).size(), 2u);
    EXPECT_EQ(dlg.GetWindowText(), "Norvale Tollis Pending Transactions");
    EXPECT_TRUE(Enabled(dlg, kIdcProviderCombo));
    dlg.DestroyWindow();
}

// A sale authorized off-line got no processor's id: its cell is empty, not
// a row of zeros.
TEST_F(PendingTransTest, NoTransactionIdShowsAsNone) {
    // A standard pending sale whose only change is an identifier of zeros; the expected empty cell
    // is column 8.
    Us offLine{7, "54", 1000, 59999};
    offLine.identifier = "000000000000000";
    AddUs(offLine);
    CPendingTransDlg dlg(HeldMerchant(), 0, true);
    ASSERT_TRUE(dlg.Create());
    ASSERT_EQ(Rows(dlg).size(), 1u);
    EXPECT_EQ(dlg.Item<platform::ListCtrl>(kIdcPendingList)->GetItemText(0, 8), "");
    dlg.DestroyWindow();
}

TEST_F(PendingTransTest, TheComboByProviderCountAndMode) {
    AddMerchant(59999, "Main Street");
    AddUs({1, "54", 1000, 59999});
    {
        // With one merchant the combo holds only that merchant and no "All Providers" entry, it is
        // disabled, and the note stays hidden.
        CPendingTransDlg one(HeldMerchant(), 0, true);
        ASSERT_TRUE(one.Create());
        EXPECT_EQ(Combo(one), (std::vector<std::string>{"59999 - Main Street=59999"}));
        EXPECT_FALSE(Enabled(one, kIdcProviderCombo));
        EXPECT_FALSE(one.GetDlgItem(kIdcGreenNote)->IsWindowVisible());
        one.DestroyWindow();
    }
    AddMerchant(60001, "North Office");
    {
        // With the fourth argument true the combo has two entries for the two merchants, so it
        // lacks "All Providers"; false as the third argument disables Mark As Settled even though
        // a row exists.
        CPendingTransDlg noAll(HeldMerchant(), 0, false, true);
        ASSERT_TRUE(noAll.Create());
        EXPECT_EQ(Combo(noAll).size(), 2u);
        EXPECT_TRUE(Enabled(noAll, kIdcProviderCombo));
        EXPECT_FALSE(Enabled(noAll, kIdcMarkSettled));
        noAll.DestroyWindow();
    }
    {
        // Mode 1 disables the combo even with two merchants, and renames column 8.
        CPendingTransDlg gateway(HeldMerchant(), 1, true);
        ASSERT_TRUE(gateway.Create());
        EXPECT_FALSE(Enabled(gateway, kIdcProviderCombo));
        EXPECT_EQ(gateway.Item<platform::ListCtrl>(kIdcPendingList)->GetColumnHeading(8),
                  "Transaction ID");
        gateway.DestroyWindow();
    }
}

// A list opened for a merchant other than the one the process holds puts
// that merchant first and chooses it; so does the settlement's list of ids.
TEST_F(PendingTransTest, AListForAnotherMerchantPutsThatMerchantFirst) {
    AddMerchant(59999, "Main Street");
    AddMerchant(60001, "North Office");
    AddStandardSet();
    ASSERT_EQ(Settings().MerchantId, 59999);
    // SelectedProvider already holds 60001 before Create, so it comes from the context passed in,
    // not from the filled combo.
    CPendingTransDlg dlg(MerchantContextOf(60001, Settings(), Settings().DataPath()), 0, true);
    EXPECT_EQ(dlg.SelectedProvider, 60001);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(Combo(dlg),
              (std::vector<std::string>{"60001 - North Office=60001", "59999 - Main Street=59999",
                                        "All Providers=-1"}));
    EXPECT_EQ(dlg.SelectedProvider, 60001);
    EXPECT_TRUE(Enabled(dlg, kIdcSendToBank));
    dlg.DestroyWindow();
    // The settlement's list of merchant ids for 60001 follows the same order as the combo: that
    // merchant first.
    EXPECT_EQ(MerchantFileIds(60001), (std::vector<std::int32_t>{60001, 59999}));
}

TEST_F(PendingTransTest, ViewTransAndSendToBankByTheScriptedUser) {
    AddMerchant(59999, "Main Street");
    AddStandardSet();
    CPendingTransDlg dlg(HeldMerchant(), 0, true);
    std::vector<std::uint32_t> viewed;
    // Replacing this hook records which record View Trans acts on, in place of opening a window.
    dlg.ViewTransaction = [&](std::uint32_t id) { viewed.push_back(id); };
    // The script is queued before DoModal and acted out by the headless backend inside the modal
    // loop; SelectRow 1 picks the second row, record 2.
    Headless().Run(Script()
                       .In(kPendingTransDialog)
                       .SelectRow(kIdcPendingList, 1)
                       .Click(kIdcViewTrans)
                       .Click(kIdcSendToBank));
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(Headless().Failure(), "");
    // The viewed id comes from the chosen row's item data, not from the row index.
    EXPECT_EQ(viewed, (std::vector<std::uint32_t>{2}));
    EXPECT_TRUE(dlg.SendChosen);
    // Choosing record 2, of provider 60001, does not move the provider; Send To Bank keeps the
    // combo's 59999.
    EXPECT_EQ(dlg.SelectedProvider, 59999);
    // Only the dialog itself closed, and under its pending caption.
    const auto closed = Headless().Closed();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].caption, "Norvale Tollis Pending Transactions");
    // Across every recorded control, the full Visa number appears in no text.
    for (const platform::RecordEntry& e : Headless().Record())
        for (const platform::RecordedControl& c : e.controls)
            EXPECT_EQ(c.text.find(kVisa), std::string::npos);
}

// View Trans and Mark As Settled act on the chosen row: with no row to
// choose they are greyed (Mark As Settled also when the caller forbids it).
TEST_F(PendingTransTest, TheRowButtonsAreGreyedWithoutARow) {
    AddMerchant(59999, "Main Street");
    // The record added on the true pass stays for the remaining passes, so rows cannot run before
    // no rows.
    for (const bool rows : {false, true}) {
        SCOPED_TRACE(rows);
        if (rows) AddUs({1, "54", 1000, 59999});
        for (const bool allowed : {false, true}) {
            CPendingTransDlg dlg(HeldMerchant(), 0, allowed);
            ASSERT_TRUE(dlg.Create());
            EXPECT_EQ(Enabled(dlg, kIdcViewTrans), rows);
            // Mark As Settled needs both a chosen row and the caller's permission.
            EXPECT_EQ(Enabled(dlg, kIdcMarkSettled), rows && allowed);
            dlg.DestroyWindow();
        }
    }
}

TEST_F(PendingTransTest, MarkAsSettled) {
    AddMerchant(59999, "Main Street");
    struct Case {
        const char* name;
        int answer;
        bool settledMeanwhile;
        std::vector<std::string> boxes;
        bool markedByDialog;
    };
    // Each case adds a new record, so ids 11 to 14 are used in order; records the dialog left
    // pending stay listed in later cases.
    const Case cases[] = {
        {"yes", platform::IDYES, false, {kMarkSettledQuestion}, true},
        {"no", platform::IDNO, false, {kMarkSettledQuestion}, false},
        // No is the default: Enter alone marks nothing.
        {"enter", 0, false, {kMarkSettledQuestion}, false},
        {"settled by another workstation after the list was filled",
         platform::IDYES,
         true,
         {kMarkSettledQuestion, kAlreadySettled},
         false},
    };
    // Starts at 10 and is incremented before each case, so the first case uses 11.
    std::uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        ++id;
        AddUs({id, "54", 1000, 59999});
        CPendingTransDlg dlg(HeldMerchant(), 0, true);
        ASSERT_TRUE(dlg.Create());
        auto* list = dlg.Item<platform::ListCtrl>(kIdcPendingList);
        int row = -1;
        // Earlier cases can leave pending rows, so the row is found by item data, not assumed to
        // be 0.
        for (int r = 0; r < list->GetItemCount(); ++r)
            if (static_cast<std::uint32_t>(list->GetItemData(r)) == id) row = r;
        ASSERT_GE(row, 0);
        list->SelectRow(row);
        // Another handle settles the record after the dialog filled its list, so the dialog still
        // shows it and only learns of it when it acts.
        if (c.settledMeanwhile) {
            BaseVISANETTRANS_LIB other(CCFile());
            ASSERT_GT(other.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), false, {id}), 0);
            other.DateSettled.SetSerial(SYSDATE::FromParts(1, 3, 2026));
            other.wBatchNum.SetValue(41);
            ASSERT_EQ(other.Update(), 1);
            other.UnlockRecord();
        }
        // A non-zero answer presses that button; 0 presses Enter, which takes the box's default;
        // with settledMeanwhile a second box, the already-settled notice, is answered OK.
        Script script = Script().InBox();
        if (c.answer != 0)
            script.Answer(c.answer);
        else
            script.Enter();
        if (c.settledMeanwhile) script.InBox().Answer(platform::IDOK);
        Headless().Run(script);
        // The handler runs synchronously here, so the boxes and the stored record can be checked
        // right after it.
        dlg.OnCmdMsg(kIdcMarkSettled, platform::BN_CLICKED);
        EXPECT_EQ(Headless().Failure(), "");
        std::vector<std::string> boxes;
        for (const platform::ShownBox& box : Headless().Boxes()) boxes.push_back(box.text);
        EXPECT_EQ(boxes, c.boxes);
        BaseVISANETTRANS_LIB stored(CCFile());
        ASSERT_GT(stored.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), true, {id}), 0);
        if (c.markedByDialog) {
            EXPECT_EQ(stored.DateSettled.Serial(), SYSDATE::Today().Serial());
            // A manual settlement stores today's date, batch 0 and ManualSettle 'Y', and writes a
            // line to the vital log.
            EXPECT_EQ(stored.wBatchNum.Value(), 0);
            EXPECT_EQ(stored.ManualSettle.Value(), 'Y');
            EXPECT_NE(FileBytes("QNVital.log")
                          .find("**** Transaction ID number " + std::to_string(id) +
                                " was settled manually ****\r\n"),
                      std::string::npos);
        } else if (c.settledMeanwhile) {
            // The dialog saw the record already settled, so it neither marks it manually nor
            // replaces the batch 41 written by the other handle.
            EXPECT_EQ(stored.wBatchNum.Value(), 41);  // the other settlement's batch stays
            EXPECT_NE(stored.ManualSettle.Value(), 'Y');
        } else {
            EXPECT_TRUE(stored.DateSettled.IsEmpty());
        }
        bool listed = false;
        for (const std::string& r : Rows(dlg))
            listed = listed || r.rfind(std::to_string(id) + ":", 0) == 0;
        // A row leaves the list when the dialog marks it or finds it already settled; after "no"
        // or Enter it stays.
        EXPECT_EQ(listed, !c.markedByDialog && !c.settledMeanwhile);
        dlg.DestroyWindow();
    }
    // Already settled when the user asks (the list of another moment).
    Headless().Clear();
    // Record 30 is settled after Create with only a date, no batch, and the dialog still reports
    // it as already settled.
    AddUs({30, "54", 1000, 59999});
    CPendingTransDlg dlg(HeldMerchant(), 0, true);
    ASSERT_TRUE(dlg.Create());
    {
        BaseVISANETTRANS_LIB other(CCFile());
        ASSERT_GT(other.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), false, {30u}), 0);
        other.DateSettled.SetSerial(SYSDATE::FromParts(1, 3, 2026));
        ASSERT_EQ(other.Update(), 1);
        other.UnlockRecord();
    }
    auto* list = dlg.Item<platform::ListCtrl>(kIdcPendingList);
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (list->GetItemData(r) == 30) list->SelectRow(r);
    Headless().Run(Script().InBox().Answer(platform::IDYES).InBox().Answer(platform::IDOK));
    dlg.OnCmdMsg(kIdcMarkSettled, platform::BN_CLICKED);
    std::vector<std::string> boxes;
    for (const platform::ShownBox& box : Headless().Boxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, (std::vector<std::string>{kMarkSettledQuestion, kAlreadySettled}));
    dlg.DestroyWindow();
}

// A sale whose void went out without an answer shows "VOID?"; "Mark As
// Settled" on it asks whether the bank voided it: yes stores it voided (it
// leaves the list), no puts it back to wait for settlement, cancel leaves it.
TEST_F(PendingTransTest, AVoidWithoutAnAnswerIsDecidedByTheOperator) {
    const struct {
        std::uint32_t id;
        int answer;
        bool listed;     // still pending afterwards
        bool stillVoid;  // still shown "VOID?"
    } cases[] = {
        {51, platform::IDYES, false, false},
        {52, platform::IDNO, true, false},
        {53, platform::IDCANCEL, true, true},
    };
    // The outbox lives in the held merchant's data folder, so entries written there are the ones
    // the dialog reads.
    const std::string folder = DataFolderOf(HeldMerchant());
    // All three records and their void entries are written before any dialog opens, so each dialog
    // lists whichever of them are still pending.
    for (const auto& c : cases) {
        AddUs({c.id, "54", 1000, 59999});
        OutboxEntry e;
        e.request = OutboxRequest::Void;
        e.linkedId = c.id;
        e.cents = 1000;
        // Each void is first recorded as sending, then marked unknown, which is the state that
        // shows kVoidUnknownBatchText in the row's first cell.
        ASSERT_TRUE(OutboxSending(folder, e));
        ASSERT_TRUE(OutboxUnknown(folder, Country::Us, c.id, OutboxRequest::Void));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Headless().Clear();
        CPendingTransDlg dlg(HeldMerchant(), 0, true);
        ASSERT_TRUE(dlg.Create());
        auto* list = dlg.Item<platform::ListCtrl>(kIdcPendingList);
        for (int r = 0; r < list->GetItemCount(); ++r)
            if (list->GetItemData(r) == c.id) list->SelectRow(r);
        const std::string shown = std::to_string(c.id) + ":" + kVoidUnknownBatchText + "|";
        // Returns the row of this case's record, or an empty string once it has left the list.
        auto row = [&] {
            for (const std::string& r : Rows(dlg))
                if (r.rfind(std::to_string(c.id) + ":", 0) == 0) return r;
            return std::string();
        };
        ASSERT_EQ(row().rfind(shown, 0), 0u) << row();
        Headless().Run(Script().InBox().Answer(c.answer));
        dlg.OnCmdMsg(kIdcMarkSettled, platform::BN_CLICKED);
        std::vector<std::string> boxes;
        for (const platform::ShownBox& box : Headless().Boxes()) {
            boxes.push_back(box.text);
            // Enter alone decides nothing.
            EXPECT_NE(box.flags & platform::MB_DEFBUTTON3, 0u);
        }
        EXPECT_EQ(boxes, std::vector<std::string>{kVoidDecisionQuestion});
        EXPECT_EQ(!row().empty(), c.listed) << row();
        EXPECT_EQ(row().rfind(shown, 0) == 0, c.stillVoid) << row();
        dlg.DestroyWindow();
        BaseVISANETTRANS_LIB stored(CCFile());
        ASSERT_GT(stored.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), true, {c.id}), 0);
        // Only "yes" stores the sale voided, with response code "XX"; none of the answers stores a
        // manual settlement.
        EXPECT_EQ(std::string(stored.ResponseCode.GetText()) == "XX", c.answer == platform::IDYES);
        EXPECT_NE(stored.ManualSettle.Value(), 'Y');
    }
}

TEST_F(PendingTransTest, MarkAsSettledOfARecordLockedByAnotherProcess) {
    AddMerchant(59999, "Main Street");
    AddUs({40, "54", 1000, 59999});
    // A child process locks record 40 and sends 'x' once it holds the lock; Tell later lets it
    // release and exit, and Wait expects exit code 0.
    testsupport::AnotherWorkstationProcess child(testsupport::HoldUsTransaction(40));
    ASSERT_EQ(child.Hear(), 'x');
    // The library files are opened in this process as well, while the child's lock is held.
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    CPendingTransDlg dlg(HeldMerchant(), 0, true);
    ASSERT_TRUE(dlg.Create());
    dlg.Item<platform::ListCtrl>(kIdcPendingList)->SelectRow(0);
    Headless().Clear();
    // Yes to the question, then OK for whatever box follows; the checks require the question first
    // and no already-settled box.
    Headless().Run(Script().InBox().Answer(platform::IDYES).InBox().Answer(platform::IDOK));
    dlg.OnCmdMsg(kIdcMarkSettled, platform::BN_CLICKED);
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
    const auto boxes = Headless().Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, kMarkSettledQuestion);
    for (const platform::ShownBox& box : boxes) EXPECT_NE(box.text, kAlreadySettled);
    // A lock failure is logged, and the record keeps no settled date, no manual flag and its row
    // in the list.
    EXPECT_NE(FileBytes("QNVital.log").find("Cannot Lock the Visanet record\r\n"),
              std::string::npos);
    EXPECT_EQ(FileBytes("QNVital.log").find("was settled manually"), std::string::npos);
    BaseVISANETTRANS_LIB stored(CCFile());
    ASSERT_GT(stored.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), true, {40u}), 0);
    EXPECT_TRUE(stored.DateSettled.IsEmpty());
    EXPECT_NE(stored.ManualSettle.Value(), 'Y');
    EXPECT_EQ(Rows(dlg).size(), 1u);
    dlg.DestroyWindow();
}

// Pixel colours of the painted list: row 0 of the selected provider (and
// selected), row 1 of another provider.
TEST_F(PendingTransTest, TheListPaintsTheSelectedProvidersRowsGreen) {
    AddMerchant(59999, "Main Street");
    AddMerchant(60001, "North Office");
    AddUs({1, "54", 1000, 59999});
    AddUs({2, "54", 500, 60001});
    AddUs({3, "54", 700, 59999});
    // Mode 0 colours rows by provider; mode 1 is checked for the same pixels without that
    // colouring.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CPendingTransDlg dlg(HeldMerchant(), mode, true);
        ASSERT_TRUE(dlg.Create());
        auto* list = dlg.Item<platform::ListCtrl>(kIdcPendingList);
        if (mode == 1) {
            // The gateway file is empty: the United States rows are copied in
            // to see the colours of mode 1.
            CPendingTransDlg us(HeldMerchant(), 0, true);
            ASSERT_TRUE(us.Create());
            auto* from = us.Item<platform::ListCtrl>(kIdcPendingList);
            for (int r = 0; r < from->GetItemCount(); ++r) {
                list->InsertItem(r, from->GetItemText(r, 0));
                for (int c = 1; c < from->GetColumnCount(); ++c)
                    list->SetItemText(r, c, from->GetItemText(r, c));
            }
            // Copied rows are not selected by the dialog, so row 0 is selected by hand to compare
            // the highlight with mode 0.
            list->SetItemState(0, platform::LVIS_SELECTED, platform::LVIS_SELECTED);
            us.DestroyWindow();
        }
        // The list is painted into a 64-pixel-high image, and pixels at x = 2 and y = 2, 18 and 34
        // fall in rows 0, 1 and 2, which are records 1, 2 and 3 in storage order.
        platform::ImageDC image(kPendingListWidth, 64);
        list->OnPaint(image);
        if (mode == 0) {
            // The PNG is written to disk only to search its bytes for the card number, and is
            // removed afterwards.
            const std::string png = PathOf("pending.png");
            ASSERT_TRUE(image.WritePng(png));
            EXPECT_EQ(FileBytes("pending.png").find(kVisa), std::string::npos);
            std::filesystem::remove(png);
            EXPECT_EQ(image.GetPixel(2, 2), platform::RGB(32, 178, 170));  // selected
            // Record 2, of provider 60001, is not the selected provider's, so it keeps the window
            // colour.
            EXPECT_EQ(image.GetPixel(2, 18), platform::GetSysColor(platform::COLOR_WINDOW));
            // Record 3 is unselected but belongs to the selected provider 59999.
            EXPECT_EQ(image.GetPixel(2, 34), platform::RGB(152, 251, 152));  // provider's
        } else {
            // In mode 1 the selected row uses the system highlight, and a 59999 row keeps the
            // window colour.
            EXPECT_EQ(image.GetPixel(2, 2), platform::GetSysColor(platform::COLOR_HIGHLIGHT));
            EXPECT_EQ(image.GetPixel(2, 34), platform::GetSysColor(platform::COLOR_WINDOW));
        }
        dlg.DestroyWindow();
    }
}

TEST_F(PendingTransTest, TheButtonsArePaintedButtonsWithTheirTips) {
    AddMerchant(59999, "Main Street");
    // Created with false, so Mark As Settled must stay disabled even though the painted buttons
    // are set up.
    CPendingTransDlg dlg(HeldMerchant(), 0, false);
    ASSERT_TRUE(dlg.Create());
    const struct {
        int id;
        const char* tip;
    } kTips[] = {
        {kIdcViewTrans, "View the selected transaction"},
        {kIdcMarkSettled, "Mark the selected transaction as settled"},
        {kIdcViewRefresh, "View the previously settled transactions for the date specified"},
        {kIdcPrintPending, "Print the pending settlement transactions"},
        {kIdcSendToBank, "Start the settlement process with the bank"},
        {platform::IDCANCEL, "Close the window"},
    };
    std::vector<platform::Rect> taken;
    for (const auto& c : kTips) {
        SCOPED_TRACE(c.id);
        // The cast fails, giving nullptr, unless the control is a CBMButton.
        auto* button = dynamic_cast<CBMButton*>(dlg.GetDlgItem(c.id));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetToolTip().GetToolText(*button), c.tip);
        // Each button has a place of its own, where the user's click lands.
        const platform::Rect at = button->GetWindowRect();
        EXPECT_GT(at.Width(), 0);
        for (const platform::Rect& other : taken)
            EXPECT_TRUE(at.left >= other.right || at.right <= other.left ||
                        at.top >= other.bottom || at.bottom <= other.top);
        taken.push_back(at);
    }
    // The caller's choice still disables Mark As Settled.
    EXPECT_FALSE(Enabled(dlg, kIdcMarkSettled));
    dlg.DestroyWindow();

    // The transaction view's Close button is painted too, in a place of
    // its own (the view's tests close it with a click).
    CViewCCTrans view(Settings().GetCountryMode());
    ASSERT_TRUE(view.Create());
    auto* close = dynamic_cast<CBMButton*>(view.GetDlgItem(platform::IDOK));
    ASSERT_NE(close, nullptr);
    EXPECT_GT(close->GetWindowRect().Width(), 0);
    view.DestroyWindow();
    // And the settled-date dialog's OK and Cancel.
    CGetDateSettledDlg dates;
    ASSERT_TRUE(dates.Create());
    // Both buttons of the settled-date dialog must be CBMButton instances.
    for (const int id : {platform::IDOK, platform::IDCANCEL})
        EXPECT_NE(dynamic_cast<CBMButton*>(dates.GetDlgItem(id)), nullptr) << id;
    dates.DestroyWindow();
}

}  // namespace
}  // namespace paymenttest
