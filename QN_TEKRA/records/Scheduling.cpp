/*
 * Holds the field tables, cache columns, index pairs and id counters behind the scheduler's record
 * classes, together with their methods. Each class's Members() builds its name-to-field table once
 * from a constant array here, and GetFieldVar reaches that table through HostFieldVar. Room
 * records attach to the shared rooms cache when it exists. Rooms and holidays take and return ids
 * through counter slots in the system record. Rooms and appointments hand MapIndexByRegion the
 * pair list of their file, so a search index is swapped for its plain or group twin according to
 * the region.
 */
#include "QN_TEKRA/records/host/Scheduling.h"

#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// Passed as both name arguments to UseSharedCache.
constexpr const char kRoomsCacheName[] = "Scheduler Rooms";

// There are six entries, matching kCacheColumns. Each entry reads as name, field type, compared
// flag, first record byte and byte length. So "Id" {1, 15, 2} is the only compared column and
// covers bytes 15-16, and "Title" {0, 17, 21} covers bytes 17-37. Editing an offset or length here
// changes what the cache reads from every room record.
constexpr CacheKeySegment kRoomColumns[BaseSCHEDULERROOM::kCacheColumns] = {
    {"Id", kTypeUint, 1, 15, 2},       {"Room Id", kTypeUint, 0, 44, 2},
    {"Title", kTypeString, 0, 17, 21}, {"Small Title", kTypeString, 0, 38, 6},
    {"Region", kTypeUint, 0, 11, 2},   {"Office", kTypeUint, 0, 13, 2},
};

// Places in the files' index tables.
constexpr RegionPair kRoomPairs[] = {{0, 1}, {2, 3}};
// appts.dat: "APPT ID DATE" 0/1, "APPT DATE TIME" 2/3, "APPT TP" 4/5,
// "APPT DATE TIME ID" 6/7.
constexpr RegionPair kAppointmentPairs[] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};
// tickler.dat: the eight pairs from its first index on; "TICK PAT ID" last.
constexpr RegionPair kTicklerPairs[] = {{0, 1}, {2, 3},   {4, 5},   {6, 7},
                                        {8, 9}, {10, 11}, {12, 13}, {14, 15}};

// Lists the three stamp members, then every SchedulerRoomFields member except Others, in
// declaration order. Others is passed to HostFieldVar separately by GetFieldVar.
const NamedMember<BaseSCHEDULERROOM> kRoomMembers[] = {
    TEKRA_MEMBER(BaseSCHEDULERROOM, DateCreated),    TEKRA_MEMBER(BaseSCHEDULERROOM, LastUpdate),
    TEKRA_MEMBER(BaseSCHEDULERROOM, LastUpdateTime), TEKRA_MEMBER(BaseSCHEDULERROOM, RegionId),
    TEKRA_MEMBER(BaseSCHEDULERROOM, OfficeId),       TEKRA_MEMBER(BaseSCHEDULERROOM, Id),
    TEKRA_MEMBER(BaseSCHEDULERROOM, Title),          TEKRA_MEMBER(BaseSCHEDULERROOM, SmallTitle),
    TEKRA_MEMBER(BaseSCHEDULERROOM, RoomId),
};

