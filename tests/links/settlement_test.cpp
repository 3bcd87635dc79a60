// The settlement run against the settlement host of the modem simulator (on
// a pseudo-terminal, timers on the fake clock) and against the HTTPS
// processor on loopback.
#include "QN_TEKRA/links/Settlement.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/links/host_link_fixture.h"

namespace {

using hostlinktest::CountOf;
using tekra::CCreditCardSettlement;
using tekra::CSettlementBatch;

constexpr char kDetailError[] =
    "INVALID VALUE \"000001234\" IN FIELD \"Authorized Amount\" OF DETAIL RECORD";

// A batch of `details` Visa sales of 12.34, its records built.
void FillBatch(CSettlementBatch& batch, int details, unsigned batchNumber) {
    batch.Header.AcquirerBIN = 123456;
    batch.Header.MerchantNumber = 98765432109.0;
    batch.Header.StoreNumber = 1;
    batch.Header.TerminalNumber = 3;
    batch.Header.DeviceCode = 'C';
    batch.Header.CurrencyCode = 840;
    batch.Header.BatchTransmissionDate = 1212;
    batch.Header.BatchNumber = batchNumber;
    batch.Header.Build(0);
    batch.Parameter.CountryCode = 840;
    batch.Parameter.MerchantName = "BRIGHT SMILE DENTAL";
    batch.Parameter.Build(0);
    for (int i = 0; i < details; ++i) {
        auto& detail = batch.AddDetail();
        detail.TransactionCode = "54";
        detail.AccountNumber = "4111111111111111";
        detail.SequenceNumber = static_cast<std::uint16_t>(i + 1);
        detail.SettlementAmount = 1234;
        detail.Build(0);
    }
    batch.Trailer.BatchTransmissionDate = 1212;
    batch.Trailer.BatchNumber = batchNumber;
    batch.Trailer.BatchRecordCount = static_cast<std::uint32_t>(details + 3);
    batch.Trailer.BatchHashingTotal = 1234.0 * details;
    batch.Trailer.BatchNetDeposit = 1234.0 * details;
    batch.Trailer.Build(0);
}

// Ends a peer and gives the failures it reported into the test (caught
// here, so the test that shows the peer refusing stays green).
template <class Peer>
std::string FailuresOnEnd(std::unique_ptr<Peer>& peer) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        peer.reset();
    }
    std::string text;
    for (int i = 0; i < results.size(); ++i) text += results.GetTestPartResult(i).message();
    return text;
}

// The trailer of `batch` claiming one record and one cent more than it has.
void SpoilTrailer(CSettlementBatch& batch) {
    batch.Trailer.BatchRecordCount += 1;
    batch.Trailer.BatchHashingTotal += 1;
    batch.Trailer.Build(0);
}

struct Result {
    int kind = -1;
    std::string text;
    int details = -1;
    int errorKind = -1;
};

Result ResultOf(const CSettlementBatch& batch) {
    Result result;
    result.kind = batch.Response.GetResult(result.text, result.details, result.errorKind);
    return result;
}

