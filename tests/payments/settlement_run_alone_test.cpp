// The settlement run without its dialog: two merchants' batches settled
// from their own settings pairs, given as contexts, with the notices logged.
// The process-wide settings hold a third merchant of the other country
// (its own login, terminal, store, merchant number and gateway): each batch
// goes out under its own merchant's terminal, store and login all the same,
// over the modem, over HTTPS and to the Canadian gateway, and nothing of
// the third merchant is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/payments/SettlementRun.h"
#include "tests/cards/settlement_fixture.h"
#include "tests/support/stored_sale.h"
#include "tests/support/testsupport.h"

namespace settlementtest {
namespace {

// The gateway peer's login, and its CaptureAll answer for one $25.00 sale.
constexpr const char* kCapturesOneSale = R"({"user": "tollis", "password": "gw-secret",
    "capture": {"result": "0", "batch": "4521", "count": "1", "amount": "25.00"}})";

constexpr std::int32_t kThird = 60002;

// The process-wide settings hold a third merchant while it lives: of the
// other country than `canada`, with values of its own everywhere a batch
// shows them. They are restored after.
class ThirdMerchantHeld {
  public:
    explicit ThirdMerchantHeld(bool canada) : saved_(Settings()), savedId_(Settings().MerchantId) {
        PaymentSettings& held = Settings();
        held.MerchantId = kThird;
        held.Practice.CountryCode.SetValue(canada ? 840 : 124);
        held.Practice.StoreNumber.SetValue(33);
        held.Workstation.TerminalNumber.SetValue(9);
        held.Merchant.Name = "THIRD DENTAL";
        held.Merchant.VisaMerchantNumber = "111222333444";
        held.Merchant.GatewayHost = "127.0.0.1:9";
        held.Merchant.OnlineUser = "third";
        held.Merchant.OnlinePassword = "third-secret";
    }
    ~ThirdMerchantHeld() {
        Settings() = saved_;
        Settings().MerchantId = savedId_;
    }
    ThirdMerchantHeld(const ThirdMerchantHeld&) = delete;
    ThirdMerchantHeld& operator=(const ThirdMerchantHeld&) = delete;

  private:
    const PaymentSettings saved_;
    const std::int32_t savedId_;
};

class SettlementRunAloneTest : public SettlementFixture {
  protected:
    // The pair of `provider` as its files hold it, changed by `change` and
    // saved again.
    template <class Change>
    PaymentSettings Pair(std::int32_t provider, Change&& change) {
        const bool plain = provider == kDefaultMerchantId;
        const std::string practice =
            plain ? std::string(kPracticeIni) : "Practice_" + std::to_string(provider) + ".ini";
        const std::string merchant =
            plain ? std::string(kMerchantIni) : "Merchant_" + std::to_string(provider) + ".ini";
        PaymentSettings pair;
        EXPECT_EQ(pair.LoadSettings(practice, merchant, Dir()), 1);
        pair.MerchantId = provider;
        change(pair);
        EXPECT_EQ(pair.SaveSettings(practice, merchant, Dir(), 1, 0), 1);
        return pair;
    }
    // The default merchant's pair set to settle online with `processor` as
    // `country`'s processor (its login and path), saved.
    PaymentSettings OnlinePair(const testsupport::ProcessorPeer& processor, Country country) {
        const bool canada = country == Country::Canada;
        return Pair(kDefaultMerchantId, [&](PaymentSettings& pair) {
            pair.Merchant.GatewayHost = processor.Host().c_str();
            pair.Merchant.OnlineUser = "tollis";
            pair.Merchant.OnlinePassword = "gw-secret";
            pair.Merchant.GatewayPath = canada ? kCanadianGatewayPath : kUsGatewayPath;
            pair.Practice.CountryCode.SetValue(canada ? 124 : 840);
        });
    }
    // The merchant context of a run settling `settling` online as `country`.
    MerchantContext OnlineContext(const PaymentSettings& settling, Country country) {
        MerchantContext context = MerchantContextOf(kDefaultMerchantId, settling, Dir());
        context.country = country;
        context.link.onlineEnabled = true;
        return context;
    }
    // The records' text of what a transcript line carried (hex, '*' kept).
    static std::string Decoded(const std::string& hex) {
        std::string text;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            text += hex.substr(i, 2) == "**"
                        ? '*'
                        : static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16) & 0x7F);
        return text;
    }
    // Merchant (59999 or 60001, by the name its parameter record carries)
    // to the store and terminal its batch header carries after its merchant
    // number ("SSSSTTTT").
    static std::map<std::int32_t, std::string> Terminals(const std::vector<std::string>& batches) {
        std::map<std::int32_t, std::string> terminals;
        for (const std::string& batch : batches) {
            const auto at = batch.find("987654321098");
            EXPECT_NE(at, std::string::npos) << batch;
            if (at == std::string::npos) continue;
            const bool harbor = batch.find("HARBOR DENTAL") != std::string::npos;
            terminals[harbor ? kSecond : kDefaultMerchantId] = batch.substr(at + 12, 8);
        }
        return terminals;
    }
    void AddCanadian(std::uint32_t id, std::int32_t provider, std::uint16_t batch) {
        testsupport::StoredSale::Canadian(id)
            .Code("Sale")
            .Card(kVisa)
            .Patient("Pat" + std::to_string(id))
            .Date(SYSDATE::FromParts(14, 6, 2026))
            .AuthAmount(2500)
            .Merchant(static_cast<std::uint16_t>(provider))
            .Authorized()
            .Batch(batch)
            .Add();
    }
    static bool CanadianSettled(std::uint32_t id) {
        DBFile& file = *HostDBFile(HostFile::GlobaltransportTransaction);
        BaseGLOBALTRANS_LIB r(file);
        EXPECT_GT(r.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {id}), 0) << id;
        return !r.SettleDate.IsEmpty();
    }
};

