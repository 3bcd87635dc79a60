#pragma once
// `BasePATIENT`: the host's patient record (patient.dat, record "PATIENT",
// type 0), a phone-linked record.
//
// Members in record order after the three stamps (patient.dat's field table,
// ids 36400 on in this order); `UniqueID` lies at 1421, two bytes after
// `HIPAAcknowledged` that no field names (kept as the record holds them).
// `SSNo` is a social security number: it never reaches a log line, a
// message or a computed text.
//
// New patient (also `Reset`, which keeps `UsePhoneRec` and the phone
// record): `DateCreated`, `LastUpdate` and `AlertDate` today, `Region` 100,
// `ApptDays` 0xFF, preferred hours 9:00-17:00, `NoMedAlert` on, the four
// relationships "21", `Sex`, `Married`, `TaxExempt` and `StudentStatus` a
// blank, `LabCaseCtr` 0, all else 0 or empty.
//
// Ids: `Id` from the patient counter (4 bytes at 6); with the system
// record's integration switch n on, `IntegrationIDn` := the next value of
// its counter as unsigned decimal text (counters: 4 bytes at 62, 2 at 104,
// 2 at 106). `ReleaseId` gives each back.
//
// Name texts (`FormatName`), "the name" being `Nickname`, or `Firstname`
// when the nickname is empty; "I." the middle initial when `Middlename` is
// set (the text without it otherwise):
//
// | mode | text                                                   |
// |------|--------------------------------------------------------|
// | 0    | "First I. Last"                                        |
// | 1    | "Last, First I."                                       |
// | 2    | "Name I. Last"                                         |
// | 3    | "Last, Name I."                                        |
// | 4    | "First Last"                                           |
// | 5    | "Last, First"                                          |
// | 6    | "Name Last"                                            |
// | 7    | "Last, Name"                                           |
// | 8    | mode 0, after `Title` and a blank when there is a title|
// | 9    | "(id)  First I. Last", the id unsigned                 |
// | else | empty                                                  |
//
// Next recall (`NextRecallDate`): the last exam of that recall advanced by
// its frequency in months (0: the system record's `RecallFrequency` of that
// recall); today when there was no last exam.
//
// The budget plan's last payment (`BudgetLastPayment`, cents):
// `BudgetPrice` - (`NoPayments` - 1) x `PaymentAmt` - `DownPay`, computed
// signed (no payments gives `BudgetPrice` + `PaymentAmt` - `DownPay`).
//
// The next appointment (`FindNextAppointment`): the first appointment of
// "APPT ID DATE" at or after (the patient's `Id`, today, 0:00), read
// without a lock; an appointment of another patient is none. None shows
// "Could not find the patient's next appointment record!" and gives 0.
#include <cstdint>

#include "QN_TEKRA/data/DWLVar.h"
#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"

namespace tekra {

class BaseAPPOINTMENT;

struct PatientFields {
    PatientFields();

