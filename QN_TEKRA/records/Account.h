#pragma once
// `BaseACCOUNT`: the host's account record (account.dat, record "ACCOUNT",
// type 1), a phone-linked record: one responsible party with up to four
// guarantors.
//
// Members in record order after the three stamps (ids 33150 on): `Region`,
// `Office`, `Id`, the four guarantor blocks `Payor0_` ... `Payor3_` (held
// as `Payor[0]` ... `Payor[3]`: `Lastname` ... `SubscriberPerson`), then
// `NextMem` ... `NeedToKillSentinel`. The 337 bytes after
// `NeedToKillSentinel` (1525-1861) are named by no field and kept as the
// record holds them.
//
// The host's card on file (`CCAcctNo`, `CCFName`, `CCLName`, `CCExpDate`,
// `CCZipCode`), `XMLPassword` and the guarantors' `SSNo` are kept as the
// record holds them: this library writes no card data there and never puts
// these fields in a log line, a message or a computed text.
//
// New account (also `Reset`, which keeps `UsePhoneRec` and the phone
// record): `DateCreated` and `LastUpdate` today, `LastUpdateTime` now,
// `Region` 100, `NextMem` 1, `ICM` the system record's
// `InsuranceCalcMethod`, `CreditLine` 50000 cents, `SubscriberPerson` 1 for
// guarantors 1-3, one-character fields a blank, all else 0 or empty.
//
// Ids: the account counter (4 bytes at 2) in steps of 100; `ReleaseId`
// steps it back only for the last id taken.
//
// `InitNewRecord`, on the practice of the account's office (multi-office
// mode: the held practice when it is that office, else the one found by
// "PRACTICE ID"; otherwise the held practice; none: an empty practice):
// 1. `Dr` := the practice's `DefaultDr`; guarantor 2's `Lastname` :=
//    guarantor 1's.
// 2. A non-zero `Balance` adds an opening-balance transaction: region 100,
//    the account's office, a new `TransId`, `FundsDr` and `ProductionDr`
//    `Dr`, `Code` 2900 for a negative balance else 4900, `Id` the account's,
//    `Amount` the balance's absolute value. A balance of -2^31 (no absolute
//    value) adds nothing and answers 0; a failed add gives the `TransId`
//    back, writes the vital log line "Opening balance of account %lu not
//    added" and answers 0.
// 3. Each guarantor: the phones' prefix a blank, `Zip` := the practice's
//    first 5 ZIP characters (looked up), and with `UseAreaCode` 'Y' the
//    practice phone's area code in both phones.
// Answers 1 otherwise.
//
// Guarantor names (`FormatPayorName`, guarantor 1-4), "I." the middle
// initial when `Middlename` is set:
//
// | mode | text                                            |
// |------|-------------------------------------------------|
// | 0    | "First I. Last"                                 |
// | 1    | "Last, First I."                                |
// | 2    | "First Last"                                    |
// | 3    | "Last, First"                                   |
// | 4    | mode 0 after `Title` and a blank, with a title  |
// | 5    | "(id)  First I. Last", the account id unsigned  |
// | else | empty (also for a guarantor outside 1-4)        |
#include <array>
#include <cstdint>

#include "QN_TEKRA/data/DWLVar.h"
#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"

namespace tekra {

// One guarantor of an account.
struct AccountGuarantor {
    StringVar Lastname, Firstname, Middlename, Address;
    ZipVar Zip;
    PhoneVar HomePhone, WorkPhone;
    StringVar Title;
    DateVar Birthdate;
    CharVar Sex;
    SSVar SSNo;
    CharVar Married;
    EmplIdVar EmplId;
    DentPlanIdVar PlanId;
    MedPlanIdVar MedPlanId;
    DollarVar YTDDed;
    DateVar DedLastCleared;
    StringVar MedicaidCaseNo, BCBSId, EmplNo;
    UintVar EmploymentStatus, SubscriberPerson;
};

struct AccountFields {
    static constexpr int kGuarantors = 4;
    AccountFields();

    RegionVar Region;
    OfficeVar Office;
    UlongVar Id;
    std::array<AccountGuarantor, kGuarantors> Payor;
    UintVar NextMem;
    DollarVar Balance;
    DollarVar InsBalance;
    DrIdVar Dr;
    ICMVar ICM;
    UserCodeVar UserCodes;
    UintVar Category0;
    UintVar Category1;
    UintVar Category2;
    UintVar Category3;
    UintVar Category4;
    UintVar Category5;
    UintVar Category6;
    UintVar Category7;
    UintVar Category8;
    UintVar Category9;
    StringVar Notes1;
    StringVar Notes2;
    DollarVar MinPayment;
    DateVar LastPersPayDate;
    DateVar LastStmtSent;
    DollarVar LastStmtAmt;
    DateVar BatchStmtDate;
    DollarVar OrigBPAmount;
    DollarVar BudgetBalance;
    DollarVar PaymentAmt;
    UintVar NoPayments;
    UintVar IntRate;
    DateVar LastAmountAddedDate;
    DateVar LastBPPaymentDate;
    DateVar LastIntChargeDate;
    DollarVar IntToDate;
    UintVar DisclosurePrintFlag;
    UintVar PaymentCount;
    DollarVar CreditLine;
    UintVar MosPaymentSpread;
    DollarVar BillFullBalanceMin;
    UintVar LoanType;
    DateVar DeferredIntDate;
    DateVar LastBPStmtSent;
    DollarVar RegMonthlyPay;
    DateVar SkipStatementDate;
    UintVar LastStmtDetailDays;
    StringVar StatementNotes;
    UlongVar PhoneLink;
    BoolVar HasHistoryFile;
    BoolVar IsNewAcct;
    DWLVar NotesExistence;
    StringVar XMLUserName;
    StringVar XMLPassword;
    BoolVar XMLEnabled;
    BoolVar XMLNeeded;
    StringVar CCAcctNo;
    StringVar CCFName;
    StringVar CCLName;
    StringVar CCExpDate;
    StringVar CCZipCode;
    CharVar NeedToKillSentinel;
    OtherFields Others;
};

class BaseACCOUNT : public PhoneOwnerBase<BaseACCOUNT, AccountFields> {
  public:
    static constexpr int kRecordType = 1;
    static constexpr std::uint32_t kIdStep = 100;
    static constexpr std::uint32_t kDebitCode = 4900;
    static constexpr std::uint32_t kCreditCode = 2900;

    explicit BaseACCOUNT(int usePhoneRec = 0);
    explicit BaseACCOUNT(DBFile& file, int usePhoneRec = 0);
    static MemberTable<BaseACCOUNT>& Members();

    int RecordType() const override { return kRecordType; }
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);
    void AssignNewId() override;
    void ReleaseId() override;
    int InitNewRecord() override;
    int IsFileEmpty() override;
    String Description() override { return Payor[0].Lastname + ", " + Payor[0].Firstname; }
    int IsDescriptionBlank() override { return (Payor[0].Lastname.GetLength() == 0) ? 1 : 0; }
    void SetDefaultOffice(std::int32_t id, std::int32_t) override;
    void FillPhoneRec(int flag) override;

    String FormatPayorName(int guarantor, int mode) const;
};

}  // namespace tekra
