// The patient and account records: defaults, ids, name texts, recall dates,
// the budget plan's last payment, the next appointment, a new account's set-up
// with its opening balance, and their computed columns; in real files.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/records/host/Account.h"
#include "QN_TEKRA/records/host/Patient.h"
#include "QN_TEKRA/records/host/PhoneRec.h"
#include "QN_TEKRA/records/host/Practice.h"
#include "QN_TEKRA/records/host/Scheduling.h"
#include "QN_TEKRA/records/host/Transaction.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/records/host/host_files_fixture.h"

namespace {

using namespace tekra;

// SetUp and TearDown put the office back to 1. TearDown also undoes the held practice,
// multi-office mode and group index that some tests change, so the next test starts with the same
// globals.
class PersonRecordsTest : public recordstest::HostFilesTest {
  protected:
    void SetUp() override {
        HostFilesTest::SetUp();
        CurrentOffice() = 1;
    }
    void TearDown() override {
        SetHeldPracticeRecord(nullptr);
        MultiOfficeMode() = 0;
        GroupIndexSetting() = 0;
        CurrentOffice() = 1;
        HostFilesTest::TearDown();
    }
    static const IndexDefinition& Index(HostFile file, const char* name) {
        return *IndexNamed(*HostDBFile(file), name);
    }
    // Reads a 32-bit counter from the system data at the given slot.
    static std::uint32_t Counter(SystemCounter at) { return GetU32(SystemData().CounterAt(at)); }
    // Collects the texts of the message boxes shown on the headless platform. Tests call Clear
    // after reading, so each check sees only new boxes.
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : platform::Headless().Boxes()) texts.push_back(box.text);
        return texts;
    }
    // The transaction stored under `transId`; false when there is none.
    static bool FindTransaction(std::uint32_t transId, BaseTRANS& trans) {
        trans.TransId.SetValue(transId);
        return trans.FindUnlocked(Index(HostFile::Transaction, "TRANS ID")) == 1;
    }
    // Formats `record` through the file's computed column whose code matches. An unknown code
    // records a test failure and returns an empty String, so the test goes on.
    static String Column(HostFile file, const char* code, DBRec& record) {
        for (const ComputedColumn& column : HostDBFile(file)->ComputedColumns())
            if (std::strcmp(column.code, code) == 0) return column.format(record);
        ADD_FAILURE() << "no column " << code;
        return String();
    }
};

TEST_F(PersonRecordsTest, NewPatientsAndAccountsTakeTheirDefaults) {
    BasePATIENT patient;
    EXPECT_EQ(patient.RecordType(), 0);
    EXPECT_EQ(patient.Region.Value(), 100);
    // ApptDays starts at 0xFF, and the check after Reset shows that Reset restores it after a
    // change.
    EXPECT_EQ(static_cast<unsigned char>(patient.ApptDays.Value()), 0xFF);
    EXPECT_EQ(patient.ApptTime0.Value(), 900);
    EXPECT_EQ(patient.ApptTime1.Value(), 1700);
    EXPECT_TRUE(patient.NoMedAlert.Value());
    EXPECT_EQ(patient.AlertDate.Serial(), SYSDATE::Today().Serial());
    for (const HIPAARelationVar* relation : {&patient.Relationship0, &patient.Relationship1,
                                             &patient.Relationship2, &patient.Relationship3})
        EXPECT_EQ(relation->ToStd(), "21");
    EXPECT_EQ(patient.Sex.Value(), ' ');
    EXPECT_EQ(patient.StudentStatus.Value(), ' ');
    EXPECT_EQ(patient.LabCaseCtr.Value(), 0);
    patient.Lastname = "Lee";
    patient.Nickname = "Annie";
    // With no first name set, the description is the last name and the nickname.
    EXPECT_EQ(patient.Description().ToStd(), "Lee, Annie");
    patient.ApptDays.SetValue('A');
    patient.Reset();
    EXPECT_EQ(static_cast<unsigned char>(patient.ApptDays.Value()), 0xFF);

    // The insurance calculation method is set before the account is built, and the new account's
    // ICM is expected to carry that 3.
    SystemData().InsuranceCalcMethod.SetValue(3);
    BaseACCOUNT account;
    EXPECT_EQ(account.RecordType(), 1);
    EXPECT_EQ(account.NextMem.Value(), 1);
    EXPECT_EQ(account.ICM.Value(), 3);
    EXPECT_EQ(account.CreditLine.Cents(), 50000);
    const int subscribers[] = {1, 1, 1, 0};
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(account.Payor[static_cast<std::size_t>(g)].SubscriberPerson.Value(),
                  subscribers[g]);
    EXPECT_EQ(account.NeedToKillSentinel.Value(), ' ');
    // The description counts as blank until Payor[0] has a name.
    EXPECT_EQ(account.IsDescriptionBlank(), 1);
    account.Payor[0].Lastname = "Lee";
    account.Payor[0].Firstname = "Ann";
    EXPECT_EQ(account.Description().ToStd(), "Lee, Ann");
    EXPECT_EQ(account.IsDescriptionBlank(), 0);
}

