// The three host files the payments code reads, checked byte for byte
// through their registrations: the field tables against the layouts the
// payments code relies on, and every field packed alone and read back at
// its own place.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/VisaNetSettings.h"
#include "platform/window/messagebox.h"
#include "tests/support/load_fixture.h"

namespace {

using namespace tekra;

// One expected field entry, in registration order: its id, member name, type code, byte offset in
// the record and width.
struct LayoutField {
    std::uint32_t id;
    const char* name;
    int type;
    // Offsets follow from the widths where fields are stored one after another, as Name1 at 15
    // with 41 bytes ends at 55 and Name2 starts at 56.
    int offset;
    int width;
};

// PRACTICE: 115 fields
const LayoutField kPracticeLayout[] = {
    {37900, "DateCreated", 8, 5, 2},
    {37901, "LastUpdate", 8, 7, 2},
    {37902, "LastUpdateTime", 13, 9, 2},
    {37903, "Region", 3, 11, 2},
    {37904, "Id", 3, 13, 2},
    {37905, "Name1", 7, 15, 41},
    {37906, "Name2", 7, 56, 41},
    {37907, "Name3", 7, 97, 41},
    {37908, "ShortName", 7, 138, 16},
    {37909, "AbbrvName", 7, 154, 6},
    {37910, "Address", 7, 160, 41},
    {37911, "Zip", 10, 201, 10},
    {37912, "Phone", 9, 211, 18},
    {37913, "Fax", 9, 229, 18},
    {37914, "SiteBuilderURL", 7, 247, 120},
    {37915, "TaxId", 7, 367, 16},
    {37916, "BCBSId", 7, 383, 16},
    {37917, "DeltaId", 7, 399, 16},
    {37918, "OtherAId", 7, 415, 16},
    {37919, "OtherBId", 7, 431, 16},
    {37920, "ID4", 7, 447, 16},
    {37921, "ID5", 7, 463, 16},
    {37922, "ID6", 7, 479, 16},
    {37923, "ID7", 7, 495, 16},
    {37924, "ID8", 7, 511, 16},
    {37925, "ID9", 7, 527, 16},
    {37926, "ID10", 7, 543, 16},
    {37927, "ID11", 7, 559, 16},
    {37928, "BankAccountNumber", 7, 575, 16},
    {37929, "OfficeOpen0", 13, 591, 1},
    {37930, "OfficeOpen1", 13, 592, 1},
    {37931, "OfficeOpen2", 13, 593, 1},
    {37932, "OfficeOpen3", 13, 594, 1},
    {37933, "OfficeOpen4", 13, 595, 1},
    {37934, "OfficeOpen5", 13, 596, 1},
    {37935, "OfficeOpen6", 13, 597, 1},
    {37936, "OfficeClose0", 13, 598, 1},
    {37937, "OfficeClose1", 13, 599, 1},
    {37938, "OfficeClose2", 13, 600, 1},
    {37939, "OfficeClose3", 13, 601, 1},
    {37940, "OfficeClose4", 13, 602, 1},
    {37941, "OfficeClose5", 13, 603, 1},
    {37942, "OfficeClose6", 13, 604, 1},
    {37943, "DefaultDr", 3, 605, 2},
    {37944, "DefaultBook", 3, 607, 2},
    {37945, "NoRooms", 3, 609, 2},
    {37946, "DaySheetDate", 8, 611, 2},
    {37947, "UserQLNames0", 7, 613, 16},
    {37948, "UserQLNames1", 7, 629, 16},
    {37949, "UserQLNames2", 7, 645, 16},
    {37950, "UserQLNames3", 7, 661, 16},
    {37951, "UserQLNames4", 7, 677, 16},
    {37952, "UserQLNames5", 7, 693, 16},
    {37953, "UserQLNames6", 7, 709, 16},
    {37954, "UserQLNames7", 7, 725, 16},
    {37955, "UserQLNames8", 7, 741, 16},
    {37956, "UserQLNames9", 7, 757, 16},
    {37957, "MaxCapCount", 3, 773, 2},
    {37958, "AdultAge", 3, 775, 1},
    {37959, "ImagePath", 7, 776, 55},
    {37960, "MasterCardADACode", 16, 831, 4},
    {37961, "VisaADACode", 16, 835, 4},
    {37962, "DiscoverNovaADACode", 16, 839, 4},
    {37963, "AmExADACode", 16, 843, 4},
    {37964, "RefundADACode", 16, 847, 4},
    {37965, "PersonalCheck0", 16, 851, 4},
    {37966, "PersonalCheck1", 16, 855, 4},
    {37967, "Palm_EnableLogging", 12, 859, 1},
    {37968, "Palm_LogErrorsOnly", 12, 860, 1},
    {37969, "Palm_AnyMachineHasInterfaced", 12, 861, 1},
    {37970, "Palm_ForceLogin", 12, 862, 1},
    {37971, "_bPalm_MemoNotificationEnabled", 12, 863, 2},
    {37972, "SocketNotificationPort", 1, 865, 4},
    {37974, "PhoneLink", 1, 871, 4},
    {35000, "IndustryCode", 6, 875, 1},
    {35001, "DeviceCode", 6, 876, 1},
    {35002, "CurrencyCode", 3, 877, 2},
    {35003, "CountryCode", 3, 879, 2},
    {35004, "TimeZoneDifferentialCode", 3, 881, 2},
    {35005, "StoreNumber", 3, 883, 2},
    {35006, "LanguageIndicator", 3, 885, 2},
    {35007, "PrimaryAuthBankPhone", 9, 887, 18},
    {35008, "SecondaryAuthBankPhone", 9, 905, 18},
    {35009, "PrimarySettleBankPhone", 9, 923, 18},
    {35010, "SecondarySettleBankPhone", 9, 941, 18},
    {35011, "RedialAttempts", 3, 959, 2},
    {35012, "SendAttempts", 3, 961, 2},
    {35013, "ReceiveAttempts", 3, 963, 2},
    {35014, "TimerT0", 3, 965, 2},
    {35015, "TimerT1", 3, 967, 2},
    {35016, "TimerT2A", 3, 969, 2},
    {35017, "TimerT2S", 3, 971, 2},
    {35018, "TimerT3S", 3, 973, 2},
    {35019, "TimerT4S", 3, 975, 2},
    {35020, "RecordLogFile", 12, 977, 1},
    {35021, "ShowUnsettledMsgOnPCWithSwiper", 12, 978, 1},
    {35030, "IsCardPmtEnabled", 12, 979, 1},
    {35031, "AcquirerBIN", 1, 980, 4},
    {35032, "MerchantNumber", 7, 984, 13},
    {35033, "MerchantCategoryCode", 3, 997, 2},
    {35034, "RequestedACI", 6, 999, 1},
    {35035, "TerminalID", 1, 1000, 4},
    {35036, "CityCode", 7, 1004, 10},
    {35037, "MerchantName", 7, 1014, 26},
    {35038, "MerchantCity", 7, 1040, 14},
    {35039, "MerchantState", 7, 1054, 3},
    {35040, "MerchantLocation", 7, 1057, 6},
    {35041, "AgentBankNumber", 1, 1063, 4},
    {35042, "AgentChainNumber", 1, 1067, 4},
    {35043, "CreditCardReceiptOption", 3, 1071, 2},
    {35044, "UseESignature", 12, 1073, 1},
    {35045, "Copies", 3, 1074, 2},
    {35046, "SecurityCode", 7, 1076, 10},
    {35047, "Format", 7, 1086, 5},
    {35048, "Processor", 7, 1091, 20},
};
// TRANSACTION: 78 fields
const LayoutField kTransactionLayout[] = {
    {40300, "DateCreated", 8, 5, 2},
    {40301, "LastUpdate", 8, 7, 2},
    {40302, "LastUpdateTime", 13, 9, 2},
    {40303, "Region", 21, 11, 2},
    {40304, "Office", 20, 13, 2},
    {40305, "TransId", 1, 15, 4},
    {40306, "Code", 16, 19, 4},
    {40307, "Id", 1, 23, 4},
    {40308, "Date", 8, 27, 2},
    {40309, "IAE", 6, 29, 1},
    {40310, "Amount", 5, 30, 4},
    {40311, "FundsDr", 3, 34, 2},
    {40312, "ProductionDr", 3, 36, 2},
    {40313, "CreditId", 1, 38, 4},
    {40314, "CreditSeqNo", 3, 42, 2},
    {40315, "ClaimNo", 2, 44, 4},
    {40316, "PlanId", 3, 48, 2},
    {40317, "SecPlanId", 3, 50, 2},
    {40358, "Notes", 7, 163, 81},
    {40359, "LinkedCode", 16, 244, 4},
    {40360, "DiagCode0", 7, 248, 9},
    {40361, "DiagCode1", 7, 257, 9},
    {40362, "DiagCode2", 7, 266, 9},
    {40363, "DiagCode3", 7, 275, 9},
    {40364, "DiagCode4", 7, 284, 9},
    {40365, "DiagCode5", 7, 293, 9},
    {40366, "DiagCode6", 7, 302, 9},
    {40367, "DiagCode7", 7, 311, 9},
    {40321, "Credit_TotalAmt", 5, 54, 4},
    {40322, "Credit_LastSeqNo", 4, 58, 2},
    {40323, "Credit_PartOfInsChk", 3, 60, 1},
    {40324, "Credit_CheckNo", 7, 61, 12},
    {40325, "Credit_BankNo", 7, 73, 9},
    {40326, "Credit_PartialPayToBP", 3, 82, 2},
    {40327, "Credit_AcctBal", 5, 84, 4},
    {40328, "Credit_InsBal", 5, 88, 4},
    {40329, "Credit_VisaNetTransRec", 2, 92, 4},
    {40331, "Prod_ToothNo", 7, 54, 3},
    {40332, "Prod_Surface", 7, 91, 7},
    {40333, "Prod_InsPays", 5, 98, 4},
    {40334, "Prod_PrimPays", 5, 102, 4},
    {40335, "Prod_AgeDate", 8, 106, 2},
    {40336, "Prod_SendIns", 12, 108, 1},
    {40337, "Prod_PrimDed", 5, 109, 4},
    {40338, "Prod_SecDed", 5, 113, 4},
    {40339, "Prod_Tax", 5, 117, 4},
    {40340, "Prod_Taxable", 12, 121, 1},
    {40341, "Prod_EstMode0", 3, 122, 1},
    {40342, "Prod_EstMode1", 3, 123, 1},
    {40343, "Prod_PCIDateIsInitialPlacement", 12, 124, 1},
    {40344, "Prod_PCIPlacementDate", 8, 125, 2},
    {40345, "Prod_InsInd", 6, 127, 1},
    {40346, "Prod_PatResp", 3, 128, 1},
    {40347, "Prod_ICM", 3, 129, 1},
    {40348, "Prod_Fee0Amt", 5, 130, 4},
    {40349, "Prod_WriteOff0", 5, 134, 4},
    {40350, "Prod_WriteOff1", 5, 138, 4},
    {40351, "Prod_FromTP", 12, 142, 1},
    {40352, "Prod_InspectedByChart", 6, 143, 1},
    {40353, "Prod_RiskWO0", 5, 144, 4},
    {40554, "Prod_RiskWO1", 5, 148, 4},
    {40356, "Prod_QuadCode", 12, 156, 1},
    {40355, "Prod_LabCaseId", 1, 152, 4},
    {40357, "Prod_DiscStatus", 3, 157, 1},
    {40318, "TP_Group", 3, 52, 1},
    {40319, "TP_Accepted", 3, 53, 1},
    {40320, "Actual_CallBack", 12, 52, 2},
    {40368, "RTUTime", 3, 320, 2},
    {40369, "UserId", 1, 322, 4},
    {40370, "PNoteId", 1, 326, 4},
    {40371, "_ulWriteOffTransId", 1, 330, 4},
    {40372, "TOS", 7, 334, 3},
    {40373, "POS", 7, 337, 3},
    {40374, "AnesthesiaUnits", 3, 340, 2},
    {40375, "DiscountAmt", 5, 342, 4},
    {0, "Prod_ClinicalSurfaces", 7, 61, 30},
    {0, "Prod_ClinicalTeeth", 1, 57, 4},
    {40330, "EncounterId", 7, 346, 21},
};
// USERINFO: 34 fields
const LayoutField kUserinfoLayout[] = {
    {42300, "DateCreated", 8, 5, 2},
    {42302, "LastUpdateTime", 13, 7, 2},
    {42301, "LastUpdate", 8, 9, 2},
    {42303, "Id", 1, 11, 4},
    {42304, "Name", 7, 15, 8},
    {42305, "Password", 7, 23, 8},
    {42306, "UseAsTemplate", 12, 31, 2},
    {42307, "DefaultBook", 3, 33, 2},
    {42308, "Description", 7, 35, 26},
    {42309, "SecuritySettings", 6, 61, 1},
    {42310, "SecuritySettings", 6, 62, 1},
    {42311, "SecuritySettings", 6, 63, 1},
    {42312, "SecuritySettings", 6, 64, 1},
    {42313, "SecuritySettings", 6, 65, 1},
    {42314, "SecuritySettings", 6, 66, 1},
    {42315, "SecuritySettings", 6, 67, 1},
    {42316, "SecuritySettings", 6, 68, 1},
    {42317, "SecuritySettings", 6, 69, 1},
    {42318, "SecuritySettings", 6, 70, 1},
    {42319, "SecuritySettings", 6, 71, 1},
    {42320, "SecuritySettings", 6, 72, 1},
    {42321, "SecuritySettings", 6, 73, 1},
    {42322, "SecuritySettings", 6, 74, 1},
    {42323, "SecuritySettings", 6, 75, 1},
    {42324, "SecuritySettings", 6, 76, 1},
    {42325, "SecuritySettings", 6, 77, 1},
    {42326, "SecuritySettings", 6, 78, 1},
    {42327, "SecuritySettings", 6, 79, 1},
    {42328, "SecuritySettings", 6, 80, 1},
    {42329, "SecuritySettings", 6, 81, 1},
    {42330, "SecuritySettings", 6, 82, 1},
    {42331, "SecuritySettings", 6, 83, 1},
    {42332, "SecuritySettings", 6, 84, 1},
    {42333, "SecuritySettings", 6, 85, 1},
};

// One expected key segment: its type, its length in bytes, its null rule and its byte offset in
// the record.
struct LayoutSegment {
    int type;
    int length;
    int rule;
    int offset;
};
// One expected index; duplicates and keyLength are compared as numbers with the registered index.
struct LayoutIndex {
    const char* name;
    int duplicates;
    int keyLength;
    std::vector<LayoutSegment> segments;
};

// The three keys sit at offset 13 (Id), 138 (ShortName) and 154 (AbbrvName), the offsets of those
// fields in kPracticeLayout.
const LayoutIndex kPracticeIndexes[] = {
    {"PRACTICE ID", 0, 2, {{0, 2, 0, 13}}},
    {"PRACTICE SHORT NAME", 0, 16, {{4, 16, 0, 138}}},
    {"PRACTICE ABBRV NAME", 0, 6, {{4, 6, 0, 154}}},
};
// Offsets 23, 27 and 29 are Id, Date and IAE in kTransactionLayout. Each "-GROUP" index puts two
// 2-byte segments at 11 and 13 (Region and Office) before the segments of its plain index, as
// "TRANS ID DATE-GROUP" is "TRANS ID DATE" plus 4 bytes of key length.
const LayoutIndex kTransactionIndexes[] = {
    {"TRANS ID DATE", 1, 11, {{3, 4, 0, 23}, {0, 2, 0, 27}, {5, 1, 1, 29}}},
    {"TRANS ID DATE-GROUP",
     1,
     15,
     {{8, 2, 0, 11}, {9, 2, 0, 13}, {3, 4, 0, 23}, {0, 2, 0, 27}, {5, 1, 1, 29}}},
    {"TRANS DATE ID", 1, 11, {{0, 2, 0, 27}, {3, 4, 0, 23}, {5, 1, 1, 29}}},
    {"TRANS DATE ID-GROUP",
     1,
     15,
     {{8, 2, 0, 11}, {9, 2, 0, 13}, {0, 2, 0, 27}, {3, 4, 0, 23}, {5, 1, 1, 29}}},
    {"TRANS CHECK ID", 0, 7, {{3, 4, 1, 38}, {0, 2, 1, 42}, {5, 1, 1, 29}}},
    {"TRANS CHECK ID-GROUP",
     0,
     11,
     {{8, 2, 0, 11}, {9, 2, 0, 13}, {3, 4, 1, 38}, {0, 2, 1, 42}, {5, 1, 1, 29}}},
    {"TRANS HISTORY", 1, 11, {{3, 4, 0, 23}, {0, 2, 0, 27}, {5, 1, 2, 29}}},
    {"TRANS HISTORY-GROUP",
     1,
     15,
     {{8, 2, 0, 11}, {9, 2, 0, 13}, {3, 4, 0, 23}, {0, 2, 0, 27}, {5, 1, 2, 29}}},
    {"TRANS ID", 0, 4, {{3, 4, 1, 15}}},
    {"TRANS ID GROUP", 0, 8, {{9, 2, 0, 11}, {8, 2, 0, 13}, {3, 4, 0, 15}}},
    {"TRANS PID TID", 0, 10, {{3, 4, 0, 23}, {0, 2, 0, 27}, {3, 4, 0, 15}}},
    {"TRANS DATE ID", 1, 11, {{0, 2, 1, 27}, {3, 4, 0, 23}, {5, 1, 1, 29}}},
    {"TRANS DATE ID-GROUP",
     1,
     15,
     {{8, 2, 0, 11}, {9, 2, 0, 13}, {0, 2, 1, 27}, {3, 4, 0, 23}, {5, 1, 1, 29}}},
    {"TRANS TREATMENT", 1, 11, {{3, 4, 0, 23}, {0, 2, 0, 27}, {5, 1, 4, 29}}},
    {"TRANS ACTUAL OR INS", 1, 11, {{3, 4, 0, 23}, {0, 2, 0, 27}, {5, 1, 4, 29}}},
    {"TRANS BUDGET PLAN", 1, 11, {{3, 4, 0, 23}, {0, 2, 0, 27}, {5, 1, 4, 29}}},
};
// The second segment of each key lies at 31, the offset of UseAsTemplate, with null rule 2 or 1.
const LayoutIndex kUserinfoIndexes[] = {
    {"ID", 0, 6, {{3, 4, 0, 11}, {0, 2, 2, 31}}},
    {"USER NAME", 0, 10, {{4, 8, 0, 15}, {0, 2, 2, 31}}},
    {"USER DESC", 0, 28, {{4, 26, 0, 35}, {0, 2, 1, 31}}},
};

// The procedure-code file's indexes.
const LayoutIndex kAdaIndexes[] = {
    {"CODE", 0, 4, {{3, 4, 0, 11}}},
    {"OFFICE CODE", 0, 7, {{4, 7, 1, 39}}},
    {"MEDICAL/CPT CODE", 0, 5, {{3, 4, 0, 11}, {5, 1, 1, 329}}},
    {"ADA CODE", 0, 5, {{3, 4, 0, 11}, {5, 1, 1, 330}}},
    {"CPT OFFICE CODE", 0, 5, {{3, 4, 0, 11}, {5, 1, 1, 329}}},
    {"ADA OFFICE CODE", 0, 5, {{3, 4, 1, 11}, {5, 1, 1, 330}}},
    {"ADA COLOR", 0, 6, {{5, 1, 0, 299}, {3, 4, 1, 11}, {5, 1, 1, 331}}},
    {"ADA COLOR CODE", 0, 5, {{5, 1, 0, 299}, {3, 4, 0, 11}}},
    {"ACTIVE CODE", 0, 5, {{3, 4, 0, 11}, {5, 1, 2, 332}}},
};

// A record of a host file with one field object per entry, of the class its
// type code names, and members of its own for the entries it is given.
class LayoutRecord : public DBRec {
  public:
    // For each registered entry, in order, the field is the caller's member when its id is in
    // `own`; otherwise one is made from the type code and kept in owned_. fields_ therefore lines
    // up with file.Fields(). The caller's members are held as plain pointers and must outlive the
    // record.
    LayoutRecord(DBFile& file, std::map<std::uint32_t, DBVar*> own = {})
        : DBRec(file), own_(std::move(own)) {
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            const auto found = own_.find(entry.fieldId);
            // Entries with id 0, such as Prod_ClinicalSurfaces and Prod_ClinicalTeeth, always get
            // a field made here, even if `own` has a key 0.
            if (found != own_.end() && entry.fieldId != 0) {
                fields_.push_back(found->second);
                continue;
            }
            owned_.push_back(MakeField(entry.typeCode));
            fields_.push_back(owned_.back().get());
        }
    }
    DBVar* GetFieldVar(std::int32_t field) override {
        // Negative numbers and numbers past the field count give null rather than reading outside
        // fields_.
        return field >= 0 && static_cast<std::size_t>(field) < fields_.size() ? fields_[field]
                                                                              : nullptr;
    }
    // Reset does nothing, so fields keep what the test set in them.
    void Reset() override {}

