// The settlement run on records written by the record classes: the
// batch-number pass, the batches, and the send dialog against the
// settlement host behind the modem simulator (and the HTTPS processor),
// driven by the scripted user.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/cards/SendSettleDlg.h"
#include "QN_TEKRA/cards/SettlementDlg.h"
#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/controls.h"
#include "platform/window/script.h"
#include "tests/cards/settlement_fixture.h"
#include "tests/support/held_merchant.h"
#include "tests/support/stored_sale.h"
#include "tests/support/workstation.h"

namespace settlementtest {
namespace {

using testsupport::HeldMerchant;

using namespace tekra;
using platform::Headless;
using platform::Script;

// Drives the settlement run over stored records: the batch-number pass that gives each provider
// one batch number, batch preparation with its cent figures, and the send dialog that transmits
// batches to a simulated dial-up host or an HTTPS processor and marks what was accepted. Tests
// store records, usually run RunBatchNumberPass, start a peer whose JSON script decides each
// batch's answer, then run a dialog under a scripted user through RunSend. Results are read from
// the peer's transcript, the dialog's list and fields, the log, and each record's stored batch and
// settle day. The HTTPS subclass adds a processor peer, link settings and Canadian records.
class SettlementRunTest : public SettlementFixture {
  protected:
    // The record kinds the settlement host received, in order, a batch a
    // word ("HPDDT").
    static std::vector<std::string> Batches(const testsupport::ModemPeer& modem) {
        // Only record events count; an H record opens a new string and each record's kind letter
        // is appended, so a full batch reads HPDDT. Records before the first H are dropped.
        std::vector<std::string> batches;
        for (const std::string& line : modem.Transcript()) {
            if (line.find(R"("event": "record")") == std::string::npos) continue;
            const std::string kind = testsupport::TranscriptText(line, "kind");
            if (kind == "H") batches.emplace_back();
            if (!batches.empty()) batches.back() += kind;
        }
        return batches;
    }
    // Each batch's records as the host received them, 7-bit text ('*' for
    // a byte the transcript keeps back).
    static std::vector<std::string> BatchTexts(const testsupport::ModemPeer& modem) {
        // Batches are split as in Batches; each hex pair becomes one character with its top bit
        // cleared, and a ** pair, a byte the transcript withholds, becomes '*'. A lone trailing
        // digit is skipped by the i + 1 bound.
        std::vector<std::string> batches;
        for (const std::string& line : modem.Transcript()) {
            if (line.find(R"("event": "record")") == std::string::npos) continue;
            if (testsupport::TranscriptText(line, "kind") == "H") batches.emplace_back();
            if (batches.empty()) continue;
            const std::string hex = testsupport::TranscriptText(line, "hex");
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                const std::string pair = hex.substr(i, 2);
                batches.back() +=
                    pair == "**" ? '*' : static_cast<char>(std::stoi(pair, nullptr, 16) & 0x7F);
            }
        }
        return batches;
    }
    static int Failures(const testsupport::ModemPeer& modem) {
        int failures = 0;
        for (const std::string& line : modem.Transcript())
            if (line.find(R"("event": "failure")") != std::string::npos) ++failures;
        return failures;
    }
    static std::vector<std::string> ListLines(CSendSettleDlg& dialog) {
        // An empty list comes back when the dialog has no list control.
        std::vector<std::string> lines;
        auto* list = dialog.Item<platform::ListBox>(kIdcSettleList);
        for (int i = 0; list && i < list->GetCount(); ++i) lines.push_back(list->GetText(i));
        return lines;
    }
    // Runs the send dialog for both providers; the user presses OK once
    // the run is over.
    void RunSend(CSendSettleDlg& dialog, Script script = Script()) {
        // The given script's steps run first; a final OK click in the send dialog ends the run,
        // and DoModal must return IDOK with no script failure.
        Headless().Run(script.In(kSendSettleDialog).Click(platform::IDOK));
        EXPECT_EQ(dialog.DoModal(), platform::IDOK) << Headless().Failure();
        EXPECT_EQ(Headless().Failure(), "");
    }
};

TEST_F(SettlementRunTest, ThePassGivesEachProviderOneNumberAndLeavesTheRestAlone) {
    AddAll(kTwoProviders);
    AddAll(kUntouchable);
    // Records with batch 999 for the default provider and for 61000.
    AddUs({5, "54", 100, kDefaultMerchantId, 999});
    AddUs({6, "54", 100, 61000, 999});
    const auto before = Images(kUntouchable);
    // The counter is read before the pass so the new numbers can be expected as counter + 1 and
    // counter + 2.
    const std::uint16_t counter = Settings().TakeNextBatchID();
    // Provider -1 runs the pass for every provider; the result maps each provider to the number it
    // now uses.
    const auto numbers = RunBatchNumberPass(Dir(), Country::Us, -1, Settings());
    // 7 and 9 become 7; 999 and 0 are never a provider's number: those
    // providers take the counter's next ones.
    EXPECT_EQ(numbers, (std::map<std::int32_t, std::uint16_t>{
                           {kDefaultMerchantId, 7},
                           {kSecond, static_cast<std::uint16_t>(counter + 1)},
                           {61000, static_cast<std::uint16_t>(counter + 2)}}));
    EXPECT_EQ(StoredOf(2), (Stored{7, 0}));
    EXPECT_EQ(StoredOf(5), (Stored{7, 0}));
    EXPECT_EQ(StoredOf(3), (Stored{static_cast<std::uint16_t>(counter + 1), 0}));
    // The untouchable records' images must come out unchanged.
    EXPECT_EQ(Images(kUntouchable), before);
    // A pass for one provider changes only its records.
    AddUs({7, "54", 100, kSecond, 0});
    AddUs({8, "54", 100, kDefaultMerchantId, 0});
    RunBatchNumberPass(Dir(), Country::Us, kSecond, Settings());
    EXPECT_EQ(StoredOf(7).batch, counter + 1);
    EXPECT_EQ(StoredOf(8).batch, 0);
}

TEST_F(SettlementRunTest, BatchFiguresSumChargesAndRefundsInCents) {
    struct Case {
        std::vector<Us> records;
        std::int64_t hash, net, charges, refunds;
    };
    // hash adds charges and refunds, net subtracts refunds from charges: a 25.01 refund and a
    // 10.00 sale give hash 2501 + 1000 = 3501 and net 1000 - 2501 = -1501.
    const Case cases[] = {
        {{{1, "CR", 1000, kDefaultMerchantId, 7}, {2, "54", 2500, kDefaultMerchantId, 7}},
         3500,
         1500,
         2500,
         1000},
        {{{3, "CR", 2501, kDefaultMerchantId, 7}, {4, "54", 1000, kDefaultMerchantId, 7}},
         3501,
         -1501,
         1000,
         2501},
        {{{5, "54", 1, kDefaultMerchantId, 7}}, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        for (const Us& t : c.records) AddUs(t);
        // Each case's records share batch 7 of the default provider, so exactly one batch must
        // come back holding all of them.
        const auto batches = PrepareBatches(Dir(), Country::Us, {kDefaultMerchantId});
        ASSERT_EQ(batches.size(), 1u);
        const PreparedBatch& b = batches[0];
        EXPECT_EQ(b.hashCents, c.hash);
        EXPECT_EQ(b.netCents, c.net);
        EXPECT_EQ(b.chargeCents, c.charges);
        EXPECT_EQ(b.refundCents, c.refunds);
        EXPECT_EQ(b.linkedIds.size(), c.records.size());
        // Out of the way of the next case.
        MarkBatchSettled(Country::Us, b);
    }
}

TEST_F(SettlementRunTest, ADialUpRunSettlesEachProvidersBatchAndOnlyWhatItSent) {
    AddAll(kTwoProviders);
    AddAll(kUntouchable);
    const auto before = Images(kUntouchable);
    // The host script lists two batches with no special code; the test expects both to be
    // accepted.
    testsupport::ModemPeer modem(Dir(), R"({"host": "settle", "batches": [{}, {}]})");
    ASSERT_TRUE(modem.Ready());
    const auto numbers = RunBatchNumberPass(Dir(), Country::Us, -1, Settings());
    const std::uint16_t second = numbers.at(kSecond);
    // Provider -1 with both providers listed; the first batch sent is the default provider's, the
    // second carries the other merchant's name.
    CSendSettleDlg dialog(HeldMerchant(0), -1, {kDefaultMerchantId, kSecond});
    RunSend(dialog);

    EXPECT_EQ(Batches(modem), (std::vector<std::string>{"HPDDT", "HPDDT"}));
    EXPECT_EQ(Failures(modem), 0);
    // Each batch under its own merchant, the second one's American Express
    // location detail too, whichever merchant the process holds.
    const std::vector<std::string> texts = BatchTexts(modem);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].find("HARBOR"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("HARBOR DENTAL            "), std::string::npos) << texts[1];
    // Name and address, each filled to 38.
    const std::string location = "@@b@B01101654141HARBOR DENTAL" + std::string(25, ' ') +
                                 "9 HARBOR WAY" + std::string(26, ' ');
    EXPECT_NE(texts[1].find(location), std::string::npos) << texts[1];
    EXPECT_EQ(texts[1].find("BRIGHT SMILE"), std::string::npos) << texts[1];
    // Sent records keep their pass numbers and take today as settle day.
    for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), (Stored{7, Today()})) << id;
    for (std::uint32_t id : {3u, 4u}) EXPECT_EQ(StoredOf(id), (Stored{second, Today()})) << id;
    EXPECT_EQ(Images(kUntouchable), before);
    // AcceptedText lists the accepted batch numbers in sending order, one blank apart.
    EXPECT_EQ(dialog.AcceptedText, "7 " + std::to_string(second));
    const std::vector<std::string> list = ListLines(dialog);
    EXPECT_EQ(list.front(), kPreparingText);
    EXPECT_NE(std::find(list.begin(), list.end(), "CONNECTING TO THE BANK..."), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), "Batch 7: ACCEPTED"), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), "Batch " + std::to_string(second) + ": ACCEPTED"),
              list.end());
    EXPECT_TRUE(LogHas("***** Settlement Transaction  *****\n"));
    EXPECT_TRUE(LogHas("***** Batch No. 7 *****\n"));
    EXPECT_TRUE(LogHas("***** 7 ACCEPTED *****\n"));
}

