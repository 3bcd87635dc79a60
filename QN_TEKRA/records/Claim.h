#pragma once
// `BaseCLAIM`: the host's insurance claims, open ("CLAIM", batch.dat) and
// completed ("COMPLETED CLAIM", abatch.dat), one layout for both files.
// The constructor's flag chooses the file: 0 the open claims, any other the
// completed ones; `RecordType` answers 31 for either.
//
// Members in record order after the three stamps: `Region`, `Office`,
// `ClaimNo` (signed), `PatientId` ... `Lastname`, the primary and the
// secondary track (`Track0_` / `Track1_`: `TrackNo` ...
// `ServiceAuthException`), then `Emergency` ... `POS`. The four flags of a
// track from `Assignment` to `PlanPrintFlag` are stored in two bytes each.
// The 253 bytes after `POS` (740-992) are named by no field and kept as the
// record holds them.
//
// New claim: `DateCreated` today, `Region` 100, `Office` the current
// office, track numbers 48 and 49 ('0', '1'), `Sig` on, the two paperwork
// codes, the tracks' claim filing indicators and adjustment codes two
// blanks, all else 0 or empty. `Reset` gives those values on the file the
// record is bound to: a completed claim stays one.
//
// Ids: `ClaimNo` from the signed claim counter (4 bytes at 22).
//
// Region pairs: the seven "CLAIM ..." indexes with their "-GROUP" twins;
// "ACLAIM NO.", "ACLAIM FSD PAT" and "ACLAIM PAT FSD" with their "-OFFICE"
// twins ("ACLAIM PATIENT ID" stands alone).
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"

namespace tekra {

struct ClaimFields {
    ClaimFields();

