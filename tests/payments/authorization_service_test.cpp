// The authorization service without any window: a stored sale run through
// the modem simulator (approved, declined, partially approved, the answer
// lost to a spoiled line), a keyed sale built, answered and written once, a
// refund record that another workstation holds locked, and a run for a
// merchant other than the one the process holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/Application.h"
#include "platform/os/file.h"
#include "tests/cards/silent_fixture.h"
#include "tests/support/recorded_notices.h"
#include "tests/support/stored_sale.h"
#include "tests/support/workstation.h"

namespace tekra {
namespace {

using platform::Headless;

// The account for keyed runs. It is checked with EXPECT_TRUE rather than EXPECT_EQ so that a
// failure never prints it.
constexpr char kVisa[] = "4111111111111111";

// N is deduced from the array, so the copy is cut to N-1 characters and always terminated,
// whatever the text's length.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

class AuthorizationServiceTest : public silenttest::ModemCardTest {
  protected:
    // A keyed $12.50 sale stored without an answer, as the silent export adds it.
    static void AddUnanswered(
        std::uint32_t linked,
        std::uint16_t merchant = static_cast<std::uint16_t>(kDefaultMerchantId)) {
        // Add returns the stored record's position, so a value above 0 means it was written. An
        // ASSERT inside this helper ends only the helper; the calling test goes on.
        ASSERT_GT(testsupport::StoredSale::Us(linked)
                      .AnnHollowaysVisa()
                      .Patient("Ann Holloway")
                      .Account("HOL01")
                      .Kind(testsupport::SaleKind::kSale)
                      .Present('N')
                      .Keyed()
                      .Amount(1250)
                      .Merchant(merchant)
                      .Add(),
                  0);
    }
    // Walks the whole LINKED TRANS ID index from FindFirst until a position of 0 or less, counting
    // records with this linked id. A count of 1 shows an answer was written into the existing
    // record rather than as a new one.
    static int StoredCount(std::uint32_t linked) {
        BaseVISANETTRANS_LIB record(CCFile());
        const IndexDefinition& index = *IndexNamed(CCFile(), "LINKED TRANS ID");
        int count = 0;
        for (auto at = record.FindFirst(index, nullptr, nullptr); at > 0;
             at = record.FindNext(index, false, nullptr, nullptr))
            if (record.LinkedTransId.Value() == linked) ++count;
        return count;
    }
    // Each request the peer received shows as one transcript line with the request event, so this
    // count exposes any resend.
    static int RequestCount(const testsupport::ModemPeer& modem) {
        int count = 0;
        for (const std::string& line : modem.Transcript())
            if (line.find(R"("event": "request")") != std::string::npos) ++count;
        return count;
    }
};

// A stored sale sent once; what came back is stored, and the cents are what
// the host may charge: the granted amount, or 0 without an approval.
TEST_F(AuthorizationServiceTest, AStoredSaleStoresTheAnswerOrNothingWhenItIsLost) {
    // result is SilentCCTrans' return, cents is what Fields.Cents holds afterwards, and
    // storedCents is the record's AuthAmt.
    struct Case {
        const char* name;
        const char* script;
        int result;
        std::int64_t cents;
        bool authorized;
        const char* code;
        const char* approval;
        std::int32_t storedCents;
    };
    // A decline stores its code but keeps the stored 1250 while Fields.Cents drops to 0. A partial
    // of 750 lowers both. The spoiled answer returns 0 and leaves the record as it was added.
    const Case cases[] = {
        {"approved", R"({"code": "00", "approval": "111111", "text": "APPROVED"})", 1, 1250, true,
         "00", "111111", 1250},
        {"declined", R"({"code": "05", "text": "DECLINED"})", 1, 0, false, "05", "", 1250},
        {"partial",
         R"({"code": "10", "approval": "222222", "text": "PARTIAL",)"
         R"( "partial_amount": 750})",
         1, 750, true, "10", "222222", 750},
        {"answer unreadable", R"({"code": "00", "approval": "333333", "bad_lrc": 3})", 0, 0, false,
         "", "", 1250},
    };
    // Incremented before use, so the cases take 1101 to 1104 and each has its own record and modem
    // folder.
    std::uint32_t linked = 1100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++linked;
        const std::string folder = PathOf(std::string("modem-") + std::to_string(linked));
        std::filesystem::create_directories(folder);
        testsupport::ModemPeer modem(folder, c.script);
        ASSERT_TRUE(modem.Ready());
        AddUnanswered(linked);
        CAuthorizationService service;
        Us(service);
        EXPECT_EQ(service.SilentCCTrans(std::to_string(linked), 0), c.result);
        EXPECT_EQ(service.Fields.Cents, c.cents);
        // Exactly one request goes out, even when the answer cannot be read; nothing is retried.
        EXPECT_EQ(RequestCount(modem), 1);
        auto stored = Stored(linked);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->bAuthorized.Value(), c.authorized);
        EXPECT_STREQ(stored->ResponseCode.GetText(), c.code);
        EXPECT_STREQ(stored->AuthCode.GetText(), c.approval);
        EXPECT_EQ(stored->AuthAmt.Cents(), c.storedCents);
        EXPECT_EQ(StoredCount(linked), 1);
    }
}

