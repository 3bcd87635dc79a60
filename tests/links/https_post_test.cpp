// HTTPS posts against the processor simulator on loopback (a CA made at
// test time).
#include <gtest/gtest.h>

#include "tests/links/host_link_fixture.h"

namespace {

using hostlinktest::Bytes;
using hostlinktest::CountOf;
using hostlinktest::Framed;
using hostlinktest::Hex;
using tekra::CHostConnection;

// Adds to the shared fixture only a reader for the newest headless message box.
class HttpsPostTest : public hostlinktest::HostLinkTest {
  protected:
    // Returns an empty string when no box was shown, so a case that shows none fails its
    // comparison plainly.
    std::string LastBoxText() const {
        auto boxes = platform::Headless().Boxes();
        return boxes.empty() ? "" : boxes.back().text;
    }
};

// Posts one framed authorization as kind 1, then three framed settlement records as kind 2,
// checking what the simulator saw each time.
TEST_F(HttpsPostTest, AVisaNetRequestGoesAsRawBytesAndItsAnswerIsPosted) {
    StartProcessor(R"({"response": "A123456APPROVED"})");
    auto request = Framed("I5999991234567890");
    // The two strings are empty and nothing dials, so only the HTTPS path runs.
    CHostConnection link(&owner_, "", "");
    // Routing the owner's commands to the link lets the completion command reach the range handler
    // that fills commands_.
    owner_.SetCommandTarget(&link);
    // PostHttps returns only after the answer has been read, so the transcript and responseText
    // are checked at once without pumping.
    ASSERT_TRUE(link.PostHttps(Bytes(request), 1));
    auto lines = processor_->Transcript();
    ASSERT_EQ(lines.size(), 1u);
    // The transcript carries the body in hex, and SameBytesMasked compares it with Hex of the
    // frame, so the request must go out as raw bytes.
    EXPECT_TRUE(
        testsupport::SameBytesMasked(testsupport::TranscriptText(lines[0], "body"), Hex(request)))
        << lines[0];
    EXPECT_NE(lines[0].find(R"("Content-Type": "x-Visa-II/x-auth")"), std::string::npos);
    EXPECT_NE(lines[0].find(R"("path": "/scripts/gateway.dll?Transact")"), std::string::npos);
    // Every check the simulator makes on the headers and on the frame must pass.
    EXPECT_NE(
        lines[0].find(
            R"("checks": {"accept": true, "agent": true, "expect": true, "type": true, "frame": "ok"})"),
        std::string::npos)
        << lines[0];
    auto answer = Framed("A123456APPROVED");
    // The simulator's script gives plain text, but the link must hold it framed as Framed builds
    // it: STX, parity bytes, ETX and LRC.
    EXPECT_EQ(link.responseText, std::string(answer.begin(), answer.end()));
    EXPECT_EQ(link.stage, 2);
    EXPECT_TRUE(LogHas("Processing valid SSL response: Status code 200\n"));
    // The completion command arrives only after the owner's loop is pumped, not during PostHttps.
    ASSERT_TRUE(PumpFor([&] { return !commands_.empty(); }));
    EXPECT_EQ(commands_[0], tekra::ID_READ_COMPLETED);
    // Settlement records say so in their type.
    std::vector<unsigned char> records;
    // Each record, this trailer padded with 48 zero characters among them, is framed on its own,
    // and the frames are joined back to back into one body.
    const std::string trailer = std::string("K1.ZT@@@@1212001000000003") + std::string(48, '0');
    for (const std::string& record :
         {std::string("K1.ZH@@@@"), std::string("K1.ZP@@@@"), trailer}) {
        auto framed = Framed(record);
        records.insert(records.end(), framed.begin(), framed.end());
    }
    // For this kind the expected content type is the settle one.
    ASSERT_TRUE(link.PostHttps(Bytes(records), 2));
    EXPECT_NE(processor_->Transcript().at(1).find(R"("Content-Type": "x-Visa-II/x-settle")"),
              std::string::npos);
}

// A run made for its own merchant posts to that merchant's gateway whichever
// merchant the process holds, and its answer's command comes back to the run
// itself through the run's loop (no window takes it).
TEST_F(HttpsPostTest, AnObserversRunPostsToItsOwnMerchantAndTakesItsAnswerItself) {
    // Records every command id that reaches the run before passing it on to the base handler.
    struct Run : CHostConnection {
        using CHostConnection::CHostConnection;
        bool OnCmdMsg(int id, int code) override {
            taken.push_back(id);
            return CHostConnection::OnCmdMsg(id, code);
        }
        std::vector<int> taken;
    };
    // Ignores progress, so the run needs no window.
    struct Quiet : tekra::LinkObserver {
        void OnLinkProgress(int) override {}
    };
    StartProcessor(R"({"response": "A123456APPROVED"})");
    // Copied before the held settings are pointed away, so own still names the simulator's host
    // and the default path.
    tekra::HostLinkSettings own = settings_;
    // Nothing is started on port 9 of loopback, so a post that used the held settings could not
    // connect.
    settings_.visaNetHost = "127.0.0.1:9";  // the held merchant's gateway is elsewhere
    settings_.visaNetPath = "/elsewhere";
    Quiet observer;
    // This constructor takes the observer and the run's own settings instead of an owner window.
    Run link(observer, own, "", "");
    ASSERT_TRUE(link.PostHttps(Bytes(Framed("I5999991234567890")), 1));
    auto lines = processor_->Transcript();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("path": "/scripts/gateway.dll?Transact")"), std::string::npos);
    // The answer's command is queued on the thread's loop, so taken stays empty until the loop is
    // pumped.
    EXPECT_TRUE(link.taken.empty());  // not before the loop turns
    ASSERT_TRUE(PumpFor([&] { return !link.taken.empty(); }));
    EXPECT_EQ(link.taken, (std::vector<int>{tekra::ID_READ_COMPLETED}));
    EXPECT_TRUE(commands_.empty());

    // Dropped by its observer, the run's waiting answer and its waits end.
    ASSERT_TRUE(link.PostHttps(Bytes(Framed("I5999991234567890")), 1));
    // A second post leaves a command waiting, and a timer is armed, before the run is disowned.
    link.StartTimer(tekra::TIMER0, 1000);
    link.Disown();
    // Moving the fake clock past the 1000 ms timer and pumping gives the queued command and the
    // timer their chance; neither is expected to reach the run, and no timer may be left on the
    // thread.
    Advance(5000);
    PumpQuietly(30);
    EXPECT_EQ(link.taken.size(), 1u);
    EXPECT_FALSE(platform::ThreadHasTimers());
}

// A "long" or a "slow" answer must each arrive whole, as R followed by 5000 Y characters.
TEST_F(HttpsPostTest, LongAndSlowAnswersAreReadWhole) {
    // One processor for the cases, each with its own script.
    StartProcessor(R"({"restart_on_change": true})");
    for (const char* mode : {"long", "slow"}) {
        SCOPED_TRACE(mode);
        // NextCase gives the running simulator a new script, built here as JSON with the mode
        // spliced in.
        processor_->NextCase(std::string(R"({"answer": ")") + mode + R"(", "response": "R"})");
        CHostConnection link(&owner_, "", "");
        ASSERT_TRUE(link.PostHttps(Bytes(Framed("REQUEST")), 1));
        auto expected = Framed("R" + std::string(5000, 'Y'));
        EXPECT_EQ(link.responseText, std::string(expected.begin(), expected.end()));
    }
}

// With a "huge" answer the read is refused: PostHttps fails, the log names the failed read, and
// neither responseText nor responseReady is set.
TEST_F(HttpsPostTest, AnAnswerOverSixtyFourKilobytesIsARefusedRead) {
    StartProcessor(R"({"answer": "huge"})");
    CHostConnection link(&owner_, "", "");
    EXPECT_FALSE(link.PostHttps(Bytes(Framed("REQUEST")), 1));
    EXPECT_TRUE(
        LogHas("EXCEPTION - Read Response returns x-data/xact-response with code 200, \nbut could "
               "not read response:\n"));
    EXPECT_TRUE(link.responseText.empty());
    EXPECT_FALSE(link.responseReady);
}

// Each case leaves PostHttps false and shows a box of status or error code, content type and body,
// divided by blank lines; the redirect case has no type and no body.
TEST_F(HttpsPostTest, AnswersThatAreNotAValidResponseShowTheirStatus) {
    struct Case {
        const char* answer;
        const char* boxStart;
    } cases[] = {
        {"status500", "Status Code: 500\n\ntext/html\n\n<html>server error</html>"},
        {"xact-error", "Error Code: 200\n\nx-data/xact-error\n\ndeclined by gateway"},
        {"other-type", "Status Code: 200\n\ntext/plain\n\nsomething else"},
        {"redirect", "Status Code: 302\n\n\n\n"},
        {"empty", "Status Code: 200\n\nx-data/xact-response\n\n"},
    };
    // One processor for the cases, each with its own script.
    StartProcessor(R"({"restart_on_change": true})");
    // Each pass gets a fresh link, and each must leave exactly one request in the transcript.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        processor_->NextCase(std::string(R"({"answer": ")") + c.answer + R"("})");
        CHostConnection link(&owner_, "", "");
        EXPECT_FALSE(link.PostHttps(Bytes(Framed("REQUEST")), 1));
        EXPECT_EQ(LastBoxText(), c.boxStart);
        EXPECT_FALSE(link.responseReady);
        EXPECT_TRUE(link.responseText.empty());
        // Never followed: the one request is all the processor saw.
        EXPECT_EQ(processor_->Transcript().size(), 1u);
    }
}

TEST_F(HttpsPostTest, AWrongNameCertificateOrAClosedConnectionFailsTheSend) {
    // A certificate for the wrong name fails at the handshake, and a closed connection fails after
    // it; both must fail the send and log the same two lines.
    for (const char* script : {R"({"wrong_name": true})", R"({"answer": "close"})"}) {
        SCOPED_TRACE(script);
        platform::Headless().Clear();
        // A new simulator for each script; the old one, its transcript file and the log are
        // removed at the end of each pass, so LogHas sees only this pass.
        StartProcessor(script);
        CHostConnection link(&owner_, "", "");
        EXPECT_FALSE(link.PostHttps(Bytes(Framed("REQUEST")), 1));
        EXPECT_TRUE(LogHas("***Sending SSL Request  FAILED....\n"));
        EXPECT_TRUE(LogHas("EXCEPTION - Send Request Failed:"));
        // Past the handshake the request may have reached the processor:
        // the transport's words go to the log, and no box of the link's
        // shows them (the run's path tells its user).
        const bool connected = std::string(script).find("close") != std::string::npos;
        // The failed handshake shows one box, while the closed connection shows none.
        EXPECT_EQ(platform::Headless().Boxes().size(), connected ? 0u : 1u);
        EXPECT_FALSE(link.unreached);  // a server answered the connection
        processor_.reset();
        std::remove((Dir() + "/processor.jsonl").c_str());
        std::remove(tekra::VitalLogPath().c_str());
    }
}

// Nothing listens: the box says in plain words that nothing was sent (the
// card was not charged); the transport's own text goes to the log only.
TEST_F(HttpsPostTest, AProcessorThatCannotBeReachedIsToldInPlainWords) {
    // Port 9 on loopback, with no simulator started, so nothing answers.
    settings_.visaNetHost = "127.0.0.1:9";
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        platform::Headless().Clear();
        CHostConnection link(&owner_, "", "");
        EXPECT_FALSE(link.PostHttps(Bytes(Framed("REQUEST")), kind));
        EXPECT_TRUE(link.unreached);
        EXPECT_FALSE(link.requestLeft);
        // Kind 1 and kind 2 each show their own message, while the transport's text goes to the
        // log after the fixed prefix.
        EXPECT_EQ(LastBoxText(),
                  kind == 1 ? tekra::kProcessorUnreached : tekra::kProcessorUnreachedNothingSent);
        EXPECT_TRUE(LogHas("The processor could not be reached: "));
        std::remove(tekra::VitalLogPath().c_str());
    }
}

