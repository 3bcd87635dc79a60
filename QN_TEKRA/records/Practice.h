#pragma once
// `BasePRACTICE`: the record of the practice file ("practice.dat", record
// "PRACTICE", record type 51), one record per office, keyed by its office
// number. A cached record with a linked phone record.
//
// Members after the phone-linked part (field table of "practice.dat"; the
// offsets are the schema's):
//
// clang-format off
// | member                               | class        | offset | default        |
// |--------------------------------------|--------------|--------|----------------|
// | Region                               | RegionVar    | 11     | 100            |
// | Id (office number)                   | UintVar      | 13     | 0              |
// | Name1, Name2, Name3                  | StringVar    | 15-    | empty          |
// | ShortName, AbbrvName, Address        | StringVar    | 138-   | empty          |
// | Zip                                  | ZipVar       | 201    | empty          |
// | Phone, Fax                           | PhoneVar     | 211    | empty          |
// | SiteBuilderURL, TaxId                | StringVar    | 247    | empty          |
// | BCBSId .. ID11 (12), BankAccountNumber | StringVar  | 383    | empty          |
// | OfficeOpen0-6                        | TimeVar      | 591    | 06:00 (1 byte) |
// | OfficeClose0-6                       | TimeVar      | 598    | 20:00 (1 byte) |
// | DefaultDr, DefaultBook, NoRooms      | UintVar      | 605    | 0              |
// | DaySheetDate                         | DateVar      | 611    | no date        |
// | UserQLNames0-9                       | StringVar    | 613    | empty          |
// | MaxCapCount                          | UintVar      | 773    | 0              |
// | AdultAge                             | UintVar      | 775    | 12             |
// | ImagePath                            | StringVar    | 776    | "C:"           |
// | MasterCardADACode .. AmExADACode     | AdaCodeVar   | 831    | 1100 .. 1400   |
// | RefundADACode                        | AdaCodeVar   | 847    | 3500           |
// | PersonalCheck0, PersonalCheck1       | AdaCodeVar   | 851    | 300, 1089      |
// | Palm_* (5)                           | BoolVar      | 859    | false          |
// | SocketNotificationPort               | UlongVar     | 865    | 13005          |
// | (one host value, unnamed)            | UintVar      | 869    | 0              |
// | PhoneLink                            | UlongVar     | 871    | 0              |
// | VisaNet (terminal settings)          | VisaNetSettingsVar | 875-1110 | the group's |
// clang-format on
//
// The practice cache (capacity 10) holds whole records; the first practice
// record built configures it with these columns:
//
// clang-format off
// | column    | class     | offset | width |
// |-----------|-----------|--------|-------|
// | "Id"      | UintVar   | 13     | 2     |  (the key)
// | "Name 1"  | StringVar | 15     | 41    |
// | "Name 2"  | StringVar | 56     | 41    |
// | "Name 3"  | StringVar | 97     | 41    |
// | "Address" | StringVar | 160    | 41    |
// | "Zip"     | ZipVar    | 201    | 10    |
// | "Phone"   | PhoneVar  | 211    | 18    |
// clang-format on
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/MorePhoneInfoRec.h"
#include "QN_TEKRA/records/payments/VisaNetSettings.h"
#include "QN_TEKRA/records/schema/FieldMembers.h"

namespace tekra {

constexpr std::uint32_t kStrPracticeName = 8041;
constexpr std::uint32_t kStrPracticeName101 = 8042;
constexpr std::int32_t kPracticeCacheCapacity = 10;
constexpr std::int32_t kPracticeCacheColumns = 7;

struct PracticeFields {
    PracticeFields();

    RegionVar Region;
    UintVar Id;
    StringVar Name1, Name2, Name3;
    StringVar ShortName;
    StringVar AbbrvName;
    StringVar Address;
    ZipVar Zip;
    PhoneVar Phone, Fax;
    StringVar SiteBuilderURL;
    StringVar TaxId;
    StringVar BankAccountNumber;
    StringVar BCBSId, DeltaId, OtherAId, OtherBId;
    StringVar ID4, ID5, ID6, ID7, ID8, ID9, ID10, ID11;
    TimeVar OfficeOpen[7];
    TimeVar OfficeClose[7];
    UintVar DefaultDr, DefaultBook, NoRooms;
    DateVar DaySheetDate;
    StringVar UserQLNames[10];
    UintVar MaxCapCount;
    UintVar AdultAge;
    StringVar ImagePath;
    AdaCodeVar MasterCardADACode, VisaADACode, DiscoverNovaADACode, AmExADACode, RefundADACode;
    AdaCodeVar PersonalCheck0, PersonalCheck1;
    BoolVar Palm_EnableLogging, Palm_LogErrorsOnly, Palm_AnyMachineHasInterfaced, Palm_ForceLogin,
        _bPalm_MemoNotificationEnabled;
    UlongVar SocketNotificationPort;
    UlongVar PhoneLink;
    VisaNetSettingsVar VisaNet;
    OtherFields Others;
};

class BasePRACTICE : public MorePhoneInfoRec, public PracticeFields {
  public:
    static constexpr int kRecordType = 51;

    // On the registered practice file and the practice cache (configured by
    // the first record built); the catalogue's factory passes 0.
    explicit BasePRACTICE(int usePhoneRec = 0);
    // On `file`, with the practice cache when it is built.
    BasePRACTICE(DBFile& file, int usePhoneRec = 0);

    // The record base part, every member and the phone record.
    void AssignRecord(const BasePRACTICE& other);
    BasePRACTICE& operator=(const BasePRACTICE& other) {
        AssignRecord(other);
        return *this;
    }

    DBVar* GetFieldVar(std::int32_t field) override;
    // A fresh practice's values; `UsePhoneRec` and `PhoneRec` stay.
    void Reset() override;
    int RecordType() const override { return kRecordType; }
    // `Id` := the practice counter's value, the counter stepped by 1.
    void AssignNewId() override;
    // Gives `Id` back to the counter (only the last id handed out steps it
    // back); `Id` keeps its value.
    void ReleaseId() override;
    // A new office: `Name1` string 8041 (8042 for office 101), region 100,
    // "Office %d" and "%d", 06:00-20:00 every day, wcqqcz 1, today, the
    // hand-held logging flags. 1.
    int InitNewRecord() override;
    String Description() override { return Name1; }
    // `Id` := office, `Region` := 100.
    void SetDefaultOffice(std::int32_t office, std::int32_t unused) override;
    std::uint32_t GetPhoneLink() const override { return PhoneLink.Value(); }
    void SetPhoneLink(std::uint32_t id) override;
    // Type 51, `LinkedRec` := `Id`, `Phone1` := `Phone`, `Fax1` := `Fax`.
    void FillPhoneRec(int flag) override;

    // The cache's column table (kPracticeCacheColumns rows).
    static const CacheKeySegment* CacheColumns();
};

// The practice record the library holds (null until the frame sets one).
BasePRACTICE* HeldPracticeRecord();
void SetHeldPracticeRecord(BasePRACTICE* practice);

// The practice of office `office`: the held record when its `Id` is that
// office, else `found` read through "PRACTICE ID". Null when neither.
const BasePRACTICE* PracticeOfOffice(std::uint16_t office, BasePRACTICE& found);

}  // namespace tekra
