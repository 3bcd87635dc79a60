#pragma once
// What the card transaction exports (CardExports.cpp) and the silent
// exports (SilentExports.cpp) share.
#include <cstdint>
#include <string>

#include "QN_TEKRA/payments/TransactionBook.h"  // RefundInvoiceId
#include "QN_TEKRA/records/host/CountryRecord.h"

namespace tekra {

// The silent void of a United States transaction (the body of
// `ReverseTransaction` after its log line and refusals): the reversed
// amount in cents, or 0. `practiceAddress` null: none given.
std::int32_t ReverseLinkedTransaction(std::uint32_t id, const std::string& patientAddress,
                                      const char* practiceAddress);

// "$1,234.56" of cents.
std::string MoneyText(std::int64_t cents);

// The invoice id of a queued sale (BatchExports.cpp): merchant id, the
// name's five-character code ("JSMIT" for JOHN SMITH, "JOHLI" for JOHN LI,
// "MADON" for MADONNA), the account, "<linked>-<sequence>"; MMDDYYYY and
// the 12-hour time ("%2d%02da") when the name is empty.
std::string BatchNameCode(const std::string& name);
std::string BatchInvoiceId(unsigned merchantId, const std::string& firstName,
                           const std::string& lastName, const std::string& account,
                           std::uint32_t linkedId, unsigned sequence);

}  // namespace tekra
