/*
 * Ties the headless user and the choice of backend to environment settings. One setting echoes
 * message boxes, status texts and failures to stderr; one reads and runs a script file; one saves
 * the run's record to a file, one line for each entry. A shared, locked choice makes the real
 * backend only once both of two things have happened: the environment asked for "gtk" and a
 * factory was registered. The two may come in either order.
 */
#include "platform/window/uienvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/window/headless.h"
#include "platform/window/script.h"
#include "platform/window/uibackend.h"

namespace platform {
namespace {

// Puts a backslash before quotes and backslashes, and writes a newline as \n, so an entry stays on
// one line. For example, a"b becomes "a\"b".
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// The word that begins each record line.
const char* KindName(RecordEntry::Kind kind) {
    switch (kind) {
        case RecordEntry::Kind::Opened:
            return "opened";
        case RecordEntry::Kind::Closed:
            return "closed";
        case RecordEntry::Kind::MessageBox:
            return "box";
        case RecordEntry::Kind::FileOpen:
            return "file";
        case RecordEntry::Kind::FolderBrowse:
            return "folder";
        case RecordEntry::Kind::PrintDialog:
            return "printdialog";
        case RecordEntry::Kind::PrintJob:
            return "print";
        case RecordEntry::Kind::PreviewPage:
            return "preview";
        case RecordEntry::Kind::Failure:
            return "failure";
        case RecordEntry::Kind::Flashed:
            return "flashed";
        case RecordEntry::Kind::StatusText:
            return "status";
    }
    return "?";
}

// A text on one line: its line ends as blanks.
std::string OneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\r') continue;
        line += c == '\n' ? ' ' : c;
    }
    return line;
}

// Only message boxes, status texts and failures are echoed; every other kind returns without
// output. The flush makes each line appear at once.
void Echo(const RecordEntry& entry) {
    std::string line;
    if (entry.kind == RecordEntry::Kind::MessageBox)
        line = "box: " + OneLine(entry.caption) + ": " + OneLine(entry.text) + "\n";
    else if (entry.kind == RecordEntry::Kind::StatusText)
        line = "status: " + OneLine(entry.caption) + ": " + OneLine(entry.text) + "\n";
    else if (entry.kind == RecordEntry::Kind::Failure)
        line = "failure: " + OneLine(entry.text) + "\n";
    else
        return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void UseEnvironmentEcho() {
    const char* echo = std::getenv(kUiEchoSetting);
    // Any non-empty value turns the echo on.
    if (echo == nullptr || *echo == '\0') return;
    Headless().SetObserver(Echo);
}

bool UseEnvironmentScript(std::string& error) {
    const char* path = std::getenv(kUiScriptSetting);
    // An unset or empty setting is not an error. A script that fails to read returns false with
    // `error` set, and nothing is run.
    if (path == nullptr || *path == '\0') return true;
    Script script;
    if (!Script::Read(path, script, error)) return false;
    Headless().Run(script);
    return true;
}

bool FollowScriptFile(const std::string& path, std::string& error) {
    Script script;
    if (!Script::Read(path, script, error)) return false;
    Headless().Follow(script);
    return true;
}

// Each entry becomes one line. The line holds the kind name; then the template id for opened and
// closed windows, otherwise the flags; then the result, the quoted caption and text, and id="text"
// for each control. Print entries add their detail, and every entry adds its drawn texts. For
// example: opened 9 1 "Choose" "".
std::string RecordText() {
    std::string text;
    for (const RecordEntry& entry : Headless().Record()) {
        const bool window =
            entry.kind == RecordEntry::Kind::Opened || entry.kind == RecordEntry::Kind::Closed;
        text += KindName(entry.kind);
        text +=
            ' ' + std::to_string(window ? static_cast<unsigned>(entry.templateId) : entry.flags);
        text += ' ' + std::to_string(entry.result);
        text += ' ' + Quoted(entry.caption) + ' ' + Quoted(entry.text);
        for (const RecordedControl& control : entry.controls) {
            text += ' ' + std::to_string(control.id) + '=' + Quoted(control.text);
        }
        if (entry.kind == RecordEntry::Kind::PrintDialog ||
            entry.kind == RecordEntry::Kind::PrintJob)
            text += ' ' + Quoted(entry.detail);
        for (const std::string& drawn : entry.texts) text += ' ' + Quoted(drawn);
        text += '\n';
    }
    return text;
}

namespace {

struct BackendChoice {
    std::mutex mutex;
    RealBackendFactory factory;
    bool wanted = false;  // "gtk" asked, not yet made
    std::function<void(const std::string&)> report;
};

BackendChoice& Choice() {
    // Never destroyed, so a call made during process exit still finds it.
    static BackendChoice* choice = new BackendChoice;  // lives to process end
    return *choice;
}

// Makes the real backend when it is both asked for and registered.
void MakeRealBackend(std::unique_lock<std::mutex>& lock) {
    BackendChoice& choice = Choice();
    if (!choice.wanted || !choice.factory) return;
    choice.wanted = false;
    RealBackendFactory factory = choice.factory;
    auto report = choice.report;
    lock.unlock();
    if (UiBackend* backend = factory(report)) SetUiBackend(backend);
}

}  // namespace

void RegisterRealBackend(RealBackendFactory factory) {
    std::unique_lock<std::mutex> lock(Choice().mutex);
    Choice().factory = std::move(factory);
    MakeRealBackend(lock);
}

// An empty setting or "headless" keeps the default. Any other name except "gtk" is reported, if
// there is a report function, and ignored. For "gtk", the backend is made now if a factory is
// already registered; otherwise RegisterRealBackend makes it later.
void UseEnvironmentBackend(std::function<void(const std::string&)> report) {
    const char* setting = std::getenv(kUiSetting);
    const std::string name = setting ? setting : "";
    if (name.empty() || name == "headless") return;
    if (name != "gtk") {
        if (report)
            report("user interface: unknown " + std::string(kUiSetting) + " \"" + name +
                   "\"; the dialogs run headless");
        return;
    }
    std::unique_lock<std::mutex> lock(Choice().mutex);
    Choice().wanted = true;
    Choice().report = std::move(report);
    MakeRealBackend(lock);
}

bool SaveEnvironmentRecord(std::string& error) {
    const char* path = std::getenv(kUiRecordSetting);
    // An unset or empty setting writes nothing and succeeds.
    if (path == nullptr || *path == '\0') return true;
    return SaveRecord(path, error);
}

bool SaveRecord(const std::string& pathText, std::string& error) {
    if (pathText.empty()) return true;
    const char* path = pathText.c_str();
    const std::string text = RecordText();
    // The file is created or truncated, and is readable by its owner alone.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The lambda reads errno when it is called. This is why each failure path calls it before
    // ::close, which could change errno.
    auto fail = [&](const char* what) {
        error = std::string(what) + " " + path + ": " + std::strerror(errno);
        return false;
    };
    if (fd < 0) return fail("cannot open");
    // An existing file keeps its mode on open: narrow it first.
    if (::fchmod(fd, 0600) != 0) {
        const bool failed = fail("cannot restrict");
        ::close(fd);
        return failed;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // A write interrupted by a signal is retried. Zero bytes written counts as a failure so
        // the loop cannot spin, and partial writes carry on from `written`.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const bool failed = fail("cannot write");
            ::close(fd);
            return failed;
        }
        written += static_cast<std::size_t>(n);
    }
    // A failed close is reported too, because buffered data may not have reached the file.
    if (::close(fd) != 0) return fail("cannot write");
    return true;
}

}  // namespace platform
