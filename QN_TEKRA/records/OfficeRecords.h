#pragma once
// Record classes of the host's audit trail, batch reports, insurance fee
// history, other facilities and contacts.
//
// clang-format off
// | class               | record          | type | id member, counter | description           |
// |---------------------|-----------------|------|--------------------|-----------------------|
// | `BaseAUDITTRAIL`    | AUDIT TRAIL     | 0    | none               | by `EntryType` (below)|
// | `BaseBATREP`        | RPT MGR PROMPTS | 21   | `Id`, 2 at 110     | the base's            |
// | `BaseBLUEBOOK`      | BLUEBOOK_ENTRY  | 8    | none               | one blank             |
// | `BaseOTHERFACILITY` | OTHER_FACILITY  | 32   | `Id`, 2 at 66      | `Name`                |
// | `BaseCONTACT`       | CONTACT         | 23   | `SysId`, 4 at 152  | the base's            |
// clang-format on
//
// Audit descriptions, the text of a library message by `EntryType` (an id
// the host's resources do not hold gives the empty text):
//
// | EntryType | 1    | 2    | 3    | 4    | 5    | 8    | 9    | other |
// |-----------|------|------|------|------|------|------|------|-------|
// | message   | 8044 | 8043 | 8045 | 8046 | 8047 | 8048 | 8049 | empty |
//
// Index pairs by place (plain, "-GROUP"): BATREP (0,1) (2,3) (4,5), "Office
// Expert" kept; BLUEBOOK (0,1); CONTACT (0,9) (5,10) (6,11) (12,13)
// (14,15), the others kept. The audit trail's nine "AUDIT TYPE ..." indexes
// map to the file's own definition of the same key file, whatever the
// region.
//
// RPT MGR PROMPTS: 500 prompt bytes at 78, right after `Descr`, with no
// field-table entry: `Pack` and `Unpack` copy them as they are, zeros
// included. Bytes 620-805 hold no field.
//
// Defaults: BATREP `UserId` and `UserName` of the current user, `OutputMode`
// 1, `Copies` 1; BLUEBOOK `DateCreated` today; CONTACT `DateCreated` and
// `Date` today, `Time` now in whole minutes (through its 12-hour text), `By`
// the current user's name, `Region` 100, `Office` 0; an audit entry's `IAE`
// a blank.
//
// An other facility fills its phone record (flag not 0) with `Type` 32,
// `LinkedRec` `Id`, `Phone1`, `Phone2` and `Fax1` = `FAX1`; its `Reset`
// keeps the use-phone-record flag.
#include <array>
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"

namespace tekra {

// The current user's name as new records take it ("UNKNOWN" before the
// load-time objects are built).
String UserNameOfCurrentUser();

struct AuditTrailFields {
    RegionVar Region;
    OfficeVar Office;
    UintVar EntryType, EntrySubtype;
    StringVar UserName, Description;
    UlongVar IdHolder;
    StringVar NameHolder;
    AdaCodeVar Code;
    UintVar ProductionDr, FundsDr;
    CharVar IAE{' '};
    DateVar TransactionDate;
    DollarVar Amount;
    StringVar DrugName, Quantity, Refill, ToothNo, Surface;
    UintVar SecurityCode, OverrideType, AccessOK;
    StringVar UserEntered;
    OtherFields Others;
};

class BaseAUDITTRAIL : public HostRecordBase<BaseAUDITTRAIL, AuditTrailFields> {
  public:
    BaseAUDITTRAIL() : HostRecordBase(HostFile::AuditTrail) {}
    explicit BaseAUDITTRAIL(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseAUDITTRAIL>& Members();

    // The record's description (the member of that name is
    // `AuditTrailFields::Description`).
    String Description() override;
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return MapIndexForRegion(index, kCurrentRegion);
    }
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);
};

struct BatRepFields {
    static constexpr int kPromptBytes = 500;

    RegionVar Region;
    OfficeVar Office;
    UintVar Id, Report;
    StringVar ReportType, Descr;
    std::array<unsigned char, kPromptBytes> Prompts{};
    UintVar OutputMode{1}, Copies{1};
    BoolVar QList;
    UlongVar UserId;
    StringVar UserName;
    UlongVar _ulSecuritySetting;
    UintVar FileNumber, _wPriority, _wOfficeExpertID;
    DateVar _DateLastRan;
    UintVar _UsingInterval, _RunInterval, _DateInterval;
    BoolVar _DayOfWeek0, _DayOfWeek1, _DayOfWeek2, _DayOfWeek3, _DayOfWeek4, _DayOfWeek5,
        _DayOfWeek6;
    std::uint32_t Unstored = 0;
    OtherFields Others;
};