TEST_F(SettlementRunAloneTest, TwoMerchantsSettleUnderTheirOwnValuesWithNoWindow) {
    enum class Way { Modem, Https, Gateway };
    struct Case {
        const char* name;
        Way way;
    };
    const Case cases[] = {{"modem", Way::Modem}, {"https", Way::Https}, {"gateway", Way::Gateway}};
    // The links take each merchant's own values, not a test's.
    SetHostLinkSettingsProvider(nullptr);
    std::uint32_t next = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Dir() + "/" + c.name;
        std::filesystem::create_directories(folder);
        std::unique_ptr<testsupport::ModemPeer> modem;
        std::unique_ptr<testsupport::ProcessorPeer> processor;
        if (c.way == Way::Modem) {
            modem = std::make_unique<testsupport::ModemPeer>(
                folder, R"({"host": "settle", "batches": [{}, {}]})");
            ASSERT_TRUE(modem->Ready());
        } else {
            processor = std::make_unique<testsupport::ProcessorPeer>(
                folder, R"({"user": "front desk", "password": "pa&ss",
                            "logins": {"harbor": "harbor-secret"},
                            "capture": {"count": "1", "amount": "25.00"}})");
            ASSERT_TRUE(processor->Ready());
        }
        const bool canada = c.way == Way::Gateway;
        const auto own = [&](const char* user, const char* password, unsigned terminal,
                             unsigned store) {
            return [&, user, password, terminal, store](PaymentSettings& pair) {
                pair.Practice.CountryCode.SetValue(canada ? 124 : 840);
                pair.Practice.StoreNumber.SetValue(store);
                pair.Workstation.TerminalNumber.SetValue(terminal);
                pair.Merchant.GatewayHost = processor ? processor->Host().c_str() : "";
                pair.Merchant.GatewayPath = canada ? kCanadianGatewayPath : kUsGatewayPath;
                pair.Merchant.OnlineUser = user;
                pair.Merchant.OnlineMerchantId = "1";
                pair.Merchant.OnlinePassword = password;
            };
        };
        Pair(kDefaultMerchantId, own("front desk", "pa&ss", 4, 11));
        const PaymentSettings settling = Pair(kSecond, own("harbor", "harbor-secret", 7, 22));
        const std::uint32_t first = next;
        next += 2;
        if (canada) {
            AddCanadian(first, kDefaultMerchantId, 5);
            AddCanadian(first + 1, kSecond, 6);
        } else {
            AddUs({first, "54", 2500, kDefaultMerchantId, 7});
            AddUs({first + 1, "54", 4000, kSecond, 4});
        }

        MerchantContext context = MerchantContextOf(kSecond, settling, Dir());
        context.link.onlineEnabled = c.way != Way::Modem;  // the workstation's flag
        const ThirdMerchantHeld third(canada);
        LoggedNotices notices;
        SettlementRun run(context, notices);
        std::vector<std::string> statuses;
        run.OnStatus = [&](const std::string& text, bool) { statuses.push_back(text); };
        ASSERT_EQ(run.Prepare(-1, {kDefaultMerchantId, kSecond}), SettlementStart::kReady);
        run.Send();
        ASSERT_TRUE(run.Wait(run.Bound()));
        EXPECT_EQ(run.Accepted.size(), 2u) << ::testing::PrintToString(statuses);

        std::vector<std::string> batches;
        std::vector<std::string> users;
        if (modem) {
            for (const std::string& line : modem->Transcript()) {
                if (line.find(R"("event": "record")") == std::string::npos) continue;
                if (testsupport::TranscriptText(line, "kind") == "H") batches.emplace_back();
                if (!batches.empty())
                    batches.back() += Decoded(testsupport::TranscriptText(line, "hex"));
            }
        } else if (!canada) {
            for (const std::string& line : processor->Transcript())
                batches.push_back(Decoded(testsupport::TranscriptText(line, "body")));
        } else {
            for (const std::string& form : processor->Forms())
                users.push_back(testsupport::TranscriptText(form, "GlobalUserName"));
            std::sort(users.begin(), users.end());
        }
        if (canada) {
            EXPECT_EQ(users, (std::vector<std::string>{"front desk", "harbor"}));
            EXPECT_TRUE(CanadianSettled(first));
            EXPECT_TRUE(CanadianSettled(first + 1));
        } else {
            EXPECT_EQ(Terminals(batches),
                      (std::map<std::int32_t, std::string>{{kDefaultMerchantId, "00110004"},
                                                           {kSecond, "00220007"}}));
            for (const std::string& batch : batches)
                EXPECT_EQ(batch.find("THIRD DENTAL"), std::string::npos) << batch;
            EXPECT_EQ(StoredOf(first), (Stored{7, Today()}));
            EXPECT_EQ(StoredOf(first + 1), (Stored{4, Today()}));
        }
        // Nothing was shown: the run has no screen.
        EXPECT_TRUE(Headless().Boxes().empty());
    }
}