class SettlementTest : public hostlinktest::HostLinkTest {
  protected:
    void StartModem(const std::string& script) {
        modem_ = std::make_unique<testsupport::ModemPeer>(Dir(), script);
        ASSERT_TRUE(modem_->Ready());
    }
    CCreditCardSettlement& NewRun(std::initializer_list<int> details = {1}) {
        run_ = std::make_unique<CCreditCardSettlement>(&owner_, "5551234", "5559999");
        owner_.SetCommandTarget(run_.get());
        run_->sendAttempts = 3;
        run_->receiveAttempts = 3;
        unsigned number = 7;
        for (int count : details) FillBatch(run_->AddBatch(), count, number++);
        return *run_;
    }
    // One case of a table: the settlement host simulator for `batches` (a
    // JSON list's items) in its own folder, and no progress seen yet.
    void StartCaseModem(const std::string& folderName, const std::string& batches) {
        std::string folder = Dir() + "/" + folderName;
        std::filesystem::create_directory(folder);
        modem_ = std::make_unique<testsupport::ModemPeer>(
            folder, std::string(R"({"host": "settle", "batches": [)") + batches + "]}");
        ASSERT_TRUE(modem_->Ready());
        progress_.clear();
    }
    // The run and its simulator gone (at the end of a case or the test).
    void EndCase() {
        owner_.SetCommandTarget(nullptr);
        run_.reset();
        modem_.reset();
    }
    void TearDown() override {
        EndCase();
        HostLinkTest::TearDown();
    }
    int Count(int code) const {
        return static_cast<int>(std::count(progress_.begin(), progress_.end(), code));
    }
    // Pumps until the run ends with a code other than 19 among 6..20.
    bool RunEnds() {
        return PumpFor([&] {
            return !progress_.empty() && progress_.back() >= 6 && progress_.back() != 9 &&
                   progress_.back() != 11 && progress_.back() != 19;
        });
    }
    // Waits until the terminal waits for the `n`-th time (progress 5), then
    // lets `ms` pass on the clock.
    void AfterWait(int n, std::int64_t ms) {
        ASSERT_TRUE(PumpFor([&] { return Count(tekra::PROGRESS_WAITING) >= n; }))
            << testing::PrintToString(progress_);
        Advance(ms);
    }
    // The transcript's events of one kind, e.g. "record" or "send".
    std::vector<std::string> Events(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& line : modem_->Transcript())
            if (line.find("\"event\": \"" + kind + "\"") != std::string::npos) out.push_back(line);
        return out;
    }
    // The host's single control bytes, in order ("05", "06", "87" ...).
    std::vector<std::string> HostControls() const {
        std::vector<std::string> out;
        for (const auto& line : Events("send")) {
            auto at = line.find("\"hex\": \"");
            std::string hex = line.substr(at + 8, line.find('"', at + 8) - at - 8);
            if (hex.size() == 2)
                out.push_back(hex);
            else if (hex.starts_with("82"))
                out.push_back("frame");  // anything else is the modem's own text
        }
        return out;
    }
    std::string RecordKinds() const {
        std::string kinds;
        for (const auto& line : Events("record")) {
            auto at = line.find("\"kind\": \"");
            kinds += line[at + 9];
        }
        return kinds;
    }
    int LogCount(const std::string& text) const {
        std::string log = Log();
        int count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<testsupport::ModemPeer> modem_;
    std::unique_ptr<CCreditCardSettlement> run_;
};

TEST_F(SettlementTest, ARunStartsExpectingAckWithItsWaitsAtTheirDefaults) {
    CCreditCardSettlement run(&owner_, "", "");
    EXPECT_EQ(run.timer2Ms, 16000u);
    EXPECT_EQ(run.timer3Ms, 4000u);
    EXPECT_EQ(run.timer4Ms, 30000u);
    EXPECT_EQ(run.ackToggle, 1);
    EXPECT_EQ(run.enquiryFlag, 1);
    // No batch: nothing is dialled.
    run.Start();
    PumpQuietly(20);
    EXPECT_TRUE(progress_.empty());
}

TEST_F(SettlementTest, OneBatchRunsTheAcknowledgementDialogue) {
    StartModem(R"({"host": "settle", "batches": [{"dc2": true}]})");
    auto& run = NewRun();
    run.Start();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(progress_, (std::vector<int>{11, 4, 5, 4, 5, 4, 5, 4, 5, 9, 19, 20}));
    EXPECT_EQ(HostControls(), (std::vector<std::string>{"05", "06", "87", "06", "12", "frame"}));
    EXPECT_EQ(RecordKinds(), "HPDT");
    EXPECT_EQ(CountOf(Events("record"), R"("check": "ok", "order": true)"), 4);
    // The host notes the terminal's answer once it has read it.
    ASSERT_TRUE(PumpFor([&] { return !Events("reply").empty(); }));
    auto replies = Events("reply");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find(R"("hex": "06")"), std::string::npos);
    Result result = ResultOf(*run.Batches[0]);
    EXPECT_EQ(result.kind, 1);
    EXPECT_EQ(result.text, "ACCEPTED");
    EXPECT_EQ(result.details, 1);
    EXPECT_TRUE(LogHas("\treceived AFFIRM_ACKNOWLEDGMENT\n"));
    EXPECT_TRUE(LogHas("\treceived BEL\n"));
    EXPECT_TRUE(LogHas("\treceived DEVICE_CONTROL_2\n"));
    EXPECT_TRUE(LogHas("STAGE_TRAILER\n"));
    EXPECT_FALSE(run.IsCallInProgress());
    EXPECT_FALSE(tekra::CDataTapi::CallBeingHandled());
}

