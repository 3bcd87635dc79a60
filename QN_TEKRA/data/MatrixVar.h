#pragma once
// `MatrixVar` (type 36): a provider's month as a bit matrix, one row per day.
//
// Stored form (558 bytes, copied unchanged to and from the record):
//
// clang-format off
// | offset      | size | meaning                                            |
// |-------------|------|----------------------------------------------------|
// | 18 r        | 18   | row r (day r + 1, r from 0 to 30): 144 bits, bit b |
// |             |      | in byte b / 8 under the mask 0x80 >> (b mod 8)     |
// clang-format on
//
// `Equals` compares the bytes in order as unsigned values and answers -1, 0
// or 1 at the first difference; the text form is empty, and parsing a text
// changes nothing.
#include <array>
#include <cstdint>

#include "QN_TEKRA/data/DBVar.h"

namespace tekra {

class MatrixVar : public DBVar {
  public:
    static constexpr int kRows = 31;
    static constexpr int kRowBytes = 18;
    static constexpr int kBits = kRowBytes * 8;
    static constexpr int kStoredWidth = kRows * kRowBytes;
    // The bit index that names a whole row.
    static constexpr int kWholeRow = -1;

    MatrixVar() { bytes_.fill(0); }

    // Sets (`on`) or clears bit `bit` of row `row`; `kWholeRow` sets or
    // clears all 18 bytes of the row. A row outside 0-30 or a bit outside
    // 0-143 changes nothing.
    void SetBit(int row, int bit, bool on);
    // Whether bit `bit` of row `row` is set; false outside the matrix.
    bool TestBit(int row, int bit) const;
    const std::array<unsigned char, kStoredWidth>& Bytes() const { return bytes_; }

    String Format() const override { return String(); }
    void Parse(const String&) override {}
    // At most the width, at most 558 bytes.
    void ToRecord(unsigned char* field, int width) const override;
    void FromRecord(unsigned char* field, int width) override;
    void Clear() override { bytes_.fill(0); }
    int TypeId() const override { return kTypeMatrix; }
    int Size() const override { return kStoredWidth; }
    std::unique_ptr<DBVar> Clone() const override { return std::make_unique<MatrixVar>(*this); }
    int Equals(const DBVar& other) const override;

  private:
    std::array<unsigned char, kStoredWidth> bytes_;
};

}  // namespace tekra