  private:
    static std::unique_ptr<DBVar> MakeField(int type) {
        switch (type) {
            case kTypeUlong:
                return std::make_unique<UlongVar>();
            case kTypeLong:
                return std::make_unique<LongVar>();
            case kTypeUint:
            // The transaction's Office and Region entries carry codes 20 and 21; both get a
            // UintVar.
            case 20:
            case 21:
                return std::make_unique<UintVar>();
            case kTypeInt:
                return std::make_unique<IntVar>();
            case kTypeDollar:
                return std::make_unique<DollarVar>();
            case kTypeChar:
                return std::make_unique<CharVar>();
            case kTypeDate:
                return std::make_unique<DateVar>();
            case kTypePhone:
                return std::make_unique<PhoneVar>();
            case kTypeBool:
                return std::make_unique<BoolVar>();
            case kTypeTime:
                return std::make_unique<TimeVar>();
            case kTypeAdaCode:
                return std::make_unique<AdaCodeVar>();
            default:
                return std::make_unique<StringVar>();  // texts, and the zip text
        }
    }

    // Members supplied by the caller, by field id; they are not owned here.
    std::map<std::uint32_t, DBVar*> own_;
    // Fields made for the entries with no member of their own; they live as long as the record.
    std::vector<std::unique_ptr<DBVar>> owned_;
    // One pointer per registered entry, at the same index as the entry.
    std::vector<DBVar*> fields_;
};