// The settlement host counts and sums what it received, as the processor
// does: a trailer that disagrees is refused and settles nothing.
TEST_F(SettlementTest, TheHostRefusesABatchWhoseTrailerDisagreesWithItsDetails) {
    StartModem(R"({"host": "settle", "batches": [{}]})");
    auto& run = NewRun({2});
    SpoilTrailer(*run.Batches[0]);
    run.Start();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(RecordKinds(), "HPDDT");
    EXPECT_EQ(ResultOf(*run.Batches[0]).kind, tekra::kBatchError);
    EXPECT_TRUE(run.AcceptedBatches().empty());
    EXPECT_TRUE(Events("accepted").empty());
    const std::string failures = FailuresOnEnd(modem_);
    EXPECT_NE(failures.find("trailer disagrees: record count 000000006 for 5 records; hashing "
                            "total 0000000000002469 for 2468"),
              std::string::npos)
        << failures;
}

TEST_F(SettlementTest, TwoMerchantsGoOverOneCallAndABatchWithoutDetailsSkipsThem) {
    StartModem(R"({"host": "settle", "batches": [{}, {"code": "R"}]})");
    auto& run = NewRun({2, 0});
    run.Start();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(Count(19), 2);
    EXPECT_EQ(progress_.back(), 20);
    EXPECT_EQ(Count(tekra::PROGRESS_DIALING), 1);
    EXPECT_EQ(LogCount("\t\t\tTIMER1 started"), 2);  // after the connect, then for the next ENQ
    EXPECT_EQ(RecordKinds(), "HPDDTHPT");
    // ACK, BEL, ACK, BEL for the first batch; the second starts again at ACK.
    EXPECT_EQ(HostControls(), (std::vector<std::string>{"05", "06", "87", "06", "87", "frame", "05",
                                                        "06", "87", "frame"}));
    Result first = ResultOf(*run.Batches[0]);
    EXPECT_EQ(first.text, "ACCEPTED");
    EXPECT_EQ(first.details, 2);
    Result second = ResultOf(*run.Batches[1]);
    EXPECT_EQ(second.kind, 3);
    EXPECT_EQ(second.text, kDetailError);
    EXPECT_EQ(second.errorKind, 3);
    EXPECT_EQ(run.AcceptedBatches(), std::vector<CSettlementBatch*>{run.Batches[0].get()});
}

TEST_F(SettlementTest, ASecondAckInARowIsOutOfSequence) {
    StartModem(R"({"host": "settle", "batches": [{"repeat_ack": 1}]})");
    NewRun().Start();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(progress_.back(), tekra::PROGRESS_ACK_OUT_OF_SEQUENCE);
    EXPECT_TRUE(LogHas("\treceived AFFIRM_ACKNOWLEDGMENT out of sequence\n"));
    EXPECT_EQ(RecordKinds(), "HP");
    EXPECT_FALSE(tekra::CDataTapi::CallBeingHandled());
}

TEST_F(SettlementTest, ASilentHostIsAskedWithEnqAndTheLostRecordIsSentAgain) {
    StartModem(R"({"host": "settle", "batches": [{"silent_after": 2}]})");
    NewRun().Start();
    AfterWait(3, 16000);  // the detail is out, the host says nothing
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(progress_.back(), 20);
    EXPECT_EQ(RecordKinds(), "HPDDT");
    EXPECT_EQ(CountOf(Events("control"), R"("hex": "05")"), 1);
    EXPECT_TRUE(LogHas("\t\t\tTIMER2 expired\n"));
    EXPECT_TRUE(LogHas("\tsent ENQUIRY\n"));
    // The host's last acknowledgement was BEL (for the parameter): the
    // detail was lost.
    EXPECT_TRUE(LogHas("\treceived BEL out of sequence\n"));
}

