#pragma once
// `BasePLAN`: the host's insurance plan record (plan.dat, record "INSURANCE
// PLAN", type 3), a phone-linked record.
//
// Members in record order after the three stamps: `Id` ... `Copay`, the 14
// coverage rows (`Class[0]` ... `Class[13]`, stored as `DentalClass0_` ...
// `DentalClass13_`: `Percent` in one byte, `Deductible`, `CoPay`,
// `ExtraInfoLink`), then `FullSeriesPeriod` ... `ScaleClaimForm`. The
// entries `MedicalClass0_` ... `MedicalClass5_` are second names of rows
// 0-5: the same members and the same bytes. `RiskPercent` is an 8-byte
// floating-point field. The 265 bytes after `ScaleClaimForm` (673-937) are
// named by no field and kept as the record holds them.
//
// New plan (also `Reset`, which keeps `UsePhoneRec` and the phone record):
// `FeeType` 1, `PlanSubType` "15", `EffectiveDate` 1, `UseMaxCoverage` on,
// `MaxCoverage` and `MaxDeductible` 100000 cents, `FamilyDed` 5000,
// `IndividualDed` 2500; rows 0-2 100 % without deductible, rows 3-13 with
// deductible at 80 % (3, 4, 5, 9, 11, 13) or 50 % (6, 7, 8, 10, 12);
// `PrintClaim`, `PriorAuth`, `SigOnFile`, `SubDedFirst`, `UseCDT3Format`
// on, `Form` 1, `BenToPatient` the system record's default, `OrthoPayFreq`
// 1, `AcceptsCDTVersion` 4, the scope characters blanks; all else 0 or
// empty.
//
// `InitNewRecord` (always 1), with the system record's `TemplatePlanId`:
// - a dental plan (`PlanType` 0) with a template id that finds a plan (read
//   into a record of its own, without a lock) takes the template's
//   `FeeType`, each row's `Deductible` and, by the new `FeeType`, its
//   `CoPay` (type 2) or its `Percent` (any other), and `UseEmplNo`,
//   `MaxCoverage`, `UseMaxCoverage`, `IndividualDed`, `FamilyDed`,
//   `SigOnFile`, `BenToPatient`, `SubDedFirst`, `Copay`, `MaxDeductible`,
//   `UseMaxDeductible`, `UseCDT3Format`, `ECSCapable`,
//   `ECSCapableSecondary`, `ECSPlanType`, `AcceptsCDTVersion`,
//   `UsePatAddrOnClaim`;
// - a medical plan (`PlanType` 1): no maximums or deductibles, `UseDiags`
//   on, `SubDedFirst` and `UseCDT3Format` off, every row 100 % without
//   co-pay, with a deductible when the estimation category is 2;
// - anything else: unchanged.
//
// Estimation categories (`EstimationCategory` of `FeeType`): 0 -> 0, 1 ->
// 1, 2 and 7 -> 2, 3-6 -> 3, any other -> 8.
#include <array>
#include <cstdint>

#include "QN_TEKRA/data/DWLVar.h"
#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"

namespace tekra {

// One coverage row of a plan: a class of procedures.
struct CoverageRow {
    UintVar Percent;
    BoolVar Deductible;
    DollarVar CoPay;
    UlongVar ExtraInfoLink;
};

struct PlanFields {
    static constexpr int kCoverageRows = 14;
    PlanFields();

    UintVar Id;
    StringVar Name;
    InsCoIdVar InsCo;
    InsCoIdVar InsCoMailId;
    EmplIdVar DefaultEmpl;
    PhoneVar Phone;
    PhoneVar EligibilityPhone;
    PhoneVar FAX;
    StringVar Contact;
    StringVar Notes;
    BoolVar _bPostWriteOffsAtTOS;
    StringVar GroupNo;
    PlanTypeVar PlanType;
    PlanEstTypeVar FeeType;
    DateVar TypeChange;
    UintVar EffectiveDate;
    DBLVar RiskPercent;
    BoolVar UseMaxCoverage;
    BoolVar UseMaxDeductible;
    DollarVar MaxCoverage;
    DollarVar MaxDeductible;
    DollarVar OrthoMax;
    DollarVar FamilyDed;
    DollarVar IndividualDed;
    DollarVar Copay;
    std::array<CoverageRow, kCoverageRows> Class;
    UintVar FullSeriesPeriod;
    BoolVar PrintClaim;
    UintVar Form;
    BoolVar UseAltCPTDisplay;
    BoolVar UseDiags;
    BoolVar HCPCS;
    BoolVar PriorAuth;
    DollarVar PriorAuthAmt;
    BoolVar UseEmplNo;
    BoolVar BenToPatient;
    BoolVar SigOnFile;
    BoolVar SubDedFirst;
    BoolVar UseCDT3Format;
    UintVar ECSPlanType;
    BoolVar ECSCapable;
    BoolVar ECSCapableSecondary;
    BoolVar ECSPreauth;
    BoolVar OrthoResubmit;
    BoolVar OrthoCoupons;
    UintVar OrthoPayFreq;
    StringVar TrojanId;
    UintVar TrojanUpdateOption;
    CharVar TrojanScopeInfo0;
    CharVar TrojanScopeInfo1;
    CharVar TrojanScopeInfo2;
    CharVar TrojanScopeInfo3;
    CharVar TrojanScopeInfo4;
    CharVar TrojanScopeInfo5;
    CharVar TrojanScopeInfo6;
    CharVar TrojanScopeInfo7;
    CharVar TrojanScopeInfo8;
    CharVar TrojanScopeInfo9;
    CharVar TrojanScopeInfo10;
    CharVar TrojanScopeInfo11;
    CharVar TrojanScopeInfo12;
    CharVar TrojanScopeInfo13;
    CharVar TrojanScopeInfo14;
    CharVar TrojanScopeInfo15;
    CharVar TrojanScopeInfo16;
    CharVar TrojanScopeInfo17;
    CharVar TrojanScopeInfo18;
    CharVar TrojanScopeInfo19;
    CharVar TrojanScopeInfo20;
    CharVar TrojanScopeInfo21;
    CharVar TrojanScopeInfo22;
    CharVar TrojanScopeInfo23;
    CharVar TrojanScopeInfo24;
    CharVar TrojanScopeInfo25;
    DWLVar NotesExistence;
    UlongVar PhoneLink;
    UlongVar AcceptsCDTVersion;
    BoolVar UsePatAddrOnClaim;
    HIPAAPlanTypeVar PlanSubType;
    BoolVar ScaleClaimForm;
    OtherFields Others;
};

class BasePLAN : public PhoneOwnerBase<BasePLAN, PlanFields> {
  public:
    static constexpr int kRecordType = 3;

    explicit BasePLAN(int usePhoneRec = 0) : PhoneOwnerBase(HostFile::InsurancePlan, usePhoneRec) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    explicit BasePLAN(DBFile& file, int usePhoneRec = 0) : PhoneOwnerBase(file, usePhoneRec) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    static MemberTable<BasePLAN>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    int InitNewRecord() override;
    String Description() override { return Name; }
    void SetDefaultOffice(std::int32_t id, std::int32_t) override {
        Id.SetValue(static_cast<std::uint16_t>(id));
    }
    void FillPhoneRec(int flag) override;

    int EstimationCategory() const;
};

}  // namespace tekra
