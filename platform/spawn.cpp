/*
 * Starts programs without a shell and splits command lines into words. RunProgram spawns argv[0],
 * searched on PATH, with standard input from /dev/null; when asked, it captures standard output
 * through a pipe, keeping at most 1 MiB, and then waits for the exit. SplitCommandLine splits on
 * blanks and tabs and groups text in double quotes.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace platform {

namespace {
constexpr std::size_t kMaxOutput = 1 << 20;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, bool captureOutput) {
    ProgramRun run;
    // An empty argv or program name is reported as ENOENT without trying to start anything.
    if (argv.empty() || argv[0].empty()) {
        run.systemError = ENOENT;
        return run;
    }
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy on descriptor 1 survives
    // the exec.
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.systemError = errno;
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // The child starts with the default signal handling.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent closes its write end at once; while it stays open, read would never see end of
    // file after the child exits.
    if (captureOutput) ::close(pipeFds[1]);
    if (error != 0) {
        if (captureOutput) ::close(pipeFds[0]);
        run.systemError = error;
        return run;
    }
    run.started = true;
    if (captureOutput) {
        char buffer[4096];
        while (true) {
            ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // Output beyond kMaxOutput is still read but dropped, so a chatty child never blocks
            // on a full pipe.
            if (run.output.size() < kMaxOutput)
                run.output.append(buffer, std::min<std::size_t>(n, kMaxOutput - run.output.size()));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    // waitpid is retried after a signal interrupts it; any other failure returns with started set
    // and exitCode not assigned here.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return run;
    }
    // A child ended by a signal leaves exitCode as this call found it.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

bool SplitCommandLine(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    c = line[i++];
                word += c;
            }
            if (!closed) return false;
        }
        words.push_back(word);
    }
    return true;
}

}  // namespace platform