TEST_F(PersonRecordsTest, PatientNameTexts) {
    struct Case {
        const char* middle;
        const char* nickname;
        const char* title;
        int mode;
        const char* text;
    };
    // Modes 0 to 3 use the middle initial, 2 and 3 also use the nickname, 4 to 7 drop the middle
    // name, 8 adds the title and 9 prefixes the id. Mode 10 and -1 give empty text.
    const Case cases[] = {
        {"", "", "", 0, "Ann Lee"},
        {"Beth", "", "", 0, "Ann B. Lee"},
        {"Beth", "", "", 1, "Lee, Ann B."},
        {"", "", "", 1, "Lee, Ann"},
        {"", "", "", 2, "Ann Lee"},
        {"Beth", "Annie", "", 2, "Annie B. Lee"},
        {"Beth", "Annie", "", 3, "Lee, Annie B."},
        {"Beth", "Annie", "", 4, "Ann Lee"},
        {"Beth", "Annie", "", 5, "Lee, Ann"},
        {"", "Annie", "", 6, "Annie Lee"},
        {"", "Annie", "", 7, "Lee, Annie"},
        {"", "", "Dr.", 8, "Dr. Ann Lee"},
        {"", "", "", 8, "Ann Lee"},
        {"", "", "", 9, "(3000000000)  Ann Lee"},
        {"Beth", "", "", 9, "(3000000000)  Ann B. Lee"},
        {"", "", "", 10, ""},
        {"", "", "", -1, ""},
    };
    BasePATIENT patient;
    patient.Firstname = "Ann";
    patient.Lastname = "Lee";
    patient.Id.SetValue(3000000000u);  // above the signed range: printed unsigned
    for (const Case& c : cases) {
        patient.Middlename = c.middle;
        patient.Nickname = c.nickname;
        patient.Title = c.title;
        EXPECT_EQ(patient.FormatName(c.mode).ToStd(), c.text) << c.mode << " " << c.middle;
    }
    patient.Middlename = "";
    patient.Nickname = "";
    patient.Title = "Dr.";
    // FullName leaves out the title that TtlAndName puts in front.
    EXPECT_EQ(Column(HostFile::Patient, "FullName", patient).ToStd(), "Ann Lee");
    EXPECT_EQ(Column(HostFile::Patient, "TtlAndName", patient).ToStd(), "Dr. Ann Lee");
}

