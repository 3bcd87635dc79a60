// Read windows of an exclusive open: see read_window.h.
#include "QN_TEKRA/isam/read_window.h"

#include <algorithm>
#include <cstring>

namespace isam {

// Looks for a window holding the whole range; the tests use subtraction from the window's start,
// so `position + length` is never formed and cannot overflow. For example, a window at 1000 with
// 4096 valid bytes skips a read of 100 bytes at 5000: its offset is 4000, and only 96 bytes
// remain.
bool ReadWindows::Serve(std::uint64_t position, void* out, std::size_t length) {
    for (Window& window : windows_) {
        if (window.valid == 0 || position < window.start ||
            position - window.start > window.valid ||
            length > window.valid - (position - window.start)) {
            continue;
        }
        std::memcpy(out, window.bytes.data() + (position - window.start), length);
        // A hit marks the window as recently used and becomes the previous read, so `FollowsOn`
        // and `WindowStart` see the walk go on.
        window.lastUse = ++useClock_;
        backwards_ = position < lastPosition_;
        lastPosition_ = position;
        lastLength_ = length;
        return true;
    }
    return false;
}

bool ReadWindows::FollowsOn(std::uint64_t position, std::size_t length) {
    // Neighbours within a few records: deleted or foreign records between two
    // of a walk still count as a walk.
    const std::uint64_t reach = 4 * static_cast<std::uint64_t>(std::max(length, lastLength_));
    // The reach is four times the longer of the two reads. With 128-byte reads it is 512, so a
    // read at 1000 after one at 600 follows on. A zero `lastLength_` (first read, or after
    // `Clear`) never follows, nor does a repeat of the same position.
    const bool follows =
        lastLength_ != 0 && length <= kLongestWidened && position != lastPosition_ &&
        (position > lastPosition_ ? position - lastPosition_ : lastPosition_ - position) <= reach;
    // The previous read and the direction are updated whether or not the read follows on.
    backwards_ = position < lastPosition_;
    lastPosition_ = position;
    lastLength_ = length;
    return follows;
}

std::uint64_t ReadWindows::WindowStart(std::uint64_t position, std::size_t length) const {
    if (!backwards_) return position;
    const std::uint64_t end = position + length;
    // Going backwards, the window ends where the read ends. For example, a read of 200 bytes at
    // 40000 ends at 40200, so the window starts at 7432; near the file's start it is clamped to 0.
    return end > kWindowSize ? end - kWindowSize : 0;
}

// Takes the first empty window, otherwise the least recently used one. Its `valid` is 0 until
// `Keep`, so `Serve` ignores it while it fills.
std::uint8_t* ReadWindows::Take(std::uint64_t start) {
    Window* oldest = &windows_[0];
    for (Window& window : windows_) {
        if (window.valid == 0) {
            oldest = &window;
            break;
        }
        if (window.lastUse < oldest->lastUse) oldest = &window;
    }
    oldest->valid = 0;
    oldest->start = start;
    oldest->bytes.resize(kWindowSize);
    filling_ = oldest;
    return oldest->bytes.data();
}

void ReadWindows::Keep(std::size_t valid) {
    if (!filling_) return;
    // Without a pending `Take` this does nothing; the kept count never exceeds the buffer.
    filling_->valid = std::min(valid, kWindowSize);
    filling_->lastUse = ++useClock_;
    filling_ = nullptr;
}

void ReadWindows::Wrote(std::uint64_t position, const void* bytes, std::size_t length) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    for (Window& window : windows_) {
        if (window.valid == 0) continue;
        // Bytes past what the window read (the file growing) leave it as it is.
        const std::uint64_t end = std::min(position + length, window.start + window.valid);
        if (end <= window.start || position >= end) continue;
        const std::uint64_t from = std::max(position, window.start);
        std::memcpy(window.bytes.data() + (from - window.start), in + (from - position),
                    end - from);
    }
}

void ReadWindows::Clear() {
    for (Window& window : windows_) {
        window.valid = 0;
        window.bytes.clear();
        // Releases the buffers' memory. The zero `lastLength_` makes the next read a lone read.
        window.bytes.shrink_to_fit();
    }
    filling_ = nullptr;
    lastLength_ = 0;
}

}  // namespace isam
