/*
 * Writes timestamped entries to the status log and ends the process on internal or catastrophic
 * failures. An ordinary entry returns to its caller even when the log cannot be appended. Both
 * stops show a message box, send the text to the debugger output and exit. The error code they
 * report comes from the calling thread's current instance, or is 0 when there is none.
 */
#include "QN_TEKRA/isam/status_log.h"

#include <atomic>
#include <cstdio>

#include "QN_TEKRA/isam/engine_internal.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "platform/window/messagebox.h"

namespace isam {
namespace {

// Set by the first failed ordinary entry. exchange lets only one thread show the failure box, even
// when several fail at the same moment.
std::atomic<bool> g_failureShown{false};

// The engine formats its boxes into 256 bytes.
template <typename... Args>
std::string Format256(const char* format, Args... args) {
    // snprintf cuts longer text to 255 characters plus the terminator, so a long message cannot
    // overrun the box text.
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

bool AppendEntry(const std::string& message, long number) {
    return platform::AppendToFile(kStatusLogName, StatusEntryText(message, number));
}

void ShowLogFailure(const std::string& message, long number) {
    platform::MessageBox(Format256("\nEngine status log failure: %s (%d)\n", message.c_str(),
                                   static_cast<int>(number)),
                         "", platform::MB_OK);
}

// Stops also go to the platform's debugger output.
[[noreturn]] void Stop(const std::string& text, int code) {
    platform::DebugOutput(text);
    platform::ExitProcess(code);
}

int CurrentErrcode() {
    EngineInstance* inst = CurrentInstance();
    return inst ? inst->eng_errcode : 0;
}

}  // namespace

std::string StatusEntryText(const std::string& message, long number) {
    std::string text = platform::AsctimeText(platform::LocalTime(platform::ActiveClock().Now()));
    text += '\t';
    text += message;
    // With the default number of 0 the ": n" suffix is left out, and the entry is only the time, a
    // tab and the message.
    if (number != 0) text += ": " + std::to_string(number);
    text += '\n';
    return text;
}

void WriteStatusLine(const std::string& message, long number) {
    if (AppendEntry(message, number)) return;
    if (!g_failureShown.exchange(true)) ShowLogFailure(message, number);
}

void InternalStop(int code) {
    const std::string text = Format256("Unexpected internal ISAM engine error #%d (eng_errcode=%d)",
                                       code, CurrentErrcode());
    platform::MessageBox("\n" + text + "\n", "", platform::MB_OK);
    // When the stop's own entry cannot be appended, the failure box is shown without checking
    // g_failureShown, and the exit code becomes 10 instead of the caller's code.
    if (!AppendEntry(text, 0)) {
        ShowLogFailure(text, 0);
        Stop(text, 10);
    }
    Stop(text, code);
}

void CatastrophicStop(int module, int line, int file, unsigned long position) {
    const std::string text = Format256("\nengcatend: M%d L%d F%d P%lxx  ErrorCode=%d\n", module,
                                       line, file, position, CurrentErrcode());
    platform::MessageBox(text, "", platform::MB_OK);
    Stop(text, 100);
}

}  // namespace isam
