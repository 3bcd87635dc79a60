#pragma once
// `Cents`: an amount of money as a whole count of cents, and `CentsText`, the
// one text of an amount that the library shows, prints, logs and sends.
//
// | form     | 1234    | -1234    | 0       | for                               |
// |----------|---------|----------|---------|-----------------------------------|
// | `Plain`  | "12.34" | "-12.34" | "0.00"  | requests, lists, logs             |
// | `Dollar` | "$12.34"| "-$12.34"| "$0.00" | report totals                     |
// | `Refund` | "-12.34"| "--12.34"| "-0.00" | a refund's stored amount in a row |
//
// `Refund` puts a minus before the plain text whatever the sign: a refund is
// stored as a positive amount and shown as taken back.
#include <compare>
#include <cstdint>
#include <string>

namespace tekra {

class Cents {
  public:
    constexpr Cents() = default;
    constexpr explicit Cents(std::int64_t count) : count_(count) {}
    constexpr std::int64_t Count() const { return count_; }
    friend constexpr auto operator<=>(Cents, Cents) = default;

  private:
    std::int64_t count_ = 0;
};

enum class MoneyForm { Plain, Dollar, Refund };

// The sign first, then the magnitude as "<dollars>.<two digits>" (the most
// negative count too).
std::string CentsText(Cents amount, MoneyForm form = MoneyForm::Plain);

}  // namespace tekra