TEST_F(SettlementRunTest, ADuplicateGoesBackToBatchZeroAndNothingAfterItIsSent) {
    AddAll(kTwoProviders);
    // Code Q makes the host answer the first batch as a duplicate; the script confirms the
    // duplicate box.
    testsupport::ModemPeer modem(Dir(), R"({"host": "settle", "batches": [{"code": "Q"}, {}]})");
    ASSERT_TRUE(modem.Ready());
    const std::uint16_t second = RunBatchNumberPass(Dir(), Country::Us, -1, Settings()).at(kSecond);
    CSendSettleDlg dialog(HeldMerchant(0), -1, {kDefaultMerchantId, kSecond});
    RunSend(dialog, Script().InBox(kDuplicateBatchCaption).Answer(platform::IDOK));

    // The run stops at the duplicate, so the second batch is never sent.
    EXPECT_EQ(Batches(modem), (std::vector<std::string>{"HPDDT"}));
    EXPECT_TRUE(BoxShown(kDuplicateBatchBox));
    // The duplicate batch's records go back to batch 0 unsettled; the second provider's records
    // keep their pass number.
    for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), (Stored{0, 0})) << id;
    for (std::uint32_t id : {3u, 4u}) EXPECT_EQ(StoredOf(id), (Stored{second, 0})) << id;
    EXPECT_EQ(dialog.Duplicates, (std::vector<std::int32_t>{7}));
    const std::vector<std::string> list = ListLines(dialog);
    EXPECT_NE(std::find(list.begin(), list.end(),
                        "Batch 7: DUPLICATE Batch Number NOT SETTLED (view log)"),
              list.end());
    // Each record of the duplicate batch is logged with its patient and amount.
    EXPECT_TRUE(
        LogHas("\tDuplicate CC Trans NOT MARKED AS SETTLED: Pat Name: Pat1,   Amount: "
               "25.00\n"));
    EXPECT_TRUE(
        LogHas("\tDuplicate CC Trans NOT MARKED AS SETTLED: Pat Name: Pat2,   Amount: "
               "10.00\n"));
    // The processor holds that batch: no later pass or batch takes them
    // up again by itself.
    EXPECT_EQ(RunBatchNumberPass(Dir(), Country::Us, kDefaultMerchantId, Settings())
                  .count(kDefaultMerchantId),
              0u);
    // Records held as duplicates are skipped by the pass, which gives the default provider no
    // number, and by PrepareBatches, and DuplicateHeldIds lists exactly them.
    EXPECT_TRUE(PrepareBatches(Dir(), Country::Us, {kDefaultMerchantId}).empty());
    EXPECT_EQ(DuplicateHeldIds(Dir(), Country::Us), (std::set<std::uint32_t>{1, 2}));
}

