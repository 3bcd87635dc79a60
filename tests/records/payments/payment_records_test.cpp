/*
 * Tests the two payment transaction record kinds and the merchant record at the level of their
 * stored bytes. Each record's packed image is compared with a golden image built by hand from the
 * layout, skipping the card area (card slots, tail length, tail and key block), which is sealed
 * and changes with each pack. Typed tests run the same scenarios on both transaction kinds through
 * the Kind traits, which map fields the kinds name differently and each kind's offsets. The
 * scenarios cover round trips, index membership, end-marked texts, corrupted, moved and old-form
 * card areas, refused writes, and index keys built without card data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "QN_TEKRA/data/KeySearch.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/CardFileCrypt.h"
#include "platform/os/registry.h"
#include "tests/support/card_scan.h"
#include "tests/support/first_card_form.h"
#include "tests/support/payment_fixture.h"

namespace paymenttest {
namespace {

using Image = std::vector<unsigned char>;

// Golden image helpers: every field encoded from the layout tables by hand.
void PutText(Image& image, int offset, int width, const std::string& text) {
    // Writes width-1 bytes of text, padded with spaces and cut when longer, then a closing NUL:
    // width 3 and "54" give '5', '4', 0.
    for (int i = 0; i < width - 1; ++i)
        image[offset + i] = i < static_cast<int>(text.size()) ? text[i] : ' ';
    image[offset + width - 1] = 0;
}
// Stores the low width bytes of value, least significant first: width 2 and 0x5A3C give 0x3C then
// 0x5A.
void PutLe(Image& image, int offset, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i)
        image[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A byte span [from, from+length) of a packed image.
struct Range {
    int from;
    int length;
};

// True when at falls inside any of the spans.
bool InRanges(int at, const std::vector<Range>& ranges) {
    for (const Range& r : ranges)
        if (at >= r.from && at < r.from + r.length) return true;
    return false;
}

// Card slots, tail length, tail and key block.
const std::vector<Range> kUsCardArea = {{20, 23},  {93, 16}, {109, 16}, {125, 5},
                                        {130, 10}, {306, 1}, {307, 15}, {322, 74}};
// The same eight spans in the Canadian layout and in the same order; tests index them by position,
// so entry 5 is always the one-byte tail length and entry 7 the key block.
const std::vector<Range> kCaCardArea = {{87, 23},  {210, 16}, {226, 16}, {242, 5},
                                        {247, 10}, {554, 1},  {555, 15}, {570, 74}};
// Spans no US field writes; the unwritten-bytes test expects Add to leave them zero and Update to
// keep whatever the file holds there.
const std::vector<Range> kUsUnwritten = {{0, 5}, {302, 3}, {402, 103}};
const std::vector<Range> kCaUnwritten = {{0, 5},    {11, 30},  {114, 4},
                                         {388, 28}, {466, 88}, {645, 199}};

// The tests check that this number never appears in clear in a packed image, a data file or the
// log.
const char kCardNumber[] = "4111111111111111";

// Gives every US field a distinct value so that each can be found at its own offset in UsGolden.
void FillUs(BaseVISANETTRANS_LIB& r) {
    r.DateCreated.SetSerial(0x5A3C);
    r.LastUpdateTime.SetHHMM(1234);
    r.LastUpdate.SetSerial(0x5A40);
    r.LinkedTransId.SetValue(0x01020304);
    r.Code = "54";
    r.CardholderIdCode.SetValue('C');
    r.AcctDataSourceCode.SetValue('X');
    r.AcctNo = kCardNumber;
    r.ReturnedACI.SetValue('A');
    r.AuthSourceCode.SetValue('5');
    r.ResponseCode = "00";
    r.AuthCode = "123456";
    r.Date.SetSerial(0x5A41);
    r.Time.SetValue(0x0A0B0C0D);
    r.AVSResultCode.SetValue('Y');
    r.Identifier = "ABC";
    r.ValidationCode = "V1";
    r.SettlAmt.SetCents(1234);
    r.AuthAmt.SetCents(-5);
    r.FName = "Jane";
    r.LName = "Holloway";
    r.ExpDate = "1229";
    r.ZipCode = "30301";
    r.IsOffLine.SetValue(true);
    r.ProviderId.SetValue(0x0102);
    r.SequenceNo.SetValue(7);
    r.DateSettled.SetSerial(0x5A50);
    r.wBatchNum.SetValue(9);
    r.bAuthorized.SetValue(true);
    r.strAccountID = "ACCT-1";
    r.PatientName = "Pat Smith";
    r.ManualSettle.SetValue('N');
    r.strResponseText = "APPROVED";
    r.strInvoiceId = "INV-42";
    r.strRefNumber = "REF12345";
    r.IsSale.SetValue(true);
    r.IsPaymentPlan.SetValue(true);
    r.strCardProductCode = "A";
    r.strSpendQualID = "Q";
    r.IsConverted.SetValue(true);
}

// The 505-byte US image FillUs should pack to. Signed amounts are little-endian two's complement,
// so AuthAmt -5 is 0xFFFFFFFB; Identifier and ValidationCode end their text with 0x03 before the
// padding; bAuthorized takes two bytes. The card slots at 20-42 and 93-139 stay zero, since
// ExpectGolden skips them.
Image UsGolden() {
    Image g(505, 0);
    PutLe(g, 5, 2, 0x5A3C);
    PutLe(g, 7, 2, 1234);
    PutLe(g, 9, 2, 0x5A40);
    PutLe(g, 11, 4, 0x01020304);
    PutText(g, 15, 3, "54");
    g[18] = 'C';
    g[19] = 'X';
    g[43] = 'A';
    g[44] = '5';
    PutText(g, 45, 3, "00");
    PutText(g, 48, 7, "123456");
    PutLe(g, 55, 2, 0x5A41);
    PutLe(g, 57, 4, 0x0A0B0C0D);
    g[61] = 'Y';
    PutText(g, 62, 17, "ABC\x03");
    PutText(g, 79, 6, "V1\x03");
    PutLe(g, 85, 4, 1234);
    PutLe(g, 89, 4, 0xFFFFFFFB);
    g[140] = 1;
    PutLe(g, 141, 2, 0x0102);
    PutLe(g, 143, 2, 7);
    PutLe(g, 145, 2, 0x5A50);
    PutLe(g, 147, 2, 9);
    PutLe(g, 149, 2, 1);
    PutText(g, 151, 30, "ACCT-1");
    PutText(g, 181, 30, "Pat Smith");
    PutText(g, 211, 17, "APPROVED");
    PutText(g, 228, 60, "INV-42");
    PutText(g, 288, 13, "REF12345");
    g[301] = 1;
    g[305] = 'N';
    PutText(g, 396, 3, "A");
    PutText(g, 399, 2, "Q");
    g[401] = 1;
    return g;
}

// Canadian counterpart of FillUs; fields such as SubmitDate, OrigPNRef, AccountType, VoidFlag and
// ResponseXML get no bytes in CaGolden.
void FillCa(BaseGLOBALTRANS_LIB& r) {
    r.DateCreated.SetSerial(0x5A3C);
    r.LastUpdateTime.SetHHMM(1234);
    r.LastUpdate.SetSerial(0x5A40);
    r.SubmitDate = "2026-12-12";
    r.LinkedTransId.SetValue(0x01020304);
    r.TransType = "Return";
    r.CardholderIdCode.SetValue('C');
    r.EntryMode = "SWIPED";
    r.CardNum = kCardNumber;
    r.PNRef.SetValue(-2);
    r.OrigPNRef.SetValue(77);
    r.Result.SetValue(12);
    r.ApprovalCode = "AP1";
    r.Date.SetSerial(0x5A41);
    r.Time.SetValue(0x0A0B0C0D);
    r.AVSResp.SetValue('Y');
    r.TransactionId = "T-9";
    r.ValCode = "VC";
    r.SettlAmt.SetCents(1234);
    r.AuthAmt_100.SetCents(500);
    r.FName = "Jane";
    r.LName = "Holloway";
    r.ExpDate = "1229";
    r.Zip = "K1A 0B1";
    r.IsOffLine.SetValue(true);
    r.ProviderId.SetValue(0x0102);
    r.SequenceNo.SetValue(7);
    r.SettleDate.SetSerial(0x5A50);
    r.wBatchNum.SetValue(9);
    r.bAuthorized.SetValue(true);
    r.strAccountID = "ACCT-1";
    r.PatientName = "Pat Smith";
    r.AccountType = "VISA";
    r.AVSRespTxt = "match";
    r.CVResp.SetValue('M');
    r.CVRespTxt = "cv match";
    r.TotalAmt_100.SetCents(999);
    r.SettleBatchNumber.SetValue(55);
    r.SettleBatchID = "B55";
    r.VoidFlag.SetValue(true);
    r.SettleFlag.SetValue(true);
    r.InvoiceId = "INV-7";
    r.IsCardPresent.SetValue(true);
    r.ManualSettle.SetValue('Y');
    r.ResultText = "Approved";
    r.ResponseXML = "<Response/>";
}

// The 844-byte Canadian image FillCa should pack to: PNRef -2 is 0xFFFFFFFE, bAuthorized sits at
// 326 after the two 30-byte names, and ManualSettle at 644, right after the key block.
Image CaGolden() {
    Image g(844, 0);
    PutLe(g, 5, 2, 0x5A3C);
    PutLe(g, 7, 2, 1234);
    PutLe(g, 9, 2, 0x5A40);
    PutLe(g, 41, 4, 0x01020304);
    PutText(g, 45, 21, "Return");
    g[66] = 'C';
    PutText(g, 67, 20, "SWIPED");
    PutLe(g, 110, 4, 0xFFFFFFFE);
    PutLe(g, 118, 4, 12);
    PutText(g, 122, 50, "AP1");
    PutLe(g, 172, 2, 0x5A41);
    PutLe(g, 174, 4, 0x0A0B0C0D);
    g[178] = 'Y';
    PutText(g, 179, 17, "T-9\x03");
    PutText(g, 196, 6, "VC\x03");
    PutLe(g, 202, 4, 1234);
    PutLe(g, 206, 4, 500);
    g[257] = 1;
    PutLe(g, 258, 2, 0x0102);
    PutLe(g, 260, 2, 7);
    PutLe(g, 262, 2, 0x5A50);
    PutLe(g, 264, 2, 9);
    PutText(g, 266, 30, "ACCT-1");
    PutText(g, 296, 30, "Pat Smith");
    PutLe(g, 326, 2, 1);
    PutText(g, 328, 60, "INV-7");
    PutText(g, 416, 50, "Approved");
    g[644] = 'Y';
    return g;
}

// Compares each byte outside the card area with the golden image and reports unwritten spans
// separately. For the sealed area it checks only what holds without opening it: the tail length
// byte is 15, each of the five slots ends in NUL, and neither the card number nor the last name
// appears in clear.
template <class Record>
void ExpectGolden(Record& record, const Image& golden, const std::vector<Range>& card,
                  const std::vector<Range>& unwritten, int tailLengthAt) {
    const Image packed = record.GetPackedBuffer();
    ASSERT_EQ(packed.size(), golden.size());
    for (int at = 0; at < static_cast<int>(packed.size()); ++at) {
        if (InRanges(at, card)) continue;
        EXPECT_EQ(packed[at], golden[at]) << "offset " << at;
        if (InRanges(at, unwritten)) {
            EXPECT_EQ(packed[at], 0) << "unwritten offset " << at;
        }
    }
    EXPECT_EQ(packed[tailLengthAt], 15) << "the tail length";
    for (int slot = 0; slot < 5; ++slot) {
        const Range& r = card[slot];
        EXPECT_EQ(packed[r.from + r.length - 1], 0) << "slot at " << r.from << " ends in NUL";
    }
    const std::string bytes(packed.begin(), packed.end());
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(bytes));
    EXPECT_EQ(bytes.find("Holloway"), std::string::npos);
}

TEST_F(PaymentFileTest, AUnitedStatesRecordPacksToItsLayout) {
    BaseVISANETTRANS_LIB record(CCFile());
    FillUs(record);
    // 306 is the one-byte tail-length span listed in kUsCardArea.
    ExpectGolden(record, UsGolden(), kUsCardArea, kUsUnwritten, 306);
}

TEST_F(PaymentFileTest, ACanadianRecordPacksToItsLayoutAndKeepsElevenFieldsInMemory) {
    BaseGLOBALTRANS_LIB record(GTFile());
    FillCa(record);
    ExpectGolden(record, CaGolden(), kCaCardArea, kCaUnwritten, 554);
}

// The record reports type 0 while its file registration reports 100. Each text field ends in a NUL
// at width-1, so the 40-byte name holds up to 39 characters.
TEST_F(PaymentFileTest, AMerchantPacksThroughTheRecordBase) {
    Base_MERCHANT merchant(MerchantFile());
    EXPECT_EQ(merchant.RecordType(), 0);
    EXPECT_EQ(MerchantFile().RecordType(), 100) << "the registration's own number";
    merchant._Id.SetValue(59999);
    merchant._strPracticeINI = "Practice.ini";
    merchant._strMerchantINI = "Merchant.ini";
    merchant._strMerchantName = "Main Street Dental";
    Image golden(569, 0);
    PutLe(golden, 5, 4, 59999);
    PutText(golden, 9, 255, "Practice.ini");
    PutText(golden, 264, 255, "Merchant.ini");
    PutText(golden, 519, 40, "Main Street Dental");
    EXPECT_EQ(merchant.GetPackedBuffer(), golden);

    // Add returns 1 on success; the record is then found on index 0 by its id.
    ASSERT_EQ(merchant.Add(), 1);
    Base_MERCHANT found(MerchantFile());
    EXPECT_GT(found.FindByValues(MerchantFile().Indexes()[0], true, {59999}), 0);
    EXPECT_STREQ(found._strMerchantName.GetText(), "Main Street Dental");
    EXPECT_STREQ(found._strPracticeINI.GetText(), "Practice.ini");
    // Reset clears every field and the position, so the record no longer stands for the stored
    // one.
    found.Reset();
    EXPECT_EQ(found._Id.Value(), 0u);
    EXPECT_STREQ(found._strMerchantINI.GetText(), "");
    EXPECT_EQ(found.Position(), 0);
}

// A stored image whose unwritten bytes hold a pattern survives a rewrite.
template <class Record>
void ExpectUnwrittenBytesKept(DBFile& file, const std::vector<Range>& unwritten) {
    // Adds a record and checks its unwritten bytes are zero, then writes a pattern there directly
    // into the file and updates a field. The update must leave the pattern in place, and a fresh
    // read must still see both the changed and the unchanged field. Offsets below 5 are skipped.
    Record record(file);
    record.Reset();
    record.LinkedTransId.SetValue(1);
    record.FName = "Jane";
    ASSERT_EQ(record.Add(), 1);
    Image image = StoredImage(file, record.Position());
    for (const Range& r : unwritten)
        for (int at = r.from; at < r.from + r.length; ++at) {
            if (at < 5) continue;
            EXPECT_EQ(image[at], 0) << "added record, offset " << at;
            // 0x40 + at % 50 runs from 0x40 to 0x71 and is never zero, so any clearing write would
            // show.
            image[at] = static_cast<unsigned char>(0x40 + at % 50);
        }
    WriteImage(file, record.Position(), image);
    record.PatientName = "changed";
    ASSERT_EQ(record.Update(), 1);
    const Image after = StoredImage(file, record.Position());
    for (const Range& r : unwritten)
        for (int at = std::max(r.from, 5); at < r.from + r.length; ++at)
            EXPECT_EQ(after[at], image[at]) << "updated record, offset " << at;
    Record again(file);
    ASSERT_EQ(again.ReadAt(record.Position()), 0);
    EXPECT_STREQ(again.PatientName.GetText(), "changed");
    EXPECT_STREQ(again.FName.GetText(), "Jane");
}

TEST_F(PaymentFileTest, UnwrittenBytesAreZeroAfterAddAndKeptByUpdate) {
    ExpectUnwrittenBytesKept<BaseVISANETTRANS_LIB>(CCFile(), kUsUnwritten);
    ExpectUnwrittenBytesKept<BaseGLOBALTRANS_LIB>(GTFile(), kCaUnwritten);
}

// What the tests below do to either transaction record.
template <class Record>
struct Kind;
// US traits: accessors for the fields the two kinds name differently, the data file name, and the
// offsets of the identifier slot, key block and tail length.
template <>
struct Kind<BaseVISANETTRANS_LIB> {
    static StringVar& Number(BaseVISANETTRANS_LIB& r) { return r.AcctNo; }
    static StringVar& Zip(BaseVISANETTRANS_LIB& r) { return r.ZipCode; }
    static DateVar& Settled(BaseVISANETTRANS_LIB& r) { return r.DateSettled; }
    static StringVar& MarkedId(BaseVISANETTRANS_LIB& r) { return r.Identifier; }
    static StringVar& MarkedCode(BaseVISANETTRANS_LIB& r) { return r.ValidationCode; }
    static constexpr const char* kDat = "CCtrans.dat";
    // The identifier slot is 17 bytes; the validation code slot follows it at +17.
    static constexpr int kIdentifierAt = 62;
    static constexpr int kKeyAt = 322;
    static constexpr int kTailLengthAt = 306;
    static constexpr const std::vector<Range>* kCard = &kUsCardArea;
};
template <>
struct Kind<BaseGLOBALTRANS_LIB> {
    static StringVar& Number(BaseGLOBALTRANS_LIB& r) { return r.CardNum; }
    static StringVar& Zip(BaseGLOBALTRANS_LIB& r) { return r.Zip; }
    static DateVar& Settled(BaseGLOBALTRANS_LIB& r) { return r.SettleDate; }
    static StringVar& MarkedId(BaseGLOBALTRANS_LIB& r) { return r.TransactionId; }
    static StringVar& MarkedCode(BaseGLOBALTRANS_LIB& r) { return r.ValCode; }
    static constexpr const char* kDat = "GTtrans.dat";
    static constexpr int kIdentifierAt = 179;
    static constexpr int kKeyAt = 570;
    static constexpr int kTailLengthAt = 554;
    static constexpr const std::vector<Range>* kCard = &kCaCardArea;
};

template <class Record>
class TransactionTest : public PaymentFileTest {
  protected:
    using K = Kind<Record>;
    // Picks the data file by kind, so one fixture serves both records.
    DBFile& File() { return std::is_same_v<Record, BaseVISANETTRANS_LIB> ? CCFile() : GTFile(); }
    const IndexDefinition& Index(int i) { return File().Indexes()[i]; }
    // Adds a record with card data; its position.
    std::int32_t AddCard(std::uint32_t linkedId, const char* number = kCardNumber) {
        // Reset first so no value from construction or an earlier test leaks into the stored
        // record.
        Record record(File());
        record.Reset();
        record.LinkedTransId.SetValue(linkedId);
        K::Number(record) = number;
        record.FName = "Jane";
        record.LName = "Holloway";
        record.ExpDate = "1229";
        K::Zip(record) = "30301";
        record.strAccountID = "ACCT-1";
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value; the caller checks the returned position.
        EXPECT_EQ(record.Add(), 1) << "linked id " << linkedId;
        return record.Position();
    }
    // An exact search on index 0 keyed by LinkedTransId; returns the found position for comparison
    // with AddCard's.
    std::int32_t FindLinked(Record& record, std::uint32_t linkedId) {
        record.LinkedTransId.SetValue(linkedId);
        return record.Find(Index(0), true, kSearchExact, nullptr, nullptr);
    }
};

using TransactionKinds = ::testing::Types<BaseVISANETTRANS_LIB, BaseGLOBALTRANS_LIB>;
TYPED_TEST_SUITE(TransactionTest, TransactionKinds);

// Writes two cards, changes one under a lock, and reads both back. It then closes the database and
// checks that no card number, last name or zip appears in clear in the raw data file.
TYPED_TEST(TransactionTest, RecordsSurviveAddFindUpdateAndRereadWithoutClearCardData) {
    using K = typename TestFixture::K;
    const std::int32_t first = this->AddCard(1001);
    const std::int32_t second = this->AddCard(1002, "378282246310005");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    TypeParam record(this->File());
    ASSERT_EQ(this->FindLinked(record, 1002), second);
    EXPECT_STREQ(K::Number(record).GetText(), "378282246310005");
    EXPECT_STREQ(record.FName.GetText(), "Jane");
    EXPECT_STREQ(record.LName.GetText(), "Holloway");
    EXPECT_STREQ(record.ExpDate.GetText(), "1229");
    EXPECT_STREQ(K::Zip(record).GetText(), "30301");
    // false here means the card area opened.
    EXPECT_FALSE(record.CardDataUnreadable());
    // Add stamps the creation date with today.
    EXPECT_EQ(record.DateCreated.Serial(), SYSDATE::Today().Serial());

    // Update runs while the record is locked, and the lock is released afterwards.
    ASSERT_EQ(record.LockRecord(), 1);
    record.PatientName = "Pat Smith";
    K::Number(record) = "6011000990139424";
    ASSERT_EQ(record.Update(), 1);
    record.UnlockRecord();

    TypeParam again(this->File());
    ASSERT_EQ(again.ReadAt(second), 0);
    EXPECT_STREQ(again.PatientName.GetText(), "Pat Smith");
    EXPECT_STREQ(K::Number(again).GetText(), "6011000990139424");
    EXPECT_STREQ(again.strAccountID.GetText(), "ACCT-1");
    ASSERT_EQ(this->FindLinked(again, 1001), first);
    EXPECT_STREQ(K::Number(again).GetText(), kCardNumber);
    EXPECT_EQ(again.Reread(), 0);
    EXPECT_STREQ(again.LName.GetText(), "Holloway");

    // The database is closed before the raw file is read.
    CloseDatabaseAtExit();
    const std::string bytes = this->FileBytes(K::kDat);
    ASSERT_FALSE(bytes.empty());
    for (const char* clear :
         {kCardNumber, "378282246310005", "6011000990139424", "Holloway", "30301"})
        EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
}

// Each case adds one record and counts which of the seven indexes gained a key. In these cases
// indexes 0 and 1 take every record; 2 takes authorized, unsettled records with no batch; 3
// authorized, settled ones; 4 any record with a batch; 5 authorized, unsettled ones; 6
// unauthorized, unsettled ones with no batch.
TYPED_TEST(TransactionTest, IndexMembershipFollowsAuthorizationSettlementAndBatch) {
    using K = typename TestFixture::K;
    struct Case {
        bool authorized;
        bool settled;
        std::uint16_t batch;
        std::set<int> indexes;
    };
    const Case cases[] = {
        {false, false, 0, {0, 1, 6}}, {true, false, 0, {0, 1, 2, 5}},
        {true, true, 0, {0, 1, 3}},   {true, true, 5, {0, 1, 3, 4}},
        {false, true, 5, {0, 1, 4}},  {true, false, 5, {0, 1, 4, 5}},
        {false, false, 5, {0, 1, 4}}, {false, true, 0, {0, 1}},
    };
    std::uint32_t linked = 500;
    for (const Case& c : cases) {
        std::vector<std::uint32_t> before;
        for (int i = 0; i < 7; ++i) before.push_back(this->KeyCount(this->Index(i)));
        TypeParam record(this->File());
        record.Reset();
        // Linked ids rise so each record has its own key on index 0.
        record.LinkedTransId.SetValue(++linked);
        record.ProviderId.SetValue(3);
        record.bAuthorized.SetValue(c.authorized);
        // A record counts as settled once the kind's settlement date is set; otherwise the date
        // stays as Reset left it.
        if (c.settled) K::Settled(record).SetSerial(0x5A00);
        record.wBatchNum.SetValue(c.batch);
        ASSERT_EQ(record.Add(), 1);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(this->KeyCount(this->Index(i)) - before[i], c.indexes.count(i) ? 1u : 0u)
                << "authorized " << c.authorized << " settled " << c.settled << " batch " << c.batch
                << ": index " << i;
    }
    // Indexes 2 and 6 share their name and are told apart by number.
    EXPECT_STREQ(this->Index(2).name, this->Index(6).name);
}

// The identifier slot holds 16 text bytes and a NUL. Shorter text is followed by 0x03 and padded
// with spaces; a 16-character text fills the slot with no mark; an empty text stores only the
// mark. Reading stops at the mark, so each text comes back unchanged.
TYPED_TEST(TransactionTest, AuthorizationTextsCarryTheirEndMark) {
    using K = typename TestFixture::K;
    struct Case {
        const char* identifier;
        const char* code;
        const char* storedIdentifier;  // the 16 text bytes of the slot
    };
    const Case cases[] = {
        {"ABC", "V1", "ABC\x03            "},
        {"0123456789ABCDEF", "12345", "0123456789ABCDEF"},  // no room for the mark
        {"", "", "\x03               "},
    };
    std::uint32_t linked = 700;
    for (const Case& c : cases) {
        TypeParam record(this->File());
        record.Reset();
        record.LinkedTransId.SetValue(++linked);
        K::MarkedId(record) = c.identifier;
        K::MarkedCode(record) = c.code;
        ASSERT_EQ(record.Add(), 1);
        const Image stored = StoredImage(this->File(), record.Position());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored[K::kIdentifierAt]), 16),
                  c.storedIdentifier);
        // The byte after the 16 text bytes is the slot's NUL.
        EXPECT_EQ(stored[K::kIdentifierAt + 16], 0);
        TypeParam read(this->File());
        ASSERT_EQ(read.ReadAt(record.Position()), 0);
        EXPECT_STREQ(K::MarkedId(read).GetText(), c.identifier);
        EXPECT_STREQ(K::MarkedCode(read).GetText(), c.code);
    }
    // A stored text without a mark reads whole; one with text after the
    // mark reads up to the mark.
    TypeParam record(this->File());
    const std::int32_t at = this->AddCard(++linked);
    Image image = StoredImage(this->File(), at);
    // Space-padded text with no mark reads back with the trailing spaces dropped.
    std::memcpy(&image[K::kIdentifierAt], "NOMARK TEXT     ", 16);
    // The literal is split so that the C after \x03 is not taken into the hex escape; reading the
    // code stops at the mark and gives AB.
    std::memcpy(&image[K::kIdentifierAt + 17],
                "AB\x03"
                "C ",
                5);
    WriteImage(this->File(), at, image);
    ASSERT_EQ(record.ReadAt(at), 0);
    EXPECT_STREQ(K::MarkedId(record).GetText(), "NOMARK TEXT");
    EXPECT_STREQ(K::MarkedCode(record).GetText(), "AB");
    // Changing bytes outside the card area leaves the sealed card readable.
    EXPECT_STREQ(K::Number(record).GetText(), kCardNumber);
}

TYPED_TEST(TransactionTest, ACorruptedKeyBlockGivesEmptyCardFieldsAndUpdateKeepsTheStoredCard) {
    using K = typename TestFixture::K;
    const std::int32_t at = this->AddCard(900);
    Image image = StoredImage(this->File(), at);
    // Flipping one byte inside the key block is enough to stop the card area from opening.
    image[K::kKeyAt + 10] ^= 0x5A;
    WriteImage(this->File(), at, image);

    TypeParam record(this->File());
    ASSERT_EQ(this->FindLinked(record, 900), at);
    // All five card fields read as empty, while fields outside the card area, such as the account
    // id, read normally.
    EXPECT_TRUE(record.CardDataUnreadable());
    EXPECT_STREQ(K::Number(record).GetText(), "");
    EXPECT_STREQ(record.FName.GetText(), "");
    EXPECT_STREQ(record.LName.GetText(), "");
    EXPECT_STREQ(record.ExpDate.GetText(), "");
    EXPECT_STREQ(K::Zip(record).GetText(), "");
    EXPECT_STREQ(record.strAccountID.GetText(), "ACCT-1") << "the rest reads";
    // The failure is logged, and the log holds no card number.
    const std::string log = testsupport::ReadFileBytes(this->PathOf("QNVital.log"));
    EXPECT_NE(log.find("could not be deciphered"), std::string::npos) << log;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));

    ASSERT_EQ(record.LockRecord(), 1);
    record.PatientName = "kept";
    ASSERT_EQ(record.Update(), 1);
    const Image after = StoredImage(this->File(), at);
    // An update of a record whose card area did not open writes the stored card bytes back
    // unchanged, so saving other fields does not lose the card.
    for (const Range& r : *K::kCard)
        for (int i = r.from; i < r.from + r.length; ++i)
            EXPECT_EQ(after[i], image[i]) << "card area offset " << i;

    // Blanking drops the kept area: the blanks are sealed and written.
    record.ClearFields();
    EXPECT_FALSE(record.CardDataUnreadable());
    ASSERT_EQ(record.Update(), 1);
    record.UnlockRecord();
    TypeParam blank(this->File());
    ASSERT_EQ(blank.ReadAt(at), 0);
    EXPECT_FALSE(blank.CardDataUnreadable());
    EXPECT_STREQ(K::Number(blank).GetText(), "");
    EXPECT_STREQ(blank.PatientName.GetText(), "");
}

TYPED_TEST(TransactionTest, AKeptCardAreaFollowsANewCreationDate) {
    using K = typename TestFixture::K;
    TypeParam record(this->File());
    record.Reset();
    K::Number(record) = kCardNumber;
    record.DateCreated.SetSerial(0x5A3C);
    // Packed with a card number and creation date 0x5A3C; the altered tail length then makes
    // unpacking reject the area.
    Image image = record.GetPackedBuffer();
    image[K::kTailLengthAt] = 14;  // unreadable as stored
    record.Unpack(image.data());
    ASSERT_TRUE(record.CardDataUnreadable());
    EXPECT_STREQ(K::Number(record).GetText(), "");

    // After a new creation date, a repack must give an area that opens under that date; the tail
    // length byte is put back to 15 because the kept bytes still hold 14, and the number read is
    // the one sealed before the unpack.
    record.DateCreated.SetSerial(0x5A77);
    Image moved = record.GetPackedBuffer();
    moved[K::kTailLengthAt] = 15;
    TypeParam read(this->File());
    read.Unpack(moved.data());
    EXPECT_FALSE(read.CardDataUnreadable());
    EXPECT_STREQ(K::Number(read).GetText(), kCardNumber);
}

// A 25-digit number is cut to its first 22 digits. Description keeps the last four digits and puts
// one star in place of each other digit: 22 digits give 18 stars and 9012, 16 give 12 stars and
// 1111.
TYPED_TEST(TransactionTest, ALongCardNumberIsCutTo22AndDescribedMasked) {
    using K = typename TestFixture::K;
    const std::int32_t at = this->AddCard(600, "1234567890123456789012345");
    TypeParam record(this->File());
    ASSERT_EQ(record.ReadAt(at), 0);
    EXPECT_STREQ(K::Number(record).GetText(), "1234567890123456789012");
    EXPECT_STREQ(record.Description().GetText(), "******************9012");
    K::Number(record) = kCardNumber;
    EXPECT_STREQ(record.Description().GetText(), "************1111");
    EXPECT_STREQ(K::Number(record).GetText(), kCardNumber);
    EXPECT_EQ(record.RecordType(), 101);
}

TEST_F(PaymentFileTest, UnitedStatesResetClearFieldsRereadAndBlankFlags) {
    BaseVISANETTRANS_LIB record(CCFile());
    // As built: IsSale false, CardholderIdCode a space, creation date 0.
    EXPECT_FALSE(record.IsSale.Value());
    EXPECT_EQ(record.CardholderIdCode.Value(), ' ') << "built blank";
    EXPECT_EQ(record.DateCreated.Serial(), 0);
    FillUs(record);
    // After Reset both dates are today's, Code still reads 54 and IsSale true, ManualSettle is N,
    // while the card number and linked id are empty, CardholderIdCode is a space and IsPaymentPlan
    // false.
    record.Reset();
    const std::uint16_t today = SYSDATE::Today().Serial();
    EXPECT_EQ(record.DateCreated.Serial(), today);
    EXPECT_EQ(record.LastUpdate.Serial(), today);
    EXPECT_STREQ(record.Code.GetText(), "54");
    EXPECT_TRUE(record.IsSale.Value());
    EXPECT_EQ(record.ManualSettle.Value(), 'N');
    EXPECT_EQ(record.AcctDataSourceCode.Value(), 'X');
    EXPECT_EQ(record.CardholderIdCode.Value(), ' ');
    EXPECT_FALSE(record.IsPaymentPlan.Value());
    EXPECT_STREQ(record.AcctNo.GetText(), "");
    EXPECT_EQ(record.LinkedTransId.Value(), 0u);

    FillUs(record);
    // ClearFields keeps the creation date but sets the other dates to 1 January 2001, times,
    // amounts, flags and batch to 0, and one-character codes to 0, not a space.
    record.ClearFields();
    const std::uint16_t jan2001 = SYSDATE::FromParts(1, 1, 2001);
    EXPECT_EQ(record.DateCreated.Serial(), 0x5A3C) << "kept";
    EXPECT_EQ(record.LastUpdate.Serial(), jan2001);
    EXPECT_EQ(record.Date.Serial(), jan2001);
    EXPECT_EQ(record.DateSettled.Serial(), jan2001);
    EXPECT_EQ(record.LastUpdateTime.Value(), 0);
    EXPECT_EQ(record.CardholderIdCode.Value(), 0) << "0, not blank";
    EXPECT_EQ(record.ManualSettle.Value(), 0);
    EXPECT_STREQ(record.AcctNo.GetText(), "");
    EXPECT_STREQ(record.Identifier.GetText(), "");
    EXPECT_EQ(record.SettlAmt.Cents(), 0);
    EXPECT_FALSE(record.bAuthorized.Value());
    EXPECT_EQ(record.wBatchNum.Value(), 0);

    // Unpack leaves IsSale; Reread sets it from Code. A blank at 301 or 401
    // reads as false, any other non-zero byte as true.
    record.Reset();
    record.LinkedTransId.SetValue(42);
    record.Code = "55";
    ASSERT_EQ(record.Add(), 1);
    Image image = StoredImage(CCFile(), record.Position());
    image[301] = ' ';
    image[401] = 'Y';
    WriteImage(CCFile(), record.Position(), image);
    BaseVISANETTRANS_LIB read(CCFile());
    read.Reset();
    // A fresh record reads IsSale true after Reset, so the false after ReadAt can only come from
    // Code 55.
    ASSERT_TRUE(read.IsSale.Value());
    read.IsPaymentPlan.SetValue(true);
    Image copy = image;
    // Unpack works on a copy, so the image stays as it is for the writes that follow.
    read.Unpack(copy.data());
    EXPECT_TRUE(read.IsSale.Value()) << "Unpack does not recompute it";
    EXPECT_FALSE(read.IsPaymentPlan.Value());
    EXPECT_TRUE(read.IsConverted.Value());
    ASSERT_EQ(read.ReadAt(record.Position()), 0);
    EXPECT_FALSE(read.IsSale.Value()) << "Code 55 after Reread";
    // A byte of 2 reads as true and a space as false.
    image[301] = 2;
    image[401] = ' ';
    WriteImage(CCFile(), record.Position(), image);
    ASSERT_EQ(read.Reread(), 0);
    EXPECT_TRUE(read.IsPaymentPlan.Value());
    EXPECT_FALSE(read.IsConverted.Value());
}

TEST_F(PaymentFileTest, CanadianResetKeepsItsBuiltCreationDateAndRereadFollowsTransType) {
    BaseGLOBALTRANS_LIB record(GTFile());
    EXPECT_EQ(record.CVResp.Value(), ' ');
    FillCa(record);
    // Unlike the US record, Reset leaves DateCreated at its built 0. It also sets TransType Sale,
    // EntryMode MANUAL, IsCardPresent true and ManualSettle N over what FillCa set.
    record.Reset();
    EXPECT_EQ(record.DateCreated.Serial(), 0) << "left at its built value";
    EXPECT_EQ(record.LastUpdate.Serial(), SYSDATE::Today().Serial());
    EXPECT_STREQ(record.TransType.GetText(), "Sale");
    EXPECT_STREQ(record.EntryMode.GetText(), "MANUAL");
    EXPECT_TRUE(record.IsCardPresent.Value());
    EXPECT_EQ(record.ManualSettle.Value(), 'N');
    EXPECT_STREQ(record.ResponseXML.GetText(), "");

    FillCa(record);
    record.ClearFields();
    EXPECT_EQ(record.SettleDate.Serial(), SYSDATE::FromParts(1, 1, 2001));
    EXPECT_EQ(record.CVResp.Value(), 0);
    EXPECT_FALSE(record.VoidFlag.Value());
    EXPECT_STREQ(record.ResponseXML.GetText(), "");

    record.Reset();
    record.LinkedTransId.SetValue(77);
    record.TransType = "Return";
    ASSERT_EQ(record.Add(), 1);
    BaseGLOBALTRANS_LIB read(GTFile());
    read.Reset();
    // Reading a stored Return gives IsCardPresent false, although Reset had set it true.
    ASSERT_EQ(read.ReadAt(record.Position()), 0);
    EXPECT_FALSE(read.IsCardPresent.Value());
    EXPECT_STREQ(read.TransType.GetText(), "Return");
}

TEST_F(PaymentFileTest, AssignCopiesMemoryOnlyMembersAndCataloguedIdsFindTheirMembers) {
    BaseGLOBALTRANS_LIB source(GTFile());
    FillCa(source);
    BaseGLOBALTRANS_LIB copy(GTFile());
    // Assign also copies fields with no bytes in the packed image, such as ResponseXML and
    // IsCardPresent.
    copy.Assign(source);
    EXPECT_STREQ(copy.ResponseXML.GetText(), "<Response/>");
    EXPECT_STREQ(copy.AccountType.GetText(), "VISA");
    EXPECT_TRUE(copy.IsCardPresent.Value());
    EXPECT_EQ(copy.DateCreated.Serial(), 0x5A3C);
    EXPECT_STREQ(copy.CardNum.GetText(), kCardNumber);

    // 40341 names SettleFlag first and InvoiceId second.
    EXPECT_EQ(copy.FieldVarById(40341), &copy.SettleFlag);
    // GetFieldVar counts fields by position: 41 gives InvoiceId and 42 gives null.
    EXPECT_EQ(copy.GetFieldVar(41), &copy.InvoiceId);
    EXPECT_EQ(copy.FieldVarById(40300), &copy.DateCreated);
    EXPECT_EQ(copy.FieldVarById(40308), &copy.CardNum);
    EXPECT_EQ(copy.GetFieldVar(42), nullptr);

    BaseVISANETTRANS_LIB us(CCFile());
    FillUs(us);
    BaseVISANETTRANS_LIB usCopy(CCFile());
    usCopy.Assign(us);
    EXPECT_TRUE(usCopy.IsSale.Value());
    EXPECT_STREQ(usCopy.strResponseText.GetText(), "APPROVED");
    EXPECT_EQ(usCopy.FieldVarById(40231), &usCopy.bAuthorized);
    EXPECT_EQ(usCopy.FieldVarById(40240), &usCopy.IsConverted);
    EXPECT_EQ(usCopy.GetFieldVar(37), &usCopy.IsConverted);
}

TYPED_TEST(TransactionTest, ACipherThatCannotRunRefusesTheWriteAndShowsOneBox) {
    using K = typename TestFixture::K;
    // Each kind expects its own exact box text.
    const char* text =
        std::is_same_v<TypeParam, BaseVISANETTRANS_LIB>
            ? "CAN NOT RUN THE HXCRYPTS DLL PLEASE CONTACT VELMOR SUPPORT IMMEDIATELY"
            : "CAN NOT RUN THE HXCRYPTS DLL PLEASE CONTACT VELMOR SUPPORT IMEDIATELY";
    const std::int32_t stored = this->AddCard(300);
    ASSERT_GT(stored, 0);
    // The box is once per process: the scenario runs in a process of its
    // own, with an engine and open files of its own.
    CloseDatabaseAtExit();
    const std::string before = this->FileBytes(K::kDat);
    // Runs in a child process with its own database and keys. It expects Add to return 0 with
    // kPackRefused and no position, and the find to return the stored record with an unreadable
    // card area. The update must be refused, the data file must stay byte-identical and exactly
    // one MAJOR ERROR box must appear. Each failed check returns its own code, so the parent's
    // assertion shows which one failed.
    testsupport::ChildProcess child([&](testsupport::ChildProcess&) {
        if (Database().Open(DBManager::kLibraryFiles) != 1) return 1;
        // Another installation's key pair: the data folder's public key is
        // not this store's.
        ::setenv("TEKRA_REGISTRY_ROOT", this->PathOf("other-reg").c_str(), 1);
        testsupport::WriteFileBytes(this->PathOf("CardDataPublicKey.der"), "another pair");
        platform::Headless().Clear();
        TypeParam record(this->File());
        record.Reset();
        record.LinkedTransId.SetValue(301);
        K::Number(record) = kCardNumber;
        if (record.Add() != 0) return 2;
        if (record.LastError() != kPackRefused || record.Position() != 0) return 3;
        TypeParam found(this->File());
        if (this->FindLinked(found, 300) != stored) return 4;  // the find packs too
        if (!found.CardDataUnreadable()) return 5;
        found.PatientName = "changed";
        K::Number(found) = "5555555555554444";
        if (found.LockRecord() != 1 || found.Update() != 0) return 6;
        CloseDatabaseAtExit();
        if (this->FileBytes(K::kDat) != before) return 7;
        const auto boxes = platform::Headless().Boxes();
        // A count other than one returns 10 plus the count, so the exit code tells how many boxes
        // appeared.
        if (boxes.size() != 1) return 10 + static_cast<int>(boxes.size());
        if (boxes[0].text != text || boxes[0].caption != "MAJOR ERROR" ||
            boxes[0].flags != platform::MB_OK)
            return 8;
        return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
    const std::string log = this->FileBytes("QNVital.log");
    std::size_t refusals = 0;
    // Each search starts one past the last hit, so every occurrence of the line is counted.
    for (std::size_t at = log.find("the record was not written"); at != std::string::npos;
         at = log.find("the record was not written", at + 1))
        ++refusals;
    EXPECT_GE(refusals, 3u) << log;  // add, find, update
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));
}

// Card areas of the first form (written before the installation's second
// key pair) and of the second from before areas were bound are read, and
// the rebuild's step writes each again bound in the second form; a record
// saved afterwards is written so at once.
TYPED_TEST(TransactionTest, OldCardAreasAreRewrittenBoundInTheSecondFormAndNewOnesWrittenSo) {
    using K = typename TestFixture::K;
    // The keys are made fresh, so records added after this are written in the current form.
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    const std::int32_t first = this->AddCard(501);
    const std::int32_t second = this->AddCard(502, "378282246310005");
    const std::int32_t third = this->AddCard(504, "6011000990139424");
    // The first two as the installation stored them before its second
    // pair, the third as the second form stored it before areas were bound.
    const std::vector<Range>& card = *K::kCard;
    // Each stored image is turned back into an old one: the five texts go in clear into their
    // slots, then a support helper seals them in place. The first two are sealed in the first form
    // and the third in the unbound second form, using the tail-length, tail and key-block offsets
    // and the image's byte at offset 5.
    for (const auto& [at, number] :
         {std::pair{first, kCardNumber}, std::pair{second, "378282246310005"},
          std::pair{third, "6011000990139424"}}) {
        Image image = StoredImage(this->File(), at);
        const std::array<const char*, 5> texts = {"Jane", "Holloway", number, "1229", "30301"};
        const std::array<int, 5> order = {1, 2, 0, 3, 4};  // FName, LName, number, exp, zip
        std::array<testsupport::FirstFormSlot, 5> slots{};
        for (int i = 0; i < 5; ++i) {
            const Range& r = card[order[i]];
            PutText(image, r.from, r.length, texts[i]);
            slots[i] = {static_cast<std::size_t>(r.from), static_cast<std::size_t>(r.length)};
        }
        const auto seal =
            at == third ? testsupport::SealUnboundSecondForm : testsupport::SealFirstCardForm;
        ASSERT_TRUE(seal(image, slots, card[5].from, card[6].from, card[7].from, image[5]));
        WriteImage(this->File(), at, image);
    }
    // An area in the new form starts its key block with the six bytes CRYPT2.
    const auto newForm = [this](std::int32_t at) {
        const Image image = StoredImage(this->File(), at);
        return std::string(image.begin() + K::kKeyAt, image.begin() + K::kKeyAt + 6) == "CRYPT2";
    };
    EXPECT_FALSE(newForm(first));
    TypeParam record(this->File());
    ASSERT_EQ(record.ReadAt(first), 0);
    EXPECT_TRUE(record.CardAreaInOldForm());
    EXPECT_STREQ(K::Number(record).GetText(), kCardNumber);
    int skipped = 0;
    ASSERT_EQ(record.ReadAt(third), 0);
    EXPECT_TRUE(record.CardAreaInOldForm()) << "unbound";
    EXPECT_STREQ(K::Number(record).GetText(), "6011000990139424");
    // The rewrite walks index 0 and returns how many areas it wrote again; skipped stays 0 because
    // each area opened. A second run finds none left.
    EXPECT_EQ(RewriteOldCardAreas(record, this->Index(0), &skipped), 3);
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(RewriteOldCardAreas(record, this->Index(0), &skipped), 0) << "all done";
    for (const auto& [at, number] :
         {std::pair{first, kCardNumber}, std::pair{second, "378282246310005"},
          std::pair{third, "6011000990139424"}}) {
        EXPECT_TRUE(newForm(at));
        TypeParam again(this->File());
        ASSERT_EQ(again.ReadAt(at), 0);
        EXPECT_FALSE(again.CardAreaInOldForm());
        EXPECT_FALSE(again.CardDataUnreadable());
        EXPECT_STREQ(K::Number(again).GetText(), number);
        EXPECT_STREQ(again.LName.GetText(), "Holloway");
    }
    // A record added after the rewrite is in the new form at once.
    EXPECT_TRUE(newForm(this->AddCard(503)));
    CloseDatabaseAtExit();
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(this->FileBytes(K::kDat)));
}

// A card area copied over another record's (another linked id, or the same
// linked id under another account) does not open there: the second account
// never gets the first one's card. The record keeps its own fields.
TYPED_TEST(TransactionTest, ACardAreaMovedToAnotherRecordDoesNotOpen) {
    using K = typename TestFixture::K;
    // Three records: the source, one whose account becomes ACCT-2, and a third also moved to
    // ACCT-2, whose linked id is later set to the source's 601.
    const std::int32_t source = this->AddCard(601);
    const std::int32_t otherId = this->AddCard(602, "378282246310005");
    TypeParam record(this->File());
    ASSERT_EQ(record.ReadAt(otherId), 0);
    ASSERT_EQ(record.LockRecord(), 1);
    record.strAccountID = "ACCT-2";
    ASSERT_EQ(record.Update(), 1);
    record.UnlockRecord();
    const std::int32_t otherAccount = this->AddCard(603, "6011000990139424");
    ASSERT_EQ(record.ReadAt(otherAccount), 0);
    ASSERT_EQ(record.LockRecord(), 1);
    record.strAccountID = "ACCT-2";
    ASSERT_EQ(record.Update(), 1);
    record.UnlockRecord();

    const Image moved = StoredImage(this->File(), source);
    // Each target gets the source's whole card area and a linked id written at its offset (11 in
    // the US image, 41 in the Canadian): 602 keeps its own, 601 matches the source but on another
    // account.
    for (const auto& [what, at, linkedId] :
         {std::tuple{"another linked id and account", otherId, 602u},
          std::tuple{"the same linked id, another account", otherAccount, 601u}}) {
        Image image = StoredImage(this->File(), at);
        for (const Range& r : *K::kCard)
            std::copy(moved.begin() + r.from, moved.begin() + r.from + r.length,
                      image.begin() + r.from);
        PutLe(image, std::is_same_v<TypeParam, BaseVISANETTRANS_LIB> ? 11 : 41, 4, linkedId);
        WriteImage(this->File(), at, image);
        TypeParam read(this->File());
        ASSERT_EQ(read.ReadAt(at), 0) << what;
        EXPECT_TRUE(read.CardDataUnreadable()) << what;
        EXPECT_STREQ(K::Number(read).GetText(), "") << what;
        EXPECT_STREQ(read.strAccountID.GetText(), "ACCT-2") << what;
    }
    TypeParam own(this->File());
    ASSERT_EQ(own.ReadAt(source), 0);
    EXPECT_STREQ(K::Number(own).GetText(), kCardNumber) << "where it belongs it opens";
}

// Another key put in the data folder's "CardDataKey2.pub" saves nothing:
// the add and the rewrite of a record with card data are refused, one box
// names the file and says why, and no record is written in the first form
// or under the folder's key.
TYPED_TEST(TransactionTest, AReplacedFolderKeySavesNothingAndSaysWhy) {
    using K = typename TestFixture::K;
    const std::int32_t stored = this->AddCard(700);
    ASSERT_GT(stored, 0);
    CloseDatabaseAtExit();
    const std::string before = this->FileBytes(K::kDat);
    const std::string keyFile = this->PathOf(kCardDataKey2File);
    // The child writes a freshly made public key over the folder's key file, so key preparation
    // still reports Ready. Add is refused with kPackRefused; a find still opens the stored card;
    // the update of a record with card data is refused. The data file stays byte-identical and one
    // box names the key file.
    testsupport::ChildProcess child([&](testsupport::ChildProcess&) {
        CryptBytes otherPrivate, otherPublic;
        if (!MakeX25519KeyPair(&otherPrivate, &otherPublic)) return 1;
        std::filesystem::remove(keyFile);
        testsupport::WriteFileBytes(keyFile, std::string(otherPublic.begin(), otherPublic.end()));
        if (PrepareCardDataKeys() != CardKeyState::Ready) return 2;
        if (Database().Open(DBManager::kLibraryFiles) != 1) return 3;
        platform::Headless().Clear();
        TypeParam record(this->File());
        record.Reset();
        record.LinkedTransId.SetValue(701);
        K::Number(record) = kCardNumber;
        if (record.Add() != 0 || record.LastError() != kPackRefused) return 4;
        TypeParam found(this->File());
        if (this->FindLinked(found, 700) != stored) return 5;
        if (found.CardDataUnreadable()) return 6;  // the store's own key still reads
        found.PatientName = "changed";
        if (found.LockRecord() != 1 || found.Update() != 0) return 7;
        CloseDatabaseAtExit();
        if (this->FileBytes(K::kDat) != before) return 8;
        const auto boxes = platform::Headless().Boxes();
        // A count other than one returns 10 plus the count.
        if (boxes.size() != 1) return 10 + static_cast<int>(boxes.size());
        if (boxes[0].text.find(keyFile) == std::string::npos ||
            boxes[0].text.find("not this installation's key") == std::string::npos ||
            boxes[0].caption != kCardKey2RefusalCaption)
            return 9;
        return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
    const std::string log = this->FileBytes("QNVital.log");
    EXPECT_NE(log.find(kCardKey2DiffersLine), std::string::npos) << log;
    // This case writes no log line with does not hold; it logs that the folder key differs.
    EXPECT_EQ(log.find("does not hold"), std::string::npos) << log;
    EXPECT_NE(log.find("the record was not written"), std::string::npos) << log;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));
}

// Two packs of the same record in a row differ byte for byte, since each seals the card area under
// a new session key, while SameImage of the record against itself returns 0.
TYPED_TEST(TransactionTest, EveryPackDrawsAFreshSessionKey) {
    const std::int32_t at = this->AddCard(400);
    TypeParam record(this->File());
    ASSERT_EQ(record.ReadAt(at), 0);
    EXPECT_EQ(record.SameImage(record), 0);
    const Image once = record.GetPackedBuffer();
    const Image twice = record.GetPackedBuffer();
    EXPECT_NE(once, twice);
}

// The walks and key changes build their keys from an image packed without
// the card area: every index's key is the one of the whole pack, and the
// image holds no card data, sealed or clear. A walk still reads each record
// whole.
TYPED_TEST(TransactionTest, KeysAreBuiltWithoutTheCardArea) {
    using K = typename TestFixture::K;
    const std::int32_t first = this->AddCard(600);
    const std::int32_t second = this->AddCard(601, "378282246310005");
    TypeParam record(this->File());
    ASSERT_EQ(record.ReadAt(second), 0);
    const Image keys = record.GetKeyImage();
    const Image whole = record.GetPackedBuffer();
    ASSERT_EQ(keys.size(), whole.size());
    // For each index the key built from the key image equals the one built from the full pack.
    for (int i = 0; i < this->File().Descriptor().indexCount; ++i) {
        const IndexDefinition& index = this->Index(i);
        KeyBuffer fromKeys{}, fromWhole{};
        BuildIndexKey(index, keys.data(), static_cast<std::uint32_t>(second), fromKeys, true);
        BuildIndexKey(index, whole.data(), static_cast<std::uint32_t>(second), fromWhole, true);
        EXPECT_EQ(std::memcmp(fromKeys, fromWhole, kMaxKeyLength), 0) << index.name;
    }
    // Every card-area byte of the key image is zero.
    for (int at = 0; at < static_cast<int>(keys.size()); ++at) {
        if (InRanges(at, *K::kCard)) EXPECT_EQ(keys[static_cast<std::size_t>(at)], 0) << at;
    }

    // Walking index 0 forward and back still reads each record whole, card fields included.
    TypeParam walker(this->File());
    ASSERT_EQ(walker.FindFirst(this->Index(0), nullptr, nullptr), first);
    EXPECT_STREQ(K::Number(walker).GetText(), kCardNumber);
    ASSERT_EQ(walker.FindNext(this->Index(0), false, nullptr, nullptr), second);
    EXPECT_STREQ(K::Number(walker).GetText(), "378282246310005");
    EXPECT_STREQ(walker.LName.GetText(), "Holloway");
    EXPECT_FALSE(walker.CardDataUnreadable());
    // FindNext past the last record returns 0.
    EXPECT_EQ(walker.FindNext(this->Index(0), false, nullptr, nullptr), 0);
    ASSERT_EQ(walker.FindLast(this->Index(0), nullptr, nullptr), second);
    ASSERT_EQ(walker.FindPrev(this->Index(0), false, nullptr, nullptr), first);
    EXPECT_STREQ(K::Number(walker).GetText(), kCardNumber);
}

}  // namespace
}  // namespace paymenttest
