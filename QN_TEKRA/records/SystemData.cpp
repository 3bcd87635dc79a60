/*
 * Builds and serves the process-wide system record. `kSystemDataFields` places each member at a
 * byte offset and width in the 1024-byte image; `Reset` writes a new record's defaults; two entry
 * points open and close the file. Opening runs `OpenSystemDataFile`, then `OpenSystemData`, which
 * opens the flat file and packs the members into `buffer_`, the image that `CounterAt` hands to
 * the counter operations. `Unpack` stamps `CurrentDate` with today, and `Reread` pushes the units
 * per hour to the scheduler and recomputes the schedule bounds. `Reset` seeds three counters from
 * other registered host files, read through a bare `DBRec` subclass.
 */
#include "QN_TEKRA/records/host/SystemData.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/KeyImage.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Resources.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {

namespace {

// Binds one scalar member to its field id, byte offset and width in the image.
template <auto Member>
FlatFieldDefinition Field(std::uint32_t id, std::int32_t offset, std::int32_t width) {
    return FlatField<SYSTEMDATA, Member>(id, offset, width);
}

// For array members: the accessor casts the record to `SYSTEMDATA` and returns element `I`, so
// each array slot is its own field; `Element<&SYSTEMDATA::DayStart, 6>` yields `&DayStart[6]`.
template <auto Array, int I>
FlatFieldDefinition Element(std::uint32_t id, std::int32_t offset, std::int32_t width) {
    return FlatFieldDefinition{id, offset, width, [](FlatRec& record) -> DBVar* {
                                   return &(static_cast<SYSTEMDATA&>(record).*Array)[I];
                               }};
}

// Ids run 1 to 108 in order and offsets only ascend. Bytes between entries belong to no member:
// 70–73, 80–95, 134–143, 148–151, 172–175, 180–191 and 200–227, the last holding the counters at
// 220, 224 and 226. Array slots step by their width; ContactResult[1] sits at 293 + 31 = 324.
// `Reset`'s clearing loop reaches only the members listed here.
const FlatFieldDefinition kSystemDataFields[] = {
    Field<&SYSTEMDATA::PracticeId>(1, 0, 2),
    Field<&SYSTEMDATA::AccountId>(2, 2, 4),
    Field<&SYSTEMDATA::PatientId>(3, 6, 4),
    Field<&SYSTEMDATA::DentistId>(4, 10, 2),
    Field<&SYSTEMDATA::RefDrId>(5, 12, 4),
    Field<&SYSTEMDATA::EmployerId>(6, 16, 2),
    Field<&SYSTEMDATA::InsCoId>(7, 18, 2),
    Field<&SYSTEMDATA::PlanId>(8, 20, 2),
    Field<&SYSTEMDATA::ClaimId>(9, 22, 4),
    Field<&SYSTEMDATA::PharmacyId>(10, 26, 2),
    Field<&SYSTEMDATA::DrugId>(11, 28, 2),
    Field<&SYSTEMDATA::ReminderId>(12, 30, 4),
    Field<&SYSTEMDATA::TicklerId>(13, 34, 4),
    Field<&SYSTEMDATA::PMHQuestionId>(14, 38, 4),
    Field<&SYSTEMDATA::PMHResponseId>(15, 42, 4),
    Field<&SYSTEMDATA::PMHTestDescriptId>(16, 46, 4),
    Field<&SYSTEMDATA::PMHTestId>(17, 50, 4),
    Field<&SYSTEMDATA::PMHPatResponseId>(18, 54, 4),
    Field<&SYSTEMDATA::PMHPatTestId>(19, 58, 4),
    Field<&SYSTEMDATA::IntegrationId0>(20, 62, 4),
    Field<&SYSTEMDATA::OtherFacilityId>(21, 66, 2),
    Field<&SYSTEMDATA::EfficacyId>(22, 68, 2),
    Field<&SYSTEMDATA::SchedulerBookId>(23, 74, 2),
    Field<&SYSTEMDATA::SchedulerRoomId>(24, 76, 2),
    Field<&SYSTEMDATA::SchedulerBookDefId>(25, 78, 2),
    Field<&SYSTEMDATA::PopupNoteId>(26, 96, 4),
    Field<&SYSTEMDATA::PopupId>(27, 100, 4),
    Field<&SYSTEMDATA::IntegrationId1>(28, 104, 2),
    Field<&SYSTEMDATA::IntegrationId2>(29, 106, 2),
    Field<&SYSTEMDATA::RptMgrId>(30, 108, 2),
    Field<&SYSTEMDATA::BatRepId>(31, 110, 2),
    Field<&SYSTEMDATA::GroupUserInfoId>(32, 112, 4),
    Field<&SYSTEMDATA::WebsiteId>(33, 116, 4),
    Field<&SYSTEMDATA::MedHistConditionsId>(34, 120, 2),
    Field<&SYSTEMDATA::AdaCaseDetailsId>(35, 122, 4),
    Field<&SYSTEMDATA::ImageItemId>(36, 126, 4),
    Field<&SYSTEMDATA::ImageDocumentItemId>(37, 130, 4),
    Field<&SYSTEMDATA::TransId>(38, 144, 4),
    Field<&SYSTEMDATA::ContactId>(39, 152, 4),
    Field<&SYSTEMDATA::PatTrackId>(40, 156, 4),
    Field<&SYSTEMDATA::PhoneRecId>(41, 160, 4),
    Field<&SYSTEMDATA::LabWorkId>(42, 164, 4),
    Field<&SYSTEMDATA::ProgNotesId>(43, 168, 4),
    Field<&SYSTEMDATA::DataSyncDocumentId>(44, 176, 4),
    Field<&SYSTEMDATA::ChartConditionsId>(45, 192, 4),
    Field<&SYSTEMDATA::ChartedConditionId>(46, 196, 4),
    Field<&SYSTEMDATA::HolidayId>(47, 228, 4),
    Field<&SYSTEMDATA::CorporationName>(48, 232, 41),
    Field<&SYSTEMDATA::RecallType>(49, 273, 16),
    Field<&SYSTEMDATA::CILText>(50, 289, 4),
    Element<&SYSTEMDATA::ContactResult, 0>(51, 293, 31),
    Element<&SYSTEMDATA::ContactResult, 1>(52, 324, 31),
    Element<&SYSTEMDATA::ContactResult, 2>(53, 355, 31),
    Element<&SYSTEMDATA::ContactResult, 3>(54, 386, 31),
    Element<&SYSTEMDATA::ContactResult, 4>(55, 417, 31),
    Element<&SYSTEMDATA::ContactResult, 5>(56, 448, 31),
    Element<&SYSTEMDATA::ContactResult, 6>(57, 479, 31),
    Element<&SYSTEMDATA::ContactResult, 7>(58, 510, 31),
    Element<&SYSTEMDATA::ContactResult, 8>(59, 541, 31),
    Element<&SYSTEMDATA::ContactResult, 9>(60, 572, 31),
    Element<&SYSTEMDATA::UserFieldName, 0>(61, 603, 16),
    Element<&SYSTEMDATA::UserFieldName, 1>(62, 619, 16),
    Element<&SYSTEMDATA::UserFieldName, 2>(63, 635, 16),
    Element<&SYSTEMDATA::UserFieldShortName, 0>(64, 651, 8),
    Element<&SYSTEMDATA::UserFieldShortName, 1>(65, 659, 8),
    Element<&SYSTEMDATA::UserFieldShortName, 2>(66, 667, 8),
    Element<&SYSTEMDATA::RecallFrequency, 0>(67, 675, 2),
    Element<&SYSTEMDATA::RecallFrequency, 1>(68, 677, 2),
    Field<&SYSTEMDATA::UnitsPerHour>(69, 679, 2),
    Field<&SYSTEMDATA::DependentAgeLimit>(70, 681, 2),
    Field<&SYSTEMDATA::AgingLimitDays>(71, 683, 2),
    Field<&SYSTEMDATA::LabCaseStartNumber>(72, 685, 2),
    Field<&SYSTEMDATA::MinimumFinanceCharge>(73, 687, 4),
    Field<&SYSTEMDATA::AdultProphyCode>(74, 691, 4),
    Field<&SYSTEMDATA::ChildProphyCode>(75, 695, 4),
    Field<&SYSTEMDATA::PerioMaintCode>(76, 699, 4),
    Field<&SYSTEMDATA::OtherRecallCode>(77, 703, 4),
    Field<&SYSTEMDATA::ComprehensiveExamCode>(78, 707, 4),
    Field<&SYSTEMDATA::LimitedExamCode>(79, 711, 4),
    Field<&SYSTEMDATA::PaymentCode>(80, 715, 4),
    Field<&SYSTEMDATA::AdjustmentCode>(81, 719, 4),
    Field<&SYSTEMDATA::AppointmentColor>(82, 723, 4),
    Field<&SYSTEMDATA::BlockedSlotColor>(83, 727, 4),
    Field<&SYSTEMDATA::UseAreaCode>(84, 731, 1),
    Field<&SYSTEMDATA::PrintZeroBalance>(85, 732, 1),
    Field<&SYSTEMDATA::DefaultProviderType>(86, 733, 1),
    Field<&SYSTEMDATA::InsuranceCalcMethod>(87, 734, 2),
    Field<&SYSTEMDATA::FeeScheduleCount>(88, 736, 2),
    Field<&SYSTEMDATA::DefaultBenefitsToPatient>(89, 738, 1),
    Element<&SYSTEMDATA::IntegrationIdSwitch, 0>(90, 739, 1),
    Element<&SYSTEMDATA::IntegrationIdSwitch, 1>(91, 740, 1),
    Element<&SYSTEMDATA::IntegrationIdSwitch, 2>(92, 741, 1),
    Field<&SYSTEMDATA::TemplatePlanId>(93, 742, 2),
    Field<&SYSTEMDATA::TemplateOption>(94, 744, 2),
    Element<&SYSTEMDATA::DayStart, 0>(95, 746, 2),
    Element<&SYSTEMDATA::DayStart, 1>(96, 748, 2),
    Element<&SYSTEMDATA::DayStart, 2>(97, 750, 2),
    Element<&SYSTEMDATA::DayStart, 3>(98, 752, 2),
    Element<&SYSTEMDATA::DayStart, 4>(99, 754, 2),
    Element<&SYSTEMDATA::DayStart, 5>(100, 756, 2),
    Element<&SYSTEMDATA::DayStart, 6>(101, 758, 2),
    Element<&SYSTEMDATA::DayEnd, 0>(102, 760, 2),
    Element<&SYSTEMDATA::DayEnd, 1>(103, 762, 2),
    Element<&SYSTEMDATA::DayEnd, 2>(104, 764, 2),
    Element<&SYSTEMDATA::DayEnd, 3>(105, 766, 2),
    Element<&SYSTEMDATA::DayEnd, 4>(106, 768, 2),
    Element<&SYSTEMDATA::DayEnd, 5>(107, 770, 2),
    Element<&SYSTEMDATA::DayEnd, 6>(108, 772, 2),
};

// The `UnitsPerHour` value that `Reset` writes and that selects the quarter-hour fallback bounds.
constexpr std::uint16_t kQuarterHourGrid = 4;

// Texts of a new system record.
constexpr const char* kContactResultTexts[] = {
    "Left message on machine", "Called, no answer",        "Requested DO NOT CALL AGAIN",
    "Contacted and scheduled", "Contacted; not scheduled",
};
// One pair of resource text ids per user field: the name first, the short name second.
constexpr std::uint32_t kUserFieldTexts[SYSTEMDATA::kUserFields][2] = {
    {8035, 8036}, {8037, 8038}, {8039, 8040}};

// Share type "deny none" of the plain-file open codes (SysFile.h).
constexpr unsigned kShareDenyNone = 0;

// The medical-history conditions the condition counter starts above.
constexpr std::uint16_t kFirstConditionValue = 101;
constexpr std::uint16_t kLastConditionValue = 102;

// A record of a registered host file used only through the record base.
class HostFileRecord : public DBRec {
  public:
    explicit HostFileRecord(DBFile& file) : DBRec(file) { SetQuiet(1); }
    void Reset() override {}
    // True when the file could be opened for the record's operations.
    bool Usable() const { return File()->Descriptor().openFlag != 0; }
};

// The registered file `recordName` with its first index; null when it is
// not registered or has no index.
DBFile* IndexedFile(const char* recordName) {
    DBFile* file = RegisteredFileNamed(recordName);
    return file && file->Indexes() && file->Descriptor().indexCount > 0 ? file : nullptr;
}

// Keys of ADA_CASE_DETAILS over the whole range of its first index.
std::uint32_t AdaCaseDetailsCount() {
    DBFile* file = IndexedFile("ADA_CASE_DETAILS");
    if (file == nullptr) return 0;
    HostFileRecord record(*file);
    // A registered file that could not be opened counts 0, so `AdaCaseDetailsId` restarts at 1.
    return record.Usable() ? record.CountKeys(file->Indexes()[0], 0, 0) : 0;
}

// The id of the last DS_Document by its "ID" index (0 when there is none).
std::uint32_t LastDataSyncDocumentId() {
    DBFile* file = IndexedFile("DS_Document");
    const IndexDefinition* index = file ? IndexNamed(*file, "ID") : nullptr;
    if (index == nullptr) return 0;
    HostFileRecord record(*file);
    // A failed or empty `FindLast` gives 0, so the counter starts at 1.
    if (!record.Usable() || record.FindLast(*index, nullptr, nullptr) <= 0) return 0;
    const DBRec::Image image = record.ReadBuffer();
    const IndexSegment& id = index->segments[0];
    // Reads 4 bytes at the first segment's record offset. If the read reported an error, or those
    // 4 bytes would run past the image, it returns 0 instead.
    if (record.LastError() != 0 || id.recordOffset + std::size_t{4} > image.size()) return 0;
    return GetU32(image.data() + id.recordOffset);
}

// The empty value of a key segment's kind.
KeyValue EmptyValueOf(const IndexSegment& segment) {
    // Every other segment kind, including the integer kinds, falls to the numeric 0.
    switch (segment.type) {
        case kSegmentText:
            return KeyValue("");
        case kSegmentChar:
            return KeyValue('\0');
        case kSegmentEightByte:
            return KeyValue(0.0);
        case kSegmentPhone:
            return KeyValue(PHONE());
        default:
            return KeyValue(0);
    }
}

// Keys of MEDICAL_CONDITIONS' first index from the key of the value 101 to
// the key of 102.
std::uint32_t MedicalConditionKeys() {
    DBFile* file = IndexedFile("MEDICAL_CONDITIONS");
    if (file == nullptr) return 0;
    HostFileRecord record(*file);
    if (!record.Usable()) return 0;
    const IndexDefinition& index = file->Indexes()[0];
    // Zero-filled, so bytes the key build does not write stay 0.
    KeyBuffer low{};
    KeyBuffer high{};
    // The key of `value` in the first segment, the segments after it empty.
    const auto keyOf = [&](std::uint16_t value, unsigned char* key) {
        // A fresh image for each key, so the first call's values are not left behind in the
        // second.
        DBRec::Image image = record.NewRecordBuffer();
        std::vector<KeyValue> values{KeyValue(value)};
        for (int s = 1; s < index.segmentCount; ++s)
            values.push_back(EmptyValueOf(index.segments[s]));
        // If the values cannot be placed in the image, the whole count becomes 0 through the check
        // below.
        if (!FillImageFromValues(index, image.data(), image.size(), values)) return false;
        BuildIndexKey(index, image.data(), 0, key, true);
        return true;
    };
    // The low key is (101, empty…) and the high key (102, empty…); if either cannot be built the
    // count is 0 and the counter starts at 1.
    if (!keyOf(kFirstConditionValue, low) || !keyOf(kLastConditionValue, high)) return 0;
    return CountKeysInRange(index.keyFileNumber, low, high);
}

}  // namespace

