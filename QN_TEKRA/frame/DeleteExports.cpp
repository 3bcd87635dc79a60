// DeleteCCTrans (linked id, patient name, patient name and address,
// practice name and address): voids and deletes one card transaction; 1
// when deleted, else 0. The frame: the initialisation test without a log
// line (a failed test gives 0), no merchant switch.
//
// | step                        | log line                                              |
// |-----------------------------|-------------------------------------------------------|
// | always, first               | "***** Deleting Transaction %d *****"                 |
// | linked id 0 (0)             | "Cannot have a Linked ID of 0 - DeleteCCTrans"        |
// | not in the country's file   | "\tTransaction %d not found"                          |
// | found                       | "\tDate: %s %s, Amount: %s, Patient: %s" (date style  |
// |                             | 5, 12-hour time, "$" with thousands separators)       |
// | the money table refuses (0) | its refusal line and box (MoneyState.h): a sale that  |
// |                             | may be charged, is being sent, is in a settlement     |
// |                             | batch with no answer or a held one is never deleted   |
// | authorised, not settled:    | "\tError in reversing transaction" when the void      |
// | the silent void first       | fails; then the sale is kept (0): a void whose answer |
// |                             | never came leaves it "void unknown" (the table's      |
// |                             | refusal line), any other failure "\tThe processor     |
// |                             | still holds the transaction: it is kept". Only an     |
// |                             | off-line sale taken out of the settlement by its void |
// |                             | (batch 2500) is deleted after a failed void: it never |
// |                             | reached the processor                                 |
// | not locked (0)              | "\tCould not lock transaction"                        |
// | under the lock: authorized  | "\tIt was authorized since it was read: it is voided  |
// | since the first read        | first": the lock let go, the void as above, then the  |
// |                             | record locked and its state read again                |
// | settled: its money trail    | "\tIts money trail is kept in CCDeleted.log", or      |
// | kept first                  | "\tThe money trail could not be written to           |
// |                             | CCDeleted.log: not deleted" (0)                       |
// | blanked record not written  | "\tCould not clear transaction": the record stays as  |
// | (0)                         | it was, card data and all, never freed half-cleared   |
// | end                         | "\tTransaction deleted successfully" or               |
// |                             | "\tTransaction not deleted"                           |
//
// Deleting: under the record's lock every field is blanked and the record
// written so (its card area sealed anew, empty), then deleted; a freed slot
// keeps none of the sealed card bytes. A settled transaction's trail keeps
// its linked id taken: no sale or refund is made under it again
// (`DeletedSettledIdRefused`).
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/TimeOfDay.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/payments/DeletedTrail.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/export.h"
#include "platform/os/testswitch.h"

