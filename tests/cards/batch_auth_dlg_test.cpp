// The batch authorization dialog in the test's process: a Canadian batch
// over the gateway peer, a merchant whose settings will not load, and
// answers that lead back to no record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/BatchAuthDlg.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/links/HostConnection.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/Application.h"
#include "platform/window/script.h"
#include "tests/cards/print_fixture.h"
#include "tests/cards/silent_fixture.h"
#include "tests/support/held_merchant.h"
#include "tests/support/stored_sale.h"

namespace tekra {
namespace {

using platform::Headless;

class BatchAuthDlgTest : public printtest::PrintTest {
  protected:
    void SetUp() override {
        PrintTest::SetUp();
        Headless().Clear();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        Settings().Practice.ReceiveAttempts.SetValue(1);
        Settings().Merchant.Name = "BRIGHT SMILE DENTAL";
        Settings().MerchantId = kDefaultMerchantId;
        ReceiptOption() = 1;
    }
    void TearDown() override {
        SetHostLinkSettingsProvider(nullptr);
        Headless().Clear();
        PrintTest::TearDown();
    }
    static DBFile& UsFile() { return *HostDBFile(HostFile::CreditcardTransaction); }
    static DBFile& CaFile() { return *HostDBFile(HostFile::GlobaltransportTransaction); }

    // A queued United States sale of `cents`; its position.
    static std::int32_t QueueUs(std::uint32_t linked, std::int32_t cents,
                                std::uint16_t merchant = 59999) {
        return testsupport::StoredSale::Us(linked)
            .AnnHollowaysVisa()
            .Patient("Ann Holloway")
            .Kind(testsupport::SaleKind::kSale)
            .Present('@')
            .Keyed()
            .Amount(cents)
            .Merchant(merchant)
            .Add();
    }
    // A queued Canadian transaction of `kind`.
    static void QueueCanadian(std::uint32_t linked, const char* kind, std::int32_t pnref,
                              const char* approval, const char* invoice,
                              std::uint16_t merchant = 59999) {
        testsupport::StoredSale::Canadian(linked)
            .AnnHollowaysVisa()
            .Code(kind)
            .Keyed()
            .CanadianFields([&](BaseGLOBALTRANS_LIB& r) { r.PNRef.SetValue(pnref); })
            .Approval(approval)
            .Invoice(invoice)
            .Patient("Ann Holloway")
            .Amount(2500)
            .Merchant(merchant)
            .Add();
    }
    template <class Record>
    static bool Authorized(DBFile& file, std::uint32_t linked) {
        Record r(file);
        return r.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {linked}) > 0 &&
               r.bAuthorized.Value();
    }
    static void UseCanada() { Settings().Practice.CountryCode.SetValue(124); }
    // A United States batch in `dialog` of one request, for the record at
    // `at` of linked id `linked`, answered "00" with `approval` (nullptr:
    // none) and the sequence number text `sequence`.
    static void AnswerOne(CBatchAuthDlg& dialog, std::int32_t at, std::uint32_t linked,
                          const char* approval, const char* sequence) {
        dialog.Mode = Country::Us;
        dialog.Batch = std::make_unique<CCreditCardBatchAuthorization>();
        CBatchRequestMessage* request =
            dialog.Batch->RequestList.AddTail(std::make_unique<CBatchRequestMessage>());
        request->Values[0] = at;
        request->Values[1] = static_cast<std::int32_t>(linked);
        auto response = std::make_unique<CBatchResponseMessage>();
        response->AnswersRequest = request;
        std::strcpy(response->ResponseCode, "00");
        if (approval != nullptr) std::strcpy(response->ApprovalCode, approval);
        std::strcpy(response->SequenceNumber, sequence);
        dialog.Batch->ResponseList.AddTail(std::move(response));
    }
};

// A Return goes with its PNRef, a Force with its approval code, each with
// the right-most 16 characters of its invoice id; the gateway's answers are
// stored.
TEST_F(BatchAuthDlgTest, ACanadianBatchGoesToTheGatewayOnePostEach) {
    testsupport::ProcessorPeer processor(Dir(), R"({"user": "tollis", "password": "pw"})");
    ASSERT_TRUE(processor.Ready());
    silenttest::UseCanadianGateway(processor);
    UseCanada();
    QueueCanadian(41, "Return", 5041, "", "59999ANNHOACC7000041-12");
    QueueCanadian(42, "Force", 0, "FRC123", "59999ANNHOACC7000042-13");
    Headless().Run(platform::Script().In(kBatchAuthDialog).Click(platform::IDOK));
    CBatchAuthDlg dialog;
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(dialog.Mode, Country::Canada);
    EXPECT_EQ(dialog.Accepted, 2);
    EXPECT_EQ(dialog.Declined, 0);
    const std::vector<std::string> forms = processor.Forms();
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "TransType"), "Return") << forms[0];
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "PNRef"), "5041");
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "InvNum"), "NHOACC7000041-12");
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "MagData"), "");
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "CVNum"), "");
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "TransType"), "Force") << forms[1];
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "PNRef"), "");
    EXPECT_NE(forms[1].find("FRC123"), std::string::npos) << forms[1];
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "InvNum").size(), 16u);
    EXPECT_TRUE(Authorized<BaseGLOBALTRANS_LIB>(CaFile(), 41));
    EXPECT_TRUE(Authorized<BaseGLOBALTRANS_LIB>(CaFile(), 42));
    EXPECT_NE(Log().find("\t\tAccepted: 2      Declined: 0"), std::string::npos);
    // The call is over: the notice no longer says it is in progress.
    ASSERT_FALSE(Headless().Closed().empty());
    EXPECT_EQ(Headless().Closed().back().Text(kIdcBatchNotice), kBatchEndedText);
}

