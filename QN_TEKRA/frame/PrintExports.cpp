// The exports of the end-of-day reports and checks: the settlement reports,
// the receipt, the queue report, and the two outstanding checks. Each runs
// the initialisation test without a log line (a failed test gives 0), takes
// the country mode from the settings and prints (print dialog) or previews
// (default caption) one report.
//
// | export                               | does                                          |
// |--------------------------------------|-----------------------------------------------|
// | ShowConfirmationView                 | prints the confirmation (no batch list)       |
// | PrintSettlement / PrintPreview...    | the pending settlement report                 |
// | PrintReceipt / PrintPreviewReceipt   | the receipt (linked id 0 refused)             |
// | PrintOldSettlement / PrintPreview... | asks the dates, then the settled batches;     |
// |                                      | one day: "Batches settled on"                 |
// | PrintTodaysSettleConfirmation / ...  | the settled batches of today                  |
// | PrintPendingAuthorizations / ...     | the queue of stored authorizations            |
// | OutstandingBatches (flag)            | expiry check and reminders: 1 when an         |
// |                                      | authorised transaction is still unsettled     |
// | OutstandingAuthorizations            | 1 when the queue holds a transaction          |
//
// OutstandingBatches. The oldest outstanding transaction is the first of
// "NOT SETTLED" that is authorised and unsettled; its age is today less its
// authorization date. With the flag set and an age of 30 days or more, the
// user is offered to mark the expired ones settled; on Yes each, oldest
// first, is locked, read again under the lock and, still unsettled, settled
// today and logged "  EXPIRED MARKED AS SETTLED: ..."; a record that cannot
// be locked logs "Cannot Lock the Visanet record" and ends the run (it comes
// back first again). When one remains, the result is 1 and, with the flag,
// the reminder by its age:
//
// | age    | reminder                                        |
// |--------|-------------------------------------------------|
// | 2-25   | "... HAVE NOT BEEN RECONCILED! ..."             |
// | 26-29  | "WARNING! ... ABOUT TO EXPIRE!! ..."            |
// | other  | "... higher rate." (24 hours)                   |
#include <cstdint>
#include <string>

#include "QN_TEKRA/cards/GetDateSettledDlg.h"
#include "QN_TEKRA/cards/PrintBatchAuth.h"
#include "QN_TEKRA/cards/PrintReceipt.h"
#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/export.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

constexpr const char kExpiredOffer[] =
    "Some of your authorized credit card transactions have\n"
    "expired.  Any transaction unreconciled more than\n"
    "thirty days from their authorization time will expire.\n\n"
    "Would you like to mark these transactions as settled?\n"
    "\nNote 1: Their information will appear in the transaction audit trail."
    "\nNote 2: You can manually reauthorize transactions.";
constexpr const char kNotReconciledReminder[] =
    "There are credit card transactions from\n"
    "before today that HAVE NOT BEEN RECONCILED!\n\n"
    "Please note that transactions unreconciled \n"
    "more than THIRTY DAYS from their authorization time will\n"
    "expire!\n\n";
constexpr const char kAboutToExpireReminder[] =
    "WARNING!\nThere are credit card transactions from\n"
    "before today that are ABOUT TO EXPIRE!!\n\n"
    "Please note that transactions unreconciled \n"
    "more than THIRTY DAYS from their authorization time will\n"
    "expire!\n\n";
constexpr const char kHigherRateReminder[] =
    "There are credit card transactions\n"
    "that HAVE NOT BEEN RECONCILED. Please note\n"
    "that transactions unreconciled for more\n"
    "than 24 hours from their authorization time\n"
    "will be processed at a higher rate.\n\n";
constexpr int kExpiryDays = 30;

std::int32_t AuthCents(const BaseVISANETTRANS_LIB& r) {
    return r.AuthAmt.Cents();
}
std::int32_t AuthCents(const BaseGLOBALTRANS_LIB& r) {
    return r.AuthAmt_100.Cents();
}