TEST_F(SettlementRunTest, ARejectedDetailIsDescribedByItsPositionWithinTheBatch) {
    struct Case {
        const char* error;  // after the batch number: type, sequence, kind, field, data
        const char* described;
    };
    // A batch goes out as H P D D T, so positions 3 and 4 are its two detail records, Pat1 then
    // Pat2; position 9 lies past the batch, so the log falls back to the plain field message.
    const Case cases[] = {
        {"V0003D25000001234", "Pat ID = Pat1, Amount = 25.00, Date = "},
        {"V0004D25000001234", "Pat ID = Pat2, Amount = 10.00, Date = "},
        {"V0009D25000001234", nullptr},  // past the batch: the plain text
    };
    AddAll(kTwoProviders);
    // The pass gives the default provider batch 7; the records stay unsettled after each
    // rejection, so every case resends the same batch.
    RunBatchNumberPass(Dir(), Country::Us, -1, Settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case gets its own folder and modem peer, reset and removed at its end so the next
        // case starts with a fresh transcript.
        const std::string folder = PathOf(std::string("case") + c.error);
        std::filesystem::create_directories(folder);
        auto modem = std::make_unique<testsupport::ModemPeer>(
            folder, std::string(R"({"host": "settle", "batches": [{"code": "R", "error": ")") +
                        c.error + R"("}]})");
        ASSERT_TRUE(modem->Ready());
        CSendSettleDlg dialog(HeldMerchant(0), kDefaultMerchantId, {kDefaultMerchantId});
        RunSend(dialog);
        EXPECT_EQ(dialog.Rejected, (std::vector<std::int32_t>{7}));
        const std::vector<std::string> list = ListLines(dialog);
        EXPECT_NE(std::find(list.begin(), list.end(),
                            "Batch 7: DECLINED - Re-Try or call technical support"),
                  list.end());
        EXPECT_TRUE(LogHas("***** 7 REJECTED *****\n"));
        const std::string plain =
            "INVALID VALUE \"000001234\" IN FIELD \"Authorized Amount\" OF DETAIL RECORD";
        // A described line is matched as a prefix only; the date that follows it is not checked.
        const std::string line = c.described ? std::string(c.described) : std::string();
        if (c.described)
            EXPECT_TRUE(Log().find("\t**** " + line) != std::string::npos);
        else
            EXPECT_TRUE(LogHas("\t**** " + plain + " ****\n"));
        // The status field must carry the retry note after a rejection.
        EXPECT_NE(dialog.GetDlgItemText(kIdcSettleStatus).find(kRetryNote), std::string::npos);
        for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), (Stored{7, 0}));
        modem.reset();
        std::filesystem::remove_all(folder);
    }
}