// A post that reaches no processor sends nothing: the box says the card was
// not charged, and so it is: the sale is not left "SENT - MAY BE CHARGED",
// and the next run sends it. A sale that does wait for a check is named by
// the run that leaves it unsent.
TEST_F(BatchAuthDlgTest, APostThatReachedNoProcessorLeavesItsSaleQueued) {
    UseCanada();
    QueueCanadian(51, "Sale", 0, "", "59999ANNHOACC7000051-1");
    silenttest::UseGoneCanadianGateway(Dir());
    Headless().Run(platform::Script()
                       .InBox()
                       .Answer(platform::IDOK)
                       .In(kBatchAuthDialog)
                       .Click(platform::IDOK));
    {
        CBatchAuthDlg dialog;
        dialog.DoModal();
    }
    bool told = false;
    for (const platform::ShownBox& box : Headless().Boxes())
        told = told || box.text == kProcessorUnreached;
    EXPECT_TRUE(told);
    EXPECT_TRUE(SentWithoutAnswer(GetDataDir(), Country::Canada).empty());
    EXPECT_FALSE(Authorized<BaseGLOBALTRANS_LIB>(CaFile(), 51));

    // Another sale waits for a check: the next run sends 51 and names it.
    QueueCanadian(52, "Sale", 0, "", "59999ANNHOACC7000052-1");
    {
        BaseGLOBALTRANS_LIB r(CaFile());
        ASSERT_GT(r.FindByValues(*IndexNamed(CaFile(), "LINKED TRANS ID"), false, {52u}), 0);
        r.UnlockRecord();
        ASSERT_TRUE(MarkPostOutside(GetDataDir(), r));
    }
    testsupport::ProcessorPeer processor(Dir(), R"({"user": "tollis", "password": "pw"})");
    ASSERT_TRUE(processor.Ready());
    silenttest::UseCanadianGateway(processor);
    Headless().Clear();
    Headless().Run(platform::Script().In(kBatchAuthDialog).Click(platform::IDOK));
    {
        CBatchAuthDlg dialog;
        EXPECT_EQ(dialog.DoModal(), platform::IDOK);
        EXPECT_EQ(dialog.Accepted, 1);
    }
    EXPECT_EQ(processor.Forms().size(), 1u);
    EXPECT_TRUE(Authorized<BaseGLOBALTRANS_LIB>(CaFile(), 51));
    EXPECT_FALSE(Authorized<BaseGLOBALTRANS_LIB>(CaFile(), 52));
    EXPECT_NE(Log().find("1 sale(s) marked \"SENT - MAY BE CHARGED\" were not sent again"),
              std::string::npos)
        << Log();
}

// A merchant whose settings pair does not load ends the run at once with 0,
// in both modes; nothing is sent and nothing changes.
TEST_F(BatchAuthDlgTest, AMerchantThatWillNotLoadEndsTheRunWithZero) {
    QueueUs(51, 1000, 77);
    QueueCanadian(52, "Sale", 0, "", "INV", 77);
    for (int country : {840, 124}) {
        SCOPED_TRACE(country);
        Settings().Practice.CountryCode.SetValue(static_cast<unsigned>(country));
        CBatchAuthDlg dialog;
        EXPECT_EQ(dialog.DoModal(), 0);
        EXPECT_EQ(dialog.Batch->RequestList.GetCount(), 0);
    }
    EXPECT_FALSE(Authorized<BaseVISANETTRANS_LIB>(UsFile(), 51));
    EXPECT_FALSE(Authorized<BaseGLOBALTRANS_LIB>(CaFile(), 52));
    EXPECT_NE(Log().find("Could not Load Settings: OnStartBatchAuthorization"), std::string::npos);
}

