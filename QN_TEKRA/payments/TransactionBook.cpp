/*
 * Fills and finishes the card transaction records of one country's set. Each public method has a
 * United States overload (BaseVISANETTRANS_LIB) and a Canadian overload (BaseGLOBALTRANS_LIB). The
 * fields both countries share are written by the local templates FillCapturedCommon and
 * FillSilentCommon, so the two overloads stay in step. The fill methods only set fields in memory
 * and leave adding the record to the caller. Two methods touch the file directly:
 * MarkCardForSilentSale writes each changed mark back under the record's lock, and EndNewSale
 * keeps or deletes a sale just added and lets go of its lock. Times come from the active clock as
 * HHMMSS or HHMM00 integers.
 */
#include "QN_TEKRA/payments/TransactionBook.h"

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "platform/os/clock.h"

namespace tekra {
namespace {

// Local time packed as a decimal HHMMSS integer: 14:05:09 gives 14*10000 + 5*100 + 9 = 140509.
// Only refunds use this form.
std::uint32_t NowHhmmss() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    return static_cast<std::uint32_t>(now.tm_hour * 10000 + now.tm_min * 100 + now.tm_sec);
}

// Same packing with the seconds dropped to zero: 14:05:09 gives (14*100 + 5)*100 = 140500.
// Captures, silent sales and the United States stored-card mark use this form.
std::uint32_t NowHhmm00() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    return static_cast<std::uint32_t>((now.tm_hour * 100 + now.tm_min) * 100);
}

// The day that marks a card on file, built from the serial kStoredCardSettleSerial rather than
// from a calendar date; captured cards take it as their settlement date, and exports also take it
// as their Date.
SYSDATE StoredCardDay() {
    SYSDATE day1;
    day1.SetSerial(kStoredCardSettleSerial);
    return day1;
}

// What a captured card's record holds in either country's set.
template <class Record>
void FillCapturedCommon(Record& r, const CapturedCard& card, std::uint32_t id) {
    r.ExpDate = card.expiry.c_str();
    r.FName = card.firstName.c_str();
    r.LName = card.lastName.c_str();
    r.LinkedTransId.SetValue(id);
    r.CardholderIdCode.SetValue('@');
    r.bAuthorized.SetValue(true);
    r.Date.SetDate(SYSDATE::Today());
    // SettledDateOf and AuthorizedAmountOf pick each country's own field, because the two record
    // types name them differently (DateSettled/AuthAmt against SettleDate/AuthAmt_100).
    SettledDateOf(r).SetDate(StoredCardDay());
    AuthorizedAmountOf(r).SetCents(0);
    r.wBatchNum.SetValue(kStoredCardBatch);
}

// Rewrites the card on file under its lock; a lock not taken is logged.
void WriteBack(CardTransactionRec& record) {
    // A lock result of 0 means the lock was refused. The update is then skipped, so the change
    // stays in memory only and the file keeps its old value.
    if (record.LockRecord() == 0) {
        WriteVitalLog("Cannot Lock the Visanet record\n");
        return;
    }
    record.Update();
    record.UnlockRecord();
}

// What a silent sale holds in either country's set.
template <class Record>
void FillSilentCommon(Record& sale, const SilentSaleEntry& in) {
    sale.PatientName = in.patientName.c_str();
    sale.LinkedTransId.SetValue(in.linkedId);
    // Count() is narrowed to int32 cents. The settled and authorized amounts both carry the full
    // sale amount, and the record starts unauthorized.
    sale.SettlAmt.SetCents(static_cast<std::int32_t>(in.amount.Count()));
    AuthorizedAmountOf(sale).SetCents(static_cast<std::int32_t>(in.amount.Count()));
    sale.bAuthorized.SetValue(false);
    sale.strAccountID = in.accountId.c_str();
    sale.ProviderId.SetValue(static_cast<std::uint16_t>(in.merchantId));
    sale.Date.SetDate(SYSDATE::Today());
    sale.Time.SetValue(NowHhmm00());
}

}  // namespace

void TransactionBook::MarkCardForSilentSale(BaseVISANETTRANS_LIB& card) const {
    // Each of the three marks is checked and written back on its own. A card that already carries
    // a mark costs no write, and a card that needs all three is locked and updated three times.
    if (card.CardholderIdCode.Value() != 'N') {
        card.CardholderIdCode.SetValue('N');
        WriteBack(card);
    }
    if (card.AcctDataSourceCode.Value() != 'X') {
        card.AcctDataSourceCode.SetValue('X');
        WriteBack(card);
    }
    if (std::string(card.Code.GetText()) != kStoredCardCode) {
        card.Code = kStoredCardCode;
        WriteBack(card);
    }
}

