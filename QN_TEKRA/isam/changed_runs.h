#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The stretches a write alters of what a file held: what a kill-safe run
// saves of a covered stretch, and what a durable or deferred commit logs of
// an index's node.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace isam {

// Calls `run(at, end)` for each run of the `length` bytes where `after`
// differs from `before`, in order: equal bytes between two runs, `gap` or
// fewer, belong to the run (an entry's head costs as much as that many
// bytes). Eight bytes are compared at a time: a node written for a key or
// two is mostly as it was.
template <typename Run>
void ForEachChangedRun(const std::uint8_t* before, const std::uint8_t* after, std::size_t length,
                       std::size_t gap, Run&& run) {
    // Bit 8i of the difference of the words at `p` is byte i's (the first
    // byte is the lowest, whatever the machine's order).
    auto differ = [&](std::size_t p) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, before + p, 8);
        std::memcpy(&b, after + p, 8);
        std::uint64_t x = a ^ b;
        if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
        return x;
    };
    std::size_t at = 0;
    while (at < length) {
        while (at + 8 <= length) {
            const std::uint64_t x = differ(at);
            if (x != 0) {
                at += static_cast<std::size_t>(std::countr_zero(x)) / 8;
                break;
            }
            at += 8;
        }
        while (at < length && before[at] == after[at]) ++at;
        if (at == length) break;
        // The run ends where more than `gap` equal bytes begin: `streak`
        // equal bytes from `from` so far.
        std::size_t end = at + 1;
        std::size_t from = end;
        std::size_t streak = 0;
        bool ended = false;
        // Whole words only where equal bytes inside a word, between two
        // that differ (six at most), cannot end the run.
        while (!ended && gap >= 6 && end + 8 <= length) {
            const std::uint64_t x = differ(end);
            if (x == 0) {
                if (streak == 0) from = end;
                streak += 8;
                ended = streak > gap;
            } else {
                if (streak == 0) from = end;
                if (streak + static_cast<std::size_t>(std::countr_zero(x)) / 8 > gap) {
                    ended = true;
                } else {
                    streak = static_cast<std::size_t>(std::countl_zero(x)) / 8;
                    from = end + 8 - streak;
                    ended = streak > gap;
                }
            }
            if (!ended) end += 8;
        }
        for (; !ended && end < length; ++end) {
            if (before[end] != after[end]) {
                streak = 0;
                continue;
            }
            if (streak++ == 0) from = end;
            ended = streak > gap;
        }
        const std::size_t stop = ended ? from : length;
        run(at, stop);
        at = stop;
    }
}

}  // namespace isam
