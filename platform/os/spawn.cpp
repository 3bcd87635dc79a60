/*
 * Starts a program with posix_spawnp and waits for it, optionally giving it a short standard input
 * and collecting its standard output and error. The three public calls all pass to Run, which
 * makes the pipes, file actions and signal attributes, spawns the program, drains the capture
 * pipes until both close, and then reaps the child. SplitCommandLine turns a command text into the
 * argument vector these calls take.
 */
#include "platform/os/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

extern char** environ;

namespace platform {

namespace {
// Cap on each collected stream; bytes past it are still read and dropped, so the child never
// blocks on a full pipe.
constexpr std::size_t kMaxOutput = 1 << 20;
}

namespace {
constexpr std::size_t kMaxInput = 4096;

// `environment` null: the caller's own.
ProgramRun Run(const std::vector<std::string>& argv, const std::string* input, bool captureOutput,
               bool captureError, const std::vector<std::string>* environment = nullptr) {
    ProgramRun run;
    // An empty argv or program name fails as ENOENT before any pipe is made.
    if (argv.empty() || argv[0].empty()) {
        run.systemError = ENOENT;
        return run;
    }
    // The input fits the pipe whole (at most one page), so it is written
    // before the program starts and nothing waits on it.
    int inputPipe[2] = {-1, -1};
    if (input != nullptr) {
        if (input->size() > kMaxInput) {
            run.systemError = E2BIG;
            return run;
        }
        if (::pipe2(inputPipe, O_CLOEXEC) != 0) {
            run.systemError = errno;
            return run;
        }
        // The write end is closed right after the single write, so the child reads end of file
        // after the input; a short write counts as EIO.
        const ssize_t written = ::write(inputPipe[1], input->data(), input->size());
        ::close(inputPipe[1]);
        if (written != static_cast<ssize_t>(input->size())) {
            run.systemError = written < 0 ? errno : EIO;
            ::close(inputPipe[0]);
            return run;
        }
    }
    // Holds the parent's copy of the input read end and closes it on every return, including after
    // the child got its own duplicate.
    struct InputEnd {
        int fd;
        ~InputEnd() {
            if (fd >= 0) ::close(fd);
        }
    } inputEnd{inputPipe[0]};
    // One pipe for each stream collected: [0] read end, [1] the child's end.
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    // Index i is duplicated onto descriptor i + 1: 0 becomes standard output, 1 standard error; a
    // stream not captured keeps the caller's.
    const bool capture[2] = {captureOutput, captureError};
    auto closePipes = [&pipes] {
        for (auto& pipe : pipes)
            for (int& fd : pipe)
                if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    for (int i = 0; i < 2; ++i) {
        // Pipes are close-on-exec, so only the ends duplicated onto 0, 1 and 2 reach the program;
        // a failure closes the pipes already made.
        if (capture[i] && ::pipe2(pipes[i], O_CLOEXEC) != 0) {
            run.systemError = errno;
            closePipes();
            return run;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputEnd.fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputEnd.fd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (int i = 0; i < 2; ++i)
        if (capture[i]) posix_spawn_file_actions_adddup2(&actions, pipes[i][1], i + 1);
    // The child starts with the default signal handling.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored dispositions and the blocked mask would otherwise pass from the caller through exec,
    // so SIGPIPE and SIGCHLD go back to default and nothing starts blocked.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    // The strings are not changed and argv keeps them alive for the call; the list ends with the
    // null entry exec needs.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> variables;
    if (environment != nullptr) {
        for (const std::string& v : *environment) variables.push_back(const_cast<char*>(v.c_str()));
        // An empty environment vector yields just the terminating null, so the program gets no
        // variables.
        variables.push_back(nullptr);
    }
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno.
    int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                             environment != nullptr ? variables.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops its copies of the child's write ends; otherwise the read ends would never
    // report end of file and the loop below would not end.
    for (auto& pipe : pipes)
        if (pipe[1] >= 0) ::close(std::exchange(pipe[1], -1));
    if (error != 0) {
        closePipes();
        run.systemError = error;
        return run;
    }
    run.started = true;
    // Both streams read as they come, so that neither fills its pipe.
    std::string* into[2] = {&run.output, &run.error};
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (pipes[i][0] < 0) continue;
            fds[count] = pollfd{pipes[i][0], POLLIN, 0};
            which[count++] = i;
        }
        // Ends once every captured read end has closed; with nothing captured this happens at
        // once.
        if (count == 0) break;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t f = 0; f < count; ++f) {
            if (fds[f].revents == 0) continue;
            const int i = which[f];
            char buffer[4096];
            const ssize_t n = ::read(pipes[i][0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(std::exchange(pipes[i][0], -1));
                continue;
            }
            std::string& text = *into[i];
            // Appends only up to the cap: with 1,048,000 bytes held and 4096 read, 576 are kept.
            if (text.size() < kMaxOutput)
                text.append(buffer, std::min<std::size_t>(n, kMaxOutput - text.size()));
        }
    }
    closePipes();
    int status = 0;
    // Retries on EINTR; any other failure returns with started true and exitCode still -1, as does
    // death by a signal.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return run;
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, bool captureOutput, bool captureError) {
    return Run(argv, nullptr, captureOutput, captureError);
}

ProgramRun RunProgramWithInput(const std::vector<std::string>& argv, const std::string& input,
                               bool captureOutput, bool captureError) {
    return Run(argv, &input, captureOutput, captureError);
}

ProgramRun RunProgramInEnvironment(const std::vector<std::string>& argv, const std::string& input,
                                   const std::vector<std::string>& environment, bool captureOutput,
                                   bool captureError) {
    return Run(argv, &input, captureOutput, captureError, &environment);
}

// Quotes may sit mid-word and join the text around them: `-t "My \"doc\"" a"b c"` gives -t, My
// "doc" and ab c; outside quotes a backslash is an ordinary character, and "" gives an empty word.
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
            // An unclosed quote returns false with `words` holding the words completed so far.
            if (!closed) return false;
        }
        words.push_back(word);
    }
    return true;
}

}  // namespace platform
