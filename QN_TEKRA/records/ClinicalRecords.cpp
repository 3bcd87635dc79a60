/*
 * Gives the clinical record classes their member tables, id handling, medical-history image layout
 * and lab-case index mapping. Each `Members()` wraps one of the constant tables below in a
 * function-local `MemberTable`. Id methods go through `Counter`, which pairs a system-data counter
 * slot with its width, and then through `TakeId` or `GiveIdBack`. `BaseMEDHIST` packs and unpacks
 * its image through `MoveMedHist` instead of the field table. `BaseMEDHISTCONDITIONS` counts keys
 * over one office's key range, and `BaseLABWORK` maps indexes by region.
 */
#include "QN_TEKRA/records/host/ClinicalRecords.h"

#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {
namespace {

// Each table lists the members that the class's `Members()` wraps in its `MemberTable`.
const NamedMember<BaseCHARTCONDITIONS> kChartConditionsMembers[] = {
    TEKRA_MEMBER(BaseCHARTCONDITIONS, UserId1),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, UserId2),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, DateCreated),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, LastUpdate),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, LastUpdateTime),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, ConditionName),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, ConditionId),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, CanChangeMe),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, DrawColor),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, DrawTexture),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, AskSurface),
    TEKRA_MEMBER(BaseCHARTCONDITIONS, DefaultNote),
};

const NamedMember<BaseCHARTEDCONDITION> kChartedConditionMembers[] = {
    TEKRA_MEMBER(BaseCHARTEDCONDITION, UserId1),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, UserId2),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, DateCreated),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, LastUpdate),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, LastUpdateTime),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, ToothNo),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, ClinicalSurfaces),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, ConditionId),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, ConditionName),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, PatientId),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, ChartedDate),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, Chart),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, InitialOrCurrent),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, ChartingDr),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, Notes),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, PNoteId),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, Value),
    TEKRA_MEMBER(BaseCHARTEDCONDITION, SystemId),
};

const NamedMember<BaseMEDHISTCONDITIONS> kMedHistConditionsMembers[] = {
    TEKRA_MEMBER(BaseMEDHISTCONDITIONS, DateCreated),
    TEKRA_MEMBER(BaseMEDHISTCONDITIONS, LastUpdate),
    TEKRA_MEMBER(BaseMEDHISTCONDITIONS, LastUpdateTime),
    TEKRA_MEMBER(BaseMEDHISTCONDITIONS, Id),
    TEKRA_MEMBER(BaseMEDHISTCONDITIONS, Office),
    TEKRA_MEMBER(BaseMEDHISTCONDITIONS, Text),
    TEKRA_MEMBER(BaseMEDHISTCONDITIONS, OrderOfAppearance),
    TEKRA_MEMBER(BaseMEDHISTCONDITIONS, TriggerMedAlerts),
};

// The field table of MEDICAL_HISTORY names these; `Pack` and `Unpack` move
// them themselves, `Region` and `Office` not at all.
const NamedMember<BaseMEDHIST> kMedHistMembers[] = {
    TEKRA_MEMBER(BaseMEDHIST, DateMedHistCreated),
    TEKRA_MEMBER(BaseMEDHIST, LastUpdate),
    TEKRA_MEMBER(BaseMEDHIST, LastUpdateTime),
    TEKRA_MEMBER(BaseMEDHIST, Region),
    TEKRA_MEMBER(BaseMEDHIST, Office),
    TEKRA_MEMBER(BaseMEDHIST, PatId),
    TEKRA_MEMBER(BaseMEDHIST, ConditionType),
    TEKRA_MEMBER(BaseMEDHIST, ResponseType),
    TEKRA_MEMBER(BaseMEDHIST, TriggeredMedAlert),
};

