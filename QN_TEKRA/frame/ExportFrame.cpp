/*
 * Runs the checks each export makes before its body. LibraryLoaded catches a partial load;
 * EnterExport adds the initialisation test and, for exports that take a merchant, the merchant
 * switch; the linked-id helpers refuse unusable host ids with a log line. The current merchant
 * lives in the shared Settings object: EnterExport switches it and HeldMerchantContext reads it,
 * so a context built after EnterExport is the merchant that call loaded. A frame-owned
 * HeldMerchant is installed at static initialisation, so dialogs without a merchant of their own
 * use that same context.
 */
#include "QN_TEKRA/frame/ExportFrame.h"

#include <cstdio>

#include "QN_TEKRA/cards/HeldMerchant.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/DeletedTrail.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/setup/DataFilesDialog.h"

namespace tekra {

void LogExportFailure(const char* name, const char* what) noexcept {
    // Formatting or writing the log may itself throw; the empty catch keeps this noexcept function
    // from terminating the program while it reports an earlier failure.
    try {
        WriteVitalLog(FormatText("***** ERROR - %s failed: %s *****\n", name, what));
    } catch (...) {
    }
}

bool LibraryLoaded() noexcept {
    if (LoadTimeObjectsBuilt() && TheApp() != nullptr) return true;
    // Function-local static: stderr gets one line per process, however many exports are refused
    // afterwards.
    static bool reported = false;
    if (!reported) {
        reported = true;
        std::fputs("QN_TEKRA: the library did not load completely; every export fails\n", stderr);
    }
    return false;
}

MerchantContext HeldMerchantContext() {
    PaymentSettings& held = Settings();
    return MerchantContextOf(held.MerchantId, held, held.DataPath());
}

namespace {
// The held merchant of the dialogs opened without a merchant of their own.
class FrameHeldMerchant : public HeldMerchant {
  public:
    MerchantContext Context() override { return HeldMerchantContext(); }
    // Only the name is copied, and only when the saved merchant is the one Settings currently
    // holds; saving another merchant leaves Settings as it is.
    void NameSaved(const MerchantContext& saved) override {
        PaymentSettings& held = Settings();
        if (held.MerchantId == saved.merchantId) held.Merchant.Name = saved.settings.Merchant.Name;
    }
};
FrameHeldMerchant g_frameHeld;
// The comma expression registers the held merchant while this constant is initialised, before any
// export runs.
[[maybe_unused]] const bool g_heldInstalled = (SetHeldMerchant(&g_frameHeld), true);
}  // namespace

bool LoadMerchantContext(std::int32_t merchantId, MerchantContext& into) {
    return LoadOwnMerchantContext(merchantId, into);
}

int EnterExport(const char* name, bool takesMerchant, long merchantId) {
    if (!LibraryLoaded() || EnsureInitialised() == 0) return 0;
    if (!takesMerchant) return 1;
    PaymentSettings& settings = Settings();
    // Set before loading and put back below on failure: asking for 7 while 3 is loaded leaves 3,
    // and with nothing loaded (0) the 7 stays.
    settings.MerchantId = static_cast<std::int32_t>(merchantId);
    if (settings.LoadNewMerchant(static_cast<int>(merchantId))) return 1;
    // The settings stay those of the merchant loaded before, and so does
    // the current merchant id.
    if (settings.LoadedMerchantId() != 0) settings.MerchantId = settings.LoadedMerchantId();
    // Going on would use the previous merchant's settings.
    WriteVitalLog(
        FormatText("%s refused: merchant %ld could not be loaded (merchant file "
                   "\"%s\", practice file \"%s\", data path \"%s\")\n",
                   name, merchantId, settings.MerchantIniName.c_str(),
                   settings.PracticeIniName.c_str(), settings.DataPath().c_str()));
    return 0;
}

bool LinkedIdMissing(long id, const char* exportName, const char* idName) {
    if (!IsUnlinkedId(id)) return false;
    WriteVitalLog(std::string("Cannot have a ") + idName + " of 0 - " + exportName + "\n");
    return true;
}

bool DeletedSettledIdRefused(int mode, std::uint32_t linkedId, const char* exportName) {
    // Any mode other than 0 or 1 is never refused here.
    if (mode != 0 && mode != 1) return false;
    if (!DeletedSettledId(DataFolderOf(HeldMerchantContext()),
                          mode == 0 ? Country::Us : Country::Canada, linkedId))
        return false;
    WriteVitalLog(FormatText(
        "***** %s refused: LinkedTrans- %u was settled and deleted from the books (its money "
        "trail is in %s): the id is not used again *****\n",
        exportName, static_cast<unsigned>(linkedId), kDeletedTrailName));
    return true;
}

int EnterLinkedExport(const char* name, long linkedId) {
    if (EnterExport(name, false, 0) == 0) return 0;
    return LinkedIdMissing(linkedId, name) ? 0 : 1;
}

int EnterLinkedExport(const char* name, long linkedId, long cardDataId) {
    // The card-data id is checked only after the linked id passes, so a call with both ids 0 logs
    // only the linked-id line.
    if (EnterLinkedExport(name, linkedId) == 0) return 0;
    return LinkedIdMissing(cardDataId, name, kCardDataIdName) ? 0 : 1;
}

}  // namespace tekra
