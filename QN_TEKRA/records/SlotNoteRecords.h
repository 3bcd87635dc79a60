#pragma once
// Record classes of three more files of the host's scheduler: the rooms of
// each appointment book per weekday, notes on one time slot of a room on one
// date, and slot notes by rule (daily, weekly or monthly).
//
// clang-format off
// | class                  | record               | type (file's) | id member, counter | description |
// |------------------------|----------------------|---------------|--------------------|-------------|
// | `BaseSCHEDULERBOOKDEF` | SCHEDULER_BOOK_ROOMS | 0 (70)        | `Id`, 2 at 78      | empty       |
// | `BaseSLOTNOTE`         | SLOT_NOTE            | 0 (55)        | none               | the base's  |
// | `BaseRULE_SLOTNOTE`    | RULE_SLOT_NOTE       | 0 (52)        | none               | the base's  |
// clang-format on
//
// A book-room record is stamped created today and picks ("SCHED BKDEF ID",
// "SCHED BKDEF ID-GROUP") by region. A slot note's one index,
// "Room-Day-Slot", is unique: a second note for the same date, room and
// slot is refused. RULE_SLOT_NOTE stores no stamps; its 1-byte flags fill
// its 288 bytes.
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"

namespace tekra {

struct SchedulerBookDefFields {
    RegionVar RegionId;
    OfficeVar OfficeId;
    UintVar Id, BookId, RoomId, DayOfWeek;
    UlongVar RoomColor, TextColor;
    OtherFields Others;
};

class BaseSCHEDULERBOOKDEF : public HostRecordBase<BaseSCHEDULERBOOKDEF, SchedulerBookDefFields> {
  public:
    BaseSCHEDULERBOOKDEF() : HostRecordBase(HostFile::SchedulerBookRooms) { Stamp(); }
    explicit BaseSCHEDULERBOOKDEF(DBFile& file) : HostRecordBase(file) { Stamp(); }
    static MemberTable<BaseSCHEDULERBOOKDEF>& Members();

    int RecordType() const override { return 0; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return String(); }
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);

  private:
    void Stamp() { DateCreated.SetDate(SYSDATE::Today()); }
};

struct SlotNoteFields {
    StringVar Note;
    UlongVar ForegroundColor, BackgroundColor;
    DateVar Date;
    IntVar Room, Slot;
    OtherFields Others;
};

class BaseSLOTNOTE : public HostRecordBase<BaseSLOTNOTE, SlotNoteFields> {
  public:
    BaseSLOTNOTE() : HostRecordBase(HostFile::SlotNote) {}
    explicit BaseSLOTNOTE(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseSLOTNOTE>& Members();
};

struct RuleSlotNoteFields {
    StringVar Note;
    UintVar Room, DayOfWeek, DayOfMonth;
    BoolVar Daily;
    TimeVar StartTime, StopTime;
    DateVar StartDate, EndDate;
    UlongVar TextColor, BackgroundColor;
    BoolVar BlockedSlot;
    UlongVar GroupId;
    OtherFields Others;
};

class BaseRULE_SLOTNOTE : public HostRecordBase<BaseRULE_SLOTNOTE, RuleSlotNoteFields> {
  public:
    BaseRULE_SLOTNOTE() : HostRecordBase(HostFile::RuleSlotNote) {}
    explicit BaseRULE_SLOTNOTE(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseRULE_SLOTNOTE>& Members();
};

}  // namespace tekra
