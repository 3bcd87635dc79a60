#pragma once
// `BasePHONEREC`: the record of the phone file ("phones.dat", record
// "PHONEREC", record type 44) that keeps the further numbers of one owner
// record (a provider, employer, insurance company, practice ...).
//
// Members, in field-table order after the three stamps:
//
// clang-format off
// | member                       | class     | meaning                          |
// |------------------------------|-----------|----------------------------------|
// | Id                           | UlongVar  | the record's id (index "ID")     |
// | Type                         | UintVar   | the owner's record type          |
// | LinkedRec                    | UlongVar  | the owner's own id               |
// | SpecialField                 | UintVar   |                                  |
// | Phone1-Phone6, Fax1-Fax3,    | PhoneVar  | the owner's further numbers      |
// | Cell1, Cell2, Beeper1-2      |           |                                  |
// | EMail1-EMail4                | StringVar | 120 characters on disk           |
// clang-format on
//
// Ids come from the PHONEREC counter of the system record (4 bytes at 160).
// Id 0 names no phone record.
#include <cstdint>

#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/schema/FieldMembers.h"

namespace tekra {

struct PhoneFields {
    UlongVar Id;
    UintVar Type;
    UlongVar LinkedRec;
    UintVar SpecialField;
    PhoneVar Phone1, Phone2, Phone3, Phone4, Phone5, Phone6;
    PhoneVar Fax1, Fax2, Fax3;
    PhoneVar Cell1, Cell2;
    PhoneVar Beeper1, Beeper2;
    StringVar EMail1, EMail2, EMail3, EMail4;
    OtherFields Others;
};

class BasePHONEREC : public DBRec, public PhoneFields {
  public:
    static constexpr int kRecordType = 44;

    // On the registered phone file (none before the load-time objects are
    // built: then every file operation fails).
    BasePHONEREC();
    explicit BasePHONEREC(DBFile& file);

    // The record base part and every member.
    void AssignRecord(const BasePHONEREC& other);
    BasePHONEREC& operator=(const BasePHONEREC& other) {
        AssignRecord(other);
        return *this;
    }

    DBVar* GetFieldVar(std::int32_t field) override;
    void Reset() override;
    int RecordType() const override { return kRecordType; }
    // `Id` := the PHONEREC counter's value, the counter stepped by 1 (0 when
    // the counter could not be taken).
    void AssignNewId() override;
    // Gives `Id` back (only the last id handed out steps the counter back).
    void ReleaseId() override;
    // The text of `LinkedRec`.
    String Description() override { return LinkedRec.Format(); }
};

}  // namespace tekra