TEST_F(PersonRecordsTest, RecallDatesAndTheBudgetPlansLastPayment) {
    // Frequencies of 6 and 12 are the defaults. Recall1_Freq = 3 overrides recall 1, but recall 0
    // has no override of its own. The expected dates come from AddMonths itself, so the month end
    // of 31 January is handled however AddMonths handles it.
    SystemData().RecallFrequency[0].SetValue(6);
    SystemData().RecallFrequency[1].SetValue(12);
    BasePATIENT patient;
    const SYSDATE exam(SYSDATE::ParseText("01/31/2025"));
    patient.LastExam0.SetDate(exam);
    patient.LastExam1.SetDate(exam);
    patient.Recall1_Freq.SetValue(3);
    SYSDATE six = exam;
    six.AddMonths(6);
    SYSDATE three = exam;
    three.AddMonths(3);
    EXPECT_EQ(patient.NextRecallDate(0).Serial(), six.Serial());  // 0 takes the default
    EXPECT_EQ(patient.NextRecallDate(1).Serial(), three.Serial());
    EXPECT_EQ(Column(HostFile::Patient, "NxtRclDueDt", patient).ToStd(), six.Format(2).ToStd());
    // An empty last exam makes the next recall today.
    patient.LastExam0.SetDate(SYSDATE());
    EXPECT_EQ(patient.NextRecallDate(0).Serial(), SYSDATE::Today().Serial());

    struct Case {
        int price, payment, down, payments;
        const char* text;
    };
    // Every case fits price - down - payment * (payments - 1). For 10 payments that is 120000 -
    // 20000 - 90000 = 10000, and for 0 payments it is 100000 + 10000 = 110000.
    const Case cases[] = {
        {120000, 10000, 20000, 10, "$100.00"},
        {120000, 10000, 20000, 1, "$1000.00"},
        // No payments: one payment more than the price, not a wrapped count.
        {120000, 10000, 20000, 0, "$1100.00"},
        {0, 0, 5000, 1, "$-50.00"},
    };
    for (const Case& c : cases) {
        patient.BudgetPrice.SetCents(c.price);
        patient.PaymentAmt.SetCents(c.payment);
        patient.DownPay.SetCents(c.down);
        patient.NoPayments.SetValue(static_cast<std::uint16_t>(c.payments));
        EXPECT_EQ(Column(HostFile::Patient, "BpLstMnthPmt", patient).ToStd(), c.text) << c.payments;
    }
}