// An empty body is refused before any connection: one error box, postAborted set, and an empty
// transcript.
TEST_F(HttpsPostTest, AnEmptyVisaNetMessageIsRefusedBeforeAnythingIsSent) {
    StartProcessor("{}");
    CHostConnection link(&owner_, "", "");
    EXPECT_FALSE(link.PostHttps({}, 1));
    auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error MESSAGE");
    EXPECT_EQ(
        boxes[0].text,
        "Request message size is ZERO, cannot continue Authorization, Re-Attempt Authorization\n");
    EXPECT_TRUE(link.postAborted);
    EXPECT_TRUE(processor_->Transcript().empty());
}

TEST_F(HttpsPostTest, ABadOrUnknownHostIsAConnectionFailure) {
    // An empty host, one with a space, a missing port, an out-of-range port and a leading hyphen
    // must all fail in getting the connection and log the same line.
    for (const char* host : {"", "bad host", "127.0.0.1:", "127.0.0.1:99999", "-x.example"}) {
        SCOPED_TRACE(host);
        settings_.visaNetHost = host;
        CHostConnection link(&owner_, "", "");
        EXPECT_FALSE(link.PostHttps(Bytes(Framed("REQUEST")), 1));
        EXPECT_TRUE(LogHas("GetHTTPConnection FAILED ...\n"));
        // Deleting the log each pass keeps the next LogHas from matching an earlier host's line.
        std::remove(tekra::VitalLogPath().c_str());
    }
}

