/*
 * Maps the transaction record between its members and the host file's record image. Each field
 * definition is tied to a member and a view, and the record's code and kind decide which groups of
 * fields take part. `EntryFor` resolves a definition to its entry, and `Transfer` walks the file's
 * fields through it. `Unpack` runs two passes so that the common fields set `Code` and `IAE`
 * before the other views are chosen. The class also picks region indexes from a fixed pair table,
 * takes and returns ids from the system transaction counter, and supplies the key test for three
 * transaction indexes.
 */
#include "QN_TEKRA/records/host/Transaction.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>

#include "QN_TEKRA/data/KeyImage.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/records/host/HostRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/RegionPairs.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// Codes from 4000 to 9,999,999 count as production, except the two hundred-blocks 9600–9699 and
// 9800–9899 that `IsProductionCode` cuts out; every other code takes the credit view.
constexpr std::uint32_t kFirstProductionCode = 4000;
constexpr std::uint32_t kLastProductionCode = 9'999'999;
// The two unnumbered entries, told apart by their offsets.
constexpr std::int32_t kClinicalTeethOffset = 57;
constexpr std::int32_t kClinicalSurfacesOffset = 61;

// Plain index and its "-GROUP" twin, by place in the index table.
constexpr RegionPair kRegionPairs[] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {11, 12}};

// One key test: the index name it applies to and the `IAE` characters that pass for it.
struct KeyTestRule {
    const char* index;
    const char* kinds;
};
// Looked up by exact index name in `HostTransactionKeyTest`; e.g. a key on "TRANS ACTUAL OR INS"
// passes with kind 'A' or 'L' and fails with 'B'.
constexpr KeyTestRule kKeyTestRules[] = {
    {"TRANS TREATMENT", "EPS"},
    {"TRANS ACTUAL OR INS", "AL"},
    {"TRANS BUDGET PLAN", "B"},
};

}  // namespace

// Defaults of a new transaction: dated today, kind 'A', sent to insurance, patient responsibility
// 48, insurance indicator blank; `Reset` relies on these to clear a record.
TransFields::TransFields() {
    Date.SetDate(SYSDATE::Today());
    IAE.SetValue('A');
    Prod_SendIns.SetValue(true);
    Prod_PatResp.SetValue(48);
    Prod_InsInd.SetValue(' ');
    EncounterId = "Not Available";
}

// Binds to the host transaction file and opens it on first use when that file is known; without it
// the record stays unbound and `File()` is null, which `GetFieldVar` and `Transfer` treat as
// having no fields.
BaseTRANS::BaseTRANS() {
    if (DBFile* file = HostDBFile(HostFile::Transaction)) {
        BindFile(*file);
        OpenOnFirstUse(*file);
    }
    DateCreated.SetDate(SYSDATE::Today());
}

// Binds to the given file without the open-on-first-use step; `Reset` and `HostTransactionKeyTest`
// build their scratch records this way.
BaseTRANS::BaseTRANS(DBFile& file) : DBRec(file) {
    DateCreated.SetDate(SYSDATE::Today());
}

// Example: 4500 and 9700 are production; 9650, 9850 and 3999 are not, so those records unpack and
// pack the credit fields.
bool BaseTRANS::IsProductionCode(std::uint32_t code) {
    return code >= kFirstProductionCode && code <= kLastProductionCode &&
           !(code >= 9600 && code <= 9699) && !(code >= 9800 && code <= 9899);
}