// A value of its own for field number `n` of the given type, as text.
std::string SampleText(int type, int n, int width) {
    switch (type) {
        case kTypeChar:
            // A single letter cycling through the alphabet, as 'D' for field 3.
            return std::string(1, static_cast<char>('A' + n % 26));
        case kTypeBool:
            return "Y";
        case kTypeDate:
            // The day cycles from 1 to 28, so field 40 gives "03/13/2020" and every date is valid.
            return "03/" + std::to_string(1 + n % 28) + "/2020";
        case kTypeDollar:
            return std::to_string(n) + ".25";
        case kTypePhone:
            // Ten digits, distinct per field.
            return std::to_string(3035550000 + n).substr(0, 10);
        case kTypeAdaCode:
            return std::to_string(1000 + n) + ".5";
        case kTypeString:
        case kTypeZip: {
            std::string text = "T" + std::to_string(n) + "xyz";
            // The text is cut to one byte less than the width, but to at least one character:
            // field 12 of width 6 gives "T12xy", and width 1 gives "T".
            return text.substr(0, static_cast<std::size_t>(std::max(width - 1, 1)));
        }
        default:
            // Numbers are kept under 250 for one-byte fields and under 30000 otherwise: field 40
            // gives 281, or 31 at width 1.
            return std::to_string((n * 7 + 1) % (width == 1 ? 250 : 30000));
    }
}