void TransactionBook::FillSilentSale(const BaseVISANETTRANS_LIB& card, const SilentSaleEntry& in,
                                     BaseVISANETTRANS_LIB& sale) const {
    // Reset comes first so no field of a record used before carries into the new sale; only the
    // card's identity fields are then taken from the card on file.
    sale.Reset();
    sale.FName = card.FName.GetText();
    sale.LName = card.LName.GetText();
    sale.AcctNo = card.AcctNo.GetText();
    sale.ExpDate = card.ExpDate.GetText();
    // Trailing white space is cut from the ZIP here, while CopyCard copies it as stored.
    sale.ZipCode = TrimmedRight(card.ZipCode.GetText()).c_str();
    sale.Code = "56";
    sale.CardholderIdCode.SetValue('N');
    sale.AcctDataSourceCode.SetValue('X');
    FillSilentCommon(sale, in);
}

void TransactionBook::FillSilentSale(const BaseGLOBALTRANS_LIB& card, const SilentSaleEntry& in,
                                     BaseGLOBALTRANS_LIB& sale) const {
    sale.Reset();
    sale.FName = card.FName.GetText();
    sale.LName = card.LName.GetText();
    sale.CardNum = card.CardNum.GetText();
    sale.ExpDate = card.ExpDate.GetText();
    sale.Zip = TrimmedRight(card.Zip.GetText()).c_str();
    // The Canadian sale keeps the card's own holder code and entry mode, whereas the United States
    // sale forces 'N' and 'X'.
    sale.CardholderIdCode.SetValue(card.CardholderIdCode.Value());
    sale.EntryMode = card.EntryMode.GetText();
    sale.TransType = "Sale";
    FillSilentCommon(sale, in);
}

void TransactionBook::MarkStoredCard(CountryRecord& record, std::uint32_t id,
                                     std::int32_t merchantId) const {
    // A CountryRecord gives either a United States or a Canadian record. Us() is tried first, and
    // the Canadian branch runs only when Us() is null. When both are null, nothing is written.
    const SYSDATE day1 = StoredCardDay();
    if (BaseVISANETTRANS_LIB* us = record.Us()) {
        us->LinkedTransId.SetValue(id);
        us->Code = kStoredCardCode;
        us->wBatchNum.SetValue(kStoredCardBatch);
        us->DateSettled.SetDate(day1);
        us->Date.SetDate(day1);
        us->SettlAmt.SetCents(0);
        us->AuthAmt.SetCents(0);
        us->bAuthorized.SetValue(true);
        us->DateCreated.SetDate(SYSDATE::Today());
        us->Time.SetValue(NowHhmm00());
        // Merchant 0 leaves ProviderId as it was. The Canadian branch below sets neither Time nor
        // ProviderId.
        if (merchantId != 0) us->ProviderId.SetValue(static_cast<std::uint16_t>(merchantId));
        return;
    }
    BaseGLOBALTRANS_LIB* ca = record.Ca();
    if (ca == nullptr) return;
    ca->LinkedTransId.SetValue(id);
    ca->TransType = kStoredCardTransType;
    ca->wBatchNum.SetValue(kStoredCardBatch);
    ca->SettleDate.SetDate(day1);
    ca->Date.SetDate(day1);
    ca->SettlAmt.SetCents(0);
    ca->AuthAmt_100.SetCents(0);
    ca->TotalAmt_100.SetCents(0);
    ca->bAuthorized.SetValue(true);
    ca->DateCreated.SetDate(SYSDATE::Today());
}

void TransactionBook::PrepareCapture(BaseGLOBALTRANS_LIB& r, bool swiped) const {
    // A swiped card takes holder code 'M' and a keyed card takes 'N'. Every other field is a fixed
    // offline answer: a blank approval code, a zero identifier, and PNRef and Result of -1.
    const char holder = swiped ? 'M' : 'N';
    r.TransType = "Return";
    r.EntryMode = "MANUAL";
    r.ApprovalCode = "      ";
    r.CardholderIdCode.SetValue(holder);
    r.IsOffLine.SetValue(true);
    r.bAuthorized.SetValue(true);
    r.PNRef.SetValue(-1);
    r.Result.SetValue(-1);
    r.AVSResp.SetValue('0');
    r.TransactionId = "000000000000000";
    r.Date.SetDate(SYSDATE::Today());
    r.Time.SetValue(NowHhmm00());
}

