/*
 * Defines the member tables, description lookups, index mappings, defaults, image copying and id
 * handling for the audit trail, batch report, fee history, other facility and contact records.
 * Each `Members()` builds its table once from a constant array of named members. Id assignment and
 * release both go through `SystemData()` and one counter per class, so the two must always name
 * the same counter and kind. Region-dependent index lookups hand a constant pair table to
 * `MapIndexByRegion`, except the audit trail, which searches its own file's index definitions.
 */
#include "QN_TEKRA/records/host/OfficeRecords.h"

#include <cstring>

#include "QN_TEKRA/records/host/GroupUserInfo.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {
namespace {

// Each pair joins a plain index place with its "-GROUP" place. Places not listed, such as the
// "Office Expert" ones, map to themselves.
constexpr RegionPair kBatRepPairs[] = {{0, 1}, {2, 3}, {4, 5}};
constexpr RegionPair kBlueBookPairs[] = {{0, 1}};
// The pairs are not consecutive places: plain place 0 goes with place 9, 5 with 10, and 6 with 11.
// Adding an index to the contact file means checking these numbers.
constexpr RegionPair kContactPairs[] = {{0, 9}, {5, 10}, {6, 11}, {12, 13}, {14, 15}};

// The audit indexes that map to the file's own definition.
constexpr const char* kAuditTypeIndexes[] = {
    "AUDIT TYPE DATE TIME",      "AUDIT TYPE USER DATE TIME",      "AUDIT TYPE PATNAME DATE TIME",
    "AUDIT TYPE DR DATE TIME",   "AUDIT TYPE TRANSDATE DATE TIME", "AUDIT TYPE DR$ DATE TIME",
    "AUDIT TYPE DRUG DATE TIME", "AUDIT TYPE ACCESS DATE TIME",    "AUDIT TYPE USERENTER DATE TIME",
};

// Links an audit `EntryType` to the id of a library message that `BaseAUDITTRAIL::Description`
// loads.
struct AuditMessage {
    std::uint16_t entryType;
    std::uint32_t message;
};
// Entry types 6 and 7 and any value above 9 have no entry here, so their description is the empty
// text.
constexpr AuditMessage kAuditMessages[] = {{1, 8044}, {2, 8043}, {3, 8045}, {4, 8046},
                                           {5, 8047}, {8, 8048}, {9, 8049}};

// The `Description` entry is written out by hand because the class's `Description()` method hides
// the field of the same name. The qualified `AuditTrailFields::Description` picks the stored
// field.
const NamedMember<BaseAUDITTRAIL> kAuditMembers[] = {
    TEKRA_MEMBER(BaseAUDITTRAIL, DateCreated),
    TEKRA_MEMBER(BaseAUDITTRAIL, LastUpdate),
    TEKRA_MEMBER(BaseAUDITTRAIL, LastUpdateTime),
    TEKRA_MEMBER(BaseAUDITTRAIL, Region),
    TEKRA_MEMBER(BaseAUDITTRAIL, Office),
    TEKRA_MEMBER(BaseAUDITTRAIL, EntryType),
    TEKRA_MEMBER(BaseAUDITTRAIL, EntrySubtype),
    TEKRA_MEMBER(BaseAUDITTRAIL, UserName),
    {"Description", [](BaseAUDITTRAIL& r) -> DBVar* { return &r.AuditTrailFields::Description; }},
    TEKRA_MEMBER(BaseAUDITTRAIL, IdHolder),
    TEKRA_MEMBER(BaseAUDITTRAIL, NameHolder),
    TEKRA_MEMBER(BaseAUDITTRAIL, Code),
    TEKRA_MEMBER(BaseAUDITTRAIL, ProductionDr),
    TEKRA_MEMBER(BaseAUDITTRAIL, FundsDr),
    TEKRA_MEMBER(BaseAUDITTRAIL, IAE),
    TEKRA_MEMBER(BaseAUDITTRAIL, TransactionDate),
    TEKRA_MEMBER(BaseAUDITTRAIL, Amount),
    TEKRA_MEMBER(BaseAUDITTRAIL, DrugName),
    TEKRA_MEMBER(BaseAUDITTRAIL, Quantity),
    TEKRA_MEMBER(BaseAUDITTRAIL, Refill),
    TEKRA_MEMBER(BaseAUDITTRAIL, ToothNo),
    TEKRA_MEMBER(BaseAUDITTRAIL, Surface),
    TEKRA_MEMBER(BaseAUDITTRAIL, SecurityCode),
    TEKRA_MEMBER(BaseAUDITTRAIL, OverrideType),
    TEKRA_MEMBER(BaseAUDITTRAIL, AccessOK),
    TEKRA_MEMBER(BaseAUDITTRAIL, UserEntered),
};

const NamedMember<BaseBATREP> kBatRepMembers[] = {
    TEKRA_MEMBER(BaseBATREP, DateCreated),
    TEKRA_MEMBER(BaseBATREP, LastUpdate),
    TEKRA_MEMBER(BaseBATREP, LastUpdateTime),
    TEKRA_MEMBER(BaseBATREP, Region),
    TEKRA_MEMBER(BaseBATREP, Office),
    TEKRA_MEMBER(BaseBATREP, Id),
    TEKRA_MEMBER(BaseBATREP, Report),
    TEKRA_MEMBER(BaseBATREP, ReportType),
    TEKRA_MEMBER(BaseBATREP, Descr),
    TEKRA_MEMBER(BaseBATREP, OutputMode),
    TEKRA_MEMBER(BaseBATREP, Copies),
    TEKRA_MEMBER(BaseBATREP, QList),
    TEKRA_MEMBER(BaseBATREP, UserId),
    TEKRA_MEMBER(BaseBATREP, UserName),
    TEKRA_MEMBER(BaseBATREP, _ulSecuritySetting),
    TEKRA_MEMBER(BaseBATREP, FileNumber),
    TEKRA_MEMBER(BaseBATREP, _wPriority),
    TEKRA_MEMBER(BaseBATREP, _wOfficeExpertID),
    TEKRA_MEMBER(BaseBATREP, _DateLastRan),
    TEKRA_MEMBER(BaseBATREP, _UsingInterval),
    TEKRA_MEMBER(BaseBATREP, _RunInterval),
    TEKRA_MEMBER(BaseBATREP, _DateInterval),
    TEKRA_MEMBER(BaseBATREP, _DayOfWeek0),
    TEKRA_MEMBER(BaseBATREP, _DayOfWeek1),
    TEKRA_MEMBER(BaseBATREP, _DayOfWeek2),
    TEKRA_MEMBER(BaseBATREP, _DayOfWeek3),
    TEKRA_MEMBER(BaseBATREP, _DayOfWeek4),
    TEKRA_MEMBER(BaseBATREP, _DayOfWeek5),
    TEKRA_MEMBER(BaseBATREP, _DayOfWeek6),
};

const NamedMember<BaseBLUEBOOK> kBlueBookMembers[] = {
    TEKRA_MEMBER(BaseBLUEBOOK, DateCreated),    TEKRA_MEMBER(BaseBLUEBOOK, LastUpdate),
    TEKRA_MEMBER(BaseBLUEBOOK, LastUpdateTime), TEKRA_MEMBER(BaseBLUEBOOK, Code),
    TEKRA_MEMBER(BaseBLUEBOOK, Date),           TEKRA_MEMBER(BaseBLUEBOOK, PlanId),
    TEKRA_MEMBER(BaseBLUEBOOK, Submitted),      TEKRA_MEMBER(BaseBLUEBOOK, Paid),
    TEKRA_MEMBER(BaseBLUEBOOK, Allowed),        TEKRA_MEMBER(BaseBLUEBOOK, DatePercentChanged),
    TEKRA_MEMBER(BaseBLUEBOOK, DateFeeChanged), TEKRA_MEMBER(BaseBLUEBOOK, Reason),
    TEKRA_MEMBER(BaseBLUEBOOK, Percent),        TEKRA_MEMBER(BaseBLUEBOOK, Deductible),
    TEKRA_MEMBER(BaseBLUEBOOK, Notes),          TEKRA_MEMBER(BaseBLUEBOOK, AttachmentsRequired),
    TEKRA_MEMBER(BaseBLUEBOOK, Office),         TEKRA_MEMBER(BaseBLUEBOOK, Region),
};

const NamedMember<BaseOTHERFACILITY> kOtherFacilityMembers[] = {
    TEKRA_MEMBER(BaseOTHERFACILITY, DateCreated),    TEKRA_MEMBER(BaseOTHERFACILITY, LastUpdate),
    TEKRA_MEMBER(BaseOTHERFACILITY, LastUpdateTime), TEKRA_MEMBER(BaseOTHERFACILITY, Id),
    TEKRA_MEMBER(BaseOTHERFACILITY, Name),           TEKRA_MEMBER(BaseOTHERFACILITY, Address),
    TEKRA_MEMBER(BaseOTHERFACILITY, Address1),       TEKRA_MEMBER(BaseOTHERFACILITY, Zip),
    TEKRA_MEMBER(BaseOTHERFACILITY, Phone1),         TEKRA_MEMBER(BaseOTHERFACILITY, Phone2),
    TEKRA_MEMBER(BaseOTHERFACILITY, FAX1),           TEKRA_MEMBER(BaseOTHERFACILITY, IDStr),
    TEKRA_MEMBER(BaseOTHERFACILITY, ClaimInfo),      TEKRA_MEMBER(BaseOTHERFACILITY, Contact),
    TEKRA_MEMBER(BaseOTHERFACILITY, Notes),          TEKRA_MEMBER(BaseOTHERFACILITY, FacilCodes),
    TEKRA_MEMBER(BaseOTHERFACILITY, PhoneLink),      TEKRA_MEMBER(BaseOTHERFACILITY, WebLink),
};

const NamedMember<BaseCONTACT> kContactMembers[] = {
    TEKRA_MEMBER(BaseCONTACT, DateCreated),
    TEKRA_MEMBER(BaseCONTACT, LastUpdate),
    TEKRA_MEMBER(BaseCONTACT, LastUpdateTime),
    TEKRA_MEMBER(BaseCONTACT, Region),
    TEKRA_MEMBER(BaseCONTACT, Office),
    TEKRA_MEMBER(BaseCONTACT, Id),
    TEKRA_MEMBER(BaseCONTACT, IdType),
    TEKRA_MEMBER(BaseCONTACT, SysId),
    TEKRA_MEMBER(BaseCONTACT, AccountId),
    TEKRA_MEMBER(BaseCONTACT, MemoId),
    TEKRA_MEMBER(BaseCONTACT, Date),
    TEKRA_MEMBER(BaseCONTACT, Pending),
    TEKRA_MEMBER(BaseCONTACT, Type),
    TEKRA_MEMBER(BaseCONTACT, Time),
    TEKRA_MEMBER(BaseCONTACT, Title),
    TEKRA_MEMBER(BaseCONTACT, By),
    TEKRA_MEMBER(BaseCONTACT, Name),
    TEKRA_MEMBER(BaseCONTACT, Response),
    TEKRA_MEMBER(BaseCONTACT, ResponseRcvd),
    TEKRA_MEMBER(BaseCONTACT, Notes),
    TEKRA_MEMBER(BaseCONTACT, OnList),
    TEKRA_MEMBER(BaseCONTACT, HXRepNumber),
    TEKRA_MEMBER(BaseCONTACT, OfficeExpertUserID),
    TEKRA_MEMBER(BaseCONTACT, OfficeExpertFlag),
    TEKRA_MEMBER(BaseCONTACT, _wOfficeExpertPriority),
    TEKRA_MEMBER(BaseCONTACT, dwOfficeExpertSumVals0),
    TEKRA_MEMBER(BaseCONTACT, dwOfficeExpertSumVals1),
    TEKRA_MEMBER(BaseCONTACT, dwOfficeExpertSumVals2),
    TEKRA_MEMBER(BaseCONTACT, dwOfficeExpertSumVals3),
    TEKRA_MEMBER(BaseCONTACT, dwOfficeExpertSumVals4),
    TEKRA_MEMBER(BaseCONTACT, wSumValsType0),
    TEKRA_MEMBER(BaseCONTACT, wSumValsType1),
    TEKRA_MEMBER(BaseCONTACT, wSumValsType2),
    TEKRA_MEMBER(BaseCONTACT, wSumValsType3),
    TEKRA_MEMBER(BaseCONTACT, wSumValsType4),
    TEKRA_MEMBER(BaseCONTACT, _wOfficeExpertID),
    TEKRA_MEMBER(BaseCONTACT, _wOfficeExpertBatchID),
    TEKRA_MEMBER(BaseCONTACT, _bContactDeferred),
    TEKRA_MEMBER(BaseCONTACT, DeferUntil),
    TEKRA_MEMBER(BaseCONTACT, ContactType),
    TEKRA_MEMBER(BaseCONTACT, HIPAATypeContact),
};

}  // namespace