// The dialog's path on the service alone: the checked fields make the
// request, the answer is read into the record, and the record is written
// once however often it is asked to be.
TEST_F(AuthorizationServiceTest, AKeyedSaleIsBuiltAnsweredAndWrittenOnce) {
    struct Case {
        const char* code;
        bool partial;
        std::int64_t cents;
    };
    std::uint32_t linked = 1200;
    // "00" keeps the full 1250, while "10" with a partial amount lowers the cents to 750.
    for (const Case& c : {Case{"00", false, 1250}, Case{"10", true, 750}}) {
        SCOPED_TRACE(c.code);
        ++linked;
        CAuthorizationService service;
        Us(service);
        service.Kind = "Sale";
        service.Fields.Amount = "12.50";
        service.Fields.Cents = 1250;
        service.Fields.Account = kVisa;
        service.Fields.Expiry = "1229";
        service.Fields.Cvd = "123";
        service.Fields.Postal = "60601";
        service.FirstName = "ANN";
        service.LastName = "HOLLOWAY";
        service.PatientName = "Ann Holloway";
        service.AccountId = "HOL01";
        service.PatientAddressText = "Ann Holloway\n12 Elm Road";
        service.LinkedTransId = linked;
        service.MerchantId = static_cast<std::uint32_t>(kDefaultMerchantId);
        // 0 means every checked field passed. StatusText is streamed to say which one failed.
        ASSERT_EQ(service.ValidateFields(kCtlAuthNumber, true), 0) << service.Fields.StatusText;

        // BuildRequest fills the link set here, so the link must exist before it is called.
        service.Authorization = std::make_unique<CCreditCardAuthorization>();
        service.BuildRequest();
        const CCreditCardAuthorization& link = *service.Authorization;
        EXPECT_TRUE(link.AccountNumber == kVisa);  // not printed
        EXPECT_EQ(link.ExpiryDate, "1229");
        EXPECT_EQ(link.TransactionCode, "54");
        EXPECT_EQ(link.EntryChar, 'X');
        EXPECT_EQ(link.CardPresentChar, 'M');
        EXPECT_EQ(link.AmountCents, 1250);
        // The second address line "12 Elm Road" with its spaces removed, then a space and the
        // postal code, gives "12ElmRoad 60601".
        EXPECT_EQ(link.Street, "12ElmRoad 60601");
        // The invoice is built from the names, the account id HOL01, the linked id and the
        // sequence BuildRequest took. For linked 1201 and sequence n it reads HollAHOL011201-n.
        EXPECT_EQ(link.InvoiceNumber, "HollAHOL01" + std::to_string(linked) + "-" +
                                          std::to_string(link.SequenceNumber));

        // Fills the response as a host answer would, then marks the link completed so ReadAnswer
        // reads it.
        CResponseMessage& response = service.Authorization->Response;
        Put(response.ResponseCode, c.code);
        Put(response.ApprovalCode, "AB1234");
        Put(response.ResponseText, "HOST TEXT");
        Put(response.RetrievalReference, "612345678901");
        Put(response.LocalDate, "061526");
        Put(response.LocalTime, "101500");
        response.PartialAmount = c.partial ? 750 : 0;
        response.HasPartialAmount = c.partial;
        response.ResultNumber = 10;
        service.Authorization->completed = 1;
        // Both "00" and "10" count as approvals. With "10", the partial 750 replaces the requested
        // cents.
        EXPECT_TRUE(service.ReadAnswer().approved);
        EXPECT_TRUE(service.Approved);
        EXPECT_EQ(service.Fields.Cents, c.cents);

        // The second call also succeeds without adding a record, which StoredCount then confirms.
        EXPECT_TRUE(service.SaveTransaction());
        EXPECT_TRUE(service.SaveTransaction());
        EXPECT_TRUE(service.RecordAdded);
        EXPECT_EQ(StoredCount(linked), 1);
        auto stored = Stored(linked);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->bAuthorized.Value());
        EXPECT_STREQ(stored->ResponseCode.GetText(), c.code);
        EXPECT_STREQ(stored->AuthCode.GetText(), "AB1234");
        EXPECT_STREQ(stored->strRefNumber.GetText(), "612345678901");
        EXPECT_STREQ(stored->strResponseText.GetText(), "HOST TEXT");
        EXPECT_EQ(stored->AuthAmt.Cents(), c.cents);
        // Both the authorized and the settlement amounts take the granted cents.
        EXPECT_EQ(stored->SettlAmt.Cents(), c.cents);
        EXPECT_STREQ(stored->strInvoiceId.GetText(), link.InvoiceNumber.c_str());
        EXPECT_EQ(stored->ProviderId.Value(), static_cast<std::uint16_t>(kDefaultMerchantId));
    }
    // The headless platform recorded no message box in either case.
    EXPECT_TRUE(Headless().Boxes().empty());
}

