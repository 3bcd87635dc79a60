/*
 * Starts a private Xvfb server for the GTK window tests and points this process's environment at
 * it, checks that helper tools are on PATH, and takes window pictures with ImageMagick. The
 * XServer constructor spawns Xvfb with -displayfd 3, reads the display number from a pipe within
 * the hang guard, then saves and overrides DISPLAY and the related variables. The destructor
 * restores those variables, closes the shared input connection and only then terminates the
 * server. RequireTool and Screenshot sit on the unnamed helpers OnPath and Run.
 */
#include "tests/support/xserver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/support/testsupport.h"
#include "tests/support/xconnection.h"
#include "tests/support/xinput.h"

namespace testsupport {

namespace {

// Tries each PATH folder in order, skipping empty entries: PATH "/a::/b" checks "/a/tool" and then
// "/b/tool". With PATH unset it searches "/usr/bin:/bin".
bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a program without a shell (posix_spawn: safe beside the threads
// of the GTK loop) and gives its standard output.
std::string Run(const std::vector<std::string>& argv, int* exitCode) {
    *exitCode = -1;
    int fds[2];
    // O_CLOEXEC keeps the read end out of the child; dup2 clears close-on-exec on the copy, so the
    // write end survives exec as standard output.
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    if (failed == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        // exitCode stays -1 when the program could not start, was ended by a signal or could not
        // be waited for, so only 0 counts as success.
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
    }
    ::close(fds[0]);
    return out;
}

}  // namespace

bool RequireTool(const std::string& tool, const std::string& package) {
    if (OnPath(tool)) return true;
    ADD_FAILURE() << "the tool \"" << tool << "\" is missing: install the Debian package "
                  << package << " (bash tools/deps.sh)";
    return false;
}

std::string XServer::ScreenSize() {
    const char* asked = std::getenv("TEKRA_TEST_SCREEN");
    // Width and height each take 3 to 5 digits with no leading zero: "1024x768" is accepted, while
    // "640x48" falls back to 1280x900.
    static const std::regex size("[1-9][0-9]{2,4}x[1-9][0-9]{2,4}");
    return asked && std::regex_match(asked, size) ? std::string(asked) : std::string("1280x900");
}

XServer::XServer() {
    xconnection::InstallErrorHandler();
    if (!OnPath("Xvfb")) {
        error_ =
            "the tool \"Xvfb\" is missing: install the Debian package xvfb (bash tools/deps.sh)";
        return;
    }
    // "1280x900" becomes "1280x900x24": width, height and depth for screen 0.
    const std::string screen = ScreenSize() + "x24";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    // Started without a copy of this process (posix_spawn). The write end
    // stays open across exec as descriptor 3; the others read and write
    // /dev/null.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 3 is the one named by "-displayfd 3", so Xvfb writes its display number into the
    // pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // Descriptor 0 has to be opened before it is copied onto 1 and 2; these actions run in the
    // order added.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    // No GLX: the windows draw through the core protocol and RENDER, and
    // a server and toolkit without it load no software OpenGL at start.
    std::vector<std::string> words{"Xvfb", "-displayfd", "3",          "-screen",
                                   "0",    screen,       "-nolisten",  "tcp",
                                   "-ac",  "-noreset",   "-extension", "GLX"};
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        error_ = "cannot start Xvfb";
        return;
    }
    // pid_ is set before the readiness check, so the destructor still ends a server that never
    // reported a number.
    pid_ = pid;
    // The server writes its display number once it takes connections.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    std::string number;
    // The number may arrive in pieces. Each poll waits only for the time left before the deadline.
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd item{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&item, 1, static_cast<int>(left)) <= 0) {
            error_ = "Xvfb did not start within the hang guard";
            break;
        }
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            error_ = "Xvfb ended before it took connections";
            break;
        }
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (!error_.empty()) return;
    // A reply of "99\n" gives ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
    // Each old value is saved before it is overwritten; an unset variable is recorded as nullopt
    // and is unset again later.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE", "GDK_BACKEND", "GSETTINGS_BACKEND"}) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    // The file chooser's settings stay in memory, off the desktop's store.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
}

XServer::~XServer() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // The test process's own connection is closed before the server receives SIGTERM.
    CloseXConnection();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool Screenshot(unsigned long xid, const std::string& path, const std::string& title) {
    int code = -1;
    // An xid of 0 makes import capture the "root" window, the whole screen.
    Run({"import", "-window", xid ? std::to_string(xid) : std::string("root"), path}, &code);
    // When import fails, or no title is given, the result of import alone is returned.
    if (code != 0 || title.empty()) return code == 0;
    // ImageMagick reads '%' in a text as an escape.
    std::string text;
    // "50% done" becomes "50%% done".
    for (char c : title) text += c == '%' ? std::string("%%") : std::string(1, c);
    // Adds a 26-pixel band at the top in the background colour, writes the title at +10+5 from the
    // top left, and overwrites path.
    Run({"convert",    path,   "-background", "#30343b",   "-gravity",  "north",
         "-splice",    "0x26", "-fill",       "white",     "-font",     "Liberation-Sans",
         "-pointsize", "13",   "-gravity",    "northwest", "-annotate", "+10+5",
         text,         path},
        &code);
    return code == 0;
}

}  // namespace testsupport
