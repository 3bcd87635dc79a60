#pragma once
// Numbered texts of the two message files in the data folder, "TEKRA.msg"
// (application messages) and "TEKRA_syserr.msg" (system errors), and the
// boxes that show them.
//
// File format, one message a line (CR LF or LF line ends; the last line may
// have none):
//
//   | part   | form                                                      |
//   |--------|-----------------------------------------------------------|
//   | number | decimal digits at the start of the line (none counts as 0)|
//   | gap    | white space                                               |
//   | text   | the rest of the line; "\n" (backslash, n) is a line break;|
//   |        | printf conversions take the caller's arguments            |
//
// The first line with the number wins. Texts are cut at 131 characters.
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/Prompts.h"

namespace tekra {

constexpr std::size_t kMessageTextLength = 131;

// Fills `out` with the text of message `number` of the file at `path` and
// returns it. An empty path gives an empty text. A file that cannot be opened
// gives "Error No. <n>. No error description available."; a file without the
// number "Error No. <n>. No error description found in message file <full
// path>.". The file is read through FStream (read, deny write, 512-byte
// buffer, with the retry question).
std::string& LookupMessageText(const std::string& path, std::uint32_t number, std::string& out);
std::string LookupMessageText(const std::string& path, std::uint32_t number);

// The message formatted with the arguments (bounded to 255 characters).
std::string FormatMessageText(const std::string& path, std::uint32_t number, FormatArgs args);

// Message `number` of the system-error file, formatted with the arguments, in
// an OK box; the box's result.
int SysErrMessageBoxArgs(std::uint32_t number, FormatArgs args);
// The same for the application file.
int AppMessageBoxArgs(std::uint32_t number, FormatArgs args);

template <class... Args>
void ShowSysErrMessage(std::uint32_t number, const Args&... args) {
    SysErrMessageBoxArgs(number, MakeFormatArgs(args...));
}
template <class... Args>
int SysErrMessageBox(std::uint32_t number, const Args&... args) {
    return SysErrMessageBoxArgs(number, MakeFormatArgs(args...));
}
template <class... Args>
void ShowAppMessage(std::uint32_t number, const Args&... args) {
    AppMessageBoxArgs(number, MakeFormatArgs(args...));
}
template <class... Args>
int AppMessageBox(std::uint32_t number, const Args&... args) {
    return AppMessageBoxArgs(number, MakeFormatArgs(args...));
}

// Routes the plain-file layer's reports through these routines: 8020, 8019
// and 8012 through ShowResourceMessage, the retry question through
// AskTwoResources (8013 with the path, 8009, Yes as default) and the refused
// access flags through system-error message 42901. The library's start-up
// calls it once.
void UseMessageFileReports();

}  // namespace tekra
