#pragma once
// `PaymentSettings`: what the payments code knows about the practice, the
// merchant and the workstation, with the two running counters. One
// process-wide instance (`Settings()`) lives from library load to unload;
// code that works on another merchant builds a local one, loads it and copies
// the three parts into place with `operator=`.
//
// The object is never stored as a record. Its persistent forms are the two
// settings files, the workstation values in the registry and the counter
// file (SettingsFiles.h, Counters in this class).
//
// Defaults:
//
// | part        | at construction (full defaults) | code reset (before a first load, |
// |             |                                 | at the start of an import)       |
// |-------------|---------------------------------|----------------------------------|
// | practice    | the member table below; phones  | IndustryCode 'D', DeviceCode 'C',|
// |             | cleared, phone format 2;        | both codes 840, LanguageInd 0,   |
// |             | RecordLog yes, other flags no   | retries 3 3 4, timers 45 15 35   |
// |             |                                 | 16 4 30                          |
// | merchant    | texts empty, numbers 0, Copies  | RequestedACI 'Y', LocationCode   |
// |             | 1, RequestedACI 'Y', flags no   | "00001", SecurityCode "KKTKW",   |
// |             |                                 | PartialAuths no                  |
// | workstation | port type 0, COM port 1,        | (none)                           |
// |             | TerminalNumber 1, strings empty,|                                  |
// |             | INIT_PORT 0, OnlineEnabled yes, |                                  |
// |             | DisableLogging no               |                                  |
#include <cstdint>
#include <functional>
#include <string>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "platform/os/file.h"
#include "platform/os/stream.h"

namespace tekra {

// The merchant that owns the unsuffixed file names.
constexpr std::int32_t kDefaultMerchantId = 59999;
// The phone format of the four phones after construction and every load.
constexpr int kSettingsPhoneFormat = 2;

class PracticeSettings {
  public:
    PracticeSettings();
    // The code reset; TimeZone, StoreNumber, the phones and the flags stay.
    void ResetCodes();
    // Every stored member's value (status 0); `PracticeLoaded` stays.
    PracticeSettings& operator=(const PracticeSettings& other);
    PracticeSettings(const PracticeSettings& other);
    // Member by member by value; `PracticeLoaded` takes no part.
    bool operator==(const PracticeSettings& other) const;

    CharVar IndustryCode;
    CharVar DeviceCode;
    UintVar CurrencyCode;
    UintVar CountryCode;
    UintVar TimeZone;
    UintVar StoreNumber;
    UintVar LanguageInd;
    PhoneVar PrimaryAuthPhone;
    PhoneVar SecondaryAuthPhone;
    PhoneVar PrimarySettlePhone;
    PhoneVar SecondarySettlePhone;
    UintVar RedialAttempts;
    UintVar SendAttempts;
    UintVar ReceiveAttempts;
    UintVar Timer0;
    UintVar Timer1;
    UintVar Timer2A;
    UintVar Timer2S;
    UintVar Timer3S;
    UintVar Timer4S;
    BoolVar RecordLog;
    BoolVar SuppressLog;
    BoolVar ShowUnsettled;
    BoolVar PracticeLoaded;
};

class MerchantSettings {
  public:
    MerchantSettings();
    void ResetCodes();
    MerchantSettings& operator=(const MerchantSettings& other);
    MerchantSettings(const MerchantSettings& other);
    bool operator==(const MerchantSettings& other) const;

    UlongVar AcquirerBIN;
    StringVar VisaMerchantNumber;
    UintVar MerchantCategoryCode;
    CharVar RequestedACI;
    UlongVar TerminalID;
    StringVar CityCode;
    StringVar Name;
    StringVar Address;
    StringVar City;
    StringVar State;
    StringVar LocationCode;
    UlongVar AgentBankNumber;
    UlongVar AgentChainNumber;
    UintVar RecieptOpt;
    UintVar Copies;
    StringVar SecurityCode;
    StringVar Format;
    StringVar Processor;
    StringVar GatewayHost;
    StringVar GatewayPath;
    StringVar OnlineUser;
    StringVar OnlineMerchantId;
    PasswordVar OnlinePassword;
    BoolVar MerchantLoaded;
    BoolVar PartialAuths;
};

class WorkstationSettings {
  public:
    WorkstationSettings();
    WorkstationSettings& operator=(const WorkstationSettings& other);
    WorkstationSettings(const WorkstationSettings& other);
    bool operator==(const WorkstationSettings& other) const;

