// The test peers are as strict as the processor: what a terminal sends
// wrongly (a lone control byte for a request, bad parity, records out of
// order, a wrong header) is refused as the processor would refuse it, noted
// in the transcript, and fails the test that let the library send it. And
// the card scan of the test support finds a card number in any form the
// peers or the system could write it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "QN_TEKRA/links/HostConnection.h"
#include "platform/network/https.h"
#include "tests/links/host_link_fixture.h"
#include "tests/links/link_fixture.h"
#include "tests/support/card_scan.h"

namespace {

using hostlinktest::Bytes;
using hostlinktest::CountOf;
using hostlinktest::Framed;
using hostlinktest::Hex;
using Message = std::vector<unsigned char>;

const char kCard[] = "4111111111111111";

// A terminal on the real modem link that answers the host as `answer`
// says: it gets each message the host sent (frames without ETX and LRC) and
// gives the bytes to write back; none hang up.
class Terminal : public tekra::CHostConnection {
  public:
    using Answer = std::function<Message(const Message&)>;
    Terminal(platform::Wnd* owner, Answer answer)
        : CHostConnection(owner, "111", "222"), answer_(std::move(answer)) {}
    bool OnCmdMsg(int id, int code) override {
        if (id != tekra::ID_READ_COMPLETED) return CHostConnection::OnCmdMsg(id, code);
        tekra::CUCharArray bytes;
        ModemLink().GetInput(bytes);
        Message message(bytes.GetData(), bytes.GetData() + bytes.GetSize());
        received.push_back(message);
        Message reply = answer_(message);
        if (reply.empty()) {
            HangUp();
            done = true;
            return true;
        }
        ModemLink().Write(Bytes(reply));
        ModemLink().ResumeReader();
        return true;
    }
    int Count(const Message& message) const {
        return static_cast<int>(std::count(received.begin(), received.end(), message));
    }
    bool GotFrame() const {
        for (const Message& message : received)
            if (!message.empty() && message[0] == tekra::STX) return true;
        return false;
    }
    std::vector<Message> received;
    bool done = false;

  private:
    Answer answer_;
};

// A sound authorization request frame with a keyed card number.
Message Request() {
    return Framed(std::string("D4.") + "123456" + "987654321098" + "0001" + "0003" + "CR" + "840" +
                  "840" + "60601    " + "00" + "705" + "8021" + "Y" + "0017" + "54" + "MX" + kCard +
                  "\x1c" + "1229\x1c\x1c" + "123\x1c\x1c" + "1234\x1c");
}

// The same frame with one byte's parity bit turned over.
Message WithBadParity(Message frame) {
    frame[5] ^= 0x80;
    return frame;
}

const Message kEnq{tekra::ENQ}, kAck{tekra::ACK}, kNak{tekra::NAK}, kEot{tekra::EOT};

class PeerChecksTest : public hostlinktest::HostLinkTest {
  protected:
    // Ends the peer as a test's end would and gives the failures that
    // reported into the test (caught here, so this test stays green).
    template <class Peer>
    std::string FailuresOnEnd(std::unique_ptr<Peer>& peer) {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &results);
            peer.reset();
        }
        std::string text;
        for (int i = 0; i < results.size(); ++i) text += results.GetTestPartResult(i).message();
        return text;
    }
    // Dials the modem peer and lets the terminal talk until it hangs up or
    // the host ends the call.
    void Talk(Terminal& terminal) {
        owner_.SetCommandTarget(&terminal);
        ASSERT_TRUE(terminal.Dial());
        ASSERT_TRUE(PumpFor([&] { return terminal.done || terminal.Count(kEot) > 0; }));
        terminal.HangUp();
        owner_.SetCommandTarget(nullptr);
    }
    std::string LastBoxText() const {
        auto boxes = platform::Headless().Boxes();
        return boxes.empty() ? "" : boxes.back().text;
    }
};

// ---- the modem host ----