TEST_F(SettlementTest, AnEnquiryAnsweredInOrderGoesOnWithoutADisconnect) {
    StartModem(R"({"host": "settle", "batches": [{"silent_after": 1, "enq_answer": "ack"}]})");
    NewRun().Start();
    AfterWait(2, 16000);
    ASSERT_TRUE(
        PumpFor([&] { return Count(tekra::PROGRESS_WAITING) >= 4; }));  // the ENQ and the detail
    // TIMER3 of the enquiry was stopped by the answer: nothing falls later.
    Advance(4000);
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(progress_.back(), 20);
    EXPECT_EQ(RecordKinds(), "HPDT");
    EXPECT_FALSE(LogHas("TIMER3 expired"));
}

TEST_F(SettlementTest, PastTheSendAttemptsASilentHostEndsTheRunWith7) {
    StartModem(R"({"host": "settle", "batches": [{"silent_after": 0, "silent_times": 99}]})");
    auto& run = NewRun();
    run.sendAttempts = 1;
    run.Start();
    AfterWait(1, 16000);  // header out, silence: ENQ, the header again
    // The host's answer to the ENQ may come before the terminal hears that
    // the ENQ went out; the ENQ's own wait is then overtaken by the header's
    // and never reported, so the header's second wait is found by its timer.
    ASSERT_TRUE(PumpFor([&] { return LogCount("TIMER2 started") >= 2; }));
    Advance(16000);  // header again, silence: ENQ, out of attempts
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(progress_.back(), tekra::PROGRESS_SEND_LIMIT);
    EXPECT_EQ(RecordKinds(), "HH");
}

TEST_F(SettlementTest, SilenceAfterTheEnquiryDisconnectsWith14) {
    StartModem(R"({"host": "settle", "batches": [{"silent_after": 1, "enq_answer": "silence"}]})");
    NewRun().Start();
    AfterWait(2, 16000);
    AfterWait(3, 4000);
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(progress_.back(), tekra::PROGRESS_NO_RESPONSE);
    EXPECT_TRUE(LogHas("\t\t\tTIMER3 expired\n"));
    EXPECT_TRUE(LogHas("STAGE_NO_RESPONSE\n"));
    EXPECT_TRUE(LogHas("\tsent DISCONNECT END_OF_TRANSMISSION pair\n"));
    EXPECT_TRUE(LogHas("\tconnection terminated, no response from the host\n"));
    EXPECT_TRUE(PumpFor([&] { return CountOf(Events("control"), R"("hex": "90")") == 1; }));
}

TEST_F(SettlementTest, NoBatchResponseDisconnectsWith14WhenTimer4FallsDue) {
    StartModem(R"({"host": "settle", "batches": [{"silent_after": 3, "silent_times": 9}]})");
    NewRun().Start();
    AfterWait(4, 30000);
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(progress_.back(), tekra::PROGRESS_NO_RESPONSE);
    EXPECT_TRUE(LogHas("\t\t\tTIMER4 expired\n"));
}

TEST_F(SettlementTest, ANakedRecordIsSentAgainUnderTheSendAttempts) {
    struct Case {
        int record;
        unsigned attempts;
        const char* kinds;
        int last;
    } cases[] = {{1, 3, "HPPDT", 20},
                 {3, 3, "HPDTT", 20},  // the trailer
                 {1, 0, "HP", tekra::PROGRESS_SEND_LIMIT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kinds);
        ASSERT_NO_FATAL_FAILURE(StartCaseModem("case" + std::to_string(&c - cases),
                                               R"({"nak": )" + std::to_string(c.record) + "}"));
        auto& run = NewRun();
        run.sendAttempts = c.attempts;
        run.Start();
        ASSERT_TRUE(RunEnds());
        EXPECT_EQ(progress_.back(), c.last);
        EXPECT_EQ(RecordKinds(), c.kinds);
        EndCase();
    }
}