TEST_F(SettlementRunTest, AFailedRunKeepsWhatWasAcceptedAndLeavesTheRestPending) {
    struct Case {
        const char* name;
        const char* script;
        bool firstSettled;
    };
    const Case cases[] = {
        // The host hangs up instead of opening the second batch.
        {"second-silent", R"({"host": "settle", "batches": [{}, {"eot_after": "start"}]})", true},
        // Every dial busy: nothing is sent. The user gives up once told the
        // host is unavailable (a click before that raced the dials).
        {"busy", R"({"default": "busy"})", false},
    };
    AddAll(kTwoProviders);
    AddAll(kUntouchable);
    const std::uint16_t second = RunBatchNumberPass(Dir(), Country::Us, -1, Settings()).at(kSecond);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Images are taken per case, so the busy case checks only that its own run changed
        // nothing.
        const auto before = Images(kTwoProviders);
        const std::string folder = PathOf(c.name);
        std::filesystem::create_directories(folder);
        auto modem = std::make_unique<testsupport::ModemPeer>(folder, c.script);
        ASSERT_TRUE(modem->Ready());
        CSendSettleDlg dialog(HeldMerchant(0), -1, {kDefaultMerchantId, kSecond});
        Script script;
        // For the busy case the script first accepts the unavailable-host box and only then
        // cancels; the other case ends with a single OK.
        if (!c.firstSettled)
            script.InBox().Answer(platform::IDOK).In(kSendSettleDialog).Click(platform::IDCANCEL);
        Headless().Run(c.firstSettled ? script.In(kSendSettleDialog).Click(platform::IDOK)
                                      : script);
        dialog.DoModal();
        EXPECT_EQ(Headless().Failure(), "");
        if (c.firstSettled) {
            // The first batch stays marked even though the second was never answered.
            for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), (Stored{7, Today()}));
            for (std::uint32_t id : {3u, 4u}) EXPECT_EQ(StoredOf(id), (Stored{second, 0}));
            EXPECT_EQ(dialog.AcceptedText, "7");
        } else {
            // Both dial attempts were busy, so no record reached the host.
            EXPECT_TRUE(BoxShown("VisaNet Host is unavailable. Dial attempts: 2"));
            EXPECT_EQ(Images(kTwoProviders), before);
            EXPECT_EQ(Batches(*modem), std::vector<std::string>{});
        }
        modem.reset();
        std::filesystem::remove_all(folder);
    }
}

TEST_F(SettlementRunTest, MissingProviderSettingsStopTheRunBeforeAnyDial) {
    AddAll(kTwoProviders);
    // Removing one provider's settings file must stop the run before dialling: a box, a log line,
    // no batch and unchanged records.
    std::filesystem::remove(PathOf("Merchant_60001.ini"));
    testsupport::ModemPeer modem(Dir(), R"({"host": "settle", "batches": [{}, {}]})");
    ASSERT_TRUE(modem.Ready());
    RunBatchNumberPass(Dir(), Country::Us, -1, Settings());
    const auto before = Images(kTwoProviders);
    CSendSettleDlg dialog(HeldMerchant(0), -1, {kDefaultMerchantId, kSecond});
    RunSend(dialog, Script().InBox(kServiceCaption).Answer(platform::IDOK));
    EXPECT_TRUE(BoxShown(kCouldNotLoadSettlementSettings));
    EXPECT_TRUE(LogHas("***** ERROR - Could not Load Settings: Send Settle Dialog *****\n"));
    EXPECT_EQ(Batches(modem), std::vector<std::string>{});
    EXPECT_EQ(Images(kTwoProviders), before);
}

TEST_F(SettlementRunTest, NothingPendingSaysSoAndLetsTheUserClose) {
    AddAll(kUntouchable);
    // Only untouchable records are stored, so for each held-merchant argument the dialog finds
    // nothing to send and shows the no-unsettled text.
    for (int mode : {0, 1}) {
        CSendSettleDlg dialog(HeldMerchant(mode), kDefaultMerchantId, {kDefaultMerchantId});
        RunSend(dialog);
        EXPECT_EQ(dialog.GetDlgItemText(kIdcSettleStatus), kNoUnsettledText);
    }
}

