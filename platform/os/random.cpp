/*
 * Keeps one linear congruential sequence a process behind a mutex, seeded by srand or once from
 * the clock.
 */
#include "platform/os/random.h"

#include <mutex>

#include "platform/os/clock.h"

namespace platform {
namespace {

std::mutex randLock;
std::uint32_t randState = 1;
bool randSeeded = false;

}  // namespace

void srand(std::uint32_t seed) {
    std::lock_guard<std::mutex> hold(randLock);
    randState = seed;
    randSeeded = true;
}

int rand() {
    std::lock_guard<std::mutex> hold(randLock);
    randState = randState * 214013u + 2531011u;
    // Unsigned arithmetic wraps modulo 2^32, and bits 16 to 30 are returned: from state 1 the next
    // state is 2745024, which gives 41.
    return static_cast<int>((randState >> 16) & 0x7FFF);
}

void SeedRandOnce() {
    std::lock_guard<std::mutex> hold(randLock);
    if (randSeeded) return;
    randState = static_cast<std::uint32_t>(ActiveClock().SteadyMs());
    randSeeded = true;
}

}  // namespace platform