// Only a frame with a parity or LRC fault is answered with NAK; a whole
// frame that does not read is acknowledged and leaves its batch with no
// result, and the run goes on.
TEST_F(SettlementTest, BadFramesAreNakedThenEndTheRunWith8AndAnUnreadableOneIsAcknowledged) {
    // Accepted ('G'), but the frame ends before the response text.
    const std::string cut = std::string("K1.ZR@@@@") + "000000004" + "0000000000001234" + "GB  007";
    struct Case {
        const char* name;
        std::string batches;
        int last;
        int naks;
        int acks;
        int firstKind;
    } cases[] = {
        {"one bad LRC", R"({"bad_response": 1})", 20, 1, 1, 1},
        {"bad LRC twice", R"({"bad_response": 5})", tekra::PROGRESS_RECEIVE_LIMIT, 1, 0, 0},
        {"too short", R"({"response": "K1.ZR@@@@000000004"}, {})", 20, 0, 2, 0},
        {"accepted but cut before its text", R"({"response": ")" + cut + R"("}, {})", 20, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartCaseModem("case" + std::to_string(&c - cases), c.batches));
        auto& run = c.acks == 2 ? NewRun({1, 1}) : NewRun({1});
        run.receiveAttempts = 1;
        run.Start();
        ASSERT_TRUE(RunEnds());
        EXPECT_EQ(progress_.back(), c.last);
        PumpFor([&] { return CountOf(Events("reply"), "") >= c.naks + c.acks; });
        EXPECT_EQ(CountOf(Events("reply"), R"("hex": "95")"), c.naks);
        EXPECT_EQ(CountOf(Events("reply"), R"("hex": "06")"), c.acks);
        EXPECT_EQ(run.Batches[0]->Response.ResultKind, c.firstKind);
        if (run.Batches.size() > 1) {
            EXPECT_EQ(Count(19), 2);
            EXPECT_EQ(run.AcceptedBatches(), std::vector<CSettlementBatch*>{run.Batches[1].get()});
        }
        EndCase();
    }
    EXPECT_TRUE(LogHas("\t\terrors in Response Message\n"));
    EXPECT_TRUE(LogHas("\tsent NEG_ACKNOWLEDGMENT\n"));
    EXPECT_TRUE(LogHas("\t\tunreadable Response Message: "));
}