// A view over the static table; it stays valid for the whole run.
std::span<const FlatFieldDefinition> SystemDataFields() {
    return kSystemDataFields;
}

SYSTEMDATA& SystemData() {
    // Returns the loaded record while the load-time objects exist.
    if (SYSTEMDATA* loaded = SystemDataRecord()) return *loaded;
    // Before the load or after the unload.
    static SYSTEMDATA closed;
    return closed;
}

int OpenSystemDataFile() {
    SYSTEMDATA& system = SystemData();
    // Any earlier open is closed first, so a second call reopens rather than stacking opens.
    system.Close();
    const auto fields = SystemDataFields();
    // Deny none: every workstation takes ids from it under the counters'
    // own locks. No retry question: a folder that refuses the file would
    // ask for ever.
    const int opened = system.OpenSystemData(MakeDataPath(kSystemDataFileName), fields.data(),
                                             static_cast<std::int32_t>(fields.size()),
                                             kSystemDataRecordLength, kShareDenyNone, 0);
    // On failure the record is closed again, so callers see it closed with 0.
    if (opened == 0) system.Close();
    return opened;
}

int CloseSystemDataFile() {
    return SystemData().Close();
}

// `CurrentDate` follows the day of the latest unpack; it has no place in the image.
void SYSTEMDATA::Unpack(unsigned char* image) {
    FlatRec::Unpack(image);
    CurrentDate.SetDate(SYSDATE::Today());
}