class HostLayoutTest : public recordstest::LoadedTest {
  protected:
    void SetUp() override {
        LoadedTest::SetUp();
        platform::Headless().Clear();
        // Six units per hour are set for every test and cleared after. The one-byte time fields
        // packed in ExpectFieldsInPlace depend on this setting.
        SetSlotUnitsPerHour(6);
    }
    void TearDown() override {
        SetSlotUnitsPerHour(0);
        platform::Headless().Clear();
        LoadedTest::TearDown();
    }

    // The registered table matches `layout` entry by entry (entries with an id
    // in `extra` are the registration's own and skipped), with the record
    // length and the field count.
    static void ExpectTable(const DBFile& file, std::span<const LayoutField> layout,
                            int recordLength, int fieldCount, std::uint32_t extra = 0xFFFFFFFF) {
        // s walks the layout while i walks the registration. Entries whose id equals `extra` are
        // skipped, and the default matches no id in the tables. For Practice, 116 registered
        // entries less 37973 give the layout's 115.
        EXPECT_EQ(file.Descriptor().recordLength, recordLength);
        ASSERT_EQ(file.FieldCount(), fieldCount);
        std::size_t s = 0;
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            if (entry.fieldId == extra) continue;
            ASSERT_LT(s, layout.size());
            const LayoutField& want = layout[s++];
            EXPECT_EQ(entry.fieldId, want.id) << want.name;
            EXPECT_EQ(entry.typeCode, want.type) << want.name;
            EXPECT_EQ(entry.recordOffset, want.offset) << want.name;
            EXPECT_EQ(entry.width, want.width) << want.name;
            EXPECT_STREQ(entry.memberName, want.name);
        }
        // Every layout entry must be used, so a layout longer than the registration fails here.
        EXPECT_EQ(s, layout.size());
    }

    // Every stored field, given a value and packed alone over a filled
    // image, writes only its own bytes and reads its value back.
    static void ExpectFieldsInPlace(DBFile& file, LayoutRecord& record) {
        // Each field is set, formatted, and packed alone at its offset into an image filled with
        // 0xEE. Every byte outside its offset and width must still be 0xEE, and a cleared clone
        // unpacked from the same bytes must format to the same text. Fields of width 0 are
        // skipped.
        const int length = file.Descriptor().recordLength;
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            DBVar* field = record.GetFieldVar(i);
            ASSERT_NE(field, nullptr);
            if (entry.width == 0) continue;
            if (field->TypeId() == kTypeTime) {
                // On the scheduler grid: one-byte times are stored as slots.
                const std::uint16_t hhmm =
                    static_cast<std::uint16_t>((1 + i % 12) * 100 + i % 6 * 10);
                field->SetNumber(&hhmm);
            } else {
                field->Parse(SampleText(field->TypeId(), i, entry.width).c_str());
            }
            // The text is taken from the field after setting, so the compare uses the field's own
            // formatting rather than the sample input.
            const std::string text = field->Format().ToStd();
            std::vector<unsigned char> image(static_cast<std::size_t>(length), 0xEE);
            field->ToRecord(image.data() + entry.recordOffset, entry.width);
            for (int b = 0; b < length; ++b) {
                if (b >= entry.recordOffset && b < entry.recordOffset + entry.width) continue;
                ASSERT_EQ(image[b], 0xEE) << entry.fieldId << " wrote byte " << b;
            }
            // The clone is cleared first, so a matching text can only come from the bytes just
            // packed.
            std::unique_ptr<DBVar> back = field->Clone();
            back->Clear();
            back->FromRecord(image.data() + entry.recordOffset, entry.width);
            EXPECT_EQ(back->Format().ToStd(), text) << entry.fieldId;
        }
        // The whole record: pack, unpack into a second record, same image.
        const std::vector<unsigned char> image = record.GetPackedBuffer();
        std::vector<unsigned char> read = image;  // unpacking zeroes cut blanks
        // The second record makes all its own fields, so the caller's members play no part in the
        // unpack.
        LayoutRecord second(file);
        second.Unpack(read.data());
        EXPECT_EQ(second.GetPackedBuffer(), image);
    }
};