const NamedMember<BaseDRUG> kDrugMembers[] = {
    TEKRA_MEMBER(BaseDRUG, DateCreated),    TEKRA_MEMBER(BaseDRUG, LastUpdate),
    TEKRA_MEMBER(BaseDRUG, LastUpdateTime), TEKRA_MEMBER(BaseDRUG, Id),
    TEKRA_MEMBER(BaseDRUG, Name),           TEKRA_MEMBER(BaseDRUG, Rx),
    TEKRA_MEMBER(BaseDRUG, Quantity),       TEKRA_MEMBER(BaseDRUG, Instructions),
    TEKRA_MEMBER(BaseDRUG, Refill),         TEKRA_MEMBER(BaseDRUG, Text),
    TEKRA_MEMBER(BaseDRUG, Prescribed),     TEKRA_MEMBER(BaseDRUG, TriggerMedAlert),
    TEKRA_MEMBER(BaseDRUG, DEAPrint),
};

const NamedMember<BaseLABWORK> kLabWorkMembers[] = {
    TEKRA_MEMBER(BaseLABWORK, DateCreated),
    TEKRA_MEMBER(BaseLABWORK, LastUpdate),
    TEKRA_MEMBER(BaseLABWORK, LastUpdateTime),
    TEKRA_MEMBER(BaseLABWORK, Region),
    TEKRA_MEMBER(BaseLABWORK, Office),
    TEKRA_MEMBER(BaseLABWORK, CaseNumber),
    TEKRA_MEMBER(BaseLABWORK, LabId),
    TEKRA_MEMBER(BaseLABWORK, PatientId),
    TEKRA_MEMBER(BaseLABWORK, Dr),
    TEKRA_MEMBER(BaseLABWORK, RemRec),
    TEKRA_MEMBER(BaseLABWORK, CaptureDocId),
    TEKRA_MEMBER(BaseLABWORK, Opened),
    TEKRA_MEMBER(BaseLABWORK, Expected),
    TEKRA_MEMBER(BaseLABWORK, Returned),
    TEKRA_MEMBER(BaseLABWORK, Complete),
    TEKRA_MEMBER(BaseLABWORK, Invoice),
    TEKRA_MEMBER(BaseLABWORK, Fee),
    TEKRA_MEMBER(BaseLABWORK, Tooth),
    TEKRA_MEMBER(BaseLABWORK, Color),
    TEKRA_MEMBER(BaseLABWORK, ApptDate),
    TEKRA_MEMBER(BaseLABWORK, Descript),
};

const NamedMember<BaseCPT2DIAGLINK> kCptToDiagMembers[] = {
    TEKRA_MEMBER(BaseCPT2DIAGLINK, DateCreated),    TEKRA_MEMBER(BaseCPT2DIAGLINK, LastUpdate),
    TEKRA_MEMBER(BaseCPT2DIAGLINK, LastUpdateTime), TEKRA_MEMBER(BaseCPT2DIAGLINK, CptCode),
    TEKRA_MEMBER(BaseCPT2DIAGLINK, Diag),
};

// The address comes from `system.CounterAt`; `BaseCHARTCONDITIONS::AssignNewId` treats a null
// address as a counter that could not be taken.
IdCounter Counter(SYSTEMDATA& system, SystemCounter at, CounterKind kind) {
    return {kind, system.CounterAt(at)};
}

// Moves `field` between its member and the image: `pack` writes it.
void Move(DBVar& field, unsigned char* image, int offset, int width, bool pack) {
    // `width` bytes at `image + offset`: the caller supplies both, because no field table is
    // consulted here.
    if (pack)
        field.ToRecord(image + offset, width);
    else
        field.FromRecord(image + offset, width);
}

}  // namespace

MemberTable<BaseCHARTCONDITIONS>& BaseCHARTCONDITIONS::Members() {
    // Built on the first call and shared by every later call and every instance.
    static MemberTable<BaseCHARTCONDITIONS> table{kChartConditionsMembers};
    return table;
}

int BaseCHARTCONDITIONS::Add() {
    // Id 0 is the value `AssignNewId` leaves when the counter failed, so such a record is refused
    // with 0.
    if (ConditionId.Value() == 0) return 0;
    return DBRec::Add();
}

void BaseCHARTCONDITIONS::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    const IdCounter counter = Counter(system, kChartConditionsCounter, CounterKind::kUint32);
    // The caller's current `ConditionId` is passed to `TakeId`, and the stored id is the returned
    // value plus 100. For example, a returned 5 becomes `ConditionId` 105.
    const std::uint32_t taken = TakeId(system, counter, ConditionId.Value());
    // A counter that could not be taken gives 0, which here is no counter
    // value: the condition gets no id.
    const bool failed = counter.address == nullptr || system.LastAdjustFailed();
    ConditionId.SetValue(failed ? 0 : taken + kIdOffset);
    ConditionId.SetStatus(0);
}

