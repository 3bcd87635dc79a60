#pragma once
// `DWLVar`: a signed 64-bit field (type 22), held as low and high 32-bit
// halves.
//
// Stored form:
//
// clang-format off
// | offset | size | meaning                           |
// |--------|------|-----------------------------------|
// | 0      | 4    | low half, little-endian           |
// | 4      | 4    | high half, little-endian          |
// clang-format on
//
// A narrower place in the image (width below 8) takes only its first width
// bytes; the bytes past it are neither written nor read. Text: "%lld" of the
// whole value. Parsing reads a 32-bit signed decimal and sign-extends it
// (2^40 formats as 1099511627776, which does not parse back to 2^40).
#include <cstdint>

#include "QN_TEKRA/data/DBVar.h"

namespace tekra {

class DWLVar : public DBVar {
  public:
    static constexpr int kStoredWidth = 8;
    static constexpr int kFieldSize = 16;

    DWLVar() = default;
    explicit DWLVar(std::int64_t value) { SetValue(value); }

    std::int64_t Value() const {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(high_) << 32) | low_);
    }
    void SetValue(std::int64_t value) {
        low_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
        high_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32);
    }
    std::uint32_t Low() const { return low_; }
    std::uint32_t High() const { return high_; }

    String Format() const override;
    void Parse(const String& text) override;
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { low_ = high_ = 0; }
    int TypeId() const override { return kTypeDWL; }
    int Size() const override { return kFieldSize; }
    std::unique_ptr<DBVar> Clone() const override { return std::make_unique<DWLVar>(*this); }
    int Equals(const DBVar& other) const override;
    // The whole value right-aligned in `width` characters.
    String FormatStyle(int width) const;
    // `format` is a printf format of the program's own that takes one long long.
    String FormatWith(const char* format) const;

  private:
    std::uint32_t low_ = 0;
    std::uint32_t high_ = 0;
};

}  // namespace tekra
