/*
 * Builds, copies and compares the three settings parts and the object that holds them, and keeps
 * the one process-wide instance. The practice and merchant parts copy and compare through
 * CopySettingsMembers and SameSettingsMembers over PartsOf. The workstation part lists its members
 * in VisitPair, which CopyPart and EqualParts walk two at a time. Copying the whole object takes
 * only the three parts, and on the process-wide instance it also pushes SuppressLog to the data
 * layer's context. BuildSettings makes that instance, either from the load-time slot registered
 * during static initialisation or on the first Settings() call, and DestroySettings deletes it.
 */
#include "QN_TEKRA/settings/PaymentSettings.h"

#include <cstring>
#include <vector>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/settings/Country.h"
#include "QN_TEKRA/settings/SettingsLines.h"
#include "platform/os/registry.h"

namespace tekra {

namespace {

// One assignment of this object's kind: the value, status 0.
template <class Field>
void CopyValue(Field& to, const Field& from) {
    to = from;
    // DBVar-derived fields get status 0 after the assignment, so a copy never carries the source's
    // status; plain members such as ReaderPortType are only assigned.
    if constexpr (std::is_base_of_v<DBVar, Field>) to.SetStatus(0);
}

template <class Field>
bool SameValue(const Field& a, const Field& b) {
    // DBVar fields compare through Equals, where nonzero means equal; other members use ==.
    if constexpr (std::is_base_of_v<DBVar, Field>) {
        return a.Equals(b) != 0;
    } else {
        return a == b;
    }
}

template <class Part>
void CopyPart(Part& to, const Part& from) {
    // VisitPair passes each member of `to` with its match in `from`, in the order it lists them; a
    // member left out of that list is neither copied nor compared.
    Part::VisitPair(to, from, [](auto& a, const auto& b) { CopyValue(a, b); });
}

template <class Part>
bool EqualParts(const Part& left, const Part& right) {
    bool equal = true;
    // `equal` starts true and any differing pair clears it; the walk visits every pair and does
    // not stop at the first difference.
    Part::VisitPair(left, right, [&equal](const auto& a, const auto& b) {
        if (!SameValue(a, b)) equal = false;
    });
    return equal;
}

// Null before BuildSettings and after DestroySettings; IsProcessWide compares `this` with it.
PaymentSettings* processWide = nullptr;

void ClearPhone(PhoneVar& phone) {
    phone.Clear();
    // After clearing, format 2 is set so every cleared phone formats the same way.
    phone.SetPhoneFormat(kSettingsPhoneFormat);
}

// The value of a REG_SZ under HKEY_LOCAL_MACHINE up to its first NUL;
// `fallback` when it is missing or empty.
std::string MachineText(const char* name, const char* fallback) {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey, name, &type,
                                &data) != platform::RegStatus::Ok) {
        return fallback;
    }
    std::string text(data.begin(), data.end());
    // Only the text before the first NUL is kept; when there is no NUL, find gives npos and substr
    // keeps the whole value.
    text = text.substr(0, text.find('\0'));
    // A value that held only a NUL is empty here and also gives the fallback.
    return text.empty() ? std::string(fallback) : text;
}

// The records' load sequence runs this slot in its place.
[[maybe_unused]] const bool slotInstalled =
    (SetLoadTimeSlot("PaymentSettings", BuildSettings, DestroySettings), true);

}  // namespace

// ---- practice part ----------------------------------------------------------

PracticeSettings::PracticeSettings() {
    TimeZone.SetValue(0);
    StoreNumber.SetValue(0);
    // Construction runs the code reset, so the constructed defaults and the reset values for these
    // codes are the same.
    ResetCodes();
    ClearPhone(PrimaryAuthPhone);
    ClearPhone(SecondaryAuthPhone);
    ClearPhone(PrimarySettlePhone);
    ClearPhone(SecondarySettlePhone);
    RecordLog.SetValue(true);
    SuppressLog.SetValue(false);
    ShowUnsettled.SetValue(false);
    PracticeLoaded.SetValue(false);
}

