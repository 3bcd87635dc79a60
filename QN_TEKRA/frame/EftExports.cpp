// The exports of the Canadian EFT transfers and of the online payments.
//
// | export                      | arguments                  | result                 |
// |-----------------------------|----------------------------|------------------------|
// | ACH_CanadianACHSettings     | data folder                | none                   |
// | ACH_CanadianACHReports      | data folder                | none                   |
// | ACH_CanadianRetrieveReports | data folder                | none                   |
// | EC_LoadSettings             | (ignored), working folder  | the settings' loaded   |
// |                             |                            | flag                   |
// | EC_DownLoad                 | (ignored), working folder  | files received         |
// | EC_ViewReport               | (ignored), folder or .dat  | 1 previewed, else 0    |
// | EC_ViewPastReport           | (ignored), (ignored)       | 1 previewed, else 0    |
// | EC_Cleanup                  | (ignored), folder or .dat  | 1 archived, else 0     |
//
// Each runs in the export frame and checks the initialisation first.
#include <cstdint>

#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/eft/CanadianPaymentFile.h"
#include "QN_TEKRA/eft/CanadianReturns.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "QN_TEKRA/eft/WodSftpDlg.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/export.h"

namespace tekra {

namespace {

template <class Body>
int Eft(const char* name, Body&& body) noexcept {
    return RunExport(name, 0, [&]() -> int {
        if (EnterExport(name, false, 0) == 0) return 0;
        return body();
    });
}

}  // namespace

}  // namespace tekra

using tekra::Eft;
using tekra::HostText;

TEKRA_EXPORT void ACH_CanadianACHSettings(const char* dataFolder) {
    Eft("ACH_CanadianACHSettings", [&] {
        tekra::CanadianACHSettings dialog(HostText(dataFolder));
        dialog.DoModal();
        return 1;
    });
}

TEKRA_EXPORT void ACH_CanadianACHReports(const char* dataFolder) {
    Eft("ACH_CanadianACHReports", [&] {
        const std::string folder = HostText(dataFolder);
        tekra::WriteVitalLog("Checking EFT Canada for Reports.\n");
        if (tekra::RunCanadianReturnsDownload(folder)) {
            tekra::WriteVitalLog("Reports Processed Successfully.\n");
            tekra::RemoveEmptyScratchFolder(folder);
        } else {
            tekra::WriteVitalLog("Error Processeing Reports.\n");
        }
        return 1;
    });
}

TEKRA_EXPORT void ACH_CanadianRetrieveReports(const char* dataFolder) {
    Eft("ACH_CanadianRetrieveReports", [&] {
        tekra::RetrieveCanadianReports(HostText(dataFolder));
        return 1;
    });
}

TEKRA_EXPORT int EC_LoadSettings(std::int32_t /*ignored*/, const char* folder) {
    return Eft("EC_LoadSettings", [&] { return tekra::OnlineLoadSettings(HostText(folder)); });
}

TEKRA_EXPORT int EC_DownLoad(std::int32_t /*ignored*/, const char* folder) {
    return Eft("EC_DownLoad", [&] { return tekra::OnlineDownload(HostText(folder)); });
}

TEKRA_EXPORT int EC_ViewReport(std::int32_t /*ignored*/, const char* folder) {
    return Eft("EC_ViewReport", [&] {
        return tekra::OnlineViewReport(HostText(folder), tekra::Settings().GetCountryMode());
    });
}

TEKRA_EXPORT int EC_ViewPastReport(std::int32_t /*ignored*/, const char* /*ignored*/) {
    return Eft("EC_ViewPastReport",
               [&] { return tekra::OnlineViewPastReport(tekra::Settings().GetCountryMode()); });
}

TEKRA_EXPORT int EC_Cleanup(std::int32_t /*ignored*/, const char* folder) {
    return Eft("EC_Cleanup", [&] { return tekra::OnlineCleanup(HostText(folder)); });
}
