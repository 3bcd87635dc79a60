#pragma once
// Record classes of the scheduler's files: rooms, appointments and tickler
// (recall) entries, blocked slots, holidays and the in-office list.
//
// clang-format off
// | class               | file (record)                | type | ids                       |
// |---------------------|------------------------------|------|---------------------------|
// | `BaseSCHEDULERROOM` | schroom.dat (SCHEDULER ROOMS)| 54   | 2 bytes at 76             |
// | `BaseAPPOINTMENT`   | appts.dat (APPOINTMENT), or  | 12   | none                      |
// |                     | tickler.dat (TICKLER_ENTRY)  | 13   |                           |
// | `BaseBLOCKEDSLOT`   | blkslot.dat (BLOCKED_SLOT)   | 0    | none                      |
// | `BaseHOLIDAY`       | holiday.dat (HOLIDAYS)       | 102  | 4 bytes at 228, see below |
// | `BaseINOFFICE`      | inoffice.dat (INOFFICE)      | 9    | none                      |
// clang-format on
//
// Rooms are cached records on the shared "Scheduler Rooms" cache (capacity
// 30; whole records; the first room built configures it):
//
// | column        | field type | compared | record bytes |
// |---------------|------------|----------|--------------|
// | "Id"          | 16-bit     | yes      | 15-16        |
// | "Room Id"     | 16-bit     | no       | 44-45        |
// | "Title"       | text       | no       | 17-37        |
// | "Small Title" | text       | no       | 38-43        |
// | "Region"      | 16-bit     | no       | 11-12        |
// | "Office"      | 16-bit     | no       | 13-14        |
//
// An appointment's flag chooses its file (0 appointments, else tickler
// entries); both files share one layout. The record type follows the bound
// file. `Reset` keeps the file the record is bound to (a fresh record of
// that file), so a tickler entry never becomes an appointment by a reset.
// A new appointment's `ConfirmedBy` is "Unknown" and the first option word
// of its `DrTemplate` the system record's `TemplateOption`.
//
// Procedure lines: twelve of them, each stored as `ProcN_Code` ...
// `ProcN_CallBack` (52 bytes) and 21 bytes after them that no field names
// (kept as the record holds them). Each line carries twelve unstored
// sub-entries (two codes, a number and a text each) copied with the line.
//
// Region pairs: rooms "SCHED ROOM ID" and "SCHED ROOM TITLE"; appointments
// "APPT ID DATE", "APPT DATE TIME", "APPT TP", "APPT DATE TIME ID", tickler
// entries "TICK DATE TIME", "TICK NAME", "TICK DR.", "TICK SHORT CALL",
// "TICK LENGTH", "TICK SHORT CALL/LENGTH", "TICK TP", "TICK FOLLOW UP"
// (each with its "-GROUP" twin). The in-office list maps no index.
//
// Blocked slots: `Room` and `Time` are signed 16-bit members in fields the
// table registers as unsigned; the members' class writes the bytes.
// In-office entries: `ApptLength` is a 16-bit number in a 2-byte text entry.
//
// Holiday ids: a 32-bit counter, stored in the 16-bit `Id`. A counter value
// past 0xFFFF has no holiday id of its own (its low 16 bits would name an
// existing holiday): `AssignNewId` gives it back and leaves `Id` 0.
#include <array>
#include <cstdint>

#include "QN_TEKRA/data/CacheRec.h"
#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/DrTemplate.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"

namespace tekra {

struct SchedulerRoomFields {
    RegionVar RegionId;
    OfficeVar OfficeId;
    UintVar Id;
    StringVar Title;
    StringVar SmallTitle;
    UintVar RoomId;
    OtherFields Others;
};

class BaseSCHEDULERROOM : public CCacheRec, public SchedulerRoomFields {
  public:
    static constexpr int kRecordType = 54;
    static constexpr std::int32_t kCacheCapacity = 30;
    static constexpr int kCacheColumns = 6;

    BaseSCHEDULERROOM();
    explicit BaseSCHEDULERROOM(DBFile& file);
    static MemberTable<BaseSCHEDULERROOM>& Members();
    static const CacheKeySegment* CacheColumns();

    void AssignRecord(const BaseSCHEDULERROOM& other);
    DBVar* GetFieldVar(std::int32_t field) override {
        return HostFieldVar(*this, Members(), Others, field);
    }
    void Reset() override { ResetHostRecord(*this); }
    int RecordType() const override { return kRecordType; }
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Title; }
    int IsDescriptionBlank() override { return Title.IsBlank() ? 1 : 0; }

  private:
    void UseRoomsCache();
};

// One procedure line of an appointment.
struct ProcedureLine {
    static constexpr int kSubEntries = 12;
    struct SubEntry {
        AdaCodeVar Code, AltCode;
        UintVar Number;
        StringVar Text;
    };

