/*
 * Defines the practice (office) record: field defaults, the named field table, the cache columns,
 * the 16-bit id counter, and a held practice that `PracticeOfOffice` checks before reading the
 * file. `PracticeFields`' constructor sets defaults for every instance. Both record constructors
 * bind to the practice file with the cache columns and stamp `DateCreated` with today.
 * `InitNewRecord` fills a newly created record from its `Id`. `Reset` copies a freshly built
 * record over this one. The held practice is a plain pointer this file never frees.
 */
#include "QN_TEKRA/records/host/Practice.h"

#include <memory>

#include "QN_TEKRA/records/host/HostRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {
namespace {

// Region given by the field constructor, `InitNewRecord` and `SetDefaultOffice`.
constexpr std::uint16_t kDefaultRegion = 100;
// Passed to `SetHHMM` for every `OfficeOpen` entry, both at construction and in `InitNewRecord`.
constexpr std::uint16_t kOfficeOpens = 600;
// Passed to `SetHHMM` for every `OfficeClose` entry, at the same two places.
constexpr std::uint16_t kOfficeCloses = 2000;
// The office id whose new record takes its name from `kStrPracticeName101` instead of
// `kStrPracticeName`.
constexpr std::uint16_t kSecondOffice = 101;
constexpr const char kPracticeDescription[] = "Practice";

// The last two numbers of each column run as position and length: "Name 1" covers 15 to 55, so
// "Name 2" starts at 15+41=56 and "Name 3" at 97; after a gap "Address" starts at 160, "Zip" at
// 201 and "Phone" at 201+10=211. Only `Id` carries 1 in the third slot.
constexpr CacheKeySegment kPracticeColumns[kPracticeCacheColumns] = {
    {"Id", kTypeUint, 1, 13, 2},          {"Name 1", kTypeString, 0, 15, 41},
    {"Name 2", kTypeString, 0, 56, 41},   {"Name 3", kTypeString, 0, 97, 41},
    {"Address", kTypeString, 0, 160, 41}, {"Zip", kTypeZip, 0, 201, 10},
    {"Phone", kTypePhone, 0, 211, 18},
};

// Array members get one entry per element (`OfficeOpen0`-`6`, `UserQLNames0`-`9`). The
// `VisaNet.Terminal` and `VisaNet.Merchant` members are listed under their bare names, such as
// "IndustryCode", without the `VisaNet` path.
const NamedMember<BasePRACTICE> kPracticeMembers[] = {
    {"DateCreated", [](BasePRACTICE& r) -> DBVar* { return &r.DateCreated; }},
    {"LastUpdate", [](BasePRACTICE& r) -> DBVar* { return &r.LastUpdate; }},
    {"LastUpdateTime", [](BasePRACTICE& r) -> DBVar* { return &r.LastUpdateTime; }},
    {"Region", [](BasePRACTICE& r) -> DBVar* { return &r.Region; }},
    {"Id", [](BasePRACTICE& r) -> DBVar* { return &r.Id; }},
    {"Name1", [](BasePRACTICE& r) -> DBVar* { return &r.Name1; }},
    {"Name2", [](BasePRACTICE& r) -> DBVar* { return &r.Name2; }},
    {"Name3", [](BasePRACTICE& r) -> DBVar* { return &r.Name3; }},
    {"ShortName", [](BasePRACTICE& r) -> DBVar* { return &r.ShortName; }},
    {"AbbrvName", [](BasePRACTICE& r) -> DBVar* { return &r.AbbrvName; }},
    {"Address", [](BasePRACTICE& r) -> DBVar* { return &r.Address; }},
    {"Zip", [](BasePRACTICE& r) -> DBVar* { return &r.Zip; }},
    {"Phone", [](BasePRACTICE& r) -> DBVar* { return &r.Phone; }},
    {"Fax", [](BasePRACTICE& r) -> DBVar* { return &r.Fax; }},
    {"SiteBuilderURL", [](BasePRACTICE& r) -> DBVar* { return &r.SiteBuilderURL; }},
    {"TaxId", [](BasePRACTICE& r) -> DBVar* { return &r.TaxId; }},
    {"BCBSId", [](BasePRACTICE& r) -> DBVar* { return &r.BCBSId; }},
    {"DeltaId", [](BasePRACTICE& r) -> DBVar* { return &r.DeltaId; }},
    {"OtherAId", [](BasePRACTICE& r) -> DBVar* { return &r.OtherAId; }},
    {"OtherBId", [](BasePRACTICE& r) -> DBVar* { return &r.OtherBId; }},
    {"ID4", [](BasePRACTICE& r) -> DBVar* { return &r.ID4; }},
    {"ID5", [](BasePRACTICE& r) -> DBVar* { return &r.ID5; }},
    {"ID6", [](BasePRACTICE& r) -> DBVar* { return &r.ID6; }},
    {"ID7", [](BasePRACTICE& r) -> DBVar* { return &r.ID7; }},
    {"ID8", [](BasePRACTICE& r) -> DBVar* { return &r.ID8; }},
    {"ID9", [](BasePRACTICE& r) -> DBVar* { return &r.ID9; }},
    {"ID10", [](BasePRACTICE& r) -> DBVar* { return &r.ID10; }},
    {"ID11", [](BasePRACTICE& r) -> DBVar* { return &r.ID11; }},
    {"BankAccountNumber", [](BasePRACTICE& r) -> DBVar* { return &r.BankAccountNumber; }},
    {"OfficeOpen0", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeOpen[0]; }},
    {"OfficeOpen1", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeOpen[1]; }},
    {"OfficeOpen2", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeOpen[2]; }},
    {"OfficeOpen3", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeOpen[3]; }},
    {"OfficeOpen4", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeOpen[4]; }},
    {"OfficeOpen5", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeOpen[5]; }},
    {"OfficeOpen6", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeOpen[6]; }},
    {"OfficeClose0", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeClose[0]; }},
    {"OfficeClose1", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeClose[1]; }},
    {"OfficeClose2", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeClose[2]; }},
    {"OfficeClose3", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeClose[3]; }},
    {"OfficeClose4", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeClose[4]; }},
    {"OfficeClose5", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeClose[5]; }},
    {"OfficeClose6", [](BasePRACTICE& r) -> DBVar* { return &r.OfficeClose[6]; }},
    {"DefaultDr", [](BasePRACTICE& r) -> DBVar* { return &r.DefaultDr; }},
    {"DefaultBook", [](BasePRACTICE& r) -> DBVar* { return &r.DefaultBook; }},
    {"NoRooms", [](BasePRACTICE& r) -> DBVar* { return &r.NoRooms; }},
    {"DaySheetDate", [](BasePRACTICE& r) -> DBVar* { return &r.DaySheetDate; }},
    {"UserQLNames0", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[0]; }},
    {"UserQLNames1", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[1]; }},
    {"UserQLNames2", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[2]; }},
    {"UserQLNames3", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[3]; }},
    {"UserQLNames4", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[4]; }},
    {"UserQLNames5", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[5]; }},
    {"UserQLNames6", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[6]; }},
    {"UserQLNames7", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[7]; }},
    {"UserQLNames8", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[8]; }},
    {"UserQLNames9", [](BasePRACTICE& r) -> DBVar* { return &r.UserQLNames[9]; }},
    {"MaxCapCount", [](BasePRACTICE& r) -> DBVar* { return &r.MaxCapCount; }},
    {"AdultAge", [](BasePRACTICE& r) -> DBVar* { return &r.AdultAge; }},
    {"ImagePath", [](BasePRACTICE& r) -> DBVar* { return &r.ImagePath; }},
    {"MasterCardADACode", [](BasePRACTICE& r) -> DBVar* { return &r.MasterCardADACode; }},
    {"VisaADACode", [](BasePRACTICE& r) -> DBVar* { return &r.VisaADACode; }},
    {"DiscoverNovaADACode", [](BasePRACTICE& r) -> DBVar* { return &r.DiscoverNovaADACode; }},
    {"AmExADACode", [](BasePRACTICE& r) -> DBVar* { return &r.AmExADACode; }},
    {"RefundADACode", [](BasePRACTICE& r) -> DBVar* { return &r.RefundADACode; }},
    {"PersonalCheck0", [](BasePRACTICE& r) -> DBVar* { return &r.PersonalCheck0; }},
    {"PersonalCheck1", [](BasePRACTICE& r) -> DBVar* { return &r.PersonalCheck1; }},
    {"Palm_EnableLogging", [](BasePRACTICE& r) -> DBVar* { return &r.Palm_EnableLogging; }},
    {"Palm_LogErrorsOnly", [](BasePRACTICE& r) -> DBVar* { return &r.Palm_LogErrorsOnly; }},
    {"Palm_AnyMachineHasInterfaced",
     [](BasePRACTICE& r) -> DBVar* { return &r.Palm_AnyMachineHasInterfaced; }},
    {"Palm_ForceLogin", [](BasePRACTICE& r) -> DBVar* { return &r.Palm_ForceLogin; }},
    {"_bPalm_MemoNotificationEnabled",
     [](BasePRACTICE& r) -> DBVar* { return &r._bPalm_MemoNotificationEnabled; }},
    {"SocketNotificationPort", [](BasePRACTICE& r) -> DBVar* { return &r.SocketNotificationPort; }},
    {"PhoneLink", [](BasePRACTICE& r) -> DBVar* { return &r.PhoneLink; }},
    {"IndustryCode", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.IndustryCode; }},
    {"DeviceCode", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.DeviceCode; }},
    {"CurrencyCode", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.CurrencyCode; }},
    {"CountryCode", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.CountryCode; }},
    {"TimeZoneDifferentialCode",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.TimeZoneDifferentialCode; }},
    {"StoreNumber", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.StoreNumber; }},
    {"LanguageIndicator",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.LanguageIndicator; }},
    {"PrimaryAuthBankPhone",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.PrimaryAuthBankPhone; }},
    {"SecondaryAuthBankPhone",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.SecondaryAuthBankPhone; }},
    {"PrimarySettleBankPhone",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.PrimarySettleBankPhone; }},
    {"SecondarySettleBankPhone",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.SecondarySettleBankPhone; }},
    {"RedialAttempts",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.RedialAttempts; }},
    {"SendAttempts", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.SendAttempts; }},
    {"ReceiveAttempts",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.ReceiveAttempts; }},
    {"TimerT0", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.TimerT0; }},
    {"TimerT1", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.TimerT1; }},
    {"TimerT2A", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.TimerT2A; }},
    {"TimerT2S", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.TimerT2S; }},
    {"TimerT3S", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.TimerT3S; }},
    {"TimerT4S", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.TimerT4S; }},
    {"RecordLogFile", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.RecordLogFile; }},
    {"ShowUnsettledMsgOnPCWithSwiper",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Terminal.ShowUnsettledMsgOnPCWithSwiper; }},
    {"IsCardPmtEnabled",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.IsCardPmtEnabled; }},
    {"AcquirerBIN", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.AcquirerBIN; }},
    {"MerchantNumber",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.MerchantNumber; }},
    {"MerchantCategoryCode",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.MerchantCategoryCode; }},
    {"RequestedACI", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.RequestedACI; }},
    {"TerminalID", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.TerminalID; }},
    {"CityCode", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.CityCode; }},
    {"MerchantName", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.MerchantName; }},
    {"MerchantCity", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.MerchantCity; }},
    {"MerchantState", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.MerchantState; }},
    {"MerchantLocation",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.MerchantLocation; }},
    {"AgentBankNumber",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.AgentBankNumber; }},
    {"AgentChainNumber",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.AgentChainNumber; }},
    {"CreditCardReceiptOption",
     [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.CreditCardReceiptOption; }},
    {"UseESignature", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.UseESignature; }},
    {"Copies", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.Copies; }},
    {"SecurityCode", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.SecurityCode; }},
    {"Format", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.Format; }},
    {"Processor", [](BasePRACTICE& r) -> DBVar* { return &r.VisaNet.Merchant.Processor; }},
};
// Built once at static initialisation from `kPracticeMembers` and shared by every `BasePRACTICE`.
MemberTable<BasePRACTICE> practiceTable{kPracticeMembers};

