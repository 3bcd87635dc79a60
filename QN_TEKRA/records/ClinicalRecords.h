#pragma once
// Record classes of the host's clinical chart: condition definitions, the
// conditions charted on a patient's teeth, the medical-history questions
// and answers, prescription templates, lab cases and procedure-to-diagnosis
// code links.
//
// clang-format off
// | class                   | record             | type | id member, counter     | description    |
// |-------------------------|--------------------|------|------------------------|----------------|
// | `BaseCHARTCONDITIONS`   | CHARTCONDITIONS    | 88   | `ConditionId`, 4 at 192, +100 | the base's |
// | `BaseCHARTEDCONDITION`  | CHARTCONDITION     | 89   | `SystemId`, 4 at 196   | the base's     |
// | `BaseMEDHISTCONDITIONS` | MEDICAL_CONDITIONS | 0    | `Id`, 2 at 120         | the base's     |
// | `BaseMEDHIST`           | MEDICAL_HISTORY    | 0    | none                   | the base's     |
// | `BaseDRUG`              | DRUG               | 11   | `Id`, 2 at 28          | `Name`         |
// | `BaseLABWORK`           | LAB CASE           | 29   | `CaseNumber`, 4 at 164 | the base's     |
// | `BaseCPT2DIAGLINK`      | CPT_TO_DIAG_LINK   | 28   | none                   | text of `CptCode` |
// clang-format on
//
// Stored images (field-table offsets; the class members move through the
// field table unless said otherwise):
// - CHARTCONDITIONS: `UserId1` 5, `UserId2` 7, the stamps at 9, 11, 13,
//   `ConditionName` 15 (81), `ConditionId` 96, `CanChangeMe` 100 (a
//   `UintVar` in a 2-byte yes/no entry), `DrawColor` 102, `DrawTexture`
//   106, `AskSurface` 110, `DefaultNote` 112 (81).
// - CHARTCONDITION: `UserId1` 5, `UserId2` 7, stamps 9-13, `ToothNo` 15,
//   `ClinicalSurfaces` 18, `ConditionId` 31, `ConditionName` 35, `PatientId`
//   116, `ChartedDate` 120, `Chart` 122 (1), `InitialOrCurrent` 123 (a
//   `UlongVar` in a signed 32-bit entry), `ChartingDr` 127, `Notes` 129,
//   `PNoteId` 210, `Value` 214, `SystemId` 218.
// - MEDICAL_CONDITIONS: no header stamps; `Id` at 6 (byte 5 holds no field),
//   `Office`, `Text` (50), `OrderOfAppearance` (1), `TriggerMedAlerts` (1).
//   Every index begins with `Office`.
// - MEDICAL_HISTORY (own `Pack`/`Unpack`):
//
//   | offset | width | member                                           |
//   |--------|-------|--------------------------------------------------|
//   | 5      | 2     | `DateMedHistCreated` (where others keep `DateCreated`) |
//   | 7, 9   | 2, 2  | `LastUpdate`, `LastUpdateTime`                   |
//   | 11, 13 |       | `Region`, `Office`: neither written nor read     |
//   | 15     | 4     | `PatId`                                          |
//   | 19, 21 | 2, 2  | `ConditionType`, `ResponseType`                  |
//   | 23     | 100   | by `ResponseType`: 0 `TextAnswer` (100); 1       |
//   |        |       | `NumberAnswer` (4) and `NumberComment` at 27     |
//   |        |       | (96); else `ChoiceAnswer` (2). The other answer  |
//   |        |       | members and bytes are left as they are.          |
//   | 123    | 2     | `TriggeredMedAlert`                              |
//
// Defaults: `DateCreated` today; a charted condition's `ChartedDate` today;
// a drug `Prescribed` and `DEAPrint` true.
//
// A charted condition's `Add` takes a new `SystemId` first, whatever the
// caller set; when the counter gives none (its lock failed) nothing is
// added: a record with `SystemId` 0 could never be addressed.
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"