void BaseCHARTCONDITIONS::ReleaseId() {
    // Ids below 100 never came from the counter (0 marks a failed take), so nothing is given back.
    // Otherwise the offset is removed first: 105 returns 5.
    if (ConditionId.Value() < kIdOffset) return;
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, Counter(system, kChartConditionsCounter, CounterKind::kUint32),
               ConditionId.Value() - kIdOffset);
}

MemberTable<BaseCHARTEDCONDITION>& BaseCHARTEDCONDITION::Members() {
    static MemberTable<BaseCHARTEDCONDITION> table{kChartedConditionMembers};
    return table;
}

int BaseCHARTEDCONDITION::Add() {
    AssignNewId();
    // `AssignNewId` has just replaced whatever `SystemId` the caller set, so this test sees only
    // the counter's result.
    if (SystemId.Value() == 0) return 0;
    return DBRec::Add();
}

void BaseCHARTEDCONDITION::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    SystemId.SetValue(TakeId(
        system, Counter(system, kChartedConditionCounter, CounterKind::kUint32), SystemId.Value()));
    SystemId.SetStatus(0);
}

void BaseCHARTEDCONDITION::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, Counter(system, kChartedConditionCounter, CounterKind::kUint32),
               SystemId.Value());
}

MemberTable<BaseMEDHISTCONDITIONS>& BaseMEDHISTCONDITIONS::Members() {
    static MemberTable<BaseMEDHISTCONDITIONS> table{kMedHistConditionsMembers};
    return table;
}

void BaseMEDHISTCONDITIONS::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // The counter is a 2-byte one, so the taken value is narrowed to the `UintVar` id's 16 bits.
    Id.SetValue(static_cast<std::uint16_t>(TakeId(
        system, Counter(system, kMedHistConditionsCounter, CounterKind::kUint16), Id.Value())));
    Id.SetStatus(0);
}

void BaseMEDHISTCONDITIONS::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, Counter(system, kMedHistConditionsCounter, CounterKind::kUint16),
               Id.Value());
}

std::uint32_t BaseMEDHISTCONDITIONS::CountKeys(const IndexDefinition& index, std::uint16_t,
                                               std::uint16_t) {
    // Without a bound file there is no key file to count in.
    if (File() == nullptr) return 0;
    std::unique_ptr<BaseMEDHISTCONDITIONS> bound;
    {
        // The suppression lasts only while the second record is built on this record's file, and
        // it ends at the closing brace.
        AutoOpenSuppressed suppressed;
        bound = std::make_unique<BaseMEDHISTCONDITIONS>(*File());
    }
    const std::uint16_t office = CurrentOffice();
    // Only `Office` is set before each key is built, so the two keys differ only in their office
    // part. For office 7 the range runs from office 7's key to office 8's key.
    bound->Office.SetValue(office);
    // Zeroed so that key bytes `BuildKey` does not fill compare equal in both bounds.
    unsigned char low[kMaxKeyLength] = {};
    unsigned char high[kMaxKeyLength] = {};
    bound->BuildKey(index, low, true);
    bound->Office.SetValue(static_cast<std::uint16_t>(office + 1));
    bound->BuildKey(index, high, true);
    return CountKeysInRange(index.keyFileNumber, low, high);
}

MemberTable<BaseMEDHIST>& BaseMEDHIST::Members() {
    static MemberTable<BaseMEDHIST> table{kMedHistMembers};
    return table;
}

