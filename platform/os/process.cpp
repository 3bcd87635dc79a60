/*
 * Answers questions about the running process and machine: exit, debug output, ids, host name,
 * current folder, boot id and boot time. The thread id is cached per thread and reset in a fork
 * child, and tests may replace the boot id and boot time.
 */
#include "platform/os/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>

namespace platform {

void ExitProcess(int code) {
    // fflush(nullptr) flushes every C output stream, because _exit skips atexit handlers and
    // static destructors and would drop buffered text.
    std::fflush(nullptr);
    ::_exit(code);
}

void DebugOutput(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

namespace {

// The caller's kernel thread id, asked of the kernel once per thread. A fork
// child's one thread has a new id: the fork handler forgets the copied one.
thread_local std::int64_t cachedThreadId = 0;

void ForgetThreadIdInChild() {
    cachedThreadId = 0;
}

}  // namespace

std::int64_t CurrentThreadId() {
    if (cachedThreadId == 0) {
        // A function static runs pthread_atfork once a process, on the first thread that asks, so
        // the child handler is registered before the first id is cached.
        static const bool forkHandlerInstalled =
            ::pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild) == 0;
        (void)forkHandlerInstalled;
        cachedThreadId = static_cast<std::int64_t>(::syscall(SYS_gettid));
    }
    return cachedThreadId;
}

std::int64_t ProcessId() {
    return static_cast<std::int64_t>(::getpid());
}

std::string ComputerName(std::size_t maxLength) {
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer is zeroed and gethostname gets one byte less, so the text ends in a NUL even when
    // the name is cut; "ws1.example.org" gives "ws1".
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    std::string text(name);
    if (auto dot = text.find('.'); dot != std::string::npos) text.resize(dot);
    if (text.size() > maxLength) text.resize(maxLength);
    return text;
}

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::string();
    return buffer;
}

namespace {

// Never destroyed: the library's files are closed (and their undo logs
// stamped with the boot) while the process's statics are torn down.
std::mutex& BootIdMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::string& BootIdForTests() {
    static auto* id = new std::string;
    return *id;
}

std::string ReadBootId() {
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buffer[64] = {};
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    std::string id(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

}  // namespace

std::string BootId() {
    // The machine's id is read on the first call only and kept for the process; the test id is
    // checked under the mutex on every call.
    static const auto* machine = new std::string(ReadBootId());
    std::lock_guard<std::mutex> hold(BootIdMutex());
    return BootIdForTests().empty() ? *machine : BootIdForTests();
}

void SetBootIdForTests(const std::string& id) {
    std::lock_guard<std::mutex> hold(BootIdMutex());
    BootIdForTests() = id;
}

namespace {
std::atomic<std::int64_t> bootTimeForTests{0};
}  // namespace

std::int64_t BootTime() {
    if (const std::int64_t set = bootTimeForTests.load()) return set;
    timespec now{};
    timespec since{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &since) != 0)
        return 0;
    // Wall clock less time since boot: 1000.5 s now and 100.2 s since boot give 900300000000 ns. A
    // negative nanosecond difference is absorbed by the seconds term.
    return (std::int64_t{now.tv_sec} - since.tv_sec) * 1000000000 + (now.tv_nsec - since.tv_nsec);
}

void SetBootTimeForTests(std::int64_t nanoseconds) {
    bootTimeForTests = nanoseconds;
}

}  // namespace platform