TEST_F(PeerChecksTest, ModemHostRefusesALoneControlByteOrBadParityForARequest) {
    struct Case {
        const char* name;
        Message request;
        const char* failure;
    };
    const Case cases[] = {
        {"a lone ACK", kAck, "a lone control byte for a request"},
        {"a lone ENQ", kEnq, "a lone control byte for a request"},
        {"bad parity", WithBadParity(Request()), "request with bad parity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(PathOf("modem.jsonl"));
        auto modem = std::make_unique<testsupport::ModemPeer>(
            Dir(), R"({"code": "00", "approval": "123456"})");
        ASSERT_TRUE(modem->Ready());
        int sent = 0;
        Terminal terminal(&owner_, [&](const Message& message) {
            // The request on ENQ and again on each NAK, at most five times.
            return (message == kEnq || message == kNak) && sent++ < 5 ? c.request : Message{};
        });
        Talk(terminal);
        // NAK for the first two tries, EOT for the third; no answer, so nothing approved.
        EXPECT_EQ(terminal.Count(kNak), 2);
        EXPECT_EQ(terminal.Count(kEot), 1);
        EXPECT_FALSE(terminal.GotFrame());
        auto failures = modem->Failures();
        EXPECT_EQ(failures.size(), 3u);
        EXPECT_EQ(CountOf(failures, c.failure), 3) << testing::PrintToString(failures);
        EXPECT_NE(FailuresOnEnd(modem).find(c.failure), std::string::npos);
    }
}

TEST_F(PeerChecksTest, ModemHostTakesOnlyAckForTheResponse) {
    struct Case {
        const char* name;
        Message reply;
        bool refused;
    };
    const Case cases[] = {
        {"ACK", kAck, false},
        {"ENQ", kEnq, true},
        {"a frame", Framed("X"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(PathOf("modem.jsonl"));
        auto modem = std::make_unique<testsupport::ModemPeer>(
            Dir(), R"({"code": "00", "approval": "123456"})");
        ASSERT_TRUE(modem->Ready());
        Terminal terminal(&owner_, [&](const Message& message) {
            if (message == kEnq) return Request();
            if (!message.empty() && message[0] == tekra::STX) return c.reply;
            return Message{};
        });
        Talk(terminal);
        ASSERT_TRUE(terminal.GotFrame());
        ASSERT_TRUE(
            PumpFor([&] { return CountOf(modem->Transcript(), R"("event": "reply")") == 1; }));
        if (!c.refused) {
            EXPECT_TRUE(modem->Failures().empty());
            EXPECT_EQ(FailuresOnEnd(modem), "");
            continue;
        }
        // The host ends the call without the acknowledgement the approval needs.
        ASSERT_TRUE(PumpFor([&] { return modem->Failures().size() == 1; }));
        EXPECT_EQ(CountOf(modem->Failures(), "reply to the response is not ACK"), 1);
        EXPECT_NE(FailuresOnEnd(modem).find("reply to the response is not ACK"), std::string::npos);
    }
}

// A refund of a stored charge names the charge by its approval values; the
// host declines one without them.
TEST_F(PeerChecksTest, ModemHostDeclinesARefundWithoutItsChargesApprovalValues) {
    auto refund = [](const std::string& identifier, const std::string& approval,
                     const char* entry = "@X") {
        const std::string fs = "\x1c", gs = "\x1d";
        return Framed(std::string("D4.") + "123456" + "987654321098" + "0001" + "0003" + "CR" +
                      "840" + "840" + "60601    " + "00" + "705" + "8021" + "Y" + "0017" + "CR" +
                      std::string(entry) + kCard + fs + "1229" + fs + fs + "60601" + fs + fs + "0" +
                      fs + fs + "BRIGHT SMILE DENTAL      CHICAGO      IL" + fs + identifier + fs +
                      approval + fs + "020000382B285" + fs + fs + gs + "022" + gs + "026A" + fs +
                      gs + "027B01101654141");
    };
    struct Case {
        const char* name;
        Message request;
        bool refused;
    };
    const Case cases[] = {
        {"with the values", refund("012345678901234", "123456121226093000123456789012"), false},
        {"without them", refund("", ""), true},
        {"a short time", refund("", "12345612122693000123456789012"), true},
        // A refund keyed at the counter has no charge to name.
        {"keyed", refund("", "", "MX"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(PathOf("modem.jsonl"));
        auto modem = std::make_unique<testsupport::ModemPeer>(
            Dir(), R"({"code": "00", "approval": "RF1234", "text": "REFUNDED"})");
        ASSERT_TRUE(modem->Ready());
        std::string answer;
        Terminal terminal(&owner_, [&](const Message& message) {
            if (message == kEnq) return c.request;
            if (!message.empty() && message[0] == tekra::STX) {
                for (unsigned char byte : message) answer += static_cast<char>(byte & 0x7F);
                return kAck;
            }
            return Message{};
        });
        Talk(terminal);
        ASSERT_TRUE(terminal.GotFrame());
        EXPECT_EQ(answer.find("REFUNDED") != std::string::npos, !c.refused) << answer;
        EXPECT_EQ(answer.find("INVALID TRANS") != std::string::npos, c.refused) << answer;
        const std::string failure = "refund without the approval values of its charge";
        EXPECT_EQ(CountOf(modem->Failures(), failure), c.refused ? 1 : 0);
        EXPECT_EQ(FailuresOnEnd(modem).find(failure) != std::string::npos, c.refused);
    }
}

// ---- the settlement host behind the modem ----

TEST_F(PeerChecksTest, SettlementHostNaksRecordsOutOfOrder) {
    auto modem = std::make_unique<testsupport::ModemPeer>(Dir(), R"({"host": "settle"})");
    ASSERT_TRUE(modem->Ready());
    const Message header = Framed("K1.ZH@@@@"),
                  detail = Framed("K3.ZDP@@@54@D" + std::string(kCard) + "      YA50017");
    // Header, then a detail where the parameter record is due (three times), then hang up.
    int details = 0;
    Terminal terminal(&owner_, [&](const Message& message) {
        if (message == kEnq) return header;
        return details++ < 3 ? detail : Message{};
    });
    Talk(terminal);
    // The header is acknowledged, each detail NAKed.
    EXPECT_EQ(terminal.Count(kAck), 1);
    EXPECT_EQ(terminal.Count(kNak), 3);
    auto failures = modem->Failures();
    EXPECT_EQ(CountOf(failures, "record D out of order: P due"), 3)
        << testing::PrintToString(failures);
    EXPECT_EQ(CountOf(modem->Transcript(), R"("order": false)"), 3);
    EXPECT_NE(FailuresOnEnd(modem).find("out of order"), std::string::npos);
}

TEST_F(PeerChecksTest, SettlementHostNaksADamagedRecordAndALoneAck) {
    auto modem = std::make_unique<testsupport::ModemPeer>(Dir(), R"({"host": "settle"})");
    ASSERT_TRUE(modem->Ready());
    int sends = 0;
    Terminal terminal(&owner_, [&](const Message& message) {
        if (message == kEnq) return WithBadParity(Framed("K1.ZH@@@@"));
        return sends++ == 0 ? kAck : Message{};
    });
    Talk(terminal);
    EXPECT_EQ(terminal.Count(kNak), 2);
    auto failures = modem->Failures();
    EXPECT_EQ(CountOf(failures, "record with bad parity"), 1) << testing::PrintToString(failures);
    EXPECT_EQ(CountOf(failures, "a lone control byte for a record"), 1);
    EXPECT_NE(FailuresOnEnd(modem).find("record with bad parity"), std::string::npos);
}

// ---- the HTTPS processor ----

TEST_F(PeerChecksTest, HttpsProcessorAnswersAFailedCheckWithAnErrorAndNoApproval) {
    struct Case {
        const char* name;
        Message body;
        int kind;
        const char* failed;
    };
    const Message header = Framed("K1.ZH@@@@"), parameter = Framed("K1.ZP@@@@"),
                  trailer = Framed("K1.ZT@@@@");
    Message outOfOrder = trailer;
    outOfOrder.insert(outOfOrder.end(), header.begin(), header.end());
    outOfOrder.insert(outOfOrder.end(), parameter.begin(), parameter.end());
    const Case cases[] = {
        {"a lone ACK", kAck, 1, R"("failed": ["frame"])"},
        {"bad parity", WithBadParity(Request()), 1, R"("failed": ["frame"])"},
        {"records out of order", outOfOrder, 2, R"("failed": ["order"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Headless().Clear();
        std::filesystem::remove(PathOf("processor.jsonl"));
        StartProcessor(R"({"response": "E00A        5001700123456"})");
        tekra::CHostConnection link(&owner_, "", "");
        EXPECT_FALSE(link.PostHttps(Bytes(c.body), c.kind));
        EXPECT_FALSE(link.responseReady);
        EXPECT_EQ(LastBoxText().rfind("Error Code: 400\n\nx-data/xact-error\n\nrefused: ", 0), 0u)
            << LastBoxText();
        auto lines = processor_->Transcript();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.failed), std::string::npos) << lines[0];
        EXPECT_NE(FailuresOnEnd(processor_).find(c.failed), std::string::npos);
    }
}

TEST_F(PeerChecksTest, HttpsProcessorRefusesAWrongUserAgentAndAWrongLogin) {
    StartProcessor(
        R"({"response": "E00A        5001700123456", "user": "tollis", "password": "pw"})");
    platform::HttpsRequest request;
    request.host = processor_->Host();
    request.path = "/scripts/gateway.dll?Transact";
    request.headers = {"Accept: text/*", "User-Agent: Other", "Content-Type: x-Visa-II/x-auth"};
    const Message frame = Request();
    request.body.assign(frame.begin(), frame.end());
    platform::HttpsResponse answer = platform::HttpsPost(request);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.contentType, "x-data/xact-error");
    EXPECT_EQ(answer.body, "refused: agent");
    // The gateway with a wrong password: its own "Invalid Login".
    request.path = "/GlobalPay/transact.asmx/ProcessCreditCard?";
    request.headers = {"Accept: text/*", "User-Agent: Halvix",
                       "Content-Type: application/x-www-form-urlencoded"};
    request.body =
        "GlobalUserName=tollis&GlobalPassword=wrong&TransType=Sale&CardNum=" + std::string(kCard);
    answer = platform::HttpsPost(request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("<RespMSG>Invalid Login</RespMSG>"), std::string::npos)
        << answer.body;
    EXPECT_EQ(answer.body.find("Approved"), std::string::npos);
    auto lines = processor_->Transcript();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"("failed": ["agent"])"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"("failed": ["credentials"])"), std::string::npos) << lines[1];
    // Neither the card number nor the password is kept.
    EXPECT_NE(lines[1].find(R"("GlobalPassword": "*****")"), std::string::npos) << lines[1];
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(lines[1], {kCard, "wrong"}));
    const std::string failures = FailuresOnEnd(processor_);
    EXPECT_NE(failures.find(R"("failed": ["agent"])"), std::string::npos);
    EXPECT_NE(failures.find(R"("failed": ["credentials"])"), std::string::npos);
}

