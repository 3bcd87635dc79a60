#include "tests/support/hostrun.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/testsupport.h"

namespace testsupport {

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
        if (up == up.root_path()) break;
    }
    return std::string();
}

RunningHost StartHost(const HostScratch& scratch, const std::vector<std::string>& args,
                      const std::string& tag) {
    return StartProgram(scratch, HostProgram(), args, tag);
}

RunningHost StartProgram(const HostScratch& scratch, const std::string& program,
                         const std::vector<std::string>& args, const std::string& tag) {
    RunningHost running;
    running.outPath = scratch.root + "/" + tag + ".out";
    running.errPath = scratch.root + "/" + tag + ".err";
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(running.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(running.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(120);
        constexpr unsigned kNobody = 65534;
        if (scratch.unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(122);
        if (::chdir(scratch.Current().c_str()) != 0) ::_exit(121);
        ::setenv("TEKRA_REGISTRY_ROOT", scratch.Registry().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", scratch.AppData().c_str(), 1);
        ::setenv("TEKRA_COMMON_APPDATA", (scratch.root + "/common").c_str(), 1);
        // A library given no data folder works in the temporary folder: keep
        // that inside the scratch folder too.
        ::setenv("TMPDIR", (scratch.root + "/tmp").c_str(), 1);
        ::unsetenv("TEKRA_UI_SCRIPT");
        ::unsetenv("TEKRA_UI_RECORD");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    running.pid = pid;
    return running;
}

HostResult FinishHost(const RunningHost& running) {
    return FinishHost(running, -1);
}

HostResult FinishHost(const RunningHost& running, int guardSeconds) {
    HostResult result;
    int status = 0;
    bool exited = false;
    if (running.pid > 0 && guardSeconds >= 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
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
    if (exited && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadFileBytes(running.outPath);
    result.err = ReadFileBytes(running.errPath);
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

}  // namespace testsupport