// An answer leads back to its record through its request; one whose
// request names no record, or a record that is gone, changes no record and
// counts as declined.
TEST_F(BatchAuthDlgTest, AnAnswerWithoutItsRecordChangesNoRecord) {
    const std::int32_t first = QueueUs(61, 1000);
    const std::int32_t second = QueueUs(62, 2000);
    {
        BaseVISANETTRANS_LIB gone(UsFile());
        ASSERT_EQ(gone.ReadAt(second), 0);
        ASSERT_EQ(gone.LockRecord(), 1);
        ASSERT_EQ(gone.Delete(), 1);
        gone.UnlockRecord();
    }
    const std::int32_t third = QueueUs(63, 3000);
    CBatchAuthDlg dialog;
    dialog.Mode = Country::Us;
    dialog.Batch = std::make_unique<CCreditCardBatchAuthorization>();
    auto answer = [&](std::int32_t position, std::uint32_t linked, const char* approval) {
        CBatchRequestMessage* request =
            dialog.Batch->RequestList.AddTail(std::make_unique<CBatchRequestMessage>());
        request->Values[0] = position;
        request->Values[1] = static_cast<std::int32_t>(linked);
        auto response = std::make_unique<CBatchResponseMessage>();
        response->AnswersRequest = position < 0 ? nullptr : request;
        std::strcpy(response->ResponseCode, "00");
        std::strcpy(response->ApprovalCode, approval);
        std::strcpy(response->SequenceNumber, "0007");
        std::strcpy(response->RetrievalReference, "123456789012");
        std::strcpy(response->ResponseText, "APPROVED");
        dialog.Batch->ResponseList.AddTail(std::move(response));
    };
    answer(first, 61, "AAA111");
    answer(-1, 0, "BBB222");       // no request
    answer(second, 62, "CCC333");  // the record is gone
    answer(third, 99, "DDD444");   // the position holds another transaction
    std::string status;
    dialog.UpdateRecords(status);
    EXPECT_EQ(dialog.Accepted, 1);
    EXPECT_EQ(dialog.Declined, 3);
    EXPECT_EQ(status, std::string(kBatchUpdatingText) + kRejectionNote);
    BaseVISANETTRANS_LIB r(UsFile());
    ASSERT_EQ(r.ReadAt(first), 0);
    EXPECT_TRUE(r.bAuthorized.Value());
    EXPECT_STREQ(r.AuthCode.GetText(), "AAA111");
    EXPECT_EQ(r.SequenceNo.Value(), 7u);
    ASSERT_EQ(r.ReadAt(third), 0);
    EXPECT_FALSE(r.bAuthorized.Value());
    EXPECT_STREQ(r.AuthCode.GetText(), "");
    EXPECT_NE(Log().find("Batch answer without its transaction, no record changed"),
              std::string::npos);
}

// The run's end says what became of each queued sale, by the records.
TEST_F(BatchAuthDlgTest, TheEndSaysWhatWasApprovedDeclinedAndLeftWaiting) {
    const std::int32_t approved = QueueUs(91, 1000);
    const std::int32_t declined = QueueUs(92, 2000);
    const std::int32_t waiting = QueueUs(93, 4050);
    CBatchAuthDlg dialog;
    AnswerOne(dialog, approved, 91, "APP001", "0001");
    CBatchRequestMessage* refused =
        dialog.Batch->RequestList.AddTail(std::make_unique<CBatchRequestMessage>());
    refused->Values[0] = declined;
    refused->Values[1] = 92;
    auto decline = std::make_unique<CBatchResponseMessage>();
    decline->AnswersRequest = refused;
    std::strcpy(decline->ResponseCode, "05");
    std::strcpy(decline->SequenceNumber, "0002");
    std::strcpy(decline->ResponseText, "DECLINED");
    dialog.Batch->ResponseList.AddTail(std::move(decline));
    CBatchRequestMessage* unanswered =
        dialog.Batch->RequestList.AddTail(std::make_unique<CBatchRequestMessage>());
    unanswered->Values[0] = waiting;
    unanswered->Values[1] = 93;
    std::string status;
    dialog.UpdateRecords(status);
    EXPECT_EQ(dialog.EndSummary(),
              "Done. Approved: 1 ($10.00)  Declined: 1 ($20.00)  Left waiting: 1 ($40.50)");
}

// A dialog closed (Cancel) while answers wait still stores them.
TEST_F(BatchAuthDlgTest, ClosingWithAnswersWaitingStoresThem) {
    const std::int32_t at = QueueUs(81, 1000);
    {
        CBatchAuthDlg dialog;
        AnswerOne(dialog, at, 81, "TYPE02", "0009");
    }
    BaseVISANETTRANS_LIB r(UsFile());
    ASSERT_EQ(r.ReadAt(at), 0);
    EXPECT_TRUE(r.bAuthorized.Value());
    EXPECT_STREQ(r.AuthCode.GetText(), "TYPE02");
    EXPECT_NE(Log().find("\tUpdating batch records -- type 2.\r\n"), std::string::npos);
}

// A sequence number text holding a letter stores 0 without a value.
TEST_F(BatchAuthDlgTest, ASequenceTextWithALetterStoresNoSequenceNumber) {
    const std::int32_t at = QueueUs(71, 1000);
    CBatchAuthDlg dialog;
    AnswerOne(dialog, at, 71, nullptr, "00A7");
    std::string status;
    dialog.UpdateRecords(status);
    BaseVISANETTRANS_LIB r(UsFile());
    ASSERT_EQ(r.ReadAt(at), 0);
    EXPECT_TRUE(r.bAuthorized.Value());
    EXPECT_EQ(r.SequenceNo.Value(), 0u);
    EXPECT_EQ(status, kBatchUpdatingText);
}

}  // namespace
}  // namespace tekra
