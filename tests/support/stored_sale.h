#pragma once
// A United States or Canadian card transaction on file, written through its
// record class as the library writes it: the class packs the record and
// seals the card fields (card number, names, expiry, postal code) with the
// card-data cipher, so the file holds them only as the library stores them.
//
// The record starts as its class's `Reset` leaves it (today's dates, the
// defaults of a sale); only the fields a test names are set:
//
// | setter       | United States record       | Canadian record           |
// |--------------|----------------------------|---------------------------|
// | (linked id)  | LinkedTransId              | LinkedTransId             |
// | Kind / Code  | Code                       | TransType                 |
// | Merchant     | ProviderId                 | ProviderId                |
// | Amount       | AuthAmt and SettlAmt       | AuthAmt_100 and SettlAmt  |
// | AuthAmount   | AuthAmt                    | AuthAmt_100               |
// | Card         | AcctNo                     | CardNum                   |
// | Expiry       | ExpDate                    | ExpDate                   |
// | Postal       | ZipCode                    | Zip                       |
// | Holder       | FName, LName               | FName, LName              |
// | Patient      | PatientName                | PatientName               |
// | Account      | strAccountID               | strAccountID              |
// | Present      | CardholderIdCode           | CardholderIdCode          |
// | Keyed        | AcctDataSourceCode 'X'/'D' | EntryMode "MANUAL" / the  |
// |              |                            | swipe's, "MAGNETICSTRIPE" |
// | Authorized   | bAuthorized                | bAuthorized               |
// | Approval     | AuthCode                   | ApprovalCode              |
// | Date, Time   | Date, Time                 | Date, Time                |
// | Settled      | DateSettled (serial)       | SettleDate (serial)       |
// | Batch        | wBatchNum                  | wBatchNum                 |
// | Sequence     | SequenceNo                 | SequenceNo                |
// | Invoice      | strInvoiceId               | InvoiceId                 |
//
// `AnnHollowaysVisa` sets the holder, card, expiry and postal code of the
// card most tests store. Fields of one country only (a response code, a
// PNRef ...) are set with `UsFields` / `CanadianFields`.
//
// Header only: the programs that use it link the record classes; the
// support library links only the platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace testsupport {

// | kind    | United States `Code` | Canadian `TransType` |
// |---------|----------------------|----------------------|
// | kSale   | "54"                 | "Sale"               |
// | kRefund | "CR"                 | "Return"             |
// | kVoid   | "59"                 | "Void"               |
// | kForced | "56"                 | "Force"              |
enum class SaleKind { kSale, kRefund, kVoid, kForced };

class StoredSale {
  public:
    // A transaction of linked id `linked` in "CCtrans.dat" (VisaNet) or
    // "GTtrans.dat" (the Canadian gateway), which must be open.
    static StoredSale Us(std::uint32_t linked) {
        StoredSale sale;
        sale.us_ = std::make_unique<tekra::BaseVISANETTRANS_LIB>(
            *tekra::HostDBFile(tekra::HostFile::CreditcardTransaction));
        sale.us_->Reset();
        sale.us_->LinkedTransId.SetValue(linked);
        return sale;
    }
    static StoredSale Canadian(std::uint32_t linked) {
        StoredSale sale;
        sale.ca_ = std::make_unique<tekra::BaseGLOBALTRANS_LIB>(
            *tekra::HostDBFile(tekra::HostFile::GlobaltransportTransaction));
        sale.ca_->Reset();
        sale.ca_->LinkedTransId.SetValue(linked);
        return sale;
    }
    // The Canadian record when `canadian`, the United States one otherwise.
    static StoredSale Of(bool canadian, std::uint32_t linked) {
        return canadian ? Canadian(linked) : Us(linked);
    }
    // A keyed United States sale of $25.00 on Ann Holloway's Visa for the
    // default merchant (59999), nothing of its answer stored.
    static StoredSale KeyedUsSale(std::uint32_t linked) {
        StoredSale sale = Us(linked);
        sale.AnnHollowaysVisa()
            .Patient("Ann Holloway")
            .Kind(SaleKind::kSale)
            .Keyed()
            .Amount(2500)
            .Merchant(59999);
        return sale;
    }

