#pragma once
// The running process: identity and exit.
#include <cstdint>
#include <string>

namespace platform {

// Ends the process at once with `code`, after flushing the standard streams.
// No static destructor runs (the caller may stop over a broken structure).
// Only the low 8 bits of `code` reach the parent here.
[[noreturn]] void ExitProcess(int code);

// The debugger output: one line of `text` to standard error (never the
// transaction log).
void DebugOutput(const std::string& text);

// Kernel thread id of the caller (gettid), kept per thread after the first
// call; a fork child sees its own.
std::int64_t CurrentThreadId();
std::int64_t ProcessId();
// Short host name (up to the first '.'), cut to `maxLength` characters.
std::string ComputerName(std::size_t maxLength);
// The current folder, or an empty text.
std::string CurrentDirectory();
// The machine's boot id (/proc/sys/kernel/random/boot_id): a new one at each
// start of the machine, so that what a process left on disk tells a power cut
// or a reboot from the death of a process. Read once; empty when unknown.
std::string BootId();
// Tests: the boot id from now on (empty: the machine's again).
void SetBootIdForTests(const std::string& id);
// When this machine started, in nanoseconds since 1970 as the wall clock
// reads it now (the clock less the time since the start); 0 when unknown.
std::int64_t BootTime();
// Tests: the machine's start from now on (0: the machine's own again).
void SetBootTimeForTests(std::int64_t nanoseconds);

}  // namespace platform