// Returns the static entry for a field definition, or null. Numbered fields are found by a linear
// scan of `kEntries`, the first match winning, while id 0 goes to the offset rule. Each entry's
// `get` yields the member of the record it is given, so one table serves every instance.
const BaseTRANS::FieldEntry* BaseTRANS::EntryFor(const FieldDefinition& field) {
    static const FieldEntry kEntries[] = {
        {40300, [](BaseTRANS& r) -> DBVar* { return &r.DateCreated; }, View::Common},
        {40301, [](BaseTRANS& r) -> DBVar* { return &r.LastUpdate; }, View::Common},
        {40302, [](BaseTRANS& r) -> DBVar* { return &r.LastUpdateTime; }, View::Common},
        {40303, [](BaseTRANS& r) -> DBVar* { return &r.Region; }, View::Common},
        {40304, [](BaseTRANS& r) -> DBVar* { return &r.Office; }, View::Common},
        {40305, [](BaseTRANS& r) -> DBVar* { return &r.TransId; }, View::Common},
        {40306, [](BaseTRANS& r) -> DBVar* { return &r.Code; }, View::Common},
        {40307, [](BaseTRANS& r) -> DBVar* { return &r.Id; }, View::Common},
        {40308, [](BaseTRANS& r) -> DBVar* { return &r.Date; }, View::Common},
        {40309, [](BaseTRANS& r) -> DBVar* { return &r.IAE; }, View::Common},
        {40310, [](BaseTRANS& r) -> DBVar* { return &r.Amount; }, View::Common},
        {40311, [](BaseTRANS& r) -> DBVar* { return &r.FundsDr; }, View::Common},
        {40312, [](BaseTRANS& r) -> DBVar* { return &r.ProductionDr; }, View::Common},
        {40313, [](BaseTRANS& r) -> DBVar* { return &r.CreditId; }, View::Common},
        {40314, [](BaseTRANS& r) -> DBVar* { return &r.CreditSeqNo; }, View::Common},
        {40315, [](BaseTRANS& r) -> DBVar* { return &r.ClaimNo; }, View::Common},
        {40316, [](BaseTRANS& r) -> DBVar* { return &r.PlanId; }, View::Common},
        {40317, [](BaseTRANS& r) -> DBVar* { return &r.SecPlanId; }, View::Common},
        {40358, [](BaseTRANS& r) -> DBVar* { return &r.Notes; }, View::Common},
        {40359, [](BaseTRANS& r) -> DBVar* { return &r.LinkedCode; }, View::Common},
        {40360, [](BaseTRANS& r) -> DBVar* { return &r.DiagCode[0]; }, View::Common},
        {40361, [](BaseTRANS& r) -> DBVar* { return &r.DiagCode[1]; }, View::Common},
        {40362, [](BaseTRANS& r) -> DBVar* { return &r.DiagCode[2]; }, View::Common},
        {40363, [](BaseTRANS& r) -> DBVar* { return &r.DiagCode[3]; }, View::Common},
        {40364, [](BaseTRANS& r) -> DBVar* { return &r.DiagCode[4]; }, View::Common},
        {40365, [](BaseTRANS& r) -> DBVar* { return &r.DiagCode[5]; }, View::Common},
        {40366, [](BaseTRANS& r) -> DBVar* { return &r.DiagCode[6]; }, View::Common},
        {40367, [](BaseTRANS& r) -> DBVar* { return &r.DiagCode[7]; }, View::Common},
        {40368, [](BaseTRANS& r) -> DBVar* { return &r.RTUTime; }, View::Common},
        {40369, [](BaseTRANS& r) -> DBVar* { return &r.UserId; }, View::Common},
        {40370, [](BaseTRANS& r) -> DBVar* { return &r.PNoteId; }, View::Common},
        {40371, [](BaseTRANS& r) -> DBVar* { return &r._ulWriteOffTransId; }, View::Common},
        {40372, [](BaseTRANS& r) -> DBVar* { return &r.TOS; }, View::Common},
        {40373, [](BaseTRANS& r) -> DBVar* { return &r.POS; }, View::Common},
        {40374, [](BaseTRANS& r) -> DBVar* { return &r.AnesthesiaUnits; }, View::Common},
        {40375, [](BaseTRANS& r) -> DBVar* { return &r.DiscountAmt; }, View::Common},
        {40330, [](BaseTRANS& r) -> DBVar* { return &r.EncounterId; }, View::Common},
        {40318, [](BaseTRANS& r) -> DBVar* { return &r.TP_Group; }, View::TreatmentGroup},
        {40319, [](BaseTRANS& r) -> DBVar* { return &r.TP_Accepted; }, View::TreatmentGroup},
        {40320, [](BaseTRANS& r) -> DBVar* { return &r.Actual_CallBack; }, View::CallBack},
        {40321, [](BaseTRANS& r) -> DBVar* { return &r.Credit_TotalAmt; }, View::Credit},
        {40322, [](BaseTRANS& r) -> DBVar* { return &r.Credit_LastSeqNo; }, View::Credit},
        {40323, [](BaseTRANS& r) -> DBVar* { return &r.Credit_PartOfInsChk; }, View::Credit},
        {40324, [](BaseTRANS& r) -> DBVar* { return &r.Credit_CheckNo; }, View::Credit},
        {40325, [](BaseTRANS& r) -> DBVar* { return &r.Credit_BankNo; }, View::Credit},
        {40326, [](BaseTRANS& r) -> DBVar* { return &r.Credit_PartialPayToBP; }, View::Credit},
        {40327, [](BaseTRANS& r) -> DBVar* { return &r.Credit_AcctBal; }, View::Credit},
        {40328, [](BaseTRANS& r) -> DBVar* { return &r.Credit_InsBal; }, View::Credit},
        {40329, [](BaseTRANS& r) -> DBVar* { return &r.Credit_VisaNetTransRec; }, View::Credit},
        {40331, [](BaseTRANS& r) -> DBVar* { return &r.Prod_ToothNo; }, View::Production},
        {40332, [](BaseTRANS& r) -> DBVar* { return &r.Prod_Surface; }, View::Production},
        {40333, [](BaseTRANS& r) -> DBVar* { return &r.Prod_InsPays; }, View::Production},
        {40334, [](BaseTRANS& r) -> DBVar* { return &r.Prod_PrimPays; }, View::Production},
        {40335, [](BaseTRANS& r) -> DBVar* { return &r.Prod_AgeDate; }, View::Production},
        {40336, [](BaseTRANS& r) -> DBVar* { return &r.Prod_SendIns; }, View::Production},
        {40337, [](BaseTRANS& r) -> DBVar* { return &r.Prod_PrimDed; }, View::Production},
        {40338, [](BaseTRANS& r) -> DBVar* { return &r.Prod_SecDed; }, View::Production},
        {40339, [](BaseTRANS& r) -> DBVar* { return &r.Prod_Tax; }, View::Production},
        {40340, [](BaseTRANS& r) -> DBVar* { return &r.Prod_Taxable; }, View::Production},
        {40341, [](BaseTRANS& r) -> DBVar* { return &r.Prod_EstMode0; }, View::Production},
        {40342, [](BaseTRANS& r) -> DBVar* { return &r.Prod_EstMode1; }, View::Production},
        {40343, [](BaseTRANS& r) -> DBVar* { return &r.Prod_PCIDateIsInitialPlacement; },
         View::Production},
        {40344, [](BaseTRANS& r) -> DBVar* { return &r.Prod_PCIPlacementDate; }, View::Production},
        {40345, [](BaseTRANS& r) -> DBVar* { return &r.Prod_InsInd; }, View::Production},
        {40346, [](BaseTRANS& r) -> DBVar* { return &r.Prod_PatResp; }, View::Production},
        {40347, [](BaseTRANS& r) -> DBVar* { return &r.Prod_ICM; }, View::Production},
        {40348, [](BaseTRANS& r) -> DBVar* { return &r.Prod_Fee0Amt; }, View::Production},
        {40349, [](BaseTRANS& r) -> DBVar* { return &r.Prod_WriteOff0; }, View::Production},
        {40350, [](BaseTRANS& r) -> DBVar* { return &r.Prod_WriteOff1; }, View::Production},
        {40351, [](BaseTRANS& r) -> DBVar* { return &r.Prod_FromTP; }, View::Production},
        {40352, [](BaseTRANS& r) -> DBVar* { return &r.Prod_InspectedByChart; }, View::Production},
        {40353, [](BaseTRANS& r) -> DBVar* { return &r.Prod_RiskWO0; }, View::Production},
        {40554, [](BaseTRANS& r) -> DBVar* { return &r.Prod_RiskWO1; }, View::Production},
        {40356, [](BaseTRANS& r) -> DBVar* { return &r.Prod_QuadCode; }, View::Production},
        {40355, [](BaseTRANS& r) -> DBVar* { return &r.Prod_LabCaseId; }, View::Production},
        {40357, [](BaseTRANS& r) -> DBVar* { return &r.Prod_DiscStatus; }, View::Production},
    };
    // Function-local statics, so the pointers returned below stay valid for the life of the
    // program.
    static const FieldEntry kClinicalTeeth = {
        0, [](BaseTRANS& r) -> DBVar* { return &r.Prod_ClinicalTeeth; }, View::Production};
    static const FieldEntry kClinicalSurfaces = {
        0, [](BaseTRANS& r) -> DBVar* { return &r.Prod_ClinicalSurfaces; }, View::Production};
    // Example: a definition with id 0 and offset 61 yields the clinical-surfaces entry; id 0 at
    // offset 60 yields null and the field is skipped.
    if (field.fieldId == 0) {
        if (field.recordOffset == kClinicalTeethOffset) return &kClinicalTeeth;
        if (field.recordOffset == kClinicalSurfacesOffset) return &kClinicalSurfaces;
        return nullptr;
    }
    for (const FieldEntry& entry : kEntries)
        if (entry.fieldId == field.fieldId) return &entry;
    return nullptr;
}

