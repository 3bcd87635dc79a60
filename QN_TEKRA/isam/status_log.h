#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The engine's status log "ENGSTAT.LOG" (current folder) and its stops.
//
// Entry layout: the local time as asctime() writes it (ending in a line break),
// a tab, the message, ": n" when n is not 0, and a line break. The file is
// opened for append for every entry.
#include <string>

namespace isam {

constexpr const char kStatusLogName[] = "ENGSTAT.LOG";

// The text of one entry at the current clock time.
std::string StatusEntryText(const std::string& message, long number);

// Writes an ordinary entry. When the log cannot be opened the failure box is
// shown (once per process) and the caller goes on: an ordinary event must not
// end the host process.
void WriteStatusLine(const std::string& message, long number = 0);

// Internal consistency stop: box "\n<text>\n", status line, exit with `code`
// (10 when the status log cannot be written). Never returns.
[[noreturn]] void InternalStop(int code);

// Catastrophic stop of the key layer: box with the four values and
// `eng_errcode`, exit 100. Never returns.
[[noreturn]] void CatastrophicStop(int module, int line, int file, unsigned long position);

}  // namespace isam
