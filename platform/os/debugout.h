#pragma once
// The debugger output of the desktop platform: standard error, never the
// transaction log.
#include <string>

namespace platform {

void OutputDebugString(const std::string& text);

}  // namespace platform
