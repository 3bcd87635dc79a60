/*
 * Supplies the per-class behaviour of five note-style record classes: member tables, default
 * values for new records, ids taken from and given back to counters in SYSTEMDATA, and region
 * index mapping. Each Members() builds its table once, on first call, from the matching array
 * below. Report manager records are packed and unpacked by hand, with a common head and two
 * alternative tails chosen by RecType. Every id function goes through SystemData() and a counter
 * found with CounterAt.
 */
#include "QN_TEKRA/records/host/NoteRecords.h"

#include "QN_TEKRA/records/host/GroupUserInfo.h"
#include "QN_TEKRA/records/host/OfficeRecords.h"
#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// Pair tables for MapIndexByRegion, used by the reminder, report manager and user-selected
// classes: one, three and two pairs.
constexpr RegionPair kMemoPairs[] = {{0, 1}};
constexpr RegionPair kRptMgrPairs[] = {{0, 1}, {2, 3}, {4, 5}};
constexpr RegionPair kUserSelectedPairs[] = {{0, 1}, {2, 3}};

// The order of each member array is the order its MemberTable receives.
const NamedMember<BasePROGNOTES> kProgNotesMembers[] = {
    TEKRA_MEMBER(BasePROGNOTES, DateCreated),    TEKRA_MEMBER(BasePROGNOTES, LastUpdate),
    TEKRA_MEMBER(BasePROGNOTES, LastUpdateTime), TEKRA_MEMBER(BasePROGNOTES, Region),
    TEKRA_MEMBER(BasePROGNOTES, Office),         TEKRA_MEMBER(BasePROGNOTES, SystemId),
    TEKRA_MEMBER(BasePROGNOTES, PatientId),      TEKRA_MEMBER(BasePROGNOTES, Date),
    TEKRA_MEMBER(BasePROGNOTES, Reference),      TEKRA_MEMBER(BasePROGNOTES, AdaCode),
    TEKRA_MEMBER(BasePROGNOTES, Type),           TEKRA_MEMBER(BasePROGNOTES, Reuse),
    TEKRA_MEMBER(BasePROGNOTES, ToothNo),        TEKRA_MEMBER(BasePROGNOTES, Surface),
    TEKRA_MEMBER(BasePROGNOTES, Provider),       TEKRA_MEMBER(BasePROGNOTES, UserName),
    TEKRA_MEMBER(BasePROGNOTES, FileName1),      TEKRA_MEMBER(BasePROGNOTES, FileName2),
    TEKRA_MEMBER(BasePROGNOTES, Time),           TEKRA_MEMBER(BasePROGNOTES, Note),
    TEKRA_MEMBER(BasePROGNOTES, UseAsDefault),   TEKRA_MEMBER(BasePROGNOTES, Condition),
    TEKRA_MEMBER(BasePROGNOTES, Mode),           TEKRA_MEMBER(BasePROGNOTES, WatchType),
    TEKRA_MEMBER(BasePROGNOTES, TransId),        TEKRA_MEMBER(BasePROGNOTES, ForInitialChart),
    TEKRA_MEMBER(BasePROGNOTES, HasImages),
};

const NamedMember<BaseRX> kRxMembers[] = {
    TEKRA_MEMBER(BaseRX, DateCreated),    TEKRA_MEMBER(BaseRX, LastUpdate),
    TEKRA_MEMBER(BaseRX, LastUpdateTime), TEKRA_MEMBER(BaseRX, Region),
    TEKRA_MEMBER(BaseRX, Office),         TEKRA_MEMBER(BaseRX, DrugId),
    TEKRA_MEMBER(BaseRX, PatientId),      TEKRA_MEMBER(BaseRX, Dr),
    TEKRA_MEMBER(BaseRX, DrName),         TEKRA_MEMBER(BaseRX, Date),
    TEKRA_MEMBER(BaseRX, Time),           TEKRA_MEMBER(BaseRX, DrugName),
    TEKRA_MEMBER(BaseRX, Quantity),       TEKRA_MEMBER(BaseRX, Rx),
    TEKRA_MEMBER(BaseRX, Refill),         TEKRA_MEMBER(BaseRX, Instructions),
    TEKRA_MEMBER(BaseRX, UserName),       TEKRA_MEMBER(BaseRX, VoidDate),
    TEKRA_MEMBER(BaseRX, Text),
};