void TransactionBook::PrepareCapture(BaseVISANETTRANS_LIB& r, bool swiped) const {
    const char holder = swiped ? 'M' : 'N';
    r.Code = "CR";
    r.AuthCode = "      ";
    r.ResponseCode = "  ";
    r.CardholderIdCode.SetValue(holder);
    r.AcctDataSourceCode.SetValue('X');
    r.IsOffLine.SetValue(true);
    r.ReturnedACI.SetValue(' ');
    r.AuthSourceCode.SetValue('E');
    r.AVSResultCode.SetValue('0');
    r.Identifier = "000000000000000";
    r.ValidationCode = "    ";
    r.Date.SetDate(SYSDATE::Today());
    r.Time.SetValue(NowHhmm00());
    r.SequenceNo.SetValue(0);
}

void TransactionBook::FillCapturedCard(BaseGLOBALTRANS_LIB& r, const CapturedCard& card,
                                       std::uint32_t id) const {
    // The shared fields are written first, then the country's own. The Canadian record also zeroes
    // SettlAmt and TotalAmt_100 and takes the stored-card TransType.
    FillCapturedCommon(r, card, id);
    r.Zip = card.zip.c_str();
    r.CardNum = card.number.c_str();
    r.SettlAmt.SetCents(0);
    r.TotalAmt_100.SetCents(0);
    r.TransType = kStoredCardTransType;
}

void TransactionBook::FillCapturedCard(BaseVISANETTRANS_LIB& r, const CapturedCard& card,
                                       std::uint32_t id) const {
    FillCapturedCommon(r, card, id);
    r.ZipCode = card.zip.c_str();
    r.AcctNo = card.number.c_str();
    r.Code = kStoredCardCode;
}

void TransactionBook::CopyCard(const BaseVISANETTRANS_LIB& from, BaseVISANETTRANS_LIB& to) {
    // `to` is reset first, so only the card and holder fields listed here survive into it.
    to.Reset();
    to.FName = from.FName.GetText();
    to.LName = from.LName.GetText();
    to.AcctNo = from.AcctNo.GetText();
    to.ExpDate = from.ExpDate.GetText();
    to.ZipCode = from.ZipCode.GetText();
    to.CardholderIdCode.SetValue(from.CardholderIdCode.Value());
    to.AcctDataSourceCode.SetValue(from.AcctDataSourceCode.Value());
}

void TransactionBook::CopyCard(const BaseGLOBALTRANS_LIB& from, BaseGLOBALTRANS_LIB& to) {
    to.Reset();
    to.FName = from.FName.GetText();
    to.LName = from.LName.GetText();
    to.CardNum = from.CardNum.GetText();
    to.ExpDate = from.ExpDate.GetText();
    to.Zip = from.Zip.GetText();
    to.CardholderIdCode.SetValue(from.CardholderIdCode.Value());
    to.EntryMode = from.EntryMode.GetText();
}

void TransactionBook::FillRefund(const BaseVISANETTRANS_LIB& from, const RefundEntry& in,
                                 BaseVISANETTRANS_LIB& refund) const {
    // CopyCard resets `refund`, so every field below lands on a blank record. The invoice id is
    // built last because it reads back the ProviderId, names and SequenceNo just stored.
    // ProviderId keeps only 16 bits, so merchant 70000 becomes 70000 - 65536 = 4464 in both the
    // record and the invoice.
    CopyCard(from, refund);
    refund.PatientName = in.patientName.c_str();
    refund.LinkedTransId.SetValue(in.linkedId);
    refund.SettlAmt.SetCents(static_cast<std::int32_t>(in.amount.Count()));
    refund.AuthAmt.SetCents(static_cast<std::int32_t>(in.amount.Count()));
    refund.strAccountID = in.accountId.c_str();
    refund.bAuthorized.SetValue(true);
    refund.ProviderId.SetValue(static_cast<std::uint16_t>(in.merchantId));
    refund.Code = "CR";
    refund.strRefNumber = "\xFF";
    refund.IsOffLine.SetValue(true);
    refund.ReturnedACI.SetValue(' ');
    refund.ResponseCode = "  ";
    refund.AVSResultCode.SetValue('0');
    refund.AuthSourceCode.SetValue('9');
    refund.Identifier = "000000000000000";
    refund.ValidationCode = "    ";
    refund.Date.SetDate(SYSDATE::Today());
    refund.Time.SetValue(NowHhmmss());
    refund.SequenceNo.SetValue(in.sequence);
    refund.strInvoiceId =
        RefundInvoiceId(refund.ProviderId.Value(), refund.FName.GetText(), refund.LName.GetText(),
                        in.accountId, in.linkedId, refund.SequenceNo.Value())
            .c_str();
}

