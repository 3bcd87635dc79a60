/*
 * Tests BaseTRANS, the transaction record on the host Transaction file, after LoadedTest has
 * loaded the library files. One group of tests covers defaults, and how the code and the type
 * letter IAE choose which overlapping members (production or credit, production or actual) are
 * packed into shared bytes. Another covers the round trip through the file and the key test that
 * decides which type indexes get a key. The rest cover mapping plain indexes to group indexes by
 * region, and transaction ids taken from the global SystemData counter. TearDown closes SystemData
 * because one test opens it.
 */
#include "QN_TEKRA/records/host/Transaction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "platform/window/messagebox.h"
#include "tests/support/load_fixture.h"

namespace {

using namespace tekra;

// Positions in the Transaction file's Indexes(), used with Index(i); each plain index that has a
// group index is followed by it.
enum TransIndex {
    kIdDate = 0,
    kIdDateGroup = 1,
    kDateId = 2,
    kDateIdGroup = 3,
    kCheckId = 4,
    kCheckIdGroup = 5,
    kHistory = 6,
    kHistoryGroup = 7,
    kTransIdIndex = 8,
    kTransIdGroup = 9,
    kPidTid = 10,
    kDateId2 = 11,
    kDateId2Group = 12,
    kTreatment = 13,
    kActualOrIns = 14,
    kBudgetPlan = 15,
};

class TransactionTest : public recordstest::LoadedTest {
  protected:
    // The Transaction file must be registered by the load; every test builds its records on file_.
    void SetUp() override {
        LoadedTest::SetUp();
        platform::Headless().Clear();
        SetDataDir(Dir());
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        file_ = HostDBFile(HostFile::Transaction);
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        // One test opens the global system record; closing it here keeps the next test from
        // starting with it open.
        SystemData().Close();
        ResetContext();
        platform::Headless().Clear();
        LoadedTest::TearDown();
    }
    const IndexDefinition& Index(int i) const { return file_->Indexes()[i]; }
    // A record-sized buffer with every byte set, so bytes that Pack does not write still show the
    // fill value afterwards.
    std::vector<unsigned char> Filled(unsigned char byte) const {
        return std::vector<unsigned char>(
            static_cast<std::size_t>(file_->Descriptor().recordLength), byte);
    }

