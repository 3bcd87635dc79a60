/*
 * Builds the member tables of the ADA fee, scheduler book and web site records. It gives books and
 * web sites their id handling, each drawing from its own counter in the system data: the book
 * counter is 16 bits wide and the web site counter is 32 bits.
 */
#include "QN_TEKRA/records/host/ReferenceRecords.h"

#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

constexpr RegionPair kBookPairs[] = {{0, 1}, {2, 3}};

const NamedMember<BaseADAFEE> kAdaFeeMembers[] = {
    TEKRA_MEMBER(BaseADAFEE, DateCreated),    TEKRA_MEMBER(BaseADAFEE, LastUpdate),
    TEKRA_MEMBER(BaseADAFEE, LastUpdateTime), TEKRA_MEMBER(BaseADAFEE, Code),
    TEKRA_MEMBER(BaseADAFEE, Fee0),           TEKRA_MEMBER(BaseADAFEE, Fee1),
    TEKRA_MEMBER(BaseADAFEE, Fee2),           TEKRA_MEMBER(BaseADAFEE, Fee3),
    TEKRA_MEMBER(BaseADAFEE, Fee4),           TEKRA_MEMBER(BaseADAFEE, Fee5),
};

const NamedMember<BaseSCHEDULERBOOK> kBookMembers[] = {
    TEKRA_MEMBER(BaseSCHEDULERBOOK, DateCreated),    TEKRA_MEMBER(BaseSCHEDULERBOOK, LastUpdate),
    TEKRA_MEMBER(BaseSCHEDULERBOOK, LastUpdateTime), TEKRA_MEMBER(BaseSCHEDULERBOOK, RegionId),
    TEKRA_MEMBER(BaseSCHEDULERBOOK, OfficeId),       TEKRA_MEMBER(BaseSCHEDULERBOOK, Id),
    TEKRA_MEMBER(BaseSCHEDULERBOOK, Title),          TEKRA_MEMBER(BaseSCHEDULERBOOK, Editable),
};

const NamedMember<BaseWEBSITE> kWebSiteMembers[] = {
    TEKRA_MEMBER(BaseWEBSITE, DateCreated),    TEKRA_MEMBER(BaseWEBSITE, LastUpdate),
    TEKRA_MEMBER(BaseWEBSITE, LastUpdateTime), TEKRA_MEMBER(BaseWEBSITE, ID),
    TEKRA_MEMBER(BaseWEBSITE, Name),           TEKRA_MEMBER(BaseWEBSITE, Notes),
};

// Both helpers rebuild the counter descriptor from the system data on each call, so taking an id
// and giving it back address the same counter slot.
IdCounter BookCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint16, system.CounterAt(kSchedulerBookCounter)};
}

IdCounter WebSiteCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint32, system.CounterAt(kWebsiteCounter)};
}

}  // namespace

MemberTable<BaseADAFEE>& BaseADAFEE::Members() {
    static MemberTable<BaseADAFEE> table{kAdaFeeMembers};
    return table;
}

MemberTable<BaseSCHEDULERBOOK>& BaseSCHEDULERBOOK::Members() {
    static MemberTable<BaseSCHEDULERBOOK> table{kBookMembers};
    return table;
}

MemberTable<BaseWEBSITE>& BaseWEBSITE::Members() {
    static MemberTable<BaseWEBSITE> table{kWebSiteMembers};
    return table;
}

// TakeId's result is narrowed to 16 bits, matching the 2-byte counter. Only the value is set; the
// member's status is left as it was.
void BaseSCHEDULERBOOK::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(static_cast<std::uint16_t>(TakeId(system, BookCounter(system), Id.Value())));
}

void BaseSCHEDULERBOOK::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, BookCounter(system), Id.Value());
}

// Keeps only the low 16 bits of id, so 65537 becomes 1. It then overwrites RegionId with the fixed
// 100 and OfficeId with whatever office is current at the call.
void BaseSCHEDULERBOOK::SetId(std::uint32_t id) {
    Id.SetValue(static_cast<std::uint16_t>(id));
    RegionId.SetValue(kBookRegion);
    OfficeId.SetValue(CurrentOffice());
}

// Pairs 0 with 1 (the two id indexes) and 2 with 3 (the two title indexes).
RegionIndex BaseSCHEDULERBOOK::MapIndexForRegion(const IndexDefinition& index,
                                                 std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kBookPairs);
}

void BaseWEBSITE::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    ID.SetValue(TakeId(system, WebSiteCounter(system), ID.Value()));
}

// ID keeps its value after it is handed back to the 32-bit counter.
void BaseWEBSITE::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, WebSiteCounter(system), ID.Value());
}

}  // namespace tekra