int CountryMode() {
    return Settings().GetCountryMode();
}

template <class Report>
void Run(Report& report, bool preview) {
    if (preview)
        report.PrintPreview(std::string());
    else
        report.Print();
}

int PendingReport(bool preview) {
    CPrintSettlement report;
    report.CountryMode = CountryMode();
    Run(report, preview);
    return 0;
}

int SettledReport(const DateVar& from, const DateVar& to, bool preview) {
    CPrintOldSettlement report;
    report.CountryMode = CountryMode();
    report.FromDate.SetSerial(from.Serial());
    report.ToDate.SetSerial(to.Serial());
    report.RangeFlag = from.Serial() == to.Serial() ? 0 : 1;
    Run(report, preview);
    return 0;
}

int OldSettlement(bool preview) {
    CGetDateSettledDlg dates;
    if (dates.DoModal() != platform::IDOK) return 0;
    return SettledReport(dates.Start, dates.End, preview);
}

int TodaysSettlement(bool preview) {
    DateVar today;
    today.SetDate(SYSDATE::Today());
    return SettledReport(today, today, preview);
}

int Confirmation() {
    CPrintConfirmation report;
    report.CountryMode = CountryMode();
    report.Print();
    return 0;
}

int QueueReport(bool preview) {
    CPrintBatchAuth report;
    report.CountryMode = CountryMode();
    Run(report, preview);
    return 0;
}

const char* Reminder(int age) {
    if (age >= 2 && age <= 25) return kNotReconciledReminder;
    if (age >= 26 && age <= 29) return kAboutToExpireReminder;
    return kHigherRateReminder;
}

int CheckOutstanding(int showMessages) {
    int result = 0;
    CountryRecord(CountryMode()).Visit([&](auto& r) {
        const IndexDefinition* index = IndexNamed(*r.File(), kNotSettledIndex);
        if (index == nullptr) return;
        auto findOldest = [&] {
            for (std::int32_t at = r.FindFirst(*index, nullptr, nullptr); at > 0;
                 at = r.FindNext(*index, false, nullptr, nullptr)) {
                if (IsPending(r)) return true;
            }
            return false;
        };
        const int today = static_cast<int>(SYSDATE::Today().Serial());
        auto age = [&] { return today - static_cast<int>(r.Date.Serial()); };
        bool found = findOldest();
        if (!found) return;
        if (age() >= kExpiryDays && showMessages != 0 &&
            ShowLibraryMessage(kExpiredOffer, platform::MB_YESNO) == platform::IDYES) {
            std::int32_t handled = 0;
            while (found && age() >= kExpiryDays && r.Position() != handled) {
                handled = r.Position();
                if (!r.LockRecord()) {
                    WriteVitalLog("Cannot Lock the Visanet record\n");
                } else {
                    // Another workstation may have settled it meanwhile.
                    r.Reread();
                    if (SettledDateOf(r).IsEmpty()) {
                        SettledDateOf(r).SetDate(SYSDATE::Today());
                        if (r.Update() == 1) {
                            WriteVitalLog(FormatText(
                                "  EXPIRED MARKED AS SETTLED: Trans ID %u\r\n\t\tName: %s "
                                "%s\r\n\t\tAmount: $%s\r\n\t\tPat ID: %s\r\n\r\n",
                                static_cast<unsigned>(r.LinkedTransId.Value()), r.FName.GetText(),
                                r.LName.GetText(), CentsText(Cents(AuthCents(r))).c_str(),
                                r.PatientName.GetText()));
                        }
                    }
                    r.UnlockRecord();
                }
                found = findOldest();
            }
        }
        if (!found) return;
        result = 1;
        if (showMessages != 0) ShowLibraryMessage(Reminder(age()), platform::MB_OK);
    });
    return result;
}