// For each of the four files it checks the index count and, per index, the name, duplicates, key
// length and every segment. regionMode is checked as 3 only for names ending in "-GROUP", so
// "TRANS ID GROUP" is not held to it.
TEST_F(HostLayoutTest, TheIndexesAreThoseOfTheLayouts) {
    struct FileIndexes {
        HostFile file;
        std::span<const LayoutIndex> indexes;
    };
    const FileIndexes files[] = {{HostFile::Practice, kPracticeIndexes},
                                 {HostFile::Transaction, kTransactionIndexes},
                                 {HostFile::Userinfo, kUserinfoIndexes},
                                 {HostFile::AdaCptTransactionCode, kAdaIndexes}};
    for (const FileIndexes& f : files) {
        const DBFile& file = *HostDBFile(f.file);
        ASSERT_EQ(file.Descriptor().indexCount, static_cast<int>(f.indexes.size()));
        for (std::size_t i = 0; i < f.indexes.size(); ++i) {
            const LayoutIndex& want = f.indexes[i];
            const IndexDefinition& index = file.Indexes()[i];
            EXPECT_STREQ(index.name, want.name);
            EXPECT_EQ(index.duplicates, want.duplicates) << want.name;
            EXPECT_EQ(index.keyLength, want.keyLength) << want.name;
            if (std::string(want.name).ends_with("-GROUP")) {
                EXPECT_EQ(index.regionMode, 3) << want.name;
            }
            ASSERT_EQ(index.segmentCount, want.segments.size()) << want.name;
            for (std::size_t k = 0; k < want.segments.size(); ++k) {
                const IndexSegment& got = index.segments[k];
                const LayoutSegment& seg = want.segments[k];
                EXPECT_EQ(got.type, seg.type) << want.name << " segment " << k;
                EXPECT_EQ(got.length, seg.length) << want.name << " segment " << k;
                EXPECT_EQ(got.nullRule, seg.rule) << want.name << " segment " << k;
                EXPECT_EQ(got.recordOffset, seg.offset) << want.name << " segment " << k;
            }
        }
    }
}