TEST_F(SettlementTest, HostEotEndsTheRunWith13AtEveryStageAndNoTimerOutlivesIt) {
    struct Case {
        const char* name;
        const char* batch;
    } cases[] = {
        {"stage 0", R"({"eot_after": "start"})"},
        {"header", R"({"eot_after": 0})"},
        {"detail", R"({"eot_after": 2})"},
        {"trailer", R"({"eot_after": 3})"},
        {"response", R"({"bad_response": 1, "eot_after": "nak"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartCaseModem("eot" + std::to_string(&c - cases), c.batch));
        NewRun().Start();
        ASSERT_TRUE(RunEnds());
        EXPECT_EQ(progress_.back(), tekra::PROGRESS_HOST_EOT);
        // Every timer of the run is gone: nothing writes to the closed call.
        std::size_t before = progress_.size();
        Advance(60000);
        PumpQuietly(50);
        EXPECT_EQ(progress_.size(), before);
        EndCase();
    }
    EXPECT_TRUE(LogHas("\treceived END_OF_TRANSMISSION\n"));
    EXPECT_TRUE(LogHas("\tconnection terminated\n"));
    EXPECT_FALSE(LogHas("expired"));
}

class SettlementHttpsTest : public hostlinktest::HostLinkTest {
  protected:
    void StartProcessor(const std::string& script) {
        HostLinkTest::StartProcessor(script, "front desk", "pa&ss");
    }
    bool Finished() {
        return PumpFor([&] { return !progress_.empty() && progress_.back() == 20; });
    }
};

TEST_F(SettlementHttpsTest, TheProcessorRefusesABatchWhoseTrailerDisagreesOrThatComesAgain) {
    struct Case {
        const char* name;
        bool spoiled;  // the second batch: a spoiled trailer, else the first again
        const char* failed;
    };
    const Case cases[] = {
        {"trailer disagrees", true, R"("failed": ["totals"])"},
        {"accepted batch again", false, R"("failed": ["once"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(PathOf("processor.jsonl"));
        progress_.clear();
        StartProcessor(R"({"settle": {"code": "G"}})");
        CCreditCardSettlement run(&owner_, "", "");
        owner_.SetCommandTarget(&run);
        FillBatch(run.AddBatch(), 2, 7);
        FillBatch(run.AddBatch(), 2, c.spoiled ? 8 : 7);
        if (c.spoiled) SpoilTrailer(*run.Batches[1]);
        run.Start();
        ASSERT_TRUE(PumpFor([&] { return !progress_.empty() && progress_.back() == 15; }));
        owner_.SetCommandTarget(nullptr);
        auto lines = processor_->Transcript();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(
            lines[0].find(R"("totals": true, "once": true, "accepted": ["54 1234", "54 1234"])"),
            std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find(c.failed), std::string::npos) << lines[1];
        EXPECT_TRUE(run.Batches[0]->Accepted());
        EXPECT_FALSE(run.Batches[1]->Accepted());
        EXPECT_NE(FailuresOnEnd(processor_).find(c.failed), std::string::npos);
    }
}

TEST_F(SettlementHttpsTest, VisaNetPostsEachBatchsRecordsJoined) {
    StartProcessor(R"({"settle": [{"code": "G"}, {"code": "R"}]})");
    CCreditCardSettlement run(&owner_, "", "");
    owner_.SetCommandTarget(&run);
    FillBatch(run.AddBatch(), 2, 7);
    FillBatch(run.AddBatch(), 0, 8);
    run.Start();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(progress_, (std::vector<int>{9, 19, 9, 19, 20}));
    auto lines = processor_->Transcript();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"("records": "HPDDT", "frames": true, "order": true)"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(R"("records": "HPT", "frames": true, "order": true)"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[0].find(R"("Content-Type": "x-Visa-II/x-settle")"), std::string::npos);
    Result first = ResultOf(*run.Batches[0]);
    EXPECT_EQ(first.text, "ACCEPTED");
    EXPECT_EQ(first.details, 2);
    // The same error answer reads as over the modem.
    Result second = ResultOf(*run.Batches[1]);
    EXPECT_EQ(second.text, kDetailError);
    EXPECT_EQ(second.details, 1);
}

TEST_F(SettlementHttpsTest,
       AVisaNetAnswerWithBadParityEndsTheRunWith8AndAnUnreadableOneIsReported) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<int> progress;
        std::size_t posts;
    } cases[] = {
        // Over HTTPS nothing can ask for the answer again.
        {"bad parity",
         R"({"bad_parity": true, "settle": {"code": "G"}})",
         {tekra::PROGRESS_RECEIVE_LIMIT},
         1},
        // A whole frame that does not read: no result for that batch.
        {"unreadable",
         R"({"settle": [{"response": "K1.ZR@@@@000000004"}, {"code": "G"}]})",
         {9, 19, 9, 19, 20},
         2},
    };
    // One processor for the cases, each with its own script.
    StartProcessor(R"({"restart_on_change": true})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        processor_->NextCase(c.script);
        progress_.clear();
        CCreditCardSettlement run(&owner_, "", "");
        owner_.SetCommandTarget(&run);
        FillBatch(run.AddBatch(), 1, 7);
        FillBatch(run.AddBatch(), 1, 8);
        run.Start();
        ASSERT_TRUE(PumpFor(
            [&] { return !progress_.empty() && progress_.back() != 9 && progress_.back() != 19; }));
        PumpQuietly(100);
        EXPECT_EQ(progress_, c.progress);
        EXPECT_EQ(processor_->Transcript().size(), c.posts);
        EXPECT_EQ(run.Batches[0]->Response.ResultKind, 0);
        EXPECT_EQ(run.AcceptedBatches().size(), c.posts - 1);
        owner_.SetCommandTarget(nullptr);
    }
    EXPECT_TRUE(LogHas("\t\tunreadable Response Message: "));
}

