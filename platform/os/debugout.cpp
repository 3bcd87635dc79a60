/*
 * Writes debugger text to standard error as raw bytes, adding no line end.
 */
#include "platform/os/debugout.h"

#include <cstdio>

namespace platform {

void OutputDebugString(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace platform