    RegionVar Region;
    OfficeVar Office;
    UlongVar Id;
    StringVar Title;
    StringVar Firstname;
    StringVar Middlename;
    StringVar Lastname;
    StringVar Nickname;
    StringVar Address;
    ZipVar Zip;
    PhoneVar HomePhone;
    PhoneVar WorkPhone;
    PhoneVar EmergencyPhone;
    StringVar EmergencyContact;
    CharVar Sex;
    CharVar Married;
    SSVar SSNo;
    DateVar Birthdate;
    BoolVar NewPatient;
    StringVar MedAlert;
    BoolVar NoMedAlert;
    DateVar AlertDate;
    StringVar ChartNo;
    BoolVar Portrait;
    UlongVar CaptureDocId;
    UlongVar ImagesDocId;
    UlongVar XRaysDocId;
    UlongVar FacialDocId;
    UlongVar PermanentTeeth;
    UlongVar PrimaryTeeth;
    UlongVar InterfaceId;
    CharVar ApptDays;
    TimeVar ApptTime0;
    TimeVar ApptTime1;
    DateVar NextApptDate;
    TimeVar NextApptTime;
    UintVar MissedAppts;
    DateVar LastMissedAppt;
    DrIdVar Dr;
    DrIdVar Hygienist;
    UintVar FeeSched;
    DollarVar Balance;
    UserCodeVar UserCodes;
    StringVar Notes1;
    StringVar Notes2;
    UintVar Category0;
    UintVar Category1;
    UintVar Category2;
    UintVar Category3;
    UintVar Category4;
    StringVar PersNotes;
    BoolVar Deleting;
    DateVar FirstVisit;
    DateVar LastBitewing;
    DateVar LastPanoral;
    DateVar LastFullSeries;
    DateVar MovedToDiffAcct;
    DateVar LastVisit;
    DateVar LastMedHist;
    DateVar LastPerio;
    DateVar SpecialInsDate;
    AdaCodeVar Recall0_Code;
    AdaCodeVar Recall0_AltCode;
    UintVar Recall0_TU;
    UintVar Recall0_AltTU;
    UintVar Recall0_Freq;
    AdaCodeVar Recall1_Code;
    AdaCodeVar Recall1_AltCode;
    UintVar Recall1_TU;
    UintVar Recall1_AltTU;
    UintVar Recall1_Freq;
    UintVar Notice0;
    UintVar Notice1;
    DateVar LastExam0;
    DateVar LastExam1;
    DateVar PrevExam0;
    DateVar PrevExam1;
    DateVar NextRecallAppt0;
    DateVar NextRecallAppt1;
    PatIdVar ReferId;
    StringVar ReferredBy;
    RefDrIdVar InRefDr;
    UintVar Referrals;
    StringVar RefInReason;
    DateVar RefInDueBack;
    RefDrIdVar OutRefDr;
    StringVar RefReason;
    DateVar RefdOut;
    DateVar ExpdBack;
    DateVar DateRetd;
    DollarVar ReferredAmount;
    DollarVar CollectedAmount;
    BoolVar DebitBalance;
    UintVar Insured0_Guarantor;
    DollarVar Insured0_YTDDed;
    DollarVar Insured0_YTDUsed;
    DollarVar Insured0_YTDAcctUsed;
    DollarVar Insured0_OrthoUsed;
    DollarVar Insured0_OrthoUsedTP;
    UintVar Insured1_Guarantor;
    DollarVar Insured1_YTDDed;
    DollarVar Insured1_YTDUsed;
    DollarVar Insured1_YTDAcctUsed;
    DollarVar Insured1_OrthoUsed;
    DollarVar Insured1_OrthoUsedTP;
    UintVar MedInsured0_Guarantor;
    UintVar MedInsured1_Guarantor;
    HIPAARelationVar Relationship0;
    HIPAARelationVar Relationship1;
    HIPAARelationVar Relationship2;
    HIPAARelationVar Relationship3;
    StringVar RelationshipDesc0;
    StringVar RelationshipDesc1;
    StringVar RelationshipDesc2;
    StringVar RelationshipDesc3;
    StringVar MedicaidId;
    StringVar MedicareId;
    DollarVar BudgetPrice;
    DollarVar PaymentAmt;
    DollarVar DownPay;
    UintVar NoPayments;
    UintVar PaymentCount;
    DateVar LastBudgetChargeDate;
    DateVar StartDate;
    BoolVar UserGivenMonthlyPayment;
    LongVar OrthoClaimNo;
    DateVar OrthoStartDate0;
    DateVar OrthoStartDate1;
    DateVar LastOrthoSubmit0;
    DateVar LastOrthoSubmit1;
    UintVar OrthoPymtsBilled0;
    UintVar OrthoPymtsBilled1;
    DollarVar OrthoExpPayment0;
    DollarVar OrthoExpPayment1;
    UintVar OrthoFlag;
    DollarVar OrthoTotPdPymt;
    UintVar OrthoTotPymts0;
    UintVar OrthoTotPymts1;
    BoolVar HasHistoryFile;
    StringVar SchoolForTempUsage;
    CharVar TaxExempt;
    CharVar LabCaseCtr;
    UintVar PharmacyId;
    EmplSchoolIdVar EmployerSchoolId;
    UlongVar PhoneLink;
    CharVar StudentStatus;
    UintVar DiscountId;
    UlongVar ulAccountId;
    UintVar TPCount;
    DWLVar NotesExistence;
    StringVar DiagCode0;
    StringVar DiagCode1;
    StringVar DiagCode2;
    StringVar DiagCode3;
    StringVar DiagCode4;
    StringVar DiagCode5;
    StringVar DiagCode6;
    StringVar DiagCode7;
    BoolVar HIPAAcknowledged;
    UlongVar UniqueID;
    StringVar IntegrationID0;
    StringVar IntegrationID1;
    StringVar IntegrationID2;
    OtherFields Others;
};

class BasePATIENT : public PhoneOwnerBase<BasePATIENT, PatientFields> {
  public:
    static constexpr int kRecordType = 0;
    static constexpr const char kNoNextAppointment[] =
        "Could not find the patient's next appointment record!";

    explicit BasePATIENT(int usePhoneRec = 0) : PhoneOwnerBase(HostFile::Patient, usePhoneRec) {}
    explicit BasePATIENT(DBFile& file, int usePhoneRec = 0) : PhoneOwnerBase(file, usePhoneRec) {}
    static MemberTable<BasePATIENT>& Members();

    int RecordType() const override { return kRecordType; }
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Lastname + ", " + Nickname; }
    void SetDefaultOffice(std::int32_t id, std::int32_t) override;
    void FillPhoneRec(int flag) override;

    String FormatName(int mode) const;
    SYSDATE NextRecallDate(int recall) const;
    SYSDATE NextRecallDate(int recall, SYSDATE lastExam) const;
    std::int64_t BudgetLastPayment() const;
    // The position of the patient's next appointment, read into
    // `appointment`; 0 (after the message) when there is none.
    std::int32_t FindNextAppointment(BaseAPPOINTMENT& appointment);
};

}  // namespace tekra
