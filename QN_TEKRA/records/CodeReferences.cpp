/*
 * Supplies the name-to-member tables and id handling for the diagnosis, pharmacy, referring-doctor
 * and procedure-link records. Each record's Members() wraps its static NamedMember array in a
 * MemberTable that is built on the first call and returned by reference afterwards. Pharmacy and
 * referring-doctor ids are taken from and given back to a counter slot in the system data record.
 * The pharmacy slot is 16 bits wide and the doctor slot 32. One helper per record builds the
 * counter, so taking and returning use the same slot and width. FillPhoneRec copies the owner's
 * record type, Id and phone numbers into its phone record when its flag is not zero.
 */
#include "QN_TEKRA/records/host/CodeReferences.h"

#include "QN_TEKRA/records/host/PersonName.h"
#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// Stamps come first, then the code and its text. BaseDIAG's using-declaration makes Description
// name the DiagFields member, so the plain macro entry works here without an explicit lambda.
const NamedMember<BaseDIAG> kDiagMembers[] = {
    TEKRA_MEMBER(BaseDIAG, DateCreated),    TEKRA_MEMBER(BaseDIAG, LastUpdate),
    TEKRA_MEMBER(BaseDIAG, LastUpdateTime), TEKRA_MEMBER(BaseDIAG, Code),
    TEKRA_MEMBER(BaseDIAG, Description),
};

// One entry per pharmacy member, with each of the six pick-up times and six open flags listed
// separately. Members() is built from this array alone.
const NamedMember<BasePHARMACY> kPharmacyMembers[] = {
    TEKRA_MEMBER(BasePHARMACY, DateCreated),
    TEKRA_MEMBER(BasePHARMACY, LastUpdate),
    TEKRA_MEMBER(BasePHARMACY, LastUpdateTime),
    TEKRA_MEMBER(BasePHARMACY, Type),
    TEKRA_MEMBER(BasePHARMACY, Id),
    TEKRA_MEMBER(BasePHARMACY, Name),
    TEKRA_MEMBER(BasePHARMACY, Address),
    TEKRA_MEMBER(BasePHARMACY, Address1),
    TEKRA_MEMBER(BasePHARMACY, Zip),
    TEKRA_MEMBER(BasePHARMACY, Phone),
    TEKRA_MEMBER(BasePHARMACY, FAX),
    TEKRA_MEMBER(BasePHARMACY, Contact),
    TEKRA_MEMBER(BasePHARMACY, Notes),
    TEKRA_MEMBER(BasePHARMACY, PhoneLink),
    TEKRA_MEMBER(BasePHARMACY, WebLink),
    TEKRA_MEMBER(BasePHARMACY, PickUpTimes0),
    TEKRA_MEMBER(BasePHARMACY, PickUpTimes1),
    TEKRA_MEMBER(BasePHARMACY, PickUpTimes2),
    TEKRA_MEMBER(BasePHARMACY, PickUpTimes3),
    TEKRA_MEMBER(BasePHARMACY, PickUpTimes4),
    TEKRA_MEMBER(BasePHARMACY, PickUpTimes5),
    TEKRA_MEMBER(BasePHARMACY, Open0),
    TEKRA_MEMBER(BasePHARMACY, Open1),
    TEKRA_MEMBER(BasePHARMACY, Open2),
    TEKRA_MEMBER(BasePHARMACY, Open3),
    TEKRA_MEMBER(BasePHARMACY, Open4),
    TEKRA_MEMBER(BasePHARMACY, Open5),
    TEKRA_MEMBER(BasePHARMACY, DefaultDays),
    TEKRA_MEMBER(BasePHARMACY, LaserLabSlipsformNumber),
    TEKRA_MEMBER(BasePHARMACY, RequiresInvoiceNumber),
    TEKRA_MEMBER(BasePHARMACY, AutomaticInvoiceNumbering),
    TEKRA_MEMBER(BasePHARMACY, NextInvoiceNumber),
};