// Falls back to "UNKNOWN" when `CurrentUser()` gives null, so a record built before the user
// objects exist still gets a name.
String UserNameOfCurrentUser() {
    const BaseGROUPUSERINFO* user = CurrentUser();
    return user ? user->UserNameText() : String("UNKNOWN");
}

// The function-local static is built on the first call and then shared by every audit record.
MemberTable<BaseAUDITTRAIL>& BaseAUDITTRAIL::Members() {
    static MemberTable<BaseAUDITTRAIL> table{kAuditMembers};
    return table;
}

// Scans `kAuditMessages` for the first entry whose type matches and stops there. For example,
// `EntryType` 3 loads message 8045, and `EntryType` 6 matches nothing and returns the empty
// `String`.
String BaseAUDITTRAIL::Description() {
    String text;
    for (const AuditMessage& entry : kAuditMessages)
        if (entry.entryType == EntryType.Value()) {
            // A failed load empties the text, so the caller gets an empty description rather than
            // whatever the load left behind.
            if (!text.LoadString(entry.message)) text.Empty();
            break;
        }
    return text;
}

// The region argument is ignored. Only the index name decides whether a different definition is
// returned.
const IndexDefinition& BaseAUDITTRAIL::MapIndexForRegion(const IndexDefinition& index,
                                                         std::uint16_t) {
    // Without a file or an index table there is nothing to search, so the caller's definition
    // comes back unchanged.
    if (File() == nullptr || File()->Indexes() == nullptr) return index;
    bool typed = false;
    for (const char* name : kAuditTypeIndexes)
        typed = typed || (index.name != nullptr && std::strcmp(index.name, name) == 0);
    if (!typed) return index;
    // Returns the first of the file's `indexCount` definitions that shares the caller's key file
    // number. If none does, it falls through to the caller's own definition.
    for (int i = 0; i < File()->Descriptor().indexCount; ++i)
        if (File()->Indexes()[i].keyFileNumber == index.keyFileNumber) return File()->Indexes()[i];
    return index;
}