// With canada set, the form body goes to the Canadian path, and the login holds characters that
// need escaping in a form.
TEST_F(HttpsPostTest, TheCanadianGatewayGetsEscapedCredentialsAndAnswersXml) {
    StartProcessor(R"({"user": "front desk", "password": "p&ss=w%rd+1"})");
    settings_.canada = true;
    settings_.onlineUser = "front desk";
    settings_.onlinePassword = "p&ss=w%rd+1";
    std::string form = "TransType=Sale&CardNum=4111111111111111&Amount=10.00";
    CHostConnection link(&owner_, "", "");
    ASSERT_TRUE(link.PostHttps(tekra::CUCharArray(form), 1));
    auto lines = processor_->Transcript();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("path": "/GlobalPay/transact.asmx/ProcessCreditCard?")"),
              std::string::npos);
    // The simulator's check of the login it received against its script must pass.
    EXPECT_NE(lines[0].find(R"("credentials": true)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("Amount": "10.00")"), std::string::npos);
    // The XML answer keeps its ExtData escaped, so the search uses the escaped form.
    EXPECT_NE(link.responseText.find("<ExtData>&lt;RefNo&gt;1234&lt;/RefNo&gt;"),
              std::string::npos);
    // The password never reaches the log.
    EXPECT_FALSE(LogHas("p&ss"));
}

// With online enabled and both dial strings given, the run's expiring timers must only be logged:
// no progress, nothing to the modem peer and no dialing.
TEST_F(HttpsPostTest, AnHttpsRunsTimersOpenNoModem) {
    testsupport::ModemPeer modem(Dir(), R"({"default": "connect"})");
    ASSERT_TRUE(modem.Ready());
    settings_.onlineEnabled = true;
    CHostConnection link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    // Both timers run on the fake clock, so one 45000 ms Advance passes both deadlines.
    link.StartTimer(tekra::TIMER0, 45000);
    link.StartTimer(tekra::TIMER1, 15000);
    Advance(45000);
    ASSERT_TRUE(PumpFor(
        [&] { return LogHas("\t\t\tTIMER0 expired\n") && LogHas("\t\t\tTIMER1 expired\n"); }));
    // Pumping a little longer gives any late dial or progress code time to show up.
    PumpQuietly(50);
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(modem.Transcript().empty());
    EXPECT_FALSE(LogHas("Dialing"));
}

}  // namespace
