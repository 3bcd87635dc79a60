#pragma once
// The United States card transactions the card benchmarks run on: a library
// folder of its own with the card-data keys and the settings of merchant
// 59999. `Grow` adds transactions numbered 1, 2 ... until there are `count`;
// transaction n is a sale ("54"), a refund ("CR") when n is a multiple of 5,
// of JANE HOLLOWAY's card kBenchCards[n % 4], n % 50000 cents, keyed when n
// is a multiple of 3, swiped otherwise; `vary` sets the rest (or overrides
// these) before the record is added.
#include <cstdint>
#include <filesystem>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "bench/library_folder.h"

inline const char* const kBenchCards[] = {"4111111111111111", "5500000000000004", "340000000000009",
                                          "6011000000000004"};

class BenchCardStore {
  public:
    // `folder`: the library folder's name in the temporary folder.
    explicit BenchCardStore(const char* folder) : library_(folder) {
        ready_ = library_.Open() && tekra::CardDataKeys();
        tekra::BuildSettings();
        tekra::Settings().MerchantId = tekra::kDefaultMerchantId;
    }
    // False once the folder could not be opened or an add failed.
    template <class Vary>
    bool Grow(std::uint32_t count, Vary&& vary) {
        while (ready_ && stored_ < count) {
            tekra::BaseVISANETTRANS_LIB record(
                *tekra::HostDBFile(tekra::HostFile::CreditcardTransaction));
            record.Reset();
            const std::uint32_t n = ++stored_;
            record.LinkedTransId.SetValue(n);
            record.Code = n % 5 == 0 ? "CR" : "54";
            record.AcctNo = kBenchCards[n % 4];
            record.FName = "JANE";
            record.LName = "HOLLOWAY";
            record.AuthAmt.SetCents(static_cast<std::int32_t>(n % 50000));
            record.AcctDataSourceCode.SetValue(n % 3 == 0 ? 'X' : 'D');
            vary(record, n);
            if (record.Add() != 1) ready_ = false;
            record.UnlockRecord();
        }
        return ready_;
    }

    const std::filesystem::path& Path() const { return library_.Path(); }

  private:
    BenchLibraryFolder library_;
    bool ready_ = false;
    std::uint32_t stored_ = 0;
};

// The cents of the unsettled transactions, read through the "NOT SETTLED"
// index: what a list of them costs without a window.
inline std::int64_t BenchPendingCents() {
    tekra::DBFile& file = *tekra::HostDBFile(tekra::HostFile::CreditcardTransaction);
    const tekra::IndexDefinition& pending = *tekra::IndexNamed(file, "NOT SETTLED");
    tekra::BaseVISANETTRANS_LIB record(file);
    std::int64_t cents = 0;
    for (std::int32_t at = record.FindFirst(pending, nullptr, nullptr); at > 0;
         at = record.FindNext(pending, false, nullptr, nullptr))
        cents += record.AuthAmt.Cents();
    return cents;
}