MemberTable<BaseBATREP>& BaseBATREP::Members() {
    static MemberTable<BaseBATREP> table{kBatRepMembers};
    return table;
}

// `UserId` takes both the value and the status of the user's `Id`. With no current user, `UserId`
// stays at its default and `UserName` becomes "UNKNOWN".
void BaseBATREP::Defaults() {
    if (const BaseGROUPUSERINFO* user = CurrentUser()) {
        UserId.SetValue(user->Id.Value());
        UserId.SetStatus(user->Id.Status());
    }
    UserName = UserNameOfCurrentUser();
}

// The member table has no entry for `Prompts`, so `DBRec::Pack` never writes them. The 500 bytes
// are copied as they are to offset 78, after the fields.
void BaseBATREP::Pack(unsigned char* image) {
    DBRec::Pack(image);
    std::memcpy(image + kPromptOffset, Prompts.data(), Prompts.size());
}

// The mirror of `Pack`: the fields are read first, then the raw prompt bytes are copied out of the
// image, zeros included.
void BaseBATREP::Unpack(unsigned char* image) {
    DBRec::Unpack(image);
    std::memcpy(Prompts.data(), image + kPromptOffset, Prompts.size());
}

// `TakeId` works on the 16-bit counter at `kBatRepCounter` and is given the current `Id`. Its
// result is narrowed to 16 bits, and the status is set to 0.
void BaseBATREP::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(static_cast<std::uint16_t>(
        TakeId(system, {CounterKind::kUint16, system.CounterAt(kBatRepCounter)}, Id.Value())));
    Id.SetStatus(0);
}

