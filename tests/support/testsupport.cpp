#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/file.h"
#include "tests/support/card_scan.h"

// The leak checker's suppressions for a test program run by hand (CTest
// names tools/lsan.supp for the programs the tests start).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace testsupport {

namespace {

// The folder of the test that runs a death test, handed to its child.
constexpr char kParentFolderVariable[] = "TEKRA_TEST_PARENT_FOLDER";

// True in the child that a "threadsafe" death test starts: it runs the test
// again from the start and ends without a tear-down.
bool InDeathTestChild() {
    return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

}  // namespace

std::string MakeTestFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tekra-test-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void TempDirTest::SetUp() {
    previous_ = std::filesystem::current_path().string();
    const char* parent = std::getenv(kParentFolderVariable);
    // The child works in a folder inside its parent's, which the parent removes.
    ownsFolder_ = !(InDeathTestChild() && parent && *parent);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = ownsFolder_ ? std::string(base && *base ? base : "/tmp") + "/tekra-test-"
                                      : std::string(parent) + "/death-test-";
    pattern += "XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr);
    dir_ = made;
    if (ownsFolder_) ::setenv(kParentFolderVariable, dir_.c_str(), 1);
    std::filesystem::current_path(dir_);
}

void TempDirTest::TearDown() {
    std::filesystem::current_path(previous_);
    if (!ownsFolder_) return;
    std::vector<CardFinding> findings;
    for (CardFinding& finding : FindCardNumbersInTree(dir_)) {
        bool allowed = false;
        for (const std::string& path : allowedCardFiles_)
            allowed =
                allowed || std::filesystem::path(finding.where) == std::filesystem::path(path);
        if (!allowed) findings.push_back(std::move(finding));
    }
    EXPECT_TRUE(findings.empty()) << "card numbers in the test's files:\n" << Describe(findings);
    ::unsetenv(kParentFolderVariable);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void RegistryTempDirTest::SetUp() {
    TempDirTest::SetUp();
    ::setenv("TEKRA_REGISTRY_ROOT", PathOf("reg").c_str(), 1);
}

void RegistryTempDirTest::TearDown() {
    ::unsetenv("TEKRA_REGISTRY_ROOT");
    TempDirTest::TearDown();
}

ChildProcess::ChildProcess(Body body) {
    if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
        ::close(toChild_[1]);
        ::close(toParent_[0]);
        int code = body(*this);
        std::fflush(nullptr);
        ::_exit(code);
    }
    ::close(toChild_[0]);
    ::close(toParent_[1]);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !waited_) {
        ::close(toChild_[1]);
        Wait();
    }
}

void ChildProcess::Tell(char byte) {
    if (::write(toChild_[1], &byte, 1) != 1) std::abort();
}

char ChildProcess::Hear() {
    char byte = 0;
    if (::read(toParent_[0], &byte, 1) != 1) return 0;
    return byte;
}

void ChildProcess::TellParent(char byte) {
    if (::write(toParent_[1], &byte, 1) != 1) ::_exit(99);
}

char ChildProcess::HearParent() {
    char byte = 0;
    if (::read(toChild_[0], &byte, 1) != 1) return 0;
    return byte;
}

int ChildProcess::Wait() {
    if (waited_) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
    }
    waited_ = true;
    ::close(toChild_[1]);
    ::close(toParent_[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
    if (waited_) return;
    ::kill(pid_, SIGKILL);
    Wait();
}

ChildProcess::Body HoldUnshared(std::string path) {
    return [path](ChildProcess& self) {
        platform::File file;
        if (file.Open(path, platform::Access::ReadWrite, platform::ShareMode::Exclusive()) !=
            platform::FileStatus::Ok)
            return 1;
        self.TellParent('h');
        self.HearParent();
        file.Close();
        self.TellParent('r');
        return 0;
    };
}

bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A look often reads and parses a peer's transcript.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (!in) return bytes;
    // Read in one piece into a string of the file's size (the card scan
    // reads every file a test made, undo logs of a megabyte among them),
    // then whatever a file still growing holds past it.
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    if (!unknown && size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string PrivateSample(const std::string& name) {
    // One folder a process; removed at exit by the process that made it
    // (never by a forked child).
    struct Folder {
        std::string path;
        pid_t owner = getpid();
        Folder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "tekra-sample-XXXXXX").string();
            if (mkdtemp(pattern.data()) != nullptr) path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    const std::string copy = folder.path + "/" + name;
    if (!folder.path.empty() && !std::filesystem::exists(copy)) {
        WriteFileBytes(copy, ReadFileBytes(std::string(TEKRA_SAMPLES_DIR) + "/" + name));
    }
    return copy;
}

void LimitFileSize(std::uint64_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

bool SameBytesMasked(const std::string& maskedHex, const std::string& fullHex, int* maskedBytes) {
    int masked = 0;
    bool same = maskedHex.size() == fullHex.size() && maskedHex.size() % 2 == 0;
    for (std::size_t i = 0; same && i < maskedHex.size(); i += 2) {
        if (maskedHex.compare(i, 2, "**") == 0)
            ++masked;
        else
            same = maskedHex.compare(i, 2, fullHex, i, 2) == 0;
    }
    if (maskedBytes) *maskedBytes = same ? masked : 0;
    return same;
}

std::string TranscriptText(const std::string& line, const std::string& key) {
    const std::string head = "\"" + key + "\": \"";
    const auto at = line.find(head);
    if (at == std::string::npos) return std::string();
    const auto start = at + head.size();
    return line.substr(start, line.find('"', start) - start);
}

std::string ProgramOutput(const std::vector<std::string>& argv, int* exitCode) {
    if (exitCode) *exitCode = -1;
    int pipeFds[2];
    if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) return std::string();
    // Started without a copy of this process (posix_spawn): a copy of a test
    // program under the sanitizers costs more than the tool's own run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (failed != 0) {
        // As a shell tells a program it could not run.
        ::close(pipeFds[0]);
        if (exitCode) *exitCode = 127;
        return std::string();
    }
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace testsupport