// The base re-read runs first, so `UnitsPerHour` and the day arrays hold the file's values before
// the bounds are worked out from them.
int SYSTEMDATA::Reread() {
    const int result = FlatRec::Reread();
    SetSlotUnitsPerHour(UnitsPerHour.Value());
    ComputeScheduleBounds();
    return result;
}

// Takes the lowest `DayStart` and highest `DayEnd` over days whose end is nonzero. For example,
// day 1 at 32–68 and day 2 at 28–60, with other ends 0, give 28 and 68. A day with a start but an
// end of 0 is skipped.
void SYSTEMDATA::ComputeScheduleBounds() {
    // All ones, so the first counted day's start always replaces it.
    std::uint32_t first = 0xFFFFFFFF;
    std::uint32_t last = 0;
    for (int day = 0; day < kDays; ++day) {
        if (DayEnd[day].Value() == 0) continue;  // no hours that day
        first = std::min<std::uint32_t>(first, DayStart[day].Value());
        last = std::max<std::uint32_t>(last, DayEnd[day].Value());
    }
    // Every counted day has an end above 0, so `last` is still 0 only when no day has hours; then
    // a grid of 4 gives 24–72 and any other grid 26–108.
    if (last == 0) {
        const bool quarterHours = UnitsPerHour.Value() == kQuarterHourGrid;
        first = quarterHours ? kQuarterHourFirstSlot : kOtherGridFirstSlot;
        last = quarterHours ? kQuarterHourLastSlot : kOtherGridLastSlot;
    }
    EarliestSlot.SetValue(first);
    LatestSlot.SetValue(last);
}

