/*
 * Default user reports of the plain-file layer. Each one fetches a resource text, formats it with
 * typed arguments, and shows it in an exclamation box under the library caption. `SetFileReports`
 * stores a replacement in a file-wide pointer, and `ActiveFileReports` returns that replacement
 * or, while the pointer is null, a function-local default instance.
 */
#include "QN_TEKRA/data/FileReports.h"

#include <initializer_list>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Resources.h"
#include "platform/text/wsprintf.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// Nothing here deletes the replacement, so whoever sets it keeps it alive until it is replaced or
// reset to null.
FileReports* g_reports = nullptr;

void ShowText(const std::string& text) {
    platform::MessageBox(text, CaptionText(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void ShowResource(std::uint32_t id, std::initializer_list<platform::FormatArg> args) {
    std::string text = ResourceText(id);
    if (text.empty()) return;  // an id without a text shows nothing
    ShowText(platform::FormatTyped(text, args));
}

}  // namespace

void FileReports::FileError(int errorNumber, const std::string& path,
                            const std::string& systemText) {
    ShowResource(kMsgFileError, {errorNumber, path, systemText});
}

void FileReports::CloseError(const std::string& path, const std::string& systemText) {
    ShowResource(kMsgCloseFailed, {path, systemText});
}

void FileReports::TempNameError() {
    ShowResource(kMsgTempNameFailed, {});
}

void FileReports::AccessFlagsError(const std::string& path) {
    // The system-error message file supplies this text once it is plugged in.
    ShowText("Error No. 42901. The file " + path + " cannot be opened with these access flags.");
}

bool FileReports::AskRetry(const std::string& path) {
    // The first text is formatted with the path. The second is appended as it stands, after a
    // blank line.
    std::string text = platform::FormatTyped(ResourceText(kMsgFileInUse), {path}) + "\n\n" +
                       ResourceText(kMsgFileLockedRetry);
    int answer =
        platform::MessageBox(text, CaptionText(), platform::MB_YESNO | platform::MB_ICONQUESTION);
    // Any answer other than Yes, including closing the box, counts as no retry.
    return answer == platform::IDYES;
}

FileReports& ActiveFileReports() {
    static FileReports fallback;
    return g_reports != nullptr ? *g_reports : fallback;
}

void SetFileReports(FileReports* reports) {
    g_reports = reports;
}

}  // namespace tekra
