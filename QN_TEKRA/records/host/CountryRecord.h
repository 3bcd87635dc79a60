#pragma once
// `CountryRecord`: the card transaction record of a country, the one way to
// reach the United States record (`Country::Us`, mode 0,
// `BaseVISANETTRANS_LIB` of "CCtrans.dat") and the Canadian one
// (`Country::Canada`, mode 1, `BaseGLOBALTRANS_LIB` of "GTtrans.dat")
// alike. A processor mode of neither country, or a file that is not
// registered, gives no record: `Usable` is false and `Visit` runs nothing.
//
// Both files carry the same index table:
//
// | # | name                      | holds                                       |
// |---|---------------------------|---------------------------------------------|
// | 0 | "LINKED TRANS ID"         | every transaction                           |
// | 3 | "BY DATE-PROVIDER SETTLED"| settled and authorised: date, provider, id  |
// | 5 | "NOT SETTLED"             | authorised, not settled: by linked id       |
// | 6 | "BY PROVIDER NOT SETTLED" | neither settled nor authorised (the queue   |
// |   | (the second of the name)  | of stored authorizations): provider, id     |
//
// The members both records name alike (LinkedTransId, ProviderId,
// SequenceNo, wBatchNum, bAuthorized, Date, PatientName, strAccountID,
// FName, LName, ExpDate, SettlAmt ...) are used on the record `Visit`
// passes; those the two name differently are reached through these:
//
// | meaning             | United States  | Canada               | reached by           |
// |---------------------|----------------|----------------------|----------------------|
// | settlement date     | `DateSettled`  | `SettleDate`         | `SettledDateOf`      |
// | authorized amount   | `AuthAmt`      | `AuthAmt_100`        | `AuthorizedAmountOf` |
// | a refund            | `Code` "CR"    | `TransType` "Return" | `IsRefund`           |
// | awaiting settlement | authorized, no settlement date (both) | `IsPending`          |
// | a stored card       | the marks below (both)                | `IsStoredCard`       |
//
// A stored card (a card on file, never sent) is a record of either country
// marked with the settlement date "01021850" (serial day 1, its `Date` too)
// and batch 2000; its kind is `Code` "CD" (United States) or `TransType`
// "CaptureData" (Canada).
#include <cstdint>
#include <memory>

#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/Country.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {

constexpr const char kLinkedTransIdIndex[] = "LINKED TRANS ID";
constexpr const char kNotSettledIndex[] = "NOT SETTLED";
constexpr const char kSettledByDateIndex[] = "BY DATE-PROVIDER SETTLED";
constexpr const char kByProviderNotSettledIndex[] = "BY PROVIDER NOT SETTLED";

// The marks of a stored card; the date text is serial day 1's.
constexpr std::uint16_t kStoredCardSettleSerial = 1;
constexpr const char kStoredCardDateText[] = "01021850";
constexpr std::uint16_t kStoredCardBatch = 2000;
constexpr const char kStoredCardCode[] = "CD";
constexpr const char kStoredCardTransType[] = "CaptureData";

// The `nth` (from 0) index of `file` named `name`; null when there is none.
const IndexDefinition* NthIndexNamed(const DBFile& file, const char* name, int nth);

// The queue of stored authorizations: the second "BY PROVIDER NOT SETTLED".
const IndexDefinition* AuthorizationQueueIndex(const DBFile& file);

inline DateVar& SettledDateOf(BaseVISANETTRANS_LIB& r) {
    return r.DateSettled;
}
inline DateVar& SettledDateOf(BaseGLOBALTRANS_LIB& r) {
    return r.SettleDate;
}
inline const DateVar& SettledDateOf(const BaseVISANETTRANS_LIB& r) {
    return r.DateSettled;
}
inline const DateVar& SettledDateOf(const BaseGLOBALTRANS_LIB& r) {
    return r.SettleDate;
}

inline DollarVar& AuthorizedAmountOf(BaseVISANETTRANS_LIB& r) {
    return r.AuthAmt;
}
inline DollarVar& AuthorizedAmountOf(BaseGLOBALTRANS_LIB& r) {
    return r.AuthAmt_100;
}
inline const DollarVar& AuthorizedAmountOf(const BaseVISANETTRANS_LIB& r) {
    return r.AuthAmt;
}
inline const DollarVar& AuthorizedAmountOf(const BaseGLOBALTRANS_LIB& r) {
    return r.AuthAmt_100;
}

bool IsRefund(const BaseVISANETTRANS_LIB& r);
bool IsRefund(const BaseGLOBALTRANS_LIB& r);

// Authorized and not settled: what the next settlement sends.
template <class Record>
bool IsPending(const Record& r) {
    return r.bAuthorized.Value() && SettledDateOf(r).IsEmpty();
}

// A settlement date and batch number that mark a stored card.
inline bool IsStoredCardMark(unsigned settleSerial, unsigned batch) {
    return settleSerial == kStoredCardSettleSerial && batch == kStoredCardBatch;
}
template <class Record>
bool IsStoredCard(const Record& r) {
    return IsStoredCardMark(SettledDateOf(r).Serial(), r.wBatchNum.Value());
}

class CountryRecord {
  public:
    explicit CountryRecord(Country country);
    // The record of processor mode `mode` (ModeOf); none for another mode.
    explicit CountryRecord(int mode);
    bool Usable() const { return us_ || ca_; }
    BaseVISANETTRANS_LIB* Us() const { return us_.get(); }
    BaseGLOBALTRANS_LIB* Ca() const { return ca_.get(); }
    // The record of either country; only when `Usable`.
    CardTransactionRec& Record() const;
    // Exact find of a linked id through "LINKED TRANS ID", without a lock.
    bool FindLinked(std::uint32_t id);
    // Runs `visit` with the country's record; nothing when not `Usable`.
    template <class Visitor>
    void Visit(Visitor&& visit) {
        if (us_)
            visit(*us_);
        else if (ca_)
            visit(*ca_);
    }

  private:
    std::unique_ptr<BaseVISANETTRANS_LIB> us_;
    std::unique_ptr<BaseGLOBALTRANS_LIB> ca_;
};

// True when a record of the linked id exists in the country's file.
bool LinkedIdExists(Country country, std::uint32_t id);
bool LinkedIdExists(int mode, std::uint32_t id);

}  // namespace tekra