    RegionVar Region;
    OfficeVar Office;
    LongVar ClaimNo;
    UlongVar PatientId;
    IntVar ClaimType;
    UintVar TreatingDr;
    UintVar BillingDr;
    DateVar DateOfVisit;
    DateVar EndDate;
    DollarVar Total;
    DollarVar Fee0Tot;
    DollarVar EstPayment;
    StringVar Notes0;
    StringVar Notes1;
    StringVar Notes2;
    StringVar Notes3;
    StringVar Firstname;
    StringVar Lastname;
    UintVar Track0_TrackNo;
    UintVar Track0_PlanId;
    UintVar Track0_InsCoId;
    UintVar Track0_InsCoMailId;
    UintVar Track0_Guarantor;
    UintVar Track0_Submissions;
    DateVar Track0_FirstSubmitted;
    DateVar Track0_LastSubmitted;
    DollarVar Track0_EstPymnt;
    DollarVar Track0_AmountPaid;
    DateVar Track0_DatePaid;
    DollarVar Track0_OrthoPayment;
    UintVar Track0_FormNo;
    UintVar Track0_Copies;
    UintVar Track0_Print;
    BoolVar Track0_Assignment;
    BoolVar Track0_Complete;
    BoolVar Track0_SigOnFile;
    BoolVar Track0_PlanPrintFlag;
    StringVar Track0_PreAuthNumber;
    StringVar Track0_ReferralNumber;
    BoolVar Track0_ECSCapable;
    BoolVar Track0_ECSPrint;
    StringVar Track0_ECSPayor;
    DateVar Track0_LastStatusDate;
    UlongVar Track0_EOBCaptureDocId;
    UintVar Track0_PatResp;
    HIPAAPlanTypeVar Track0_PlanSubType;
    StringVar Track0_ClaimAdjCode;
    HIPAAServiceAuthExceptVar Track0_ServiceAuthException;
    UintVar Track1_TrackNo;
    UintVar Track1_PlanId;
    UintVar Track1_InsCoId;
    UintVar Track1_InsCoMailId;
    UintVar Track1_Guarantor;
    UintVar Track1_Submissions;
    DateVar Track1_FirstSubmitted;
    DateVar Track1_LastSubmitted;
    DollarVar Track1_EstPymnt;
    DollarVar Track1_AmountPaid;
    DateVar Track1_DatePaid;
    DollarVar Track1_OrthoPayment;
    UintVar Track1_FormNo;
    UintVar Track1_Copies;
    UintVar Track1_Print;
    BoolVar Track1_Assignment;
    BoolVar Track1_Complete;
    BoolVar Track1_SigOnFile;
    BoolVar Track1_PlanPrintFlag;
    StringVar Track1_PreAuthNumber;
    StringVar Track1_ReferralNumber;
    BoolVar Track1_ECSCapable;
    BoolVar Track1_ECSPrint;
    StringVar Track1_ECSPayor;
    DateVar Track1_LastStatusDate;
    UlongVar Track1_EOBCaptureDocId;
    UintVar Track1_PatResp;
    HIPAAPlanTypeVar Track1_PlanSubType;
    StringVar Track1_ClaimAdjCode;
    HIPAAServiceAuthExceptVar Track1_ServiceAuthException;
    BoolVar Emergency;
    BoolVar PreAuth;
    BoolVar OtherPlan;
    StringVar OtherPlanNotes;
    BoolVar InsCoUsesNea;
    BoolVar EPSDTScreening;
    CharVar SpecPricing;
    DateVar CurrentSeries;
    IntVar Radiographs;
    BoolVar Ortho;
    BoolVar OrthoClaim;
    UintVar OrthoTotMos;
    IntVar MosTreatmentRemain;
    UintVar TotalOrthoPhases;
    UintVar CurrOrthoPhase;
    DateVar AppliancePlacement;
    DateVar BandingDate;
    DollarVar OrthoTotal;
    BoolVar Prosthesis;
    StringVar ProsthesisNotes;
    BoolVar InitialPlacement;
    DateVar PriorPlacement;
    UintVar OtherFac;
    UlongVar InRefDr;
    BoolVar OccupInjury;
    DateVar OccupInjuryDate;
    StringVar InjuryNotes;
    DateVar UnableToWorkFrom;
    DateVar UnableToWorkTo;
    DateVar SimilarIllnessDate;
    BoolVar AutoAccident;
    BoolVar OtherAccident;
    StringVar AutoNotes;
    StringVar OtherAccidentNotes;
    DateVar AccidentDate;
    UlongVar PermanentTeeth;
    UlongVar PrimaryTeeth;
    StringVar DiagCodes0;
    StringVar DiagCodes1;
    StringVar DiagCodes2;
    StringVar DiagCodes3;
    StringVar DiagCodes4;
    StringVar DiagCodes5;
    StringVar DiagCodes6;
    StringVar DiagCodes7;
    StringVar ImageFileNames0;
    StringVar ImageFileNames1;
    StringVar ImageFileNames2;
    BoolVar bImagesEmailed;
    BoolVar Sig;
    StringVar AccidentState;
    HIPAASuppPaperworkVar SuppPaperwork;
    HIPAASuppPaperworkModeVar SuppPaperworkMode;
    StringVar OrigReferenceNum;
    HIPAADelayReasonVar DelayReason;
    DateVar AdmissionDate;
    DateVar DischargeDate;
    DollarVar CoordOfBenDiscountAmt;
    DollarVar CoordOfBenPaidPatAmt;
    StringVar POS;
    OtherFields Others;
};

class BaseCLAIM : public HostRecordBase<BaseCLAIM, ClaimFields> {
  public:
    static constexpr int kRecordType = 31;

    // Flag 0: the open claims; any other: the completed claims.
    explicit BaseCLAIM(int completed = 0)
        : HostRecordBase(completed != 0 ? HostFile::CompletedClaim : HostFile::Claim) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    explicit BaseCLAIM(DBFile& file) : HostRecordBase(file) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    static MemberTable<BaseCLAIM>& Members();

    int RecordType() const override { return kRecordType; }
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);
    void AssignNewId() override;
    void ReleaseId() override;
};

}  // namespace tekra
