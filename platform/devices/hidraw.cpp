/*
 * Lists hidraw devices by reading each node's sysfs uevent and report descriptor, and reads their
 * input reports. Enumerate and HidDevice::Open both go through ActiveHidSource, so a source
 * installed with SetHidSource replaces both the listing and the opening of nodes. HidDevice keeps
 * the node's descriptor together with a non-blocking pipe: ReadReport polls both, and Interrupt
 * writes a byte into the pipe to end that wait from another thread. When the parsed layout uses no
 * report ids, ReadReport writes a 0 byte in front of each report, so callers always find an id at
 * byte 0.
 */
#include "platform/devices/hidraw.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Installed by SetHidSource and read atomically; null means the built-in sysfs source is used.
std::atomic<HidSource*> activeSource{nullptr};

// The whole of a small file (sysfs attributes); false when it cannot be read.
bool ReadSmallFile(const std::string& path, std::string& text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(n));
        // Reading stops once more than 1 MiB has been gathered, and the text kept so far is
        // returned.
        if (text.size() > (1u << 20)) break;
    }
    ::close(fd);
    // True when the loop ended on end of file or on the size cap, false when a read failed.
    return n >= 0;
}

bool ParseHex(const std::string& text, unsigned& value) {
    // At most 8 hex digits, so the value fits in 32 bits; any character left unparsed after the
    // digits rejects the text.
    if (text.empty() || text.size() > 8) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (end == nullptr || *end != '\0') return false;
    value = static_cast<unsigned>(v);
    return true;
}

}  // namespace

// Scans line by line and stops at the first line that begins with HID_ID=. All three fields must
// parse as hex, the bus included, although the bus is then discarded. Example:
// HID_ID=0003:00001234:00005678 gives vendor 0x1234 and product 0x5678.
bool ParseHidUevent(const std::string& text, unsigned& vendorId, unsigned& productId) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("HID_ID=", 0) != 0) continue;
        const std::string ids = line.substr(7);
        const std::size_t first = ids.find(':');
        // The second colon is searched for after the first. When the first is missing, the search
        // from 0 only keeps the expression valid, and the next line rejects the line.
        const std::size_t second = ids.find(':', first == std::string::npos ? 0 : first + 1);
        if (first == std::string::npos || second == std::string::npos) return false;
        unsigned bus = 0;
        return ParseHex(ids.substr(0, first), bus) &&
               ParseHex(ids.substr(first + 1, second - first - 1), vendorId) &&
               ParseHex(ids.substr(second + 1), productId);
    }
    // Reached only when there is no HID_ID= line at all.
    return false;
}

std::vector<HidDeviceInfo> SysfsHidSource::Enumerate() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(sysRoot_.c_str())) {
        // Only entries starting with hidraw are kept, which also leaves out . and ..
        while (const dirent* entry = ::readdir(dir))
            if (std::strncmp(entry->d_name, "hidraw", 6) == 0) names.push_back(entry->d_name);
        ::closedir(dir);
    }
    // hidraw2 before hidraw10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Shorter names come first, then names of equal length sort by text, so numbers under the
        // same prefix keep numeric order.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<HidDeviceInfo> devices;
    for (const std::string& name : names) {
        const std::string folder = sysRoot_ + "/" + name + "/device/";
        std::string uevent;
        std::string descriptor;
        HidDeviceInfo info;
        // A node whose uevent or descriptor can't be read or parsed is left out of the list; the
        // rest of the enumeration goes on.
        if (!ReadSmallFile(folder + "uevent", uevent) ||
            !ParseHidUevent(uevent, info.vendorId, info.productId) ||
            !ReadSmallFile(folder + "report_descriptor", descriptor) ||
            !ParseReportDescriptor(reinterpret_cast<const unsigned char*>(descriptor.data()),
                                   descriptor.size(), info.layout))
            continue;
        // Open is given the device node under devRoot_, not the sysfs folder.
        info.path = devRoot_ + "/" + name;
        devices.push_back(std::move(info));
    }
    return devices;
}

int SysfsHidSource::Open(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

HidSource& ActiveHidSource() {
    static SysfsHidSource* system = new SysfsHidSource;  // lives to process end
    // The pointer is loaded on each call, so a SetHidSource takes effect for the next Enumerate or
    // Open.
    HidSource* source = activeSource.load();
    return source ? *source : *system;
}

void SetHidSource(HidSource* source) {
    activeSource.store(source);
}

HidDevice::~HidDevice() {
    Close();
}

bool HidDevice::Open(const HidDeviceInfo& info) {
    // Reopening first releases the previous node and wake pipe.
    Close();
    const int fd = ActiveHidSource().Open(info.path);
    if (fd < 0) return false;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // errno is saved across close so that the caller sees pipe2's error.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    // hidraw leaves the id byte out when the descriptor declares no report ids, so ReadReport must
    // add it.
    prefixId_ = !info.layout.usesReportIds;
    return true;
}

void HidDevice::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    for (int& end : wake_) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

HidDevice::ReadResult HidDevice::ReadReport(unsigned char* buffer, std::size_t max,
                                            std::size_t* got) {
    *got = 0;
    // When the id byte must be added, max must be at least 2; with max of 1 there is no room for
    // report data.
    if (fd_ < 0 || max <= (prefixId_ ? 1u : 0u)) {
        errno = EINVAL;
        return ReadResult::Failed;
    }
    while (true) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ::poll(p, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Failed;
        }
        // The wake pipe is checked before the device, so an Interrupt wins even when a report is
        // also ready. Draining the pipe makes several Interrupts count as one.
        if (p[1].revents & POLLIN) {
            char drain[16];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
            return ReadResult::Interrupted;
        }
        // Example: a device without ids that sends 4 bytes gives a buffer of 00 followed by those
        // 4 bytes, and got is 5.
        const std::size_t skip = prefixId_ ? 1 : 0;
        if (prefixId_) buffer[0] = 0;
        const ssize_t n = ::read(fd_, buffer + skip, max - skip);
        if (n < 0) {
            // The node is non-blocking, so readiness that vanished before the read shows as
            // EAGAIN, and the wait starts again.
            if (errno == EAGAIN || errno == EINTR) continue;
            return ReadResult::Failed;
        }
        if (n == 0) {  // the device went away
            errno = ENODEV;
            return ReadResult::Failed;
        }
        *got = static_cast<std::size_t>(n) + skip;
        return ReadResult::Ok;
    }
}

void HidDevice::Interrupt() {
    // Before Open or after Close there is no pipe and nothing happens. A byte written while no
    // read is waiting makes the next ReadReport return Interrupted at once.
    if (wake_[1] >= 0) {
        const char byte = 1;
        (void)!::write(wake_[1], &byte, 1);
    }
}

}  // namespace platform
