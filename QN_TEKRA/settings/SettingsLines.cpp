/*
 * Holds the one table of settings lines and the walks that copy or compare the members it names.
 * Each row's member comes from M<&Class::Field>(), which works out the owning part from the member
 * pointer's type and stores three stateless functions that pick that part out of a SettingsParts
 * and act on the field. When the part is null, these functions do nothing, yield null or count the
 * field as equal. Rows built from kNone carry null functions, so the walks pass over them.
 * CopySettingsMembers and SameSettingsMembers go through every row in table order, the memory-only
 * rows included.
 */
#include "QN_TEKRA/settings/SettingsLines.h"

#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {

namespace {

// Left undefined, so only a pointer to a data member matches the specialisation below; any other
// template argument fails to compile.
template <class>
struct MemberOf;
// Takes a pointer to member of type Field Part::* apart and exposes Part, e.g.
// &PracticeSettings::TimeZone yields PracticeSettings.
template <class Part, class Field>
struct MemberOf<Field Part::*> {
    using PartType = Part;
};

// Chooses the part's pointer by type at compile time; the last branch serves WorkstationSettings,
// and its pointer is null when a walk leaves that part out.
template <class Part>
Part* PartIn(const SettingsParts& parts) {
    if constexpr (std::is_same_v<Part, PracticeSettings>) {
        return parts.practice;
    } else if constexpr (std::is_same_v<Part, MerchantSettings>) {
        return parts.merchant;
    } else {
        return parts.workstation;
    }
}

// The same choice as an enum value, kept in the row so the import can tell a line's part without
// calling get.
template <class Part>
constexpr SettingsPart PartKind() {
    if constexpr (std::is_same_v<Part, PracticeSettings>) {
        return SettingsPart::Practice;
    } else if constexpr (std::is_same_v<Part, MerchantSettings>) {
        return SettingsPart::Merchant;
    } else {
        return SettingsPart::Workstation;
    }
}

// One instantiation per member pointer; its static functions hold no state, so their addresses can
// stand in the constexpr table.
template <auto Member>
struct Bound {
    using Part = typename MemberOf<decltype(Member)>::PartType;