    DBFile* file_ = nullptr;
};

TEST(TransactionWithoutLoadTest, ARecordBuiltBeforeTheLoadHasNoFileButItsDefaults) {
    // Built before any load, the record has no file and no field variables, but Reset still
    // restores its defaults.
    BaseTRANS trans;
    EXPECT_EQ(trans.File(), nullptr);
    EXPECT_EQ(trans.GetFieldVar(0), nullptr);
    trans.IAE.SetValue('B');
    trans.Reset();
    EXPECT_EQ(trans.IAE.Value(), 'A');
    EXPECT_EQ(trans.Region.Value(), 100);
}

TEST_F(TransactionTest, ANewTransactionCarriesItsDefaults) {
    // Building a record on the registered file opens that file, so openFlag is set afterwards.
    BaseTRANS registered;  // on the registered file, opened on first use
    EXPECT_EQ(registered.File(), file_);
    EXPECT_NE(file_->Descriptor().openFlag, 0);
    BaseTRANS trans(*file_);
    EXPECT_EQ(trans.DateCreated.Serial(), SYSDATE::Today().Serial());
    EXPECT_EQ(trans.Date.Serial(), SYSDATE::Today().Serial());
    EXPECT_EQ(trans.Region.Value(), 100);
    EXPECT_EQ(trans.IAE.Value(), 'A');
    EXPECT_TRUE(trans.Prod_SendIns.Value());
    EXPECT_FALSE(trans.Prod_FromTP.Value());
    EXPECT_EQ(trans.Prod_AgeDate.Serial(), 0);
    EXPECT_EQ(trans.Prod_PatResp.Value(), 48);
    EXPECT_EQ(trans.Prod_InsInd.Value(), ' ');
    EXPECT_EQ(trans.EncounterId.Format().ToStd(), "Not Available");
    EXPECT_EQ(trans.NewRecordFlag, 1);
    EXPECT_EQ(trans.RecordType(), 6);

    trans.IAE.SetValue('P');
    trans.Amount.SetCents(1250);
    trans.EncounterId = "E1";
    trans.NewRecordFlag = 0;
    // Reset restores the defaults after the record has changed: type A, a zero amount, the default
    // EncounterId, the new-record flag set and position 0.
    trans.Reset();
    EXPECT_EQ(trans.IAE.Value(), 'A');
    EXPECT_EQ(trans.Amount.Cents(), 0);
    EXPECT_EQ(trans.EncounterId.Format().ToStd(), "Not Available");
    EXPECT_EQ(trans.NewRecordFlag, 1);
    EXPECT_EQ(trans.Position(), 0);
}

// Production and credit members with values of their own.
void FillBothViews(BaseTRANS& trans) {
    // Each member gets a different byte pattern, so in a packed image the patterns show which view
    // wrote the shared bytes.
    trans.Credit_TotalAmt.SetCents(0x11111111);
    trans.Credit_LastSeqNo.SetValue(0x2222);
    trans.Credit_CheckNo = "CHECK123";
    trans.Credit_VisaNetTransRec.SetValue(0x33333333);
    trans.Prod_ToothNo = "14";
    trans.Prod_ClinicalTeeth.SetValue(0x44444444);
    trans.Prod_ClinicalSurfaces = "MOD";
    trans.Prod_InsPays.SetCents(0x55555555);
    trans.Prod_RiskWO1.SetCents(0x66666666);
    trans.Prod_DiscStatus.SetValue(0x77);
}

TEST_F(TransactionTest, TheCodeChoosesTheViewAndTheOtherViewsBytesStay) {
    struct Case {
        std::uint32_t code;
        bool production;
    };
    // The code alone picks the view: 4000, 4900, 9599, 9700 and 9999999 pack the production
    // members, while 2900, 3999, 9600 to 9699, 9850 and 10000000 pack the credit members. IAE
    // stays P in every case.
    const Case cases[] = {{4900, true},  {4000, true},  {9'999'999, true}, {9599, true},
                          {9700, true},  {2900, false}, {3999, false},     {9600, false},
                          {9650, false}, {9699, false}, {9850, false},     {10'000'000, false}};
    for (const Case& c : cases) {
        BaseTRANS trans(*file_);
        trans.Code.SetValue(c.code);
        trans.IAE.SetValue('P');
        FillBothViews(trans);
        std::vector<unsigned char> image = Filled(0xAB);
        trans.Pack(image.data());
        const std::uint32_t at54 = GetU32(image.data() + 54);
        // In the production view, bytes 54 to 56 hold the tooth number "14" and its NUL, and 57,
        // 148 and 157 hold the production members.
        if (c.production) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data() + 54), 3),
                      std::string("14\0", 3))
                << c.code;
            EXPECT_EQ(GetU32(image.data() + 57), 0x44444444u) << c.code;
            EXPECT_EQ(GetU32(image.data() + 148), 0x66666666u) << c.code;
            EXPECT_EQ(image[157], 0x77) << c.code;
        } else {
            // In the credit view, byte 54 holds the total amount and byte 92 the VisaNet record.
            EXPECT_EQ(at54, 0x11111111u) << c.code;
            EXPECT_EQ(GetU32(image.data() + 92), 0x33333333u) << c.code;
            // Bytes only the production view covers keep what the image held.
            for (int b = 96; b <= 157; ++b) EXPECT_EQ(image[b], 0xAB) << c.code << " byte " << b;
        }

        // Reading back: the chosen view's members take the bytes, the other
        // view's keep their values.
        BaseTRANS read(*file_);
        // Values -1 and -2 mark members that Unpack must leave alone, so they show which view was
        // read.
        read.Credit_TotalAmt.SetCents(-1);
        read.Prod_InsPays.SetCents(-2);
        read.Unpack(image.data());
        EXPECT_EQ(read.Code.Value(), c.code);
        if (c.production) {
            EXPECT_EQ(read.Prod_InsPays.Cents(), 0x55555555) << c.code;
            EXPECT_EQ(read.Prod_ClinicalSurfaces.Format().ToStd(), "MOD") << c.code;
            EXPECT_EQ(read.Credit_TotalAmt.Cents(), -1) << c.code;
        } else {
            EXPECT_EQ(read.Credit_TotalAmt.Cents(), 0x11111111) << c.code;
            EXPECT_EQ(read.Credit_CheckNo.Format().ToStd(), "CHECK123") << c.code;
            EXPECT_EQ(read.Prod_InsPays.Cents(), -2) << c.code;
        }
    }
}