// Hands the current `Id` back to the same 16-bit counter that `AssignNewId` takes it from.
void BaseBATREP::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, {CounterKind::kUint16, system.CounterAt(kBatRepCounter)}, Id.Value());
}

// The region-dependent lookup is delegated, using the three pairs defined at the top of this file.
RegionIndex BaseBATREP::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kBatRepPairs);
}

MemberTable<BaseBLUEBOOK>& BaseBLUEBOOK::Members() {
    static MemberTable<BaseBLUEBOOK> table{kBlueBookMembers};
    return table;
}

// The single (0,1) pair is the only swap. Every other index keeps its place.
RegionIndex BaseBLUEBOOK::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kBlueBookPairs);
}

MemberTable<BaseOTHERFACILITY>& BaseOTHERFACILITY::Members() {
    static MemberTable<BaseOTHERFACILITY> table{kOtherFacilityMembers};
    return table;
}

// Works like the batch-report id, but uses the other-facility counter.
void BaseOTHERFACILITY::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(static_cast<std::uint16_t>(TakeId(
        system, {CounterKind::kUint16, system.CounterAt(kOtherFacilityCounter)}, Id.Value())));
    Id.SetStatus(0);
}

// Must use the same counter and kind as `AssignNewId`, or the id is given back to the wrong
// counter.
void BaseOTHERFACILITY::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, {CounterKind::kUint16, system.CounterAt(kOtherFacilityCounter)}, Id.Value());
}

