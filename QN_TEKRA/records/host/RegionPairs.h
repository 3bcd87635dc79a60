#pragma once
// Index selection by region for the host files whose indexes come in pairs:
// a plain index and its "-GROUP" twin, whose key starts with the region and
// office. The pairs are places in the file's index table (never names:
// several files repeat an index name).
//
// Region 0xFFFF means the current one (`GroupIndexSetting`). The effective
// region 0 picks the plain index of a pair, any other region its "-GROUP"
// one; an index in no pair is kept.
#include <cstdint>
#include <span>

#include "QN_TEKRA/data/DBFile.h"

namespace tekra {

constexpr std::uint16_t kCurrentRegion = 0xFFFF;

struct RegionPair {
    int plain;
    int group;
};

struct RegionIndex {
    const IndexDefinition* index;
    std::uint16_t region;  // the effective region
};

RegionIndex MapIndexByRegion(const DBFile* file, const IndexDefinition& index, std::uint16_t region,
                             std::span<const RegionPair> pairs);

}  // namespace tekra