namespace tekra {

struct ChartConditionsFields {
    UintVar UserId1, UserId2;
    StringVar ConditionName;
    UlongVar ConditionId;
    UintVar CanChangeMe;
    UlongVar DrawColor, DrawTexture;
    UintVar AskSurface;
    StringVar DefaultNote;
    OtherFields Others;
};

class BaseCHARTCONDITIONS : public HostRecordBase<BaseCHARTCONDITIONS, ChartConditionsFields> {
  public:
    static constexpr int kRecordType = 88;
    // Condition ids lie this far above the counter's values.
    static constexpr std::uint32_t kIdOffset = 100;

    BaseCHARTCONDITIONS() : HostRecordBase(HostFile::Chartconditions) { Stamp(); }
    explicit BaseCHARTCONDITIONS(DBFile& file) : HostRecordBase(file) { Stamp(); }
    static MemberTable<BaseCHARTCONDITIONS>& Members();

    int RecordType() const override { return kRecordType; }
    // 0 without adding anything when the condition has no id (0: its
    // counter could not be taken).
    int Add() override;
    // `ConditionId` := the counter's value + `kIdOffset`, the counter stepped;
    // 0 when the counter could not be taken.
    void AssignNewId() override;
    void ReleaseId() override;

  private:
    void Stamp() { DateCreated.SetDate(SYSDATE::Today()); }
};

struct ChartedConditionFields {
    UintVar UserId1, UserId2;
    UlongVar ConditionId;
    StringVar ConditionName, ClinicalSurfaces, ToothNo;
    UlongVar PatientId;
    DateVar ChartedDate;
    BoolVar Chart;
    UlongVar InitialOrCurrent;
    UintVar ChartingDr;
    StringVar Notes;
    UlongVar PNoteId, Value, SystemId;
    OtherFields Others;
};

class BaseCHARTEDCONDITION : public HostRecordBase<BaseCHARTEDCONDITION, ChartedConditionFields> {
  public:
    static constexpr int kRecordType = 89;

    BaseCHARTEDCONDITION() : HostRecordBase(HostFile::Chartcondition) { Stamp(); }
    explicit BaseCHARTEDCONDITION(DBFile& file) : HostRecordBase(file) { Stamp(); }
    static MemberTable<BaseCHARTEDCONDITION>& Members();

    int RecordType() const override { return kRecordType; }
    // A new `SystemId`, then the ordinary add; 0 (nothing added) when no id
    // could be taken.
    int Add() override;
    void AssignNewId() override;
    void ReleaseId() override;

  private:
    void Stamp() {
        DateCreated.SetDate(SYSDATE::Today());
        ChartedDate.SetDate(SYSDATE::Today());
    }
};

struct MedHistConditionsFields {
    UintVar Id;
    OfficeVar Office;
    StringVar Text;
    UintVar OrderOfAppearance;
    BoolVar TriggerMedAlerts;
    OtherFields Others;
};

class BaseMEDHISTCONDITIONS
    : public HostRecordBase<BaseMEDHISTCONDITIONS, MedHistConditionsFields> {
  public:
    BaseMEDHISTCONDITIONS() : HostRecordBase(HostFile::MedicalConditions) { Stamp(); }
    explicit BaseMEDHISTCONDITIONS(DBFile& file) : HostRecordBase(file) { Stamp(); }
    static MemberTable<BaseMEDHISTCONDITIONS>& Members();

    void AssignNewId() override;
    void ReleaseId() override;
    // The keys of `index` of the current office (its key up to the next
    // office's); the regions are not used.
    std::uint32_t CountKeys(const IndexDefinition& index, std::uint16_t lowRegion,
                            std::uint16_t highRegion) override;

  private:
    void Stamp() { DateCreated.SetDate(SYSDATE::Today()); }
};

struct MedHistFields {
    RegionVar Region;
    OfficeVar Office;
    DateVar DateMedHistCreated;
    UlongVar PatId;
    UintVar ConditionType, ResponseType;
    StringVar TextAnswer;
    LongVar NumberAnswer;
    StringVar NumberComment;
    IntVar ChoiceAnswer;
    BoolVar TriggeredMedAlert;
    OtherFields Others;
};

class BaseMEDHIST : public HostRecordBase<BaseMEDHIST, MedHistFields> {
  public:
    // The answer area and its variants.
    static constexpr int kAnswerOffset = 23;
    static constexpr int kTextAnswerWidth = 100;
    static constexpr int kCommentOffset = 27;
    static constexpr int kCommentWidth = 96;
    static constexpr std::uint16_t kTextResponse = 0;
    static constexpr std::uint16_t kNumberResponse = 1;

