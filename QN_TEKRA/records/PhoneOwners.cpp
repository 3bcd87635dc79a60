/*
 * Field tables and id handling for the employer and insurance-company records, and the copying of
 * their numbers into the linked phone record. Each `Members` table is built once, on its first
 * call, from the named-member array below. `AssignNewId` and `ReleaseId` both go through the
 * system record's counter at the class's own offset, taken as a 16-bit counter, so ids of both
 * classes fit the 16-bit `Id`.
 */
#include "QN_TEKRA/records/host/PhoneOwners.h"

#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// Names map to members in this order, the stamps first; `RecType` appears only in the employer
// list.
const NamedMember<BaseEMPLOYER> kEmployerMembers[] = {
    TEKRA_MEMBER(BaseEMPLOYER, DateCreated),
    TEKRA_MEMBER(BaseEMPLOYER, LastUpdate),
    TEKRA_MEMBER(BaseEMPLOYER, LastUpdateTime),
    TEKRA_MEMBER(BaseEMPLOYER, RecType),
    TEKRA_MEMBER(BaseEMPLOYER, Id),
    TEKRA_MEMBER(BaseEMPLOYER, Name),
    TEKRA_MEMBER(BaseEMPLOYER, Contact),
    TEKRA_MEMBER(BaseEMPLOYER, Zip),
    TEKRA_MEMBER(BaseEMPLOYER, Phone),
    TEKRA_MEMBER(BaseEMPLOYER, FAX),
    TEKRA_MEMBER(BaseEMPLOYER, PhoneLink),
    TEKRA_MEMBER(BaseEMPLOYER, WebLink),
    TEKRA_MEMBER(BaseEMPLOYER, NotesExistence),
};

const NamedMember<BaseINSCO> kInsCoMembers[] = {
    TEKRA_MEMBER(BaseINSCO, DateCreated),
    TEKRA_MEMBER(BaseINSCO, LastUpdate),
    TEKRA_MEMBER(BaseINSCO, LastUpdateTime),
    TEKRA_MEMBER(BaseINSCO, Id),
    TEKRA_MEMBER(BaseINSCO, Name),
    TEKRA_MEMBER(BaseINSCO, Address),
    TEKRA_MEMBER(BaseINSCO, Zip),
    TEKRA_MEMBER(BaseINSCO, Phone),
    TEKRA_MEMBER(BaseINSCO, Phone1),
    TEKRA_MEMBER(BaseINSCO, FAX),
    TEKRA_MEMBER(BaseINSCO, PhoneLink),
    TEKRA_MEMBER(BaseINSCO, TrojanId),
    TEKRA_MEMBER(BaseINSCO, WebLink),
};

// Wraps the system record's counter at offset `at` as a 16-bit counter; a fresh wrapper is built
// on each call.
IdCounter Counter16(SYSTEMDATA& system, std::int32_t at) {
    return {CounterKind::kUint16, system.CounterAt(at)};
}

}  // namespace

MemberTable<BaseEMPLOYER>& BaseEMPLOYER::Members() {
    static MemberTable<BaseEMPLOYER> table{kEmployerMembers};
    return table;
}

void BaseEMPLOYER::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // `TakeId` also gets the current `Id`; its result is narrowed to 16 bits to fit the `UintVar`.
    Id.SetValue(static_cast<std::uint16_t>(
        TakeId(system, Counter16(system, kEmployerCounter), Id.Value())));
}

void BaseEMPLOYER::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, Counter16(system, kEmployerCounter), Id.Value());
}

// Flag 0 leaves the phone record as it is. Otherwise it is stamped with owner type 16 and this
// employer's `Id`, so it points back here, and takes `Phone` and `FAX`.
void BaseEMPLOYER::FillPhoneRec(int flag) {
    if (flag == 0) return;
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    PhoneRec.Phone1 = Phone;
    PhoneRec.Fax1 = FAX;
}

MemberTable<BaseINSCO>& BaseINSCO::Members() {
    static MemberTable<BaseINSCO> table{kInsCoMembers};
    return table;
}

void BaseINSCO::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(
        static_cast<std::uint16_t>(TakeId(system, Counter16(system, kInsCoCounter), Id.Value())));
}

void BaseINSCO::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, Counter16(system, kInsCoCounter), Id.Value());
}

// Unlike the employer, the company's second number `Phone1` is also copied, into `Phone2`; the
// owner type written is 2.
void BaseINSCO::FillPhoneRec(int flag) {
    if (flag == 0) return;
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    PhoneRec.Phone1 = Phone;
    PhoneRec.Phone2 = Phone1;
    PhoneRec.Fax1 = FAX;
}

}  // namespace tekra