// Null for an unbound record, a file without field definitions, an index outside 0 to
// `FieldCount() - 1`, or a field with no entry.
DBVar* BaseTRANS::GetFieldVar(std::int32_t field) {
    if (File() == nullptr || File()->Fields() == nullptr || field < 0 ||
        field >= File()->FieldCount())
        return nullptr;
    const FieldEntry* entry = EntryFor(File()->Fields()[field]);
    return entry ? entry->get(*this) : nullptr;
}

// Which views take part given the current member values: credit and production split on `Code`,
// callback and treatment group on `IAE`; e.g. code 5000 with kind 'A' picks common, production and
// callback.
bool BaseTRANS::Chosen(View view) const {
    switch (view) {
        case View::Common:
            return true;
        case View::Credit:
            return !IsProductionCode(Code.Value());
        case View::Production:
            return IsProductionCode(Code.Value());
        case View::CallBack:
            return IAE.Value() == 'A';
        case View::TreatmentGroup:
            return IAE.Value() != 'A';
    }
    return false;
}

// Copies each field between `image` and its member, in the file's field order. A field is skipped
// when its width is not positive, its offset is negative, or it would reach past `RecordLength()`
// (e.g. offset 120, width 10 in a 128-byte record). It is also skipped when it has no entry or
// `pick` rejects its view. `image` must hold at least `RecordLength()` bytes.
template <class Pick>
void BaseTRANS::Transfer(unsigned char* image, bool unpack, Pick pick) {
    if (File() == nullptr || File()->Fields() == nullptr) return;
    for (int i = 0; i < File()->FieldCount(); ++i) {
        const FieldDefinition& field = File()->Fields()[i];
        if (field.width <= 0 || field.recordOffset < 0 ||
            field.recordOffset + field.width > RecordLength())
            continue;
        const FieldEntry* entry = EntryFor(field);
        if (entry == nullptr || !pick(entry->view)) continue;
        DBVar* member = entry->get(*this);
        if (unpack)
            member->FromRecord(image + field.recordOffset, field.width);
        else
            member->ToRecord(image + field.recordOffset, field.width);
    }
}

