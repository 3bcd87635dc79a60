/*
 * Implements the account record. Both constructors stamp creation and update times. A
 * name-to-field table reaches every member by its text name, including each of the four
 * guarantors' fields. Ids are drawn from and returned to a counter kept in the system data record.
 * InitNewRecord fills a new account's defaults from its office's practice, adds an opening-balance
 * transaction when the balance is non-zero, and seeds every guarantor's phones and ZIP.
 * IsFileEmpty, SetDefaultOffice and MapIndexForRegion key the record by region and office for
 * multi-office use. FillPhoneRec and FormatPayorName turn guarantor data into a linked phone
 * record and into display text.
 */
#include "QN_TEKRA/records/host/Account.h"

#include <climits>
#include <string>

#include "QN_TEKRA/data/KeySearch.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/host/Practice.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/host/Transaction.h"

namespace tekra {
namespace {

// The region that IsFileEmpty, SetDefaultOffice and the opening-balance transaction all use.
constexpr std::uint16_t kDefaultRegion = 100;
// The credit line in cents, so 50000 stands for 500.00.
constexpr std::int32_t kDefaultCreditLine = 50000;
// Only the first five characters of the practice's formatted ZIP seed a guarantor's ZIP, so
// "12345-6789" becomes "12345"; a shorter ZIP is taken whole.
constexpr int kZipDigits = 5;
// When SystemData's UseAreaCode holds this character, the practice's area code is copied into new
// guarantor phones.
constexpr char kUseAreaCode = 'Y';

// "ACCT ID", "ACCT NAME", "ACCT ZIP", "STMT BATCH", "ACCT SS #" and "ACCT
// PHONE #", each with its "-GROUP" twin after it.
constexpr RegionPair kAccountPairs[] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}};
// Index 1 is the "ACCT ID-GROUP" twin in the first pair. IsFileEmpty searches it only when the
// file has more than this many indexes.
constexpr int kGroupIdIndex = 1;