const NamedMember<BaseREMINDER> kReminderMembers[] = {
    TEKRA_MEMBER(BaseREMINDER, DateCreated),
    TEKRA_MEMBER(BaseREMINDER, LastUpdate),
    TEKRA_MEMBER(BaseREMINDER, LastUpdateTime),
    TEKRA_MEMBER(BaseREMINDER, Region),
    TEKRA_MEMBER(BaseREMINDER, Office),
    TEKRA_MEMBER(BaseREMINDER, Id),
    TEKRA_MEMBER(BaseREMINDER, PatId),
    TEKRA_MEMBER(BaseREMINDER, AcctId),
    TEKRA_MEMBER(BaseREMINDER, ContactId),
    TEKRA_MEMBER(BaseREMINDER, LabId),
    TEKRA_MEMBER(BaseREMINDER, LoggedBy),
    TEKRA_MEMBER(BaseREMINDER, From),
    TEKRA_MEMBER(BaseREMINDER, To),
    TEKRA_MEMBER(BaseREMINDER, TimeLogged),
    TEKRA_MEMBER(BaseREMINDER, AppearDate),
    TEKRA_MEMBER(BaseREMINDER, AppearFreq),
    TEKRA_MEMBER(BaseREMINDER, NextAppear),
    TEKRA_MEMBER(BaseREMINDER, Topic),
    TEKRA_MEMBER(BaseREMINDER, Acknowledge),
    TEKRA_MEMBER(BaseREMINDER, Message),
    TEKRA_MEMBER(BaseREMINDER, _bFromHandHeld),
};

const NamedMember<BaseRPTMGR> kRptMgrMembers[] = {
    TEKRA_MEMBER(BaseRPTMGR, DateCreated),      TEKRA_MEMBER(BaseRPTMGR, LastUpdate),
    TEKRA_MEMBER(BaseRPTMGR, LastUpdateTime),   TEKRA_MEMBER(BaseRPTMGR, Region),
    TEKRA_MEMBER(BaseRPTMGR, Office),           TEKRA_MEMBER(BaseRPTMGR, GroupNo),
    TEKRA_MEMBER(BaseRPTMGR, RecType),          TEKRA_MEMBER(BaseRPTMGR, Parent_NextRun),
    TEKRA_MEMBER(BaseRPTMGR, Parent_Descr),     TEKRA_MEMBER(BaseRPTMGR, Parent_Freq),
    TEKRA_MEMBER(BaseRPTMGR, Parent_LastSeqNo), TEKRA_MEMBER(BaseRPTMGR, Child_Id),
    TEKRA_MEMBER(BaseRPTMGR, Child_SeqNo),      TEKRA_MEMBER(BaseRPTMGR, Child_Descr),
    TEKRA_MEMBER(BaseRPTMGR, UserId),           TEKRA_MEMBER(BaseRPTMGR, UserName),
};

const NamedMember<BaseUSELECT> kUserSelectedMembers[] = {
    TEKRA_MEMBER(BaseUSELECT, DateCreated),    TEKRA_MEMBER(BaseUSELECT, LastUpdate),
    TEKRA_MEMBER(BaseUSELECT, LastUpdateTime), TEKRA_MEMBER(BaseUSELECT, Region),
    TEKRA_MEMBER(BaseUSELECT, Office),         TEKRA_MEMBER(BaseUSELECT, ReportId),
    TEKRA_MEMBER(BaseUSELECT, ReportType),     TEKRA_MEMBER(BaseUSELECT, ReportTitle),
    TEKRA_MEMBER(BaseUSELECT, FileName),
};

