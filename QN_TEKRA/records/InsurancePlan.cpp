/*
 * Gives the insurance plan record its table of stored members by name, its defaults for a new
 * plan, its ids and its link to a phone record. Each plan is built in two steps: the `PlanFields`
 * constructor sets fixed defaults, then `InitNewRecord` changes them according to `PlanType`,
 * either from a template plan named in the system record or from the medical settings.
 * `AssignNewId` and `ReleaseId` share one 16-bit counter kept in the system record.
 * `EstimationCategory` maps `FeeType` to a category, and the medical branch of `InitNewRecord`
 * uses it to decide whether rows get a deductible.
 */
#include "QN_TEKRA/records/host/InsurancePlan.h"

#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {
namespace {

// These amounts are passed to `SetCents`, so 100000 is a count of cents, not whole units; the two
// deductibles are 5000 and 2500 on the same scale.
constexpr std::int32_t kDefaultMaximum = 100000;
constexpr std::int32_t kDefaultFamilyDeductible = 5000;
constexpr std::int32_t kDefaultIndividualDeductible = 2500;
// Written to `AcceptsCDTVersion` of every newly constructed plan; a template plan can replace it
// in `InitNewRecord`.
constexpr std::uint32_t kDefaultCdtVersion = 4;
// Percent given to every coverage row of a medical plan in `InitNewRecord`.
constexpr std::uint16_t kFullCoverage = 100;
// With this `FeeType`, `InitNewRecord` copies each template row's `CoPay` instead of its
// `Percent`.
constexpr std::uint16_t kCopayFeeType = 2;
// `PlanType` value that selects the medical branch of `InitNewRecord`.
constexpr std::uint16_t kMedicalPlan = 1;
// Category returned by `EstimationCategory` for `FeeType` 2 or 7; only then do medical rows get a
// deductible.
constexpr int kDeductibleCategory = 2;
// Name of the index that `InitNewRecord` searches by `Id` to find the template plan.
constexpr const char kPlanIdIndex[] = "ID";
// Coverage of the rows 3-13 of a new plan.
constexpr std::uint16_t kRowPercent[PlanFields::kCoverageRows] = {100, 100, 100, 80, 80, 80, 50,
                                                                  50,  50,  80,  50, 80, 50, 80};

// Maps each stored name to an accessor that returns the member inside a given record, so lookups
// by name reach the live field rather than a copy. The `MedicalClass0_` to `MedicalClass5_`
// lambdas point at the same `Class[0]` to `Class[5]` members as the dental ones, so a write
// through either name changes the same value. Here the stamps are listed as `DateCreated`,
// `LastUpdate`, `LastUpdateTime`.
const NamedMember<BasePLAN> kPlanMembers[] = {
    TEKRA_MEMBER(BasePLAN, DateCreated),
    TEKRA_MEMBER(BasePLAN, LastUpdate),
    TEKRA_MEMBER(BasePLAN, LastUpdateTime),
    TEKRA_MEMBER(BasePLAN, Id),
    TEKRA_MEMBER(BasePLAN, Name),
    TEKRA_MEMBER(BasePLAN, InsCo),
    TEKRA_MEMBER(BasePLAN, InsCoMailId),
    TEKRA_MEMBER(BasePLAN, DefaultEmpl),
    TEKRA_MEMBER(BasePLAN, Phone),
    TEKRA_MEMBER(BasePLAN, EligibilityPhone),
    TEKRA_MEMBER(BasePLAN, FAX),
    TEKRA_MEMBER(BasePLAN, Contact),
    TEKRA_MEMBER(BasePLAN, Notes),
    TEKRA_MEMBER(BasePLAN, _bPostWriteOffsAtTOS),
    TEKRA_MEMBER(BasePLAN, GroupNo),
    TEKRA_MEMBER(BasePLAN, PlanType),
    TEKRA_MEMBER(BasePLAN, FeeType),
    TEKRA_MEMBER(BasePLAN, TypeChange),
    TEKRA_MEMBER(BasePLAN, EffectiveDate),
    TEKRA_MEMBER(BasePLAN, RiskPercent),
    TEKRA_MEMBER(BasePLAN, UseMaxCoverage),
    TEKRA_MEMBER(BasePLAN, UseMaxDeductible),
    TEKRA_MEMBER(BasePLAN, MaxCoverage),
    TEKRA_MEMBER(BasePLAN, MaxDeductible),
    TEKRA_MEMBER(BasePLAN, OrthoMax),
    TEKRA_MEMBER(BasePLAN, FamilyDed),
    TEKRA_MEMBER(BasePLAN, IndividualDed),
    TEKRA_MEMBER(BasePLAN, Copay),
    {"DentalClass0_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[0].Percent; }},
    {"DentalClass0_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[0].Deductible; }},
    {"DentalClass0_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[0].CoPay; }},
    {"DentalClass0_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[0].ExtraInfoLink; }},
    {"DentalClass1_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[1].Percent; }},
    {"DentalClass1_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[1].Deductible; }},
    {"DentalClass1_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[1].CoPay; }},
    {"DentalClass1_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[1].ExtraInfoLink; }},
    {"DentalClass2_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[2].Percent; }},
    {"DentalClass2_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[2].Deductible; }},
    {"DentalClass2_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[2].CoPay; }},
    {"DentalClass2_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[2].ExtraInfoLink; }},
    {"DentalClass3_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[3].Percent; }},
    {"DentalClass3_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[3].Deductible; }},
    {"DentalClass3_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[3].CoPay; }},
    {"DentalClass3_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[3].ExtraInfoLink; }},
    {"DentalClass4_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[4].Percent; }},
    {"DentalClass4_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[4].Deductible; }},
    {"DentalClass4_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[4].CoPay; }},
    {"DentalClass4_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[4].ExtraInfoLink; }},
    {"DentalClass5_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[5].Percent; }},
    {"DentalClass5_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[5].Deductible; }},
    {"DentalClass5_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[5].CoPay; }},
    {"DentalClass5_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[5].ExtraInfoLink; }},
    {"DentalClass6_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[6].Percent; }},
    {"DentalClass6_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[6].Deductible; }},
    {"DentalClass6_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[6].CoPay; }},
    {"DentalClass6_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[6].ExtraInfoLink; }},
    {"DentalClass7_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[7].Percent; }},
    {"DentalClass7_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[7].Deductible; }},
    {"DentalClass7_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[7].CoPay; }},
    {"DentalClass7_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[7].ExtraInfoLink; }},
    {"DentalClass8_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[8].Percent; }},
    {"DentalClass8_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[8].Deductible; }},
    {"DentalClass8_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[8].CoPay; }},
    {"DentalClass8_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[8].ExtraInfoLink; }},
    {"DentalClass9_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[9].Percent; }},
    {"DentalClass9_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[9].Deductible; }},
    {"DentalClass9_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[9].CoPay; }},
    {"DentalClass9_ExtraInfoLink", [](BasePLAN& r) -> DBVar* { return &r.Class[9].ExtraInfoLink; }},
    {"DentalClass10_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[10].Percent; }},
    {"DentalClass10_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[10].Deductible; }},
    {"DentalClass10_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[10].CoPay; }},
    {"DentalClass10_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[10].ExtraInfoLink; }},
    {"DentalClass11_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[11].Percent; }},
    {"DentalClass11_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[11].Deductible; }},
    {"DentalClass11_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[11].CoPay; }},
    {"DentalClass11_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[11].ExtraInfoLink; }},
    {"DentalClass12_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[12].Percent; }},
    {"DentalClass12_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[12].Deductible; }},
    {"DentalClass12_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[12].CoPay; }},
    {"DentalClass12_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[12].ExtraInfoLink; }},
    {"DentalClass13_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[13].Percent; }},
    {"DentalClass13_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[13].Deductible; }},
    {"DentalClass13_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[13].CoPay; }},
    {"DentalClass13_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[13].ExtraInfoLink; }},
    {"MedicalClass0_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[0].Percent; }},
    {"MedicalClass0_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[0].Deductible; }},
    {"MedicalClass0_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[0].CoPay; }},
    {"MedicalClass0_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[0].ExtraInfoLink; }},
    {"MedicalClass1_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[1].Percent; }},
    {"MedicalClass1_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[1].Deductible; }},
    {"MedicalClass1_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[1].CoPay; }},
    {"MedicalClass1_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[1].ExtraInfoLink; }},
    {"MedicalClass2_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[2].Percent; }},
    {"MedicalClass2_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[2].Deductible; }},
    {"MedicalClass2_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[2].CoPay; }},
    {"MedicalClass2_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[2].ExtraInfoLink; }},
    {"MedicalClass3_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[3].Percent; }},
    {"MedicalClass3_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[3].Deductible; }},
    {"MedicalClass3_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[3].CoPay; }},
    {"MedicalClass3_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[3].ExtraInfoLink; }},
    {"MedicalClass4_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[4].Percent; }},
    {"MedicalClass4_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[4].Deductible; }},
    {"MedicalClass4_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[4].CoPay; }},
    {"MedicalClass4_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[4].ExtraInfoLink; }},
    {"MedicalClass5_Percent", [](BasePLAN& r) -> DBVar* { return &r.Class[5].Percent; }},
    {"MedicalClass5_Deductible", [](BasePLAN& r) -> DBVar* { return &r.Class[5].Deductible; }},
    {"MedicalClass5_CoPay", [](BasePLAN& r) -> DBVar* { return &r.Class[5].CoPay; }},
    {"MedicalClass5_ExtraInfoLink",
     [](BasePLAN& r) -> DBVar* { return &r.Class[5].ExtraInfoLink; }},
    TEKRA_MEMBER(BasePLAN, FullSeriesPeriod),
    TEKRA_MEMBER(BasePLAN, PrintClaim),
    TEKRA_MEMBER(BasePLAN, Form),
    TEKRA_MEMBER(BasePLAN, UseAltCPTDisplay),
    TEKRA_MEMBER(BasePLAN, UseDiags),
    TEKRA_MEMBER(BasePLAN, HCPCS),
    TEKRA_MEMBER(BasePLAN, PriorAuth),
    TEKRA_MEMBER(BasePLAN, PriorAuthAmt),
    TEKRA_MEMBER(BasePLAN, UseEmplNo),
    TEKRA_MEMBER(BasePLAN, BenToPatient),
    TEKRA_MEMBER(BasePLAN, SigOnFile),
    TEKRA_MEMBER(BasePLAN, SubDedFirst),
    TEKRA_MEMBER(BasePLAN, UseCDT3Format),
    TEKRA_MEMBER(BasePLAN, ECSPlanType),
    TEKRA_MEMBER(BasePLAN, ECSCapable),
    TEKRA_MEMBER(BasePLAN, ECSCapableSecondary),
    TEKRA_MEMBER(BasePLAN, ECSPreauth),
    TEKRA_MEMBER(BasePLAN, OrthoResubmit),
    TEKRA_MEMBER(BasePLAN, OrthoCoupons),
    TEKRA_MEMBER(BasePLAN, OrthoPayFreq),
    TEKRA_MEMBER(BasePLAN, TrojanId),
    TEKRA_MEMBER(BasePLAN, TrojanUpdateOption),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo0),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo1),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo2),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo3),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo4),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo5),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo6),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo7),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo8),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo9),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo10),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo11),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo12),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo13),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo14),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo15),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo16),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo17),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo18),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo19),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo20),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo21),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo22),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo23),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo24),
    TEKRA_MEMBER(BasePLAN, TrojanScopeInfo25),
    TEKRA_MEMBER(BasePLAN, NotesExistence),
    TEKRA_MEMBER(BasePLAN, PhoneLink),
    TEKRA_MEMBER(BasePLAN, AcceptsCDTVersion),
    TEKRA_MEMBER(BasePLAN, UsePatAddrOnClaim),
    TEKRA_MEMBER(BasePLAN, PlanSubType),
    TEKRA_MEMBER(BasePLAN, ScaleClaimForm),
};

// Both `AssignNewId` and `ReleaseId` build this from the same system record, so a taken id and a
// returned one go through the same 16-bit counter slot.
IdCounter PlanCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint16, system.CounterAt(kPlanCounter)};
}

}  // namespace

// Runs for every plan object, including plans read from file before their stored values load. Any
// member not set here keeps its own type's default.
PlanFields::PlanFields() {
    FeeType.SetValue(1);
    PlanSubType.SetFromPlanType(1);
    EffectiveDate.SetValue(1);
    UseMaxCoverage.SetValue(true);
    MaxCoverage.SetCents(kDefaultMaximum);
    MaxDeductible.SetCents(kDefaultMaximum);
    FamilyDed.SetCents(kDefaultFamilyDeductible);
    IndividualDed.SetCents(kDefaultIndividualDeductible);
    // Row r takes `kRowPercent[r]` and has a deductible only when r is 3 or more. For example, row
    // 2 gets 100 with no deductible, and row 6 gets 50 with a deductible.
    for (int row = 0; row < kCoverageRows; ++row) {
        CoverageRow& coverage = Class[static_cast<std::size_t>(row)];
        coverage.Percent.SetValue(kRowPercent[row]);
        coverage.Deductible.SetValue(row >= 3);
    }
    PrintClaim.SetValue(true);
    Form.SetValue(1);
    PriorAuth.SetValue(true);
    SigOnFile.SetValue(true);
    SubDedFirst.SetValue(true);
    UseCDT3Format.SetValue(true);
    // Reads the system record while constructing the plan, so that record must be reachable
    // whenever a plan object is built.
    BenToPatient.SetValue(SystemData().DefaultBenefitsToPatient.Value());
    OrthoPayFreq.SetValue(1);
    AcceptsCDTVersion.SetValue(kDefaultCdtVersion);
}

// The table is built from `kPlanMembers` on the first call, and every later call returns that same
// static instance.
MemberTable<BasePLAN>& BasePLAN::Members() {
    static MemberTable<BasePLAN> table{kPlanMembers};
    return table;
}

// Passes the current `Id` to `TakeId` along with the plan counter. The result is cut to 16 bits to
// fit `Id` and the `kUint16` counter kind.
void BasePLAN::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(static_cast<std::uint16_t>(TakeId(system, PlanCounter(system), Id.Value())));
}

// Hands the current `Id` back to the same counter that `AssignNewId` takes from; the record's own
// `Id` is left as it is.
void BasePLAN::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, PlanCounter(system), Id.Value());
}

// Worked cases: `FeeType` 7 gives 2, 5 gives 3, and 9 or any other unlisted value gives 8. A fresh
// plan has `FeeType` 1 and so category 1.
int BasePLAN::EstimationCategory() const {
    switch (FeeType.Value()) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
        case 7:
            return 2;
        case 3:
        case 4:
        case 5:
        case 6:
            return 3;
        default:
            return 8;
    }
}

// Returns 1 on every path. A dental plan uses the template only when the system record names a
// non-zero id, the record has a file, the "ID" index exists and a plan with that id is found. If
// any of these fail, the plan keeps its constructor defaults. With `PlanType` 0 the medical branch
// is never reached either.
int BasePLAN::InitNewRecord() {
    const std::uint16_t templateId = SystemData().TemplatePlanId.Value();
    if (PlanType.Value() == 0 && templateId != 0 && File() != nullptr) {
        // If the file has no index by this name, the template search is skipped and the plan stays
        // as constructed.
        const IndexDefinition* index = IndexNamed(*File(), kPlanIdIndex);
        // The template is read into a separate record on the same file, so nothing in this record
        // changes unless the search finds a plan. `FindUnlocked` must return exactly 1 for the
        // copy to run.
        BasePLAN model(*File());
        model.Id.SetValue(templateId);
        if (index != nullptr && model.FindUnlocked(*index) == 1) {
            // `FeeType` is copied first, so the `kCopayFeeType` test in the loop sees the
            // template's type. For example, with a template `FeeType` of 2 the rows take its
            // `CoPay`, and each row's `Percent` keeps its `kRowPercent` default.
            FeeType.SetValue(model.FeeType.Value());
            for (int row = 0; row < kCoverageRows; ++row) {
                CoverageRow& mine = Class[static_cast<std::size_t>(row)];
                const CoverageRow& theirs = model.Class[static_cast<std::size_t>(row)];
                mine.Deductible.SetValue(theirs.Deductible.Value());
                if (FeeType.Value() == kCopayFeeType)
                    mine.CoPay.SetCents(theirs.CoPay.Cents());
                else
                    mine.Percent.SetValue(theirs.Percent.Value());
            }
            // Only the fields listed here are taken from the template. `Name`, `Id`, `InsCo`, the
            // phones, `TrojanId` and all others keep this record's values.
            UseEmplNo.SetValue(model.UseEmplNo.Value());
            MaxCoverage.SetCents(model.MaxCoverage.Cents());
            UseMaxCoverage.SetValue(model.UseMaxCoverage.Value());
            IndividualDed.SetCents(model.IndividualDed.Cents());
            FamilyDed.SetCents(model.FamilyDed.Cents());
            SigOnFile.SetValue(model.SigOnFile.Value());
            BenToPatient.SetValue(model.BenToPatient.Value());
            SubDedFirst.SetValue(model.SubDedFirst.Value());
            Copay.SetCents(model.Copay.Cents());
            MaxDeductible.SetCents(model.MaxDeductible.Cents());
            UseMaxDeductible.SetValue(model.UseMaxDeductible.Value());
            UseCDT3Format.SetValue(model.UseCDT3Format.Value());
            ECSCapable.SetValue(model.ECSCapable.Value());
            ECSCapableSecondary.SetValue(model.ECSCapableSecondary.Value());
            ECSPlanType.SetValue(model.ECSPlanType.Value());
            AcceptsCDTVersion.SetValue(model.AcceptsCDTVersion.Value());
            UsePatAddrOnClaim.SetValue(model.UsePatAddrOnClaim.Value());
        }
    } else if (PlanType.Value() == kMedicalPlan) {
        // A medical plan clears every maximum and deductible amount, including `OrthoMax`, and
        // turns off both limit switches.
        SubDedFirst.SetValue(false);
        UseDiags.SetValue(true);
        UseMaxCoverage.SetValue(false);
        MaxCoverage.SetCents(0);
        OrthoMax.SetCents(0);
        FamilyDed.SetCents(0);
        IndividualDed.SetCents(0);
        UseMaxDeductible.SetValue(false);
        MaxDeductible.SetCents(0);
        UseCDT3Format.SetValue(false);
        // Computed once, before the loop, from the current `FeeType`. With the default 1 the
        // category is 1, so no row gets a deductible; with `FeeType` 2 or 7 every row does.
        const bool deductible = EstimationCategory() == kDeductibleCategory;
        // This loop covers all 14 rows, not only the first six that also carry `MedicalClass`
        // names, and it zeroes each row's `CoPay`.
        for (CoverageRow& row : Class) {
            row.Percent.SetValue(kFullCoverage);
            row.CoPay.SetCents(0);
            row.Deductible.SetValue(deductible);
        }
    }
    // The caller always gets 1, whether the template was found, the medical settings were applied
    // or nothing changed.
    return 1;
}

// A zero flag leaves the phone record exactly as it was.
void BasePLAN::FillPhoneRec(int flag) {
    if (flag == 0) return;
    // Links the phone record to this plan by record type 3 and by `Id`, so `Id` should already be
    // assigned before this is called.
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    // Copies the three phone members of the plan into the phone record's slots; `Contact` and the
    // other plan fields are not carried over.
    PhoneRec.Phone1 = Phone;
    PhoneRec.Phone2 = EligibilityPhone;
    PhoneRec.Fax1 = FAX;
}

}  // namespace tekra
