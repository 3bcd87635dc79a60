/*
 * Starts the host driver, or another program of the build, inside a scratch folder tree, with its
 * standard output and errors sent to files named by a tag and its environment pointed at that
 * tree. Each started program is either spawned directly or forked so it can drop to the user
 * nobody, and then waited for under an optional guard that kills it. An open driver is fed calls
 * through a pipe. Each batch ends with a GetMajorVersion call, so the count of its answers in the
 * output shows how many batches are done. Closing checks the exit code, unread failures and card
 * numbers in everything written.
 */
#include "tests/support/hostrun.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/card_scan.h"
#include "tests/support/testsupport.h"

namespace testsupport {

// The receipt option is the eleventh of the twelve words; the empty words stay as empty arguments,
// so each value keeps its position.
std::vector<std::string> InitCall(const std::string& data, const std::string& receiptOption) {
    return {"InitQN_TEKRA",
            "Merchant.ini",
            "Practice.ini",
            data,
            "59999",
            "Front Desk",
            "",
            "",
            "",
            "",
            receiptOption,
            ""};
}

std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The name is the text before the first '='; an entry with no '=' is compared whole.
        const std::string name = text.substr(0, text.find('='));
        bool changed = false;
        // An entry named in `changes` is dropped whether it is set or removed. With
        // {{"TMPDIR","/s/tmp"},{"TEKRA_UI_SCRIPT",nullopt}}, the old TMPDIR and TEKRA_UI_SCRIPT
        // go, and only "TMPDIR=/s/tmp" is appended below.
        for (const auto& change : changes) changed = changed || change.first == name;
        if (!changed) environment.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) environment.push_back(name + "=" + *value);
    return environment;
}

HostScratch MakeHostScratch(const std::string& root, bool unprivileged) {
    HostScratch scratch{root, unprivileged};
    for (const std::string& folder : {scratch.Registry(), scratch.AppData(), root + "/common",
                                      scratch.Current(), root + "/tmp"}) {
        std::filesystem::create_directories(folder);
        if (unprivileged) std::filesystem::permissions(folder, std::filesystem::perms::all);
    }
    if (unprivileged) {
        // The way in: every folder above the scratch folder up to the
        // test's own, which mkdtemp made for its owner only.
        for (std::filesystem::path up = root; up.has_relative_path() && up != up.root_path();
             up = up.parent_path()) {
            std::error_code ignored;
            const auto now = std::filesystem::status(up, ignored).permissions();
            std::filesystem::permissions(up, now | std::filesystem::perms::others_exec, ignored);
            if (up.filename().string().rfind("tekra-test-", 0) == 0) break;
        }
    }
    // The registry store refuses a folder open to others.
    std::filesystem::permissions(scratch.Registry(), std::filesystem::perms::owner_all);
    return scratch;
}

std::string HostProgram() {
#ifdef TEKRA_HOST_PROGRAM
    return TEKRA_HOST_PROGRAM;
#else
    return "tekra-host";
#endif
}

std::string UnprivilegedCannotRun(const std::string& program) {
    // Only a root run drops to nobody (see StartProgram), so for any other user there is nothing
    // to check.
    if (::geteuid() != 0) return std::string();
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path = fs::absolute(program, error);
    const fs::perms own = fs::status(path, error).permissions();
    if (error || (own & fs::perms::others_exec) == fs::perms::none)
        return path.string() + " is not for others to run";
    for (fs::path up = path.parent_path(); !up.empty(); up = up.parent_path()) {
        const fs::perms folder = fs::status(up, error).permissions();
        if (error || (folder & fs::perms::others_exec) == fs::perms::none)
            return "others may not enter " + up.string();
        // The parent of the root path is the root path itself, so without this break the walk
        // would never end.
        if (up == up.root_path()) break;
    }
    return std::string();
}

RunningHost StartHost(const HostScratch& scratch, const std::vector<std::string>& args,
                      const std::string& tag, bool input) {
    int pipe[2] = {-1, -1};
    // If the pipe cannot be made, the result has pid -1. O_CLOEXEC keeps both ends out of the
    // driver except the copy made as its descriptor 0.
    if (input && ::pipe2(pipe, O_CLOEXEC) != 0) return {};
    // The driver reads the pipe as its standard input; this process keeps
    // only the end it writes.
    RunningHost running = StartProgram(scratch, HostProgram(), args, tag, pipe[0]);
    if (input) {
        ::close(pipe[0]);
        running.input = pipe[1];
    }
    return running;
}

