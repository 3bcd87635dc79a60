#include "QN_TEKRA/data/FileReports.h"

#include <cstring>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Resources.h"
#include "platform/messagebox.h"

namespace tekra {

namespace {

FileReports* g_reports = nullptr;

void ShowText(const std::string& text) {
    platform::MessageBox(text, CaptionText(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void ShowResource(std::uint32_t id, const std::vector<std::string>& args) {
    std::string text = ResourceText(id);
    if (text.empty()) return;  // an id without a text shows nothing
    ShowText(FillResourceText(text, args));
}

}  // namespace

std::string FillResourceText(const std::string& text, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && std::strchr("-+ #0123456789.hlLqjzt", text[end]) != nullptr) {
            ++end;
        }
        if (end < text.size() && std::strchr("diouxXcsSeEfgGp", text[end]) != nullptr &&
            next < args.size()) {
            out += args[next++];
            i = end;
            continue;
        }
        out.push_back('%');
    }
    return out;
}

void FileReports::FileError(int errorNumber, const std::string& path,
                            const std::string& systemText) {
    ShowResource(kMsgFileError, {std::to_string(errorNumber), path, systemText});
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
    std::string text = FillResourceText(ResourceText(kMsgFileInUse), {path}) + "\n\n" +
                       ResourceText(kMsgFileLockedRetry);
    int answer =
        platform::MessageBox(text, CaptionText(), platform::MB_YESNO | platform::MB_ICONQUESTION);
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
