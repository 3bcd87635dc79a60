#pragma once
// Record classes of the host's clinical notes, prescriptions, memos, report
// manager entries and the reports a user selected.
//
// clang-format off
// | class           | record        | type | id member, counter      | description   |
// |-----------------|---------------|------|-------------------------|---------------|
// | `BasePROGNOTES` | CLINICAL_NOTE | 0    | `SystemId`, 4 at 168    | `Reference`   |
// | `BaseRX`        | PRESCRIPTION  | 18   | none                    | `DrugName`    |
// | `BaseREMINDER`  | MEMO          | 17   | `Id`, 4 at 30           | the base's    |
// | `BaseRPTMGR`    | RPT_MGR_REC   | 22   | `GroupNo`, 2 at 108     | the base's    |
// | `BaseUSELECT`   | USER_SELECTED | 71   | `ReportId`, 2 at 224 or 226 (own calls) | `ReportTitle` |
// clang-format on
//
// New records, beyond every member at its default ("the current user's
// name" as UserNameOfCurrentUser gives it):
//
// | class     | defaults                                                        |
// |-----------|-----------------------------------------------------------------|
// | PROGNOTES | `DateCreated`, `Date` today; `Time` now; `Mode` 1; `UserName`    |
// | RX        | `DateCreated`, `Date` today; `Time` now; `UserName`              |
// | REMINDER  | `DateCreated` today; `TimeLogged` now; `AppearDate`, `NextAppear` |
// |           | tomorrow; `LoggedBy`                                            |
// | RPTMGR    | `UserId` (value and status) and `UserName` of the current user  |
//
// Index pairs by place: MEMO (0,1); RPT_MGR_REC (0,1) (2,3) (4,5);
// USER_SELECTED (0,1) (2,3).
//
// Report manager image (`Pack`/`Unpack`): stamps 5, 7, 9; `Region` 11,
// `Office` 13, `GroupNo` 15, `RecType` 17 (1 byte), `UserId` 84, `UserName`
// 88 (8) always; then, by `RecType` (as just written or read), 0: the parent
// view `Parent_NextRun` 18, `Parent_Descr` 20 (41), `Parent_Freq` 61 (1),
// `Parent_LastSeqNo` 62; else the child view `Child_Id` 18, `Child_SeqNo`
// 20, `Child_Descr` 22 (41). The other view's members are left as they are.
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"

namespace tekra {

struct ProgNotesFields {
    RegionVar Region;
    OfficeVar Office;
    UlongVar SystemId, PatientId;
    DateVar Date;
    StringVar Reference;
    AdaCodeVar AdaCode;
    UintVar Type;
    BoolVar Reuse;
    StringVar ToothNo, Surface;
    UintVar Provider;
    StringVar UserName, FileName1, FileName2;
    TimeVar Time;
    StringVar Note;
    BoolVar UseAsDefault;
    UintVar Condition, Mode{1}, WatchType;
    UlongVar TransId;
    BoolVar ForInitialChart, HasImages;
    OtherFields Others;
};

class BasePROGNOTES : public HostRecordBase<BasePROGNOTES, ProgNotesFields> {
  public:
    BasePROGNOTES() : HostRecordBase(HostFile::ClinicalNote) { Defaults(); }
    explicit BasePROGNOTES(DBFile& file) : HostRecordBase(file) { Defaults(); }
    static MemberTable<BasePROGNOTES>& Members();

    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Reference; }

  private:
    void Defaults();
};

struct RxFields {
    RegionVar Region;
    OfficeVar Office;
    UintVar DrugId;
    UlongVar PatientId;
    UintVar Dr;
    StringVar DrName;
    DateVar Date;
    TimeVar Time;
    StringVar DrugName, Quantity, Rx, Refill, Instructions, UserName;
    DateVar VoidDate;
    StringVar Text;
    OtherFields Others;
};

class BaseRX : public HostRecordBase<BaseRX, RxFields> {
  public:
    static constexpr int kRecordType = 18;

    BaseRX() : HostRecordBase(HostFile::Prescription) { Defaults(); }
    explicit BaseRX(DBFile& file) : HostRecordBase(file) { Defaults(); }
    static MemberTable<BaseRX>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return DrugName; }

  private:
    void Defaults();
};

struct ReminderFields {
    RegionVar Region;
    OfficeVar Office;
    UlongVar Id, PatId, AcctId;
    LongVar ContactId, LabId;
    StringVar LoggedBy, From, To;
    TimeVar TimeLogged;
    DateVar AppearDate;
    UintVar AppearFreq;
    DateVar NextAppear;
    StringVar Topic;
    UintVar Acknowledge;
    StringVar Message;
    BoolVar _bFromHandHeld;
    OtherFields Others;
};

class BaseREMINDER : public HostRecordBase<BaseREMINDER, ReminderFields> {
  public:
    static constexpr int kRecordType = 17;

    BaseREMINDER() : HostRecordBase(HostFile::Memo) { Defaults(); }
    explicit BaseREMINDER(DBFile& file) : HostRecordBase(file) { Defaults(); }
    static MemberTable<BaseREMINDER>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);

  private:
    void Defaults();
};

struct RptMgrFields {
    RegionVar Region;
    OfficeVar Office;
    UintVar GroupNo, RecType;
    DateVar Parent_NextRun;
    StringVar Parent_Descr;
    UintVar Parent_Freq, Parent_LastSeqNo;
    UintVar Child_Id, Child_SeqNo;
    StringVar Child_Descr;
    UlongVar UserId;
    StringVar UserName;
    OtherFields Others;
};

class BaseRPTMGR : public HostRecordBase<BaseRPTMGR, RptMgrFields> {
  public:
    static constexpr int kRecordType = 22;

    BaseRPTMGR() : HostRecordBase(HostFile::RptMgrRec) { Defaults(); }
    explicit BaseRPTMGR(DBFile& file) : HostRecordBase(file) { Defaults(); }
    static MemberTable<BaseRPTMGR>& Members();

    void Pack(unsigned char* image) override;
    void Unpack(unsigned char* image) override;
    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);

  private:
    void Defaults();
};

struct UserSelectedFields {
    RegionVar Region;
    OfficeVar Office;
    UintVar ReportId, ReportType;
    StringVar ReportTitle, FileName;
    OtherFields Others;
};

class BaseUSELECT : public HostRecordBase<BaseUSELECT, UserSelectedFields> {
  public:
    static constexpr int kRecordType = 71;

    BaseUSELECT() : HostRecordBase(HostFile::UserSelected) {}
    explicit BaseUSELECT(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseUSELECT>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return ReportTitle; }
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);

    // `ReportId` (status 0) := the next value of report-id counter 0 or 1;
    // that value.
    std::uint16_t AssignNewReportId0();
    std::uint16_t AssignNewReportId1();
    // Gives `ReportId` back to counter 0 or 1; the counter operation's
    // result.
    std::uint16_t ReleaseReportId0();
    std::uint16_t ReleaseReportId1();
};

}  // namespace tekra
