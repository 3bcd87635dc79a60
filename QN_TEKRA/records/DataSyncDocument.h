#pragma once
// `BaseDATASYNCDOCUMENT`: the record of the host's data-sync document file
// ("DSync_Doc.dat", record "DS_Document", 333 bytes, record type 78).
//
// clang-format off
// | field id | member          | class     | offset | width |
// |----------|-----------------|-----------|--------|-------|
// | 42950    | DateCreated     | DateVar   | 5      | 2     |
// | 42951    | LastUpdate      | DateVar   | 7      | 2     |
// | 42952    | LastUpdateTime  | TimeVar   | 9      | 2     |
// | 42953    | Id              | UlongVar  | 11     | 4     |
// | 42954    | Name            | StringVar | 15     | 30    |
// | 42955    | Description     | StringVar | 45     | 200   |
// | 42956    | FileName        | StringVar | 245    | 60    |
// | 42958    | ulPrimRecType   | UlongVar  | 305    | 4     |
// | 42959    | ulBatchedItems  | UlongVar  | 309    | 4     |
// | 42960    | _bAutomatic     | BoolVar   | 313    | 1     |
// clang-format on
//
// Bytes 314-332 belong to no field (kept as stored). Indexes: "ID" (Id),
// "NAME" (Name, duplicates), "TYPE_NAME" (ulPrimRecType, Name, duplicates).
// Ids come from the data-sync document counter (4 bytes at 176).
#include <cstdint>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"

namespace tekra {

struct DataSyncDocumentFields {
    UlongVar Id;
    StringVar Name;
    StringVar Description;
    StringVar FileName;
    UlongVar ulPrimRecType;
    UlongVar ulBatchedItems;
    BoolVar _bAutomatic;
    OtherFields Others;
};

class BaseDATASYNCDOCUMENT : public HostRecordBase<BaseDATASYNCDOCUMENT, DataSyncDocumentFields> {
  public:
    static constexpr int kRecordType = 78;

    // `DateCreated` today, everything else empty.
    BaseDATASYNCDOCUMENT() : HostRecordBase(HostFile::DsDocument) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    explicit BaseDATASYNCDOCUMENT(DBFile& file) : HostRecordBase(file) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    static MemberTable<BaseDATASYNCDOCUMENT>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    // `Name` (the `Description` member is the fields' own: reach it as
    // `...Fields::Description`).
    String Description() override { return Name; }
};

}  // namespace tekra
