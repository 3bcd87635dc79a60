#pragma once
// `BaseGROUPUSERINFO`: the record of the user file ("userinfo.dat", record
// "USERINFO", record type 66); one object is built at load and shared as
// the current user.
//
// Members after the stamps (field table of "userinfo.dat"):
//
// clang-format off
// | member              | class       | offset | width | default              |
// |---------------------|-------------|--------|-------|----------------------|
// | Id                  | UlongVar    | 11     | 4     | 0                    |
// | Name                | StringVar   | 15     | 8     | empty                |
// | Password            | PasswordVar | 23     | 8     | empty (enciphered)   |
// | UseAsTemplate       | BoolVar     | 31     | 2     | false                |
// | DefaultBook         | UintVar     | 33     | 2     | 0                    |
// | Description         | StringVar   | 35     | 26    | empty                |
// | SecuritySettings[25]| CharVar     | 61-85  | 1     | '0'                  |
// clang-format on
//
// `NewUserFlag` (not stored, copied with the record) makes `InitNewRecord`
// give a new user every right and the new-user name and password of the
// settings: HKEY_LOCAL_MACHINE "Software\Calvora\TEKRA", "NewUserName" (a
// string) and "NewUserPassword" (the password's enciphered stored form,
// 8 bytes), both "WCQQCZ " when missing.
//
// Rights: right n is bit n mod 8 of security character n / 8 (bit 0 the
// lowest); the 25 characters hold rights 0-199, a right of 200 or more is
// never held. A record with `Id` 0 (no user) holds every right.
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"

namespace tekra {

constexpr const char kNewUserKeyPath[] = "Software\\Calvora\\TEKRA";
constexpr const char kNewUserNameValue[] = "NewUserName";
constexpr const char kNewUserPasswordValue[] = "NewUserPassword";
constexpr const char kNewUserDefault[] = "WCQQCZ ";
constexpr const char kBlankUserName[] = "<BLANK>";
constexpr const char kUnknownUserName[] = "UNKNOWN";
constexpr const char kTaskManagerName[] = "TASKMAN";

struct GroupUserFields {
    static constexpr int kSecurityCharacters = 25;

    GroupUserFields();

    UlongVar Id;
    StringVar Name;
    PasswordVar Password;
    BoolVar UseAsTemplate;
    UintVar DefaultBook;
    StringVar Description;
    CharVar SecuritySettings[kSecurityCharacters];
    // Kept in memory only.
    std::int32_t NewUserFlag = 0;
    OtherFields Others;
};

class BaseGROUPUSERINFO : public HostRecordBase<BaseGROUPUSERINFO, GroupUserFields> {
  public:
    static constexpr int kRecordType = 66;
    static constexpr int kRights = kSecurityCharacters * 8;

    BaseGROUPUSERINFO() : HostRecordBase(HostFile::Userinfo) {}
    explicit BaseGROUPUSERINFO(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseGROUPUSERINFO>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    // Rights (all or none by `NewUserFlag`), the new-user name and password
    // with the flag, the first book of the current office that is not
    // editable as `DefaultBook`. 1.
    int InitNewRecord() override;
    // User records are not removed through this class: 0, nothing deleted.
    int Delete() override { return 0; }
    // `Name` (the `Description` member is the fields' own: reach it as
    // `...Fields::Description`).
    String Description() override { return Name; }

    // 1 when the user holds right `right`.
    int HasRight(int right) const;
    // With a current record its `Name` ("<BLANK>" when blank); without, the
    // name when it is "TASKMAN", else "UNKNOWN".
    String UserNameText() const;
};

// The new-user name and password of the settings (their defaults when
// missing).
std::string NewUserName();
std::string NewUserPassword();

}  // namespace tekra
