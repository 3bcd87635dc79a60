/*
 * Defines the claim record's member table, its field defaults, its index mapping per region, and
 * how it takes and gives back claim numbers. Each claim carries two insurance tracks, numbered at
 * construction, whose fields sit as two matching blocks in the member table. `MapIndexForRegion`
 * picks the region pairs by the file the record is bound to: the completed-claim file or the claim
 * file. `AssignNewId` and `ReleaseId` share one 32-bit counter in the system record.
 */
#include "QN_TEKRA/records/host/Claim.h"

#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// Track numbers are held as the character codes of '0' and '1', not as the numbers 0 and 1.
constexpr std::uint16_t kPrimaryTrack = '0';
constexpr std::uint16_t kSecondaryTrack = '1';
// Two blanks are parsed into six two-character codes of a new claim in place of leaving them
// empty.
constexpr const char kTwoBlanks[] = "  ";

// batch.dat: seven pairs from its first index on.
constexpr RegionPair kClaimPairs[] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}};
// abatch.dat: three pairs; "ACLAIM PATIENT ID" (6) stands alone.
constexpr RegionPair kCompletedClaimPairs[] = {{0, 1}, {2, 3}, {4, 5}};

// Name-to-member table behind `Members()`. The 30 entries of track 0 are followed by the same 30
// for track 1 in the same order, so a field added to one track belongs in both blocks.
const NamedMember<BaseCLAIM> kClaimMembers[] = {
    TEKRA_MEMBER(BaseCLAIM, DateCreated),
    TEKRA_MEMBER(BaseCLAIM, LastUpdate),
    TEKRA_MEMBER(BaseCLAIM, LastUpdateTime),
    TEKRA_MEMBER(BaseCLAIM, Region),
    TEKRA_MEMBER(BaseCLAIM, Office),
    TEKRA_MEMBER(BaseCLAIM, ClaimNo),
    TEKRA_MEMBER(BaseCLAIM, PatientId),
    TEKRA_MEMBER(BaseCLAIM, ClaimType),
    TEKRA_MEMBER(BaseCLAIM, TreatingDr),
    TEKRA_MEMBER(BaseCLAIM, BillingDr),
    TEKRA_MEMBER(BaseCLAIM, DateOfVisit),
    TEKRA_MEMBER(BaseCLAIM, EndDate),
    TEKRA_MEMBER(BaseCLAIM, Total),
    TEKRA_MEMBER(BaseCLAIM, Fee0Tot),
    TEKRA_MEMBER(BaseCLAIM, EstPayment),
    TEKRA_MEMBER(BaseCLAIM, Notes0),
    TEKRA_MEMBER(BaseCLAIM, Notes1),
    TEKRA_MEMBER(BaseCLAIM, Notes2),
    TEKRA_MEMBER(BaseCLAIM, Notes3),
    TEKRA_MEMBER(BaseCLAIM, Firstname),
    TEKRA_MEMBER(BaseCLAIM, Lastname),
    TEKRA_MEMBER(BaseCLAIM, Track0_TrackNo),
    TEKRA_MEMBER(BaseCLAIM, Track0_PlanId),
    TEKRA_MEMBER(BaseCLAIM, Track0_InsCoId),
    TEKRA_MEMBER(BaseCLAIM, Track0_InsCoMailId),
    TEKRA_MEMBER(BaseCLAIM, Track0_Guarantor),
    TEKRA_MEMBER(BaseCLAIM, Track0_Submissions),
    TEKRA_MEMBER(BaseCLAIM, Track0_FirstSubmitted),
    TEKRA_MEMBER(BaseCLAIM, Track0_LastSubmitted),
    TEKRA_MEMBER(BaseCLAIM, Track0_EstPymnt),
    TEKRA_MEMBER(BaseCLAIM, Track0_AmountPaid),
    TEKRA_MEMBER(BaseCLAIM, Track0_DatePaid),
    TEKRA_MEMBER(BaseCLAIM, Track0_OrthoPayment),
    TEKRA_MEMBER(BaseCLAIM, Track0_FormNo),
    TEKRA_MEMBER(BaseCLAIM, Track0_Copies),
    TEKRA_MEMBER(BaseCLAIM, Track0_Print),
    TEKRA_MEMBER(BaseCLAIM, Track0_Assignment),
    TEKRA_MEMBER(BaseCLAIM, Track0_Complete),
    TEKRA_MEMBER(BaseCLAIM, Track0_SigOnFile),
    TEKRA_MEMBER(BaseCLAIM, Track0_PlanPrintFlag),
    TEKRA_MEMBER(BaseCLAIM, Track0_PreAuthNumber),
    TEKRA_MEMBER(BaseCLAIM, Track0_ReferralNumber),
    TEKRA_MEMBER(BaseCLAIM, Track0_ECSCapable),
    TEKRA_MEMBER(BaseCLAIM, Track0_ECSPrint),
    TEKRA_MEMBER(BaseCLAIM, Track0_ECSPayor),
    TEKRA_MEMBER(BaseCLAIM, Track0_LastStatusDate),
    TEKRA_MEMBER(BaseCLAIM, Track0_EOBCaptureDocId),
    TEKRA_MEMBER(BaseCLAIM, Track0_PatResp),
    TEKRA_MEMBER(BaseCLAIM, Track0_PlanSubType),
    TEKRA_MEMBER(BaseCLAIM, Track0_ClaimAdjCode),
    TEKRA_MEMBER(BaseCLAIM, Track0_ServiceAuthException),
    TEKRA_MEMBER(BaseCLAIM, Track1_TrackNo),
    TEKRA_MEMBER(BaseCLAIM, Track1_PlanId),
    TEKRA_MEMBER(BaseCLAIM, Track1_InsCoId),
    TEKRA_MEMBER(BaseCLAIM, Track1_InsCoMailId),
    TEKRA_MEMBER(BaseCLAIM, Track1_Guarantor),
    TEKRA_MEMBER(BaseCLAIM, Track1_Submissions),
    TEKRA_MEMBER(BaseCLAIM, Track1_FirstSubmitted),
    TEKRA_MEMBER(BaseCLAIM, Track1_LastSubmitted),
    TEKRA_MEMBER(BaseCLAIM, Track1_EstPymnt),
    TEKRA_MEMBER(BaseCLAIM, Track1_AmountPaid),
    TEKRA_MEMBER(BaseCLAIM, Track1_DatePaid),
    TEKRA_MEMBER(BaseCLAIM, Track1_OrthoPayment),
    TEKRA_MEMBER(BaseCLAIM, Track1_FormNo),
    TEKRA_MEMBER(BaseCLAIM, Track1_Copies),
    TEKRA_MEMBER(BaseCLAIM, Track1_Print),
    TEKRA_MEMBER(BaseCLAIM, Track1_Assignment),
    TEKRA_MEMBER(BaseCLAIM, Track1_Complete),
    TEKRA_MEMBER(BaseCLAIM, Track1_SigOnFile),
    TEKRA_MEMBER(BaseCLAIM, Track1_PlanPrintFlag),
    TEKRA_MEMBER(BaseCLAIM, Track1_PreAuthNumber),
    TEKRA_MEMBER(BaseCLAIM, Track1_ReferralNumber),
    TEKRA_MEMBER(BaseCLAIM, Track1_ECSCapable),
    TEKRA_MEMBER(BaseCLAIM, Track1_ECSPrint),
    TEKRA_MEMBER(BaseCLAIM, Track1_ECSPayor),
    TEKRA_MEMBER(BaseCLAIM, Track1_LastStatusDate),
    TEKRA_MEMBER(BaseCLAIM, Track1_EOBCaptureDocId),
    TEKRA_MEMBER(BaseCLAIM, Track1_PatResp),
    TEKRA_MEMBER(BaseCLAIM, Track1_PlanSubType),
    TEKRA_MEMBER(BaseCLAIM, Track1_ClaimAdjCode),
    TEKRA_MEMBER(BaseCLAIM, Track1_ServiceAuthException),
    TEKRA_MEMBER(BaseCLAIM, Emergency),
    TEKRA_MEMBER(BaseCLAIM, PreAuth),
    TEKRA_MEMBER(BaseCLAIM, OtherPlan),
    TEKRA_MEMBER(BaseCLAIM, OtherPlanNotes),
    TEKRA_MEMBER(BaseCLAIM, InsCoUsesNea),
    TEKRA_MEMBER(BaseCLAIM, EPSDTScreening),
    TEKRA_MEMBER(BaseCLAIM, SpecPricing),
    TEKRA_MEMBER(BaseCLAIM, CurrentSeries),
    TEKRA_MEMBER(BaseCLAIM, Radiographs),
    TEKRA_MEMBER(BaseCLAIM, Ortho),
    TEKRA_MEMBER(BaseCLAIM, OrthoClaim),
    TEKRA_MEMBER(BaseCLAIM, OrthoTotMos),
    TEKRA_MEMBER(BaseCLAIM, MosTreatmentRemain),
    TEKRA_MEMBER(BaseCLAIM, TotalOrthoPhases),
    TEKRA_MEMBER(BaseCLAIM, CurrOrthoPhase),
    TEKRA_MEMBER(BaseCLAIM, AppliancePlacement),
    TEKRA_MEMBER(BaseCLAIM, BandingDate),
    TEKRA_MEMBER(BaseCLAIM, OrthoTotal),
    TEKRA_MEMBER(BaseCLAIM, Prosthesis),
    TEKRA_MEMBER(BaseCLAIM, ProsthesisNotes),
    TEKRA_MEMBER(BaseCLAIM, InitialPlacement),
    TEKRA_MEMBER(BaseCLAIM, PriorPlacement),
    TEKRA_MEMBER(BaseCLAIM, OtherFac),
    TEKRA_MEMBER(BaseCLAIM, InRefDr),
    TEKRA_MEMBER(BaseCLAIM, OccupInjury),
    TEKRA_MEMBER(BaseCLAIM, OccupInjuryDate),
    TEKRA_MEMBER(BaseCLAIM, InjuryNotes),
    TEKRA_MEMBER(BaseCLAIM, UnableToWorkFrom),
    TEKRA_MEMBER(BaseCLAIM, UnableToWorkTo),
    TEKRA_MEMBER(BaseCLAIM, SimilarIllnessDate),
    TEKRA_MEMBER(BaseCLAIM, AutoAccident),
    TEKRA_MEMBER(BaseCLAIM, OtherAccident),
    TEKRA_MEMBER(BaseCLAIM, AutoNotes),
    TEKRA_MEMBER(BaseCLAIM, OtherAccidentNotes),
    TEKRA_MEMBER(BaseCLAIM, AccidentDate),
    TEKRA_MEMBER(BaseCLAIM, PermanentTeeth),
    TEKRA_MEMBER(BaseCLAIM, PrimaryTeeth),
    TEKRA_MEMBER(BaseCLAIM, DiagCodes0),
    TEKRA_MEMBER(BaseCLAIM, DiagCodes1),
    TEKRA_MEMBER(BaseCLAIM, DiagCodes2),
    TEKRA_MEMBER(BaseCLAIM, DiagCodes3),
    TEKRA_MEMBER(BaseCLAIM, DiagCodes4),
    TEKRA_MEMBER(BaseCLAIM, DiagCodes5),
    TEKRA_MEMBER(BaseCLAIM, DiagCodes6),
    TEKRA_MEMBER(BaseCLAIM, DiagCodes7),
    TEKRA_MEMBER(BaseCLAIM, ImageFileNames0),
    TEKRA_MEMBER(BaseCLAIM, ImageFileNames1),
    TEKRA_MEMBER(BaseCLAIM, ImageFileNames2),
    TEKRA_MEMBER(BaseCLAIM, bImagesEmailed),
    TEKRA_MEMBER(BaseCLAIM, Sig),
    TEKRA_MEMBER(BaseCLAIM, AccidentState),
    TEKRA_MEMBER(BaseCLAIM, SuppPaperwork),
    TEKRA_MEMBER(BaseCLAIM, SuppPaperworkMode),
    TEKRA_MEMBER(BaseCLAIM, OrigReferenceNum),
    TEKRA_MEMBER(BaseCLAIM, DelayReason),
    TEKRA_MEMBER(BaseCLAIM, AdmissionDate),
    TEKRA_MEMBER(BaseCLAIM, DischargeDate),
    TEKRA_MEMBER(BaseCLAIM, CoordOfBenDiscountAmt),
    TEKRA_MEMBER(BaseCLAIM, CoordOfBenPaidPatAmt),
    TEKRA_MEMBER(BaseCLAIM, POS),
};