int QueueHoldsOne(int mode) {
    int found = 0;
    CountryRecord(mode).Visit([&](auto& r) {
        const IndexDefinition* index = AuthorizationQueueIndex(*r.File());
        if (index != nullptr && r.FindFirst(*index, nullptr, nullptr) > 0) found = 1;
    });
    return found;
}

// The frame of these exports: the initialisation test without a log line.
template <class Body>
int Report(const char* name, Body&& body) noexcept {
    return RunExport(name, 0, [&]() -> int {
        if (EnterExport(name, false, 0) == 0) return 0;
        return body();
    });
}

}  // namespace

}  // namespace tekra

using tekra::HostText;
using tekra::Report;

TEKRA_EXPORT int ShowConfirmationView(void) {
    return Report("ShowConfirmationView", [] { return tekra::Confirmation(); });
}

TEKRA_EXPORT int PrintSettlement(void) {
    return Report("PrintSettlement", [] { return tekra::PendingReport(false); });
}

TEKRA_EXPORT int PrintPreviewSettlement(void) {
    return Report("PrintPreviewSettlement", [] { return tekra::PendingReport(true); });
}

// The receipt: the patient's name and address go to its second box, the
// transaction list to its table, the practice's name and address to its
// first box.
TEKRA_EXPORT int PrintReceipt(std::uint32_t lLinkedTransId, const char* p_strPatNameAddr,
                              const char* p_strTransList, const char* p_strPracNameAddr) {
    return Report("PrintReceipt", [&] {
        return tekra::PrintReceiptOfTransaction(
            lLinkedTransId, HostText(p_strPatNameAddr), HostText(p_strTransList),
            HostText(p_strPracNameAddr), tekra::HeldMerchantContext());
    });
}

TEKRA_EXPORT int PrintPreviewReceipt(std::uint32_t lLinkedTransId, const char* p_strPatNameAddr,
                                     const char* p_strTransList, const char* p_strPracNameAddr) {
    return Report("PrintPreviewReceipt", [&] {
        return tekra::PreviewReceiptOfTransaction(
            lLinkedTransId, HostText(p_strPatNameAddr), HostText(p_strTransList),
            HostText(p_strPracNameAddr), tekra::HeldMerchantContext());
    });
}

TEKRA_EXPORT int PrintOldSettlement(void) {
    return Report("PrintOldSettlement", [] { return tekra::OldSettlement(false); });
}

TEKRA_EXPORT int PrintPreviewOldSettlement(void) {
    return Report("PrintPreviewOldSettlement", [] { return tekra::OldSettlement(true); });
}

TEKRA_EXPORT int PrintTodaysSettleConfirmation(void) {
    return Report("PrintTodaysSettleConfirmation", [] { return tekra::TodaysSettlement(false); });
}

TEKRA_EXPORT int PrintPreviewTodaysSettleConfirmation(void) {
    return Report("PrintPreviewTodaysSettleConfirmation",
                  [] { return tekra::TodaysSettlement(true); });
}

TEKRA_EXPORT int PrintPendingAuthorizations(void) {
    return Report("PrintPendingAuthorizations", [] { return tekra::QueueReport(false); });
}

TEKRA_EXPORT int PrintPreviewPendingAuthorizations(void) {
    return Report("PrintPreviewPendingAuthorizations", [] { return tekra::QueueReport(true); });
}

TEKRA_EXPORT int OutstandingBatches(int bShowMessages) {
    return Report("OutstandingBatches", [&] { return tekra::CheckOutstanding(bShowMessages); });
}

// The country mode is read before the initialisation test.
TEKRA_EXPORT int OutstandingAuthorizations(void) {
    return tekra::RunExport("OutstandingAuthorizations", 0, [] {
        if (!tekra::LibraryLoaded()) return 0;
        const int mode = tekra::CountryMode();
        if (tekra::EnterExport("OutstandingAuthorizations", false, 0) == 0) return 0;
        return tekra::QueueHoldsOne(mode);
    });
}