// The report manager's image places (see the header).
struct Place {
    // Byte offset into the record image and byte width of one field.
    int offset;
    int width;
};
// The three stamps sit back to back at bytes 5-6, 7-8 and 9-10, followed by region at 11 and
// office at 13.
constexpr Place kStamps[] = {{5, 2}, {7, 2}, {9, 2}};
constexpr Place kRegion{11, 2}, kOffice{13, 2}, kGroupNo{15, 2}, kRecType{17, 1};
constexpr Place kUserId{84, 4}, kUserName{88, 8};
// Parent and child tails both start at offset 18 and overlap. The parent tail ends at 63 (20+41 =
// 61, 61+1 = 62, 62+2 = 64) and the child tail at 62 (22+41 = 63); user id and name at 84 and 88
// lie past both.
constexpr Place kParentNextRun{18, 2}, kParentDescr{20, 41}, kParentFreq{61, 1},
    kParentLastSeqNo{62, 2};
constexpr Place kChildId{18, 2}, kChildSeqNo{20, 2}, kChildDescr{22, 41};

// pack true writes the member into the image and false reads it out, at the same place either way.
void Move(DBVar& field, unsigned char* image, Place place, bool pack) {
    if (pack)
        field.ToRecord(image + place.offset, place.width);
    else
        field.FromRecord(image + place.offset, place.width);
}

void MoveRptMgr(BaseRPTMGR& r, unsigned char* image, bool pack) {
    Move(r.DateCreated, image, kStamps[0], pack);
    Move(r.LastUpdate, image, kStamps[1], pack);
    Move(r.LastUpdateTime, image, kStamps[2], pack);
    Move(r.Region, image, kRegion, pack);
    Move(r.Office, image, kOffice, pack);
    Move(r.GroupNo, image, kGroupNo, pack);
    // RecType is moved before the branch: on unpack the value just read from byte 17 picks the
    // tail, and on pack the member's current value does.
    Move(r.RecType, image, kRecType, pack);
    Move(r.UserId, image, kUserId, pack);
    Move(r.UserName, image, kUserName, pack);
    // Nonzero RecType selects the child layout and zero the parent layout; the other layout's
    // members are neither written nor read.
    if (r.RecType.Value() != 0) {
        Move(r.Child_Id, image, kChildId, pack);
        Move(r.Child_SeqNo, image, kChildSeqNo, pack);
        Move(r.Child_Descr, image, kChildDescr, pack);
    } else {
        Move(r.Parent_NextRun, image, kParentNextRun, pack);
        Move(r.Parent_Descr, image, kParentDescr, pack);
        Move(r.Parent_Freq, image, kParentFreq, pack);
        Move(r.Parent_LastSeqNo, image, kParentLastSeqNo, pack);
    }
}

// Takes a 16-bit id from the given counter, passing the field's current value to TakeId, then
// stores it with status 0 and returns it.
std::uint16_t TakeReportId(UintVar& id, SystemCounter at) {
    SYSTEMDATA& system = SystemData();
    const auto value = static_cast<std::uint16_t>(
        TakeId(system, {CounterKind::kUint16, system.CounterAt(at)}, id.Value()));
    id.SetValue(value);
    id.SetStatus(0);
    return value;
}

std::uint16_t GiveReportIdBack(const UintVar& id, SystemCounter at) {
    SYSTEMDATA& system = SystemData();
    // Returns what AdjustUintCounter returns; the id field is only read.
    return system.AdjustUintCounter(system.CounterAt(at), id.Value(), 1, 0);
}

}  // namespace

MemberTable<BasePROGNOTES>& BasePROGNOTES::Members() {
    // Built on the first call and shared by every later call.
    static MemberTable<BasePROGNOTES> table{kProgNotesMembers};
    return table;
}

void BasePROGNOTES::Defaults() {
    // Both dates come from today, and the user name from the current user.
    DateCreated.SetDate(SYSDATE::Today());
    Date.SetDate(SYSDATE::Today());
    Time.SetNow();
    UserName = UserNameOfCurrentUser();
}

void BasePROGNOTES::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    SystemId.SetValue(TakeId(system, {CounterKind::kUint32, system.CounterAt(kProgNotesCounter)},
                             SystemId.Value()));
    SystemId.SetStatus(0);
}