RunningHost StartProgram(const HostScratch& scratch, const std::string& program,
                         const std::vector<std::string>& args, const std::string& tag,
                         int standardInput) {
    RunningHost running;
    // Runs in one scratch folder that share a tag overwrite each other's output files.
    running.outPath = scratch.root + "/" + tag + ".out";
    running.errPath = scratch.root + "/" + tag + ".err";
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    const char* sanitizer = ::getenv("ASAN_OPTIONS");
    std::string sanitizerOptions = sanitizer ? sanitizer : "";
    // The leak check is turned off by appending to any options the tests were given, so
    // "abort_on_error=1" becomes "abort_on_error=1:detect_leaks=0".
    if (!scratch.checkLeaks)
        sanitizerOptions += (sanitizerOptions.empty() ? "" : ":") + std::string("detect_leaks=0");
    // The driver's environment: the scratch setting's folders (a library
    // given no data folder works in the temporary folder: that is kept
    // inside the scratch folder too), no user script of the test's own.
    std::vector<std::string> environment =
        EnvironmentWith({{"TEKRA_REGISTRY_ROOT", scratch.Registry()},
                         {"XDG_CONFIG_HOME", scratch.AppData()},
                         {"TEKRA_COMMON_APPDATA", scratch.root + "/common"},
                         {"TMPDIR", scratch.root + "/tmp"},
                         {"TEKRA_UI_SCRIPT", std::nullopt},
                         {"TEKRA_UI_RECORD", std::nullopt},
                         {"ASAN_OPTIONS", sanitizerOptions}});
    std::vector<char*> argv;
    // argv and envp point into `words` and `environment`, which live until this function returns,
    // past the spawn or exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Started without a copy of this process (posix_spawn): a copy of a
    // test program under the sanitizers costs more than the driver's own
    // start. Only a driver that must become another user is forked.
    if (!(scratch.unprivileged && ::geteuid() == 0)) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, running.outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, running.errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (standardInput >= 0) posix_spawn_file_actions_adddup2(&actions, standardInput, 0);
        posix_spawn_file_actions_addchdir_np(&actions, scratch.Current().c_str());
        pid_t pid = -1;
        const int failed =
            ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // On a spawn failure this falls through to the fork. There the child's execve fails too,
        // and exit code 127 reports it.
        if (failed == 0) {
            running.pid = pid;
            return running;
        }
        // Not started: the fork below tells why by its exit code.
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(running.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(running.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(120);
        if (standardInput >= 0 && ::dup2(standardInput, 0) < 0) ::_exit(120);
        // Exit codes tell the step that failed: 120 redirection, 122 changing user, 121 the
        // current folder, 127 exec. Groups are cleared before the gid, and the gid before the uid,
        // because after setuid the process may no longer change them.
        constexpr unsigned kNobody = 65534;
        if (scratch.unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(122);
        if (::chdir(scratch.Current().c_str()) != 0) ::_exit(121);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // A failed fork stores -1, which the other functions treat as a process that is not running.
    running.pid = pid;
    return running;
}

namespace {

// A window the script never expected waits out the scripted user's guard
// and is then closed: the run goes on, the test must not.
void ExpectNoGuardWaited(const std::string& err) {
    // The report runs from the last "failure: " line before the guard note to the end of the
    // errors, or from the start when there is none.
    if (const auto at = err.find("(guard "); at != std::string::npos) {
        const auto line = err.rfind("failure: ", at);
        ADD_FAILURE() << "the scripted user waited out its guard: "
                      << err.substr(line == std::string::npos ? 0 : line);
    }
}

// The answer that closes each batch of calls sent to an open driver.
constexpr char kRoundEnd[] = "GetMajorVersion() = ";

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search resumes one byte past each match, so overlapping matches are counted too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

}  // namespace

HostResult FinishHost(const RunningHost& running) {
    return FinishHost(running, -1);
}

bool HostEnded(const RunningHost& running) {
    if (running.pid <= 0) return true;
    siginfo_t info{};
    // WNOWAIT leaves the ended child uncollected for FinishHost. WNOHANG with no child ended yet
    // leaves si_pid at 0.
    return ::waitid(P_PID, static_cast<id_t>(running.pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
               0 &&
           info.si_pid != 0;
}

HostResult FinishHost(const RunningHost& running, int guardSeconds) {
    HostResult result;
    // An --input driver ends only when its input reaches its end, so the write end must close
    // before waiting.
    if (running.input >= 0) ::close(running.input);
    int status = 0;
    bool exited = false;
    if (running.pid > 0 && guardSeconds >= 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
        // The loop polls every 20 ms. With guardSeconds 0 the deadline has already passed, so the
        // driver is killed at once, as SendCalls needs for a hang.
        while (!exited && std::chrono::steady_clock::now() < end) {
            exited = ::waitpid(running.pid, &status, WNOHANG) == running.pid;
            if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited) {
            ::kill(running.pid, SIGKILL);
            ::waitpid(running.pid, &status, 0);
            status = -1;
        }
    } else if (running.pid > 0) {
        exited = ::waitpid(running.pid, &status, 0) == running.pid;
    }
    // A killed or signalled driver keeps exitCode -1.
    if (exited && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadFileBytes(running.outPath);
    result.err = ReadFileBytes(running.errPath);
    ExpectNoGuardWaited(result.err);
    // The files are removed once read, so each RunningHost is finished only once.
    std::filesystem::remove(running.outPath);
    std::filesystem::remove(running.errPath);
    return result;
}

HostResult RunHost(const HostScratch& scratch, const std::vector<std::string>& args) {
    return FinishHost(StartHost(scratch, args, "host"));
}

HostResult RunProgram(const HostScratch& scratch, const std::string& program,
                      const std::vector<std::string>& args) {
    return FinishHost(StartProgram(scratch, program, args, "program"));
}

HostResult OpenHostWith(OpenHost& open, const HostScratch& scratch,
                        const std::vector<std::string>& args, const std::string& tag) {
    std::vector<std::string> words = args;
    words.insert(words.begin(), "--input");
    open = OpenHost{};
    open.running = StartHost(scratch, words, tag, true);
    // An empty batch still sends the marker call. This first round therefore waits until the
    // driver has answered the calls given in `args`.
    return SendCalls(open, {});
}

void WriteCalls(int input, const std::vector<std::vector<std::string>>& calls) {
    std::string lines;
    for (const auto& call : calls) {
        std::string line;
        for (const std::string& word : call) {
            if (!line.empty()) line += '\t';
            // The backslash is doubled, so an escaped tab or newline cannot be mistaken for a
            // literal backslash followed by "t" or "n". For example, the word a<tab>b becomes
            // a\tb.
            for (const char c : word)
                line += c == '\t'   ? "\\t"
                        : c == '\n' ? "\\n"
                        : c == '\\' ? "\\\\"
                                    : std::string(1, c);
        }
        lines += line + "\n";
    }
    for (std::size_t at = 0; at < lines.size();) {
        const ssize_t put = ::write(input, lines.data() + at, lines.size() - at);
        // A failed or empty write ends the loop; the rest of the batch is dropped.
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
    }
}

HostResult SendCalls(OpenHost& open, const std::vector<std::vector<std::string>>& calls) {
    HostResult result;
    if (open.running.pid < 0) return result;
    std::vector<std::vector<std::string>> batch = calls;
    // Each round adds one marker answer to the output, so the third SendCalls waits for three of
    // them.
    batch.push_back({"GetMajorVersion"});
    ++open.rounds;
    // A driver that has ended reads nothing more: it is seen ended below.
    WriteCalls(open.running.input, batch);
    const auto ended = [&] { return HostEnded(open.running); };
    std::uintmax_t seenSize = 0;
    std::string out;
    const auto answered = [&] {
        // The output read again only when it has grown.
        std::error_code error;
        const auto size = std::filesystem::file_size(open.running.outPath, error);
        if (!error && size != seenSize) {
            seenSize = size;
            out = ReadFileBytes(open.running.outPath);
        }
        return Count(out, kRoundEnd) >= static_cast<std::size_t>(open.rounds);
    };
    const bool settled = WaitUntil([&] { return answered() || ended(); });
    // Answered is checked again because `settled` may come from the driver's end. A driver that
    // answered and then ended still counts as done.
    const bool done = settled && answered();
    std::string err;
    if (done) {
        result.exitCode = 0;
        out = ReadFileBytes(open.running.outPath);
        err = ReadFileBytes(open.running.errPath);
    } else {
        // Ended, or hung (killed now, the guard passed): all it wrote.
        const HostResult whole = FinishHost(open.running, settled ? -1 : 0);
        open.running.pid = -1;
        result.exitCode = whole.exitCode;
        out = whole.out;
        err = whole.err;
    }
    // Only the bytes past what earlier rounds already returned are given. The min covers a file
    // shorter than what was seen.
    result.out = out.substr(std::min(open.outSeen, out.size()));
    result.err = err.substr(std::min(open.errSeen, err.size()));
    open.outSeen = out.size();
    open.errSeen = err.size();
    // In the other branch FinishHost has already made this check.
    if (done) ExpectNoGuardWaited(result.err);
    return result;
}

void CloseOpenHost(OpenHost& open, const std::string& recordPath) {
    if (open.running.pid < 0) return;
    const HostResult r = FinishHost(open.running, 120);
    open.running.pid = -1;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Errors already handed to the test by SendCalls are not checked again; only the rest is
    // searched for failures.
    const std::string unread = r.err.substr(std::min(open.errSeen, r.err.size()));
    EXPECT_EQ(unread.find("failure: "), std::string::npos) << unread;
    EXPECT_TRUE(HoldsNoCardNumber(r.out));
    EXPECT_TRUE(HoldsNoCardNumber(r.err));
    if (!recordPath.empty()) {
        EXPECT_TRUE(HoldsNoCardNumber(ReadFileBytes(recordPath)));
    }
}

void TakeRunRecord(const std::string& out, const std::string& path, std::string& saved) {
    EXPECT_NE(out.find("TekraHostSaveRecord(\"" + path + "\") = 1"), std::string::npos) << out;
    const std::string text = ReadFileBytes(path);
    // The whole record must begin with the one saved before. If 100 bytes were saved and the file
    // now holds 150, the file keeps the last 50 and `saved` becomes all 150.
    EXPECT_EQ(text.compare(0, saved.size(), saved), 0) << "the record goes on\n" << text;
    WriteFileBytes(path, text.substr(std::min(saved.size(), text.size())));
    saved = text;
}

}  // namespace testsupport