    template <class Other, class F>
    static void VisitPair(Other& a, const WorkstationSettings& b, F&& f);

    std::uint8_t ReaderPortType = 0;
    std::int32_t ReaderComPort = 1;
    UintVar TerminalNumber;
    StringVar DialPrefix;
    StringVar DialPostfix;
    StringVar ModemInit;
    UintVar ModemInitPort;
    BoolVar OnlineEnabled;
    BoolVar DisableLogging;
};

// A failure of the settings files met in a run, told to the run (which
// tells its user through its own notices) in place of the box a settings
// screen shows: the box's text, its caption (empty: the library's) and
// whether it bears the stop icon. A run cannot answer a box's question: it
// is told the failure the question is about, and the answer taken is the
// one that stops (no retry).
struct SettingsProblem {
    std::string text;
    std::string caption;
    bool stop = false;
    // Whom to ask the question a box would ask ("...would you like to try
    // again?"): true to try again. None: the failure is told in `text` and
    // not tried again.
    std::function<bool(const std::string& question, const std::string& caption, bool retryCancel)>
        ask;
};

class PaymentSettings {
  public:
    // Full defaults, counters at 1, names and path empty, merchant 59999.
    PaymentSettings();
    ~PaymentSettings();
    // Builds a copy of the three parts only (as operator=).
    PaymentSettings(const PaymentSettings& other);
    // Copies the workstation, practice and merchant parts (not the loaded
    // flags, counters, names, merchant id or counter file).
    PaymentSettings& operator=(const PaymentSettings& other);
    bool operator==(const PaymentSettings& other) const;
    bool operator!=(const PaymentSettings& other) const { return !(*this == other); }

    // ---- accessors ---------------------------------------------------------
    CharVar GetIndustryCode() const { return Practice.IndustryCode; }
    CharVar GetDeviceCode() const { return Practice.DeviceCode; }
    UintVar GetCurrencyCode() const { return Practice.CurrencyCode; }
    UintVar GetCountryCode() const { return Practice.CountryCode; }
    UintVar GetTimeZone() const { return Practice.TimeZone; }
    UintVar GetStoreNumber() const { return Practice.StoreNumber; }
    // Sets the phone's format to `format` (it stays) and returns its text.
    std::string GetPrimaryAuthPhoneText(int format);
    std::string GetSecondaryAuthPhoneText(int format);
    UintVar GetRedialAttempts() const { return Practice.RedialAttempts; }
    UintVar GetSendAttempts() const { return Practice.SendAttempts; }
    UintVar GetReceiveAttempts() const { return Practice.ReceiveAttempts; }
    UintVar GetTimer0() const { return Practice.Timer0; }
    UintVar GetTimer1() const { return Practice.Timer1; }
    UintVar GetTimer2A() const { return Practice.Timer2A; }
    UintVar GetTimer2S() const { return Practice.Timer2S; }
    UlongVar GetAcquirerBIN() const { return Merchant.AcquirerBIN; }
    UintVar GetMerchantCategoryCode() const { return Merchant.MerchantCategoryCode; }
    CharVar GetRequestedACI() const { return Merchant.RequestedACI; }
    UintVar GetRecieptOpt() const { return Merchant.RecieptOpt; }
    UintVar GetCopies() const { return Merchant.Copies; }
    UintVar GetTerminalNumber() const { return Workstation.TerminalNumber; }
    void SetMerchantAddress(const char* address);
    // 1 for country 124 (Canada), 0 for 840 (United States), else -1.
    int GetCountryMode() const;