TEST_F(SettlementRunTest, TheStagesShowTheirTextsAndButtons) {
    struct Case {
        int stage;
        const char* text;
        bool view, send, print;
        int next;  // the default button, with the focus
    };
    // Per stage: the status text, which of the view, send and print buttons are enabled, and which
    // button is the default and holds the focus.
    const Case cases[] = {
        {1, kStage1Text, true, false, false, kIdcViewPending},
        {2, kStage2Text, true, true, false, kIdcStageSend},
        {3, kStage3Text, false, false, true, kIdcStagePrint},
    };
    CSettlementDlg dialog(HeldMerchant(), 0);
    // Create opens the dialog without a modal loop so stages can be set and read directly; it
    // starts at stage 1 and is destroyed at the end.
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.Stage(), 1);
    for (const Case& c : cases) {
        dialog.SetStage(c.stage);
        EXPECT_EQ(dialog.GetDlgItemText(kIdcStageStatus), c.text);
        EXPECT_EQ(dialog.GetDlgItem(kIdcViewPending)->IsWindowEnabled(), c.view) << c.stage;
        EXPECT_EQ(dialog.GetDlgItem(kIdcStageSend)->IsWindowEnabled(), c.send) << c.stage;
        EXPECT_EQ(dialog.GetDlgItem(kIdcStagePrint)->IsWindowEnabled(), c.print) << c.stage;
        EXPECT_EQ(dialog.GetDefID(), c.next);
        EXPECT_EQ(platform::Wnd::GetFocus(), dialog.GetDlgItem(c.next)) << c.stage;
    }
    dialog.DestroyWindow();
}

TEST_F(SettlementRunTest, TheUserReviewsSendsAndPrintsTheConfirmation) {
    AddAll(kTwoProviders);
    testsupport::ModemPeer modem(Dir(), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    // One script walks the stages: view pending, send from the pending list, preview the
    // confirmation and close it with Escape, finish the send with OK, then print from stage 3; a
    // second script closes the settlement dialog.
    Headless().Run(Script()
                       .In(kSettlementDialog)
                       .Click(kIdcViewPending)
                       .In(kPendingTransDialog)
                       .Click(kIdcSendToBank)
                       .In(kSendSettleDialog)
                       .Click(kIdcSettlePrint)
                       .In(PreviewCaption())
                       .Keys(0, "\x1b")
                       .In(kSendSettleDialog)
                       .Click(platform::IDOK)
                       .In(kSettlementDialog)
                       .Click(kIdcStagePrint));
    AnswerPrintDialog(true);
    Headless().Run(Script().In(kSettlementDialog).Click(platform::IDCANCEL));
    CSettlementDlg dialog(HeldMerchant(), 0);
    // With all providers left out only the default provider's batch is sent, so records 3 and 4
    // stay unsettled.
    dialog.LeaveOutAllProviders = true;
    dialog.DoModal();
    EXPECT_EQ(Headless().Failure(), "");
    EXPECT_EQ(dialog.Stage(), 3);
    EXPECT_EQ(dialog.AcceptedText, "7");
    EXPECT_EQ(Batches(modem), (std::vector<std::string>{"HPDDT"}));
    for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), (Stored{7, Today()}));
    // The other provider was not chosen.
    for (std::uint32_t id : {3u, 4u}) EXPECT_EQ(StoredOf(id).settled, 0);
    // The preview and the printed confirmation name the batch.
    const auto pages = Entries(platform::RecordEntry::Kind::PreviewPage);
    // The first preview page and the single printed job must both name batch 7.
    ASSERT_FALSE(pages.empty());
    bool named = false;
    for (const std::string& text : pages.front().texts)
        named = named || text.find("Batch Accepted #(s): 7") != std::string::npos;
    EXPECT_TRUE(named);
    ASSERT_EQ(JobCount(), 1);
    const std::string printed = PdfText(JobPdf(1));
    EXPECT_NE(printed.find("Batch Accepted #(s): 7"), std::string::npos) << printed;
    EXPECT_NE(printed.find(kConfirmationTitle), std::string::npos);
}