    AdaCodeVar Code;
    DollarVar Fee;
    StringVar Office;
    UintVar CodeColor;
    BoolVar IsHygiene;
    StringVar ToothNo, Surface;
    DollarVar PrimIns, SecIns, PrimDed, SecDed, WriteOff;
    UintVar RTUTime;
    BoolVar Taxable, CallBack;
    std::array<SubEntry, kSubEntries> SubEntries;
};

struct AppointmentFields {
    static constexpr int kProcedureLines = 12;

    AppointmentFields();

    RegionVar PatRegion;
    OfficeVar PatOffice;
    UlongVar Id;
    StringVar Firstname, Lastname, Nickname;
    PhoneVar HomePhone, WorkPhone;
    RegionVar Region;
    OfficeVar Office;
    DateVar Date;
    TimeVar Time;
    UintVar Length, Op, LogicalOp, Dr, Hygienist, Assistant;
    tekra::DrTemplate DrTemplate;
    DateVar ApptTickler_Date1, ApptTickler_Date2, ApptTickler_Date3;
    StringVar ApptMadeBy, ConfirmedBy, LastRescheduledBy;
    std::array<ProcedureLine, kProcedureLines> Proc;
    DollarVar TotalFee;
    UlongVar TickId;
    UintVar TickReason;
    StringVar Notes0, Notes1, Notes2, Notes3;
    StringVar ConfirmationNote;
    UlongVar LabCaseId;
    BoolVar ShortCall;
    UintVar Premed, TPGroup, Approved, CapPatient, MedAlert, Flags;
    TimeVar CheckedIn;
    BoolVar HistAppt, BeenPosted, CheckedOut;
    OtherFields Others;
};

class BaseAPPOINTMENT : public HostRecordBase<BaseAPPOINTMENT, AppointmentFields> {
  public:
    static constexpr int kAppointmentType = 12;
    static constexpr int kTicklerType = 13;

    // Flag 0: the appointment file; any other: the tickler file.
    explicit BaseAPPOINTMENT(int tickler = 0)
        : HostRecordBase(tickler != 0 ? HostFile::TicklerEntry : HostFile::Appointment) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    explicit BaseAPPOINTMENT(DBFile& file) : HostRecordBase(file) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    static MemberTable<BaseAPPOINTMENT>& Members();

    // 12 on the appointment file, else 13.
    int RecordType() const override;
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);
};

struct BlockedSlotFields {
    DateVar Date;
    IntVar Room, Time;
    UlongVar TextColor, BackgroundColor;
    StringVar Note;
    OtherFields Others;
};

class BaseBLOCKEDSLOT : public HostRecordBase<BaseBLOCKEDSLOT, BlockedSlotFields> {
  public:
    BaseBLOCKEDSLOT() : HostRecordBase(HostFile::BlockedSlot) {}
    explicit BaseBLOCKEDSLOT(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseBLOCKEDSLOT>& Members();
};

struct HolidayFields {
    static constexpr int kWorkAreaBytes = 50;

    UintVar Id;
    StringVar HolidayName;
    DateVar FromDate, ToDate;
    UintVar Room, Dr;
    BoolVar OccursAnnually;
    // Unstored; copied with the record.
    std::array<unsigned char, kWorkAreaBytes> WorkArea{};
    OtherFields Others;
};

class BaseHOLIDAY : public HostRecordBase<BaseHOLIDAY, HolidayFields> {
  public:
    static constexpr int kRecordType = 102;

    BaseHOLIDAY() : HostRecordBase(HostFile::Holidays) {}
    explicit BaseHOLIDAY(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseHOLIDAY>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return HolidayName; }
};

struct InOfficeFields {
    RegionVar Region;
    OfficeVar Office;
    UlongVar PatientId;
    StringVar FN, LN;
    DateVar ApptDate;
    TimeVar ApptTime;
    UintVar Operatory, LogicalOp;
    UintVar ApptLength;
    AdaCodeVar Code;
    StringVar OfficeCode;
    UintVar Dr, ApptDr, Hygenist, Assistant, Ins;
    DollarVar Bal, PatPays;
    UintVar Loc;
    TimeVar TimeIn, TimeSeated;
    UintVar ChairTime, Approved;
    UlongVar FollowUpAppt0, FollowUpAppt1, FollowUpAppt2;
    UintVar Posted;
    StringVar AdaCodesStr1, AdaCodesStr2;
    OtherFields Others;
};

class BaseINOFFICE : public HostRecordBase<BaseINOFFICE, InOfficeFields> {
  public:
    static constexpr int kRecordType = 9;

    BaseINOFFICE() : HostRecordBase(HostFile::Inoffice) { DateCreated.SetDate(SYSDATE::Today()); }
    explicit BaseINOFFICE(DBFile& file) : HostRecordBase(file) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    static MemberTable<BaseINOFFICE>& Members();

    int RecordType() const override { return kRecordType; }
};

}  // namespace tekra
