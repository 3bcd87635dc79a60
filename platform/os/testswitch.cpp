/*
 * Reads test-only settings from the environment when the build defines TEKRA_TEST_SWITCHES;
 * otherwise each call gives empty, false or returns at once. TestFault and TestSkipsSyncs go
 * through TestSwitch, and TestHold blocks on a FIFO its switch names.
 */
#include "platform/os/testswitch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool TestSwitchesOn() {
#ifdef TEKRA_TEST_SWITCHES
    return true;
#else
    return false;
#endif
}

std::string TestSwitch(const char* name) {
    if (!TestSwitchesOn()) return std::string();
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool TestFault(const char* fault) {
    // Commas around list and name match whole items only: "a,folder-lock" becomes
    // ",a,folder-lock," and holds ",folder-lock,"; an unset switch leaves ",," and gives false.
    const std::string faults = "," + TestSwitch("TEKRA_TEST_FAULT") + ",";
    return faults.size() > 2 && faults.find("," + std::string(fault) + ",") != std::string::npos;
}

bool TestSkipsSyncs() {
    return TestSwitch("TEKRA_TEST_NO_SYNC") == "1";
}

void TestHold(const char* point) {
#ifdef TEKRA_TEST_SWITCHES
    const std::string hold = TestSwitch("TEKRA_TEST_HOLD");
    const std::string prefix = std::string(point) + ":";
    // The switch must be longer than "<point>:" so the FIFO path is not empty.
    if (hold.size() <= prefix.size() || hold.compare(0, prefix.size(), prefix) != 0) return;
    const std::string fifo = hold.substr(prefix.size());
    int fd;
    // Opening a FIFO for reading blocks until a writer opens it.
    do fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
    }
    ::close(fd);
#else
    (void)point;
#endif
}

}  // namespace platform