    // The data folder: the data layer's (GetDataDir), the one place the
    // process keeps it. `SetSuppressLog` on the process-wide object feeds
    // the data layer's logging-off flag.
    std::string DataPath() const;
    void SetSuppressLog(bool suppress);
    bool IsProcessWide() const;

    // ---- settings files (SettingsFiles.cpp) ---------------------------------
    // With `problem` (a run), a settings file another workstation holds is
    // told there and the load gives 0 without asking to retry.
    int LoadSettings(const std::string& practiceIni, const std::string& merchantIni,
                     const std::string& dataPath, SettingsProblem* problem = nullptr);
    // With `problem` (a run), a pair without a merchant id or number is told
    // there instead of in a box.
    int SaveSettings(const std::string& practiceIni, const std::string& merchantIni,
                     const std::string& dataPath, int writePractice, int saveWorkstation,
                     SettingsProblem* problem = nullptr);
    // Switches this object to `merchantId`: its pair ("Merchant.ini" and
    // "Practice.ini" for 59999, else "Merchant_<id>.ini" and
    // "Practice_<id>.ini") is loaded twice into a fresh object, whose parts
    // then replace these, with the merchant id and the loaded pair. Lines
    // the files lack take their defaults, not the previous merchant's
    // values. False (logged) when a load fails; this object is then as it
    // was.
    bool LoadNewMerchant(int merchantId);
    // True when this object holds the settings loaded for `merchantId` (the
    // merchant id when the last load succeeded; before any load, the
    // default merchant's).
    bool HoldsMerchant(std::int32_t merchantId) const { return loadedMerchantId_ == merchantId; }
    // That merchant id; 0 while a load runs or after one failed.
    std::int32_t LoadedMerchantId() const { return loadedMerchantId_; }
    // Saves the practice and merchant files this object was last loaded from
    // (the initialisation's names before any load): what a settings screen
    // shows goes back to its own pair.
    int SaveLoadedPair(int writePractice, int saveWorkstation);
    void LoadWorkstationSettings();
    int SaveWorkstationSettings(std::uint8_t readerPortType, int alsoSaveFiles);
    // Writes the registry values only (no port type, no files).
    void WriteWorkstationValues();

    // ---- counters (Counters.cpp) -------------------------------------------
    // The next transaction (1-9999) or batch (1-999) number, taken from
    // QN_TEKRA.DAT. A counter file that cannot be read gives 0 (transaction)
    // or 1 (batch) and is left alone. A number whose step cannot be written
    // back is not handed out: 0, after a message naming the file (shown and
    // logged), with the counters in memory as the file holds them. With
    // `problem` (a run) the message is told there, not shown, and a file
    // that cannot be opened is not asked about: its few quiet tries failed,
    // the number is not taken and the failure is told there.
    std::uint16_t TakeNextTransID(SettingsProblem* problem = nullptr);
    std::uint16_t TakeNextBatchID(SettingsProblem* problem = nullptr);

    // ---- terminal settings import (VisaNetImport.cpp) -----------------------
    // Asks for "VisaNet.ini", fills the parts of `kind` (0 both, 1 practice,
    // 2 merchant) and saves this object under its own names and data path.
    // 1 when read and saved; 0 otherwise, with the parts as they were.
    int ImportVisaNetIni(std::uint16_t kind);
    // The same, saving under the names and data path of the load that runs
    // it; `cancelled` (when given) tells whether the user closed the file
    // chooser without a file.
    int ImportVisaNetIni(std::uint16_t kind, const std::string& practiceIni,
                         const std::string& merchantIni, const std::string& dataPath,
                         bool* cancelled = nullptr);

    PracticeSettings Practice;
    MerchantSettings Merchant;
    WorkstationSettings Workstation;
    UintVar NextBatchID;
    UintVar NextTransID;
    std::string PracticeIniName;
    std::string MerchantIniName;
    // The names of the last successful load (empty before any).
    std::string LoadedPracticeIni;
    std::string LoadedMerchantIni;
    std::int32_t MerchantId = kDefaultMerchantId;
    // QN_TEKRA.DAT while a counter is taken.
    platform::File CounterFile;
    platform::Stream CounterStream;
    int CounterFileOpen = 0;
    char CipherBuffer[41] = {};
    // The password line's value as Merchant.ini held it: written back as it
    // stands when this workstation lacks the data folder's settings key.
    std::string PasswordFieldAsRead;