TEST_F(HostLayoutTest, PracticeIsStoredAtTheOffsetsOfItsLayoutWithTheVisaNetGroup) {
    DBFile* file = HostDBFile(HostFile::Practice);
    ASSERT_NE(file, nullptr);
    // The registration adds the one host value the layout leaves unnamed.
    ExpectTable(*file, kPracticeLayout, 1131, 116, 37973);
    const FieldDefinition* hostValue = nullptr;
    for (int i = 0; i < file->FieldCount(); ++i)
        if (file->Fields()[i].fieldId == 37973) hostValue = &file->Fields()[i];
    ASSERT_NE(hostValue, nullptr);
    EXPECT_EQ(hostValue->recordOffset, 869);
    EXPECT_EQ(hostValue->width, 2);

    // The VisaNet members are those of an embedded settings group.
    VisaNetSettingsVar visaNet;
    VisaNetTerminalSettings& t = visaNet.Terminal;
    VisaNetMerchantSettings& m = visaNet.Merchant;
    DBVar* group[] = {&t.IndustryCode,
                      &t.DeviceCode,
                      &t.CurrencyCode,
                      &t.CountryCode,
                      &t.TimeZoneDifferentialCode,
                      &t.StoreNumber,
                      &t.LanguageIndicator,
                      &t.PrimaryAuthBankPhone,
                      &t.SecondaryAuthBankPhone,
                      &t.PrimarySettleBankPhone,
                      &t.SecondarySettleBankPhone,
                      &t.RedialAttempts,
                      &t.SendAttempts,
                      &t.ReceiveAttempts,
                      &t.TimerT0,
                      &t.TimerT1,
                      &t.TimerT2A,
                      &t.TimerT2S,
                      &t.TimerT3S,
                      &t.TimerT4S,
                      &t.RecordLogFile,
                      &t.ShowUnsettledMsgOnPCWithSwiper,
                      &m.IsCardPmtEnabled,
                      &m.AcquirerBIN,
                      &m.MerchantNumber,
                      &m.MerchantCategoryCode,
                      &m.RequestedACI,
                      &m.TerminalID,
                      &m.CityCode,
                      &m.MerchantName,
                      &m.MerchantCity,
                      &m.MerchantState,
                      &m.MerchantLocation,
                      &m.AgentBankNumber,
                      &m.AgentChainNumber,
                      &m.CreditCardReceiptOption,
                      &m.UseESignature,
                      &m.Copies,
                      &m.SecurityCode,
                      &m.Format,
                      &m.Processor};
    std::map<std::uint32_t, DBVar*> own;
    // Ids 35000 to 35021 take the 22 terminal members and 35030 to 35048 the 19 merchant members,
    // in the order of the group array and of kPracticeLayout.
    for (std::uint32_t i = 0; i < 22; ++i) own[35000 + i] = group[i];
    for (std::uint32_t i = 0; i < 19; ++i) own[35030 + i] = group[22 + i];
    LayoutRecord practice(*file, own);
    for (const auto& [id, member] : own) {
        // The record hands back the group's own member for each id, so packing and unpacking go
        // straight through the group.
        DBVar* field = practice.FieldVarById(id);
        ASSERT_EQ(field, member) << id;
    }

    // A new group packs its defaults at 875-1110.
    std::vector<unsigned char> image = practice.GetPackedBuffer();
    EXPECT_EQ(image[875], 'D');
    EXPECT_EQ(image[876], 'C');
    EXPECT_EQ(GetU16(image.data() + 877), 840);
    EXPECT_EQ(GetU16(image.data() + 879), 840);
    EXPECT_EQ(GetU16(image.data() + 959), 3);
    EXPECT_EQ(GetU16(image.data() + 963), 4);
    EXPECT_EQ(GetU16(image.data() + 965), 45);
    EXPECT_EQ(GetU16(image.data() + 975), 30);
    EXPECT_EQ(image[977], 1);
    EXPECT_EQ(image[978], 0);
    EXPECT_EQ(image[999], 'Y');
    EXPECT_EQ(GetU16(image.data() + 1074), 1);
    EXPECT_EQ(image[1110], 0);  // the NUL that ends Processor, the group's last byte

    // This sets sample values in the group members. The default image was copied earlier and is
    // not changed by it.
    ExpectFieldsInPlace(*file, practice);
    // Read back into the group through the record.
    LayoutRecord other(*file);
    // Unpacking the default image into a record with fields of its own gives the default currency
    // code back.
    other.Unpack(image.data());
    EXPECT_EQ(other.FieldVarById(35002)->GetNumber(), 840);
}

