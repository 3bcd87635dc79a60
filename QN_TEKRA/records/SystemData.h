#pragma once
// `SYSTEMDATA`: the host database's system record, one flat record at byte 0
// of the system counter file, with the practice-wide settings and the id
// counter of every record type.
//
// Stored image (kSystemDataRecordLength bytes; integers little-endian). The
// counters' places are fixed (the host shares them); the settings after
// them are this system's layout (`SystemDataFields`).
//
// clang-format off
// | offset | width | member                      | class      | reset value        |
// |--------|-------|-----------------------------|------------|--------------------|
// | 0      | 2     | PracticeId                  | UintVar    | 1                  |
// | 2      | 4     | AccountId                   | UlongVar   | 100                |
// | 6      | 4     | PatientId                   | UlongVar   | 1                  |
// | 10     | 2     | DentistId                   | UintVar    | 1                  |
// | 12     | 4     | RefDrId                     | UlongVar   | 1                  |
// | 16     | 2     | EmployerId                  | UintVar    | 1                  |
// | 18     | 2     | InsCoId                     | UintVar    | 1                  |
// | 20     | 2     | PlanId                      | UintVar    | 1                  |
// | 22     | 4     | ClaimId (signed)            | LongVar    | 1                  |
// | 26     | 2     | PharmacyId                  | UintVar    | 1                  |
// | 28     | 2     | DrugId                      | UintVar    | 1                  |
// | 30     | 4     | ReminderId                  | UlongVar   | 1                  |
// | 34     | 4     | TicklerId                   | UlongVar   | 1                  |
// | 38     | 4     | PMHQuestionId               | UlongVar   | 1                  |
// | 42     | 4     | PMHResponseId               | UlongVar   | 1                  |
// | 46     | 4     | PMHTestDescriptId           | UlongVar   | 1                  |
// | 50     | 4     | PMHTestId                   | UlongVar   | 1                  |
// | 54     | 4     | PMHPatResponseId            | UlongVar   | 1                  |
// | 58     | 4     | PMHPatTestId                | UlongVar   | 1                  |
// | 62     | 4     | IntegrationId0              | UlongVar   | 1                  |
// | 66     | 2     | OtherFacilityId             | UintVar    | 1                  |
// | 68     | 2     | EfficacyId                  | UintVar    | 1                  |
// | 74     | 2     | SchedulerBookId             | UintVar    | 1                  |
// | 76     | 2     | SchedulerRoomId             | UintVar    | 1                  |
// | 78     | 2     | SchedulerBookDefId          | UintVar    | 1                  |
// | 96     | 4     | PopupNoteId                 | UlongVar   | 1                  |
// | 100    | 4     | PopupId                     | UlongVar   | 1                  |
// | 104    | 2     | IntegrationId1              | UintVar    | 1                  |
// | 106    | 2     | IntegrationId2              | UintVar    | 1                  |
// | 108    | 2     | RptMgrId                    | UintVar    | 1                  |
// | 110    | 2     | BatRepId                    | UintVar    | 1                  |
// | 112    | 4     | GroupUserInfoId             | UlongVar   | 1                  |
// | 116    | 4     | WebsiteId                   | UlongVar   | 101                |
// | 120    | 2     | MedHistConditionsId         | UintVar    | keys 101-102 + 1   |
// | 122    | 4     | AdaCaseDetailsId            | UlongVar   | case records + 1   |
// | 126    | 4     | ImageItemId                 | UlongVar   | 1                  |
// | 130    | 4     | ImageDocumentItemId         | UlongVar   | 1                  |
// | 144    | 4     | TransId                     | UlongVar   | 1                  |
// | 152    | 4     | ContactId                   | UlongVar   | 1                  |
// | 156    | 4     | PatTrackId                  | UlongVar   | 1                  |
// | 160    | 4     | PhoneRecId                  | UlongVar   | 1                  |
// | 164    | 4     | LabWorkId                   | UlongVar   | 1                  |
// | 168    | 4     | ProgNotesId                 | UlongVar   | 1                  |
// | 176    | 4     | DataSyncDocumentId          | UlongVar   | last document + 1  |
// | 192    | 4     | ChartConditionsId           | UlongVar   | 1                  |
// | 196    | 4     | ChartedConditionId          | UlongVar   | 1                  |
// | 220    | 4     | (question groups, below)    |            | 0                  |
// | 224    | 2x2   | (user-selected reports)     |            | 0                  |
// | 228    | 4     | HolidayId                   | UlongVar   | 1                  |
// | 232    | 41    | CorporationName             | StringVar  | "CORPORATION NAME" |
// | 273    | 16    | RecallType                  | StringVar  | "Hyg Recall"       |
// | 289    | 4     | CILText                     | StringVar  | "CIL"              |
// | 293    | 31x10 | ContactResult[0..9]         | StringVar  | five texts, 5 empty|
// | 603    | 16x3  | UserFieldName[0..2]         | StringVar  | texts 8035/37/39   |
// | 651    | 8x3   | UserFieldShortName[0..2]    | StringVar  | texts 8036/38/40   |
// | 675    | 2x2   | RecallFrequency[0..1]       | UintVar    | 6, 12 (months)     |
// | 679    | 2     | UnitsPerHour (time grid)    | UintVar    | 4                  |
// | 681    | 2     | DependentAgeLimit           | UintVar    | 25                 |
// | 683    | 2     | AgingLimitDays              | UintVar    | 300                |
// | 685    | 2     | LabCaseStartNumber          | UintVar    | 1089               |
// | 687    | 4     | MinimumFinanceCharge        | DollarVar  | 3500 cents         |
// | 691    | 4     | AdultProphyCode             | AdaCodeVar | 111000             |
// | 695    | 4     | ChildProphyCode             | AdaCodeVar | 112000             |
// | 699    | 4     | PerioMaintCode              | AdaCodeVar | 491000             |
// | 703    | 4     | OtherRecallCode             | AdaCodeVar | 109990             |
// | 707    | 4     | ComprehensiveExamCode       | AdaCodeVar | 15000              |
// | 711    | 4     | LimitedExamCode             | AdaCodeVar | 14000              |
// | 715    | 4     | PaymentCode                 | AdaCodeVar | 10000100           |
// | 719    | 4     | AdjustmentCode              | AdaCodeVar | 10000400           |
// | 723    | 4     | AppointmentColor            | UlongVar   | 0xFFFFFF           |
// | 727    | 4     | BlockedSlotColor            | UlongVar   | 32896              |
// | 731    | 1     | UseAreaCode                 | CharVar    | 'Y'                |
// | 732    | 1     | PrintZeroBalance            | CharVar    | 'N'                |
// | 733    | 1     | DefaultProviderType         | CharVar    | 'H'                |
// | 734    | 2     | InsuranceCalcMethod         | UintVar    | 2                  |
// | 736    | 2     | FeeScheduleCount            | UintVar    | 8                  |
// | 738    | 1     | DefaultBenefitsToPatient    | BoolVar    | off                |
// | 739    | 1x3   | IntegrationIdSwitch[0..2]   | BoolVar    | off                |
// | 742    | 2     | TemplatePlanId              | UintVar    | 0                  |
// | 744    | 2     | TemplateOption              | UintVar    | 0                  |
// | 746    | 2x7   | DayStart[0..6] (slots)      | UintVar    | 0 (no hours)       |
// | 760    | 2x7   | DayEnd[0..6] (slots)        | UintVar    | 0 (no hours)       |
// | 774    | 250   | unused (zeros)              |            |                    |
// clang-format on
//
// Kept in memory only: `CurrentDate` (today, set by every unpack) and the
// two schedule bounds `EarliestSlot` / `LatestSlot` (set by every re-read).
//
// Counters change only through the `SYSVARS` operations on `CounterAt`
// (their byte locks: SysVars.h); the members are refreshed from the file
// after each change.
#include <cstdint>
#include <span>
#include <string>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/SysVars.h"
#include "QN_TEKRA/records/host/AdaCode.h"

