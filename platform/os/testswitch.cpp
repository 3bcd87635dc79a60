#include "platform/os/testswitch.h"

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

}  // namespace platform
