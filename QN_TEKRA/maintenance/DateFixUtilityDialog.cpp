/*
 * Holds the dialog that re-dates card transactions stored a century early, and the entry point
 * that opens it. The constructor counts the keys of the "LINKED TRANS ID" index of the host card
 * transaction file to show a total. "Start" runs RunRepair, which counts again and walks that
 * index once, stepping the bar and the remaining count for each record. A record whose date year
 * is 1921 while its creation year is 2021 is locked, read again and checked again, then given the
 * same day and month in 2021. Text members reach the controls through DoDataExchange.
 */
#include "QN_TEKRA/maintenance/DateFixUtilityDialog.h"

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/controls.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

constexpr const char kLinkedIndex[] = "LINKED TRANS ID";
constexpr std::uint16_t kWrongYear = 1921;
constexpr std::uint16_t kRightYear = 2021;
// Passed as both range arguments of CountKeys when the index keys are counted.
constexpr std::uint16_t kAnyRegion = 0xFFFF;

// The stored date was written a century early while the record was made in
// the year it was meant for.
bool NeedsRepair(const BaseVISANETTRANS_LIB& record) {
    // Both years must match, e.g. date 15/03/1921 created in 2021 qualifies; the same date created
    // in 2020 does not.
    return DateParts::FromSysDate(record.Date).year == kWrongYear &&
           DateParts::FromSysDate(record.DateCreated).year == kRightYear;
}

}  // namespace

CDateFixUtilityDialog::CDateFixUtilityDialog(platform::Wnd* parent)
    : platform::Dialog(kDateFixDialog, kDateFixCaption, parent) {
    using platform::ControlKind;
    // Without the host file transaction_ stays empty and CountLinkedKeys returns 0.
    if (DBFile* file = HostDBFile(HostFile::CreditcardTransaction))
        transaction_ = std::make_unique<BaseVISANETTRANS_LIB>(*file);
    // Counted here so the total shows when the dialog opens; RunRepair counts again before its
    // walk.
    TotalCount = CountLinkedKeys();
    TotalText = std::to_string(TotalCount);
    DeclareControl({kIdcDateFixTotal, ControlKind::Static, "", "Total Record Count:"});
    DeclareControl({kIdcDateFixReset, ControlKind::Static, "", "Records Date Reset Count:"});
    DeclareControl({kIdcDateFixRemaining, ControlKind::Static, "", "Records Remaining To Scan:"});
    DeclareControl({kIdcDateFixProgress, ControlKind::ProgressBar, ""});
    DeclareControl({kIdcDateFixNote, ControlKind::Static,
                    "Card transactions made in 2021 but dated 1921 are dated 2021"});
    DeclareControl({kIdcDateFixStart, ControlKind::Button, "Start"});
    DeclareControl({kIdcDateFixClose, ControlKind::Button, "Close"});
    MapCommand(kIdcDateFixStart, [this] { RunRepair(); });
    MapCommand(kIdcDateFixClose, [this] { OnCancel(); });
}

CDateFixUtilityDialog::~CDateFixUtilityDialog() {
    DestroyForDestructor();
}

std::int32_t CDateFixUtilityDialog::CountLinkedKeys() {
    if (!transaction_) return 0;
    const IndexDefinition* index = IndexNamed(*transaction_->File(), kLinkedIndex);
    // A file without the linked index counts as empty rather than failing.
    if (index == nullptr) return 0;
    return static_cast<std::int32_t>(transaction_->CountKeys(*index, kAnyRegion, kAnyRegion));
}

bool CDateFixUtilityDialog::OnInitDialog() {
    // One value a row, the buttons side by side at the foot.
    LayOutInRows();
    return platform::Dialog::OnInitDialog();
}

void CDateFixUtilityDialog::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcDateFixTotal, TotalText);
    exchange.Text(kIdcDateFixReset, ResetText);
    exchange.Text(kIdcDateFixRemaining, RemainingText);
}

std::int32_t CDateFixUtilityDialog::RunRepair() {
    TotalCount = CountLinkedKeys();
    auto* bar = Item<platform::ProgressCtrl>(kIdcDateFixProgress);
    if (bar != nullptr) {
        // One step per scanned record fills the bar exactly when the walk meets as many records as
        // were counted.
        bar->SetRange32(0, TotalCount);
        bar->SetStep(1);
        bar->SetPos(0);
    }
    TotalText = std::to_string(TotalCount);
    if (IsWindow()) UpdateData(true);

    std::int32_t scanned = 0;
    std::int32_t reset = 0;
    if (DBFile* file = HostDBFile(HostFile::CreditcardTransaction)) {
        // A separate record object walks the file, apart from the one that is used only for
        // counting.
        BaseVISANETTRANS_LIB record(*file);
        const IndexDefinition* index = IndexNamed(*file, kLinkedIndex);
        // With no index, at starts at 0 and the body never runs; the walk goes on while
        // FindFirst/FindNext return a positive position.
        for (std::int32_t at = index ? record.FindFirst(*index, nullptr, nullptr) : 0; at > 0;
             at = record.FindNext(*index, false, nullptr, nullptr)) {
            ++scanned;
            if (bar != nullptr) bar->StepIt();
            // Counted against the total taken before the walk, e.g. total 500 shows 380 after the
            // 120th record.
            RemainingCount = TotalCount - scanned;
            RemainingText = std::to_string(RemainingCount);
            // When LockRecord fails, the record keeps its date and is not counted.
            if (NeedsRepair(record) && record.LockRecord()) {
                // Read again under the lock: another workstation may have
                // changed the record since the walk read it.
                record.Reread();
                if (NeedsRepair(record)) {
                    const DateParts parts = DateParts::FromSysDate(record.Date);
                    // Day and month are kept and only the year changes, e.g. 15/03/1921 becomes
                    // 15/03/2021.
                    record.Date.SetSerial(SYSDATE::FromParts(parts.day, parts.month, kRightYear));
                    // Only a successful update counts as a reset.
                    if (record.Update()) ++reset;
                }
                // Unlocked whether or not the date was changed or the update succeeded.
                record.UnlockRecord();
                ResetText = std::to_string(reset);
            }
            // RunRepair is public, so the screen is refreshed only while a window exists.
            if (IsWindow()) UpdateData(false);
        }
    }
    // A second walk is not offered once the first one has finished.
    EnableDlgItem(kIdcDateFixStart, false);
    ResetText = std::to_string(reset);
    if (IsWindow()) UpdateData(false);
    return reset;
}

int RunResetDatesUtility() {
    // Country mode 1 gets only the message box and never sees the dialog.
    if (Settings().GetCountryMode() == 1) {
        platform::MessageBox(kDateFixCanadianText, kDateFixCaption, platform::MB_OK);
        return 0;
    }
    CDateFixUtilityDialog dialog;
    dialog.DoModal();
    return 0;
}

}  // namespace tekra