namespace tekra {

constexpr std::int32_t kSystemDataRecordLength = 1024;

// Byte positions of the id counters in the system record.
enum SystemCounter : std::int32_t {
    kPracticeCounter = 0,
    kAccountCounter = 2,
    kPatientCounter = 6,
    kDentistCounter = 10,
    kRefDrCounter = 12,
    kEmployerCounter = 16,
    kInsCoCounter = 18,
    kPlanCounter = 20,
    kClaimCounter = 22,
    kPharmacyCounter = 26,
    kDrugCounter = 28,
    kReminderCounter = 30,
    kTicklerCounter = 34,
    kPMHQuestionCounter = 38,
    kPMHResponseCounter = 42,
    kPMHTestDescriptCounter = 46,
    kPMHTestCounter = 50,
    kPMHPatResponseCounter = 54,
    kPMHPatTestCounter = 58,
    kIntegrationCounter0 = 62,
    kOtherFacilityCounter = 66,
    kEfficacyCounter = 68,
    kSchedulerBookCounter = 74,
    kSchedulerRoomCounter = 76,
    kSchedulerBookDefCounter = 78,
    kPopupNoteCounter = 96,
    kPopupCounter = 100,
    kIntegrationCounter1 = 104,
    kIntegrationCounter2 = 106,
    kRptMgrCounter = 108,
    kBatRepCounter = 110,
    kGroupUserInfoCounter = 112,
    kWebsiteCounter = 116,
    kMedHistConditionsCounter = 120,
    kAdaCaseDetailsCounter = 122,
    kImageItemCounter = 126,
    kImageDocumentItemCounter = 130,
    kTransCounter = 144,
    kContactCounter = 152,
    kPatTrackCounter = 156,
    kPhoneRecCounter = 160,
    kLabWorkCounter = 164,
    kProgNotesCounter = 168,
    kDataSyncDocumentCounter = 176,
    kChartConditionsCounter = 192,
    kChartedConditionCounter = 196,
    kHolidayCounter = 228,
    // Places no id block of the host names; chosen in the counter area, so
    // they may meet counters of the host's own that this layout does not
    // know. No member of their own: they start at 0 in a new record.
    kPMHQuestionGroupCounter = 220,  // 32-bit, the questions' group ids
    kUserReportCounter0 = 224,       // 16-bit, user-selected report ids
    kUserReportCounter1 = 226,       // 16-bit, the second report-id counter
};

class SYSTEMDATA : public SYSVARS {
  public:
    static constexpr int kDays = 7;
    static constexpr int kContactResults = 10;
    static constexpr int kUserFields = 3;
    // Schedule bounds when no day has hours: by the time grid of 4 units an
    // hour, else the other grids'.
    static constexpr std::uint32_t kQuarterHourFirstSlot = 24;
    static constexpr std::uint32_t kQuarterHourLastSlot = 72;
    static constexpr std::uint32_t kOtherGridFirstSlot = 26;
    static constexpr std::uint32_t kOtherGridLastSlot = 108;