// The gateway holds each login's transactions apart, by the reference it
// gave them: a Void names its transaction by that reference and is refused
// when the login holds nothing under it (another login's, or voided
// already); a CaptureAll deposits the login's own. The ledger names each
// request's merchant and what a void voided.
TEST_F(PeerChecksTest, GatewayPeerVoidsByReferenceAndCapturesEachLoginsOwn) {
    StartProcessor(R"({"user": "tollis", "password": "pw", "logins": {"twelve": "pw12"},)"
                   R"( "strict_voids": true, "capture": {"from_charges": true}})");
    auto post = [&](const std::string& login, const std::string& fields) {
        platform::HttpsRequest request;
        request.host = processor_->Host();
        request.path = "/GlobalPay/transact.asmx/ProcessCreditCard?";
        request.headers = {"Accept: text/*", "User-Agent: Halvix",
                           "Content-Type: application/x-www-form-urlencoded"};
        request.body = "GlobalUserName=" + login +
                       "&GlobalPassword=" + (login == "twelve" ? "pw12" : "pw") + "&" + fields;
        return platform::HttpsPost(request).body;
    };
    struct Case {
        const char* login;
        const char* fields;
        const char* answer;
    };
    const Case cases[] = {
        {"tollis", "TransType=Sale&InvNum=A1&Amount=10.00", "<PNRef>4242</PNRef>"},
        {"twelve", "TransType=Sale&InvNum=B1&Amount=20.00", "<PNRef>4243</PNRef>"},
        {"twelve", "TransType=Void&InvNum=B2&Amount=10.00&PNRef=4242",
         "<RespMSG>Original Transaction Not Found</RespMSG>"},
        {"tollis", "TransType=Void&InvNum=A2&Amount=10.00&PNRef=4242", "<Result>0</Result>"},
        {"tollis", "TransType=Void&InvNum=A3&Amount=10.00&PNRef=4242",
         "<RespMSG>Original Transaction Not Found</RespMSG>"},
        {"twelve",
         "TransType=CaptureAll&CardNum=&ExpDate=&MagData=&NameOnCard=&Amount=&"
         "ExtData=%3CExtData%3E%3CCardType%3ECREDIT%3ADEBIT%3C%2FCardType%3E%3C%2FExtData%3E",
         "Net_Count=1,Net_Amount=20.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string answer = post(c.login, c.fields);
        EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
    }
    const std::string ledger = testsupport::ReadFileBytes(processor_->LedgerPath());
    for (const char* entry :
         {R"("kind": "charge", "link": "gateway", "id": "A1", "amount": 1000, "approved": true)",
          R"("pnref": "4242", "merchant": "tollis")",
          R"("kind": "void", "link": "gateway", "id": "A1", "amount": 1000, "approved": true)",
          R"("kind": "deposit", "link": "gateway", "id": "1234", "amount": 2000)",
          R"("details": ["charge B1 2000"], "merchant": "twelve")"})
        EXPECT_NE(ledger.find(entry), std::string::npos) << entry << "\n" << ledger;
    EXPECT_EQ(ledger.find(R"("id": "B2")"), std::string::npos) << ledger;
    const std::string failures = FailuresOnEnd(processor_);
    std::size_t refused = 0;
    for (auto at = failures.find(R"("failed": ["void"])"); at != std::string::npos;
         at = failures.find(R"("failed": ["void"])", at + 1))
        ++refused;
    EXPECT_EQ(refused, 2u) << failures;
}

// ---- what the transcripts keep ----

TEST_F(PeerChecksTest, TranscriptsKeepCardDataAndSecretsBack) {
    // A host that echoes the request as its response writes the card number
    // both ways; a gateway form carries it with the password and track data.
    auto modem = std::make_unique<testsupport::ModemPeer>(Dir(), "{}");
    ASSERT_TRUE(modem->Ready());
    Terminal terminal(&owner_, [&](const Message& message) {
        if (message == kEnq) return Request();
        return message[0] == tekra::STX ? kAck : Message{};
    });
    Talk(terminal);
    ASSERT_TRUE(terminal.GotFrame());
    ASSERT_TRUE(PumpFor([&] { return CountOf(modem->Transcript(), R"("event": "reply")") == 1; }));
    modem.reset();
    StartProcessor(R"({"user": "tollis", "password": "s3cret-pw"})");
    settings_.canada = true;
    settings_.onlineUser = "tollis";
    settings_.onlinePassword = "s3cret-pw";
    tekra::CHostConnection link(&owner_, "", "");
    ASSERT_TRUE(link.PostHttps(
        tekra::CUCharArray("TransType=Sale&CardNum=" + std::string(kCard) +
                           "&CVNum=987&MagData=%25B" + kCard + "%5EDOE%2FJANE%5E2912%3F"),
        1));
    processor_.reset();
    const std::vector<std::string> secrets{kCard, "s3cret-pw", "DOE/JANE", "DOE%2FJANE"};
    for (const char* file : {"modem.jsonl", "processor.jsonl"}) {
        const std::string bytes = testsupport::ReadFileBytes(PathOf(file));
        ASSERT_FALSE(bytes.empty()) << file;
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(bytes, secrets)) << file;
        // What the tests check stays: the last four of the card number.
        EXPECT_TRUE(bytes.find("b1b1b1b1") != std::string::npos ||
                    bytes.find("************1111") != std::string::npos)
            << file;
    }
    EXPECT_NE(testsupport::ReadFileBytes(PathOf("processor.jsonl")).find(R"("CVNum": "***")"),
              std::string::npos);
}