// Lists member names against field accessors in declaration order. The guarantor fields sit inside
// the Payor array, so each is reached by a lambda that indexes a fixed slot from 0 to 3.
const NamedMember<BaseACCOUNT> kAccountMembers[] = {
    TEKRA_MEMBER(BaseACCOUNT, DateCreated),
    TEKRA_MEMBER(BaseACCOUNT, LastUpdate),
    TEKRA_MEMBER(BaseACCOUNT, LastUpdateTime),
    TEKRA_MEMBER(BaseACCOUNT, Region),
    TEKRA_MEMBER(BaseACCOUNT, Office),
    TEKRA_MEMBER(BaseACCOUNT, Id),
    {"Payor0_Lastname", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].Lastname; }},
    {"Payor0_Firstname", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].Firstname; }},
    {"Payor0_Middlename", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].Middlename; }},
    {"Payor0_Address", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].Address; }},
    {"Payor0_Zip", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].Zip; }},
    {"Payor0_HomePhone", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].HomePhone; }},
    {"Payor0_WorkPhone", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].WorkPhone; }},
    {"Payor0_Title", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].Title; }},
    {"Payor0_Birthdate", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].Birthdate; }},
    {"Payor0_Sex", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].Sex; }},
    {"Payor0_SSNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].SSNo; }},
    {"Payor0_Married", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].Married; }},
    {"Payor0_EmplId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].EmplId; }},
    {"Payor0_PlanId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].PlanId; }},
    {"Payor0_MedPlanId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].MedPlanId; }},
    {"Payor0_YTDDed", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].YTDDed; }},
    {"Payor0_DedLastCleared", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].DedLastCleared; }},
    {"Payor0_MedicaidCaseNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].MedicaidCaseNo; }},
    {"Payor0_BCBSId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].BCBSId; }},
    {"Payor0_EmplNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].EmplNo; }},
    {"Payor0_EmploymentStatus",
     [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].EmploymentStatus; }},
    {"Payor0_SubscriberPerson",
     [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[0].SubscriberPerson; }},
    {"Payor1_Lastname", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].Lastname; }},
    {"Payor1_Firstname", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].Firstname; }},
    {"Payor1_Middlename", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].Middlename; }},
    {"Payor1_Address", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].Address; }},
    {"Payor1_Zip", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].Zip; }},
    {"Payor1_HomePhone", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].HomePhone; }},
    {"Payor1_WorkPhone", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].WorkPhone; }},
    {"Payor1_Title", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].Title; }},
    {"Payor1_Birthdate", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].Birthdate; }},
    {"Payor1_Sex", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].Sex; }},
    {"Payor1_SSNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].SSNo; }},
    {"Payor1_Married", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].Married; }},
    {"Payor1_EmplId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].EmplId; }},
    {"Payor1_PlanId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].PlanId; }},
    {"Payor1_MedPlanId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].MedPlanId; }},
    {"Payor1_YTDDed", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].YTDDed; }},
    {"Payor1_DedLastCleared", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].DedLastCleared; }},
    {"Payor1_MedicaidCaseNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].MedicaidCaseNo; }},
    {"Payor1_BCBSId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].BCBSId; }},
    {"Payor1_EmplNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].EmplNo; }},
    {"Payor1_EmploymentStatus",
     [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].EmploymentStatus; }},
    {"Payor1_SubscriberPerson",
     [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[1].SubscriberPerson; }},
    {"Payor2_Lastname", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].Lastname; }},
    {"Payor2_Firstname", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].Firstname; }},
    {"Payor2_Middlename", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].Middlename; }},
    {"Payor2_Address", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].Address; }},
    {"Payor2_Zip", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].Zip; }},
    {"Payor2_HomePhone", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].HomePhone; }},
    {"Payor2_WorkPhone", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].WorkPhone; }},
    {"Payor2_Title", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].Title; }},
    {"Payor2_Birthdate", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].Birthdate; }},
    {"Payor2_Sex", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].Sex; }},
    {"Payor2_SSNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].SSNo; }},
    {"Payor2_Married", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].Married; }},
    {"Payor2_EmplId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].EmplId; }},
    {"Payor2_PlanId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].PlanId; }},
    {"Payor2_MedPlanId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].MedPlanId; }},
    {"Payor2_YTDDed", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].YTDDed; }},
    {"Payor2_DedLastCleared", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].DedLastCleared; }},
    {"Payor2_MedicaidCaseNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].MedicaidCaseNo; }},
    {"Payor2_BCBSId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].BCBSId; }},
    {"Payor2_EmplNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].EmplNo; }},
    {"Payor2_EmploymentStatus",
     [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].EmploymentStatus; }},
    {"Payor2_SubscriberPerson",
     [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[2].SubscriberPerson; }},
    {"Payor3_Lastname", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].Lastname; }},
    {"Payor3_Firstname", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].Firstname; }},
    {"Payor3_Middlename", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].Middlename; }},
    {"Payor3_Address", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].Address; }},
    {"Payor3_Zip", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].Zip; }},
    {"Payor3_HomePhone", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].HomePhone; }},
    {"Payor3_WorkPhone", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].WorkPhone; }},
    {"Payor3_Title", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].Title; }},
    {"Payor3_Birthdate", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].Birthdate; }},
    {"Payor3_Sex", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].Sex; }},
    {"Payor3_SSNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].SSNo; }},
    {"Payor3_Married", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].Married; }},
    {"Payor3_EmplId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].EmplId; }},
    {"Payor3_PlanId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].PlanId; }},
    {"Payor3_MedPlanId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].MedPlanId; }},
    {"Payor3_YTDDed", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].YTDDed; }},
    {"Payor3_DedLastCleared", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].DedLastCleared; }},
    {"Payor3_MedicaidCaseNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].MedicaidCaseNo; }},
    {"Payor3_BCBSId", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].BCBSId; }},
    {"Payor3_EmplNo", [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].EmplNo; }},
    {"Payor3_EmploymentStatus",
     [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].EmploymentStatus; }},
    {"Payor3_SubscriberPerson",
     [](BaseACCOUNT& r) -> DBVar* { return &r.Payor[3].SubscriberPerson; }},
    TEKRA_MEMBER(BaseACCOUNT, NextMem),
    TEKRA_MEMBER(BaseACCOUNT, Balance),
    TEKRA_MEMBER(BaseACCOUNT, InsBalance),
    TEKRA_MEMBER(BaseACCOUNT, Dr),
    TEKRA_MEMBER(BaseACCOUNT, ICM),
    TEKRA_MEMBER(BaseACCOUNT, UserCodes),
    TEKRA_MEMBER(BaseACCOUNT, Category0),
    TEKRA_MEMBER(BaseACCOUNT, Category1),
    TEKRA_MEMBER(BaseACCOUNT, Category2),
    TEKRA_MEMBER(BaseACCOUNT, Category3),
    TEKRA_MEMBER(BaseACCOUNT, Category4),
    TEKRA_MEMBER(BaseACCOUNT, Category5),
    TEKRA_MEMBER(BaseACCOUNT, Category6),
    TEKRA_MEMBER(BaseACCOUNT, Category7),
    TEKRA_MEMBER(BaseACCOUNT, Category8),
    TEKRA_MEMBER(BaseACCOUNT, Category9),
    TEKRA_MEMBER(BaseACCOUNT, Notes1),
    TEKRA_MEMBER(BaseACCOUNT, Notes2),
    TEKRA_MEMBER(BaseACCOUNT, MinPayment),
    TEKRA_MEMBER(BaseACCOUNT, LastPersPayDate),
    TEKRA_MEMBER(BaseACCOUNT, LastStmtSent),
    TEKRA_MEMBER(BaseACCOUNT, LastStmtAmt),
    TEKRA_MEMBER(BaseACCOUNT, BatchStmtDate),
    TEKRA_MEMBER(BaseACCOUNT, OrigBPAmount),
    TEKRA_MEMBER(BaseACCOUNT, BudgetBalance),
    TEKRA_MEMBER(BaseACCOUNT, PaymentAmt),
    TEKRA_MEMBER(BaseACCOUNT, NoPayments),
    TEKRA_MEMBER(BaseACCOUNT, IntRate),
    TEKRA_MEMBER(BaseACCOUNT, LastAmountAddedDate),
    TEKRA_MEMBER(BaseACCOUNT, LastBPPaymentDate),
    TEKRA_MEMBER(BaseACCOUNT, LastIntChargeDate),
    TEKRA_MEMBER(BaseACCOUNT, IntToDate),
    TEKRA_MEMBER(BaseACCOUNT, DisclosurePrintFlag),
    TEKRA_MEMBER(BaseACCOUNT, PaymentCount),
    TEKRA_MEMBER(BaseACCOUNT, CreditLine),
    TEKRA_MEMBER(BaseACCOUNT, MosPaymentSpread),
    TEKRA_MEMBER(BaseACCOUNT, BillFullBalanceMin),
    TEKRA_MEMBER(BaseACCOUNT, LoanType),
    TEKRA_MEMBER(BaseACCOUNT, DeferredIntDate),
    TEKRA_MEMBER(BaseACCOUNT, LastBPStmtSent),
    TEKRA_MEMBER(BaseACCOUNT, RegMonthlyPay),
    TEKRA_MEMBER(BaseACCOUNT, SkipStatementDate),
    TEKRA_MEMBER(BaseACCOUNT, LastStmtDetailDays),
    TEKRA_MEMBER(BaseACCOUNT, StatementNotes),
    TEKRA_MEMBER(BaseACCOUNT, PhoneLink),
    TEKRA_MEMBER(BaseACCOUNT, HasHistoryFile),
    TEKRA_MEMBER(BaseACCOUNT, IsNewAcct),
    TEKRA_MEMBER(BaseACCOUNT, NotesExistence),
    TEKRA_MEMBER(BaseACCOUNT, XMLUserName),
    TEKRA_MEMBER(BaseACCOUNT, XMLPassword),
    TEKRA_MEMBER(BaseACCOUNT, XMLEnabled),
    TEKRA_MEMBER(BaseACCOUNT, XMLNeeded),
    TEKRA_MEMBER(BaseACCOUNT, CCAcctNo),
    TEKRA_MEMBER(BaseACCOUNT, CCFName),
    TEKRA_MEMBER(BaseACCOUNT, CCLName),
    TEKRA_MEMBER(BaseACCOUNT, CCExpDate),
    TEKRA_MEMBER(BaseACCOUNT, CCZipCode),
    TEKRA_MEMBER(BaseACCOUNT, NeedToKillSentinel),
};