namespace {

// `ResponseType` is moved before the switch. On unpack, the switch therefore picks the answer
// layout from the value just read from the image. On pack, it uses the member's current value.
void MoveMedHist(BaseMEDHIST& r, unsigned char* image, bool pack) {
    Move(r.PatId, image, 15, 4, pack);
    Move(r.DateMedHistCreated, image, 5, 2, pack);
    Move(r.ConditionType, image, 19, 2, pack);
    Move(r.ResponseType, image, 21, 2, pack);
    Move(r.TriggeredMedAlert, image, 123, 2, pack);
    Move(r.LastUpdate, image, 7, 2, pack);
    Move(r.LastUpdateTime, image, 9, 2, pack);
    // The three layouts share the bytes from offset 23. For `ResponseType` 1, `NumberAnswer` fills
    // 23-26 and `NumberComment` fills 27-122. For 0, `TextAnswer` fills 23-122 alone.
    switch (r.ResponseType.Value()) {
        case BaseMEDHIST::kTextResponse:
            Move(r.TextAnswer, image, BaseMEDHIST::kAnswerOffset, BaseMEDHIST::kTextAnswerWidth,
                 pack);
            break;
        case BaseMEDHIST::kNumberResponse:
            Move(r.NumberAnswer, image, BaseMEDHIST::kAnswerOffset, 4, pack);
            Move(r.NumberComment, image, BaseMEDHIST::kCommentOffset, BaseMEDHIST::kCommentWidth,
                 pack);
            break;
        // Any response type other than 0 or 1 reads or writes a 2-byte `ChoiceAnswer` at 23 and
        // leaves bytes 25-122 as they are.
        default:
            Move(r.ChoiceAnswer, image, BaseMEDHIST::kAnswerOffset, 2, pack);
            break;
    }
}

}  // namespace

void BaseMEDHIST::Pack(unsigned char* image) {
    // `Region` and `Office` are not in `MoveMedHist`, so a packed image keeps whatever bytes 11-14
    // already held.
    MoveMedHist(*this, image, true);
}

void BaseMEDHIST::Unpack(unsigned char* image) {
    MoveMedHist(*this, image, false);
}

MemberTable<BaseDRUG>& BaseDRUG::Members() {
    static MemberTable<BaseDRUG> table{kDrugMembers};
    return table;
}

void BaseDRUG::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // Same 2-byte counter handling as the medical conditions: the taken value is cut to 16 bits.
    Id.SetValue(static_cast<std::uint16_t>(
        TakeId(system, Counter(system, kDrugCounter, CounterKind::kUint16), Id.Value())));
    Id.SetStatus(0);
}

void BaseDRUG::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, Counter(system, kDrugCounter, CounterKind::kUint16), Id.Value());
}

MemberTable<BaseLABWORK>& BaseLABWORK::Members() {
    static MemberTable<BaseLABWORK> table{kLabWorkMembers};
    return table;
}

void BaseLABWORK::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    CaseNumber.SetValue(
        TakeId(system, Counter(system, kLabWorkCounter, CounterKind::kUint32), CaseNumber.Value()));
    CaseNumber.SetStatus(0);
}

void BaseLABWORK::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, Counter(system, kLabWorkCounter, CounterKind::kUint32), CaseNumber.Value());
}

void BaseLABWORK::SetDefaultOffice(std::int32_t id, std::int32_t) {
    // The second argument is ignored. `id` is truncated to 16 bits for `LabId`, while the region
    // is always the fixed lab region.
    LabId.SetValue(static_cast<std::uint16_t>(id));
    Region.SetValue(kLabRegion);
    Office.SetValue(CurrentOffice());
}

RegionIndex BaseLABWORK::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    // Only the grouped index falls back to the plain one.
    constexpr RegionPair kPair[] = {{2, 3}};
    // Any index other than the one at position 2 is kept as it is. Its region is resolved here:
    // `kCurrentRegion` becomes `GroupIndexSetting()`, and any explicit region passes through
    // unchanged.
    if (File() == nullptr || IndexPosition(*File(), index) != kPair[0].group)
        return {&index, region == kCurrentRegion ? GroupIndexSetting() : region};
    // The index at position 2 is mapped by `MapIndexByRegion` using the single pair {2, 3}.
    return MapIndexByRegion(File(), index, region, kPair);
}

MemberTable<BaseCPT2DIAGLINK>& BaseCPT2DIAGLINK::Members() {
    // This link record has no id methods here, only its member table.
    static MemberTable<BaseCPT2DIAGLINK> table{kCptToDiagMembers};
    return table;
}

}  // namespace tekra