// The stages opened for another merchant than the one the process holds:
// a send with no provider chosen numbers and settles that merchant's records
// alone, and the confirmation is headed with its name.
TEST_F(SettlementRunTest, TheStagesOfAnotherMerchantSettleThatMerchantsRecords) {
    AddAll(kTwoProviders);
    testsupport::ModemPeer modem(Dir(), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    // Loads the second provider's merchant context while the process still holds the default
    // merchant, as checked next.
    MerchantContext harbor;
    ASSERT_TRUE(LoadOwnMerchantContext(kSecond, harbor));
    ASSERT_EQ(Settings().MerchantId, kDefaultMerchantId);
    CSettlementDlg dialog(harbor, 0);
    ASSERT_TRUE(dialog.Create());
    Headless().Run(Script().In(kSendSettleDialog).Click(platform::IDOK));
    // Send is called directly on the open dialog; the script only closes the send dialog with OK.
    dialog.Send();
    EXPECT_EQ(Headless().Failure(), "");
    EXPECT_EQ(dialog.Stage(), 3);
    EXPECT_EQ(Batches(modem), (std::vector<std::string>{"HPDDT"}));
    // The second provider's records get a number and today, while the default provider's keep 7
    // and 9 and stay pending.
    for (std::uint32_t id : {3u, 4u}) {
        EXPECT_NE(StoredOf(id).batch, 0) << id;
        EXPECT_EQ(StoredOf(id).settled, Today()) << id;
    }
    // The held merchant's records keep their numbers and stay pending.
    EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
    EXPECT_EQ(StoredOf(2), (Stored{9, 0}));
    EXPECT_EQ(dialog.AcceptedMerchant, "HARBOR DENTAL");
    dialog.DestroyWindow();
}

// A run for another merchant than the current one: its confirmation is
// headed with that merchant's name.
TEST_F(SettlementRunTest, TheConfirmationOfAnotherMerchantsBatchNamesThatMerchant) {
    AddAll(kTwoProviders);
    testsupport::ModemPeer modem(Dir(), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    // Numbers only the second provider; the send dialog is limited to it, and the user previews
    // the confirmation before pressing OK.
    RunBatchNumberPass(Dir(), Country::Us, kSecond, Settings());
    CSendSettleDlg dialog(HeldMerchant(0), kSecond, {kSecond});
    RunSend(
        dialog,
        Script().In(kSendSettleDialog).Click(kIdcSettlePrint).In(PreviewCaption()).Keys(0, "\x1b"));
    EXPECT_EQ(Batches(modem), (std::vector<std::string>{"HPDDT"}));
    const auto pages = Entries(platform::RecordEntry::Kind::PreviewPage);
    ASSERT_FALSE(pages.empty());
    std::string texts;
    for (const std::string& text : pages.front().texts) texts += text + "\n";
    // The preview's first page must name the run's merchant and not the one the process holds.
    EXPECT_NE(texts.find("HARBOR DENTAL"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("BRIGHT SMILE"), std::string::npos) << texts;
}

TEST_F(SettlementRunTest, WithNothingSettledThereIsNoConfirmationToPrint) {
    // With no records the user views the list and cancels, sends nothing, and asking to print
    // brings a box instead of a print job.
    Headless().Run(Script()
                       .In(kSettlementDialog)
                       .Click(kIdcViewPending)
                       .In(kPendingTransDialog)
                       .Click(platform::IDCANCEL)
                       .In(kSettlementDialog)
                       .Click(kIdcStageSend)
                       .In(kSendSettleDialog)
                       .Click(platform::IDOK)
                       .In(kSettlementDialog)
                       .Click(kIdcStagePrint)
                       .InBox()
                       .Answer(platform::IDOK)
                       .In(kSettlementDialog)
                       .Click(platform::IDCANCEL));
    CSettlementDlg dialog(HeldMerchant(), 0);
    dialog.DoModal();
    EXPECT_EQ(Headless().Failure(), "");
    EXPECT_TRUE(BoxShown(kNothingToPrint));
    EXPECT_EQ(JobCount(), 0);
}

TEST_F(SettlementRunTest,
       AnAcceptedRecordLockedElsewhereIsMarkedLaterAndASaleAddedMidRunStaysPending) {
    // Two batch-7 records of the default provider: a 25.00 sale and a 10.00 refund.
    AddUs({1, "54", 2500, kDefaultMerchantId, 7});
    AddUs({2, "CR", 1000, kDefaultMerchantId, 7, kMc, 'X'});
    testsupport::ModemPeer modem(Dir(), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    // Another workstation: an engine of its own holds record 2 locked and
    // adds a sale when told.
    testsupport::AnotherWorkstationProcess other([this](testsupport::ChildProcess& self) {
        BaseVISANETTRANS_LIB held(CC());
        if (held.FindByValues(*IndexNamed(CC(), "LINKED TRANS ID"), false, {2u}) <= 0) return 2;
        self.TellParent('l');
        if (self.HearParent() != 'a') return 3;
        AddUs({9, "54", 700, kDefaultMerchantId, 7});
        self.TellParent('a');
        self.HearParent();
        held.UnlockRecord();
        CloseDatabaseAtExit();
        return 0;
    });
    ASSERT_EQ(other.Hear(), 'l');
    // The parent opens its database only after the child holds the lock.
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    // Lock retries pause 1 ms so the wait on the locked record stays short.
    LockRetryPause() = std::chrono::milliseconds(1);
    bool told = false;
    // On the first connecting status the observer has the child add sale 9 and waits for its
    // reply, so the sale is added while the run is under way.
    Headless().SetObserver([&](const platform::RecordEntry& entry) {
        if (told || entry.kind != platform::RecordEntry::Kind::StatusText ||
            entry.text != kConnectingText)
            return;
        told = true;
        other.Tell('a');
        other.Hear();
    });
    CSendSettleDlg dialog(HeldMerchant(0), kDefaultMerchantId, {kDefaultMerchantId});
    RunSend(dialog);
    Headless().SetObserver(nullptr);
    // q lets the child unlock record 2 and exit with 0.
    other.Tell('q');
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_TRUE(told);
    // Record 1 is marked, record 2 could not be locked and stays pending, and sale 9, added
    // mid-run, was not in the sent batch.
    EXPECT_EQ(StoredOf(1), (Stored{7, Today()}));
    EXPECT_EQ(StoredOf(2), (Stored{7, 0}));
    EXPECT_EQ(StoredOf(9), (Stored{7, 0}));
    EXPECT_TRUE(LogHas("Cannot Lock the Visanet record\n"));
    // The accepted refund is journalled: never in a batch again, marked as
    // soon as the lock is free.
    const auto next = PrepareBatches(Dir(), Country::Us, {kDefaultMerchantId});
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].linkedIds, std::vector<std::uint32_t>{9});
    // With the lock released, SettleFromJournal marks the one journalled record and the journal
    // ends empty.
    EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), 1);
    EXPECT_EQ(StoredOf(2), (Stored{7, Today()}));
    EXPECT_TRUE(ReadSettlementJournal(GetDataDir()).empty());
}

