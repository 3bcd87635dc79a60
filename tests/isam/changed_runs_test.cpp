// The runs a write alters, found eight bytes at a time, are those a walk
// byte by byte finds: over generated pairs of buffers (seeded), with
// differences sparse and dense, equal stretches just under, at and over the
// gap, and lengths that are not whole words.
#include "QN_TEKRA/isam/changed_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace isam::test {
namespace {

using Runs = std::vector<std::pair<std::size_t, std::size_t>>;

Runs ByteByByte(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                std::size_t gap) {
    Runs runs;
    const std::size_t length = before.size();
    std::size_t at = 0;
    while (at < length) {
        while (at < length && before[at] == after[at]) ++at;
        if (at == length) break;
        std::size_t end = at + 1;
        for (std::size_t same = 0; end < length; ++end) {
            same = before[end] == after[end] ? same + 1 : 0;
            if (same > gap) {
                end -= same - 1;
                break;
            }
        }
        runs.emplace_back(at, end);
        at = end;
    }
    return runs;
}

TEST(ChangedRunsTest, WordsAtATimeFindTheRunsABytewiseWalkFinds) {
    std::mt19937 random(8817u);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random() % 300;
        const std::size_t gap = round % 3 == 0 ? random() % 12 : 20;
        std::vector<std::uint8_t> before(length);
        for (auto& b : before) b = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> after = before;
        // Stretches altered, each a few bytes to a few dozen, apart by
        // about the gap.
        const int stretches = static_cast<int>(random() % 6);
        for (int s = 0; s < stretches && length > 0; ++s) {
            const std::size_t from = random() % length;
            const std::size_t span = 1 + random() % (round % 2 == 0 ? 4 : 40);
            for (std::size_t i = from; i < std::min(length, from + span); ++i) {
                // Now and then a byte written as it was.
                if (random() % 5 != 0) after[i] = static_cast<std::uint8_t>(before[i] + 1);
            }
        }
        Runs found;
        ForEachChangedRun(before.data(), after.data(), length, gap,
                          [&](std::size_t at, std::size_t end) { found.emplace_back(at, end); });
        ASSERT_EQ(found, ByteByByte(before, after, gap))
            << "round " << round << ", length " << length << ", gap " << gap;
    }
}

}  // namespace
}  // namespace isam::test