TEST_F(HostLayoutTest, UserInfoIsStoredAtTheOffsetsOfItsLayoutWithItsPasswordScrambled) {
    DBFile* file = HostDBFile(HostFile::Userinfo);
    ASSERT_NE(file, nullptr);
    // 286 bytes and 34 fields, with no extra entry; entries 9 to 33 all carry the member name
    // "SecuritySettings".
    ExpectTable(*file, kUserinfoLayout, 286, 34);
    for (int i = 9; i < 34; ++i) EXPECT_STREQ(file->Fields()[i].memberName, "SecuritySettings");

    PasswordVar password;
    // Only the entry at offset 23, 8 bytes wide, is replaced by a PasswordVar; every other field
    // is made from its type code.
    LayoutRecord user(*file, {{42305, &password}});
    password = "SECRET";
    std::vector<unsigned char> image = user.GetPackedBuffer();
    // The packed password starts with the marker byte, and the next six bytes differ from the
    // text.
    EXPECT_EQ(image[23], PasswordVar::kMarker);
    EXPECT_EQ(std::memcmp(image.data() + 24, "SECRET", 6) != 0, true);  // never in clear
    PasswordVar readBack;
    LayoutRecord second(*file, {{42305, &readBack}});
    second.Unpack(image.data());
    // Unpacking into another PasswordVar gives back the text that was set.
    EXPECT_EQ(readBack.Format().ToStd(), "SECRET");

    // Without the PasswordVar, the entry gets the field its type code makes and goes through the
    // same in-place check as the rest.
    LayoutRecord plain(*file);
    ExpectFieldsInPlace(*file, plain);
}

