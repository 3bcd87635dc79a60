#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// Read windows of a file opened exclusively. No other open may change such a
// file, so bytes read from it stay good until this open writes them. When a
// read follows on from the one before it (a walk through records in file
// order, forwards or backwards), the file is read in one transfer of up to
// `kWindowSize` bytes ahead in the walk's direction, and the records behind
// it come from memory. Every write of the open passes through `Wrote`, which
// copies the written bytes into the windows they meet; closing the handle
// drops the windows. Lone reads (lookups) are not widened.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace isam {

class ReadWindows {
  public:
    static constexpr std::size_t kWindowSize = 32 * 1024;
    // Reads longer than this are never widened.
    static constexpr std::size_t kLongestWidened = kWindowSize / 8;

    // Copies [position, position + length) into `out` when one window holds
    // all of it; false otherwise.
    bool Serve(std::uint64_t position, void* out, std::size_t length);
    // Notes a read at `position`; true when it follows on from the previous
    // read, so that a window is worth reading for it.
    bool FollowsOn(std::uint64_t position, std::size_t length);
    // Where the window for a following-on read at `position` starts: at the
    // read going forwards, ending with it going backwards.
    std::uint64_t WindowStart(std::uint64_t position, std::size_t length) const;
    // The buffer a window read goes into (kWindowSize bytes), then `Keep`
    // with the bytes the read gave.
    std::uint8_t* Take(std::uint64_t start);
    void Keep(std::size_t valid);
    // Bytes [position, position + length) were written to the file.
    void Wrote(std::uint64_t position, const void* bytes, std::size_t length);
    void Clear();

  private:
    struct Window {
        std::uint64_t start = 0;
        std::size_t valid = 0;  // 0: empty
        std::uint64_t lastUse = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::array<Window, 2> windows_;
    Window* filling_ = nullptr;
    std::uint64_t useClock_ = 0;
    std::uint64_t lastPosition_ = 0;
    std::size_t lastLength_ = 0;
    bool backwards_ = false;
};

}  // namespace isam
