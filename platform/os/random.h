#pragma once
// The runtime's pseudo-random generator: values 0 to 32767, each the high
// bits of a linear congruential step (seed * 214013 + 2531011), one
// sequence a process.
#include <cstdint>

namespace platform {

constexpr int kRandMax = 32767;

// Starts the sequence again from `seed`.
void srand(std::uint32_t seed);
// The next value of the sequence, 0 to `kRandMax`.
int rand();
// Seeds the sequence with the millisecond tick the first time only; later
// calls leave it running.
void SeedRandOnce();

}  // namespace platform
