#pragma once
// Record classes of three reference files of the host:
//
// clang-format off
// | class               | file (record)    | type | id counter      | description |
// |---------------------|------------------|------|-----------------|-------------|
// | `BaseADAFEE`        | ADA_FEE_CODE     | 0    | none            | the base's  |
// | `BaseSCHEDULERBOOK` | SCHEDULER BOOKS  | 53   | 2 bytes at 74   | `Title`     |
// | `BaseWEBSITE`       | WEB_SITES        | 19   | 4 bytes at 116  | `Name`      |
// clang-format on
//
// `BaseADAFEE` answers record type 0 although its file's type is 36.
// Members by file (after the three stamps; the field table's other entries
// are kept as they are read):
//
// - ADA_FEE_CODE: `Code` (AdaCodeVar), `Fee0`-`Fee5` (DollarVar).
// - SCHEDULER BOOKS: `RegionId` (RegionVar), `OfficeId` (OfficeVar), `Id`
//   (UintVar), `Title` (StringVar), `Editable` (BoolVar); indexes in pairs
//   by place: 0 "SCHED BOOK ID" / 1 "SCHED BOOK ID-GROUP", 2 "SCHED BOOK
//   TITLE" / 3 "SCHED BOOK TITLE- GROUP".
// - WEB_SITES: `ID` (UlongVar), `Name`, `Notes` (StringVar).
#include <cstdint>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/host/RegionPairs.h"

namespace tekra {

struct AdaFeeFields {
    AdaCodeVar Code;
    DollarVar Fee0, Fee1, Fee2, Fee3, Fee4, Fee5;
    OtherFields Others;
};

class BaseADAFEE : public HostRecordBase<BaseADAFEE, AdaFeeFields> {
  public:
    BaseADAFEE() : HostRecordBase(HostFile::AdaFeeCode) {}
    explicit BaseADAFEE(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseADAFEE>& Members();
};

struct SchedulerBookFields {
    RegionVar RegionId;
    OfficeVar OfficeId;
    UintVar Id;
    StringVar Title;
    BoolVar Editable;
    OtherFields Others;
};

class BaseSCHEDULERBOOK : public HostRecordBase<BaseSCHEDULERBOOK, SchedulerBookFields> {
  public:
    static constexpr int kRecordType = 53;
    static constexpr std::uint16_t kBookRegion = 100;

    BaseSCHEDULERBOOK() : HostRecordBase(HostFile::SchedulerBooks) {}
    explicit BaseSCHEDULERBOOK(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseSCHEDULERBOOK>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Title; }
    int IsDescriptionBlank() override { return Title.IsBlank() ? 1 : 0; }
    // `Id` := id, `RegionId` := 100, `OfficeId` := the current office.
    void SetId(std::uint32_t id) override;
    const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) override {
        return *MapIndexForRegion(index, kCurrentRegion).index;
    }
    // The index of the pair for the region, and the effective region.
    RegionIndex MapIndexForRegion(const IndexDefinition& index, std::uint16_t region);
};

struct WebSiteFields {
    UlongVar ID;
    StringVar Name;
    StringVar Notes;
    OtherFields Others;
};

class BaseWEBSITE : public HostRecordBase<BaseWEBSITE, WebSiteFields> {
  public:
    static constexpr int kRecordType = 19;

    BaseWEBSITE() : HostRecordBase(HostFile::WebSites) {}
    explicit BaseWEBSITE(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseWEBSITE>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Name; }
    void SetId(std::uint32_t id) override { ID.SetValue(id); }
};

}  // namespace tekra
