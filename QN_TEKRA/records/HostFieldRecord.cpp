/*
 * Builds record objects whose field variables come from a file's field definitions at run time,
 * not from named members. MakeFieldVar turns one definition's type code into a newly allocated
 * variable, or uses the definition's width when the code is not listed. HostFieldRecord walks the
 * file's definitions once when it is constructed. It points the three stamp entries at the base's
 * own members and owns a new variable for every other entry, and GetFieldVar and Reset then work
 * on that list by field number. OtherFields uses the same factory lazily, per field number, and
 * rebuilds its map from clones on assignment.
 */
#include "QN_TEKRA/records/host/HostFieldRecord.h"

#include <cstring>

#include "QN_TEKRA/data/DWLVar.h"
#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/MatrixVar.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipVar.h"
#include "QN_TEKRA/records/schema/FieldMembers.h"

namespace tekra {

// The type code decides whenever it is one of the listed codes; the width is read only for an
// unlisted code.
std::unique_ptr<DBVar> MakeFieldVar(int typeCode, int width) {
    switch (typeCode) {
        case kTypeUlong:
            return std::make_unique<UlongVar>();
        case kTypeLong:
            return std::make_unique<LongVar>();
        case kTypeUint:
            return std::make_unique<UintVar>();
        case kTypeInt:
            return std::make_unique<IntVar>();
        case kTypeDollar:
            return std::make_unique<DollarVar>();
        case kTypeChar:
            return std::make_unique<CharVar>();
        case kTypeString:
            return std::make_unique<StringVar>();
        case kTypeDate:
            return std::make_unique<DateVar>();
        case kTypePhone:
            return std::make_unique<PhoneVar>();
        case kTypeZip:
            return std::make_unique<ZipVar>();
        case kTypeBool:
            return std::make_unique<BoolVar>();
        case kTypeTime:
            return std::make_unique<TimeVar>();
        case kTypeDrId:
            return std::make_unique<DrIdVar>();
        case kTypeSS:
            return std::make_unique<SSVar>();
        case kTypeICM:
            return std::make_unique<ICMVar>();
        case kTypePatId:
            return std::make_unique<PatIdVar>();
        case kTypeDentPlanId:
            return std::make_unique<DentPlanIdVar>();
        case kTypeMedPlanId:
            return std::make_unique<MedPlanIdVar>();
        case kTypeEmplId:
            return std::make_unique<EmplIdVar>();
        case kTypeRefDrId:
            return std::make_unique<RefDrIdVar>();
        case kTypeDouble:
            return std::make_unique<DBLVar>();
        case kTypeDWL:
            return std::make_unique<DWLVar>();
        case kTypeUserCode:
            return std::make_unique<UserCodeVar>();
        case kTypeMatrix:
            return std::make_unique<MatrixVar>();
        default:
            break;
    }
    // Fallback by storage width: an unlisted code with width 4 gives a UlongVar, 2 a UintVar and 1
    // a CharVar; any other width, including 0 or 3, gives a StringVar.
    switch (width) {
        case 4:
            return std::make_unique<UlongVar>();
        case 2:
            return std::make_unique<UintVar>();
        case 1:
            return std::make_unique<CharVar>();
        default:
            return std::make_unique<StringVar>();
    }
}

namespace {

// An entry without a member name never matches, so strcmp is never given a null pointer.
bool Named(const FieldDefinition& entry, const char* name) {
    return entry.memberName != nullptr && std::strcmp(entry.memberName, name) == 0;
}

}  // namespace

HostFieldRecord::HostFieldRecord(DBFile& file) : DBRec(file) {
    const auto count = static_cast<std::size_t>(file.FieldCount());
    // fields_ points at the heap objects that owned_ holds, not at the unique_ptrs, so those
    // pointers stay valid even if owned_ grows.
    owned_.reserve(count);
    fields_.reserve(count);
    // fields_ gets exactly one entry per definition, in file order, so GetFieldVar can use the
    // field number as an index.
    for (std::size_t i = 0; i < count; ++i) {
        const FieldDefinition& entry = file.Fields()[i];
        // The record base keeps the creation and update stamps itself.
        if (Named(entry, "DateCreated")) {
            // If a file defines one of these names twice, both field numbers share the one base
            // member.
            fields_.push_back(&DateCreated);
        } else if (Named(entry, "LastUpdate")) {
            fields_.push_back(&LastUpdate);
        } else if (Named(entry, "LastUpdateTime")) {
            fields_.push_back(&LastUpdateTime);
        } else {
            owned_.push_back(MakeFieldVar(entry.typeCode, entry.width));
            fields_.push_back(owned_.back().get());
        }
    }
}

DBVar* HostFieldRecord::GetFieldVar(std::int32_t field) {
    // With five definitions, field 5 or -1 yields null instead of reading past the vector.
    if (field < 0 || static_cast<std::size_t>(field) >= fields_.size()) return nullptr;
    return fields_[static_cast<std::size_t>(field)];
}

// Clears every listed variable, including the base's stamp members when the file defines them.
void HostFieldRecord::Reset() {
    ResetState();
    for (DBVar* field : fields_) field->Clear();
}

}  // namespace tekra

namespace tekra {

bool SameMemberName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The self-check matters because clearing first would also empty the source.
OtherFields& OtherFields::operator=(const OtherFields& other) {
    if (this == &other) return *this;
    fields_.clear();
    for (const auto& [field, value] : other.fields_) fields_.emplace(field, value->Clone());
    return *this;
}

// operator[] inserts an empty slot on the first lookup. Later calls return that same object
// whatever definition they pass, so a second For(7, …) ignores its definition.
DBVar* OtherFields::For(int field, const FieldDefinition& definition) {
    auto& slot = fields_[field];
    if (!slot) slot = MakeFieldVar(definition.typeCode, definition.width);
    return slot.get();
}

}  // namespace tekra