// A "duplicate batch" answer ends a run without a screen too, over the
// modem and over HTTPS: the next merchant's batch is not sent, the notice
// is logged (no box), the duplicate's sale is held at batch 0 and the other
// one waits under its number for a later run.
TEST_F(SettlementRunAloneTest, AfterADuplicateBatchNothingMoreIsSent) {
    SetHostLinkSettingsProvider(nullptr);
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "modem");
        const std::string folder = Dir() + (https ? "/duplicate-https" : "/duplicate-modem");
        std::filesystem::create_directories(folder);
        std::unique_ptr<testsupport::ModemPeer> modem;
        std::unique_ptr<testsupport::ProcessorPeer> processor;
        if (https) {
            processor = std::make_unique<testsupport::ProcessorPeer>(
                folder, R"({"settle": [{"code": "Q"}, {"code": "G"}]})");
            ASSERT_TRUE(processor->Ready());
        } else {
            modem = std::make_unique<testsupport::ModemPeer>(
                folder, R"({"host": "settle", "batches": [{"code": "Q"}, {}]})");
            ASSERT_TRUE(modem->Ready());
        }
        const auto host = [&](PaymentSettings& pair) {
            pair.Merchant.GatewayHost = processor ? processor->Host().c_str() : "";
        };
        Pair(kDefaultMerchantId, host);
        const PaymentSettings settling = Pair(kSecond, host);
        const std::uint32_t first = https ? 210 : 200;
        AddUs({first, "54", 2500, kDefaultMerchantId, 7});
        AddUs({first + 1, "54", 4000, kSecond, 4});

        MerchantContext context = MerchantContextOf(kSecond, settling, Dir());
        context.link.onlineEnabled = https;
        LoggedNotices notices;
        SettlementRun run(context, notices);
        ASSERT_EQ(run.Prepare(-1, {kDefaultMerchantId, kSecond}), SettlementStart::kReady);
        run.Send();
        ASSERT_TRUE(run.Wait(run.Bound()));
        EXPECT_EQ(run.Duplicates, (std::vector<std::int32_t>{7}));
        EXPECT_TRUE(run.Accepted.empty());
        std::size_t sent = 0;
        if (modem) {
            for (const std::string& line : modem->Transcript())
                if (line.find(R"("event": "record")") != std::string::npos &&
                    testsupport::TranscriptText(line, "kind") == "H")
                    ++sent;
        } else {
            sent = processor->Transcript().size();
        }
        EXPECT_EQ(sent, 1u);
        EXPECT_EQ(StoredOf(first), (Stored{0, 0}));
        EXPECT_EQ(StoredOf(first + 1), (Stored{4, 0}));
        EXPECT_TRUE(LogHas(kDuplicateBatchBox));
        EXPECT_TRUE(Headless().Boxes().empty());
    }
}