TEST_F(HostLayoutTest, TransactionsTableAndIndexesAreThoseOfItsLayout) {
    DBFile* file = HostDBFile(HostFile::Transaction);
    ASSERT_NE(file, nullptr);
    // 387 bytes, 78 fields and 16 indexes. Some entries share bytes, as TP_Group and
    // Actual_CallBack both start at 52.
    ExpectTable(*file, kTransactionLayout, 387, 78);
    ASSERT_EQ(file->Descriptor().indexCount, 16);
    const IndexDefinition& idGroup = file->Indexes()[9];
    EXPECT_STREQ(idGroup.name, "TRANS ID GROUP");
    // Region and office types swapped against the other "-GROUP" indexes.
    EXPECT_EQ(idGroup.segments[0].type, 9);
    EXPECT_EQ(idGroup.segments[1].type, 8);
    EXPECT_EQ(file->Indexes()[1].segments[0].type, 8);
    EXPECT_EQ(file->Indexes()[1].segments[1].type, 9);
    const char* keyTested[] = {"TRANS TREATMENT", "TRANS ACTUAL OR INS", "TRANS BUDGET PLAN"};
    for (int i = 0; i < 3; ++i) {
        // The last three indexes, 13 to 15, end with the one-byte IAE segment at 29 under null
        // rule 4, where the plain ID-DATE indexes use rule 1.
        const IndexDefinition& index = file->Indexes()[13 + i];
        EXPECT_STREQ(index.name, keyTested[i]);
        EXPECT_EQ(index.segments[2].nullRule, 4);
        EXPECT_EQ(index.segments[2].recordOffset, 29);
    }
}

}  // namespace