TEST_F(TransactionTest, BytesFiftyTwoAndThreeFollowTheType) {
    // Bytes 52 and 53 are shared as well: type A packs CallBack there, and the other letters
    // tested pack TP_Group and TP_Accepted.
    for (char kind : {'A', 'P', 'L', 'B'}) {
        BaseTRANS trans(*file_);
        trans.IAE.SetValue(kind);
        trans.Actual_CallBack.SetValue(true);
        trans.TP_Group.SetValue(5);
        trans.TP_Accepted.SetValue(9);
        std::vector<unsigned char> image = Filled(0xAB);
        trans.Pack(image.data());
        // For A, CallBack true packs as 1 and byte 53 is written as 0, so the 0xAB fill does not
        // survive.
        if (kind == 'A') {
            EXPECT_EQ(image[52], 1);
            EXPECT_EQ(image[53], 0);
        } else {
            EXPECT_EQ(image[52], 5) << kind;
            EXPECT_EQ(image[53], 9) << kind;
        }
        BaseTRANS read(*file_);
        read.Unpack(image.data());
        // Reading an A record fills CallBack and leaves TP_Group at 0. The other types fill the TP
        // members and leave CallBack false.
        if (kind == 'A') {
            EXPECT_TRUE(read.Actual_CallBack.Value());
            EXPECT_EQ(read.TP_Group.Value(), 0);
        } else {
            EXPECT_EQ(read.TP_Group.Value(), 5) << kind;
            EXPECT_EQ(read.TP_Accepted.Value(), 9) << kind;
            EXPECT_FALSE(read.Actual_CallBack.Value()) << kind;
        }
    }
}

TEST_F(TransactionTest, ARecordRoundTripsThroughTheFileWithEveryCommonField) {
    BaseTRANS trans(*file_);
    trans.TransId.SetValue(77);
    trans.Code.SetValue(111000);
    trans.Id.SetValue(4242);
    trans.IAE.SetValue('P');
    trans.Amount.SetCents(9900);
    trans.ClaimNo.SetValue(-3);
    trans.Notes = "Upper left";
    trans.LinkedCode.SetValue(274000);
    trans.DiagCode[7] = "K02.9";
    trans._ulWriteOffTransId.SetValue(12);
    trans.DiscountAmt.SetCents(150);
    trans.EncounterId = "ENC-1";
    FillBothViews(trans);
    // Add writes the record with its keys. The search on the TransId index then reads it back, and
    // a result above 0 means the key was found.
    ASSERT_EQ(trans.Add(), 1);

    BaseTRANS read(*file_);
    ASSERT_GT(read.FindByValues(Index(kTransIdIndex), true, {77u}), 0);
    EXPECT_EQ(read.Code.Value(), 111000u);
    EXPECT_EQ(read.Id.Value(), 4242u);
    EXPECT_EQ(read.Amount.Cents(), 9900);
    EXPECT_EQ(read.ClaimNo.Value(), -3);
    EXPECT_EQ(read.Notes.Format().ToStd(), "Upper left");
    EXPECT_EQ(read.LinkedCode.Value(), 274000u);
    EXPECT_EQ(read.DiagCode[7].Format().ToStd(), "K02.9");
    EXPECT_EQ(read._ulWriteOffTransId.Value(), 12u);
    EXPECT_EQ(read.DiscountAmt.Cents(), 150);
    EXPECT_EQ(read.EncounterId.Format().ToStd(), "ENC-1");
    // Code 111000 selects the production view, so the production member comes back too.
    EXPECT_EQ(read.Prod_RiskWO1.Cents(), 0x66666666);
}

