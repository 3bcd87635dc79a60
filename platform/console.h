#pragma once
// The terminal of a command-line tool: secrets typed without echo.
#include <string>

namespace platform {

// Writes `prompt` to standard error and reads one line from standard input,
// without echo when the input is a terminal (echo is restored afterwards).
// The line end is dropped. False at end of input or on a read error.
bool ReadSecretLine(const std::string& prompt, std::string* line);

}  // namespace platform
