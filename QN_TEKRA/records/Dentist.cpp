/*
 * Supplies the dentist record's name-to-member table, id handling, new-record defaults, phone
 * record and name texts. Members() exposes every schedule slot and merchant setting under a flat
 * name, through a table built once. InitNewRecord finds the practice of the current office and
 * copies its zip, address, phone and opening hours into the dentist. It splits each open day into
 * a morning and an afternoon block around lunch unless the day lies wholly on one side of noon.
 * Unpack keeps VisaNet in step with the practice record the dentist holds. Ids come from a 16-bit
 * counter slot in the system data record.
 */
#include "QN_TEKRA/records/host/Dentist.h"

#include "QN_TEKRA/records/host/PersonName.h"
#include "QN_TEKRA/records/host/Practice.h"
#include "QN_TEKRA/records/host/SystemData.h"

namespace tekra {
namespace {

// Opening hours as hhmm: a day that starts at noon or later, or ends before
// 12:01, is one block; any other day is split over the lunch hour.
constexpr std::uint16_t kLastMorningStart = 1199;
// With opens > 1199 and closes < 1201 as the tests, 1200 counts as afternoon for a start time and
// as morning for an end time.
constexpr std::uint16_t kFirstAfternoonEnd = 1201;
// End of the morning block when a day is split.
constexpr std::uint16_t kNoon = 1200;
// Start of the afternoon block when a day is split, which leaves 12:00 to 13:00 free.
constexpr std::uint16_t kOnePm = 1300;

// Nested members need explicit lambdas named ScheduleS_DayD_StartK, _EndK and _OfficeK, for S 0 to
// 1, D 0 to 6 and K 0 to 2. That is nine per day and 126 in all. Merchant settings are named by
// the member alone, with no Merchant prefix. Members() is built from this array alone.
const NamedMember<BaseDENTIST> kDentistMembers[] = {
    TEKRA_MEMBER(BaseDENTIST, DateCreated),
    TEKRA_MEMBER(BaseDENTIST, LastUpdate),
    TEKRA_MEMBER(BaseDENTIST, LastUpdateTime),
    TEKRA_MEMBER(BaseDENTIST, Id),
    TEKRA_MEMBER(BaseDENTIST, Firstname),
    TEKRA_MEMBER(BaseDENTIST, Lastname),
    TEKRA_MEMBER(BaseDENTIST, Middlename),
    TEKRA_MEMBER(BaseDENTIST, Title),
    TEKRA_MEMBER(BaseDENTIST, Degree),
    TEKRA_MEMBER(BaseDENTIST, Zip),
    TEKRA_MEMBER(BaseDENTIST, BusZip),
    TEKRA_MEMBER(BaseDENTIST, BusAddress),
    TEKRA_MEMBER(BaseDENTIST, Phone),
    TEKRA_MEMBER(BaseDENTIST, BusPhone),
    TEKRA_MEMBER(BaseDENTIST, PhoneLink),
    TEKRA_MEMBER(BaseDENTIST, DrOnClaim),
    TEKRA_MEMBER(BaseDENTIST, DrToPay),
    TEKRA_MEMBER(BaseDENTIST, PreferredAsst),
    TEKRA_MEMBER(BaseDENTIST, SchedBook),
    TEKRA_MEMBER(BaseDENTIST, AutoSchedBook),
    {"Schedule0_Day0_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[0].Start[0]; }},
    {"Schedule0_Day0_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[0].Start[1]; }},
    {"Schedule0_Day0_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[0].Start[2]; }},
    {"Schedule0_Day0_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[0].End[0]; }},
    {"Schedule0_Day0_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[0].End[1]; }},
    {"Schedule0_Day0_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[0].End[2]; }},
    {"Schedule0_Day0_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[0].Office[0]; }},
    {"Schedule0_Day0_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[0].Office[1]; }},
    {"Schedule0_Day0_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[0].Office[2]; }},
    {"Schedule0_Day1_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[1].Start[0]; }},
    {"Schedule0_Day1_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[1].Start[1]; }},
    {"Schedule0_Day1_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[1].Start[2]; }},
    {"Schedule0_Day1_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[1].End[0]; }},
    {"Schedule0_Day1_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[1].End[1]; }},
    {"Schedule0_Day1_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[1].End[2]; }},
    {"Schedule0_Day1_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[1].Office[0]; }},
    {"Schedule0_Day1_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[1].Office[1]; }},
    {"Schedule0_Day1_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[1].Office[2]; }},
    {"Schedule0_Day2_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[2].Start[0]; }},
    {"Schedule0_Day2_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[2].Start[1]; }},
    {"Schedule0_Day2_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[2].Start[2]; }},
    {"Schedule0_Day2_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[2].End[0]; }},
    {"Schedule0_Day2_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[2].End[1]; }},
    {"Schedule0_Day2_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[2].End[2]; }},
    {"Schedule0_Day2_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[2].Office[0]; }},
    {"Schedule0_Day2_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[2].Office[1]; }},
    {"Schedule0_Day2_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[2].Office[2]; }},
    {"Schedule0_Day3_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[3].Start[0]; }},
    {"Schedule0_Day3_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[3].Start[1]; }},
    {"Schedule0_Day3_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[3].Start[2]; }},
    {"Schedule0_Day3_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[3].End[0]; }},
    {"Schedule0_Day3_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[3].End[1]; }},
    {"Schedule0_Day3_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[3].End[2]; }},
    {"Schedule0_Day3_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[3].Office[0]; }},
    {"Schedule0_Day3_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[3].Office[1]; }},
    {"Schedule0_Day3_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[3].Office[2]; }},
    {"Schedule0_Day4_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[4].Start[0]; }},
    {"Schedule0_Day4_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[4].Start[1]; }},
    {"Schedule0_Day4_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[4].Start[2]; }},
    {"Schedule0_Day4_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[4].End[0]; }},
    {"Schedule0_Day4_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[4].End[1]; }},
    {"Schedule0_Day4_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[4].End[2]; }},
    {"Schedule0_Day4_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[4].Office[0]; }},
    {"Schedule0_Day4_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[4].Office[1]; }},
    {"Schedule0_Day4_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[4].Office[2]; }},
    {"Schedule0_Day5_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[5].Start[0]; }},
    {"Schedule0_Day5_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[5].Start[1]; }},
    {"Schedule0_Day5_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[5].Start[2]; }},
    {"Schedule0_Day5_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[5].End[0]; }},
    {"Schedule0_Day5_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[5].End[1]; }},
    {"Schedule0_Day5_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[5].End[2]; }},
    {"Schedule0_Day5_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[5].Office[0]; }},
    {"Schedule0_Day5_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[5].Office[1]; }},
    {"Schedule0_Day5_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[5].Office[2]; }},
    {"Schedule0_Day6_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[6].Start[0]; }},
    {"Schedule0_Day6_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[6].Start[1]; }},
    {"Schedule0_Day6_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[6].Start[2]; }},
    {"Schedule0_Day6_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[6].End[0]; }},
    {"Schedule0_Day6_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[6].End[1]; }},
    {"Schedule0_Day6_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[6].End[2]; }},
    {"Schedule0_Day6_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[6].Office[0]; }},
    {"Schedule0_Day6_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[6].Office[1]; }},
    {"Schedule0_Day6_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[0].Day[6].Office[2]; }},
    {"Schedule1_Day0_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[0].Start[0]; }},
    {"Schedule1_Day0_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[0].Start[1]; }},
    {"Schedule1_Day0_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[0].Start[2]; }},
    {"Schedule1_Day0_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[0].End[0]; }},
    {"Schedule1_Day0_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[0].End[1]; }},
    {"Schedule1_Day0_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[0].End[2]; }},
    {"Schedule1_Day0_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[0].Office[0]; }},
    {"Schedule1_Day0_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[0].Office[1]; }},
    {"Schedule1_Day0_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[0].Office[2]; }},
    {"Schedule1_Day1_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[1].Start[0]; }},
    {"Schedule1_Day1_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[1].Start[1]; }},
    {"Schedule1_Day1_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[1].Start[2]; }},
    {"Schedule1_Day1_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[1].End[0]; }},
    {"Schedule1_Day1_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[1].End[1]; }},
    {"Schedule1_Day1_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[1].End[2]; }},
    {"Schedule1_Day1_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[1].Office[0]; }},
    {"Schedule1_Day1_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[1].Office[1]; }},
    {"Schedule1_Day1_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[1].Office[2]; }},
    {"Schedule1_Day2_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[2].Start[0]; }},
    {"Schedule1_Day2_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[2].Start[1]; }},
    {"Schedule1_Day2_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[2].Start[2]; }},
    {"Schedule1_Day2_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[2].End[0]; }},
    {"Schedule1_Day2_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[2].End[1]; }},
    {"Schedule1_Day2_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[2].End[2]; }},
    {"Schedule1_Day2_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[2].Office[0]; }},
    {"Schedule1_Day2_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[2].Office[1]; }},
    {"Schedule1_Day2_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[2].Office[2]; }},
    {"Schedule1_Day3_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[3].Start[0]; }},
    {"Schedule1_Day3_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[3].Start[1]; }},
    {"Schedule1_Day3_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[3].Start[2]; }},
    {"Schedule1_Day3_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[3].End[0]; }},
    {"Schedule1_Day3_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[3].End[1]; }},
    {"Schedule1_Day3_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[3].End[2]; }},
    {"Schedule1_Day3_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[3].Office[0]; }},
    {"Schedule1_Day3_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[3].Office[1]; }},
    {"Schedule1_Day3_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[3].Office[2]; }},
    {"Schedule1_Day4_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[4].Start[0]; }},
    {"Schedule1_Day4_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[4].Start[1]; }},
    {"Schedule1_Day4_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[4].Start[2]; }},
    {"Schedule1_Day4_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[4].End[0]; }},
    {"Schedule1_Day4_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[4].End[1]; }},
    {"Schedule1_Day4_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[4].End[2]; }},
    {"Schedule1_Day4_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[4].Office[0]; }},
    {"Schedule1_Day4_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[4].Office[1]; }},
    {"Schedule1_Day4_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[4].Office[2]; }},
    {"Schedule1_Day5_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[5].Start[0]; }},
    {"Schedule1_Day5_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[5].Start[1]; }},
    {"Schedule1_Day5_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[5].Start[2]; }},
    {"Schedule1_Day5_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[5].End[0]; }},
    {"Schedule1_Day5_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[5].End[1]; }},
    {"Schedule1_Day5_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[5].End[2]; }},
    {"Schedule1_Day5_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[5].Office[0]; }},
    {"Schedule1_Day5_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[5].Office[1]; }},
    {"Schedule1_Day5_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[5].Office[2]; }},
    {"Schedule1_Day6_Start0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[6].Start[0]; }},
    {"Schedule1_Day6_Start1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[6].Start[1]; }},
    {"Schedule1_Day6_Start2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[6].Start[2]; }},
    {"Schedule1_Day6_End0", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[6].End[0]; }},
    {"Schedule1_Day6_End1", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[6].End[1]; }},
    {"Schedule1_Day6_End2", [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[6].End[2]; }},
    {"Schedule1_Day6_Office0",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[6].Office[0]; }},
    {"Schedule1_Day6_Office1",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[6].Office[1]; }},
    {"Schedule1_Day6_Office2",
     [](BaseDENTIST& r) -> DBVar* { return &r.Schedule[1].Day[6].Office[2]; }},
    {"IsCardPmtEnabled", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.IsCardPmtEnabled; }},
    {"AcquirerBIN", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.AcquirerBIN; }},
    {"MerchantNumber", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.MerchantNumber; }},
    {"MerchantCategoryCode",
     [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.MerchantCategoryCode; }},
    {"RequestedACI", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.RequestedACI; }},
    {"TerminalID", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.TerminalID; }},
    {"CityCode", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.CityCode; }},
    {"MerchantName", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.MerchantName; }},
    {"MerchantCity", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.MerchantCity; }},
    {"MerchantState", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.MerchantState; }},
    {"MerchantLocation", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.MerchantLocation; }},
    {"AgentBankNumber", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.AgentBankNumber; }},
    {"AgentChainNumber", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.AgentChainNumber; }},
    {"CreditCardReceiptOption",
     [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.CreditCardReceiptOption; }},
    {"UseESignature", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.UseESignature; }},
    {"Copies", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.Copies; }},
    {"SecurityCode", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.SecurityCode; }},
    {"Format", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.Format; }},
    {"Processor", [](BaseDENTIST& r) -> DBVar* { return &r.Merchant.Processor; }},
};

// Dentist ids use a 16-bit counter slot, which is why AssignNewId narrows TakeId's result.
// ReleaseId builds the same counter, so both reach one slot.
IdCounter DentistCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint16, system.CounterAt(kDentistCounter)};
}

}  // namespace

// Constructed on the first call only. Every later call returns the same table by reference.
MemberTable<BaseDENTIST>& BaseDENTIST::Members() {
    static MemberTable<BaseDENTIST> table{kDentistMembers};
    return table;
}

// VisaNet is set after DBRec::Unpack, so the held practice's value replaces whatever the unpack
// left there. When HeldPracticeRecord returns null, VisaNet stays as the unpack left it.
void BaseDENTIST::Unpack(unsigned char* image) {
    DBRec::Unpack(image);
    if (const BasePRACTICE* practice = HeldPracticeRecord()) VisaNet = practice->VisaNet;
}

// Hands the current Id to TakeId along with the dentist counter, then narrows the result to 16
// bits before storing it.
void BaseDENTIST::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(static_cast<std::uint16_t>(TakeId(system, DentistCounter(system), Id.Value())));
}

// Gives the current Id back to the slot AssignNewId drew from. It reads Id, so call it before Id
// is changed.
void BaseDENTIST::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, DentistCounter(system), Id.Value());
}

// Returns 1 on both paths, whether or not a practice was found. Without a practice, the dentist
// keeps the values it was constructed with.
int BaseDENTIST::InitNewRecord() {
    std::unique_ptr<BasePRACTICE> found;
    {
        // The practice record is built while this guard is in scope. The guard ends at the closing
        // brace, before OpenOnFirstUse runs below.
        AutoOpenSuppressed suppressed;
        DBFile* file = HostDBFile(HostFile::Practice);
        // Binds the practice record to the host's practice file when HostDBFile returns one, and
        // default-constructs it otherwise.
        found = file ? std::make_unique<BasePRACTICE>(*file) : std::make_unique<BasePRACTICE>();
    }
    // Only a record that ended up with a file gets that file opened.
    if (found->File() != nullptr) OpenOnFirstUse(*found->File());
    // PracticeOfOffice looks up the current office's practice, using found as the record it works
    // with. A null result means nothing at all is copied into the dentist.
    const BasePRACTICE* practice = PracticeOfOffice(CurrentOffice(), *found);
    if (practice == nullptr) return 1;
    // Home and business zips both take the practice zip as formatted text, which SetZip then
    // parses again.
    Zip.SetZip(practice->Zip.Format().GetText());
    BusZip.SetZip(practice->Zip.Format().GetText());
    BusAddress = practice->Address;
    BusPhone = practice->Phone;
    // Every weekly schedule gets the same hours. Day d of each week reads the practice's
    // OfficeOpen[d] and OfficeClose[d].
    for (WeeklySchedule& week : Schedule) {
        for (int d = 0; d < 7; ++d) {
            WeekDay& day = week.Day[d];
            // Times are hhmm numbers compared as plain integers; 8:30 is 830 and 17:00 is 1700.
            const std::uint16_t opens = practice->OfficeOpen[d].Value();
            const std::uint16_t closes = practice->OfficeClose[d].Value();
            // All three start and end slots are zeroed first, so a day holds only the blocks set
            // below. Slot 2 is never filled here.
            for (int k = 0; k < 3; ++k) {
                day.Start[k].SetHHMM(0);
                day.End[k].SetHHMM(0);
            }
            // Equal open and close times mark a closed day. It keeps zeroed times, and its office
            // slots keep whatever they held before.
            if (opens == closes) continue;
            // On an open day every office slot points at this practice's Id, including slots whose
            // times stay zero.
            for (OfficeVar& office : day.Office) office.SetValue(practice->Id.Value());
            day.Start[0].SetHHMM(opens);
            // For example, opens 800 and closes 1700: neither test holds, so the day splits into
            // 0800-1200 and 1300-1700. Opens 1300 and closes 1800 give one block, 1300-1800. Opens
            // 800 and closes 1200 give one block, 0800-1200.
            if (opens > kLastMorningStart || closes < kFirstAfternoonEnd) {
                day.End[0].SetHHMM(closes);
            } else {
                // The morning block ends at noon, and the afternoon block starts at one and ends
                // at the practice's closing time.
                day.End[0].SetHHMM(kNoon);
                day.Start[1].SetHHMM(kOnePm);
                day.End[1].SetHHMM(closes);
            }
        }
    }
    return 1;
}

// Formats "Last, First" from the two names' text, the same shape as the referring doctor's
// Description but built with Format rather than concatenation.
String BaseDENTIST::Description() {
    String text;
    text.Format("%s, %s", Lastname.GetText(), Firstname.GetText());
    return text;
}

// A zero flag leaves the phone record as it was. Otherwise LinkedRec takes the current Id, so Id
// should be set first. Phone goes into Phone1 and BusPhone into Phone2.
void BaseDENTIST::FillPhoneRec(int flag) {
    if (flag == 0) return;
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    PhoneRec.Phone1 = Phone;
    PhoneRec.Phone2 = BusPhone;
}

// Modes 1 to 4 pass through; anything else, negatives included, becomes 0. So mode 7 gives the
// plain name here, while the referring doctor's FormatName passes 7 on unchanged.
String BaseDENTIST::NameText(int mode) const {
    // Modes past the table give the plain name here.
    return PersonNameText(mode >= 1 && mode <= 4 ? mode : 0, Firstname, Middlename, Lastname, Title,
                          Degree);
}

}  // namespace tekra