// Account ids come from the uint32 counter at kAccountCounter in the system data, stepped by
// BaseACCOUNT::kIdStep. AssignNewId and ReleaseId build the same description, so taking and giving
// back act on one counter.
IdCounter AccountCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint32, system.CounterAt(kAccountCounter), BaseACCOUNT::kIdStep};
}

// The practice of the account's office: see the header.
const BasePRACTICE* PracticeFor(std::uint16_t office, BasePRACTICE& found) {
    // InitNewRecord falls back to a blank practice when this returns null. `found` must outlive
    // the result, which may point at it.
    if (MultiOfficeMode() != 0) return PracticeOfOffice(office, found);
    return HeldPracticeRecord();
}

}  // namespace

// ICM starts from the system's insurance calculation method and NextMem starts at 1.
// SubscriberPerson is set to 1 for every guarantor except the last, so with four guarantors slots
// 0 to 2 are set and slot 3 is left as it is.
AccountFields::AccountFields() : ICM(SystemData().InsuranceCalcMethod.Value()) {
    NextMem.SetValue(1);
    CreditLine.SetCents(kDefaultCreditLine);
    for (int g = 0; g < kGuarantors - 1; ++g)
        Payor[static_cast<std::size_t>(g)].SubscriberPerson.SetValue(1);
}