void BaseTRANS::Unpack(unsigned char* image) {
    // The common fields first: `Code` and `IAE` choose the views.
    Transfer(image, true, [](View view) { return view == View::Common; });
    // `Chosen` is asked per field here, after the common pass; members of views not chosen keep
    // whatever values they had before.
    Transfer(image, true, [this](View view) { return view != View::Common && Chosen(view); });
}

// Writes the common fields and the chosen views only; the bytes of other views' fields stay as
// they were in `image`.
void BaseTRANS::Pack(unsigned char* image) {
    Transfer(image, false, [this](View view) { return Chosen(view); });
}

// Clears the record to a freshly built one on the same file, or a default-built one when unbound.
// The scratch record is built while `AutoOpenSuppressed` is alive, then copied in through `Assign`
// and the `TransFields` assignment, so the members take the constructor defaults. Finally the
// record is flagged new.
void BaseTRANS::Reset() {
    std::unique_ptr<BaseTRANS> fresh;
    {
        AutoOpenSuppressed suppressed;
        fresh = File() ? std::make_unique<BaseTRANS>(*File()) : std::make_unique<BaseTRANS>();
    }
    Assign(*fresh);
    static_cast<TransFields&>(*this) = *fresh;
    NewRecordFlag = 1;
}

// Uses the current region, `kCurrentRegion`.
const IndexDefinition& BaseTRANS::MapIndexForRegion(const IndexDefinition& index) {
    return MapIndexForRegion(index, kCurrentRegion);
}

// Dereferences the index that `MapIndexByRegion` picks from `kRegionPairs`. E.g. the index at
// table place 3 becomes place 2 with region 0 and stays 3 with region 5. Places 8 to 10 are in no
// pair and come back as given.
const IndexDefinition& BaseTRANS::MapIndexForRegion(const IndexDefinition& index,
                                                    std::uint16_t region) {
    return *MapIndexByRegion(File(), index, region, kRegionPairs).index;
}

// Takes a new id from the system data's transaction counter, handled as a 32-bit counter, passing
// the current `TransId`; `ReleaseId` hands an id back to the same counter.
void BaseTRANS::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    TransId.SetValue(
        TakeId(system, {CounterKind::kUint32, system.CounterAt(kTransCounter)}, TransId.Value()));
}

void BaseTRANS::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, {CounterKind::kUint32, system.CounterAt(kTransCounter)}, TransId.Value());
}

// True when the key's segment is a character listed in the rule for that index name. An index with
// no rule shows a message and fails. A missing registered file, a null key, an unreadable segment,
// a non-character value or '\0' fails without a message.
bool HostTransactionKeyTest(const IndexDefinition& index, const unsigned char* key, int segment) {
    AutoOpenSuppressed suppressed;
    const KeyTestRule* rule = nullptr;
    for (const KeyTestRule& candidate : kKeyTestRules)
        if (index.name != nullptr && std::string_view(index.name) == candidate.index)
            rule = &candidate;
    if (rule == nullptr) {
        ShowLibraryMessage(kNoValidKeyTestText, platform::MB_OK);
        return false;
    }
    DBFile* file = RegisteredFileNamed(kTransRecordName);
    KeyValue value(' ');
    if (file == nullptr || key == nullptr || !KeySegmentToValue(index, segment, key, value) ||
        value.GetKind() != KeyValue::Kind::Character || value.Character() == '\0')
        return false;
    // The character goes through the record's `IAE` field and is compared as stored there.
    BaseTRANS record(*file);
    record.IAE.SetValue(value.Character());
    return std::string_view(rule->kinds).find(record.IAE.Value()) != std::string_view::npos;
}

}  // namespace tekra