namespace tekra {
namespace {

constexpr int kDeleteDateStyle = 5;
// The batch of an off-line sale taken out of the settlement by its void.
constexpr unsigned kRemovedBatch = 2500;

// The money trail of a settled transaction deleted from the books, kept in
// "CCDeleted.log" of the data folder (the practice reads it, nothing
// archives or purges it; DeletedTrail.h reads it back): what a refund or a
// dispute of it needs. No card number: its last four digits only.
constexpr const char* kDeletedTrail = kDeletedTrailName;

std::string LastFour(CardTransactionRec& r, const char* number) {
    if (r.CardDataUnreadable()) return "????";
    const std::string digits = Trimmed(number);
    return digits.size() > 4 ? digits.substr(digits.size() - 4) : digits;
}

std::string TrailOf(BaseVISANETTRANS_LIB& r) {
    return FormatText(
        "Deleted settled transaction LinkedTrans- %u (%s): merchant %u, card ending %s, amount %s, "
        "authorized %s %06u, approval %s, reference %s, transaction id %s, invoice %s, batch %u, "
        "settled %s, patient %s, account %s",
        static_cast<unsigned>(r.LinkedTransId.Value()), IsRefund(r) ? "refund" : "sale",
        static_cast<unsigned>(r.ProviderId.Value()), LastFour(r, r.AcctNo.GetText()).c_str(),
        MoneyText(AuthorizedAmountOf(r).Cents()).c_str(), r.Date.FormatStyle(2).GetText(),
        static_cast<unsigned>(r.Time.Value() % 1000000u), Trimmed(r.AuthCode.GetText()).c_str(),
        Trimmed(r.strRefNumber.GetText()).c_str(), Trimmed(r.Identifier.GetText()).c_str(),
        Trimmed(r.strInvoiceId.GetText()).c_str(), static_cast<unsigned>(r.wBatchNum.Value()),
        r.DateSettled.FormatStyle(2).GetText(), r.PatientName.GetText(), r.strAccountID.GetText());
}

std::string TrailOf(BaseGLOBALTRANS_LIB& r) {
    return FormatText(
        "Deleted settled transaction LinkedTrans- %u (%s): merchant %u, card ending %s, amount %s, "
        "authorized %s %06u, approval %s, reference %ld, invoice %s, batch %u, settled %s, "
        "patient %s, account %s",
        static_cast<unsigned>(r.LinkedTransId.Value()), IsRefund(r) ? "refund" : "sale",
        static_cast<unsigned>(r.ProviderId.Value()), LastFour(r, r.CardNum.GetText()).c_str(),
        MoneyText(AuthorizedAmountOf(r).Cents()).c_str(), r.Date.FormatStyle(2).GetText(),
        static_cast<unsigned>(r.Time.Value() % 1000000u), Trimmed(r.ApprovalCode.GetText()).c_str(),
        static_cast<long>(r.PNRef.Value()), Trimmed(r.InvoiceId.GetText()).c_str(),
        static_cast<unsigned>(r.wBatchNum.Value()), r.SettleDate.FormatStyle(2).GetText(),
        r.PatientName.GetText(), r.strAccountID.GetText());
}

// "\tDate: ..." of a found transaction; its time is stored as HHMMSS.
template <class Record>
void LogFound(Record& r) {
    const Time at(static_cast<std::uint16_t>((r.Time.Value() / 100u) % 10000u));
    WriteVitalLog(FormatText("\tDate: %s %s, Amount: %s, Patient: %s\n",
                             r.Date.FormatStyle(kDeleteDateStyle).GetText(), at.Format(0).GetText(),
                             MoneyText(AuthorizedAmountOf(r).Cents()).c_str(),
                             r.PatientName.GetText()));
}

struct DeleteArgs {
    std::uint32_t linkedId = 0;
    std::string patientName;
    std::string patientAddress;
    std::string practiceAddress;
};

// The silent void of the transaction; false when it was not voided.
bool VoidFirst(int mode, const DeleteArgs& in) {
    BoxNotices boxes;
    CAuthorizationService service(HeldMerchantContext(), boxes);
    service.Fields.Mode = mode == 1 ? Country::Canada : Country::Us;
    service.Fields.Country = static_cast<int>(Settings().GetCountryCode().Value());
    service.Kind = "Void";
    service.LinkedTransId = in.linkedId;
    service.PatientName = in.patientName;
    service.PatientAddressText = in.patientAddress;
    service.PracticeAddressText = in.practiceAddress;
    return service.SilentCCTransReversal(std::to_string(in.linkedId), 0) != 0;
}

// After a void that did not go through: true when the processor still holds
// the transaction, so that deleting its record would leave a charge (or its
// deposit) without one. A Canadian charge stays at the gateway until voided
// (its capture deposits it); a United States sale stays authorized there
// unless it was an off-line one, which its void took out of the settlement.
bool HeldByProcessor(int mode, std::uint32_t id) {
    if (mode == 1) return true;
    CountryRecord again(mode);
    if (!again.FindLinked(id)) return false;
    const BaseVISANETTRANS_LIB& r = *again.Us();
    return r.bAuthorized.Value() && r.wBatchNum.Value() != kRemovedBatch &&
           Trimmed(r.ResponseCode.GetText()) != "XX";
}

// The states whose transaction the processor holds authorized and not
// deposited: voided before the record is deleted.
bool AwaitsVoid(MoneyState state) {
    return state == MoneyState::Authorized || state == MoneyState::PartialOwed ||
           state == MoneyState::RefundCredited;
}

// The void before the delete; false (logged, told) when the transaction is
// kept: the void failed and the processor may still hold it.
bool VoidBeforeDelete(int mode, const DeleteArgs& in, const MoneyStates& states) {
    if (VoidFirst(mode, in)) return true;
    WriteVitalLog("\tError in reversing transaction\n");
    // A void that may be on the processor waits for a check (its box is
    // shown already).
    if (!states.Ask(MoneyOperation::Delete, in.linkedId, nullptr).allowed) return false;
    if (HeldByProcessor(mode, in.linkedId)) {
        WriteVitalLog("\tThe processor still holds the transaction: it is kept\n");
        return false;
    }
    return true;
}

// Steps 2 to 5; 1 when deleted.
int DeleteTransaction(int mode, const DeleteArgs& in) {
    CountryRecord found(mode);
    if (!found.Usable()) return 0;
    found.Record().Reset();
    if (!found.FindLinked(in.linkedId)) {
        WriteVitalLog(FormatText("\tTransaction %d not found\n", static_cast<int>(in.linkedId)));
        return 0;
    }
    if (BaseVISANETTRANS_LIB* us = found.Us())
        LogFound(*us);
    else
        LogFound(*found.Ca());
    const MoneyStates states(HeldMerchantContext(), mode == 1 ? Country::Canada : Country::Us);
    BoxNotices boxes;
    const MoneyVerdict verdict = states.Ask(MoneyOperation::Delete, in.linkedId, &boxes);
    if (!verdict.allowed) {
        // What the bank accepted for deposit is marked settled now, as the
        // next settlement run would mark it.
        if (verdict.state == MoneyState::Accepted)
            SettleFromJournal(DataFolderOf(HeldMerchantContext()),
                              mode == 1 ? Country::Canada : Country::Us);
        return 0;
    }
    // What the processor has authorized and not yet deposited is voided
    // first. The record is then locked and its state read again under the
    // lock: one that another workstation sent and had authorized since it
    // was read is voided first as well (the void holds the record itself,
    // so the lock is let go for it), never deleted with the processor
    // holding it.
    bool voidTried = false;
    if (AwaitsVoid(verdict.state)) {
        if (!VoidBeforeDelete(mode, in, states)) return 0;
        voidTried = true;
    }
    // The suite holds the program here to have another workstation send
    // the transaction between the first read and the lock.
    platform::TestHold("delete-lock");
    CardTransactionRec& record = found.Record();
    MoneyVerdict locked;
    for (;;) {
        if (record.LockRecord() == 0) {
            WriteVitalLog("\tCould not lock transaction\n");
            return 0;
        }
        record.Reread();
        locked = states.Ask(MoneyOperation::Delete, in.linkedId, &boxes, true);
        if (!locked.allowed) {
            record.UnlockRecord();
            return 0;
        }
        if (!AwaitsVoid(locked.state)) break;
        record.UnlockRecord();
        if (voidTried) {
            WriteVitalLog("\tThe processor still holds the transaction: it is kept\n");
            return 0;
        }
        WriteVitalLog("\tIt was authorized since it was read: it is voided first\n");
        if (!VoidBeforeDelete(mode, in, states)) return 0;
        voidTried = true;
    }
    // A settled transaction leaves its money trail first: without it,
    // nothing is deleted.
    if (locked.state == MoneyState::Settled || locked.state == MoneyState::RefundSettled) {
        std::string trail;
        found.Visit([&](auto& r) { trail = TrailOf(r); });
        if (WriteKeptLine(DataFolderOf(HeldMerchantContext()), kDeletedTrail, trail) != 1) {
            WriteVitalLog(FormatText("\tThe money trail could not be written to %s: not deleted\n",
                                     kDeletedTrail));
            record.UnlockRecord();
            return 0;
        }
        WriteVitalLog(FormatText("\tIts money trail is kept in %s\n", kDeletedTrail));
    }
    record.ClearFields();
    if (record.Update() != 1) {
        WriteVitalLog("\tCould not clear transaction\n");
        record.UnlockRecord();
        return 0;
    }
    const int deleted = record.Delete();
    record.UnlockRecord();
    return deleted == 1 ? 1 : 0;
}

int DeleteCCTrans(const DeleteArgs& in) {
    WriteVitalLog(
        FormatText("***** Deleting Transaction %d *****\n", static_cast<int>(in.linkedId)));
    if (LinkedIdMissing(in.linkedId, "DeleteCCTrans")) return 0;
    const int result = DeleteTransaction(Settings().GetCountryMode(), in);
    WriteVitalLog(result == 1 ? "\tTransaction deleted successfully\n"
                              : "\tTransaction not deleted\n");
    return result;
}

}  // namespace

}  // namespace tekra

TEKRA_EXPORT int DeleteCCTrans(std::uint32_t lLinkedTransId, const char* p_strPatientName,
                               const char* p_strPatientNameAddr,
                               const char* p_strPracticeNameAddr) {
    return tekra::RunExport("DeleteCCTrans", 0, [&] {
        if (tekra::EnterExport("DeleteCCTrans", false, 0) == 0) return 0;
        tekra::DeleteArgs in;
        in.linkedId = lLinkedTransId;
        in.patientName = tekra::HostText(p_strPatientName);
        in.patientAddress = tekra::HostText(p_strPatientNameAddr);
        in.practiceAddress = tekra::HostText(p_strPracticeNameAddr);
        return tekra::DeleteCCTrans(in);
    });
}