TEST_F(SettlementRunTest, ARunGivenUpAfterAnAcceptedBatchStillMarksIt) {
    AddAll(kTwoProviders);
    // The host answers the first batch, then never opens the second.
    testsupport::ModemPeer modem(Dir(), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    const std::uint16_t second = RunBatchNumberPass(Dir(), Country::Us, -1, Settings()).at(kSecond);
    CSendSettleDlg dialog(HeldMerchant(0), -1, {kDefaultMerchantId, kSecond});
    // The user gives up once the first batch was accepted (OK stays off
    // while the run waits for the host).
    bool cancelled = false;
    // On the first ACCEPTED status the observer posts Cancel to the dialog once; DoModal must then
    // return IDCANCEL, and the accepted batch's records are still marked with today.
    Headless().SetObserver([&](const platform::RecordEntry& entry) {
        if (cancelled || entry.kind != platform::RecordEntry::Kind::StatusText ||
            entry.text != "ACCEPTED")
            return;
        cancelled = true;
        dialog.PostMessage(platform::WM_COMMAND, platform::IDCANCEL, 0);
    });
    Headless().Run(Script().In(kSendSettleDialog).Click(platform::IDOK));
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    Headless().SetObserver(nullptr);
    EXPECT_TRUE(cancelled);
    for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), (Stored{7, Today()}));
    for (std::uint32_t id : {3u, 4u}) EXPECT_EQ(StoredOf(id), (Stored{second, 0}));
}

// The same run over HTTPS: the VisaNet records posted, or the gateway's
// "CaptureAll".
class SettlementHttpsRunTest : public SettlementRunTest {
  protected:
    // Starts the processor peer from a JSON script and points both link hosts at it with the
    // online user and password, which the gateway tests' scripts expect.
    void StartProcessor(const std::string& script) {
        processor_ = std::make_unique<testsupport::ProcessorPeer>(Dir(), script);
        ASSERT_TRUE(processor_->Ready());
        link_.onlineEnabled = true;
        link_.visaNetHost = processor_->Host();
        link_.canadaHost = processor_->Host();
        link_.onlineUser = "front desk";
        link_.onlinePassword = "pa&ss";
    }
    // The processor is stopped before the base fixture tears down.
    void TearDown() override {
        processor_.reset();
        SettlementRunTest::TearDown();
    }
    static DBFile& GT() { return *HostDBFile(HostFile::GlobaltransportTransaction); }
    // A Canadian record as the gateway tests describe it: id, code word, cents, batch, and whether
    // it was keyed.
    struct Gt {
        std::uint32_t id;
        const char* kind;
        std::int32_t cents;
        std::uint16_t batch;
        bool manual = false;
    };
    // Each record is an authorized sale on the default provider, on one fixed day, with patient
    // Pat plus its id.
    void AddGt(const Gt& t) {
        testsupport::StoredSale::Canadian(t.id)
            .Code(t.kind)
            .Keyed(t.manual)
            .Card(kVisa)
            .Patient("Pat" + std::to_string(t.id))
            .Date(SYSDATE::FromParts(14, 6, 2026))
            .AuthAmount(t.cents)
            .Merchant(static_cast<std::uint16_t>(kDefaultMerchantId))
            .Authorized()
            .Batch(t.batch)
            .Add();
    }
    // Settle-day serial of the Canadian record with the given linked id, 0 while unsettled; a
    // failed lookup fails the test.
    static std::uint16_t GtSettled(std::uint32_t id) {
        BaseGLOBALTRANS_LIB r(GT());
        EXPECT_GT(r.FindByValues(*IndexNamed(GT(), "LINKED TRANS ID"), true, {id}), 0) << id;
        return r.SettleDate.Serial();
    }
    std::unique_ptr<testsupport::ProcessorPeer> processor_;
};

