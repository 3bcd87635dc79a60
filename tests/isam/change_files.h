#pragma once
// The two files of the atomic-change tests (a data file of 64-byte records
// and an index of their 24-byte keys, file numbers 0 and 1), and the record
// and key each test writes for an id.
#include <cstdint>
#include <vector>

namespace isam::test {

constexpr int kData = 0;
constexpr int kKeys = 1;
constexpr int kLength = 64;
constexpr int kKeyLength = 24;

inline void PutBig(std::uint8_t* p, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
}

inline std::uint32_t GetBig(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A record filled with a byte of its id and version: a torn record shows.
inline std::vector<std::uint8_t> Record(std::uint32_t id, std::uint32_t version = 0) {
    std::vector<std::uint8_t> r(kLength, static_cast<std::uint8_t>('a' + (id + 7 * version) % 26));
    r[0] = 'L';
    PutBig(r.data() + 4, id);
    PutBig(r.data() + 8, version);
    return r;
}

inline std::vector<std::uint8_t> Key(std::uint32_t id) {
    std::vector<std::uint8_t> k(kKeyLength, static_cast<std::uint8_t>('A' + id % 26));
    PutBig(k.data(), id);
    return k;
}

}  // namespace isam::test
