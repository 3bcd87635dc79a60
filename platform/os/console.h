#pragma once
// The terminal of a command-line tool: secrets typed without echo.
#include <cstdio>
#include <string>

namespace platform {

// Writes `prompt` to standard error and reads one line from standard input,
// without echo when the input is a terminal (echo is restored afterwards).
// The line end is dropped. False at end of input or on a read error.
// The line is read straight from the descriptor (no stream buffer keeps a
// copy) into room that grows only by copies whose old room is wiped, so the
// caller's `WipeSecret` leaves no byte of it in memory.
bool ReadSecretLine(const std::string& prompt, std::string* line);

// Overwrites every byte `text` holds (its whole capacity) with zeros and
// empties it; the room stays allocated.
void WipeSecret(std::string& text);

}  // namespace platform

namespace platform {

// The process's standard output and input, for tools that talk to an
// operator. Tests (and a host without a console) put other streams in their
// place; null restores standard output or input.
void SetConsoleStreams(std::FILE* in, std::FILE* out);
// Writes `text` to the console's output and flushes it.
void WriteConsole(const std::string& text);
// Reads one line from the console's input (line end dropped). False at end of
// input or on a read error.
bool ReadConsoleLine(std::string* line);

}  // namespace platform