// Not owned; null until `SetHeldPracticeRecord` is called.
BasePRACTICE* heldPractice = nullptr;

// Taken as a 16-bit counter, matching the 16-bit `Id`.
IdCounter PracticeCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint16, system.CounterAt(kPracticeCounter)};
}

}  // namespace

// These defaults hold for every practice, including the fresh one `Reset` copies from. Region and
// hours are set in the body because they need method calls.
PracticeFields::PracticeFields()
    : AdultAge(12),
      ImagePath("C:"),
      MasterCardADACode(1100),
      VisaADACode(1200),
      DiscoverNovaADACode(1300),
      AmExADACode(1400),
      RefundADACode(3500),
      PersonalCheck0(300),
      PersonalCheck1(1089),
      SocketNotificationPort(13005) {
    Region.SetValue(kDefaultRegion);
    for (TimeVar& open : OfficeOpen) open.SetHHMM(kOfficeOpens);
    for (TimeVar& close : OfficeClose) close.SetHHMM(kOfficeCloses);
}

// Without a registered practice file no binding happens, but `DateCreated` is still set to today.
BasePRACTICE::BasePRACTICE(int usePhoneRec) : MorePhoneInfoRec(usePhoneRec) {
    if (DBFile* file = HostDBFile(HostFile::Practice))
        BindPhoneOwner(*file, PracticeCache(), kPracticeColumns, kPracticeCacheColumns,
                       kPracticeDescription, kPracticeCacheCapacity);
    // Runs after the base and field constructors, so a new record is dated today whether or not a
    // file was found.
    DateCreated.SetDate(SYSDATE::Today());
}