// A post that fails tells the run's notices, not a box: a run without a
// screen logs it; the batch stays pending.
TEST_F(SettlementRunAloneTest, AFailedPostGoesToTheRunsNoticesNotToABox) {
    SetHostLinkSettingsProvider(nullptr);
    testsupport::ProcessorPeer processor(Dir(), R"({"answer": "status500"})");
    ASSERT_TRUE(processor.Ready());
    const PaymentSettings settling = Pair(kDefaultMerchantId, [&](PaymentSettings& pair) {
        pair.Merchant.GatewayHost = processor.Host().c_str();
    });
    AddUs({1, "54", 2500, kDefaultMerchantId, 7});
    MerchantContext context = MerchantContextOf(kDefaultMerchantId, settling, Dir());
    context.link.onlineEnabled = true;
    LoggedNotices notices;
    SettlementRun run(context, notices);
    ASSERT_EQ(run.Prepare(kDefaultMerchantId, {}), SettlementStart::kReady);
    run.Send();
    ASSERT_TRUE(run.Wait(run.Bound()));
    EXPECT_TRUE(Headless().Boxes().empty());
    EXPECT_TRUE(LogHas("Status Code: 500\n\ntext/html\n\n<html>server error</html>\n"));
    EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
}

// The operator at the run's questions: each answer in turn (none left: no).
class OperatorAnswers : public RunNotices {
  public:
    explicit OperatorAnswers(std::vector<bool> answers) : answers_(std::move(answers)) {}
    void Notice(const std::string& text, const std::string&, NoticeIcon) override {
        notices.push_back(text);
    }
    bool CanAsk() const override { return true; }
    bool Confirm(const std::string& question) override {
        questions.push_back(question);
        if (next_ >= answers_.size()) return false;
        return answers_[next_++];
    }
    std::vector<std::string> questions, notices;

  private:
    std::vector<bool> answers_;
    std::size_t next_ = 0;
};

// A batch an earlier run sent and never heard back about (killed, answer
// lost) may be at the bank: the next run asks the operator and never sends
// it by itself. The bank holds it: marked accepted, nothing sent. The bank
// does not: sent again as it went (its number, its records). No decision,
// or nobody to ask: nothing sent, it stays waiting for the check.
TEST_F(SettlementRunAloneTest, ABatchSentWithoutAnAnswerGoesAgainOnlyOnTheOperatorsWord) {
    struct Case {
        const char* name;
        bool canada;
        bool operatorThere;
        std::vector<bool> answers;  // holds it? then: send again?
        bool sent;
        bool settled;
    };
    const Case cases[] = {
        {"bank holds it", false, true, {true}, false, true},
        {"send again as it went", false, true, {false, true}, true, true},
        {"left for the check", false, true, {false, false}, false, false},
        {"nobody to ask", false, false, {}, false, false},
        {"gateway holds the deposit", true, true, {true}, false, true},
        {"gateway deposit sent again", true, true, {false, true}, true, true},
    };
    SetHostLinkSettingsProvider(nullptr);
    // One processor for the cases, each with its own script.
    testsupport::ProcessorPeer processor(Dir(), R"({"restart_on_change": true})");
    ASSERT_TRUE(processor.Ready());
    std::uint32_t id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const Country country = c.canada ? Country::Canada : Country::Us;
        processor.NextCase(c.canada ? kCapturesOneSale : "{}");
        const PaymentSettings settling = OnlinePair(processor, country);
        if (c.canada)
            AddCanadian(id, kDefaultMerchantId, 7);
        else
            AddUs({id, "54", 2500, kDefaultMerchantId, 7});
        // The earlier run wrote the batch down and sent it; no answer came.
        const std::vector<PreparedBatch> earlier =
            PrepareBatches(Dir(), country, {kDefaultMerchantId});
        ASSERT_EQ(earlier.size(), 1u);
        ASSERT_TRUE(JournalBatch(Dir(), 'S', country, earlier[0]));

        MerchantContext context = OnlineContext(settling, country);
        OperatorAnswers answers(c.answers);
        LoggedNotices logged;
        RunNotices& notices = c.operatorThere ? static_cast<RunNotices&>(answers) : logged;
        SettlementRun run(context, notices);
        const SettlementStart start = run.Prepare(kDefaultMerchantId, {});
        if (start == SettlementStart::kReady) {
            run.Send();
            ASSERT_TRUE(run.Wait(run.Bound()));
        }
        EXPECT_EQ(start == SettlementStart::kReady, c.sent);
        EXPECT_EQ(processor.Transcript().size(), c.sent ? 1u : 0u);
        EXPECT_EQ(answers.questions.size(), c.operatorThere ? c.answers.size() : 0u);
        if (!answers.questions.empty()) {
            EXPECT_NE(answers.questions[0].find(c.canada ? "may have reached the processor"
                                                         : "it may be at the bank"),
                      std::string::npos)
                << answers.questions[0];
        }
        if (c.canada) {
            EXPECT_EQ(CanadianSettled(id), c.settled);
        } else {
            EXPECT_EQ(StoredOf(id), (Stored{7, c.settled ? Today() : std::uint16_t{0}}));
        }
        EXPECT_EQ(UnansweredIds(Dir(), country).count(id), c.settled ? 0u : 1u);
        if (!c.operatorThere) {
            EXPECT_TRUE(
                LogHas("Settlement batch 7 was sent without an answer and may be at the "
                       "bank: nothing was sent for it."));
        }
        EXPECT_TRUE(Headless().Boxes().empty());
        // What is left for the check is taken out of the next case's way.
        if (!c.settled) {
            ASSERT_TRUE(JournalBatch(Dir(), 0, country, earlier[0]));
            MarkBatchSettled(country, earlier[0]);
        }
        Pair(kDefaultMerchantId,
             [](PaymentSettings& pair) { pair.Practice.CountryCode.SetValue(840); });
    }
}