void TransactionBook::FillRefund(const BaseGLOBALTRANS_LIB& from, const RefundEntry& in,
                                 BaseGLOBALTRANS_LIB& refund) const {
    CopyCard(from, refund);
    refund.SettlAmt.SetCents(static_cast<std::int32_t>(in.amount.Count()));
    refund.AuthAmt_100.SetCents(static_cast<std::int32_t>(in.amount.Count()));
    refund.PatientName = in.patientName.c_str();
    refund.LinkedTransId.SetValue(in.linkedId);
    refund.strAccountID = in.accountId.c_str();
    refund.TransType = "Return";
    // The Canadian refund carries the charge's PNRef in place of the United States fixed reference
    // and answer fields.
    refund.PNRef.SetValue(from.PNRef.Value());
    refund.ProviderId.SetValue(static_cast<std::uint16_t>(in.merchantId));
    refund.SequenceNo.SetValue(in.sequence);
    refund.InvoiceId =
        RefundInvoiceId(refund.ProviderId.Value(), refund.FName.GetText(), refund.LName.GetText(),
                        in.accountId, in.linkedId, refund.SequenceNo.Value())
            .c_str();
    refund.Date.SetDate(SYSDATE::Today());
    refund.Time.SetValue(NowHhmmss());
}

NewSaleEnd TransactionBook::EndNewSale(const std::string& dataPath, CardTransactionRec& held,
                                       std::uint32_t id, bool approved) const {
    // A sale is kept when it is approved, or when its id is in the sent-without-answer set for
    // this data path and country. In both cases only the held lock is dropped, and the result
    // tells the two cases apart.
    if (approved || SentWithoutAnswer(dataPath, country_).count(id) != 0) {
        if (held.LockHeld() != 0) held.UnlockRecord();
        return approved ? NewSaleEnd::Approved : NewSaleEnd::AwaitingCheck;
    }
    // While `held` still holds its lock, the declined record is deleted through it. A failed
    // delete is logged and the record stays, yet the result is still Removed.
    if (held.LockHeld() != 0) {
        if (held.Delete() != 1)
            WriteVitalLog(
                FormatText("Cannot delete the declined sale LinkedTrans- %u, it stays\n", id));
        held.UnlockRecord();
        return NewSaleEnd::Removed;
    }
    // Without the lock, the record is found again by linked id in a fresh record of the country.
    // If it is not found, there is nothing to delete. A refused lock is logged and leaves the
    // record in place. Every path here returns Removed.
    CountryRecord sale(country_);
    if (!sale.FindLinked(id)) return NewSaleEnd::Removed;
    CardTransactionRec& record = sale.Record();
    if (record.LockRecord() == 0) {
        WriteVitalLog(FormatText("Cannot lock the declined sale LinkedTrans- %u, it stays\n", id));
        return NewSaleEnd::Removed;
    }
    record.Delete();
    record.UnlockRecord();
    return NewSaleEnd::Removed;
}

std::string RefundInvoiceId(unsigned merchantId, const std::string& firstName,
                            const std::string& lastName, const std::string& account,
                            std::uint32_t linkedId, unsigned sequence) {
    // The joined name is trimmed. With both names blank the joined text is one space, which trims
    // to empty, so the id falls back to today's date as MM/DD/YYYY, for example "03/07/2024".
    const std::string name = Trimmed(firstName + " " + lastName);
    if (name.empty()) {
        const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
        return FormatText("%02d/%02d/%04d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
    }
    // The id is the merchant id in decimal, the NameCode of the name, the account text as given,
    // then "linked-sequence". Merchant 12, account "5678", linked 901 and sequence 34 give "12" +
    // code + "5678" + "901-34".
    return FormatText("%u", merchantId) + CAuthorizationService::NameCode(name) + account +
           FormatText("%d-%d", static_cast<int>(linkedId), static_cast<int>(sequence));
}

}  // namespace tekra
