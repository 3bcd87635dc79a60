/*
 * Reads and writes single bits and whole rows of a fixed byte array, copies the array unchanged to
 * and from a record field, and orders two matrices byte by byte.
 */
#include "QN_TEKRA/data/MatrixVar.h"

#include <algorithm>

namespace tekra {
namespace {

bool RowInRange(int row) {
    return row >= 0 && row < MatrixVar::kRows;
}
bool BitInRange(int bit) {
    return bit >= 0 && bit < MatrixVar::kBits;
}

}  // namespace

void MatrixVar::SetBit(int row, int bit, bool on) {
    if (!RowInRange(row)) return;
    // Rows lie 18 bytes apart: row 2 starts at byte 36.
    unsigned char* at = bytes_.data() + row * kRowBytes;
    if (bit == kWholeRow) {
        std::fill_n(at, kRowBytes, on ? 0xFF : 0x00);
        return;
    }
    if (!BitInRange(bit)) return;
    // Bits run from the high end of each byte: bit 10 lies in byte 1 under mask 0x20.
    const auto mask = static_cast<unsigned char>(0x80u >> (bit % 8));
    if (on)
        at[bit / 8] = static_cast<unsigned char>(at[bit / 8] | mask);
    else
        at[bit / 8] = static_cast<unsigned char>(at[bit / 8] & ~mask);
}

bool MatrixVar::TestBit(int row, int bit) const {
    if (!RowInRange(row) || !BitInRange(bit)) return false;
    return (bytes_[static_cast<std::size_t>(row * kRowBytes + bit / 8)] & (0x80u >> (bit % 8))) !=
           0;
}

void MatrixVar::ToRecord(unsigned char* field, int width) const {
    // A negative width copies nothing; a width over 558 copies 558 bytes.
    std::copy_n(bytes_.data(), std::clamp(width, 0, kStoredWidth), field);
}

void MatrixVar::FromRecord(unsigned char* field, int width) {
    std::copy_n(field, std::clamp(width, 0, kStoredWidth), bytes_.data());
}

int MatrixVar::Equals(const DBVar& other) const {
    const auto* same = dynamic_cast<const MatrixVar*>(&other);
    // A var of another type answers 0.
    if (same == nullptr) return 0;
    for (int i = 0; i < kStoredWidth; ++i) {
        const unsigned a = bytes_[static_cast<std::size_t>(i)];
        const unsigned b = same->bytes_[static_cast<std::size_t>(i)];
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

}  // namespace tekra