TEST_F(PersonRecordsTest, PatientIdsIntegrationIdsPhoneRecordsAndRegionIndexes) {
    // Integration ids 0 and 2 are switched on and 1 is off. This must be written before
    // AssignNewId so that only ids 0 and 2 get a value and only counter 2 advances to 2.
    SystemData().IntegrationIdSwitch[0].SetValue(true);
    SystemData().IntegrationIdSwitch[2].SetValue(true);
    ASSERT_EQ(SystemData().Write(), 1);
    const std::uint32_t first = Counter(kPatientCounter);
    BasePATIENT patient(1);
    patient.AssignNewId();
    EXPECT_EQ(patient.Id.Value(), first);
    EXPECT_EQ(patient.IntegrationID0.ToStd(), "1");
    EXPECT_EQ(patient.IntegrationID1.ToStd(), "");
    EXPECT_EQ(patient.IntegrationID2.ToStd(), "1");
    EXPECT_EQ(GetU16(SystemData().CounterAt(kIntegrationCounter2)), 2);
    // ReleaseId gives back every counter it advanced: the patient counter returns to `first` and
    // both integration counters return to 1.
    patient.ReleaseId();
    EXPECT_EQ(Counter(kPatientCounter), first);
    EXPECT_EQ(Counter(kIntegrationCounter0), 1u);
    EXPECT_EQ(GetU16(SystemData().CounterAt(kIntegrationCounter2)), 1);

    patient.AssignNewId();
    patient.Lastname = "Lee";
    patient.HomePhone.Parse("3035550100");
    patient.WorkPhone.Parse("3035550101");
    // Add stores a phone record for the patient. It is reached through PhoneLink, is of type 0,
    // points back through LinkedRec, and holds the home phone as Phone1 and the work phone as
    // Phone2.
    ASSERT_EQ(patient.Add(), 1);
    patient.UnlockRecord();
    BasePHONEREC phone;
    phone.Id.SetValue(patient.PhoneLink.Value());
    ASSERT_NE(patient.PhoneLink.Value(), 0u);
    ASSERT_EQ(phone.FindUnlocked(Index(HostFile::Phonerec, "ID")), 1);
    EXPECT_EQ(phone.Type.Value(), 0);
    EXPECT_EQ(phone.LinkedRec.Value(), patient.Id.Value());
    EXPECT_EQ(phone.Phone1.Equals(patient.HomePhone), 1);
    EXPECT_EQ(phone.Phone2.Equals(patient.WorkPhone), 1);

    // The eleven pairs by place; "ACCT ID" (20) and "UNIQUE ID" (23) stand
    // alone, and the second "NAME" pairs with the second "NAME-GROUP".
    const IndexDefinition* indexes = patient.File()->Indexes();
    struct Case {
        int index;
        std::uint16_t region;
        int picked;
    };
    // Each case is index, region and expected index. Region 0 picks the first of a pair and region
    // 3 the second, whichever member is given: 19 at region 0 gives 18, and 18 at region 3 gives
    // 19. The lone 20 and 23 map to themselves.
    const Case cases[] = {{0, 0, 0},   {0, 3, 1},   {19, 0, 18}, {18, 3, 19}, {20, 3, 20},
                          {21, 3, 22}, {22, 0, 21}, {23, 3, 23}, {2, 3, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(patient.MapIndexForRegion(indexes[c.index], c.region).index, &indexes[c.picked])
            << c.index << "/" << c.region;
}

TEST_F(PersonRecordsTest, TheNextAppointmentIsThePatientsOwnOrNone) {
    BasePATIENT patient;
    patient.Id.SetValue(40);
    BaseAPPOINTMENT appointment;
    // With no appointment for patient 40, the result is 0 and exactly one box shows
    // kNoNextAppointment.
    EXPECT_EQ(patient.FindNextAppointment(appointment), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{BasePATIENT::kNoNextAppointment});
    platform::Headless().Clear();

    // Another patient's appointment is not this one's.
    BaseAPPOINTMENT other;
    other.Id.SetValue(41);
    other.Date.SetDate(SYSDATE::Today());
    other.Time.SetHHMM(1000);
    ASSERT_EQ(other.Add(), 1);
    other.UnlockRecord();
    // Patient 41's appointment still leaves none for patient 40, with one box again.
    EXPECT_EQ(patient.FindNextAppointment(appointment), 0);
    EXPECT_EQ(Boxes().size(), 1u);
    platform::Headless().Clear();

    const SYSDATE yesterday(static_cast<std::uint16_t>(SYSDATE::Today().Serial() - 1));
    // Patient 40 gets yesterday at 0900 and today at 1430. Only today's counts as next, and no box
    // is shown.
    for (const auto& [date, hhmm] : {std::pair{yesterday, 900}, {SYSDATE::Today(), 1430}}) {
        BaseAPPOINTMENT mine;
        mine.Id.SetValue(40);
        mine.Date.SetDate(date);
        mine.Time.SetHHMM(static_cast<std::uint16_t>(hhmm));
        ASSERT_EQ(mine.Add(), 1);
        mine.UnlockRecord();
    }
    EXPECT_GT(patient.FindNextAppointment(appointment), 0);
    EXPECT_EQ(appointment.Id.Value(), 40u);
    EXPECT_EQ(appointment.Date.Serial(), SYSDATE::Today().Serial());
    EXPECT_EQ(appointment.Time.Value(), 1430);
    EXPECT_TRUE(Boxes().empty());

    // Through the catalogue's related column.
    const std::vector<RelatedColumn>& related = HostDBFile(HostFile::Patient)->RelatedColumns();
    ASSERT_EQ(related.size(), 1u);
    EXPECT_STREQ(related[0].code, "NxtAppt");
    EXPECT_EQ(related[0].recordType, 12);
    BaseAPPOINTMENT found;
    // The single related column, NxtAppt, has record type 12, and its find fills an appointment
    // from the patient the same way.
    related[0].find(patient, found);
    EXPECT_EQ(found.Time.Value(), 1430);
}

TEST_F(PersonRecordsTest, AccountIdsComeInStepsOfOneHundred) {
    const std::uint32_t start = Counter(kAccountCounter);
    BaseACCOUNT first, second;
    first.AssignNewId();
    second.AssignNewId();
    // Each AssignNewId moves the account counter by 100.
    EXPECT_EQ(second.Id.Value(), first.Id.Value() + 100);
    first.ReleaseId();  // not the last one taken
    EXPECT_EQ(Counter(kAccountCounter), start + 200);
    second.ReleaseId();
    // Releasing `second` and then `first` winds the counter back to `start`.
    first.ReleaseId();
    EXPECT_EQ(Counter(kAccountCounter), start);
}

TEST_F(PersonRecordsTest, AnAccountFileIsEmptyForAnOfficeWithoutAccounts) {
    BaseACCOUNT probe;
    EXPECT_EQ(probe.IsFileEmpty(), 1);
    BaseACCOUNT account;
    account.AssignNewId();
    account.Office.SetValue(1);
    ASSERT_EQ(account.Add(), 1);
    account.UnlockRecord();
    EXPECT_EQ(probe.IsFileEmpty(), 0);
    // With multi-office mode and group index 100, only office 1 holds an account. Office 2 then
    // sees the file as empty, and office 1 does not.
    MultiOfficeMode() = 1;
    GroupIndexSetting() = 100;
    CurrentOffice() = 2;
    EXPECT_EQ(probe.IsFileEmpty(), 1);
    CurrentOffice() = 1;
    EXPECT_EQ(probe.IsFileEmpty(), 0);
    EXPECT_EQ(probe.Id.Value(), 0u);  // reset afterwards
}

TEST_F(PersonRecordsTest, NewAccountsTakeThePracticeAndTheirOpeningBalance) {
    BasePRACTICE practice;
    practice.Id.SetValue(1);
    practice.DefaultDr.SetValue(4);
    practice.Zip.SetZip("80202-1234");
    practice.Phone.Parse("7205550100");
    // The held practice supplies the default doctor 4, the zip and the 720 area code that
    // InitNewRecord copies into each guarantor; UseAreaCode is set to 'Y' as well.
    SetHeldPracticeRecord(&practice);
    SystemData().UseAreaCode.SetValue('Y');

    struct Case {
        std::int32_t balance;
        int result;
        bool transaction;
        std::uint32_t code;
        std::int32_t amount;
    };
    // A zero balance adds no transaction. Otherwise the amount is the balance's absolute value and
    // the code follows its sign: -1500 gives code 2900 for 1500, and 2500 gives code 4900 for
    // 2500.
    const Case cases[] = {
        {0, 1, false, 0, 0},
        {-1500, 1, true, 2900, 1500},
        {2500, 1, true, 4900, 2500},
        // No absolute value: no transaction, and the set-up says so.
        {INT32_MIN, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        BaseACCOUNT account;
        account.AssignNewId();
        account.Payor[0].Lastname = "Lee";
        account.Payor[0].HomePhone.Parse("13035550100");
        account.Balance.SetCents(c.balance);
        // The opening transaction is stored under the counter's value read before InitNewRecord.
        // The counter moves by one only when a transaction was added.
        const std::uint32_t transIds = Counter(kTransCounter);
        EXPECT_EQ(account.InitNewRecord(), c.result) << c.balance;
        EXPECT_EQ(account.Dr.Value(), 4);
        EXPECT_EQ(account.Payor[1].Lastname.ToStd(), "Lee");
        // Every guarantor gets the five-digit zip, a blank home-phone prefix and the practice's
        // area code on the work phone.
        for (const AccountGuarantor& g : account.Payor) {
            EXPECT_EQ(g.Zip.Format().ToStd(), "80202");
            EXPECT_EQ(g.HomePhone.Prefix, ' ');
            EXPECT_STREQ(g.WorkPhone.AreaCode, "720");
        }
        EXPECT_STREQ(account.Payor[0].HomePhone.AreaCode, "720");
        EXPECT_EQ(Counter(kTransCounter), transIds + (c.transaction ? 1 : 0)) << c.balance;
        if (!c.transaction) continue;
        BaseTRANS trans;
        ASSERT_TRUE(FindTransaction(transIds, trans)) << c.balance;
        EXPECT_EQ(trans.Code.Value(), c.code);
        EXPECT_EQ(trans.Amount.Cents(), c.amount);
        EXPECT_EQ(trans.Id.Value(), account.Id.Value());
        EXPECT_EQ(trans.FundsDr.Value(), 4);
        EXPECT_EQ(trans.ProductionDr.Value(), 4);
        // The opening transaction takes region 100, IAE 'A' and today's date.
        EXPECT_EQ(trans.Region.Value(), 100);
        EXPECT_EQ(trans.IAE.Value(), 'A');
        EXPECT_EQ(trans.Date.Serial(), SYSDATE::Today().Serial());
    }
}

TEST_F(PersonRecordsTest, AFailedOpeningBalanceGivesItsIdBackAndSaysSo) {
    // A transaction already stored under the id the counter hands out next
    // makes the opening balance's add fail.
    BaseTRANS squatter;
    // The squatter takes the very id the counter hands out next, so the account's opening
    // transaction cannot be stored under it.
    squatter.TransId.SetValue(Counter(kTransCounter));
    squatter.Id.SetValue(9);
    ASSERT_EQ(squatter.Add(), 1);
    squatter.UnlockRecord();
    platform::Headless().Clear();

    const std::uint32_t transIds = Counter(kTransCounter);
    BaseACCOUNT account;
    account.AssignNewId();
    account.Balance.SetCents(-700);
    // The set-up returns 0 and gives the transaction id back: the counter is unchanged and the
    // squatter keeps account 9. QNVital.log must contain the line naming the account.
    EXPECT_EQ(account.InitNewRecord(), 0);
    EXPECT_EQ(Counter(kTransCounter), transIds);
    BaseTRANS stored;
    ASSERT_TRUE(FindTransaction(transIds, stored));
    EXPECT_EQ(stored.Id.Value(), 9u);  // the other transaction, untouched
    const std::string line =
        "Opening balance of account " + std::to_string(account.Id.Value()) + " not added";
    EXPECT_NE(testsupport::ReadFileBytes(PathOf("QNVital.log")).find(line), std::string::npos);
}

TEST_F(PersonRecordsTest, GuarantorNameTextsAndTheAccountsColumns) {
    struct Case {
        int guarantor;
        const char* middle;
        const char* title;
        int mode;
        const char* text;
    };
    // Guarantors are numbered 1 to 4, and 0 or 5 give empty text. Modes 2 and 3 drop the middle
    // name, 4 adds the title, 5 prefixes the id, and 6 is empty.
    const Case cases[] = {
        {1, "", "", 0, "Ann Lee"},
        {1, "Beth", "", 0, "Ann B. Lee"},
        {1, "Beth", "", 1, "Lee, Ann B."},
        {2, "Beth", "", 2, "Ann Lee"},
        {3, "Beth", "", 3, "Lee, Ann"},
        {4, "", "Ms.", 4, "Ms. Ann Lee"},
        {1, "", "", 5, "(3000000000)  Ann Lee"},
        {1, "Beth", "", 5, "(3000000000)  Ann B. Lee"},
        {1, "", "", 6, ""},
        {0, "", "", 0, ""},
        {5, "", "", 0, ""},
    };
    BaseACCOUNT account;
    account.Id.SetValue(3000000000u);
    for (const Case& c : cases) {
        // All four payors are set in every case, so any guarantor number reads the same name.
        for (AccountGuarantor& g : account.Payor) {
            g.Firstname = "Ann";
            g.Lastname = "Lee";
            g.Middlename = c.middle;
            g.Title = c.title;
        }
        EXPECT_EQ(account.FormatPayorName(c.guarantor, c.mode).ToStd(), c.text)
            << c.guarantor << "/" << c.mode;
    }
    account.Payor[2].Title = "Dr.";
    account.Balance.SetCents(12345);
    account.InsBalance.SetCents(20000);
    // AmtDue is the balance less the insurance balance: 123.45 - 200.00 = -76.55. G3 reads
    // Payor[2], the only one given a title.
    EXPECT_EQ(Column(HostFile::Account, "AmtDue", account).ToStd(), "$-76.55");
    EXPECT_EQ(Column(HostFile::Account, "G3TtlAndName", account).ToStd(), "Dr. Ann Lee");
    EXPECT_EQ(Column(HostFile::Account, "G1TtlAndName", account).ToStd(), "Ann Lee");
}

}  // namespace
