#pragma once
// `TransactionBook`: the card transaction records of one country's set as
// the exports write them. A refund is a new record that copies the card and
// its holder from the charge it takes back:
//
// | field             | United States                | Canada                         |
// |-------------------|------------------------------|--------------------------------|
// | card and holder   | names, number, expiry, ZIP,  | names, number, expiry, ZIP,    |
// |                   | holder and source codes      | holder code, entry mode        |
// | kind              | `Code` "CR"                  | `TransType` "Return"           |
// | amounts           | the refund's (settled, auth.)| the refund's (settled, auth.)  |
// | reference         | `strRefNumber` "\xFF"        | the charge's `PNRef`           |
// | answer fields     | offline, ACI ' ', response   | none                           |
// |                   | "  ", AVS '0', source '9',   |                                |
// |                   | identifier 15 zeros, blank   |                                |
// |                   | validation code; authorized  |                                |
// | id, account, name | the entry's                  | the entry's                    |
// | merchant, number  | the entry's                  | the entry's                    |
// | invoice           | `RefundInvoiceId`            | `RefundInvoiceId`              |
// | date and time     | today, now (HHMMSS)          | today, now (HHMMSS)            |
//
// A card on file is a record with the marks `IsStoredCardMark` knows; the
// export (`MarkStoredCard`) and the capture dialog (`PrepareCapture`, then
// `FillCapturedCard`) write it as they always have:
//
// | field              | export, United States      | export, Canada                  |
// |--------------------|----------------------------|---------------------------------|
// | kind, batch        | `Code` "CD", 2000          | `TransType` "CaptureData", 2000 |
// | settlement date    | serial 1                   | serial 1                        |
// | Date               | serial 1                   | serial 1                        |
// | amounts            | 0                          | 0 (`TotalAmt_100` too)          |
// | authorized         | 1                          | 1                               |
// | DateCreated        | today                      | today                           |
// | Time               | hours and minutes times 100| not set                         |
// | ProviderId         | the merchant id when not 0 | not set                         |
//
// The dialog's record: the offline refund answer fields of the country
// (`PrepareCapture`), then the card, holder code '@', authorized, Date
// today, settlement date serial 1, amounts 0, batch 2000 and the kind.
//
// A silent sale of a card on file is a new record made from it:
//
// | field                 | United States                 | Canada                       |
// |-----------------------|-------------------------------|------------------------------|
// | names, number, expiry | the card on file's            | the card on file's           |
// | ZIP / postal code     | the card on file's, trailing white space cut                 |
// | kind                  | `Code` "56"                   | `TransType` "Sale"           |
// | CardholderIdCode      | 'N'                           | the card on file's           |
// | entry                 | `AcctDataSourceCode` 'X'      | `EntryMode` the card's       |
// | PatientName           | the entry's                                                  |
// | LinkedTransId,        | the entry's; amounts (settled and authorized) in cents;      |
// | amounts, account,     | not authorized                                               |
// | merchant              |                                                              |
// | Date, Time            | today; hours and minutes times 100                           |
//
// Before its sale the United States card on file takes 'N', 'X' and "CD",
// each change written back at once under the record's lock.
//
// The merchant's next transaction number and the merchant id are given by
// the caller, which holds the merchant's settings; the book reads no
// process-wide settings.
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/settings/Country.h"