// A post whose answer is lost tells the front desk what is known in its
// own words (the transport's go to the log), and its batch waits for the
// operator's check.
TEST_F(SettlementRunAloneTest, ALostAnswerIsToldInTheFrontDesksWords) {
    SetHostLinkSettingsProvider(nullptr);
    // One processor for the cases, each with its own script.
    testsupport::ProcessorPeer processor(Dir(), R"({"restart_on_change": true})");
    ASSERT_TRUE(processor.Ready());
    std::uint32_t id = 400;
    for (const bool canada : {false, true}) {
        SCOPED_TRACE(canada ? "CaptureAll" : "VisaNet batch");
        ++id;
        const Country country = canada ? Country::Canada : Country::Us;
        processor.NextCase(canada ? R"({"user": "tollis", "password": "gw-secret",
                                        "settle_faults": {"lose_answer_at": 1}})"
                                  : R"({"settle_faults": {"lose_answer_at": 1}})");
        const PaymentSettings settling = OnlinePair(processor, country);
        if (canada)
            AddCanadian(id, kDefaultMerchantId, 9);
        else
            AddUs({id, "54", 2500, kDefaultMerchantId, 9});
        MerchantContext context = OnlineContext(settling, country);
        OperatorAnswers notices({});
        SettlementRun run(context, notices);
        ASSERT_EQ(run.Prepare(kDefaultMerchantId, {}), SettlementStart::kReady);
        run.Send();
        ASSERT_TRUE(run.Wait(run.Bound()));
        EXPECT_EQ(notices.notices,
                  std::vector<std::string>{canada ? kDepositUnanswered : kSettlementUnanswered});
        EXPECT_EQ(UnansweredIds(Dir(), country).count(id), 1u);
        EXPECT_TRUE(LogHas("EXCEPTION - ")) << "the transport's words are logged";
        // Out of the next case's way.
        const std::vector<PreparedBatch> left =
            PrepareBatches(Dir(), country, {kDefaultMerchantId});
        ASSERT_EQ(left.size(), 1u);
        ASSERT_TRUE(JournalBatch(Dir(), 0, country, left[0]));
        MarkBatchSettled(country, left[0]);
        Pair(kDefaultMerchantId,
             [](PaymentSettings& pair) { pair.Practice.CountryCode.SetValue(840); });
    }
}

