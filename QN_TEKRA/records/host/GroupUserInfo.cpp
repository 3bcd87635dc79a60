/*
 * Supplies the user record's member table, id handling and new-record defaults, and reads a new
 * user's name and password from the registry. `Members` builds its table once from `UserMembers`:
 * the named members first, then one row per security character. Ids come from the system record's
 * user counter through `TakeId` and `GiveIdBack`. `InitNewRecord` sets the rights, the name, the
 * password and the default book. `HasRight` reads the security characters as one bit string.
 */
#include "QN_TEKRA/records/host/GroupUserInfo.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "QN_TEKRA/records/host/ReferenceRecords.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "platform/os/registry.h"

namespace tekra {
namespace {

constexpr char kNoRights = 0;
constexpr char kAllRights = static_cast<char>(0xFF);
// Set by the constructor. It is the character '0', not the zero byte of kNoRights, so `HasRight`
// finds some of its bits set.
constexpr char kConstructedRights = '0';

// One accessor per character index, so that every row reaches its own element of SecuritySettings.
template <int I>
DBVar* SecurityAt(BaseGROUPUSERINFO& r) {
    return &r.SecuritySettings[I];
}

// Expands the index pack into one row per character, and all the rows share the name
// "SecuritySettings". For example, 3 characters give rows for elements 0, 1 and 2, in that order.
template <int... I>
constexpr auto SecurityRows(std::integer_sequence<int, I...>) {
    return std::array<NamedMember<BaseGROUPUSERINFO>, sizeof...(I)>{
        NamedMember<BaseGROUPUSERINFO>{"SecuritySettings", &SecurityAt<I>}...};
}

const auto kSecurityRows =
    SecurityRows(std::make_integer_sequence<int, GroupUserFields::kSecurityCharacters>());

std::vector<NamedMember<BaseGROUPUSERINFO>> UserMembers() {
    std::vector<NamedMember<BaseGROUPUSERINFO>> rows = {
        TEKRA_MEMBER(BaseGROUPUSERINFO, DateCreated),
        TEKRA_MEMBER(BaseGROUPUSERINFO, LastUpdate),
        TEKRA_MEMBER(BaseGROUPUSERINFO, LastUpdateTime),
        TEKRA_MEMBER(BaseGROUPUSERINFO, Id),
        TEKRA_MEMBER(BaseGROUPUSERINFO, Name),
        TEKRA_MEMBER(BaseGROUPUSERINFO, Password),
        TEKRA_MEMBER(BaseGROUPUSERINFO, UseAsTemplate),
        TEKRA_MEMBER(BaseGROUPUSERINFO, DefaultBook),
        {"Description",
         [](BaseGROUPUSERINFO& r) -> DBVar* { return &r.GroupUserFields::Description; }},
    };
    // The security rows go after the named members, so they take the last positions of the table.
    rows.insert(rows.end(), kSecurityRows.begin(), kSecurityRows.end());
    return rows;
}

// A 32-bit counter with the default step of 1. Each new user id is the counter's value before the
// step.
IdCounter UserCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint32, system.CounterAt(kGroupUserInfoCounter)};
}

// The first book of the current office that is not editable; 0 when none.
// A separate record walks the books from region 100 and the office on and
// stops at the first book of another office.
std::uint16_t FirstFixedBookOfOffice() {
    DBFile* file = HostDBFile(HostFile::SchedulerBooks);
    const IndexDefinition* index = file ? IndexNamed(*file, "SCHED BOOK ID-GROUP") : nullptr;
    if (index == nullptr) return 0;
    // Opens the book file if needed before the record is built on it.
    OpenOnFirstUse(*file);
    BaseSCHEDULERBOOK book(*file);
    book.SetQuiet(1);
    book.RegionId.SetValue(BaseSCHEDULERBOOK::kBookRegion);
    book.OfficeId.SetValue(CurrentOffice());
    book.Id.SetValue(0);
    // Searches from the key (book region, current office, id 0), so the first hit is the office's
    // lowest book id. The loop ends at the end of the file or at the first book of another region
    // or office.
    std::int32_t position = book.Find(*index, true, kSearchInRange, nullptr, nullptr);
    while (position > 0 && book.RegionId.Value() == BaseSCHEDULERBOOK::kBookRegion &&
           book.OfficeId.Value() == CurrentOffice()) {
        if (!book.Editable.Value()) return book.Id.Value();
        position = book.FindNext(*index, false, nullptr, nullptr);
    }
    return 0;
}

}  // namespace

