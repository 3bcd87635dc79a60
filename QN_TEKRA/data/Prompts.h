#pragma once
// Modal questions and notices of the data layer and the rest of the library.
//
// Boxes carry the application title. Texts from the caller, from string
// resources or from the message files are used as formats for the caller's
// further arguments by the platform's wvsprintf rules over a typed argument
// list (platform/text/wsprintf.h): a conversion with no argument, or of the wrong
// kind, shows literally. A finished text passed without arguments shows as
// it is but for "%%", which shows as one '%'. Built texts are cut to their
// buffers: 255 characters for a question or notice, 127 for a looked-up
// message and 159 for a formatted one in the message-file questions.
//
// Question routines take a default-button flag: non-zero (its low 16 bits)
// makes Yes the default, zero makes No the default.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "QN_TEKRA/data/String.h"
#include "platform/text/wsprintf.h"

namespace tekra {

constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;
constexpr int kAnswerYesToAll = 1000;

constexpr const char kApplicationTitle[] = "Norvale Electronic Payment Processing";

constexpr std::uint32_t kMsgNotice = 8014;
constexpr std::uint32_t kMsgCheckFollowing = 8021;
constexpr int kStatusConfirm = 187;

using FormatArgs = std::span<const platform::FormatArg>;

// One further argument as a typed value; data-layer Strings pass their text.
template <class T>
platform::FormatArg ToFormatArg(const T& value) {
    return platform::FormatArg(value);
}
inline platform::FormatArg ToFormatArg(const String& value) {
    return platform::FormatArg(value.GetText());
}

// Builds the typed list of a call's further arguments.
template <class... Args>
std::array<platform::FormatArg, sizeof...(Args)> MakeFormatArgs(const Args&... args) {
    return {ToFormatArg(args)...};
}

// The class library's one-argument formatting: "%1" becomes `argument`; a
// null argument leaves the text as it is.
std::string FormatOneArgument(const std::string& text, const char* argument);

// ---- notices ---------------------------------------------------------------

// Formats and shows an OK box; the box's result.
int MessageBoxPrintfArgs(std::string_view format, FormatArgs args);
template <class... Args>
int MessageBoxPrintf(std::string_view format, const Args&... args) {
    return MessageBoxPrintfArgs(format, MakeFormatArgs(args...));
}
// The same; returns 0.
template <class... Args>
int AlertPrintf(std::string_view format, const Args&... args) {
    MessageBoxPrintfArgs(format, MakeFormatArgs(args...));
    return 0;
}

// Formats string resource `id` with the arguments and shows it in an OK box;
// an id without a text shows nothing.
void ShowResourceMessageArgs(std::uint32_t id, FormatArgs args);
template <class... Args>
void ShowResourceMessage(std::uint32_t id, const Args&... args) {
    ShowResourceMessageArgs(id, MakeFormatArgs(args...));
}

// Shows message 8014 in an OK box.
void ShowNoticeMessage();

// ---- yes/no questions: 1 for Yes, else 0 -----------------------------------

int AskYesNoText(const std::string& text);
int AskYesNoResource(std::uint32_t id, const char* argument = nullptr);
// "%s\n\n%s?" of the two texts.
int AskQuestion(const std::string& text, const std::string& question, std::uint32_t defaultYes);
// "%s%s" of the text and "? (Y/N) : ".
int AskYN(const std::string& text, std::uint32_t defaultYes);
int AskResource(std::uint32_t id, std::uint32_t defaultYes, const char* argument = nullptr);
// First resource (formatted with `firstText` when given), a blank line, then
// the second (formatted with `secondNumber` when non-zero).
int AskTwoResources(std::uint32_t firstId, std::uint32_t secondId, const char* firstText,
                    std::int32_t secondNumber, std::uint32_t defaultYes);
int AskTextThenResource(const std::string& text, std::uint32_t id, std::int32_t number,
                        std::uint32_t defaultYes);
int AskResourceThenText(std::uint32_t id, const std::string& text, std::int32_t number,
                        std::uint32_t defaultYes);
// Status 187 with a non-blank text asks (8021, the text, Yes as default);
// status 187 otherwise answers 1 without asking; any other status 0.
int ConfirmOnStatus187(int status, const char* text);

// With `skip` (low 16 bits) non-zero: 0 without asking. Otherwise the text
// of message `number` of "TEKRA.msg" formatted with the arguments, a line
// break and `text`, asked as "%s? (Y/N) : ". Yes sets `number` to 0 and
// answers 1.
int AskAppMessageYNArgs(const std::string& text, std::uint32_t defaultYes, std::uint32_t skip,
                        std::uint32_t& number, FormatArgs args);
template <class... Args>
int AskAppMessageYN(const std::string& text, std::uint32_t defaultYes, std::uint32_t skip,
                    std::uint32_t& number, const Args&... args) {
    return AskAppMessageYNArgs(text, defaultYes, skip, number, MakeFormatArgs(args...));
}
// The same with the text of string resource `id`.
template <class... Args>
int AskAppMessageResourceYN(std::uint32_t id, std::uint32_t defaultYes, std::uint32_t skip,
                            std::uint32_t& number, const Args&... args);

// ---- three-way questions ----------------------------------------------------

// Yes/no/cancel box: 6, 7 or 2.
int AskYesNoCancelText(const std::string& text);
int AskYesNoCancelResource(std::uint32_t id, const char* argument = nullptr);
// The yes/no/yes-to-all dialog: 6, 7 or 1000 (7 when closed another way).
int AskYesNoYesAll(const std::string& text);
int AskYesNoYesAllResource(std::uint32_t id, const char* argument = nullptr);

// The text of string resource `id`; empty when there is none.
std::string PromptResourceText(std::uint32_t id);

template <class... Args>
int AskAppMessageResourceYN(std::uint32_t id, std::uint32_t defaultYes, std::uint32_t skip,
                            std::uint32_t& number, const Args&... args) {
    return AskAppMessageYNArgs(PromptResourceText(id), defaultYes, skip, number,
                               MakeFormatArgs(args...));
}

}  // namespace tekra