// The gateway deposits every approval it holds: while a Canadian sale's
// void (or a partial approval's reversal) is owed or unanswered, nothing is
// deposited, and the front desk is told why and what to do; once the void
// is settled the deposit goes.
TEST_F(SettlementRunAloneTest, NoDepositWhileAVoidWaitsForItsAnswer) {
    SetHostLinkSettingsProvider(nullptr);
    testsupport::ProcessorPeer processor(Dir(), kCapturesOneSale);
    ASSERT_TRUE(processor.Ready());
    const PaymentSettings settling = OnlinePair(processor, Country::Canada);
    AddCanadian(501, kDefaultMerchantId, 7);
    AddCanadian(502, kDefaultMerchantId, 7);
    for (const OutboxState state : {OutboxState::Unknown, OutboxState::Owed}) {
        SCOPED_TRACE(state == OutboxState::Unknown ? "void unanswered" : "reversal owed");
        OutboxEntry entry;
        entry.country = Country::Canada;
        entry.linkedId = 502;
        entry.cents = 2500;
        entry.request = state == OutboxState::Owed ? OutboxRequest::Reversal : OutboxRequest::Void;
        if (state == OutboxState::Owed) {
            ASSERT_TRUE(OutboxOwed(Dir(), entry));
        } else {
            ASSERT_TRUE(OutboxSending(Dir(), entry));
            ASSERT_TRUE(OutboxUnknown(Dir(), Country::Canada, 502, entry.request));
        }
        MerchantContext context = OnlineContext(settling, Country::Canada);
        OperatorAnswers notices({});
        SettlementRun run(context, notices);
        EXPECT_NE(run.Prepare(kDefaultMerchantId, {}), SettlementStart::kReady);
        EXPECT_TRUE(processor.Transcript().empty());
        ASSERT_EQ(notices.notices.size(), 1u);
        EXPECT_NE(notices.notices[0].find("the void of LinkedTrans- 502 has not been confirmed"),
                  std::string::npos)
            << notices.notices[0];
        EXPECT_FALSE(CanadianSettled(501));
        ASSERT_TRUE(OutboxResolved(Dir(), Country::Canada, 502, entry.request));
    }
    MerchantContext context = OnlineContext(settling, Country::Canada);
    OperatorAnswers notices({});
    SettlementRun run(context, notices);
    ASSERT_EQ(run.Prepare(kDefaultMerchantId, {}), SettlementStart::kReady);
    run.Send();
    ASSERT_TRUE(run.Wait(run.Bound()));
    EXPECT_EQ(processor.Transcript().size(), 1u);
    Pair(kDefaultMerchantId,
         [](PaymentSettings& pair) { pair.Practice.CountryCode.SetValue(840); });
}

// A VisaNet answer (a refusal or a duplicate as much as an acceptance)
// that names another batch says nothing of this one: the batch stays sent
// without an answer, and the next run asks the operator before anything of
// it goes again.
TEST_F(SettlementRunAloneTest, AnAnswerNamingAnotherBatchLeavesThisOneWaitingForACheck) {
    struct Case {
        const char* name;
        const char* answer;  // the trailer response's data, naming batch 099
    };
    const Case cases[] = {
        {"refusal", "K1.ZR@@@@0000000040000000000002500RB  099V0003D25000001234"},
        {"duplicate", "K1.ZR@@@@0000000040000000000002500QD  0990614"},
    };
    SetHostLinkSettingsProvider(nullptr);
    // One processor for the cases, each with its own script.
    testsupport::ProcessorPeer processor(Dir(), R"({"restart_on_change": true})");
    ASSERT_TRUE(processor.Ready());
    std::uint32_t id = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        processor.NextCase(std::string(R"({"settle": {"response": ")") + c.answer + "\"}}");
        const PaymentSettings settling = OnlinePair(processor, Country::Us);
        AddUs({id, "54", 2500, kDefaultMerchantId, 9});
        MerchantContext context = OnlineContext(settling, Country::Us);
        {
            OperatorAnswers notices({});
            SettlementRun run(context, notices);
            ASSERT_EQ(run.Prepare(kDefaultMerchantId, {}), SettlementStart::kReady);
            run.Send();
            ASSERT_TRUE(run.Wait(run.Bound()));
            EXPECT_TRUE(run.Duplicates.empty());
        }
        EXPECT_TRUE(LogHas("***** The answer names batch 99, not batch 9"));
        EXPECT_EQ(UnansweredIds(Dir(), Country::Us).count(id), 1u);
        EXPECT_EQ(StoredOf(id), (Stored{9, 0}));
        // The next run asks first; left for the check, nothing goes.
        OperatorAnswers notices({false, false});
        SettlementRun again(context, notices);
        EXPECT_NE(again.Prepare(kDefaultMerchantId, {}), SettlementStart::kReady);
        EXPECT_EQ(notices.questions.size(), 2u);
        EXPECT_EQ(processor.Transcript().size(), 1u);
        // Out of the next case's way.
        const std::vector<PreparedBatch> left =
            PrepareBatches(Dir(), Country::Us, {kDefaultMerchantId});
        ASSERT_EQ(left.size(), 1u);
        ASSERT_TRUE(JournalBatch(Dir(), 0, Country::Us, left[0]));
        MarkBatchSettled(Country::Us, left[0]);
    }
}

