/*
 * Supplies the member tables of three scheduler record classes, plus id and index handling for the
 * book-room record. Each `Members()` builds its table once, in a function-local static, from the
 * arrays below. Only the book-room record takes and returns ids. It does so through the system
 * record's 16-bit counter at `kSchedulerBookDefCounter`. It also maps index definitions by region
 * through its single region pair.
 */
#include "QN_TEKRA/records/host/SlotNoteRecords.h"

#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// The one region pair given to `MapIndexByRegion` for every book-room index lookup.
constexpr RegionPair kBookDefPairs[] = {{0, 1}};

// None of the three tables lists the `Others` member of its fields struct.
const NamedMember<BaseSCHEDULERBOOKDEF> kBookDefMembers[] = {
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, DateCreated),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, LastUpdate),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, LastUpdateTime),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, RegionId),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, OfficeId),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, Id),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, BookId),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, RoomId),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, DayOfWeek),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, RoomColor),
    TEKRA_MEMBER(BaseSCHEDULERBOOKDEF, TextColor),
};

const NamedMember<BaseSLOTNOTE> kSlotNoteMembers[] = {
    TEKRA_MEMBER(BaseSLOTNOTE, DateCreated),
    TEKRA_MEMBER(BaseSLOTNOTE, LastUpdate),
    TEKRA_MEMBER(BaseSLOTNOTE, LastUpdateTime),
    TEKRA_MEMBER(BaseSLOTNOTE, Note),
    TEKRA_MEMBER(BaseSLOTNOTE, ForegroundColor),
    TEKRA_MEMBER(BaseSLOTNOTE, BackgroundColor),
    TEKRA_MEMBER(BaseSLOTNOTE, Date),
    TEKRA_MEMBER(BaseSLOTNOTE, Room),
    TEKRA_MEMBER(BaseSLOTNOTE, Slot),
};

const NamedMember<BaseRULE_SLOTNOTE> kRuleSlotNoteMembers[] = {
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, Note),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, Room),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, DayOfWeek),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, DayOfMonth),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, Daily),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, StartTime),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, StopTime),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, StartDate),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, EndDate),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, TextColor),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, BackgroundColor),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, BlockedSlot),
    TEKRA_MEMBER(BaseRULE_SLOTNOTE, GroupId),
};

}  // namespace

MemberTable<BaseSCHEDULERBOOKDEF>& BaseSCHEDULERBOOKDEF::Members() {
    // Built from the array on the first call only; every later call returns the same table.
    static MemberTable<BaseSCHEDULERBOOKDEF> table{kBookDefMembers};
    return table;
}

// Takes the next id from the 16-bit counter at byte 78 of the system record's image, passing the
// record's current `Id`. The result is narrowed to 16 bits before it is stored, and the status is
// set to 0.
void BaseSCHEDULERBOOKDEF::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(static_cast<std::uint16_t>(TakeId(
        system, {CounterKind::kUint16, system.CounterAt(kSchedulerBookDefCounter)}, Id.Value())));
    Id.SetStatus(0);
}

// Returns `Id` through the same counter and the same kind that `AssignNewId` uses, so the two
// calls must stay in step.
void BaseSCHEDULERBOOKDEF::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, {CounterKind::kUint16, system.CounterAt(kSchedulerBookDefCounter)},
               Id.Value());
}

// The one-argument override in the header calls this with `kCurrentRegion` and keeps only the
// mapped index.
RegionIndex BaseSCHEDULERBOOKDEF::MapIndexForRegion(const IndexDefinition& index,
                                                    std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kBookDefPairs);
}

MemberTable<BaseSLOTNOTE>& BaseSLOTNOTE::Members() {
    static MemberTable<BaseSLOTNOTE> table{kSlotNoteMembers};
    return table;
}

MemberTable<BaseRULE_SLOTNOTE>& BaseRULE_SLOTNOTE::Members() {
    static MemberTable<BaseRULE_SLOTNOTE> table{kRuleSlotNoteMembers};
    return table;
}

}  // namespace tekra
