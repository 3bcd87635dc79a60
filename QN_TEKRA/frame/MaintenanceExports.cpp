// The exports of the maintenance utilities.
//
// | export                 | arguments                       | result                   |
// |------------------------|---------------------------------|--------------------------|
// | PerformRebuildReindex  | none                            | 0                        |
// | InitDBConversion       | old folder, new folder          | 1 ready, else 0          |
// | MoveTransactionInfo    | old id, new id, new party id    | the new id, else 0       |
// | MoveStoredCCInfo       | old id, new party id            | the new id, else 0       |
// | EndConversionUtil      | none                            | none                     |
// | ResetDatesUtility      | none                            | 0                        |
// | DataDumpUtility        | none                            | none (does nothing)      |
// | RebuildDatabaseUtility | none                            | none (does nothing)      |
// | HalvixAccountFix       | none                            | none (does nothing)      |
//
// Only PerformRebuildReindex makes the initialisation test (failing: 0, no
// log line); the conversion opens its own files, and the date-fix program
// initialises the library before ResetDatesUtility.
#include <cstdint>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/maintenance/ConversionUtility.h"
#include "QN_TEKRA/maintenance/DateFixUtilityDialog.h"
#include "QN_TEKRA/maintenance/RebuildReindex.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/setup/DataFilesDialog.h"
#include "platform/os/export.h"

namespace tekra {}  // namespace tekra

using tekra::HostText;
using tekra::RunExport;

TEKRA_EXPORT int PerformRebuildReindex() {
    return RunExport("PerformRebuildReindex", 0, [] {
        if (!tekra::LibraryLoaded() || tekra::EnsureInitialised() == 0) return 0;
        tekra::WriteVitalLog("***** Rebuild/Reindex called *****\n");
        tekra::CUtilitesForCC utilities(tekra::Settings().GetCountryMode());
        tekra::CloseAllDBFiles();
        utilities.Run();
        return 0;
    });
}

TEKRA_EXPORT int InitDBConversion(const char* oldPath, const char* newPath) {
    return RunExport("InitDBConversion", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        return tekra::InitDBConversion(HostText(oldPath), HostText(newPath));
    });
}

TEKRA_EXPORT int MoveTransactionInfo(std::uint32_t oldId, std::uint32_t newId,
                                     const char* newPartyId) {
    return RunExport("MoveTransactionInfo", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        return static_cast<int>(tekra::MoveDBTrans(oldId, newId, HostText(newPartyId)));
    });
}

TEKRA_EXPORT int MoveStoredCCInfo(std::uint32_t oldId, const char* newPartyId) {
    return RunExport("MoveStoredCCInfo", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        return static_cast<int>(tekra::MoveStored(oldId, HostText(newPartyId)));
    });
}

TEKRA_EXPORT void EndConversionUtil() {
    RunExport("EndConversionUtil", 0, [] {
        if (!tekra::LibraryLoaded()) return 0;
        // Not open: the question reports 8001 and nothing is stopped.
        if (tekra::Database().IsOpen() == 0) return 0;
        tekra::CloseOpenDBFiles();
        tekra::Database().Stop();
        return 1;
    });
}

TEKRA_EXPORT int ResetDatesUtility() {
    return RunExport("ResetDatesUtility", 0, [] {
        if (!tekra::LibraryLoaded()) return 0;
        return tekra::RunResetDatesUtility();
    });
}

TEKRA_EXPORT void DataDumpUtility() {}

TEKRA_EXPORT void RebuildDatabaseUtility() {}

TEKRA_EXPORT void HalvixAccountFix() {}