// Both constructors stamp DateCreated and LastUpdate with today and LastUpdateTime with the
// current time; they differ only in which file the base is opened on.
BaseACCOUNT::BaseACCOUNT(int usePhoneRec) : PhoneOwnerBase(HostFile::Account, usePhoneRec) {
    DateCreated.SetDate(SYSDATE::Today());
    LastUpdate.SetDate(SYSDATE::Today());
    LastUpdateTime.SetValue(Time::Now().Value());
}

BaseACCOUNT::BaseACCOUNT(DBFile& file, int usePhoneRec) : PhoneOwnerBase(file, usePhoneRec) {
    DateCreated.SetDate(SYSDATE::Today());
    LastUpdate.SetDate(SYSDATE::Today());
    LastUpdateTime.SetValue(Time::Now().Value());
}

// The table is built once from kAccountMembers on the first call, and every later call returns
// that same table.
MemberTable<BaseACCOUNT>& BaseACCOUNT::Members() {
    static MemberTable<BaseACCOUNT> table{kAccountMembers};
    return table;
}

// kAccountPairs pairs each index with its "-GROUP" twin, so MapIndexByRegion can choose between
// them for this file and region.
RegionIndex BaseACCOUNT::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kAccountPairs);
}

// The current Id goes to TakeId along with the counter, and whatever TakeId returns becomes the
// account's id.
void BaseACCOUNT::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(TakeId(system, AccountCounter(system), Id.Value()));
}

// Gives Id back to the same counter that AssignNewId draws from.
void BaseACCOUNT::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, AccountCounter(system), Id.Value());
}

// `found` and `none` live for the whole method, because `practice` may refer to either of them.
int BaseACCOUNT::InitNewRecord() {
    BasePRACTICE found;
    const BasePRACTICE* held = PracticeFor(Office.Value(), found);
    BasePRACTICE none;
    const BasePRACTICE& practice = held ? *held : none;

    Dr.SetValue(practice.DefaultDr.Value());
    // The second guarantor takes the first guarantor's last name.
    Payor[1].Lastname = Payor[0].Lastname;

    int result = 1;
    // A Balance of INT32_MIN returns 0 without a transaction. A zero balance adds nothing and
    // keeps the result at 1.
    if (Balance.Cents() == INT32_MIN) {
        // No absolute value: no opening transaction.
        result = 0;
    } else if (Balance.Cents() != 0) {
        // The opening transaction takes the credit code for a negative balance and the debit code
        // for a positive one, with the amount always positive: -2500 cents becomes a credit of
        // 2500. INT32_MIN is already excluded above, so the negation cannot overflow.
        BaseTRANS opening;
        opening.Region.SetValue(kDefaultRegion);
        opening.Office.SetValue(Office.Value());
        opening.AssignNewId();
        opening.FundsDr.SetValue(Dr.Value());
        opening.ProductionDr.SetValue(Dr.Value());
        opening.Code.SetValue(Balance.Cents() < 0 ? kCreditCode : kDebitCode);
        opening.Id.SetValue(Id.Value());
        opening.Amount.SetCents(Balance.Cents() < 0 ? -Balance.Cents() : Balance.Cents());
        // Add returning 1 means success, and the new record is then unlocked. On any other result,
        // the transaction's id goes back to its counter, the failure is logged and the method
        // returns 0, though the account itself is still set up below.
        if (opening.Add() == 1) {
            opening.UnlockRecord();
        } else {
            opening.ReleaseId();
            WriteVitalLog("Opening balance of account " + std::to_string(Id.Value()) +
                          " not added");
            result = 0;
        }
    }

    // The practice's ZIP is taken to at most kZipDigits characters and shared by every guarantor.
    const std::string zip = practice.Zip.Format().ToStd().substr(0, kZipDigits);
    const bool areaCode = SystemData().UseAreaCode.Value() == kUseAreaCode;
    for (AccountGuarantor& guarantor : Payor) {
        // Both phones of every guarantor get a blank prefix. The area code is copied byte by byte
        // over the whole AreaCode array, and only when area codes are in use.
        for (PhoneVar* phone : {&guarantor.HomePhone, &guarantor.WorkPhone}) {
            phone->Prefix = ' ';
            if (areaCode)
                for (std::size_t i = 0; i < sizeof phone->AreaCode; ++i)
                    phone->AreaCode[i] = practice.Phone.AreaCode[i];
        }
        guarantor.Zip.SetZip(zip.c_str());
    }
    return result;
}