// Binds to the given file unconditionally, with the same cache columns, description and capacity
// as the default constructor.
BasePRACTICE::BasePRACTICE(DBFile& file, int usePhoneRec) : MorePhoneInfoRec(file, usePhoneRec) {
    BindPhoneOwner(file, PracticeCache(), kPracticeColumns, kPracticeCacheColumns,
                   kPracticeDescription, kPracticeCacheCapacity);
    DateCreated.SetDate(SYSDATE::Today());
}

// Order: base record part, cache use, phone part, then every practice field, so the phone record
// and cache go with the copied fields.
void BasePRACTICE::AssignRecord(const BasePRACTICE& other) {
    if (this == &other) return;
    DBRec::Assign(other);
    CopyCacheUse(other);
    AssignPhonePart(other);
    static_cast<PracticeFields&>(*this) = other;
}

DBVar* BasePRACTICE::GetFieldVar(std::int32_t field) {
    return HostFieldVar(*this, practiceTable, Others, field);
}

// Resets by copying from a newly built record on the same file, or on the registered file when
// this one has none. The result carries the `PracticeFields` defaults and today's `DateCreated`.
void BasePRACTICE::Reset() {
    std::unique_ptr<BasePRACTICE> fresh;
    {
        // The suppression covers only the construction of `fresh`; it ends at the closing brace,
        // before anything is copied.
        AutoOpenSuppressed suppressed;
        fresh = File() ? std::make_unique<BasePRACTICE>(*File()) : std::make_unique<BasePRACTICE>();
    }
    // Same copy order as `AssignRecord`, without the self check, since `fresh` is always a
    // different object.
    DBRec::Assign(*fresh);
    CopyCacheUse(*fresh);
    AssignPhonePart(*fresh);
    static_cast<PracticeFields&>(*this) = *fresh;
}

