#pragma once
// Two record classes with a linked phone record:
//
// clang-format off
// | class          | file (record)  | type | id counter     | into the phone record                    |
// |----------------|----------------|------|----------------|------------------------------------------|
// | `BaseEMPLOYER` | EMPLOYER       | 16   | 2 bytes at 16  | Phone1 := Phone, Fax1 := FAX             |
// | `BaseINSCO`    | INSURANCE CO   | 2    | 2 bytes at 18  | Phone1 := Phone, Phone2 := Phone1,       |
// |                |                |      |                | Fax1 := FAX                              |
// clang-format on
//
// Members after the stamps:
// - EMPLOYER: `RecType` (UintVar, 1 byte), `Id`, `Name`, `Contact`, `Zip`,
//   `Phone`, `FAX`, `PhoneLink`, `WebLink`, `NotesExistence` (DWLVar).
// - INSURANCE CO: `Id`, `Name`, `Address`, `Zip`, `Phone`, `Phone1`, `FAX`,
//   `PhoneLink`, `TrojanId`, `WebLink`.
// `Description` is `Name`; a blank `Name` is a blank description.
#include <cstdint>

#include "QN_TEKRA/data/DWLVar.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"

namespace tekra {

struct EmployerFields {
    UintVar RecType;
    UintVar Id;
    StringVar Name;
    StringVar Contact;
    ZipVar Zip;
    PhoneVar Phone, FAX;
    UlongVar PhoneLink, WebLink;
    DWLVar NotesExistence;
    OtherFields Others;
};

class BaseEMPLOYER : public PhoneOwnerBase<BaseEMPLOYER, EmployerFields> {
  public:
    static constexpr int kRecordType = 16;

    BaseEMPLOYER() : PhoneOwnerBase(HostFile::Employer, 0) {}
    explicit BaseEMPLOYER(DBFile& file) : PhoneOwnerBase(file, 0) {}
    static MemberTable<BaseEMPLOYER>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Name; }
    int IsDescriptionBlank() override { return Name.IsBlank() ? 1 : 0; }
    void FillPhoneRec(int flag) override;
};

struct InsCoFields {
    UintVar Id;
    StringVar Name;
    StringVar Address;
    ZipVar Zip;
    PhoneVar Phone, Phone1, FAX;
    UlongVar PhoneLink;
    StringVar TrojanId;
    UlongVar WebLink;
    OtherFields Others;
};

class BaseINSCO : public PhoneOwnerBase<BaseINSCO, InsCoFields> {
  public:
    static constexpr int kRecordType = 2;

    BaseINSCO() : PhoneOwnerBase(HostFile::InsuranceCo, 0) {}
    explicit BaseINSCO(DBFile& file) : PhoneOwnerBase(file, 0) {}
    static MemberTable<BaseINSCO>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Name; }
    int IsDescriptionBlank() override { return Name.IsBlank() ? 1 : 0; }
    void SetId(std::uint32_t id) override { Id.SetValue(static_cast<std::uint16_t>(id)); }
    void FillPhoneRec(int flag) override;
};

}  // namespace tekra