void PracticeSettings::ResetCodes() {
    IndustryCode.SetValue('D');
    DeviceCode.SetValue('C');
    CurrencyCode.SetValue(840);
    CountryCode.SetValue(840);
    LanguageInd.SetValue(0);
    RedialAttempts.SetValue(3);
    SendAttempts.SetValue(3);
    ReceiveAttempts.SetValue(4);
    Timer0.SetValue(45);
    Timer1.SetValue(15);
    Timer2A.SetValue(35);
    Timer2S.SetValue(16);
    Timer3S.SetValue(4);
    Timer4S.SetValue(30);
}

// Delegating first gives full defaults before the members are copied. The copy constructor also
// takes PracticeLoaded, which assignment leaves as it was.
PracticeSettings::PracticeSettings(const PracticeSettings& other) : PracticeSettings() {
    CopySettingsMembers(PartsOf(*this), PartsOf(other));
    PracticeLoaded = other.PracticeLoaded;
}

PracticeSettings& PracticeSettings::operator=(const PracticeSettings& other) {
    if (this != &other) CopySettingsMembers(PartsOf(*this), PartsOf(other));
    return *this;
}

bool PracticeSettings::operator==(const PracticeSettings& other) const {
    return SameSettingsMembers(PartsOf(*this), PartsOf(other));
}

// ---- merchant part ----------------------------------------------------------

MerchantSettings::MerchantSettings() {
    Copies.SetValue(1);
    RequestedACI.SetValue('Y');
    MerchantLoaded.SetValue(false);
    PartialAuths.SetValue(false);
}

void MerchantSettings::ResetCodes() {
    RequestedACI.SetValue('Y');
    LocationCode = "00001";
    SecurityCode = "KKTKW";
    PartialAuths.SetValue(false);
}

MerchantSettings::MerchantSettings(const MerchantSettings& other) : MerchantSettings() {
    CopySettingsMembers(PartsOf(*this), PartsOf(other));
    // As with the practice part, only the copy constructor takes MerchantLoaded; operator= keeps
    // this object's own flag.
    MerchantLoaded = other.MerchantLoaded;
}

MerchantSettings& MerchantSettings::operator=(const MerchantSettings& other) {
    if (this != &other) CopySettingsMembers(PartsOf(*this), PartsOf(other));
    return *this;
}

bool MerchantSettings::operator==(const MerchantSettings& other) const {
    return SameSettingsMembers(PartsOf(*this), PartsOf(other));
}

// ---- workstation part -------------------------------------------------------

template <class Other, class F>
void WorkstationSettings::VisitPair(Other& a, const WorkstationSettings& b, F&& f) {
    f(a.ReaderPortType, b.ReaderPortType);
    f(a.ReaderComPort, b.ReaderComPort);
    f(a.TerminalNumber, b.TerminalNumber);
    f(a.DialPrefix, b.DialPrefix);
    f(a.DialPostfix, b.DialPostfix);
    f(a.ModemInit, b.ModemInit);
    f(a.ModemInitPort, b.ModemInitPort);
    f(a.OnlineEnabled, b.OnlineEnabled);
    f(a.DisableLogging, b.DisableLogging);
}

WorkstationSettings::WorkstationSettings() {
    TerminalNumber.SetValue(1);
    ModemInitPort.SetValue(0);
    OnlineEnabled.SetValue(true);
    DisableLogging.SetValue(false);
}

WorkstationSettings::WorkstationSettings(const WorkstationSettings& other) {
    // VisitPair names all nine members, so no delegated default construction is needed before the
    // copy.
    CopyPart(*this, other);
}

WorkstationSettings& WorkstationSettings::operator=(const WorkstationSettings& other) {
    if (this != &other) CopyPart(*this, other);
    return *this;
}

bool WorkstationSettings::operator==(const WorkstationSettings& other) const {
    return EqualParts(*this, other);
}