void BasePRACTICE::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    // The id taken is narrowed to 16 bits to fit the `UintVar` `Id`.
    Id.SetValue(static_cast<std::uint16_t>(TakeId(system, PracticeCounter(system), Id.Value())));
}

void BasePRACTICE::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, PracticeCounter(system), Id.Value());
}

// Reads `Id`, so the id must be set first. For `Id` 7: `ShortName` "Office 7", `AbbrvName` "7",
// name from `kStrPracticeName`; for `Id` 101 the name comes from `kStrPracticeName101`. Always
// returns 1.
int BasePRACTICE::InitNewRecord() {
    Name1.LoadString(Id.Value() == kSecondOffice ? kStrPracticeName101 : kStrPracticeName);
    Region.SetValue(kDefaultRegion);
    // The qualified call runs `String`'s own `Format` on the member, not any `Format` the member's
    // class declares.
    ShortName.String::Format("Office %d", Id.Value());
    AbbrvName.String::Format("%d", Id.Value());
    for (TimeVar& open : OfficeOpen) open.SetHHMM(kOfficeOpens);
    for (TimeVar& close : OfficeClose) close.SetHHMM(kOfficeCloses);
    DefaultDr.SetValue(1);
    DateCreated.SetDate(SYSDATE::Today());
    Palm_EnableLogging.SetValue(true);
    Palm_LogErrorsOnly.SetValue(true);
    Palm_AnyMachineHasInterfaced.SetValue(false);
    Palm_ForceLogin.SetValue(false);
    return 1;
}

