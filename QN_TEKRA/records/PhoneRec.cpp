/*
 * Binds the phone record class to the phone file, its named field table and the PHONEREC id
 * counter of the system record. Field lookups by number go through `phoneTable`, with `Others`
 * handed along. Ids are 32-bit, so unlike the 16-bit owner records no narrowing happens.
 */
#include "QN_TEKRA/records/host/PhoneRec.h"

#include "QN_TEKRA/records/host/HostRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {
namespace {

// `kAt<&BasePHONEREC::X>` is the accessor the table stores for member X.
template <auto Member>
constexpr auto kAt = &FieldMemberOf<BasePHONEREC, Member>;

const NamedMember<BasePHONEREC> kPhoneMembers[] = {
    {"DateCreated", kAt<&BasePHONEREC::DateCreated>},
    {"LastUpdate", kAt<&BasePHONEREC::LastUpdate>},
    {"LastUpdateTime", kAt<&BasePHONEREC::LastUpdateTime>},
    {"Id", kAt<&BasePHONEREC::Id>},
    {"Type", kAt<&BasePHONEREC::Type>},
    {"LinkedRec", kAt<&BasePHONEREC::LinkedRec>},
    {"SpecialField", kAt<&BasePHONEREC::SpecialField>},
    {"Phone1", kAt<&BasePHONEREC::Phone1>},
    {"Phone2", kAt<&BasePHONEREC::Phone2>},
    {"Phone3", kAt<&BasePHONEREC::Phone3>},
    {"Phone4", kAt<&BasePHONEREC::Phone4>},
    {"Phone5", kAt<&BasePHONEREC::Phone5>},
    {"Phone6", kAt<&BasePHONEREC::Phone6>},
    {"Fax1", kAt<&BasePHONEREC::Fax1>},
    {"Fax2", kAt<&BasePHONEREC::Fax2>},
    {"Fax3", kAt<&BasePHONEREC::Fax3>},
    {"Cell1", kAt<&BasePHONEREC::Cell1>},
    {"Cell2", kAt<&BasePHONEREC::Cell2>},
    {"Beeper1", kAt<&BasePHONEREC::Beeper1>},
    {"Beeper2", kAt<&BasePHONEREC::Beeper2>},
    {"EMail1", kAt<&BasePHONEREC::EMail1>},
    {"EMail2", kAt<&BasePHONEREC::EMail2>},
    {"EMail3", kAt<&BasePHONEREC::EMail3>},
    {"EMail4", kAt<&BasePHONEREC::EMail4>},
};
// Built once at static initialisation and shared by every `BasePHONEREC`.
MemberTable<BasePHONEREC> phoneTable{kPhoneMembers};

// Taken as a 32-bit counter, matching the `UlongVar` `Id`.
IdCounter PhoneCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint32, system.CounterAt(kPhoneRecCounter)};
}

}  // namespace

// Binds only when `HostDBFile` finds the registered phone file; otherwise the record stays without
// a file.
BasePHONEREC::BasePHONEREC() {
    if (DBFile* file = HostDBFile(HostFile::Phonerec)) {
        BindFile(*file);
        OpenOnFirstUse(*file);
    }
}

BasePHONEREC::BasePHONEREC(DBFile& file) : DBRec(file) {}

// Self-assignment returns at once; otherwise the record base part is copied first, then every
// field through `PhoneFields`' own copy.
void BasePHONEREC::AssignRecord(const BasePHONEREC& other) {
    if (this == &other) return;
    DBRec::Assign(other);
    static_cast<PhoneFields&>(*this) = other;
}

DBVar* BasePHONEREC::GetFieldVar(std::int32_t field) {
    return HostFieldVar(*this, phoneTable, Others, field);
}

void BasePHONEREC::Reset() {
    ResetHostRecord(*this);
}

void BasePHONEREC::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // The counter's value goes into `Id` whole; no narrowing is needed.
    Id.SetValue(TakeId(system, PhoneCounter(system), Id.Value()));
}

void BasePHONEREC::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, PhoneCounter(system), Id.Value());
}

}  // namespace tekra