namespace tekra {

// What a refund takes beside its charge.
struct RefundEntry {
    std::uint32_t linkedId = 0;  // the refund's own id
    Cents amount;                // the refund's amount
    std::string accountId;       // the responsible party
    std::string patientName;
    std::int32_t merchantId = 0;
    std::uint16_t sequence = 0;  // the merchant's next transaction number
};

// What a silent sale of a card on file takes beside the card.
struct SilentSaleEntry {
    std::uint32_t linkedId = 0;  // the sale's own id
    Cents amount;
    std::string accountId;  // the responsible party
    std::string patientName;
    std::int32_t merchantId = 0;
};

// A card as the capture dialog takes it, each text as it is stored.
struct CapturedCard {
    std::string number;
    std::string firstName;
    std::string lastName;
    std::string expiry;
    std::string zip;
};

// What the silent sale of a record just added came to.
enum class NewSaleEnd {
    Approved,       // kept, authorized
    Removed,        // declined or never sent: deleted (or left when it could not be)
    AwaitingCheck,  // its request may have reached the processor and no answer
                    // was stored: kept, its post marked, it waits for a check
};

class TransactionBook {
  public:
    explicit TransactionBook(Country country) : country_(country) {}
    Country GetCountry() const { return country_; }
    // A record of the country's set, for a new entry.
    CountryRecord NewRecord() const { return CountryRecord(ModeOf(country_)); }

    // `to` reset, then the card and its holder of `from` copied into it:
    // names, number, expiry, ZIP, holder code and the United States source
    // code or the Canadian entry mode.
    static void CopyCard(const BaseVISANETTRANS_LIB& from, BaseVISANETTRANS_LIB& to);
    static void CopyCard(const BaseGLOBALTRANS_LIB& from, BaseGLOBALTRANS_LIB& to);

    // `refund` reset and filled as the table says from `charge`; not added.
    void FillRefund(const BaseVISANETTRANS_LIB& charge, const RefundEntry& entry,
                    BaseVISANETTRANS_LIB& refund) const;
    void FillRefund(const BaseGLOBALTRANS_LIB& charge, const RefundEntry& entry,
                    BaseGLOBALTRANS_LIB& refund) const;

    // The marks of the United States card on file `card` before its silent
    // sale (see the table); a lock refused is logged ("Cannot Lock the
    // Visanet record") and that change not written.
    void MarkCardForSilentSale(BaseVISANETTRANS_LIB& card) const;
    // `sale` reset and filled as the table says from the card on file
    // `card`; not added.
    void FillSilentSale(const BaseVISANETTRANS_LIB& card, const SilentSaleEntry& entry,
                        BaseVISANETTRANS_LIB& sale) const;
    void FillSilentSale(const BaseGLOBALTRANS_LIB& card, const SilentSaleEntry& entry,
                        BaseGLOBALTRANS_LIB& sale) const;

    // The marks of a card on file exported for merchant `merchantId` (0:
    // none) with linked id `id`.
    void MarkStoredCard(CountryRecord& record, std::uint32_t id, std::int32_t merchantId) const;
    // The capture dialog's record: first the answer fields (`swiped`: the
    // card was read), then the card itself.
    void PrepareCapture(BaseVISANETTRANS_LIB& record, bool swiped) const;
    void PrepareCapture(BaseGLOBALTRANS_LIB& record, bool swiped) const;
    void FillCapturedCard(BaseVISANETTRANS_LIB& record, const CapturedCard& card,
                          std::uint32_t id) const;
    void FillCapturedCard(BaseGLOBALTRANS_LIB& record, const CapturedCard& card,
                          std::uint32_t id) const;

    // Ends the silent sale of the new record `held` (linked id `id`, locked
    // since its add; `approved` as the sale stored it) under that lock: an
    // approved sale is kept; one whose post waits for a check in
    // "CCAuthorized.jnl" is kept; any other is deleted, under the lock
    // (taken now when `held` no longer holds it). The lock is let go.
    // `dataPath`: the folder of the approval journal.
    NewSaleEnd EndNewSale(const std::string& dataPath, CardTransactionRec& held, std::uint32_t id,
                          bool approved) const;

  private:
    Country country_;
};

// The invoice id of a queued refund: merchant id, the name's five-character
// code, the responsible party, "<linked>-<sequence>"; today's date text when
// the name is empty ("12SmitJ5678901-34" for merchant 12, John Smith, 5678,
// 901 and 34).
std::string RefundInvoiceId(unsigned merchantId, const std::string& firstName,
                            const std::string& lastName, const std::string& account,
                            std::uint32_t linkedId, unsigned sequence);

}  // namespace tekra