// A refund's new amount is not stored while another workstation holds the
// record: the failure is logged and told, the stored amount stays; once the
// lock is gone the same call stores it.
TEST_F(AuthorizationServiceTest, ARefundAmountWaitsForARecordLockedElsewhere) {
    AddUnanswered(1301);
    // The other process answers 'x' once it holds record 1301's lock. The database is then
    // reopened here, and the retry pause is cut to 1 ms so failed lock attempts end quickly.
    testsupport::AnotherWorkstationProcess other(testsupport::HoldUsTransaction(1301));
    ASSERT_EQ(other.Hear(), 'x');
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    LockRetryPause() = std::chrono::milliseconds(1);

    CAuthorizationService service;
    Us(service);
    // Positions VisaNetRecord on linked 1301, the record UpdateRefundRecord changes.
    ASSERT_GT(
        service.VisaNetRecord.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), true, {1301u}),
        0);
    service.Fields.Cents = 900;
    // Fails while the lock is held elsewhere, logs the reason and leaves AuthAmt at 1250.
    EXPECT_FALSE(service.UpdateRefundRecord());
    EXPECT_NE(Log().find("Cannot Lock the Visanet Refund record - Cannot update the amount"),
              std::string::npos);
    EXPECT_EQ(Stored(1301)->AuthAmt.Cents(), 1250);

    // 'q' makes the other process let go and exit with 0. The same call then stores 900 in both
    // amounts without adding a record.
    other.Tell('q');
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_TRUE(service.UpdateRefundRecord());
    auto stored = Stored(1301);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->AuthAmt.Cents(), 900);
    EXPECT_EQ(stored->SettlAmt.Cents(), 900);
    EXPECT_EQ(StoredCount(1301), 1);
}

