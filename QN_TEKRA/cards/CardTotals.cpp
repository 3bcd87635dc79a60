/*
 * Sums card transactions into a grid of money rows (64-bit cents) and count rows, one column per
 * card brand plus MC & Visa and Total, and writes one column's texts into dialog controls. Each
 * `Add` overload reads a record's card type, amount and entry kind, then routes it to `AddCharge`,
 * `AddRefund` or `AddReturn`. Those feed `AddMoney` and `AddCount`, which always bump Total and,
 * for a known brand, also the brand column and, for Visa or MC, MC & Visa. `Text` formats a cell
 * and `Display` walks the rows in storage order.
 */
#include "QN_TEKRA/cards/CardTotals.h"

#include <cstdio>
#include <cstring>

#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "platform/window/dialog.h"

namespace tekra {

const char* const CardTotals::kRowLabels[kRowCount] = {"$ Swiped",     "$ Not Swiped", "Charges",
                                                       "Refund",       "Deposit",      "# Swiped",
                                                       "# Not Swiped", "# Charges"};

// Diners shares the MC column, so its amounts also reach MC & Visa; -1 makes the adders touch the
// Total column only.
int CardColumnOfType(int cardType) {
    switch (cardType) {
        case kCardVisa:
            return CardTotals::kVisa;
        case kCardMastercard:
        case kCardDiners:
            return CardTotals::kMC;
        case kCardAmex:
            return CardTotals::kAmEx;
        case kCardDiscover:
            return CardTotals::kDiscover;
        default:
            return -1;
    }
}

// Names come from the column, not the type, so a Diners card reads "MC".
const char* CardTypeName(int cardType) {
    switch (CardColumnOfType(cardType)) {
        case CardTotals::kVisa:
            return "Visa";
        case CardTotals::kMC:
            return "MC";
        case CardTotals::kDiscover:
            return "Disc";
        case CardTotals::kAmEx:
            return "AmEx";
        default:
            return "Unknown";
    }
}

void CardTotals::Reset() {
    for (auto& row : money_) row.fill(0);
    for (auto& row : counts_) row.fill(0);
}

// Callers pass only money rows (below kMoneyRows). Example: MC, 1250 cents adds 1250 to Total, MC
// and MC & Visa; brand -1 adds it to Total alone.
void CardTotals::AddMoney(Row row, int brand, bool visaOrMc, std::int64_t cents) {
    money_[row][kTotal] += cents;
    if (brand < 0) return;
    money_[row][brand] += cents;
    if (visaOrMc) money_[row][kMCVisa] += cents;
}

void CardTotals::AddCount(Row row, int brand, bool visaOrMc) {
    // Count rows are stored after the money rows, so kSwipedCount (row 5) lands at index 0; `row`
    // must be a count row.
    auto& counts = counts_[row - kMoneyRows];
    ++counts[kTotal];
    if (brand < 0) return;
    ++counts[brand];
    if (visaOrMc) ++counts[kMCVisa];
}

namespace {
// A void ("59") or a reversed transaction (code "5A", response "XX").
bool IsVoided(const BaseVISANETTRANS_LIB& record) {
    const char* code = record.Code.GetText();
    if (std::strcmp(code, "59") == 0 || std::strcmp(code, "5A") == 0) return true;
    const char* response = record.ResponseCode.GetText();
    return std::strcmp(response, "XX") == 0;
}
bool IsVisaOrMc(int brand) {
    return brand == CardTotals::kVisa || brand == CardTotals::kMC;
}
}  // namespace

// Example: a swiped Visa charge of 1000 cents adds 1000 to "$ Swiped", "Charges" and "Deposit" in
// Visa, MC & Visa and Total, and 1 to "# Swiped" and "# Charges" in the same columns.
void CardTotals::AddCharge(int cardType, std::int64_t cents, bool swiped) {
    const int brand = CardColumnOfType(cardType);
    const bool v = IsVisaOrMc(brand);
    AddMoney(kCharges, brand, v, cents);
    AddMoney(kDeposit, brand, v, cents);
    AddMoney(swiped ? kSwipedAmount : kNotSwipedAmount, brand, v, cents);
    AddCount(swiped ? kSwipedCount : kNotSwipedCount, brand, v);
    AddCount(kChargeCount, brand, v);
}

void CardTotals::AddRefund(int cardType, std::int64_t cents, bool swiped) {
    const int brand = CardColumnOfType(cardType);
    const bool v = IsVisaOrMc(brand);
    AddMoney(kRefund, brand, v, cents);
    // A refund is subtracted from Deposit so that Deposit stays charges minus refunds.
    AddMoney(kDeposit, brand, v, -cents);
    // "# Charges" counts what "Charges" sums: a refund is no charge.
    AddCount(swiped ? kSwipedCount : kNotSwipedCount, brand, v);
}

// Same money moves as a refund, but a gateway return touches no count row.
void CardTotals::AddReturn(int cardType, std::int64_t cents) {
    const int brand = CardColumnOfType(cardType);
    const bool v = IsVisaOrMc(brand);
    AddMoney(kRefund, brand, v, cents);
    AddMoney(kDeposit, brand, v, -cents);
}

// The card type is returned even when the record adds nothing, such as a void.
int CardTotals::Add(const BaseVISANETTRANS_LIB& record) {
    const int type = GetCardTypeFromNumber(record.AcctNo);
    const std::int64_t cents = record.AuthAmt.Cents();
    // 'X' marks a hand-keyed account; every other source code counts as swiped.
    const bool swiped = record.AcctDataSourceCode.Value() != 'X';
    const char* code = record.Code.GetText();
    if (std::strcmp(code, "54") == 0 || std::strcmp(code, "56") == 0) {
        AddCharge(type, cents, swiped);
    } else if (!IsVoided(record)) {
        AddRefund(type, cents, swiped);
    }
    return type;
}

int CardTotals::Add(const BaseGLOBALTRANS_LIB& record) {
    const int type = GetCardTypeFromNumber(record.CardNum);
    const std::int64_t cents = record.AuthAmt_100.Cents();
    const bool swiped = std::strcmp(record.EntryMode.GetText(), kManualEntryMode) != 0;
    const char* kind = record.TransType.GetText();
    // Any other transaction type adds nothing.
    if (std::strcmp(kind, "Sale") == 0 || std::strcmp(kind, "Force") == 0) {
        AddCharge(type, cents, swiped);
    } else if (std::strcmp(kind, "Return") == 0) {
        AddReturn(type, cents);
    }
    return type;
}

std::string CardTotals::Text(Row row, Column column) const {
    char text[32];
    if (row < kMoneyRows) {
        // "%.2lf" of cents / 100, in whole numbers so that no sum loses a cent.
        const std::int64_t cents = Cents(row, column);
        // The magnitude is taken unsigned so the most negative value does not overflow on
        // negation; e.g. -1205 cents prints "-12.05".
        const std::uint64_t magnitude =
            cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
        std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "",
                      static_cast<unsigned long long>(magnitude / 100),
                      static_cast<unsigned long long>(magnitude % 100));
    } else {
        std::snprintf(text, sizeof text, "%u", Count(row, column));
    }
    return text;
}

// Example: column kMC with firstId 3077 fills "$ Swiped" at 3077 through "# Charges" at 3084.
void CardTotals::Display(platform::Dialog& dialog, Column column, int firstId) const {
    for (int row = 0; row < kRowCount; ++row) {
        dialog.SetDlgItemText(firstId + row, Text(static_cast<Row>(row), column));
    }
}

}  // namespace tekra