// Referring-doctor entries in declaration order, SSNumber included.
const NamedMember<BaseREFDR> kRefDrMembers[] = {
    TEKRA_MEMBER(BaseREFDR, DateCreated),
    TEKRA_MEMBER(BaseREFDR, LastUpdate),
    TEKRA_MEMBER(BaseREFDR, LastUpdateTime),
    TEKRA_MEMBER(BaseREFDR, Id),
    TEKRA_MEMBER(BaseREFDR, Lastname),
    TEKRA_MEMBER(BaseREFDR, Firstname),
    TEKRA_MEMBER(BaseREFDR, Middlename),
    TEKRA_MEMBER(BaseREFDR, Address),
    TEKRA_MEMBER(BaseREFDR, Zip),
    TEKRA_MEMBER(BaseREFDR, Phone),
    TEKRA_MEMBER(BaseREFDR, SecAddr),
    TEKRA_MEMBER(BaseREFDR, SecZip),
    TEKRA_MEMBER(BaseREFDR, SecPhone),
    TEKRA_MEMBER(BaseREFDR, Title),
    TEKRA_MEMBER(BaseREFDR, Degree),
    TEKRA_MEMBER(BaseREFDR, Sex),
    TEKRA_MEMBER(BaseREFDR, ProviderId),
    TEKRA_MEMBER(BaseREFDR, Specialty),
    TEKRA_MEMBER(BaseREFDR, Notes),
    TEKRA_MEMBER(BaseREFDR, NoReferralsIn),
    TEKRA_MEMBER(BaseREFDR, DateLastRefIn),
    TEKRA_MEMBER(BaseREFDR, NoReferralsOut),
    TEKRA_MEMBER(BaseREFDR, DateLastRefOut),
    TEKRA_MEMBER(BaseREFDR, ReferredAmount),
    TEKRA_MEMBER(BaseREFDR, CollectedAmount),
    TEKRA_MEMBER(BaseREFDR, NumPatientsSeen),
    TEKRA_MEMBER(BaseREFDR, NumNewPatientsSeen),
    TEKRA_MEMBER(BaseREFDR, DebitBalance),
    TEKRA_MEMBER(BaseREFDR, WebLink),
    TEKRA_MEMBER(BaseREFDR, PhoneLink),
    TEKRA_MEMBER(BaseREFDR, _bIncludeRefPatListOnPalm),
    TEKRA_MEMBER(BaseREFDR, LicenseNumber),
    TEKRA_MEMBER(BaseREFDR, BCBSNumber),
    TEKRA_MEMBER(BaseREFDR, MedicareID),
    TEKRA_MEMBER(BaseREFDR, MedicaidID),
    TEKRA_MEMBER(BaseREFDR, SSNumber),
    TEKRA_MEMBER(BaseREFDR, TaxID),
};

// Unlike the other tables, the two codes come before the three stamps.
const NamedMember<BaseADA2CPTLINK> kAdaToCptMembers[] = {
    TEKRA_MEMBER(BaseADA2CPTLINK, AdaCode),        TEKRA_MEMBER(BaseADA2CPTLINK, CptCode),
    TEKRA_MEMBER(BaseADA2CPTLINK, DateCreated),    TEKRA_MEMBER(BaseADA2CPTLINK, LastUpdate),
    TEKRA_MEMBER(BaseADA2CPTLINK, LastUpdateTime),
};

// Pharmacy ids live in a 16-bit counter slot. AssignNewId and ReleaseId both build the counter
// here, so the slot and width always match.
IdCounter PharmacyCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint16, system.CounterAt(kPharmacyCounter)};
}

// Referring-doctor ids use a 32-bit counter slot, matching Id being a UlongVar.
IdCounter RefDrCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint32, system.CounterAt(kRefDrCounter)};
}

}  // namespace

// The function-local static is constructed on the first call only. Later calls get the same
// object, so anything changed through the reference is seen by every caller.
MemberTable<BaseDIAG>& BaseDIAG::Members() {
    static MemberTable<BaseDIAG> table{kDiagMembers};
    return table;
}

MemberTable<BasePHARMACY>& BasePHARMACY::Members() {
    static MemberTable<BasePHARMACY> table{kPharmacyMembers};
    return table;
}

// Hands the current Id to TakeId along with the pharmacy counter, then narrows the result to 16
// bits to fit the counter's width before storing it.
void BasePHARMACY::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(static_cast<std::uint16_t>(TakeId(system, PharmacyCounter(system), Id.Value())));
}

// Gives the current Id back to the same slot AssignNewId drew from. It reads Id.Value(), so call
// it before Id changes.
void BasePHARMACY::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, PharmacyCounter(system), Id.Value());
}

void BasePHARMACY::FillPhoneRec(int flag) {
    // A zero flag leaves the phone record untouched. Otherwise LinkedRec takes the Id as it stands
    // now, so Id should be assigned first. Fax1 gets FAX, where a referring doctor fills Phone2
    // instead.
    if (flag == 0) return;
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    PhoneRec.Phone1 = Phone;
    PhoneRec.Fax1 = FAX;
}

MemberTable<BaseREFDR>& BaseREFDR::Members() {
    static MemberTable<BaseREFDR> table{kRefDrMembers};
    return table;
}

// Same pattern as the pharmacy, but without narrowing: the 32-bit counter's value goes straight
// into the UlongVar Id.
void BaseREFDR::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(TakeId(system, RefDrCounter(system), Id.Value()));
}

void BaseREFDR::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, RefDrCounter(system), Id.Value());
}

// Like the pharmacy's version, except SecPhone goes into Phone2 and no fax is set. Id must already
// be set for LinkedRec to point at this record.
void BaseREFDR::FillPhoneRec(int flag) {
    if (flag == 0) return;
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    PhoneRec.Phone1 = Phone;
    PhoneRec.Phone2 = SecPhone;
}

// Builds "Last, First" by String concatenation. IsDescriptionBlank looks at Lastname alone.
String BaseREFDR::Description() {
    return Lastname + ", " + Firstname;
}

// Passes mode straight to PersonNameText. The dentist's NameText instead maps modes outside 1 to 4
// to 0.
String BaseREFDR::FormatName(int mode) const {
    return PersonNameText(mode, Firstname, Middlename, Lastname, Title, Degree);
}

MemberTable<BaseADA2CPTLINK>& BaseADA2CPTLINK::Members() {
    static MemberTable<BaseADA2CPTLINK> table{kAdaToCptMembers};
    return table;
}

}  // namespace tekra
