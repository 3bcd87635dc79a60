#include "QN_TEKRA/frame/ExportFrame.h"

#include <cstdio>

#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/LoadSequence.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"

namespace tekra {

void LogExportFailure(const char* name, const char* what) noexcept {
    try {
        WriteVitalLog(FormatText("***** ERROR - %s failed: %s *****\n", name, what));
    } catch (...) {
    }
}

bool LibraryLoaded() noexcept {
    if (LoadTimeObjectsBuilt() && TheApp() != nullptr) return true;
    static bool reported = false;
    if (!reported) {
        reported = true;
        std::fputs("QN_TEKRA: the library did not load completely; every export fails\n", stderr);
    }
    return false;
}

int EnterExport(const char* name, bool takesMerchant, long merchantId) {
    if (!LibraryLoaded() || EnsureInitialised() == 0) return 0;
    if (!takesMerchant) return 1;
    PaymentSettings& settings = Settings();
    settings.MerchantId = static_cast<std::int32_t>(merchantId);
    if (settings.LoadNewMerchant(static_cast<int>(merchantId))) return 1;
    // Going on would use the previous merchant's settings.
    WriteVitalLog(FormatText("%s refused: merchant %ld could not be loaded (merchant file "
                             "\"%s\", practice file \"%s\", data path \"%s\")\n",
                             name, merchantId, settings.MerchantIniName.c_str(),
                             settings.PracticeIniName.c_str(), settings.DataPath.c_str()));
    return 0;
}

// | export | module state | first log line | initialisation test | linked id 0
// refused | merchant loaded |, the exported families' frame steps.
const FrameSteps kFrameSteps[] = {
    {"DoAuthorization", true, true, true, true, true},
    {"DoAuthorizationLockAmount", true, true, true, true, true},
    {"DoRefund", true, false, true, true, true},
    {"CreateRefund", true, true, true, true, true},
    {"ReverseTransaction", true, true, true, true, false},
    {"DoBatchAuthorizations", true, false, true, false, false},
    {"ProcessSilentAuthAddress", true, true, true, true, true},
    {"queries and views", true, true, true, true, false},
    {"GetCardExpirationDate", false, false, false, true, false},
    {"PerformRebuildReindex", true, true, true, false, false},
    {"conversions and date repair", true, false, false, false, false},
    {"AddBulkAuthoirzations", true, false, false, false, true},
};
const int kFrameStepCount = static_cast<int>(sizeof kFrameSteps / sizeof kFrameSteps[0]);

}  // namespace tekra