// Outside multi-office group mode the file's own emptiness test applies. Otherwise the key is set
// to region 100, the current office and id 0, and a range search runs on the group-id index. The
// file counts as not empty only if a record is found and it belongs to the current office. A file
// without that index counts as empty. Reset clears the key and any record found, so the record
// comes back blank either way.
int BaseACCOUNT::IsFileEmpty() {
    if (MultiOfficeMode() == 0 || GroupIndexSetting() == 0) return DBRec::IsFileEmpty();
    int empty = 1;
    if (File() != nullptr && File()->Descriptor().indexCount > kGroupIdIndex) {
        const std::uint16_t office = CurrentOffice();
        Region.SetValue(kDefaultRegion);
        Office.SetValue(office);
        Id.SetValue(0);
        const std::int32_t position =
            Find(File()->Indexes()[kGroupIdIndex], true, kSearchInRange, nullptr, nullptr);
        empty = position > 0 && Office.Value() == office ? 0 : 1;
    }
    Reset();
    return empty;
}

// The second argument is ignored. The id is taken as given, and the region and office are set to
// the defaults for the current office.
void BaseACCOUNT::SetDefaultOffice(std::int32_t id, std::int32_t) {
    Id.SetValue(static_cast<std::uint32_t>(id));
    Region.SetValue(kDefaultRegion);
    Office.SetValue(CurrentOffice());
}

void BaseACCOUNT::FillPhoneRec(int flag) {
    // A flag of 0 leaves PhoneRec untouched. The six slots hold both phones of guarantors one and
    // two, then only the home phones of guarantors three and four.
    if (flag == 0) return;
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    PhoneRec.Phone1 = Payor[0].HomePhone;
    PhoneRec.Phone2 = Payor[0].WorkPhone;
    PhoneRec.Phone3 = Payor[1].HomePhone;
    PhoneRec.Phone4 = Payor[1].WorkPhone;
    PhoneRec.Phone5 = Payor[2].HomePhone;
    PhoneRec.Phone6 = Payor[3].HomePhone;
}

String BaseACCOUNT::FormatPayorName(int guarantor, int mode) const {
    // `guarantor` is 1-based, from 1 to kGuarantors, and any other value gives an empty String.
    // Only the middle name's first letter is used. For Ann Q. Lee: mode 0 gives "Ann Q. Lee", 1
    // gives "Lee, Ann Q.", 2 gives "Ann Lee", 3 gives "Lee, Ann", 4 puts the title in front of
    // mode 0, and 5 gives "(1234)  Ann Q. Lee" with two spaces after the id.
    if (guarantor < 1 || guarantor > kGuarantors) return String();
    const AccountGuarantor& g = Payor[static_cast<std::size_t>(guarantor - 1)];
    const char* first = g.Firstname.GetText();
    const char* last = g.Lastname.GetText();
    const bool middle = (g.Middlename.GetLength() > 0);
    const char initial = middle ? g.Middlename.GetText()[0] : ' ';
    String text;
    switch (mode) {
        case 0:
        case 4:
            if (middle)
                text.Format("%s %c. %s", first, initial, last);
            else
                text.Format("%s %s", first, last);
            if (mode == 4 && (g.Title.GetLength() > 0)) {
                // The name is copied first because `text` is both the target and a source of this
                // Format call.
                const String named = text;
                text.Format("%s %s", g.Title.GetText(), named.GetText());
            }
            return text;
        case 1:
            if (middle)
                text.Format("%s, %s %c.", last, first, initial);
            else
                text.Format("%s, %s", last, first);
            return text;
        case 2:
            text.Format("%s %s", first, last);
            return text;
        case 3:
            text.Format("%s, %s", last, first);
            return text;
        case 5: {
            const auto id = static_cast<unsigned long>(Id.Value());
            if (middle)
                text.Format("(%lu)  %s %c. %s", id, first, initial, last);
            else
                text.Format("(%lu)  %s %s", id, first, last);
            return text;
        }
        default:
            // Any mode outside 0 to 5 gives an empty String.
            return String();
    }
}

}  // namespace tekra