TEST_F(TransactionTest, TheKeyTestDecidesTheThreeTypeIndexes) {
    struct Case {
        char kind;
        bool treatment;
        bool actualOrIns;
        bool budgetPlan;
    };
    // By type letter: E, P and S key the treatment index; A and L the actual-or-insurance index; B
    // the budget-plan index; and X none of the three.
    const Case cases[] = {
        {'A', false, true, false},  {'L', false, true, false}, {'B', false, false, true},
        {'E', true, false, false},  {'P', true, false, false}, {'S', true, false, false},
        {'X', false, false, false},
    };
    std::uint32_t transId = 1;
    for (const Case& c : cases) {
        // Key counts are taken before each Add, so the expected change per index is 0 or 1 (a bool
        // added to the count).
        const std::uint32_t before[3] = {IndexKeyCount(Index(kTreatment).keyFileNumber),
                                         IndexKeyCount(Index(kActualOrIns).keyFileNumber),
                                         IndexKeyCount(Index(kBudgetPlan).keyFileNumber)};
        BaseTRANS trans(*file_);
        // Each record gets its own TransId, so no two records share one.
        trans.TransId.SetValue(transId++);
        trans.Id.SetValue(500);
        trans.IAE.SetValue(c.kind);
        ASSERT_EQ(trans.Add(), 1) << c.kind;
        EXPECT_EQ(IndexKeyCount(Index(kTreatment).keyFileNumber), before[0] + c.treatment)
            << c.kind;
        EXPECT_EQ(IndexKeyCount(Index(kActualOrIns).keyFileNumber), before[1] + c.actualOrIns)
            << c.kind;
        EXPECT_EQ(IndexKeyCount(Index(kBudgetPlan).keyFileNumber), before[2] + c.budgetPlan)
            << c.kind;
    }
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(TransactionTest, TheKeyTestRefusesOtherIndexesAndRestoresTheOpenSwitch) {
    BaseTRANS trans(*file_);
    trans.IAE.SetValue('E');
    // The image is packed once from an E record and used to build keys for the two indexes.
    std::vector<unsigned char> image = trans.GetPackedBuffer();
    KeyBuffer key{};
    BuildIndexKey(Index(kIdDate), image.data(), 0, key, true);
    for (bool suppressed : {false, true}) {
        // Runs once with auto-open suppression off and once with it on; the key test must leave
        // the switch as it found it.
        SuppressAutoOpen() = suppressed;
        // The IdDate index has no type key test, so it is refused and shows a box. This happens on
        // each pass, which gives the two boxes counted below.
        EXPECT_FALSE(HostTransactionKeyTest(Index(kIdDate), key, 2));
        EXPECT_EQ(SuppressAutoOpen(), suppressed);
        KeyBuffer treatment{};
        BuildIndexKey(Index(kTreatment), image.data(), 0, treatment, true);
        EXPECT_TRUE(HostTransactionKeyTest(Index(kTreatment), treatment, 2));
        EXPECT_EQ(SuppressAutoOpen(), suppressed);
    }
    SuppressAutoOpen() = false;
    ASSERT_EQ(platform::Headless().Boxes().size(), 2u);
    EXPECT_EQ(platform::Headless().Boxes()[0].text, "No Valid Key Test!");
}

TEST_F(TransactionTest, GroupIndexesAreChosenByRegion) {
    BaseTRANS trans(*file_);
    const std::pair<int, int> pairs[] = {{kIdDate, kIdDateGroup},
                                         {kDateId, kDateIdGroup},
                                         {kCheckId, kCheckIdGroup},
                                         {kHistory, kHistoryGroup},
                                         {kDateId2, kDateId2Group}};
    // Whichever of a pair is passed in, region 0 gives the plain index and region 3 the group
    // index.
    for (const auto& [plain, group] : pairs) {
        for (int given : {plain, group}) {
            EXPECT_EQ(&trans.MapIndexForRegion(Index(given), 0), &Index(plain)) << given;
            EXPECT_EQ(&trans.MapIndexForRegion(Index(given), 3), &Index(group)) << given;
            GroupIndexSetting() = 0;
            // With no region given, GroupIndexSetting 0 gives the plain index; with setting 2 and
            // region 0xFFFF the group index comes back.
            EXPECT_EQ(&trans.MapIndexForRegion(Index(given)), &Index(plain)) << given;
            GroupIndexSetting() = 2;
            EXPECT_EQ(&trans.MapIndexForRegion(Index(given), 0xFFFF), &Index(group)) << given;
        }
    }
    // Indexes with no group partner are returned unchanged for either region.
    for (int other : {kTransIdIndex, kTransIdGroup, kPidTid, kTreatment, kBudgetPlan}) {
        EXPECT_EQ(&trans.MapIndexForRegion(Index(other), 0), &Index(other)) << other;
        EXPECT_EQ(&trans.MapIndexForRegion(Index(other), 3), &Index(other)) << other;
    }
}

TEST_F(TransactionTest, TransactionIdsComeFromTheSystemRecordsCounter) {
    BaseTRANS trans(*file_);
    // The global system record is still closed, so no id is taken and TransId stays 0.
    trans.AssignNewId();
    EXPECT_EQ(trans.TransId.Value(), 0u);  // the system record is not open
    // Clears the box list so the checks after this start from an empty list.
    platform::Headless().Clear();

    const auto fields = SystemDataFields();
    ASSERT_EQ(SystemData().OpenSystemData("system.dat", fields.data(),
                                          static_cast<std::int32_t>(fields.size()),
                                          kSystemDataRecordLength, 0, 0),
              1);
    trans.AssignNewId();
    EXPECT_EQ(trans.TransId.Value(), 1u);
    trans.AssignNewId();
    EXPECT_EQ(trans.TransId.Value(), 2u);
    // ReleaseId gives the TransId back to the counter. Id 2 is the last one handed out, so the
    // counter at 3 steps back to 2; id 5 is not, so the counter stays at 2.
    trans.ReleaseId();  // the last one: the counter steps back
    EXPECT_EQ(SystemData().TransId.Value(), 2u);
    trans.TransId.SetValue(5);
    trans.ReleaseId();  // not the last one: left alone
    EXPECT_EQ(SystemData().TransId.Value(), 2u);
}

}  // namespace