TEST_F(SettlementHttpsRunTest, VisaNetPostsOneBatchAPostAndMarksTheAcceptedOne) {
    AddAll(kTwoProviders);
    // Code G accepts the first post and R rejects the second.
    StartProcessor(R"({"settle": [{"code": "G"}, {"code": "R"}]})");
    const std::uint16_t second = RunBatchNumberPass(Dir(), Country::Us, -1, Settings()).at(kSecond);
    CSendSettleDlg dialog(HeldMerchant(0), -1, {kDefaultMerchantId, kSecond});
    RunSend(dialog);
    const auto lines = processor_->Transcript();
    // One post per batch, each carrying the HPDDT records.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        EXPECT_NE(line.find(R"("records": "HPDDT", "frames": true, "order": true)"),
                  std::string::npos)
            << line;
    for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), (Stored{7, Today()}));
    for (std::uint32_t id : {3u, 4u}) EXPECT_EQ(StoredOf(id), (Stored{second, 0}));
    const std::vector<std::string> list = ListLines(dialog);
    // Over HTTPS the second wording.
    EXPECT_NE(std::find(list.begin(), list.end(),
                        "Batch " + std::to_string(second) +
                            ": REJECTED - Re-Try or call technical support"),
              list.end());
    EXPECT_TRUE(LogHas("***** " + std::to_string(second) + " REJECTED *****\n"));
    // The first detail of the second batch is the Amex sale.
    EXPECT_NE(Log().find("\t**** Pat ID = Pat3, Amount = 40.00"), std::string::npos);
}

// An acceptance whose figures disagree leaves unknown which sales the
// gateway deposited: that batch is held for the operator, not marked.
TEST_F(SettlementHttpsRunTest, TheGatewaySumsEachBatchInCentsAndHoldsTheOneThatDisagrees) {
    // Batch 7: a manual 10.00 sale and a 25.00 return (refunds win); batch
    // 8: a 5.00 sale, which the gateway answers with a count of two.
    AddGt({31, "Sale", 1000, 7, true});
    AddGt({32, "Return", 2500, 7});
    AddGt({33, "Sale", 500, 8});
    // The gateway's replies: batch 7's count 2 and 15.00 agree with its two records, batch 8's
    // count 2 disagrees with its single sale.
    StartProcessor(R"({"user": "front desk", "password": "pa&ss", "capture": [
        {"result": "0", "batch": "4521", "count": "2", "amount": "15.00"},
        {"result": "0", "batch": "4522", "count": "2", "amount": "5.00"}]})");
    // The canada link setting sends the run to the gateway instead of posting records.
    link_.canada = true;
    CSendSettleDlg dialog(HeldMerchant(1), kDefaultMerchantId, {kDefaultMerchantId});
    RunSend(dialog, Script().InBox().Answer(platform::IDOK));
    ASSERT_EQ(processor_->Transcript().size(), 2u);
    // Batch 7's records are marked; sale 33 of batch 8 stays unsettled and is held in the journal.
    for (std::uint32_t id : {31u, 32u}) EXPECT_EQ(GtSettled(id), Today()) << id;
    EXPECT_EQ(GtSettled(33), 0);
    EXPECT_EQ(JournalHeldIds(Dir(), Country::Canada).count(33), 1u);
    EXPECT_EQ(dialog.AcceptedText, "7");
    const std::vector<std::string> list = ListLines(dialog);
    // The last three list lines summarise batch 7: net 10.00 - 25.00 = -15.00 from two records.
    const std::vector<std::string> summary(list.end() - 3, list.end());
    EXPECT_EQ(summary,
              (std::vector<std::string>{"Requested Settlement of $-15.00 from 2 transactions:",
                                        "  $10.00 in Charges, $25.00 in Refunds",
                                        "2 Transactions settled for a net amount of $-15.00"}));
    const std::string warning =
        "Number of Transactions settled not agree with the original request.\n"
        "\nPlease call Global Payment Systems to resolve.\nRefer to Batch number 522.\n"
        "Its transactions are held until they are marked settled.";
    EXPECT_TRUE(BoxShown(warning));
    EXPECT_TRUE(LogHas(warning));
    // The warning names only the disagreeing batch.
    EXPECT_EQ(Log().find("Batch number 521"), std::string::npos);
}

TEST_F(SettlementHttpsRunTest, AGatewayFailureEndsTheRunAndMarksWhatWasAccepted) {
    AddGt({31, "Sale", 1000, 7});
    AddGt({33, "Sale", 500, 8});
    // The first answer is ok with a capture of one 10.00 sale; the second is an HTTP status 500.
    StartProcessor(R"({"user": "front desk", "password": "pa&ss",
        "answers": ["ok", "status500"],
        "capture": {"result": "0", "batch": "4521", "count": "1", "amount": "10.00"}})");
    link_.canada = true;
    CSendSettleDlg dialog(HeldMerchant(1), kDefaultMerchantId, {kDefaultMerchantId});
    // OK comes on: the failure ended the run.
    RunSend(dialog, Script().InBox().Answer(platform::IDOK));
    // Batch 7, accepted before the failure, is marked; batch 8 stays pending.
    EXPECT_EQ(GtSettled(31), Today());
    EXPECT_EQ(GtSettled(33), 0);
    EXPECT_EQ(dialog.AcceptedText, "7");
    const std::vector<std::string> list = ListLines(dialog);
    EXPECT_NE(std::find(list.begin(), list.end(), "CONNECTION FAILED"), list.end());
    EXPECT_NE(
        std::find(list.begin(), list.end(), "1 Transactions settled for a net amount of $10.00"),
        list.end());
}

}  // namespace
}  // namespace settlementtest
