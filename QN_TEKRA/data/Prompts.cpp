/*
 * Builds the texts of the library's modal questions and notices and shows them in message boxes
 * titled with the application title. The yes/no routines assemble text from the caller, from
 * string resources or from the message file, optionally formatted with one text or number
 * argument, and join the pieces with a blank line. They then pass the text to AskBox, which cuts
 * it to 255 characters and turns the box's answer into 1 for Yes or 0 otherwise. The three-way
 * questions return the box's or dialog's own answer instead.
 */
#include "QN_TEKRA/data/Prompts.h"

#include "QN_TEKRA/data/FixedText.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/MessageFiles.h"
#include "QN_TEKRA/data/Resources.h"
#include "QN_TEKRA/data/String.h"
#include "QN_TEKRA/data/YesNoYesAllDialog.h"
#include "platform/text/cstring.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

constexpr std::size_t kTextBuffer = 256;
constexpr std::size_t kLookedUpBuffer = 128;
constexpr std::size_t kFormattedBuffer = 160;
constexpr const char kYNSuffix[] = "? (Y/N) : ";

std::string Cut(std::string text, std::size_t bufferSize) {
    // Keeps at most bufferSize - 1 characters, the room a NUL-terminated buffer of that size
    // leaves. A size of 256 keeps 255.
    if (text.size() > bufferSize - 1) text.resize(bufferSize - 1);
    return text;
}

std::string Formatted(std::string_view format, FormatArgs args, std::size_t bufferSize) {
    return platform::FormatTypedBounded(bufferSize, format, args);
}

// The resource text formatted with `number` when it is non-zero.
std::string ResourceWithNumber(std::uint32_t id, std::int32_t number) {
    std::string text = PromptResourceText(id);
    // A number of 0 is never substituted, and the resource text goes on unformatted.
    if (number == 0) return text;
    return platform::FormatTyped(text, {number});
}

int Show(const std::string& text, unsigned flags) {
    return platform::MessageBox(text, kApplicationTitle, flags);
}

// Yes/no box; 1 for Yes.
int AskBox(const std::string& text, std::uint32_t defaultYes) {
    unsigned flags = platform::MB_YESNO;
    // Only the low 16 bits decide the default. A value of 0x10000 counts as zero and makes No the
    // default.
    if ((defaultYes & 0xFFFF) == 0) flags |= platform::MB_DEFBUTTON2;
    // The box's Yes answer (6) becomes 1. No, or any other result, becomes 0.
    return Show(Cut(text, kTextBuffer), flags) == kAnswerYes ? 1 : 0;
}

}  // namespace

std::string PromptResourceText(std::uint32_t id) {
    return ResourceText(id);
}

std::string FormatOneArgument(const std::string& text, const char* argument) {
    if (!argument) return text;
    platform::CString out;
    platform::FormatString1(out, text.c_str(), argument);
    return out.str();
}

int MessageBoxPrintfArgs(std::string_view format, FormatArgs args) {
    return Show(Formatted(format, args, kTextBuffer), platform::MB_OK);
}

void ShowResourceMessageArgs(std::uint32_t id, FormatArgs args) {
    String text;
    if (!LoadResourceString(text, id)) return;
    MessageBoxPrintfArgs(text.GetText(), args);
}

void ShowNoticeMessage() {
    String text;
    text.LoadString(kMsgNotice);
    // The notice text is shown as loaded, with no formatting step.
    Show(Cut(text.GetText(), kTextBuffer), platform::MB_OK);
}

int AskYesNoText(const std::string& text) {
    return AskBox(text, 1);
}

int AskYesNoResource(std::uint32_t id, const char* argument) {
    return AskResource(id, 1, argument);
}

int AskQuestion(const std::string& text, const std::string& question, std::uint32_t defaultYes) {
    return AskBox(text + "\n\n" + question + "?", defaultYes);
}

int AskYN(const std::string& text, std::uint32_t defaultYes) {
    return AskBox(text + kYNSuffix, defaultYes);
}

int AskResource(std::uint32_t id, std::uint32_t defaultYes, const char* argument) {
    return AskBox(FormatOneArgument(PromptResourceText(id), argument), defaultYes);
}

int AskTwoResources(std::uint32_t firstId, std::uint32_t secondId, const char* firstText,
                    std::int32_t secondNumber, std::uint32_t defaultYes) {
    std::string first = PromptResourceText(firstId);
    if (firstText) first = platform::FormatTyped(first, {firstText});
    // For example, with secondNumber 3 the box shows the first resource text, a blank line, then
    // the second resource formatted with 3.
    return AskBox(first + "\n\n" + ResourceWithNumber(secondId, secondNumber), defaultYes);
}

int AskTextThenResource(const std::string& text, std::uint32_t id, std::int32_t number,
                        std::uint32_t defaultYes) {
    return AskBox(text + "\n\n" + ResourceWithNumber(id, number), defaultYes);
}

int AskResourceThenText(std::uint32_t id, const std::string& text, std::int32_t number,
                        std::uint32_t defaultYes) {
    return AskBox(ResourceWithNumber(id, number) + "\n\n" + text, defaultYes);
}

int ConfirmOnStatus187(int status, const char* text) {
    if (status != kStatusConfirm) return 0;
    if (!HasNonBlank(text)) return 1;
    return AskResourceThenText(kMsgCheckFollowing, text, 0, 1);
}

int AskAppMessageYNArgs(const std::string& text, std::uint32_t defaultYes, std::uint32_t skip,
                        std::uint32_t& number, FormatArgs args) {
    if ((skip & 0xFFFF) != 0) return 0;
    std::string looked;
    LookupMessageText(Context().messageFilePath, number, looked);
    // The cuts happen in this order: the looked-up text to 127, the formatted text to 159, and the
    // joined text to 255. AskBox then cuts the text plus the suffix to 255 again.
    std::string message = Formatted(Cut(looked, kLookedUpBuffer), args, kFormattedBuffer);
    message = Cut(message + "\n" + text, kTextBuffer);
    if (AskBox(message + kYNSuffix, defaultYes) != 1) return 0;
    // `number` is reset only on Yes. A No answer, or the skip path, leaves it as it was.
    number = 0;
    return 1;
}

int AskYesNoCancelText(const std::string& text) {
    // This returns the raw box result, with no mapping to 1 or 0.
    return Show(Cut(text, kTextBuffer), platform::MB_YESNOCANCEL);
}

int AskYesNoCancelResource(std::uint32_t id, const char* argument) {
    return AskYesNoCancelText(FormatOneArgument(PromptResourceText(id), argument));
}

int AskYesNoYesAll(const std::string& text) {
    CYesNoYesAllDialog dialog(text);
    dialog.DoModal();
    // The dialog's result is read after DoModal returns, so it reflects the button that closed it.
    return dialog.GetResult();
}

int AskYesNoYesAllResource(std::uint32_t id, const char* argument) {
    CYesNoYesAllDialog dialog(id, argument);
    dialog.DoModal();
    return dialog.GetResult();
}

}  // namespace tekra