namespace {

TEST_F(TransactionTest, ARewriteInTheCreditViewKeepsTheStoredProductionBytes) {
    BaseTRANS trans(*file_);
    trans.TransId.SetValue(900);
    trans.Code.SetValue(4900);
    trans.IAE.SetValue('P');
    FillBothViews(trans);
    // Code 4900 stores the production view. The raw bytes at the record's position are kept to
    // compare after the rewrite, and ReadRawAt returns 0 when it succeeds.
    ASSERT_EQ(trans.Add(), 1);
    const std::int32_t position = trans.Position();
    std::vector<unsigned char> before = Filled(0);
    ASSERT_EQ(trans.ReadRawAt(position, before.data()), 0);

    // Code 2900 switches the record to the credit view, so Update packs the credit members over
    // the stored image.
    trans.Code.SetValue(2900);
    ASSERT_EQ(trans.Update(), 1);
    std::vector<unsigned char> after = Filled(0);
    ASSERT_EQ(trans.ReadRawAt(position, after.data()), 0);
    EXPECT_EQ(GetU32(after.data() + 54), 0x11111111u);  // the credit view now
    EXPECT_EQ(GetU32(after.data() + 92), 0x33333333u);
    // Bytes 96 to 157 are covered only by the production view, so the rewrite leaves the stored
    // production bytes there as they were.
    for (int b = 96; b <= 157; ++b) EXPECT_EQ(after[b], before[b]) << "byte " << b;
}

}  // namespace
