// The authorization dialogue against the modem simulator (pseudo-terminal)
// and the processor simulator (HTTPS on loopback), on the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/links/ProtocolSteps.h"
#include "tests/links/host_link_fixture.h"
#include "tests/links/merchant_fixture.h"

namespace {

using hostlinktest::CountOf;
using hostlinktest::Hex;
using linktest::FillMerchant;
using namespace tekra;

// Sixteen-digit account number. The masking checks rely on its length: twelve digits hidden and
// four shown.
const char kCard[] = "4111111111111111";
// One ASCII field separator (0x1C). Customer data and the response record are split into fields
// with it.
const std::string FS(1, '\x1c');

// Fills a keyed sale with the merchant block, card, cardholder, CVD and a 1234-cent amount. Tests
// change single fields afterwards to reach other request layouts.
void FillSale(CCreditCardAuthorization& auth) {
    FillMerchant(auth.Request);
    auth.AccountNumber = kCard;
    auth.ExpiryDate = "1229";
    auth.FirstName = "ANN";
    auth.LastName = "HOLLOWAY";
    auth.BillingZip = "60601";
    auth.Cvd = "123";
    auth.AmountCents = 1234;
    auth.CardBrand = 1;
    auth.SequenceNumber = 17;
    auth.TransType = "Sale";
    auth.InvoiceNumber = "HOLLA1-17";
}

// A VisaNet response record as the processor sends it (before framing).
std::string ResponseRecord(const std::string& code, const std::string& approval,
                           const std::string& text, const std::string& sequence = "0017") {
    // Fixed-width head of the record: "E00A", eight spaces, "5", the four-digit sequence, the
    // two-character code, the approval, then two six-digit fields. The approval has no padding, so
    // its length shifts every later field.
    std::string record =
        "E00A" + std::string(8, ' ') + "5" + sequence + code + approval + "121326" + "101500";
    // Pads or cuts the text to exactly 16 characters. "APPROVED" becomes "APPROVED" plus eight
    // spaces, which is what the modem sale expects in ResponseText.
    record += (text + std::string(16, ' ')).substr(0, 16);
    record += "Y" + std::string("123456789012") + "0";
    // The fifteen digits here are what the HTTPS test reads back as TransactionIdentifier. The
    // record then ends in two separated fields.
    record += "987654321098765" + FS + "AB12" + FS;
    return record;
}

// The text as a JSON string literal.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// With the field log on (the settings' default), the fixture's scan finds
// no file the run wrote that holds the card number in any form.
class AuthorizationTest : public hostlinktest::HostLinkTest {
  protected:
    // True once any code in progress_ is one that ends a run. The tests here end on 3 after a
    // parsed answer, 8 after an unusable answer, 13 on an early EOT, 15 on a lost or silent host,
    // and 20 at a batch's end. Tests pump until this holds.
    bool Ended() const {
        for (int code : progress_)
            if (code == 3 || code == 8 || code == 13 || code == 15 || code == 16 || code == 17 ||
                code == 20)
                return true;
        return false;
    }
    // Builds a sale owned by the fixture's window, with two phone numbers, and routes the owner's
    // commands to it. Callers that destroy the sale inside a loop clear the target first, so the
    // owner is not left pointing at a freed object.
    std::unique_ptr<CCreditCardAuthorization> NewSale(unsigned receiveAttempts = 1) {
        auto auth = std::make_unique<CCreditCardAuthorization>(&owner_, "5551234", "5559999");
        FillSale(*auth);
        auth->receiveAttempts = receiveAttempts;
        owner_.SetCommandTarget(auth.get());
        return auth;
    }
    // Hex of the request bytes as built, compared against the masked transcript with
    // SameBytesMasked.
    std::string RequestHex(CByteMessage& request) {
        CUCharArray bytes;
        request.CopyMessage(bytes);
        return Hex(std::vector<unsigned char>(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
    void StartProcessor(const std::string& script) {
        // Every HTTPS test here logs in with the same user and password. The gateway scripts check
        // them.
        HostLinkTest::StartProcessor(script, "tollis", "pw");
    }
    // The transcript lines of `event` whose bytes are `hex` (the transcript
    // masks card data) and whose check is `check` ("" for any).
    static int CountBytes(const std::vector<std::string>& lines, const std::string& event,
                          const std::string& key, const std::string& hex,
                          const std::string& check = "") {
        // The event match includes the closing quote, so "reply" does not also count
        // "replyX"-style events.
        int count = 0;
        for (const auto& line : lines)
            if (line.find(R"("event": ")" + event + "\"") != std::string::npos &&
                testsupport::SameBytesMasked(testsupport::TranscriptText(line, key), hex) &&
                (check.empty() || testsupport::TranscriptText(line, "check") == check))
                ++count;
        return count;
    }
};

TEST_F(AuthorizationTest, ModemSaleRunsTheDialogueAndParsesTheResponse) {
    // The modem peer answers with code 00 and approval 123456. Its transcript records dials,
    // requests and replies as JSON lines.
    testsupport::ModemPeer modem(Dir(),
                                 R"({"code": "00", "approval": "123456", "text": "APPROVED"})");
    ASSERT_TRUE(modem.Ready());
    auto auth = NewSale();
    // With the window present (second argument false) Authorize returns at once. Progress and the
    // response arrive only while the test pumps messages.
    auth->Authorize(true, false);
    EXPECT_FALSE(auth->failed);
    ASSERT_TRUE(PumpFor([&] { return Ended(); }));
    // Full modem dialogue with no faults: dialling, request sent, response read, then the final
    // code 3.
    EXPECT_EQ(progress_, (std::vector<int>{11, 4, 5, 9, 3}));
    EXPECT_EQ(auth->completed, 1);
    EXPECT_FALSE(auth->IsCallInProgress());
    EXPECT_STREQ(auth->Response.ResponseCode, "00");
    EXPECT_STREQ(auth->Response.ApprovalCode, "123456");
    EXPECT_STREQ(auth->Response.ResponseText, "APPROVED        ");
    // Keyed: account FS expiry FS FS and the CVD of a present card.
    EXPECT_EQ(auth->CustomerData, std::string(kCard) + FS + "1229" + FS + FS + "123");
    // The host notes the last reply when it reads it, which may be after our hang-up.
    ASSERT_TRUE(PumpFor([&] { return CountOf(modem.Transcript(), R"("event": "reply")") == 1; }));
    auto lines = modem.Transcript();
    // The request reached the host once and its check was "ok". A repeat or a bad frame would give
    // another count.
    EXPECT_EQ(CountBytes(lines, "request", "hex", RequestHex(auth->Request), "ok"), 1);
    // The transcript keeps back all but the last four of the card number, and the CVD.
    int masked = 0;
    for (const auto& line : lines)
        if (line.find(R"("event": "request")") != std::string::npos)
            testsupport::SameBytesMasked(testsupport::TranscriptText(line, "hex"),
                                         RequestHex(auth->Request), &masked);
    // 16-digit card minus the last four shown is 12, plus the 3-digit CVD: 15 withheld bytes.
    EXPECT_EQ(masked, 12 + 3);
    // The terminal's single reply is ACK (06), sent for the good response.
    EXPECT_EQ(CountOf(lines, R"("event": "reply", "hex": "06")"), 1);
    EXPECT_TRUE(LogHas("\tCustomer Data             = ")) << "the field log is on";
    // The connection swapped its timers before the host's ENQ was read.
    std::string log = Log();
    // find gives npos (largest value) when a line is missing. A missing ENQ line would therefore
    // still pass this check, but a missing CONNECTED line would not.
    EXPECT_LT(log.find("\tTAPI CONNECTED"), log.find("\treceived ENQUIRY"));
    EXPECT_LT(log.find("TIMER1 started"), log.find("TIMER1 stopped"));
    for (const char* line :
         {"\treceived ENQUIRY\n", "STAGE_REQUEST\n", "\tsent Request Message\n",
          "\tcleared receive buffer\n", "STAGE_RESPONSE\n", "\treceived Response Message\n",
          "\t\tno errors in Response Message\n", "STAGE_ACKNOWLEDGE\n",
          "\tsent AFFIRM_ACKNOWLEDGMENT\n", "\t\t\tTIMER2 started\n", "\t\t\tTIMER2 stopped\n"})
        EXPECT_TRUE(LogHas(line)) << line;
}

// Faults of the host, one call each.
TEST_F(AuthorizationTest, HostFaultsFollowTheStateTable) {
    // Each case scripts one host fault. It gives the expected progress, the number of requests the
    // host saw, the terminal's replies as comma-separated hex, and one log line that must appear.
    struct Case {
        const char* name;
        const char* script;
        unsigned receiveAttempts;
        std::vector<int> progress;
        int requests;         // requests the host received
        const char* replies;  // the terminal's replies to responses, in order
        const char* logLine;
    };
    // In replies, 95 is the NAK byte as the terminal sends it and 06 is ACK. Cases whose call ends
    // before a response was accepted have no replies.
    const Case cases[] = {
        {"bad LRC is NAKed and the repeat accepted",
         R"({"code": "00", "approval": "A1", "bad_lrc": 1})",
         1,
         {11, 4, 5, 4, 5, 9, 3},
         1,
         "95,06",
         "\tsent NEGATIVE_ACKNOWLEDGEMENT\n"},
        {"bad parity the same",
         R"({"code": "00", "bad_parity": 1})",
         1,
         {11, 4, 5, 4, 5, 9, 3},
         1,
         "95,06",
         "\t\terrors in Response Message\n"},
        {"no receive attempts: the first bad response ends the call",
         R"({"code": "00", "bad_lrc": 5})",
         0,
         {11, 4, 5, 8},
         1,
         "",
         "\tconnection terminated: bank exceeded allowed # of resend attempts"},
        {"a host NAK gets the request again",
         R"({"code": "00", "nak": 1})",
         1,
         {11, 4, 5, 4, 5, 9, 3},
         2,
         "06",
         "\treceived NEG_ACKNOWLEDGMENT\n"},
        {"an early EOT ends the call",
         R"({"code": "00", "early_eot": true})",
         1,
         {11, 4, 5, 13},
         1,
         "",
         "\tconnection terminated\n"},
        {"noise is ignored",
         R"({"code": "00", "noise": "12"})",
         1,
         {11, 4, 5, 9, 3},
         1,
         "06",
         "\treceived line noice\n"},
        {"a call that drops before the request is redialled",
         R"({"code": "00", "numbers": {"5551234": ["no carrier", "connect"]}})",
         1,
         {11, 12, 4, 5, 9, 3},
         1,
         "06",
         "\tTAPI LINE BUSY, REDIALING\n"},
        {"a call that drops after the request is never redialled: nothing is sent again",
         R"({"code": "00", "no_carrier_mid": true})",
         1,
         {11, 4, 5, 15},
         1,
         "",
         "\tTAPI LINE DROPPED AFTER THE REQUEST, NOT REDIALED\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The transcript and the vital log are removed per case. Otherwise the counts and LogHas
        // would see earlier cases' lines.
        std::filesystem::remove(PathOf("modem.jsonl"));
        std::filesystem::remove(tekra::VitalLogPath());
        // progress_ is shared by all cases and must start empty for the exact comparison below.
        progress_.clear();
        testsupport::ModemPeer modem(Dir(), c.script);
        ASSERT_TRUE(modem.Ready());
        auto auth = NewSale(c.receiveAttempts);
        auth->Authorize(true, false);
        ASSERT_TRUE(PumpFor([&] { return Ended(); }));
        // Lets late events arrive after the ending code, so a stray extra progress code would show
        // up in the comparison.
        PumpQuietly(50);
        EXPECT_EQ(progress_, c.progress);
        EXPECT_FALSE(auth->IsCallInProgress());
        // Reply count is one more than the number of commas: "95,06" has one comma and gives 2,
        // and "" gives 0.
        const int replyCount = *c.replies
                                   ? 1 + static_cast<int>(std::count(
                                             c.replies, c.replies + std::strlen(c.replies), ','))
                                   : 0;
        // The result is not asserted. A case with fewer replies than expected fails in the
        // comparison below instead of here.
        PumpFor([&] { return CountOf(modem.Transcript(), R"("event": "reply")") >= replyCount; });
        auto lines = modem.Transcript();
        EXPECT_EQ(CountOf(lines, R"("event": "request")"), c.requests);
        std::string replies;
        for (const auto& line : lines) {
            auto at = line.find(R"("event": "reply", "hex": ")");
            if (at == std::string::npos) continue;
            if (!replies.empty()) replies += ",";
            // 26 is the length of `"event": "reply", "hex": "`, so the substring is the two hex
            // digits of the reply byte.
            replies += line.substr(at + 26, 2);
        }
        EXPECT_EQ(replies, c.replies);
        EXPECT_TRUE(LogHas(c.logLine)) << Log();
        // Only runs that reached code 3 parsed a response. The others leave ResponseCode
        // unchecked.
        if (c.progress.back() == 3) {
            EXPECT_STREQ(auth->Response.ResponseCode, "00");
        }
        // Code 15 marks a call lost after the request went out. requestLeft records that the
        // request may have reached the host.
        if (c.progress.back() == 15) {
            // The request may be charged: the user hears that the host did
            // not answer, never that it could not be reached.
            EXPECT_TRUE(auth->requestLeft);
            EXPECT_TRUE(auth->failed);
            EXPECT_TRUE(BoxShown("VisaNet failed to respond to transaction request."));
            EXPECT_FALSE(LogHas("\tTAPI LINE BUSY, REDIALING\n"));
        }
        // Detaches the owner before `auth` is destroyed at the end of this iteration.
        owner_.SetCommandTarget(nullptr);
    }
}

// The rows the simulated host does not reach by its faults, in one scripted
// call: noise and NAK while waiting for ENQ, ACK and ENQ while waiting for the
// response.
TEST_F(AuthorizationTest, ScriptedHostWalksTheRemainingRowsOfTheReadTable) {
    // A complete framed response, as hex, that the scripted host sends once it has read the
    // repeated request.
    const std::string response =
        Hex(hostlinktest::Framed(ResponseRecord("00", "424242", "APPROVAL")));
    // Host script: noise and NAK before any ENQ, read the request, ACK, then ENQ. It reads the
    // request again, sends the response and reads the terminal's final byte.
    testsupport::ModemPeer modem(Dir(),
                                 R"({"host": [{"send": "12"}, {"pause_ms": 150}, {"send": "95"},
        {"read": "frame"}, {"pause_ms": 150}, {"send": "06"}, {"pause_ms": 150}, {"send": "05"},
        {"read": "frame"}, {"pause_ms": 150}, {"send": ")" +
                                     response + R"("}, {"read": "byte"}]})");
    ASSERT_TRUE(modem.Ready());
    auto auth = NewSale();
    auth->Authorize(true, false);
    ASSERT_TRUE(PumpFor([&] { return Ended(); }));
    EXPECT_EQ(progress_, (std::vector<int>{11, 4, 5, 4, 5, 9, 3}));
    std::string log = Log();
    const char* order[] = {"\treceived line noice",       "\treceived NEG_ACKNOWLEDGMENT",
                           "\tsent Request Message",      "\treceived AFFIRM_ACKNOWLEDGMENT",
                           "\treceived ENQUIRY",          "\tsent Request Message",
                           "\treceived Response Message", "\tsent AFFIRM_ACKNOWLEDGMENT"};
    // Each search starts one past the previous match. The two "sent Request Message" entries must
    // therefore be two separate log lines, in this order.
    std::size_t at = 0;
    for (const char* line : order) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        ++at;
    }
    // The host's last step reads one byte. Exactly one ACK must be recorded as received.
    ASSERT_TRUE(PumpFor(
        [&] { return CountOf(modem.Transcript(), R"("event": "received", "hex": "06")") == 1; }));
    auto lines = modem.Transcript();
    EXPECT_EQ(CountOf(lines, R"("event": "received", "hex": "06")"), 1);
    EXPECT_STREQ(auth->Response.ApprovalCode, "424242");
}

TEST_F(AuthorizationTest, SilenceAfterTheRequestEndsTheRunWithTheTimer2BoxAndProgress15) {
    testsupport::ModemPeer modem(Dir(), R"({"code": "00", "silent_after_request": true})");
    ASSERT_TRUE(modem.Ready());
    auto auth = NewSale();
    // Timer2 is set to 30 s. The fake clock then tests the boundary: 29999 ms gives no box, and
    // the next millisecond does.
    auth->timer2Ms = 30000;
    auth->Authorize(true, false);
    // Waits for the request to be sent (codes 11, 4, 5) before advancing the clock, so timer2 is
    // already running.
    ASSERT_TRUE(PumpFor([&] { return progress_.size() == 3; }));  // 11, 4, 5
    Advance(29999);
    // Pumps without advancing time. A box shown here would mean timer2 fired early.
    PumpQuietly(30);
    EXPECT_FALSE(BoxShown("VisaNet failed to respond to transaction request."));
    Advance(1);
    ASSERT_TRUE(
        PumpFor([&] { return BoxShown("VisaNet failed to respond to transaction request."); }));
    // The box for the silent host uses the stop icon.
    EXPECT_EQ(platform::Headless().Boxes().back().flags & platform::MB_ICONSTOP,
              platform::MB_ICONSTOP);
    EXPECT_TRUE(
        LogHas("\t\t\tTIMER2 expired - VisaNet failed to respond to transaction request\n"));
    EXPECT_FALSE(auth->IsCallInProgress());
    // The TAPI call is released as well as the authorization's own state.
    EXPECT_FALSE(CDataTapi::CallBeingHandled());
    // The dialog hears a failed connection: its run ends.
    EXPECT_EQ(progress_, (std::vector<int>{11, 4, 5, 15}));
    EXPECT_TRUE(auth->failed);
    EXPECT_EQ(auth->completed, 0);
}

TEST_F(AuthorizationTest, AStoppedRunHandlesNoMoreCommands) {
    testsupport::ModemPeer modem(Dir(), R"({"code": "00"})");
    ASSERT_TRUE(modem.Ready());
    auto auth = NewSale();
    auth->Authorize(true, false);
    // Stop is requested before the call connects. Pumping then must produce only the dialling
    // code, and the host must see no request.
    auth->stopFlag = true;  // Cancel pressed while dialling
    PumpQuietly(400);
    EXPECT_EQ(progress_, (std::vector<int>{11}));
    EXPECT_EQ(CountOf(modem.Transcript(), R"("event": "request")"), 0);
    EXPECT_FALSE(LogHas("\tTAPI CONNECTED\n"));
    // Hangs up explicitly, since the stopped run did not end through the normal path.
    auth->HangUp();
}

TEST_F(AuthorizationTest, SynchronousRunOverTheModemNeverDials) {
    testsupport::ModemPeer modem(Dir(), R"({"code": "00"})");
    ASSERT_TRUE(modem.Ready());
    // Without an owner there is no window to receive line events. A synchronous modem run fails
    // and logs without dialling.
    CCreditCardAuthorization auth;  // the silent transactions have no window
    FillSale(auth);
    auth.Authorize(true, true);
    EXPECT_TRUE(auth.failed);
    EXPECT_FALSE(auth.IsCallInProgress());
    EXPECT_FALSE(CDataTapi::CallBeingHandled());
    EXPECT_EQ(CountOf(modem.Transcript(), R"("event": "dial")"), 0);
    EXPECT_TRUE(LogHas("\tsynchronous authorization cannot dial, nothing sent\n"));
    EXPECT_EQ(auth.completed, 0);
}

TEST_F(AuthorizationTest, SwipedAndVoidRequestsTakeTheirCustomerDataAndReference) {
    auto auth = NewSale();
    // Track text for a swiped card. The swiped request below copies it.
    auth->TrackData = "B4111111111111111^HOLLOWAY/ANN^2912101";
    auth->EntryChar = 'H';
    auth->CardPresentChar = '@';
    auth->TransactionCode = "59";
    std::snprintf(auth->Response.RetrievalReference, sizeof auth->Response.RetrievalReference, "%s",
                  "123456789012");
    settings_.onlineEnabled = true;
    // An empty host makes the post fail before any connection. The request is still built, so its
    // bytes can be checked.
    settings_.visaNetHost = "";  // refused before connecting
    auto swiped = std::make_unique<CCreditCardAuthorization>(&owner_, "", "");
    FillSale(*swiped);
    swiped->TrackData = auth->TrackData;
    swiped->EntryChar = 'H';
    swiped->CardPresentChar = '@';
    swiped->TransactionCode = "59";
    std::snprintf(swiped->Response.RetrievalReference, sizeof swiped->Response.RetrievalReference,
                  "%s", "123456789012");
    // Swiped entry (first argument false): CustomerData is the track text plus one FS, and the
    // retrieval reference is copied into the request.
    swiped->Authorize(false, false);
    EXPECT_TRUE(swiped->failed);  // the post could not start
    EXPECT_EQ(swiped->CustomerData, swiped->TrackData + FS);
    EXPECT_EQ(swiped->RetrievalReference, "123456789012");
    CUCharArray bytes;
    swiped->Request.CopyMessage(bytes);
    std::string plain;
    // Masking with 0x7F drops the parity bit from each byte, so the plain-text search can match.
    for (unsigned char c : bytes.ToBytes()) plain += static_cast<char>(c & 0x7F);
    // Transaction code, cardholder id and entry characters, then the track, three separators, and
    // the 1234-cent amount from FillSale.
    EXPECT_NE(plain.find("59@H" + swiped->TrackData + FS + FS + FS + "1234"), std::string::npos);
    EXPECT_NE(plain.find("123456789012"), std::string::npos);
    // A keyed card that is not present and has no CVD sends the track text.
    auth->TransactionCode = "54";
    auth->CardPresentChar = 'N';
    auth->Cvd.clear();
    auth->Authorize(true, false);
    EXPECT_EQ(auth->CustomerData, std::string(kCard) + FS + "1229" + FS + FS + auth->TrackData);
}

TEST_F(AuthorizationTest, ModemBatchOfThreeAnswersEachOverOneCall) {
    // Three requests over one call. The first response has a bad LRC once, and two receive
    // attempts allow the repeat.
    testsupport::ModemPeer modem(Dir(),
                                 R"({"batch": 3, "code": "00", "approval": "B1", "bad_lrc": 1})");
    ASSERT_TRUE(modem.Ready());
    std::vector<CBatchRequestMessage*> requests;
    CCreditCardBatchAuthorization batch(&owner_, "5551234", "5559999");
    // Two receive attempts let the single bad LRC be NAKed and answered again, instead of ending
    // the batch with 8.
    batch.receiveAttempts = 2;
    for (int i = 0; i < 3; ++i) {
        auto request = std::make_unique<CBatchRequestMessage>();
        FillMerchant(*request);
        VisaNetRequestFields fields;
        fields.customerData = std::string(kCard) + FS + "1229" + FS + FS + "123";
        fields.transactionAmount = 1000 + i;
        fields.authorizationCode = "54";
        fields.cardholderIdCode = 'N';
        fields.accountDataSource = 'X';
        // Sequences 41 to 43 appear again as "0041" to "0043" in the parsed responses.
        fields.sequenceNumber = 41 + i;
        request->BuildVisaNetRequest(fields);
        requests.push_back(batch.RequestList.AddTail(std::move(request)));
    }
    EXPECT_EQ(batch.RequestList.BlockSize(), 10);
    owner_.SetCommandTarget(&batch);
    batch.Start();
    ASSERT_TRUE(PumpFor([&] { return Ended(); }));
    // Dial, first request, bad response and repeat, then 9 and 19 for each answered request, and
    // 20 once the batch ends.
    EXPECT_EQ(progress_, (std::vector<int>{11, 4, 5, 4, 5, 9, 19, 4, 5, 9, 19, 4, 5, 9, 19, 20}));
    auto lines = modem.Transcript();
    // One ENQ per request: the host opens each exchange with 05.
    EXPECT_EQ(CountOf(lines, R"("event": "send", "hex": "05")"), 3);
    for (auto& request : requests)
        EXPECT_EQ(CountBytes(lines, "request", "hex", RequestHex(*request)), 1);
    // The bad response stays in the list before its good repeat.
    std::vector<CBatchResponseMessage*> responses;
    for (auto& response : batch.ResponseList) responses.push_back(response.get());
    ASSERT_EQ(responses.size(), 4u);
    EXPECT_STREQ(responses[0]->ResponseCode, "");
    const char* sequences[] = {"0041", "0041", "0042", "0043"};
    for (int i = 1; i < 4; ++i) {
        EXPECT_STREQ(responses[i]->ResponseCode, "00");
        EXPECT_STREQ(responses[i]->SequenceNumber, sequences[i]);
    }
    EXPECT_EQ(responses[0]->AnswersRequest, requests[0]);
    EXPECT_EQ(responses[3]->AnswersRequest, requests[2]);
    EXPECT_TRUE(
        LogHas("\tresending stage request, resend counter incremented -- cur: 1, max: 2\n"));
    EXPECT_FALSE(batch.IsCallInProgress());
}

TEST_F(AuthorizationTest, BatchPastTheReceiveAttemptsLogsTheLimit) {
    // Nine bad LRCs exceed a single receive attempt, so the batch ends with 8 and logs the limit
    // with the count in parentheses.
    testsupport::ModemPeer modem(Dir(), R"({"batch": 2, "code": "00", "bad_lrc": 9})");
    ASSERT_TRUE(modem.Ready());
    auto request = std::make_unique<CBatchRequestMessage>();
    FillMerchant(*request);
    VisaNetRequestFields fields;
    fields.authorizationCode = "54";
    fields.sequenceNumber = 5;
    request->BuildVisaNetRequest(fields);
    CCreditCardBatchAuthorization batch(&owner_, "5551234", "");
    batch.receiveAttempts = 1;
    batch.RequestList.AddTail(std::move(request));
    owner_.SetCommandTarget(&batch);
    batch.Start();
    ASSERT_TRUE(PumpFor([&] { return Ended(); }));
    EXPECT_EQ(progress_.back(), 8);
    EXPECT_TRUE(LogHas("\tconnection terminated: bank exceeded allowed # of resend attempts(1)\n"));
}

// ---- HTTPS ----

TEST_F(AuthorizationTest, HttpsVisaNetAsynchronousAndSynchronous) {
    // The processor returns the record as the JSON "response" string. Json escapes its FS bytes.
    StartProcessor(R"({"response": )" + Json(ResponseRecord("00", "654321", "APPROVAL")) + "}");
    auto auth = NewSale();
    auth->Authorize(true, false);
    EXPECT_FALSE(auth->failed);
    ASSERT_TRUE(PumpFor([&] { return Ended(); }));
    // HTTPS has no dial or request-sent stages, so progress is only the parse code 9 and the end
    // code 3.
    EXPECT_EQ(progress_, (std::vector<int>{9, 3}));
    EXPECT_EQ(auth->completed, 1);
    EXPECT_STREQ(auth->Response.ApprovalCode, "654321");
    EXPECT_STREQ(auth->Response.TransactionIdentifier, "987654321098765");
    EXPECT_TRUE(LogHas("\tonline response received, sent for parsing\n"));
    EXPECT_TRUE(LogHas("\tonline response parsed, updating view\n"));
    // The first post's body matches the request bytes once the card data is masked.
    EXPECT_TRUE(testsupport::SameBytesMasked(
        testsupport::TranscriptText(processor_->Transcript().at(0), "body"),
        RequestHex(auth->Request)));

    progress_.clear();
    // Without an owner the answer is read inside Authorize, so progress_ never changes.
    CCreditCardAuthorization silent;  // no window: the answer is read before Authorize returns
    FillSale(silent);
    // Preset CustomerData is kept as given, with the ZIP in the last field, instead of being
    // rebuilt from the card fields.
    silent.CustomerData = std::string(kCard) + FS + "1229" + FS + FS + "60601";
    silent.Authorize(true, true);
    EXPECT_FALSE(silent.failed);
    EXPECT_EQ(silent.completed, 1);
    EXPECT_STREQ(silent.Response.ApprovalCode, "654321");
    EXPECT_EQ(silent.CustomerData,
              std::string(kCard) + FS + "1229" + FS + FS + "60601");  // kept as given
    EXPECT_TRUE(progress_.empty());
}

TEST_F(AuthorizationTest, HttpsAnswerWithoutStxIsNotParsedAndEndsTheRunWith8) {
    // The processor omits the start-of-text byte. The answer is logged as missing it and never
    // parsed, so no approval code is stored.
    StartProcessor(R"({"no_stx": true, "response": )" +
                   Json(ResponseRecord("00", "654321", "APPROVAL")) + "}");
    auto auth = NewSale();
    auth->Authorize(true, false);
    ASSERT_TRUE(PumpFor([&] { return Ended(); }));
    PumpQuietly(50);
    EXPECT_TRUE(LogHas("\tonline response received, missing SOT character\n"));
    EXPECT_EQ(progress_, (std::vector<int>{8}));
    EXPECT_STREQ(auth->Response.ApprovalCode, "");
    EXPECT_EQ(auth->completed, 0);
}

TEST_F(AuthorizationTest, AnUnreadableResponseIsDeclinedNotThrown) {
    // Too short for the fixed fields: acknowledged, then read as far as it goes.
    StartProcessor(R"({"response": "E00A        5001700"})");
    auto auth = NewSale();
    auth->Authorize(true, false);
    ASSERT_TRUE(PumpFor([&] { return Ended(); }));
    EXPECT_EQ(progress_, (std::vector<int>{9, 3}));
    EXPECT_STREQ(auth->Response.ReturnedACI, "A");
    EXPECT_STREQ(auth->Response.ResponseCode, "");
    EXPECT_TRUE(LogHas("\t\tunreadable Response Message: "));
    // An empty response text is a response with errors.
    auth->responseText.clear();
    auth->stage = STAGE_RESPONSE;
    auth->receiveAttempts = 0;
    auth->errorCounter = 0;
    progress_.clear();
    auth->CheckResponse(0, true);
    EXPECT_EQ(progress_, (std::vector<int>{8}));
    EXPECT_TRUE(LogHas("\t\terrors in Response Message\n"));
}

// Over HTTPS no NAK can ask for an answer again: one with a parity fault
// ends the run with 8 whatever the receive attempts allow.
TEST_F(AuthorizationTest, HttpsAnswerWithBadParityEndsTheRunWith8) {
    StartProcessor(R"({"bad_parity": true, "response": )" +
                   Json(ResponseRecord("00", "654321", "APPROVAL")) + "}");
    // Three receive attempts are allowed but ignored: over HTTPS a bad answer still ends the run
    // at once.
    auto auth = NewSale(3);
    auth->Authorize(true, false);
    ASSERT_TRUE(PumpFor([&] { return Ended(); }));
    PumpQuietly(50);
    EXPECT_EQ(progress_, (std::vector<int>{8}));
    EXPECT_EQ(auth->completed, 0);
    EXPECT_STREQ(auth->Response.ApprovalCode, "");
    EXPECT_TRUE(LogHas("\t\terrors in Response Message\n"));
    EXPECT_TRUE(
        LogHas("\tconnection terminated: an online response with errors cannot be sent again\n"));
    // Detaches the sale before the batch takes the command target.
    owner_.SetCommandTarget(nullptr);

    // A batch the same, its bad answer kept in the list.
    progress_.clear();
    CCreditCardBatchAuthorization batch(&owner_, "", "");
    batch.receiveAttempts = 3;
    for (int i = 0; i < 2; ++i) {
        auto request = std::make_unique<CBatchRequestMessage>();
        FillMerchant(*request);
        VisaNetRequestFields fields;
        fields.authorizationCode = "54";
        request->BuildVisaNetRequest(fields);
        batch.RequestList.AddTail(std::move(request));
    }
    owner_.SetCommandTarget(&batch);
    batch.Start();
    ASSERT_TRUE(PumpFor([&] { return Ended(); }));
    PumpQuietly(50);
    EXPECT_EQ(progress_, (std::vector<int>{8}));
    // The batch stops after its first answer, so only one of its two requests was posted.
    EXPECT_EQ(processor_->Transcript().size(), 2u);  // the sale's post and the batch's first
    ASSERT_EQ(batch.ResponseList.GetCount(), 1);
}

TEST_F(AuthorizationTest, GatewayResultsAreParsedAfterTheAcknowledgement) {
    settings_.canada = true;
    struct Case {
        const char* result;
        const char* expected;
    };
    // One processor for the cases, each with its own script.
    StartProcessor(R"({"restart_on_change": true})");
    for (const Case& c :
         {Case{"\"0\"", "0"}, Case{"\"12\"", "12"}, Case{"\"13\"", "13"}, Case{"null", ""}}) {
        SCOPED_TRACE(c.result);
        progress_.clear();
        processor_->NextCase(
            std::string(
                R"({"user": "tollis", "password": "pw", "message": "Card Declined", "result": )") +
            c.result + "}");
        auto auth = NewSale();
        auth->Authorize(true, false);
        ASSERT_TRUE(PumpFor([&] { return Ended(); }));
        EXPECT_EQ(progress_, (std::vector<int>{9, 3}));
        EXPECT_EQ(auth->Response.Gateway.Result, c.expected);
        EXPECT_EQ(auth->Response.Gateway.RespMSG, "Card Declined");
        // PNRef is not in this script. The test expects the simulator's own value to be parsed.
        EXPECT_EQ(auth->Response.Gateway.PNRef, "4242");
        auto lines = processor_->Transcript();
        ASSERT_EQ(lines.size(), 1u);
        // The gateway transcript masks all but the last four digits of the card number.
        EXPECT_NE(lines[0].find(
                      R"("TransType": "Sale", "CardNum": "************1111", "ExpDate": "1229")"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find(R"("NameOnCard": "ANN HOLLOWAY")"), std::string::npos) << lines[0];
        owner_.SetCommandTarget(nullptr);
        // The same answer read before a synchronous `Authorize` returns.
        progress_.clear();
        CCreditCardAuthorization silent;
        FillSale(silent);
        silent.Authorize(true, true);
        EXPECT_EQ(silent.completed, 1);
        EXPECT_EQ(silent.Response.Gateway.Result, c.expected);
        EXPECT_TRUE(progress_.empty());
    }
}

TEST_F(AuthorizationTest, GatewayWithoutTheOnlineSettingSendsNothing) {
    StartProcessor(R"({"user": "tollis", "password": "pw"})");
    settings_.canada = true;
    // The gateway path checks the online setting before posting. Authorize fails with no post, no
    // progress and no call held.
    settings_.onlineEnabled = false;
    auto auth = NewSale();
    auth->Authorize(true, false);
    PumpQuietly(50);
    EXPECT_TRUE(auth->failed);
    EXPECT_TRUE(processor_->Transcript().empty());
    EXPECT_TRUE(progress_.empty());
    EXPECT_FALSE(CDataTapi::CallBeingHandled());
}

TEST_F(AuthorizationTest, AFailedPostSetsTheFailureMark) {
    // A status-500 answer fails the post inside Authorize. The failure mark is set before any
    // pumping, and no progress follows.
    StartProcessor(R"({"answer": "status500"})");
    auto auth = NewSale();
    auth->Authorize(true, false);
    EXPECT_TRUE(auth->failed);
    EXPECT_FALSE(auth->IsCallInProgress());
    EXPECT_TRUE(LogHas("\tauthorization post failed\n"));
    PumpQuietly(50);
    EXPECT_TRUE(progress_.empty());
}

TEST_F(AuthorizationTest, HttpsBatchGivesNineteenPerRequestThenTwenty) {
    // One processor for the cases, each with its own script.
    StartProcessor(R"({"restart_on_change": true})");
    // Runs the same batch once over the VisaNet record and once over the gateway.
    for (bool canada : {false, true}) {
        SCOPED_TRACE(canada ? "gateway" : "VisaNet");
        progress_.clear();
        settings_.canada = canada;
        processor_->NextCase(R"({"user": "tollis", "password": "pw", "response": )" +
                             Json(ResponseRecord("00", "777777", "APPROVAL")) + "}");
        std::vector<CBatchRequestMessage*> requests;
        CCreditCardBatchAuthorization batch(&owner_, "", "");
        for (int i = 0; i < 3; ++i) {
            auto request = std::make_unique<CBatchRequestMessage>();
            FillMerchant(*request);
            if (canada) {
                GlobalRequestFields fields;
                fields.TransType = "Sale";
                fields.amount = 500 + i;
                // Gateway requests carry their own fields. Their answers are checked through
                // Gateway.AuthCode instead of ApprovalCode.
                request->BuildGlobalRequest(fields, 1);
            } else {
                VisaNetRequestFields fields;
                fields.authorizationCode = "54";
                fields.sequenceNumber = 60 + i;
                request->BuildVisaNetRequest(fields);
            }
            requests.push_back(batch.RequestList.AddTail(std::move(request)));
        }
        owner_.SetCommandTarget(&batch);
        batch.Start();
        ASSERT_TRUE(PumpFor([&] { return Ended(); }));
        PumpQuietly(50);
        // Each request gives 9 when answered and 19 when done, then 20 after the third.
        EXPECT_EQ(progress_, (std::vector<int>{9, 19, 9, 19, 9, 19, 20}));
        // The wait for the next request's answer ends with the last answer:
        // nothing is left to fall after the run.
        EXPECT_FALSE(platform::ThreadHasTimers());
        // One post per request, and each response points back at the request it answers, in order.
        EXPECT_EQ(processor_->Transcript().size(), 3u);
        ASSERT_EQ(batch.ResponseList.GetCount(), 3);
        int i = 0;
        for (auto& response : batch.ResponseList) {
            if (canada)
                EXPECT_EQ(response->Gateway.AuthCode, "123456");
            else
                EXPECT_STREQ(response->ApprovalCode, "777777");
            EXPECT_EQ(response->AnswersRequest, requests[i++]);
        }
        owner_.SetCommandTarget(nullptr);
    }
}

TEST_F(AuthorizationTest, HttpsBatchWhosePostFailsEndsAsAFailedConnection) {
    StartProcessor(R"({"answer": "status500"})");
    auto request = std::make_unique<CBatchRequestMessage>();
    FillMerchant(*request);
    VisaNetRequestFields fields;
    fields.authorizationCode = "54";
    request->BuildVisaNetRequest(fields);
    CCreditCardBatchAuthorization batch(&owner_, "", "");
    batch.RequestList.AddTail(std::move(request));
    owner_.SetCommandTarget(&batch);
    // The failed post ends the batch inside Start with 15, before any pumping, and no response is
    // stored.
    batch.Start();
    EXPECT_TRUE(batch.failed);
    EXPECT_EQ(progress_, (std::vector<int>{15}));
    EXPECT_TRUE(batch.ResponseList.IsEmpty());
}

class ProtocolStepsTest : public testsupport::TempDirTest {};

TEST_F(ProtocolStepsTest, FrameChecksCountTheEtxTheReaderDropped) {
    // "ABC" with its ETX: LRC over 'A' 'B' 'C' ETX.
    const unsigned char lrc = 'A' ^ 'B' ^ 'C' ^ 0x03;
    struct Case {
        std::string bytes;
        int checksum;
        bool good;
    };
    // 0xC3 is 'C' with its parity bit set, which gives even parity. Plain 0x43 has three one-bits
    // and fails. A checksum of -1 skips the LRC and checks parity only.
    const Case cases[] = {
        {"\x41\x42\xC3", lrc, true},          // parity bits as sent
        {"\x41\x42\xC3", lrc ^ 0x03, false},  // LRC without the ETX
        {"\x41\x42\x43", lrc, false},         // odd parity
        {"\x41\x42\xC3", -1, true},           // HTTPS: parity only
        {"", 0x03, true},                     // no data: the ETX alone
    };
    for (const auto& c : cases) {
        CResponseMessage message;
        EXPECT_EQ(StoreAndCheckFrame(message, CUCharArray(c.bytes), c.checksum), c.good)
            << c.checksum;
    }
    EXPECT_STREQ(StageLogLine(STAGE_NO_RESPONSE), "STAGE_NO_RESPONSE\n");
    // The wait-for-ENQ stage writes no stage line.
    EXPECT_STREQ(StageLogLine(STAGE_WAIT_ENQ), "");
    // An out-of-range read on an empty array inside GuardedParse is reported as a false result
    // instead of escaping the call.
    EXPECT_FALSE(GuardedParse([] { CUCharArray().GetAt(0); }));
}

}  // namespace