// The order is stamps, then patient and booking fields, then the procedure lines, then totals,
// notes and status flags. Each procedure line is written out as fifteen lambda entries, Proc0_
// through Proc11_, and each lambda returns the address of one stored field inside Proc[n]. Raising
// kProcedureLines therefore needs fifteen more entries per line added here by hand. SubEntries get
// no entries, so no field name ever reaches them.
const NamedMember<BaseAPPOINTMENT> kAppointmentMembers[] = {
    TEKRA_MEMBER(BaseAPPOINTMENT, DateCreated),
    TEKRA_MEMBER(BaseAPPOINTMENT, LastUpdate),
    TEKRA_MEMBER(BaseAPPOINTMENT, LastUpdateTime),
    TEKRA_MEMBER(BaseAPPOINTMENT, PatRegion),
    TEKRA_MEMBER(BaseAPPOINTMENT, PatOffice),
    TEKRA_MEMBER(BaseAPPOINTMENT, Id),
    TEKRA_MEMBER(BaseAPPOINTMENT, Firstname),
    TEKRA_MEMBER(BaseAPPOINTMENT, Lastname),
    TEKRA_MEMBER(BaseAPPOINTMENT, Nickname),
    TEKRA_MEMBER(BaseAPPOINTMENT, HomePhone),
    TEKRA_MEMBER(BaseAPPOINTMENT, WorkPhone),
    TEKRA_MEMBER(BaseAPPOINTMENT, Region),
    TEKRA_MEMBER(BaseAPPOINTMENT, Office),
    TEKRA_MEMBER(BaseAPPOINTMENT, Date),
    TEKRA_MEMBER(BaseAPPOINTMENT, Time),
    TEKRA_MEMBER(BaseAPPOINTMENT, Length),
    TEKRA_MEMBER(BaseAPPOINTMENT, Op),
    TEKRA_MEMBER(BaseAPPOINTMENT, LogicalOp),
    TEKRA_MEMBER(BaseAPPOINTMENT, Dr),
    TEKRA_MEMBER(BaseAPPOINTMENT, Hygienist),
    TEKRA_MEMBER(BaseAPPOINTMENT, Assistant),
    TEKRA_MEMBER(BaseAPPOINTMENT, DrTemplate),
    TEKRA_MEMBER(BaseAPPOINTMENT, ApptTickler_Date1),
    TEKRA_MEMBER(BaseAPPOINTMENT, ApptTickler_Date2),
    TEKRA_MEMBER(BaseAPPOINTMENT, ApptTickler_Date3),
    TEKRA_MEMBER(BaseAPPOINTMENT, ApptMadeBy),
    TEKRA_MEMBER(BaseAPPOINTMENT, ConfirmedBy),
    TEKRA_MEMBER(BaseAPPOINTMENT, LastRescheduledBy),
    {"Proc0_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].Code; }},
    {"Proc0_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].Fee; }},
    {"Proc0_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].Office; }},
    {"Proc0_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].CodeColor; }},
    {"Proc0_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].IsHygiene; }},
    {"Proc0_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].ToothNo; }},
    {"Proc0_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].Surface; }},
    {"Proc0_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].PrimIns; }},
    {"Proc0_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].SecIns; }},
    {"Proc0_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].PrimDed; }},
    {"Proc0_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].SecDed; }},
    {"Proc0_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].WriteOff; }},
    {"Proc0_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].RTUTime; }},
    {"Proc0_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].Taxable; }},
    {"Proc0_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[0].CallBack; }},
    {"Proc1_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].Code; }},
    {"Proc1_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].Fee; }},
    {"Proc1_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].Office; }},
    {"Proc1_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].CodeColor; }},
    {"Proc1_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].IsHygiene; }},
    {"Proc1_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].ToothNo; }},
    {"Proc1_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].Surface; }},
    {"Proc1_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].PrimIns; }},
    {"Proc1_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].SecIns; }},
    {"Proc1_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].PrimDed; }},
    {"Proc1_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].SecDed; }},
    {"Proc1_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].WriteOff; }},
    {"Proc1_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].RTUTime; }},
    {"Proc1_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].Taxable; }},
    {"Proc1_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[1].CallBack; }},
    {"Proc2_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].Code; }},
    {"Proc2_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].Fee; }},
    {"Proc2_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].Office; }},
    {"Proc2_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].CodeColor; }},
    {"Proc2_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].IsHygiene; }},
    {"Proc2_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].ToothNo; }},
    {"Proc2_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].Surface; }},
    {"Proc2_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].PrimIns; }},
    {"Proc2_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].SecIns; }},
    {"Proc2_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].PrimDed; }},
    {"Proc2_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].SecDed; }},
    {"Proc2_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].WriteOff; }},
    {"Proc2_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].RTUTime; }},
    {"Proc2_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].Taxable; }},
    {"Proc2_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[2].CallBack; }},
    {"Proc3_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].Code; }},
    {"Proc3_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].Fee; }},
    {"Proc3_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].Office; }},
    {"Proc3_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].CodeColor; }},
    {"Proc3_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].IsHygiene; }},
    {"Proc3_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].ToothNo; }},
    {"Proc3_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].Surface; }},
    {"Proc3_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].PrimIns; }},
    {"Proc3_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].SecIns; }},
    {"Proc3_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].PrimDed; }},
    {"Proc3_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].SecDed; }},
    {"Proc3_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].WriteOff; }},
    {"Proc3_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].RTUTime; }},
    {"Proc3_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].Taxable; }},
    {"Proc3_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[3].CallBack; }},
    {"Proc4_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].Code; }},
    {"Proc4_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].Fee; }},
    {"Proc4_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].Office; }},
    {"Proc4_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].CodeColor; }},
    {"Proc4_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].IsHygiene; }},
    {"Proc4_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].ToothNo; }},
    {"Proc4_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].Surface; }},
    {"Proc4_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].PrimIns; }},
    {"Proc4_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].SecIns; }},
    {"Proc4_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].PrimDed; }},
    {"Proc4_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].SecDed; }},
    {"Proc4_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].WriteOff; }},
    {"Proc4_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].RTUTime; }},
    {"Proc4_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].Taxable; }},
    {"Proc4_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[4].CallBack; }},
    {"Proc5_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].Code; }},
    {"Proc5_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].Fee; }},
    {"Proc5_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].Office; }},
    {"Proc5_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].CodeColor; }},
    {"Proc5_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].IsHygiene; }},
    {"Proc5_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].ToothNo; }},
    {"Proc5_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].Surface; }},
    {"Proc5_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].PrimIns; }},
    {"Proc5_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].SecIns; }},
    {"Proc5_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].PrimDed; }},
    {"Proc5_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].SecDed; }},
    {"Proc5_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].WriteOff; }},
    {"Proc5_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].RTUTime; }},
    {"Proc5_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].Taxable; }},
    {"Proc5_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[5].CallBack; }},
    {"Proc6_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].Code; }},
    {"Proc6_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].Fee; }},
    {"Proc6_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].Office; }},
    {"Proc6_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].CodeColor; }},
    {"Proc6_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].IsHygiene; }},
    {"Proc6_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].ToothNo; }},
    {"Proc6_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].Surface; }},
    {"Proc6_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].PrimIns; }},
    {"Proc6_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].SecIns; }},
    {"Proc6_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].PrimDed; }},
    {"Proc6_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].SecDed; }},
    {"Proc6_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].WriteOff; }},
    {"Proc6_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].RTUTime; }},
    {"Proc6_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].Taxable; }},
    {"Proc6_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[6].CallBack; }},
    {"Proc7_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].Code; }},
    {"Proc7_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].Fee; }},
    {"Proc7_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].Office; }},
    {"Proc7_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].CodeColor; }},
    {"Proc7_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].IsHygiene; }},
    {"Proc7_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].ToothNo; }},
    {"Proc7_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].Surface; }},
    {"Proc7_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].PrimIns; }},
    {"Proc7_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].SecIns; }},
    {"Proc7_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].PrimDed; }},
    {"Proc7_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].SecDed; }},
    {"Proc7_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].WriteOff; }},
    {"Proc7_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].RTUTime; }},
    {"Proc7_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].Taxable; }},
    {"Proc7_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[7].CallBack; }},
    {"Proc8_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].Code; }},
    {"Proc8_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].Fee; }},
    {"Proc8_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].Office; }},
    {"Proc8_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].CodeColor; }},
    {"Proc8_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].IsHygiene; }},
    {"Proc8_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].ToothNo; }},
    {"Proc8_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].Surface; }},
    {"Proc8_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].PrimIns; }},
    {"Proc8_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].SecIns; }},
    {"Proc8_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].PrimDed; }},
    {"Proc8_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].SecDed; }},
    {"Proc8_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].WriteOff; }},
    {"Proc8_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].RTUTime; }},
    {"Proc8_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].Taxable; }},
    {"Proc8_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[8].CallBack; }},
    {"Proc9_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].Code; }},
    {"Proc9_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].Fee; }},
    {"Proc9_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].Office; }},
    {"Proc9_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].CodeColor; }},
    {"Proc9_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].IsHygiene; }},
    {"Proc9_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].ToothNo; }},
    {"Proc9_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].Surface; }},
    {"Proc9_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].PrimIns; }},
    {"Proc9_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].SecIns; }},
    {"Proc9_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].PrimDed; }},
    {"Proc9_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].SecDed; }},
    {"Proc9_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].WriteOff; }},
    {"Proc9_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].RTUTime; }},
    {"Proc9_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].Taxable; }},
    {"Proc9_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[9].CallBack; }},
    {"Proc10_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].Code; }},
    {"Proc10_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].Fee; }},
    {"Proc10_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].Office; }},
    {"Proc10_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].CodeColor; }},
    {"Proc10_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].IsHygiene; }},
    {"Proc10_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].ToothNo; }},
    {"Proc10_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].Surface; }},
    {"Proc10_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].PrimIns; }},
    {"Proc10_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].SecIns; }},
    {"Proc10_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].PrimDed; }},
    {"Proc10_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].SecDed; }},
    {"Proc10_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].WriteOff; }},
    {"Proc10_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].RTUTime; }},
    {"Proc10_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].Taxable; }},
    {"Proc10_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[10].CallBack; }},
    {"Proc11_Code", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].Code; }},
    {"Proc11_Fee", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].Fee; }},
    {"Proc11_Office", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].Office; }},
    {"Proc11_CodeColor", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].CodeColor; }},
    {"Proc11_IsHygiene", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].IsHygiene; }},
    {"Proc11_ToothNo", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].ToothNo; }},
    {"Proc11_Surface", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].Surface; }},
    {"Proc11_PrimIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].PrimIns; }},
    {"Proc11_SecIns", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].SecIns; }},
    {"Proc11_PrimDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].PrimDed; }},
    {"Proc11_SecDed", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].SecDed; }},
    {"Proc11_WriteOff", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].WriteOff; }},
    {"Proc11_RTUTime", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].RTUTime; }},
    {"Proc11_Taxable", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].Taxable; }},
    {"Proc11_CallBack", [](BaseAPPOINTMENT& r) -> DBVar* { return &r.Proc[11].CallBack; }},
    TEKRA_MEMBER(BaseAPPOINTMENT, TotalFee),
    TEKRA_MEMBER(BaseAPPOINTMENT, TickId),
    TEKRA_MEMBER(BaseAPPOINTMENT, TickReason),
    TEKRA_MEMBER(BaseAPPOINTMENT, Notes0),
    TEKRA_MEMBER(BaseAPPOINTMENT, Notes1),
    TEKRA_MEMBER(BaseAPPOINTMENT, Notes2),
    TEKRA_MEMBER(BaseAPPOINTMENT, Notes3),
    TEKRA_MEMBER(BaseAPPOINTMENT, ConfirmationNote),
    TEKRA_MEMBER(BaseAPPOINTMENT, LabCaseId),
    TEKRA_MEMBER(BaseAPPOINTMENT, ShortCall),
    TEKRA_MEMBER(BaseAPPOINTMENT, Premed),
    TEKRA_MEMBER(BaseAPPOINTMENT, TPGroup),
    TEKRA_MEMBER(BaseAPPOINTMENT, Approved),
    TEKRA_MEMBER(BaseAPPOINTMENT, CapPatient),
    TEKRA_MEMBER(BaseAPPOINTMENT, MedAlert),
    TEKRA_MEMBER(BaseAPPOINTMENT, Flags),
    TEKRA_MEMBER(BaseAPPOINTMENT, CheckedIn),
    TEKRA_MEMBER(BaseAPPOINTMENT, HistAppt),
    TEKRA_MEMBER(BaseAPPOINTMENT, BeenPosted),
    TEKRA_MEMBER(BaseAPPOINTMENT, CheckedOut),
};

// Lists the three stamps, then every BlockedSlotFields member except Others, in declaration order.
const NamedMember<BaseBLOCKEDSLOT> kBlockedSlotMembers[] = {
    TEKRA_MEMBER(BaseBLOCKEDSLOT, DateCreated),    TEKRA_MEMBER(BaseBLOCKEDSLOT, LastUpdate),
    TEKRA_MEMBER(BaseBLOCKEDSLOT, LastUpdateTime), TEKRA_MEMBER(BaseBLOCKEDSLOT, Date),
    TEKRA_MEMBER(BaseBLOCKEDSLOT, Room),           TEKRA_MEMBER(BaseBLOCKEDSLOT, Time),
    TEKRA_MEMBER(BaseBLOCKEDSLOT, TextColor),      TEKRA_MEMBER(BaseBLOCKEDSLOT, BackgroundColor),
    TEKRA_MEMBER(BaseBLOCKEDSLOT, Note),
};

// Lists the stamps and then the holiday fields in declaration order. WorkArea has no entry, so no
// field name reaches it.
const NamedMember<BaseHOLIDAY> kHolidayMembers[] = {
    TEKRA_MEMBER(BaseHOLIDAY, DateCreated),
    TEKRA_MEMBER(BaseHOLIDAY, LastUpdate),
    TEKRA_MEMBER(BaseHOLIDAY, LastUpdateTime),
    TEKRA_MEMBER(BaseHOLIDAY, Id),
    TEKRA_MEMBER(BaseHOLIDAY, HolidayName),
    TEKRA_MEMBER(BaseHOLIDAY, FromDate),
    TEKRA_MEMBER(BaseHOLIDAY, ToDate),
    TEKRA_MEMBER(BaseHOLIDAY, Room),
    TEKRA_MEMBER(BaseHOLIDAY, Dr),
    TEKRA_MEMBER(BaseHOLIDAY, OccursAnnually),
};

// Holds thirty entries in the order of InOfficeFields. Unlike the other tables it names no
// DateCreated, LastUpdate or LastUpdateTime entry, even though both constructors set DateCreated.
const NamedMember<BaseINOFFICE> kInOfficeMembers[] = {
    TEKRA_MEMBER(BaseINOFFICE, Region),
    TEKRA_MEMBER(BaseINOFFICE, Office),
    TEKRA_MEMBER(BaseINOFFICE, PatientId),
    TEKRA_MEMBER(BaseINOFFICE, FN),
    TEKRA_MEMBER(BaseINOFFICE, LN),
    TEKRA_MEMBER(BaseINOFFICE, ApptDate),
    TEKRA_MEMBER(BaseINOFFICE, ApptTime),
    TEKRA_MEMBER(BaseINOFFICE, Operatory),
    TEKRA_MEMBER(BaseINOFFICE, LogicalOp),
    TEKRA_MEMBER(BaseINOFFICE, ApptLength),
    TEKRA_MEMBER(BaseINOFFICE, Code),
    TEKRA_MEMBER(BaseINOFFICE, OfficeCode),
    TEKRA_MEMBER(BaseINOFFICE, Dr),
    TEKRA_MEMBER(BaseINOFFICE, ApptDr),
    TEKRA_MEMBER(BaseINOFFICE, Hygenist),
    TEKRA_MEMBER(BaseINOFFICE, Assistant),
    TEKRA_MEMBER(BaseINOFFICE, Ins),
    TEKRA_MEMBER(BaseINOFFICE, Bal),
    TEKRA_MEMBER(BaseINOFFICE, PatPays),
    TEKRA_MEMBER(BaseINOFFICE, Loc),
    TEKRA_MEMBER(BaseINOFFICE, TimeIn),
    TEKRA_MEMBER(BaseINOFFICE, TimeSeated),
    TEKRA_MEMBER(BaseINOFFICE, ChairTime),
    TEKRA_MEMBER(BaseINOFFICE, Approved),
    TEKRA_MEMBER(BaseINOFFICE, FollowUpAppt0),
    TEKRA_MEMBER(BaseINOFFICE, FollowUpAppt1),
    TEKRA_MEMBER(BaseINOFFICE, FollowUpAppt2),
    TEKRA_MEMBER(BaseINOFFICE, Posted),
    TEKRA_MEMBER(BaseINOFFICE, AdaCodesStr1),
    TEKRA_MEMBER(BaseINOFFICE, AdaCodesStr2),
};

// Builds a fresh 16-bit counter handle on the system record's room slot at each call. AssignNewId
// and ReleaseId each build their own handle, and both act on the same slot.
IdCounter RoomCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint16, system.CounterAt(kSchedulerRoomCounter)};
}

// Follows the same pattern for holidays but as a 32-bit counter, so TakeId can return values above
// 0xFFFF that BaseHOLIDAY::AssignNewId has to screen out.
IdCounter HolidayCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint32, system.CounterAt(kHolidayCounter)};
}

}  // namespace

// ---- rooms -------------------------------------------------------------------

BaseSCHEDULERROOM::BaseSCHEDULERROOM() {
    // When no host file is registered, the room stays unbound and is never opened or cached, yet
    // it still receives today's DateCreated below.
    if (DBFile* file = HostDBFile(HostFile::SchedulerRooms)) {
        BindFile(*file);
        OpenOnFirstUse(*file);
        // Runs only on the bound path, so an unbound room never touches the shared cache.
        UseRoomsCache();
    }
    DateCreated.SetDate(SYSDATE::Today());
}

// Takes the caller's file as it is. Unlike the default constructor it never calls OpenOnFirstUse,
// so whether the file is open is up to the caller.
BaseSCHEDULERROOM::BaseSCHEDULERROOM(DBFile& file) : CCacheRec(file) {
    UseRoomsCache();
    DateCreated.SetDate(SYSDATE::Today());
}

void BaseSCHEDULERROOM::UseRoomsCache() {
    // When SchedulerRoomsCache returns null, the room works uncached and nothing is reported. The
    // capacity passed is kCacheCapacity, which is 30.
    if (CDataBaseCache* cache = SchedulerRoomsCache())
        UseSharedCache(*cache, kRoomColumns, kCacheColumns, 1, kRoomsCacheName, kRoomsCacheName,
                       kCacheCapacity);
}

const CacheKeySegment* BaseSCHEDULERROOM::CacheColumns() {
    // Returns the same array UseRoomsCache hands to the cache, and its length is kCacheColumns.
    return kRoomColumns;
}

MemberTable<BaseSCHEDULERROOM>& BaseSCHEDULERROOM::Members() {
    // The table is built from kRoomMembers on the first call and then shared by every room. C++
    // runs this local static initialisation once, even with concurrent first callers, and the
    // other Members() functions here follow the same pattern.
    static MemberTable<BaseSCHEDULERROOM> table{kRoomMembers};
    return table;
}

void BaseSCHEDULERROOM::AssignRecord(const BaseSCHEDULERROOM& other) {
    // Self-assignment returns before any of the three copies run.
    if (this == &other) return;
    // The copy runs in this order: base record state, then cache use, then the field block.
    DBRec::Assign(other);
    CopyCacheUse(other);
    // The cast narrows the target to SchedulerRoomFields, so this assignment copies only the
    // declared fields and Others, not the CCacheRec part.
    static_cast<SchedulerRoomFields&>(*this) = other;
}

RegionIndex BaseSCHEDULERROOM::MapIndexForRegion(const IndexDefinition& index,
                                                 std::uint16_t region) {
    // If File() is null, the index comes back unchanged. For example, an index at position 3, the
    // group twin in pair {2, 3}, maps to position 2 under region 0 and stays at 3 under region 4.
    return MapIndexByRegion(File(), index, region, kRoomPairs);
}

void BaseSCHEDULERROOM::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // TakeId is passed the current Id, and its result is stored through a 16-bit cast that matches
    // the counter's kUint16 kind.
    Id.SetValue(static_cast<std::uint16_t>(TakeId(system, RoomCounter(system), Id.Value())));
}

void BaseSCHEDULERROOM::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    // Returns whatever Id holds now, so Id must still carry the value AssignNewId gave it for the
    // right id to go back.
    GiveIdBack(system, RoomCounter(system), Id.Value());
}

// ---- appointments and tickler entries ------------------------------------------

AppointmentFields::AppointmentFields() : ConfirmedBy("Unknown") {
    // Reads the system record every time an appointment or tickler entry is built. A later change
    // to TemplateOption therefore affects only records built after it. The second option argument
    // is always 0.
    DrTemplate.SetOptions(SystemData().TemplateOption.Value(), 0);
}

MemberTable<BaseAPPOINTMENT>& BaseAPPOINTMENT::Members() {
    // Appointments and tickler entries are both BaseAPPOINTMENT, so both files share this single
    // table.
    static MemberTable<BaseAPPOINTMENT> table{kAppointmentMembers};
    return table;
}

int BaseAPPOINTMENT::RecordType() const {
    // An unbound record reports kTicklerType (13). Only a record bound to a file whose type is 12
    // reports 12.
    return File() != nullptr && File()->RecordType() == kAppointmentType ? kAppointmentType
                                                                         : kTicklerType;
}

RegionIndex BaseAPPOINTMENT::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    // Uses the same test as RecordType, so the pair list always agrees with the reported type. For
    // example, on the appointment file an index at position 4 under region 2 maps to position 5.
    if (File() != nullptr && File()->RecordType() == kAppointmentType)
        return MapIndexByRegion(File(), index, region, kAppointmentPairs);
    // Tickler pairs cover positions 0 to 15. If the matching pair reaches past the tickler file's
    // index count, the index comes back unchanged. A null File() also lands here and likewise gets
    // the index unchanged.
    return MapIndexByRegion(File(), index, region, kTicklerPairs);
}

// ---- blocked slots, holidays, the in-office list ----------------------------------

MemberTable<BaseBLOCKEDSLOT>& BaseBLOCKEDSLOT::Members() {
    // Built once on the first call.
    static MemberTable<BaseBLOCKEDSLOT> table{kBlockedSlotMembers};
    return table;
}

MemberTable<BaseHOLIDAY>& BaseHOLIDAY::Members() {
    // Built once from kHolidayMembers on the first call.
    static MemberTable<BaseHOLIDAY> table{kHolidayMembers};
    return table;
}

void BaseHOLIDAY::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // TakeId is passed the current 16-bit Id and returns a full 32-bit counter value.
    const std::uint32_t id = TakeId(system, HolidayCounter(system), Id.Value());
    // For example, a return of 65537 exceeds 0xFFFF, so it is given back and Id ends as 0, while
    // 65535 passes and is stored whole.
    if (id > 0xFFFF) {
        // Its low 16 bits would name a holiday that already has them.
        GiveIdBack(system, HolidayCounter(system), id);
        // The value given back above is the full 32-bit one, not its low bits. Id 0 is left in
        // place of an id.
        Id.SetValue(0);
        return;
    }
    // Here id is at most 0xFFFF, so the 16-bit cast keeps every bit.
    Id.SetValue(static_cast<std::uint16_t>(id));
}

void BaseHOLIDAY::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    // Gives back the stored 16-bit Id, which is 0 after a rejected assignment.
    GiveIdBack(system, HolidayCounter(system), Id.Value());
}

MemberTable<BaseINOFFICE>& BaseINOFFICE::Members() {
    // Built once from kInOfficeMembers on the first call.
    static MemberTable<BaseINOFFICE> table{kInOfficeMembers};
    return table;
}

}  // namespace tekra