GroupUserFields::GroupUserFields() {
    for (CharVar& c : SecuritySettings) c.SetValue(kConstructedRights);
}

MemberTable<BaseGROUPUSERINFO>& BaseGROUPUSERINFO::Members() {
    // Built on the first call. The table refers to `rows`, which is also a function-local static
    // and so lives for the rest of the program.
    static const std::vector<NamedMember<BaseGROUPUSERINFO>> rows = UserMembers();
    static MemberTable<BaseGROUPUSERINFO> table{rows};
    return table;
}

void BaseGROUPUSERINFO::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // The id that `TakeId` returns replaces Id. That id is 0 when the counter cannot be taken.
    Id.SetValue(TakeId(system, UserCounter(system), Id.Value()));
}

void BaseGROUPUSERINFO::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    // The counter steps back only when Id is the last id handed out. Otherwise nothing changes.
    GiveIdBack(system, UserCounter(system), Id.Value());
}

int BaseGROUPUSERINFO::InitNewRecord() {
    // A nonzero NewUserFlag grants every right (all bits 0xFF) and also takes the name and
    // password from the registry. A zero flag grants no rights.
    for (CharVar& c : SecuritySettings) c.SetValue(NewUserFlag != 0 ? kAllRights : kNoRights);
    if (NewUserFlag != 0) {
        Name = NewUserName().c_str();
        Password = NewUserPassword().c_str();
    }
    DefaultBook.SetValue(FirstFixedBookOfOffice());
    return 1;
}

int BaseGROUPUSERINFO::HasRight(int right) const {
    // Id 0 passes every check, even a right number out of range, because this test runs before the
    // range test.
    if (Id.Value() == 0) return 1;
    if (right < 0 || right >= kRights) return 0;
    // Bit right%8 of character right/8. For example, right 11 reads bit 3 of character 1.
    const auto bits = static_cast<unsigned char>(SecuritySettings[right / 8].Value());
    return (bits >> (right % 8)) & 1;
}

String BaseGROUPUSERINFO::UserNameText() const {
    // With a nonzero Position, a blank name shows as kBlankUserName. Otherwise only the task
    // manager's name is kept, and any other name shows as kUnknownUserName.
    if (Position() != 0) return Name.IsBlank() ? String(kBlankUserName) : String(Name.GetText());
    return std::string_view(Name.GetText()) == kTaskManagerName ? String(kTaskManagerName)
                                                                : String(kUnknownUserName);
}

std::string NewUserName() {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    // Any failure, a value that is not a string, or an empty value gives kNewUserDefault.
    if (platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kNewUserKeyPath, kNewUserNameValue,
                                &type, &data) != platform::RegStatus::Ok ||
        type != platform::REG_SZ || data.empty())
        return kNewUserDefault;
    // strnlen stops at the first NUL byte or at the end of the buffer, so a value stored without a
    // terminator is still cut at its size.
    return std::string(reinterpret_cast<const char*>(data.data()),
                       strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::string NewUserPassword() {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    // Only a binary value of exactly the stored password length, with the marker as its first
    // byte, is accepted. Anything else gives kNewUserDefault.
    if (platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kNewUserKeyPath,
                                kNewUserPasswordValue, &type, &data) != platform::RegStatus::Ok ||
        type != platform::REG_BINARY || data.size() != PasswordVar::kStoredLength ||
        data[0] != PasswordVar::kMarker)
        return kNewUserDefault;
    PasswordVar password;
    // The stored bytes are loaded as a record image, and the text is read back through `GetText`.
    password.FromRecord(data.data(), static_cast<int>(data.size()));
    return password.GetText();
}

}  // namespace tekra