// The claim counter is read as a signed 32-bit value from the system record's `kClaimCounter`
// slot, and is built afresh from the record passed in on each call.
IdCounter ClaimCounter(SYSTEMDATA& system) {
    return {CounterKind::kInt32, system.CounterAt(kClaimCounter)};
}

}  // namespace

// These defaults sit in the constructor of the fields, so each new `ClaimFields` starts with both
// track numbers, `Sig` on, and blanks in the two-character codes.
ClaimFields::ClaimFields() {
    Track0_TrackNo.SetValue(kPrimaryTrack);
    Track1_TrackNo.SetValue(kSecondaryTrack);
    Sig.SetValue(true);
    SuppPaperwork.Parse(kTwoBlanks);
    SuppPaperworkMode.Parse(kTwoBlanks);
    Track0_PlanSubType.Parse(kTwoBlanks);
    Track1_PlanSubType.Parse(kTwoBlanks);
    Track0_ClaimAdjCode.Parse(kTwoBlanks);
    Track1_ClaimAdjCode.Parse(kTwoBlanks);
}

MemberTable<BaseCLAIM>& BaseCLAIM::Members() {
    // Built once, on the first call, from `kClaimMembers`; C++ makes that first initialisation
    // thread-safe, and every later call shares the same table.
    static MemberTable<BaseCLAIM> table{kClaimMembers};
    return table;
}

RegionIndex BaseCLAIM::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    // Only a record bound to the completed-claim file uses its three pairs; any other file, and a
    // record with no file, uses the claim file's seven.
    if (File() != nullptr && File() == HostDBFile(HostFile::CompletedClaim))
        return MapIndexByRegion(File(), index, region, kCompletedClaimPairs);
    return MapIndexByRegion(File(), index, region, kClaimPairs);
}

void BaseCLAIM::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // `TakeId` gets the counter and the current `ClaimNo` as unsigned, and its answer is stored
    // back into the signed field through a cast.
    ClaimNo.SetValue(static_cast<std::int32_t>(
        TakeId(system, ClaimCounter(system), static_cast<std::uint32_t>(ClaimNo.Value()))));
}

void BaseCLAIM::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    // Hands the current `ClaimNo` back to the same counter. Call it while `ClaimNo` still holds
    // the number `AssignNewId` stored, or a different number goes back.
    GiveIdBack(system, ClaimCounter(system), static_cast<std::uint32_t>(ClaimNo.Value()));
}

}  // namespace tekra
