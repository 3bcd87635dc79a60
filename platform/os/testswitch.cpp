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

bool TestFault(const char* fault) {
    const std::string faults = "," + TestSwitch("TEKRA_TEST_FAULT") + ",";
    return faults.size() > 2 && faults.find("," + std::string(fault) + ",") != std::string::npos;
}

}  // namespace platform