// The operator at the question about an unanswered batch, while another
// workstation voids a sale of the next batch: the sale read before the
// question is read again after it, and the voided one is not deposited.
class VoidWhileAsked : public OperatorAnswers {
  public:
    VoidWhileAsked(std::vector<bool> answers, std::uint32_t voided)
        : OperatorAnswers(std::move(answers)), voided_(voided) {}
    bool Confirm(const std::string& question) override {
        if (questions.empty()) {
            DBFile& file = *HostDBFile(HostFile::GlobaltransportTransaction);
            BaseGLOBALTRANS_LIB r(file);
            EXPECT_GT(r.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), false, {voided_}), 0);
            r.TransType = "Void";
            r.SettleDate.SetDate(SYSDATE::Today());
            EXPECT_EQ(r.Update(), 1);
            r.UnlockRecord();
        }
        return OperatorAnswers::Confirm(question);
    }

  private:
    std::uint32_t voided_;
};

TEST_F(SettlementRunAloneTest, ASaleVoidedWhileTheOperatorIsAskedIsNotDeposited) {
    SetHostLinkSettingsProvider(nullptr);
    testsupport::ProcessorPeer processor(Dir(), kCapturesOneSale);
    ASSERT_TRUE(processor.Ready());
    const PaymentSettings settling = OnlinePair(processor, Country::Canada);
    AddCanadian(701, kDefaultMerchantId, 7);
    // The earlier run sent batch 7 and heard nothing back.
    const std::vector<PreparedBatch> earlier =
        PrepareBatches(Dir(), Country::Canada, {kDefaultMerchantId});
    ASSERT_EQ(earlier.size(), 1u);
    ASSERT_TRUE(JournalBatch(Dir(), 'S', Country::Canada, earlier[0]));
    AddCanadian(702, kDefaultMerchantId, 8);
    MerchantContext context = OnlineContext(settling, Country::Canada);
    // The processor holds batch 7; 702 is voided meanwhile.
    VoidWhileAsked notices({true}, 702);
    SettlementRun run(context, notices);
    EXPECT_NE(run.Prepare(kDefaultMerchantId, {}), SettlementStart::kReady);
    EXPECT_EQ(notices.questions.size(), 1u);
    EXPECT_TRUE(processor.Transcript().empty());
    EXPECT_TRUE(CanadianSettled(701));
    Pair(kDefaultMerchantId,
         [](PaymentSettings& pair) { pair.Practice.CountryCode.SetValue(840); });
}

// The gateway deposits every approval it holds, so a Canadian charge or
// Return whose answer never came (the gateway may hold it approved) stops
// the deposit until it is decided.
TEST_F(SettlementRunAloneTest, NoDepositWhileAChargeOrAReturnWaitsForItsAnswer) {
    struct Case {
        const char* kind;
        OutboxRequest request;
    };
    const Case cases[] = {{"Sale", OutboxRequest::Sale}, {"Return", OutboxRequest::Refund}};
    SetHostLinkSettingsProvider(nullptr);
    testsupport::ProcessorPeer processor(Dir(), kCapturesOneSale);
    ASSERT_TRUE(processor.Ready());
    const PaymentSettings settling = OnlinePair(processor, Country::Canada);
    AddCanadian(531, kDefaultMerchantId, 7);
    std::uint32_t id = 532;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        testsupport::StoredSale::Canadian(id)
            .Code(c.kind)
            .Card(kVisa)
            .Patient("Pat532")
            .Date(SYSDATE::FromParts(14, 6, 2026))
            .AuthAmount(1800)
            .Merchant(static_cast<std::uint16_t>(kDefaultMerchantId))
            .Authorized(false)
            .Add();
        OutboxEntry entry;
        entry.country = Country::Canada;
        entry.linkedId = id;
        entry.cents = 1800;
        entry.request = c.request;
        ASSERT_TRUE(OutboxSending(Dir(), entry));
        ASSERT_TRUE(OutboxUnknown(Dir(), Country::Canada, id, entry.request));
        MerchantContext context = OnlineContext(settling, Country::Canada);
        OperatorAnswers notices({});
        SettlementRun run(context, notices);
        EXPECT_NE(run.Prepare(kDefaultMerchantId, {}), SettlementStart::kReady);
        EXPECT_TRUE(processor.Transcript().empty());
        ASSERT_EQ(notices.notices.size(), 1u);
        EXPECT_NE(notices.notices[0].find("LinkedTrans- " + std::to_string(id) +
                                          " was sent to the processor and no answer came"),
                  std::string::npos)
            << notices.notices[0];
        EXPECT_FALSE(CanadianSettled(531));
        // Out of the next case's way.
        ASSERT_TRUE(OutboxResolved(Dir(), Country::Canada, id, entry.request));
        ++id;
    }
    Pair(kDefaultMerchantId,
         [](PaymentSettings& pair) { pair.Practice.CountryCode.SetValue(840); });
}