// ---- the card scan ----

class CardScanTest : public testsupport::TempDirTest {};

TEST_F(CardScanTest, FindsAPlantedCardNumberInEveryForm) {
    const std::string card = kCard;
    // Odd parity leaves the digits of 4111... as they are: 5500... has bits to set.
    const std::string odd = "5500000000000004";
    auto parity = [](const std::string& text, bool even) {
        std::string out;
        for (unsigned char c : text)
            out += static_cast<char>(__builtin_popcount(c) % 2 == (even ? 1 : 0) ? c | 0x80 : c);
        return out;
    };
    const auto linkFrame = Framed("D4.X" + card + "\x1c");
    struct Case {
        const char* name;
        std::string planted;
        const char* form;
        std::string number = kCard;
    };
    const Case cases[] = {
        {"digits", R"({"line": "AT)" + card + R"("})", "digits"},
        {"grouped digits", "Card 4111 1111 1111 1111 on file", "digits"},
        {"dashed digits", "4111-1111-1111-1111", "digits"},
        {"even parity bytes", "\x82" + parity(card, true) + "\x03", "parity"},
        {"odd parity bytes", parity(odd, false) + "\x83", "parity", odd},
        {"hex", R"({"event": "send", "hex": "82)" + linktest::ToHex(card) + R"(03"})", "hex"},
        {"upper-case spaced hex", "34 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31", "hex"},
        {"parity hex as the link sends",
         R"({"event": "request", "hex": ")" + Hex(linkFrame) + R"("})", "parity hex"},
        {"odd parity hex at an odd place", "x5" + linktest::ToHex(parity(odd, false) + "1"),
         "parity hex", odd},
        // Runs of bytes no form reads (zeros, zeros with their parity bit)
        // in a file of a megabyte: they end a number's digits and parity
        // bytes, and hex digits are read across them.
        {"digits among a megabyte of zeros",
         std::string(1 << 19, '\0') + card + std::string(1 << 19, '\0'), "digits"},
        {"parity bytes between runs of parity zeros",
         std::string(4096, '\x80') + parity(odd, false) + std::string(4096, '\x80'), "parity", odd},
        {"hex digits a run of zeros apart",
         [&] {
             std::string spread;
             for (char digit : linktest::ToHex(card)) spread += std::string(300, '\0') + digit;
             return spread;
         }(),
         "hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string transcript = PathOf("planted.jsonl");
        testsupport::WriteFileBytes(transcript, "{\"event\": \"at\"}\n" + c.planted + "\n");
        auto found = testsupport::FindCardNumbersInFile(transcript);
        ASSERT_EQ(found.size(), 1u) << testsupport::Describe(found);
        EXPECT_EQ(found[0].number, c.number);
        EXPECT_EQ(found[0].form, c.form);
        EXPECT_EQ(found[0].where, transcript);
        EXPECT_EQ(testsupport::FindCardNumbersInTree(Dir()).size(), 1u);
        EXPECT_FALSE(testsupport::HoldsNoCardNumber(c.planted));
        std::filesystem::remove(transcript);
    }
    // What the transcripts keep is no card number, nor are digits a zero
    // (or a run of them) splits.
    for (const std::string& kept :
         std::vector<std::string>{"************1111", "************************b1b1b1b1",
                                  "411111******1111", card.substr(0, 15), "4111111111111113",
                                  card.substr(0, 7) + std::string(1, '\0') + card.substr(7),
                                  card.substr(0, 7) + std::string(5000, '\0') + card.substr(7)}) {
        SCOPED_TRACE(kept);
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(kept));
    }
    // Every test number; any other text searched for in the same ways.
    for (const std::string& number : testsupport::TestCardNumbers())
        EXPECT_EQ(
            testsupport::FindCardNumbers("<" + linktest::ToHex(parity(number, true)) + ">").size(),
            1u);
    EXPECT_FALSE(testsupport::HoldsNoCardNumber(linktest::ToHex("pa&ss"), {"pa&ss"}));
}

}  // namespace