    // Every member empty (counters 0); the file closed.
    SYSTEMDATA() = default;

    // `FlatRec::Unpack`, then `CurrentDate` := today.
    void Unpack(unsigned char* image) override;
    void Pack(unsigned char* image) override { FlatRec::Pack(image); }
    // `FlatRec::Reread`, then the scheduler's units per hour and the two
    // schedule bounds from the members. `FlatRec::Reread`'s result.
    int Reread() override;
    // The defaults of a new system record (the table above). Three counters
    // start one above what the host files hold now (when their files are
    // registered and open): the MEDICAL_CONDITIONS keys from 101 to 102,
    // the ADA_CASE_DETAILS keys, the last DS_Document's id.
    void Reset() override;
    // `FlatRec::Open`, then the members packed into the embedded image,
    // which becomes the counters' image. 0 (and nothing opened) for a
    // record length outside 1 to kSystemDataRecordLength; else the open's
    // result.
    virtual int OpenSystemData(const std::string& path, const FlatFieldDefinition* fields,
                               std::int32_t fieldCount, std::int32_t recordLength, unsigned share,
                               int retry);

    // The counter at byte `position` of the image, for the `SYSVARS`
    // operations.
    unsigned char* CounterAt(std::int32_t position) { return buffer_ + position; }

    // ---- counters -----------------------------------------------------------
    UintVar PracticeId;
    UlongVar AccountId;
    UlongVar PatientId;
    UintVar DentistId;
    UlongVar RefDrId;
    UintVar EmployerId;
    UintVar InsCoId;
    UintVar PlanId;
    LongVar ClaimId;
    UintVar PharmacyId;
    UintVar DrugId;
    UlongVar ReminderId;
    UlongVar TicklerId;
    UlongVar PMHQuestionId;
    UlongVar PMHResponseId;
    UlongVar PMHTestDescriptId;
    UlongVar PMHTestId;
    UlongVar PMHPatResponseId;
    UlongVar PMHPatTestId;
    UlongVar IntegrationId0;
    UintVar OtherFacilityId;
    UintVar EfficacyId;
    UintVar SchedulerBookId;
    UintVar SchedulerRoomId;
    UintVar SchedulerBookDefId;
    UlongVar PopupNoteId;
    UlongVar PopupId;
    UintVar IntegrationId1;
    UintVar IntegrationId2;
    UintVar RptMgrId;
    UintVar BatRepId;
    UlongVar GroupUserInfoId;
    UlongVar WebsiteId;
    UintVar MedHistConditionsId;
    UlongVar AdaCaseDetailsId;
    UlongVar ImageItemId;
    UlongVar ImageDocumentItemId;
    UlongVar TransId;
    UlongVar ContactId;
    UlongVar PatTrackId;
    UlongVar PhoneRecId;
    UlongVar LabWorkId;
    UlongVar ProgNotesId;
    UlongVar DataSyncDocumentId;
    UlongVar ChartConditionsId;
    UlongVar ChartedConditionId;
    UlongVar HolidayId;