// Another workstation's run holds a merchant's claim: its records are that
// run's. The run given the merchant sends nothing and says so; the gateway's
// CaptureAll, which takes every approval of a merchant, is not posted for
// the merchant settled elsewhere while the other merchant's deposit goes.
TEST_F(SettlementRunAloneTest, AMerchantSettledElsewhereIsNeitherSentNorDeposited) {
    struct Case {
        const char* name;
        bool canada;
        std::int32_t elsewhere;  // the merchant whose claim another run holds
        SettlementStart start;
        std::vector<std::string> logins;  // the deposits posted, by login
        const char* told;
    };
    const Case cases[] = {
        {"the merchant settled",
         false,
         kDefaultMerchantId,
         SettlementStart::kClaimedElsewhere,
         {},
         "A settlement for merchant 59999 is running on another workstation"},
        {"another merchant on the gateway",
         true,
         kSecond,
         SettlementStart::kReady,
         {"front desk"},
         "Nothing was deposited for merchant 60001: LinkedTrans- 4"},
    };
    SetHostLinkSettingsProvider(nullptr);
    // One processor for the cases, each with its own script.
    testsupport::ProcessorPeer processor(Dir(), R"({"restart_on_change": true})");
    ASSERT_TRUE(processor.Ready());
    std::uint32_t next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processor.NextCase(R"({"user": "front desk", "password": "pa&ss",
                               "logins": {"harbor": "harbor-secret"},
                               "capture": {"count": "1", "amount": "25.00"}})");
        const auto own = [&](const char* user, const char* password) {
            return [&, user, password](PaymentSettings& pair) {
                pair.Practice.CountryCode.SetValue(c.canada ? 124 : 840);
                pair.Merchant.GatewayHost = processor.Host().c_str();
                pair.Merchant.GatewayPath = c.canada ? kCanadianGatewayPath : kUsGatewayPath;
                pair.Merchant.OnlineUser = user;
                pair.Merchant.OnlineMerchantId = "1";
                pair.Merchant.OnlinePassword = password;
            };
        };
        const PaymentSettings settling = Pair(kDefaultMerchantId, own("front desk", "pa&ss"));
        Pair(kSecond, own("harbor", "harbor-secret"));
        const std::uint32_t first = next;
        next += 2;
        if (c.canada) {
            AddCanadian(first, kDefaultMerchantId, 5);
            AddCanadian(first + 1, kSecond, 6);
        } else {
            AddUs({first, "54", 2500, kDefaultMerchantId, 7});
        }
        const std::string data = Dir();
        const std::int32_t elsewhere = c.elsewhere;
        testsupport::ChildProcess other([data, elsewhere](testsupport::ChildProcess& self) {
            const SettlementClaim claim(data, {elsewhere}, nullptr);
            if (!claim.Held()) return 1;
            self.TellParent();
            self.HearParent();
            return 0;
        });
        ASSERT_EQ(other.Hear(), 'x');
        MerchantContext context = OnlineContext(settling, c.canada ? Country::Canada : Country::Us);
        OperatorAnswers notices({});
        {
            SettlementRun run(context, notices);
            ASSERT_EQ(run.Prepare(kDefaultMerchantId, {}), c.start);
            if (c.start == SettlementStart::kReady) {
                run.Send();
                ASSERT_TRUE(run.Wait(run.Bound()));
            }
        }
        other.Tell();
        EXPECT_EQ(other.Wait(), 0);
        std::vector<std::string> logins;
        for (const std::string& form : processor.Forms())
            logins.push_back(testsupport::TranscriptText(form, "GlobalUserName"));
        if (!c.canada) EXPECT_TRUE(processor.Transcript().empty());
        EXPECT_EQ(logins, c.logins);
        ASSERT_EQ(notices.notices.size(), 1u);
        EXPECT_NE(notices.notices[0].find(c.told), std::string::npos) << notices.notices[0];
        if (c.canada) {
            EXPECT_TRUE(CanadianSettled(first));
            EXPECT_FALSE(CanadianSettled(first + 1));
        } else {
            EXPECT_EQ(StoredOf(first), (Stored{7, 0}));
        }
    }
    Pair(kDefaultMerchantId,
         [](PaymentSettings& pair) { pair.Practice.CountryCode.SetValue(840); });
}

}  // namespace
}  // namespace settlementtest