class BaseBATREP : public HostRecordBase<BaseBATREP, BatRepFields> {
  public:
    static constexpr int kRecordType = 21;
    static constexpr int kPromptOffset = 78;

    BaseBATREP() : HostRecordBase(HostFile::RptMgrPrompts) { Defaults(); }
    explicit BaseBATREP(DBFile& file) : HostRecordBase(file) { Defaults(); }
    static MemberTable<BaseBATREP>& Members();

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

struct BlueBookFields {
    AdaCodeVar Code;
    DateVar Date;
    UintVar PlanId;
    DollarVar Submitted, Paid, Allowed;
    DateVar DatePercentChanged, DateFeeChanged;
    UintVar Reason, Percent;
    BoolVar Deductible;
    StringVar Notes;
    BoolVar AttachmentsRequired;
    UintVar Office, Region;
    OtherFields Others;
};

class BaseBLUEBOOK : public HostRecordBase<BaseBLUEBOOK, BlueBookFields> {
  public:
    static constexpr int kRecordType = 8;

    BaseBLUEBOOK() : HostRecordBase(HostFile::BluebookEntry) { Stamp(); }
    explicit BaseBLUEBOOK(DBFile& file) : HostRecordBase(file) { Stamp(); }
    static MemberTable<BaseBLUEBOOK>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return String(" "); }
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);

  private:
    void Stamp() { DateCreated.SetDate(SYSDATE::Today()); }
};

struct OtherFacilityFields {
    UintVar Id;
    StringVar Name, Address, Address1;
    ZipVar Zip;
    PhoneVar Phone1, Phone2, FAX1;
    StringVar IDStr, ClaimInfo, Contact, Notes, FacilCodes;
    UlongVar PhoneLink, WebLink;
    OtherFields Others;
};

class BaseOTHERFACILITY : public PhoneOwnerBase<BaseOTHERFACILITY, OtherFacilityFields> {
  public:
    static constexpr int kRecordType = 32;

    explicit BaseOTHERFACILITY(int usePhoneRec = 0)
        : PhoneOwnerBase(HostFile::OtherFacility, usePhoneRec) {}
    explicit BaseOTHERFACILITY(DBFile& file, int usePhoneRec = 0)
        : PhoneOwnerBase(file, usePhoneRec) {}
    static MemberTable<BaseOTHERFACILITY>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Name; }
    int IsDescriptionBlank() override { return Name.IsBlank() ? 1 : 0; }
    void SetDefaultOffice(std::int32_t id, std::int32_t) override {
        Id.SetValue(static_cast<std::uint16_t>(id));
    }
    void FillPhoneRec(int flag) override;
};

struct ContactFields {
    UintVar Region{100};
    OfficeVar Office;
    UlongVar Id;
    UintVar IdType;
    UlongVar SysId, AccountId, MemoId;
    DateVar Date;
    UintVar Pending, Type;
    TimeVar Time;
    StringVar Title, By, Name;
    DateVar Response, ResponseRcvd;
    StringVar Notes;
    UintVar OnList;
    UlongVar HXRepNumber, OfficeExpertUserID;
    BoolVar OfficeExpertFlag;
    UintVar _wOfficeExpertPriority;
    UlongVar dwOfficeExpertSumVals0, dwOfficeExpertSumVals1, dwOfficeExpertSumVals2,
        dwOfficeExpertSumVals3, dwOfficeExpertSumVals4;
    UintVar wSumValsType0, wSumValsType1, wSumValsType2, wSumValsType3, wSumValsType4;
    UintVar _wOfficeExpertID, _wOfficeExpertBatchID;
    BoolVar _bContactDeferred;
    DateVar DeferUntil;
    ContactTypeVar ContactType;
    BoolVar HIPAATypeContact;
    OtherFields Others;
};

class BaseCONTACT : public HostRecordBase<BaseCONTACT, ContactFields> {
  public:
    static constexpr int kRecordType = 23;

    BaseCONTACT() : HostRecordBase(HostFile::Contact) { Defaults(); }
    explicit BaseCONTACT(DBFile& file) : HostRecordBase(file) { Defaults(); }
    static MemberTable<BaseCONTACT>& Members();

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

}  // namespace tekra