// A failed post ends the run with 15; the batches answered before it keep
// their results, so exactly the accepted ones are known.
TEST_F(SettlementHttpsTest, AFailedPostEndsTheRunWith15AndKeepsWhatWasAccepted) {
    struct Case {
        const char* name;
        bool canada;
        const char* script;
        std::vector<int> progress;
        std::size_t accepted;
    } cases[] = {
        {"first post", false, R"({"answers": ["status500"]})", {15}, 0},
        {"second post",
         false,
         R"({"answers": ["ok", "status500"], "settle": [{"code": "G"}, {"code": "G"}]})",
         {9, 19, 15},
         1},
        {"second post dropped",
         false,
         R"({"answers": ["ok", "close"], "settle": [{"code": "G"}, {"code": "G"}]})",
         {9, 19, 15},
         1},
        {"gateway second post",
         true,
         R"({"answers": ["ok", "status500"], "user": "front desk", "password": "pa&ss"})",
         {19, 15},
         1},
    };
    // One processor for the cases, each with its own script.
    StartProcessor(R"({"restart_on_change": true})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        processor_->NextCase(c.script);
        progress_.clear();
        settings_.canada = c.canada;
        CCreditCardSettlement run(&owner_, "", "");
        owner_.SetCommandTarget(&run);
        FillBatch(run.AddBatch(), 1, 7);
        FillBatch(run.AddBatch(), 1, 8);
        FillBatch(run.AddBatch(), 1, 9);
        run.Start();
        ASSERT_TRUE(PumpFor([&] { return !progress_.empty() && progress_.back() == 15; }));
        PumpQuietly(100);
        EXPECT_EQ(progress_, c.progress);
        EXPECT_EQ(processor_->Transcript().size(),
                  c.accepted + 1);  // nothing after the failed post
        std::vector<CSettlementBatch*> accepted;
        if (c.accepted) accepted.push_back(run.Batches[0].get());
        EXPECT_EQ(run.AcceptedBatches(), accepted);
        EXPECT_EQ(run.Batches[1]->Response.ResultKind, 0);
        EXPECT_FALSE(run.IsCallInProgress());
        owner_.SetCommandTarget(nullptr);
    }
    EXPECT_TRUE(LogHas("\tsettlement post failed\n"));
}

TEST_F(SettlementHttpsTest, TheGatewayPostsCaptureAllForEachBatch) {
    settings_.canada = true;
    StartProcessor(R"({"user": "front desk", "password": "pa&ss",
                      "capture": {"result": "0", "batch": "4521", "count": "2", "amount": "24.68",
                                  "text": "Batch Closed", "message": "Settled"}})");
    CCreditCardSettlement run(&owner_, "", "");
    owner_.SetCommandTarget(&run);
    FillBatch(run.AddBatch(), 2, 7);
    FillBatch(run.AddBatch(), 2, 8);
    run.Start();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(progress_, (std::vector<int>{19, 19, 20}));
    auto lines = processor_->Transcript();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_NE(line.find(R"("TransType": "CaptureAll")"), std::string::npos) << line;
        EXPECT_NE(line.find(R"("credentials": true)"), std::string::npos) << line;
        EXPECT_NE(line.find(R"("capture": true)"), std::string::npos) << line;
    }
    const auto& response = run.Batches[1]->Response;
    EXPECT_EQ(std::string(response.BatchResponseCode), "00");
    EXPECT_EQ(std::string(response.BatchNumber), "521");
    EXPECT_EQ(std::string(response.BatchNetDeposit), "0000000000002468");
    Result result = ResultOf(*run.Batches[1]);
    EXPECT_EQ(result.kind, 1);
    EXPECT_EQ(result.details, 2);
    EXPECT_TRUE(LogHas("Global Batch number = 521\n"));
}

}  // namespace
