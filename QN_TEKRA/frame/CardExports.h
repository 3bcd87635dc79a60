#pragma once
// What the card transaction exports (CardExports.cpp) and the silent
// exports (SilentExports.cpp) share.
#include <cstdint>
#include <memory>
#include <string>

#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"

namespace tekra {

// The card-data marks of a stored card: settlement date "01021850" (serial
// 1) and batch 2000.
constexpr std::uint16_t kCardDataSettleSerial = 1;
constexpr unsigned kCardDataBatch = 2000;

// The record set of a country mode: the United States record (mode 0) or
// the Canadian one (mode 1); neither for another mode.
class CountryRecord {
  public:
    explicit CountryRecord(int mode);
    bool Usable() const { return us_ || ca_; }
    BaseVISANETTRANS_LIB* Us() const { return us_.get(); }
    BaseGLOBALTRANS_LIB* Ca() const { return ca_.get(); }
    CardTransactionRec& Record() const;
    // Exact find of a linked id through "LINKED TRANS ID", without a lock.
    bool FindLinked(std::uint32_t id);

  private:
    std::unique_ptr<BaseVISANETTRANS_LIB> us_;
    std::unique_ptr<BaseGLOBALTRANS_LIB> ca_;
};

// True when a record of the linked id exists in the country's file.
bool LinkedIdExists(int mode, std::uint32_t id);

// The silent void of a United States transaction (the body of
// `ReverseTransaction` after its log line and refusals): the reversed
// amount in cents, or 0. `practiceAddress` null: none given.
std::int32_t ReverseLinkedTransaction(std::uint32_t id, const std::string& patientAddress,
                                      const char* practiceAddress);

// "$1,234.56" of cents.
std::string MoneyText(std::int64_t cents);

// The invoice id of a queued refund: merchant id, the name's five-character
// code, the responsible party, "<linked>-<sequence>"; today's date text when
// the name is empty ("12SmitJ5678901-34" for merchant 12, John Smith, 5678,
// 901 and 34).
std::string RefundInvoiceId(unsigned merchantId, const std::string& firstName,
                            const std::string& lastName, const std::string& account,
                            std::uint32_t linkedId, unsigned sequence);

// The invoice id of a queued sale (BatchExports.cpp): merchant id, the
// name's five-character code ("JSMIT" for JOHN SMITH, "JOHLI" for JOHN LI,
// "MADON" for MADONNA), the account, "<linked>-<sequence>"; MMDDYYYY and
// the 12-hour time ("%2d%02da") when the name is empty.
std::string BatchNameCode(const std::string& name);
std::string BatchInvoiceId(unsigned merchantId, const std::string& firstName,
                           const std::string& lastName, const std::string& account,
                           std::uint32_t linkedId, unsigned sequence);

}  // namespace tekra
