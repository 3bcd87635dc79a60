// The exports that load, version and initialise the library.
#include <cstdint>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/host/Transaction.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/setup/SetupHub.h"
#include "platform/os/debugout.h"
#include "platform/os/export.h"
#include "platform/os/testswitch.h"
#include "platform/window/messagebox.h"
#include "platform/window/uienvironment.h"

namespace tekra {
namespace {

int SetupLibrary(const std::string& merchantIni, const std::string& practiceIni,
                 const std::string& dataPathIn, int merchantId, const std::string& userName) {
    Context().logUserName = userName;
    const std::string dataPath = AbsoluteDataPath(dataPathIn);
    LogToDataFolder(dataPath);
    WriteVitalLog(
        FormatText("SetupQN_TEKRA called.\nMerchant: %s\nPractice: %s\nData Path: "
                   "%s\nMerch ID: %d\nUserName: %s\n",
                   merchantIni.c_str(), practiceIni.c_str(), dataPathIn.c_str(), merchantId,
                   userName.c_str()));
    OpenDataFolder(dataPath);
    PaymentSettings& settings = Settings();
    std::string merchant = merchantIni;
    std::string practice = practiceIni;
    ApplyMerchantSuffix(merchantId, merchant, practice);
    settings.MerchantIniName = merchant;
    settings.PracticeIniName = practice;
    settings.MerchantId = merchantId;
    ReceiptOption() = 1;
    if (settings.LoadSettings(settings.PracticeIniName, settings.MerchantIniName,
                              settings.DataPath()) == 0) {
        WriteVitalLog("***** ERROR - Could Not Load Settings: SetupQN_TEKRA *****\n");
        return 0;
    }
    OpenPaymentDatabase();
    CSetupTEKRADlg hub(settings.GetCountryMode());
    const int result = hub.DoModal();
    ArchiveVitalLog();
    return result;
}

}  // namespace

}  // namespace tekra

using tekra::HostText;
using tekra::RunExport;

TEKRA_EXPORT int GetMajorVersion(void) {
    return TEKRA_VERSION_MAJOR;
}

TEKRA_EXPORT int GetMinorVersion(void) {
    return TEKRA_VERSION_MINOR;
}

TEKRA_EXPORT int InitQN_TEKRA(const char* p_strMerchantIniFile, const char* p_strPracticeIniFile,
                              const char* p_strDataPath, uint32_t lMerchantId,
                              const char* p_strLogName, const char* p_strAppName,
                              const char* p_strAccountDesc, const char* p_strBalanceDesc,
                              const char* p_OCXDir, int nReceiptOpt, const char* p_strFeatName) {
    return RunExport("InitQN_TEKRA", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        tekra::InitArguments args;
        args.merchantIni = HostText(p_strMerchantIniFile);
        args.practiceIni = HostText(p_strPracticeIniFile);
        args.dataPath = HostText(p_strDataPath);
        args.merchantId = lMerchantId;
        args.logName = HostText(p_strLogName);
        args.appName = HostText(p_strAppName);
        args.accountDesc = HostText(p_strAccountDesc);
        args.balanceDesc = HostText(p_strBalanceDesc);
        args.ocxDir = HostText(p_OCXDir);
        args.receiptOption = nReceiptOpt;
        args.featName = HostText(p_strFeatName);
        return tekra::InitializeLibrary(args);
    });
}

TEKRA_EXPORT int SetupQN_TEKRA(const char* merchantIni, const char* practiceIni,
                               const char* dataPath, int merchantId, const char* userName) {
    return RunExport("SetupQN_TEKRA", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        return tekra::SetupLibrary(HostText(merchantIni), HostText(practiceIni), HostText(dataPath),
                                   merchantId, HostText(userName));
    });
}

// Driver hook of tekra-host, no export of the host's: a new ledger
// transaction id taken from the system record exactly as a transaction being
// added takes it, so that the id counters can be tried through the loaded
// library. The id; 0 before initialisation or when none could be taken.
TEKRA_EXPORT uint32_t TekraHostAssignTransId(void) {
    return RunExport("TekraHostAssignTransId", uint32_t{0}, [&]() -> uint32_t {
        if (!tekra::LibraryLoaded() || tekra::Settings().MerchantIniName.empty() ||
            !tekra::SystemData().IsOpen())
            return 0;
        tekra::DBFile* file = tekra::HostDBFile(tekra::HostFile::Transaction);
        if (file == nullptr) return 0;
        tekra::BaseTRANS transaction(*file);
        transaction.AssignNewId();
        return transaction.TransId.Value();
    });
}

// Driver hook of tekra-host in a build with the test switches, no export of
// the host's: the scripted user of the file at `scriptPath` takes over from
// the one before (the steps it left and its failure forgotten), so that a
// driver that stays loaded gives each of its next calls a user of their
// own. 1 when it took over; 0 when the file cannot be read, and always in a
// build without the test switches (nothing changes).
TEKRA_EXPORT int TekraHostUseScript(const char* scriptPath) {
    return RunExport("TekraHostUseScript", 0, [&] {
        if (!platform::TestSwitchesOn()) return 0;
        std::string error;
        if (platform::FollowScriptFile(HostText(scriptPath), error)) return 1;
        platform::OutputDebugString("QN_TEKRA: user-interface script: " + error + "\n");
        return 0;
    });
}

// Driver hook of tekra-host in a build with the test switches, no export of
// the host's: the scripted user's record so far written to the file at
// `recordPath` as the program's end writes it, so that a driver that stays
// loaded shows what each of its calls' users met. The record goes on: a
// later one begins with this one. 1 when written; 0 when it cannot be, and
// always in a build without the test switches (nothing is written).
TEKRA_EXPORT int TekraHostSaveRecord(const char* recordPath) {
    return RunExport("TekraHostSaveRecord", 0, [&] {
        if (!platform::TestSwitchesOn()) return 0;
        std::string error;
        if (platform::SaveRecord(HostText(recordPath), error)) return 1;
        platform::OutputDebugString("QN_TEKRA: user-interface record: " + error + "\n");
        return 0;
    });
}