// A run given merchant 60001 (whose pair is on no disk) while the process
// holds 59999: the keyed request, the stored sale sent over the modem and
// the reserved name all take 60001's own values, the process-wide ones stay,
// and what the run tells goes to the notices it was given (no box).
TEST_F(AuthorizationServiceTest, ARunForAnotherMerchantTakesItsOwnValuesAndTellsItsNotices) {
    constexpr std::int32_t kHarbor = 60001;
    // A copy of the process settings given 60001's values. Settings() itself is left as it is,
    // which the final checks confirm.
    PaymentSettings pair(Settings());
    pair.Merchant.Name = "HARBOR DENTAL";
    pair.Merchant.AcquirerBIN.SetValue(654321);
    pair.Merchant.VisaMerchantNumber = "987654321098";
    pair.Workstation.TerminalNumber.SetValue(7);
    const MerchantContext harbor = MerchantContextOf(kHarbor, pair, Dir());
    testsupport::RecordedNotices notices;
    // Fills what a keyed request for 60001 needs. Each block builds its own service from it.
    auto keyed = [&](CAuthorizationService& service) {
        Us(service);
        service.Fields.Amount = "12.50";
        service.Fields.Cents = 1250;
        service.Fields.Account = kVisa;
        service.Fields.Expiry = "1229";
        service.Fields.Postal = "60601";
        service.PatientName = "Ann Holloway";
        service.MerchantId = kHarbor;
        service.MerchantIdText = std::to_string(kHarbor);
        service.LinkedTransId = 1401;
    };
    {
        SCOPED_TRACE("keyed request");
        PaymentSettings reserved(pair);
        reserved.Merchant.Name = "Reserved";
        // With the merchant name "Reserved", the expected name is the practice address's middle
        // line with its spaces trimmed: "  Harbor Dental  " gives "Harbor Dental". That name is
        // also written to Merchant_60001.ini.
        CAuthorizationService service(MerchantContextOf(kHarbor, reserved, Dir()), notices);
        keyed(service);
        service.PracticeAddressText = "Dr Grant\n  Harbor Dental  \n9 Harbor Way";
        ASSERT_EQ(service.ValidateFields(kCtlAuthNumber, true), 0) << service.Fields.StatusText;
        service.Authorization = std::make_unique<CCreditCardAuthorization>();
        service.BuildRequest();
        const CRequestMessage& request = service.Authorization->Request;
        EXPECT_EQ(request.MerchantName, "Harbor Dental");
        EXPECT_EQ(request.AcquirerBIN, 654321u);
        EXPECT_EQ(request.TerminalNumber, 7u);
        EXPECT_NE(FileBytes("Merchant_60001.ini").find("Harbor Dental"), std::string::npos);
    }
    {
        SCOPED_TRACE("stored sale");
        testsupport::ModemPeer modem(Dir(), R"({"code": "00", "approval": "HRB001"})");
        ASSERT_TRUE(modem.Ready());
        // The sale is stored under merchant 60001, so the modem request must carry HARBOR DENTAL
        // and not the process's BRIGHT SMILE name.
        AddUnanswered(1402, static_cast<std::uint16_t>(kHarbor));
        CAuthorizationService service(harbor, notices);
        Us(service);
        EXPECT_EQ(service.SilentCCTrans("1402", 0), 1);
        const std::vector<std::string> requests = silenttest::ModemRequests(modem);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(requests[0].find("HARBOR DENTAL"), std::string::npos) << requests[0];
        EXPECT_EQ(requests[0].find("BRIGHT SMILE"), std::string::npos) << requests[0];
        EXPECT_TRUE(Stored(1402)->bAuthorized.Value());
    }
    {
        SCOPED_TRACE("a field missing");
        CAuthorizationService service(harbor, notices);
        keyed(service);
        // With the account cleared, SaveTransaction refuses to place the sale in a batch and
        // RecordAdded stays false. Its notice is the only one across the three blocks.
        service.Fields.Account.clear();
        service.Fields.PlaceInBatch = true;
        EXPECT_FALSE(service.SaveTransaction());
        EXPECT_FALSE(service.RecordAdded);
    }
    EXPECT_EQ(notices.texts, std::vector<std::string>{"Make sure that the Account Number and "
                                                      "Expiration Date have been filled in."});
    EXPECT_TRUE(Headless().Boxes().empty());
    // The process-wide merchant name and id are unchanged by the runs for 60001.
    EXPECT_EQ(Settings().Merchant.Name.ToStd(), "BRIGHT SMILE DENTAL");
    EXPECT_EQ(Settings().MerchantId, kDefaultMerchantId);
}