// A flag of 0 leaves the phone record untouched. Because `LinkedRec` copies `Id`, the call should
// follow `AssignNewId` so the link carries the assigned id.
void BaseOTHERFACILITY::FillPhoneRec(int flag) {
    if (flag == 0) return;
    // The type written is the class's `kRecordType`, which is 32.
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    PhoneRec.Phone1 = Phone1;
    PhoneRec.Phone2 = Phone2;
    PhoneRec.Fax1 = FAX1;
}

MemberTable<BaseCONTACT>& BaseCONTACT::Members() {
    static MemberTable<BaseCONTACT> table{kContactMembers};
    return table;
}

// `Region` is not set here: it keeps the 100 from its field initializer.
void BaseCONTACT::Defaults() {
    DateCreated.SetDate(SYSDATE::Today());
    Date.SetDate(SYSDATE::Today());
    // Whole minutes: the time goes through its 12-hour text.
    Time.SetText(tekra::Time::Now().Format(0).GetText());
    // Uses the same fallback name as the other records, "UNKNOWN" when there is no current user.
    By = UserNameOfCurrentUser();
    Office.SetValue(0);
}

// The contact id is 32 bits, so the counter kind is `kUint32` and no narrowing is needed. The
// value goes to `SysId`, not `Id`.
void BaseCONTACT::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    SysId.SetValue(
        TakeId(system, {CounterKind::kUint32, system.CounterAt(kContactCounter)}, SysId.Value()));
    SysId.SetStatus(0);
}

// Gives `SysId` back to the same 32-bit counter that `AssignNewId` took it from.
void BaseCONTACT::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, {CounterKind::kUint32, system.CounterAt(kContactCounter)}, SysId.Value());
}

// Uses the five contact pairs. Indexes outside those pairs keep their place.
RegionIndex BaseCONTACT::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kContactPairs);
}

}  // namespace tekra