// ---- the object -------------------------------------------------------------

PaymentSettings::PaymentSettings() {
    NextBatchID.SetValue(1);
    NextTransID.SetValue(1);
}

PaymentSettings::~PaymentSettings() {
    // The stream is closed before the file it is attached to, and only when it is attached.
    if (CounterStream.IsAttached()) CounterStream.Close();
    CounterFile.Close();
}

PaymentSettings::PaymentSettings(const PaymentSettings& other) : PaymentSettings() {
    *this = other;
}

PaymentSettings& PaymentSettings::operator=(const PaymentSettings& other) {
    if (this == &other) return *this;
    Workstation = other.Workstation;
    Practice = other.Practice;
    Merchant = other.Merchant;
    // SetSuppressLog writes the copied value back into Practice and also sets the data layer's
    // context flag.
    if (IsProcessWide()) SetSuppressLog(Practice.SuppressLog.Value());
    return *this;
}

bool PaymentSettings::operator==(const PaymentSettings& other) const {
    return Workstation == other.Workstation && Practice == other.Practice &&
           Merchant == other.Merchant;
}

std::string PaymentSettings::GetPrimaryAuthPhoneText(int format) {
    // The format set here stays on the member, so later Format calls on this phone use it too.
    Practice.PrimaryAuthPhone.SetPhoneFormat(format);
    return Practice.PrimaryAuthPhone.Format().ToStd();
}

std::string PaymentSettings::GetSecondaryAuthPhoneText(int format) {
    Practice.SecondaryAuthPhone.SetPhoneFormat(format);
    return Practice.SecondaryAuthPhone.Format().ToStd();
}

void PaymentSettings::SetMerchantAddress(const char* address) {
    // A null address gives empty text; status 0 marks the value as set.
    Merchant.Address = address ? address : "";
    Merchant.Address.SetStatus(0);
}

int PaymentSettings::GetCountryMode() const {
    switch (Practice.CountryCode.Value()) {
        // 124 gives 1 and 840 gives 0; any other code, 0 included, gives -1.
        case 124:
            return 1;
        case 840:
            return 0;
        default:
            return -1;
    }
}

bool PaymentSettings::IsProcessWide() const {
    return this == processWide;
}

std::string PaymentSettings::DataPath() const {
    return GetDataDir();
}

void PaymentSettings::SetSuppressLog(bool suppress) {
    Practice.SuppressLog.SetValue(suppress);
    if (IsProcessWide()) Context().suppressLog = suppress ? 1 : 0;
}

PaymentSettings& Settings() {
    // Builds lazily, so the returned reference always names a live instance.
    if (processWide == nullptr) BuildSettings();
    return *processWide;
}

void BuildSettings() {
    // A second call replaces the instance, so references taken from an earlier Settings() call
    // then refer to a deleted object.
    delete processWide;
    // Cleared before `new`, so if `new` throws, processWide is null and not left pointing at the
    // deleted object.
    processWide = nullptr;
    processWide = new PaymentSettings();
}

void DestroySettings() {
    delete processWide;
    processWide = nullptr;
}

int& ReceiptOption() {
    // A function-local static: one int shared by all callers, 0 until one of them writes through
    // the reference.
    static int option = 0;
    return option;
}

std::string UsProductionGatewayHost() {
    return MachineText("USGatewayHost", kDefaultUsGatewayHost);
}

std::string CanadianProductionGatewayHost() {
    return MachineText("CAGatewayHost", kDefaultCanadianGatewayHost);
}

}  // namespace tekra

namespace tekra {

std::optional<Country> CountryOf(const PaymentSettings& pair) {
    // Goes through GetCountryMode, so the two codes are only checked there: 0 maps to Us, 1 to
    // Canada, and -1 to none.
    switch (pair.GetCountryMode()) {
        case 0:
            return Country::Us;
        case 1:
            return Country::Canada;
        default:
            return std::nullopt;
    }
}

}  // namespace tekra