// What would open a box in the middle of a run (a field check, the counter
// file held by another workstation, a merchant pair that may not be saved)
// is told to the run's notices with the box's text, caption and icon.
TEST_F(AuthorizationServiceTest, ARunsBoxesGoToItsNoticesAndNoneOpens) {
    // Rewritten before each case with NextTransID=1, so a readable counter gives BuildRequest
    // sequence 1.
    const std::string counter = MakeDataPath("QN_TEKRA.DAT");
    struct Case {
        const char* name;
        // change alters the service or the pair before BuildRequest, and nullptr leaves both as
        // they are. holdCounter makes the counter file unreadable to the service.
        void (*change)(CAuthorizationService&, PaymentSettings&);
        bool holdCounter;
        std::string text;
        const char* caption;
        NoticeIcon icon;
    };
    const Case cases[] = {
        {"field check",
         [](CAuthorizationService& s, PaymentSettings&) {
             s.Fields.Account.clear();
             EXPECT_EQ(s.ValidateFields(kCtlAuthNumber, false), kCtlAccount);
         },
         false, "Account # is required.", "", NoticeIcon::Warning},
        {"counter file held", nullptr, true, "Could not open " + counter + ".", "",
         NoticeIcon::None},
        {"pair that may not be saved",
         [](CAuthorizationService&, PaymentSettings& pair) {
             pair.Merchant.Name = "Reserved";
             pair.Merchant.VisaMerchantNumber = "";
         },
         false, "Invalid Merchant Id settings will not be saved.", "Tollis Service",
         NoticeIcon::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFileBytes(counter, "NextBatchID=1\r\nNextTransID=1\r\n");
        platform::File holder;
        // Held exclusively, the counter cannot be opened, so BuildRequest tells "Could not open"
        // and the sequence stays 0.
        if (c.holdCounter)
            ASSERT_EQ(
                holder.Open(counter, platform::Access::ReadWrite, platform::ShareMode::Exclusive()),
                platform::FileStatus::Ok);
        PaymentSettings pair(Settings());
        testsupport::RecordedNotices notices;
        CAuthorizationService service(MerchantContextOf(kDefaultMerchantId, pair, Dir()), notices);
        Us(service);
        service.Fields.Amount = "12.50";
        service.Fields.Account = kVisa;
        service.Fields.Expiry = "1229";
        service.Fields.Postal = "60601";
        service.MerchantId = kDefaultMerchantId;
        service.MerchantIdText = "_";
        if (c.change != nullptr) {
            c.change(service, pair);
            // Rebuilds the service's merchant from the changed pair so the change reaches
            // BuildRequest.
            service.SetMerchant(MerchantContextOf(kDefaultMerchantId, pair, Dir()));
        }
        service.Authorization = std::make_unique<CCreditCardAuthorization>();
        service.BuildRequest();
        EXPECT_EQ(service.Authorization->SequenceNumber, c.holdCounter ? 0 : 1);
        // Each case yields exactly one notice. Only the pair case has a caption.
        EXPECT_EQ(notices.texts, std::vector<std::string>{c.text});
        EXPECT_EQ(notices.captions, std::vector<std::string>{c.caption});
        EXPECT_EQ(notices.icons, std::vector<NoticeIcon>{c.icon});
        EXPECT_TRUE(Headless().Boxes().empty());
    }
}

// The dialogs' notices are the library's boxes: a held counter file is
// asked about as the box always asked, and Yes tries again.
TEST_F(AuthorizationServiceTest, TheDialogsBoxesAskWhetherToTryTheCounterFileAgain) {
    const std::string counter = MakeDataPath("QN_TEKRA.DAT");
    // IDNO leaves the counter unread and the sequence at 0. IDYES retries after the holder lets go
    // and reads 1.
    for (const int answer : {platform::IDNO, platform::IDYES}) {
        SCOPED_TRACE(answer == platform::IDYES ? "again" : "no");
        testsupport::WriteFileBytes(counter, "NextBatchID=1\r\nNextTransID=1\r\n");
        auto holder = std::make_unique<platform::File>();
        ASSERT_EQ(
            holder->Open(counter, platform::Access::ReadWrite, platform::ShareMode::Exclusive()),
            platform::FileStatus::Ok);
        Headless().Clear();
        // The queued answer is given to the next box. The observer releases the holder as soon as
        // that box is recorded, so the retry finds the file free.
        Headless().QueueAnswer(answer);
        // Once asked, the other workstation lets the file go.
        Headless().SetObserver([&](const platform::RecordEntry&) { holder.reset(); });
        PaymentSettings pair(Settings());
        // LibraryBoxes sends the service's notices to the platform's boxes instead of collecting
        // them.
        CAuthorizationService service(MerchantContextOf(kDefaultMerchantId, pair, Dir()),
                                      LibraryBoxes());
        Us(service);
        service.Fields.Amount = "12.50";
        service.Fields.Account = kVisa;
        service.Fields.Expiry = "1229";
        service.Fields.Postal = "60601";
        service.MerchantId = kDefaultMerchantId;
        service.MerchantIdText = "_";
        service.Authorization = std::make_unique<CCreditCardAuthorization>();
        service.BuildRequest();
        // The observer captures holder by reference, so it is cleared before holder goes out of
        // scope.
        Headless().SetObserver(nullptr);
        ASSERT_EQ(Headless().Boxes().size(), 1u);
        EXPECT_EQ(Headless().Boxes()[0].text,
                  "Could not open " + counter + ", would you like to try again?");
        // The low four bits of the flags hold the button set, expected to be MB_YESNO.
        EXPECT_EQ(Headless().Boxes()[0].flags & 0xF, platform::MB_YESNO);
        EXPECT_EQ(service.Authorization->SequenceNumber, answer == platform::IDYES ? 1 : 0);
    }
}

}  // namespace
}  // namespace tekra