  private:
    bool ReadCounters(SettingsProblem* problem);
    // True when both lines were written and the file cut and closed.
    bool WriteCounters();
    // The number `taken` when the counters could be written back; else
    // the report, the counters as read (`batchBefore`, `transBefore`), 0.
    std::uint16_t HandOut(std::uint16_t taken, std::uint16_t batchBefore, std::uint16_t transBefore,
                          SettingsProblem* problem);
    // The password block for the file; false when the enciphered bytes hold
    // a byte a line cannot carry (0, CR, LF).
    bool EncipherPassword(std::string& value);
    void DecipherPassword(const std::string& value);
    // Step 12 of a load: the gateway defaults by this object's country.
    bool ApplyGatewayDefaults();
    bool ReadCountryLines(platform::Stream& merchant);
    int LoadFiles(const std::string& practiceIni, const std::string& merchantIni,
                  const std::string& dataPath, SettingsProblem* problem);
    void UpdateMerchantList(const std::string& practiceIni, const std::string& merchantIni,
                            const std::string& dataPath);

    // True when the last load read every merchant line (or imported them).
    bool lastLoadComplete_ = false;
    // The merchant id of the last successful load; 0 while a load runs or
    // after one failed.
    std::int32_t loadedMerchantId_ = kDefaultMerchantId;
    char counterBuffer_[512] = {};
};

// The process-wide settings (built in its load-time slot, or on first use).
PaymentSettings& Settings();

// The settings pair of a merchant: "Merchant.ini" and "Practice.ini" for
// 59999, else "Merchant_<id>.ini" and "Practice_<id>.ini".
std::string MerchantIniOf(std::int32_t merchantId);
std::string PracticeIniOf(std::int32_t merchantId);

// The settings a run for `merchantId` works with, in the run's own object
// `into`: a copy of the process-wide object when that holds this merchant,
// else the merchant's pair loaded from the data folder (with the merchant
// id). False when the pair is missing (no import is started for it) or
// does not load.
// With `problem`, a pair another workstation holds is told there (see
// LoadSettings).
bool LoadMerchantSettings(std::int32_t merchantId, PaymentSettings& into,
                          SettingsProblem* problem = nullptr);
// Builds the process-wide object with full defaults, replacing any earlier
// one (the load step), and destroys it (the unload step).
void BuildSettings();
void DestroySettings();

// The receipt option given at initialisation (0 until set).
int& ReceiptOption();

// The production gateway hosts: REG_SZ values "USGatewayHost" and
// "CAGatewayHost" under HKEY_LOCAL_MACHINE "Software\Calvora\TEKRA"; the
// defaults are placeholders under ".invalid".
std::string UsProductionGatewayHost();
std::string CanadianProductionGatewayHost();
constexpr const char kDefaultUsGatewayHost[] = "gateway.us-processor.invalid";
constexpr const char kDefaultCanadianGatewayHost[] = "gateway.ca-processor.invalid";
constexpr const char kUsGatewayPath[] = "/scripts/gateway.dll?Transact";
constexpr const char kCanadianGatewayPath[] = "/GlobalPay/transact.asmx/ProcessCreditCard?";
constexpr const char kSettingsRegistryKey[] = "Software\\Calvora\\TEKRA";
constexpr const char kServiceCaption[] = "Tollis Service";

// The card readers sit above the settings. Their layer gives, when the
// library is loaded, the routine that makes this workstation's reader (the
// factory with the cached "DoNotUseWts" flag), reads its port configuration
// (type returned, COM number into `port`) and destroys it;
// `LoadWorkstationSettings` asks it. Without one the reader counts as
// unconfigured (type 0, port 1). Null removes it.
using ReaderPortConfigFunction = std::uint8_t (*)(std::int32_t& port);
void SetReaderPortConfigFunction(ReaderPortConfigFunction function);

}  // namespace tekra