    // ---- settings -----------------------------------------------------------
    StringVar CorporationName;
    StringVar RecallType;
    StringVar CILText;
    StringVar ContactResult[kContactResults];
    StringVar UserFieldName[kUserFields];
    StringVar UserFieldShortName[kUserFields];
    UintVar RecallFrequency[2];
    UintVar UnitsPerHour;
    UintVar DependentAgeLimit;
    UintVar AgingLimitDays;
    UintVar LabCaseStartNumber;
    DollarVar MinimumFinanceCharge;
    AdaCodeVar AdultProphyCode;
    AdaCodeVar ChildProphyCode;
    AdaCodeVar PerioMaintCode;
    AdaCodeVar OtherRecallCode;
    AdaCodeVar ComprehensiveExamCode;
    AdaCodeVar LimitedExamCode;
    AdaCodeVar PaymentCode;
    AdaCodeVar AdjustmentCode;
    UlongVar AppointmentColor;
    UlongVar BlockedSlotColor;
    CharVar UseAreaCode;
    CharVar PrintZeroBalance;
    CharVar DefaultProviderType;
    UintVar InsuranceCalcMethod;
    UintVar FeeScheduleCount;
    BoolVar DefaultBenefitsToPatient;
    BoolVar IntegrationIdSwitch[3];
    UintVar TemplatePlanId;
    // The first option word of every procedure code's schedule template.
    UintVar TemplateOption;
    UintVar DayStart[kDays];
    UintVar DayEnd[kDays];

    // ---- in memory only ------------------------------------------------------
    DateVar CurrentDate;
    UlongVar EarliestSlot;
    UlongVar LatestSlot;

  private:
    void ComputeScheduleBounds();

    unsigned char buffer_[kSystemDataRecordLength] = {};
};

// The field table of the layout above.
std::span<const FlatFieldDefinition> SystemDataFields();

// The process-wide system record, built closed with the load-time objects;
// before they are built (or after), a process-wide record of its own.
SYSTEMDATA& SystemData();

// The system record's file in the data folder, shared by every workstation.
constexpr const char kSystemDataFileName[] = "SYSDATA.DAT";
// Opens the process-wide system record on kSystemDataFileName in the data
// layer's data folder (made holding the defaults when missing), denying
// nothing to the other workstations; a file open before is closed first.
// 1 when open and read; 0 (the record closed, nothing asked) otherwise.
int OpenSystemDataFile();
// Closes the process-wide system record's file; the close's result.
int CloseSystemDataFile();

}  // namespace tekra