    BaseMEDHIST() : HostRecordBase(HostFile::MedicalHistory) { Stamp(); }
    explicit BaseMEDHIST(DBFile& file) : HostRecordBase(file) { Stamp(); }
    static MemberTable<BaseMEDHIST>& Members();

    void Pack(unsigned char* image) override;
    void Unpack(unsigned char* image) override;

  private:
    void Stamp() { DateCreated.SetDate(SYSDATE::Today()); }
};

struct DrugFields {
    UintVar Id;
    StringVar Name, Rx, Quantity, Instructions, Refill, Text;
    BoolVar Prescribed{true}, TriggerMedAlert, DEAPrint{true};
    OtherFields Others;
};

class BaseDRUG : public HostRecordBase<BaseDRUG, DrugFields> {
  public:
    static constexpr int kRecordType = 11;

    BaseDRUG() : HostRecordBase(HostFile::Drug) { Stamp(); }
    explicit BaseDRUG(DBFile& file) : HostRecordBase(file) { Stamp(); }
    static MemberTable<BaseDRUG>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Name; }
    int IsDescriptionBlank() override { return Name.IsBlank() ? 1 : 0; }
    void SetDefaultOffice(std::int32_t id, std::int32_t) override {
        Id.SetValue(static_cast<std::uint16_t>(id));
    }

  private:
    void Stamp() { DateCreated.SetDate(SYSDATE::Today()); }
};

struct LabWorkFields {
    RegionVar Region;
    OfficeVar Office;
    UlongVar CaseNumber;
    UintVar LabId;
    UlongVar PatientId;
    UintVar Dr;
    UlongVar RemRec, CaptureDocId;
    DateVar Opened, Expected, Returned;
    BoolVar Complete;
    StringVar Invoice;
    DollarVar Fee;
    StringVar Tooth, Color;
    DateVar ApptDate;
    StringVar Descript;
    OtherFields Others;
};

class BaseLABWORK : public HostRecordBase<BaseLABWORK, LabWorkFields> {
  public:
    static constexpr int kRecordType = 29;
    static constexpr std::uint16_t kLabRegion = 100;

    BaseLABWORK() : HostRecordBase(HostFile::LabCase) { Stamp(); }
    explicit BaseLABWORK(DBFile& file) : HostRecordBase(file) { Stamp(); }
    static MemberTable<BaseLABWORK>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    // `LabId` := id, `Region` := 100, `Office` := the current office.
    void SetDefaultOffice(std::int32_t id, std::int32_t) override;
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    // "LAB CASE BY LAB-GROUP" stays for a non-zero effective region and is
    // "LAB CASE BY LAB" for region 0; every other index is kept.
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);

  private:
    void Stamp() { DateCreated.SetDate(SYSDATE::Today()); }
};

struct CptToDiagFields {
    AdaCodeVar CptCode;
    StringVar Diag;
    OtherFields Others;
};

class BaseCPT2DIAGLINK : public HostRecordBase<BaseCPT2DIAGLINK, CptToDiagFields> {
  public:
    static constexpr int kRecordType = 28;

    BaseCPT2DIAGLINK() : HostRecordBase(HostFile::CptToDiagLink) {}
    explicit BaseCPT2DIAGLINK(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseCPT2DIAGLINK>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return CptCode.Format(); }
};

}  // namespace tekra