// The second argument is ignored. `office` is cut to 16 bits, so 65637 becomes 101.
void BasePRACTICE::SetDefaultOffice(std::int32_t office, std::int32_t /*unused*/) {
    Id.SetValue(static_cast<std::uint16_t>(office));
    Region.SetValue(kDefaultRegion);
}

void BasePRACTICE::SetPhoneLink(std::uint32_t id) {
    PhoneLink.SetValue(id);
    // The status is set after the value, so it ends as 0 whatever `SetValue` left.
    PhoneLink.SetStatus(0);
}

// As for the employer: flag 0 does nothing; otherwise the phone record gets owner type
// `kRecordType`, this `Id`, `Phone` and `Fax`.
void BasePRACTICE::FillPhoneRec(int flag) {
    if (flag == 0) return;
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    PhoneRec.Phone1 = Phone;
    PhoneRec.Fax1 = Fax;
}

// The same static array the constructors pass to `BindPhoneOwner`.
const CacheKeySegment* BasePRACTICE::CacheColumns() {
    return kPracticeColumns;
}

BasePRACTICE* HeldPracticeRecord() {
    return heldPractice;
}

// Stores the pointer as given, with no ownership taken; the caller must clear it (pass null)
// before that record is destroyed, since `PracticeOfOffice` dereferences it.
void SetHeldPracticeRecord(BasePRACTICE* practice) {
    heldPractice = practice;
}

// Returns the held practice when its `Id` matches, leaving `found` untouched. Otherwise it
// searches `found`'s file through the "PRACTICE ID" index with `found.Id` as the key. It gives
// null when `found` has no file, the index is missing, or `FindUnlocked` does not return 1.
// Example: held `Id` 3 and office 3 gives the held record; office 5 searches. `found.Id` is
// overwritten even when the search fails.
const BasePRACTICE* PracticeOfOffice(std::uint16_t office, BasePRACTICE& found) {
    if (heldPractice != nullptr && heldPractice->Id.Value() == office) return heldPractice;
    const IndexDefinition* index =
        found.File() ? IndexNamed(*found.File(), "PRACTICE ID") : nullptr;
    if (index == nullptr) return nullptr;
    // Quiet mode is set only for the search and cleared again whatever the result.
    found.SetQuiet(1);
    found.Id.SetValue(office);
    const bool read = found.FindUnlocked(*index) == 1;
    found.SetQuiet(0);
    return read ? &found : nullptr;
}

}  // namespace tekra
