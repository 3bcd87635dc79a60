#pragma once
// `CardTotals`: the totals grid by card column that the pending list and the
// settlement reports share. It is never stored.
//
// Rows, in storage order (what the reports and the display walk):
//
// | row | label          | kind  | content                                  |
// |-----|----------------|-------|------------------------------------------|
// | 0   | "$ Swiped"     | money | charges whose card was read from a stripe|
// | 1   | "$ Not Swiped" | money | charges keyed by hand                    |
// | 2   | "Charges"      | money | all charges                              |
// | 3   | "Refund"       | money | all refunds (positive amounts)           |
// | 4   | "Deposit"      | money | charges less refunds                     |
// | 5   | "# Swiped"     | count | swiped transactions                      |
// | 6   | "# Not Swiped" | count | keyed transactions                       |
// | 7   | "# Charges"    | count | charges (what "Charges" sums)            |
//
// Columns: 0 Visa, 1 MC, 2 MC & Visa (what Visa and MC receive), 3 Discover,
// 4 AmEx, 5 Total (everything). Money is kept in 64-bit cents and counts in
// 32 bits, so a year of transactions does not wrap; the texts are those of
// the record fields ("%.2lf" of cents / 100, "%u").
//
// Brand of a transaction by its card number's type: 1 Visa, 2 or 6 MC,
// 3 AmEx, 5 Discover; any other type is "Unknown" and is added to the Total
// column only, so that Total agrees with what settlement sends.
//
// United States record: `Code` "54" or "56" is a charge; a void (`Code`
// "59", or a reversed transaction: "5A" or `ResponseCode` "XX") nothing;
// any other code a refund, which moves "# Swiped" / "# Not Swiped" but not
// "# Charges" nor the "$ Swiped" / "$ Not Swiped" rows. Swiped: `AcctDataSourceCode` is not 'X'.
// Gateway record: `TransType` "Sale" or "Force" is a charge as above;
// "Return" moves money only (no counts); any other type nothing. Swiped:
// `EntryMode` is not "MANUAL".
//
// Display: column c goes into eight controls, first id + row, in storage
// order (the pending list uses 3069 + 8c).
#include <array>
#include <cstdint>
#include <string>

namespace platform {
class Dialog;
}

namespace tekra {

class BaseVISANETTRANS_LIB;
class BaseGLOBALTRANS_LIB;

// The brand column of a card type code, or -1 for an unknown brand.
int CardColumnOfType(int cardType);
// "Visa", "MC", "Disc", "AmEx" or "Unknown".
const char* CardTypeName(int cardType);

class CardTotals {
  public:
    enum Column { kVisa, kMC, kMCVisa, kDiscover, kAmEx, kTotal, kColumnCount };
    enum Row {
        kSwipedAmount,
        kNotSwipedAmount,
        kCharges,
        kRefund,
        kDeposit,
        kSwipedCount,
        kNotSwipedCount,
        kChargeCount,
        kRowCount
    };
    static constexpr int kMoneyRows = 5;
    static const char* const kRowLabels[kRowCount];

    CardTotals() { Reset(); }

    void Reset();
    // Adds one record; gives its card type code (GetCardTypeFromNumber).
    int Add(const BaseVISANETTRANS_LIB& record);
    int Add(const BaseGLOBALTRANS_LIB& record);

    // The operations behind the two adds, by brand code.
    void AddCharge(int cardType, std::int64_t cents, bool swiped);
    void AddRefund(int cardType, std::int64_t cents, bool swiped);
    void AddReturn(int cardType, std::int64_t cents);

    std::int64_t Cents(Row row, Column column) const { return money_[row][column]; }
    std::uint32_t Count(Row row, Column column) const { return counts_[row - kMoneyRows][column]; }
    // The cell as shown: money "%.2lf", counts "%u".
    std::string Text(Row row, Column column) const;
    // Column `column` into controls firstId + 0 .. firstId + 7.
    void Display(platform::Dialog& dialog, Column column, int firstId) const;

  private:
    void AddMoney(Row row, int brand, bool visaOrMc, std::int64_t cents);
    void AddCount(Row row, int brand, bool visaOrMc);

    std::array<std::array<std::int64_t, kColumnCount>, kMoneyRows> money_{};
    std::array<std::array<std::uint32_t, kColumnCount>, kRowCount - kMoneyRows> counts_{};
};

}  // namespace tekra