void SYSTEMDATA::Reset() {
    // Members outside the table (`CurrentDate`, `EarliestSlot`, `LatestSlot`) are not cleared
    // here.
    for (const FlatFieldDefinition& field : kSystemDataFields) field.member(*this)->Clear();
    // The 16-bit counters; the list below holds the 32-bit ones, and both start at 1.
    for (UintVar* counter :
         {&PracticeId, &DentistId, &EmployerId, &InsCoId, &PlanId, &PharmacyId, &DrugId,
          &OtherFacilityId, &EfficacyId, &SchedulerBookId, &SchedulerRoomId, &SchedulerBookDefId,
          &IntegrationId1, &IntegrationId2, &RptMgrId, &BatRepId})
        counter->SetValue(1);
    for (UlongVar* counter :
         {&PatientId,        &RefDrId,         &ReminderId,        &TicklerId,
          &PMHQuestionId,    &PMHResponseId,   &PMHTestDescriptId, &PMHTestId,
          &PMHPatResponseId, &PMHPatTestId,    &IntegrationId0,    &PopupNoteId,
          &PopupId,          &GroupUserInfoId, &ImageItemId,       &ImageDocumentItemId,
          &TransId,          &ContactId,       &PatTrackId,        &PhoneRecId,
          &LabWorkId,        &ProgNotesId,     &ChartConditionsId, &ChartedConditionId,
          &HolidayId})
        counter->SetValue(1);
    // Set apart because `ClaimId` is the one signed counter.
    ClaimId.SetValue(1);
    // `AccountId` and `WebsiteId` start above 1: at 100 and 101.
    AccountId.SetValue(100);
    WebsiteId.SetValue(101);
    // Narrowed to 16 bits; 3 keys in the 101–102 range give 4.
    MedHistConditionsId.SetValue(static_cast<std::uint16_t>(MedicalConditionKeys() + 1));
    AdaCaseDetailsId.SetValue(AdaCaseDetailsCount() + 1);
    // These three counters depend on files registered and open at reset time; otherwise each falls
    // back to 1.
    DataSyncDocumentId.SetValue(LastDataSyncDocumentId() + 1);

    CorporationName = "CORPORATION NAME";
    RecallType = "Hyg Recall";
    CILText = "CIL";
    // Slots 0–4 take the five texts; slots 5–9 are set empty.
    for (int i = 0; i < kContactResults; ++i)
        ContactResult[i] =
            i < static_cast<int>(std::size(kContactResultTexts)) ? kContactResultTexts[i] : "";
    for (int i = 0; i < kUserFields; ++i) {
        // Field 0 takes texts 8035 and 8036, field 1 takes 8037 and 8038, field 2 takes 8039 and
        // 8040.
        UserFieldName[i] = ResourceText(kUserFieldTexts[i][0]).c_str();
        UserFieldShortName[i] = ResourceText(kUserFieldTexts[i][1]).c_str();
    }
    RecallFrequency[0].SetValue(6);
    RecallFrequency[1].SetValue(12);
    UnitsPerHour.SetValue(kQuarterHourGrid);
    DependentAgeLimit.SetValue(25);
    AgingLimitDays.SetValue(300);
    LabCaseStartNumber.SetValue(1089);
    // Stored as cents: 3500 cents.
    MinimumFinanceCharge.SetCents(3500);
    AdultProphyCode.SetValue(111000);
    ChildProphyCode.SetValue(112000);
    PerioMaintCode.SetValue(491000);
    OtherRecallCode.SetValue(109990);
    ComprehensiveExamCode.SetValue(15000);
    LimitedExamCode.SetValue(14000);
    PaymentCode.SetValue(10000100);
    AdjustmentCode.SetValue(10000400);
    AppointmentColor.SetValue(0xFFFFFF);
    BlockedSlotColor.SetValue(32896);
    UseAreaCode.SetValue('Y');
    PrintZeroBalance.SetValue('N');
    DefaultProviderType.SetValue('H');
    InsuranceCalcMethod.SetValue(2);
    FeeScheduleCount.SetValue(8);
}

// The length check comes first because `buffer_` is exactly `kSystemDataRecordLength` bytes; a
// length of 0, a negative length or more than 1024 returns 0 before anything is opened.
int SYSTEMDATA::OpenSystemData(const std::string& path, const FlatFieldDefinition* fields,
                               std::int32_t fieldCount, std::int32_t recordLength, unsigned share,
                               int retry) {
    // The embedded image holds the counters: a longer record would not fit.
    if (recordLength <= 0 || recordLength > kSystemDataRecordLength) return 0;
    const int result = FlatRec::Open(path, fields, fieldCount, recordLength, share, retry);
    // Runs whatever `Open` returned: the members are packed into `buffer_`, and `SetImage` makes
    // it the image that `CounterAt` offsets into.
    Pack(buffer_);
    SetImage(buffer_);
    return result;
}

}  // namespace tekra
