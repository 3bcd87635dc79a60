#pragma once
// Settings that only the test suite may give through the environment: the
// scratch machine hive, the access check and its key. A build without the
// test switches (CMake option TEKRA_TEST_SWITCHES, off by default and in the
// package build) reads none of them: the places are the build's own.
#include <string>

namespace platform {

// The environment variable `name` when this build has the test switches on
// and it is set and not empty; "" otherwise.
std::string TestSwitch(const char* name);
// True when this build has the test switches on.
bool TestSwitchesOn();

}  // namespace platform
