#pragma once
// The optional error log: a plain text file that is written only while its
// path is set (nothing in the library sets it; it is off by default).
//
// Entry written by WriteErrorLog (text mode: each "\n" reaches the disk as
// CR LF):
//
//   | part    | form                                                        |
//   |---------|-------------------------------------------------------------|
//   | header  | "%-10s %-8s HXWIN ERROR # %5u   Computer: %-20s\n": today in |
//   |         | the regional short-date style, the time in its compact      |
//   |         | 12-hour form (" 905a"), the number, the computer name (at   |
//   |         | most 15 characters)                                         |
//   | text 1  | "%19s %s": 19 blanks, a blank, the text; no line end        |
//   | text 2  | the same                                                    |
//
// Line written by ErrorLogPrintf:
//   "%-10s %-8s Computer: %-20s - %s\n" (date, time, computer, the text).
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/Prompts.h"

namespace tekra {

// The error-log path; empty (the default) turns the log off.
void SetErrorLogPath(const std::string& path);
const std::string& ErrorLogPath();

// Appends one entry (texts may be null). 1 when written; 0 when the log is
// off or the file could not be opened (the file layer reports that).
int WriteErrorLog(std::uint32_t number, const char* text1, const char* text2);

// Shows `shownText` (at most 127 characters) in an OK box, then writes
// `text` (at most 255 characters) to the log under `number`.
void ShowAndLogError(std::uint32_t number, const char* text, const char* shownText);

// Message `number` of "TEKRA.msg" formatted with the arguments (at most 255
// characters), shown in an OK box and written to the log under the number.
void ShowAndLogAppMessageArgs(std::uint32_t number, FormatArgs args);
template <class... Args>
void ShowAndLogAppMessage(std::uint32_t number, const Args&... args) {
    ShowAndLogAppMessageArgs(number, MakeFormatArgs(args...));
}

// Formats (at most 255 characters), shows it in an OK box, then appends one
// line to the log when it is on.
void ErrorLogPrintfArgs(std::string_view format, FormatArgs args);
template <class... Args>
void ErrorLogPrintf(std::string_view format, const Args&... args) {
    ErrorLogPrintfArgs(format, MakeFormatArgs(args...));
}

}  // namespace tekra