    StoredSale& Kind(SaleKind kind) {
        static constexpr const char* kUs[] = {"54", "CR", "59", "56"};
        static constexpr const char* kCanadian[] = {"Sale", "Return", "Void", "Force"};
        const auto at = static_cast<int>(kind);
        return Code(us_ ? kUs[at] : kCanadian[at]);
    }
    // The kind as the record stores it, whatever it says ("5A", "CD" ...).
    StoredSale& Code(const std::string& code) {
        if (us_) us_->Code = code.c_str();
        if (ca_) ca_->TransType = code.c_str();
        return *this;
    }
    StoredSale& Merchant(std::uint16_t id) {
        if (us_) us_->ProviderId.SetValue(id);
        if (ca_) ca_->ProviderId.SetValue(id);
        return *this;
    }
    // Authorized and to settle.
    StoredSale& Amount(std::int32_t cents) {
        AuthAmount(cents);
        if (us_) us_->SettlAmt.SetCents(cents);
        if (ca_) ca_->SettlAmt.SetCents(cents);
        return *this;
    }
    StoredSale& AuthAmount(std::int32_t cents) {
        if (us_) us_->AuthAmt.SetCents(cents);
        if (ca_) ca_->AuthAmt_100.SetCents(cents);
        return *this;
    }
    // The card most tests store: ANN HOLLOWAY's Visa 4111111111111111,
    // expiry 1229, postal code 60601 (K1A0B1 in Canada).
    StoredSale& AnnHollowaysVisa() {
        Holder("ANN", "HOLLOWAY").Card("4111111111111111").Expiry("1229");
        return Postal(us_ ? "60601" : "K1A0B1");
    }
    // The card number in clear: the record class seals it as it writes.
    StoredSale& Card(const std::string& number) {
        if (us_) us_->AcctNo = number.c_str();
        if (ca_) ca_->CardNum = number.c_str();
        return *this;
    }
    StoredSale& Expiry(const std::string& mmyy) {
        if (us_) us_->ExpDate = mmyy.c_str();
        if (ca_) ca_->ExpDate = mmyy.c_str();
        return *this;
    }
    StoredSale& Postal(const std::string& code) {
        if (us_) us_->ZipCode = code.c_str();
        if (ca_) ca_->Zip = code.c_str();
        return *this;
    }
    StoredSale& Holder(const std::string& first, const std::string& last) {
        if (us_) {
            us_->FName = first.c_str();
            us_->LName = last.c_str();
        }
        if (ca_) {
            ca_->FName = first.c_str();
            ca_->LName = last.c_str();
        }
        return *this;
    }
    StoredSale& Patient(const std::string& name) {
        if (us_) us_->PatientName = name.c_str();
        if (ca_) ca_->PatientName = name.c_str();
        return *this;
    }
    StoredSale& Account(const std::string& id) {
        if (us_) us_->strAccountID = id.c_str();
        if (ca_) ca_->strAccountID = id.c_str();
        return *this;
    }
    StoredSale& Present(char code) {
        if (us_) us_->CardholderIdCode.SetValue(code);
        if (ca_) ca_->CardholderIdCode.SetValue(code);
        return *this;
    }
    // Keyed by hand, or read from the card's stripe (a Canadian record
    // then says `swipedMode`).
    StoredSale& Keyed(bool keyed = true, const char* swipedMode = "MAGNETICSTRIPE") {
        if (us_) us_->AcctDataSourceCode.SetValue(keyed ? 'X' : 'D');
        if (ca_) ca_->EntryMode = keyed ? tekra::kManualEntryMode : swipedMode;
        return *this;
    }
    StoredSale& Authorized(bool authorized = true) {
        if (us_) us_->bAuthorized.SetValue(authorized);
        if (ca_) ca_->bAuthorized.SetValue(authorized);
        return *this;
    }
    StoredSale& Approval(const std::string& code) {
        if (us_) us_->AuthCode = code.c_str();
        if (ca_) ca_->ApprovalCode = code.c_str();
        return *this;
    }
    StoredSale& Date(std::uint16_t serial) {
        if (us_) us_->Date.SetSerial(serial);
        if (ca_) ca_->Date.SetSerial(serial);
        return *this;
    }
    StoredSale& Time(std::uint32_t hhmmss) {
        if (us_) us_->Time.SetValue(hhmmss);
        if (ca_) ca_->Time.SetValue(hhmmss);
        return *this;
    }
    // Settled on the day of `serial` (0: not settled).
    StoredSale& Settled(std::uint16_t serial) {
        if (us_) us_->DateSettled.SetSerial(serial);
        if (ca_) ca_->SettleDate.SetSerial(serial);
        return *this;
    }
    StoredSale& Batch(std::uint16_t number) {
        if (us_) us_->wBatchNum.SetValue(number);
        if (ca_) ca_->wBatchNum.SetValue(number);
        return *this;
    }
    StoredSale& Sequence(std::uint16_t number) {
        if (us_) us_->SequenceNo.SetValue(number);
        if (ca_) ca_->SequenceNo.SetValue(number);
        return *this;
    }
    StoredSale& Invoice(const std::string& id) {
        if (us_) us_->strInvoiceId = id.c_str();
        if (ca_) ca_->InvoiceId = id.c_str();
        return *this;
    }
    // Fields of one country's record; the other country's record ignores
    // them.
    StoredSale& UsFields(const std::function<void(tekra::BaseVISANETTRANS_LIB&)>& set) {
        if (us_ && set) set(*us_);
        return *this;
    }
    StoredSale& CanadianFields(const std::function<void(tekra::BaseGLOBALTRANS_LIB&)>& set) {
        if (ca_ && set) set(*ca_);
        return *this;
    }

    // Adds the record and lets go of the lock the add leaves on it; its
    // position, 0 (and a test failure) when the add fails.
    std::int32_t Add() {
        tekra::CardTransactionRec& record =
            us_ ? static_cast<tekra::CardTransactionRec&>(*us_) : *ca_;
        const std::uint32_t linked = us_ ? us_->LinkedTransId.Value() : ca_->LinkedTransId.Value();
        const int added = record.Add();
        EXPECT_EQ(added, 1) << "linked id " << linked;
        if (added != 1) return 0;
        record.UnlockRecord();
        return record.Position();
    }

  private:
    StoredSale() = default;

    std::unique_ptr<tekra::BaseVISANETTRANS_LIB> us_;
    std::unique_ptr<tekra::BaseGLOBALTRANS_LIB> ca_;
};

}  // namespace testsupport