void BasePROGNOTES::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, {CounterKind::kUint32, system.CounterAt(kProgNotesCounter)},
               SystemId.Value());
}

MemberTable<BaseRX>& BaseRX::Members() {
    static MemberTable<BaseRX> table{kRxMembers};
    return table;
}

void BaseRX::Defaults() {
    DateCreated.SetDate(SYSDATE::Today());
    Date.SetDate(SYSDATE::Today());
    Time.SetNow();
    UserName = UserNameOfCurrentUser();
}

MemberTable<BaseREMINDER>& BaseREMINDER::Members() {
    static MemberTable<BaseREMINDER> table{kReminderMembers};
    return table;
}

void BaseREMINDER::Defaults() {
    const SYSDATE today = SYSDATE::Today();
    DateCreated.SetDate(today);
    TimeLogged.SetNow();
    // Appear and next-appear dates are one day serial after today: a today serial of 40000 gives
    // 40001, cast back to 16 bits.
    AppearDate.SetSerial(static_cast<std::uint16_t>(today.Serial() + 1));
    NextAppear.SetSerial(static_cast<std::uint16_t>(today.Serial() + 1));
    LoggedBy = UserNameOfCurrentUser();
}

void BaseREMINDER::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(
        TakeId(system, {CounterKind::kUint32, system.CounterAt(kReminderCounter)}, Id.Value()));
    Id.SetStatus(0);
}

void BaseREMINDER::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, {CounterKind::kUint32, system.CounterAt(kReminderCounter)}, Id.Value());
}

RegionIndex BaseREMINDER::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kMemoPairs);
}

MemberTable<BaseRPTMGR>& BaseRPTMGR::Members() {
    static MemberTable<BaseRPTMGR> table{kRptMgrMembers};
    return table;
}

void BaseRPTMGR::Defaults() {
    // CurrentUser is null while the load-time objects are not built; UserId then keeps its value,
    // and only the user name is set.
    if (const BaseGROUPUSERINFO* user = CurrentUser()) {
        UserId.SetValue(user->Id.Value());
        UserId.SetStatus(user->Id.Status());
    }
    UserName = UserNameOfCurrentUser();
}

void BaseRPTMGR::Pack(unsigned char* image) {
    // Pack and Unpack share MoveRptMgr, so the image layout is stated once for both directions.
    MoveRptMgr(*this, image, true);
}

void BaseRPTMGR::Unpack(unsigned char* image) {
    MoveRptMgr(*this, image, false);
}

void BaseRPTMGR::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // GroupNo uses a 16-bit counter, unlike the 32-bit ids of progress notes and reminders.
    GroupNo.SetValue(static_cast<std::uint16_t>(
        TakeId(system, {CounterKind::kUint16, system.CounterAt(kRptMgrCounter)}, GroupNo.Value())));
    GroupNo.SetStatus(0);
}

void BaseRPTMGR::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, {CounterKind::kUint16, system.CounterAt(kRptMgrCounter)}, GroupNo.Value());
}

RegionIndex BaseRPTMGR::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kRptMgrPairs);
}

MemberTable<BaseUSELECT>& BaseUSELECT::Members() {
    static MemberTable<BaseUSELECT> table{kUserSelectedMembers};
    return table;
}

RegionIndex BaseUSELECT::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kUserSelectedPairs);
}

std::uint16_t BaseUSELECT::AssignNewReportId0() {
    // Each Assign and Release pair works on the same counter, 0 or 1, and only ReportId is
    // touched.
    return TakeReportId(ReportId, kUserReportCounter0);
}

std::uint16_t BaseUSELECT::AssignNewReportId1() {
    return TakeReportId(ReportId, kUserReportCounter1);
}

std::uint16_t BaseUSELECT::ReleaseReportId0() {
    return GiveReportIdBack(ReportId, kUserReportCounter0);
}

std::uint16_t BaseUSELECT::ReleaseReportId1() {
    return GiveReportIdBack(ReportId, kUserReportCounter1);
}

}  // namespace tekra