    // Yields the field's address inside the part taken from `parts`, seen as a DBVar so loaders
    // can fill it, or null when that part is absent.
    static DBVar* Get(const SettingsParts& parts) {
        Part* part = PartIn<Part>(parts);
        return part == nullptr ? nullptr : &(part->*Member);
    }
    // Assigns through the field's own type, then sets the target's status to 0 whatever the
    // assignment carried over; nothing happens when either side lacks the part.
    static void Copy(const SettingsParts& to, const SettingsParts& from) {
        Part* target = PartIn<Part>(to);
        const Part* source = PartIn<Part>(from);
        if (target == nullptr || source == nullptr) return;
        target->*Member = source->*Member;
        (target->*Member).SetStatus(0);
    }
    // A part missing on either side counts as equal, so comparing PartsOf(practice) with a full
    // set checks only practice fields; otherwise Equals must return nonzero.
    static bool Same(const SettingsParts& a, const SettingsParts& b) {
        const Part* left = PartIn<Part>(a);
        const Part* right = PartIn<Part>(b);
        return left == nullptr || right == nullptr || (left->*Member).Equals(right->*Member) != 0;
    }
};

// Packs the part tag and the three functions for one member, e.g. M<&T::City>() gives part
// Merchant and functions that reach parts.merchant->City.
template <auto Member>
constexpr SettingsMember M() {
    using Part = typename Bound<Member>::Part;
    return {PartKind<Part>(), &Bound<Member>::Get, &Bound<Member>::Copy, &Bound<Member>::Same};
}

using P = PracticeSettings;
using T = MerchantSettings;
using W = WorkstationSettings;
using F = LineFile;
using L = LineFormat;
// Part None and null functions: In returns null, so a read into this row drops its value, and both
// walks skip it.
constexpr SettingsMember kNone{};

// Each line is "key=value" and CR CR LF (written through a text-mode
// stream). Reading ignores the keys: the order is the format.
//
// Practice.ini: 25 lines (26 rows: the obsolete "DisableLogging" is never
// written). Merchant.ini: 17 common lines, then four lines of the
// process-wide object's country. "VisaNet.ini" holds 25 of these lines in
// its own order (the last column but one).
// clang-format off
constexpr SettingsLine kLines[] = {
    // key                            file           format            member                     VisaNet cut
    {"StoreNumber",                   F::Practice,   L::Value,         M<&P::StoreNumber>(),           6,  0},
    {"CountryCode",                   F::Practice,   L::Value,         M<&P::CountryCode>(),           9,  0},
    {"CurrencyCode",                  F::Practice,   L::Value,         M<&P::CurrencyCode>(),         10,  0},
    {"IndustryCode",                  F::Practice,   L::Value,         M<&P::IndustryCode>(),         11,  0},
    {"DeviceCode",                    F::Practice,   L::Value,         M<&P::DeviceCode>(),           12,  0},
    {"TimeZone",                      F::Practice,   L::Value,         M<&P::TimeZone>(),             14,  0},
    {"PrimaryAuthPhone",              F::Practice,   L::Phone,         M<&P::PrimaryAuthPhone>(),     22,  0},
    {"SecondaryAuthPhone",            F::Practice,   L::Phone,         M<&P::SecondaryAuthPhone>(),   23,  0},
    {"PrimarySettlePhone",            F::Practice,   L::Phone,         M<&P::PrimarySettlePhone>(),   24,  0},
    {"SecondarySettlePhone",          F::Practice,   L::Phone,         M<&P::SecondarySettlePhone>(), 25,  0},
    {"RedialAttempts",                F::Practice,   L::Value,         M<&P::RedialAttempts>(),        0,  0},
    {"SendAttempts",                  F::Practice,   L::Value,         M<&P::SendAttempts>(),          0,  0},
    {"ReceiveAttempts",               F::Practice,   L::Value,         M<&P::ReceiveAttempts>(),       0,  0},
    {"Timer0",                        F::Practice,   L::Value,         M<&P::Timer0>(),                0,  0},
    {"Timer1",                        F::Practice,   L::Value,         M<&P::Timer1>(),                0,  0},
    {"Timer2A",                       F::Practice,   L::Value,         M<&P::Timer2A>(),               0,  0},
    {"Timer2S",                       F::Practice,   L::Value,         M<&P::Timer2S>(),               0,  0},
    {"Timer3S",                       F::Practice,   L::Value,         M<&P::Timer3S>(),               0,  0},
    {"Timer4S",                       F::Practice,   L::Value,         M<&P::Timer4S>(),               0,  0},
    {"RecordLog",                     F::Practice,   L::Value,         M<&P::RecordLog>(),             0,  0},
    {"DisableLogging",                F::Practice,   L::Obsolete,      kNone,                          0,  0},
    {"ShowUnsettled",                 F::Practice,   L::Value,         M<&P::ShowUnsettled>(),         0,  0},
    {"Reserve1",                      F::Practice,   L::Reserved,      kNone,                          0,  0},
    {"Reserve2",                      F::Practice,   L::Reserved,      kNone,                          0,  0},
    {"Reserve3",                      F::Practice,   L::Reserved,      kNone,                          0,  0},
    {"Reserve4",                      F::Practice,   L::Unread,        kNone,                          0,  0},
    {"Name",                          F::Merchant,   L::Value,         M<&T::Name>(),                  1, 25},
    {"City",                          F::Merchant,   L::Value,         M<&T::City>(),                  2, 13},
    {"State",                         F::Merchant,   L::Value,         M<&T::State>(),                 3,  0},
    {"AcquirerBIN",                   F::Merchant,   L::Value,         M<&T::AcquirerBIN>(),           4,  0},
    {"VisaMerchantNumber",            F::Merchant,   L::Value,         M<&T::VisaMerchantNumber>(),    5,  0},
    {"MerchantCategoryCode",          F::Merchant,   L::Value,         M<&T::MerchantCategoryCode>(),  8,  0},
    {"CityCode",                      F::Merchant,   L::Value,         M<&T::CityCode>(),             13,  0},
    {"AgentBankNumber",               F::Merchant,   L::Value,         M<&T::AgentBankNumber>(),      15,  0},
    {"AgentChainNumber",              F::Merchant,   L::Value,         M<&T::AgentChainNumber>(),     16,  0},
    {"LocationCode",                  F::Merchant,   L::Value,         M<&T::LocationCode>(),         17,  0},
    {"SecurityCode",                  F::Merchant,   L::Value,         M<&T::SecurityCode>(),         18,  0},
    {"TerminalID",                    F::Merchant,   L::Value,         M<&T::TerminalID>(),           19,  0},
    {"Format",                        F::Merchant,   L::Value,         M<&T::Format>(),               20,  0},
    {"Processor",                     F::Merchant,   L::Value,         M<&T::Processor>(),            21,  0},
    {"Copies",                        F::Merchant,   L::Value,         M<&T::Copies>(),                0,  0},
    {"RecieptOpt",                    F::Merchant,   L::Value,         M<&T::RecieptOpt>(),            0,  0},
    {"TerminalNumber",                F::Merchant,   L::Probed,        M<&W::TerminalNumber>(),        7,  0},
    {"SSLAddress",                    F::MerchantUS, L::Value,         M<&T::GatewayHost>(),           0,  0},
    {"Address",                       F::MerchantUS, L::Value,         M<&T::Address>(),               0,  0},
    {"PartialAuths",                  F::MerchantUS, L::Value,         M<&T::PartialAuths>(),          0,  0},
    {"Reserve5",                      F::MerchantUS, L::Reserved,      kNone,                          0,  0},
    {"OnlineTransServer",             F::MerchantCA, L::GatewayServer, M<&T::GatewayHost>(),           0,  0},
    {"OnlineTransUid",                F::MerchantCA, L::GatewayLogin,  M<&T::OnlineUser>(),            0,  0},
    {"EncryptedOnlineTransPassword",  F::MerchantCA, L::SealedPassword, M<&T::OnlinePassword>(),       0,  0},
    {"Reserve5",                      F::MerchantCA, L::Reserved,      kNone,                          0,  0},
    {"LanguageInd",                   F::Memory,     L::Value,         M<&P::LanguageInd>(),           0,  0},
    {"SuppressLog",                   F::Memory,     L::Value,         M<&P::SuppressLog>(),           0,  0},
    {"RequestedACI",                  F::Memory,     L::Value,         M<&T::RequestedACI>(),          0,  0},
    {"GatewayPath",                   F::Memory,     L::Value,         M<&T::GatewayPath>(),           0,  0},
    {"OnlineMerchantId",              F::Memory,     L::Value,         M<&T::OnlineMerchantId>(),      0,  0},
};
// clang-format on

}  // namespace

// The rows in the order they are declared; ForEachLine filters this by file.
std::span<const SettingsLine> SettingsLines() {
    return kLines;
}

// Copies each row's member from `from` into `to`; GatewayHost stands in both the US and the
// Canadian rows, so it is assigned twice with the same value.
void CopySettingsMembers(const SettingsParts& to, const SettingsParts& from) {
    for (const SettingsLine& line : kLines)
        if (line.member.copy != nullptr) line.member.copy(to, from);
}

// Stops at the first member that differs; rows with no member, and members whose part is absent on
// either side, never make the result false, so two empty SettingsParts compare equal.
bool SameSettingsMembers(const SettingsParts& a, const SettingsParts& b) {
    for (const SettingsLine& line : kLines)
        if (line.member.same != nullptr && !line.member.same(a, b)) return false;
    return true;
}

}  // namespace tekra
