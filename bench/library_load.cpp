// What the host pays to start the library: loading libQN_TEKRA.so and
// unloading it again, against loading it, running `InitQN_TEKRA` on a
// prepared data folder and unloading it. The second includes what the
// library does at load in both (its files registered, the settings object and
// the application object built) plus the engine session, the folders and
// message files, the merchant and card transaction files, the settings load
// (which rewrites the settings files of a United States practice) and the
// log lines; unload closes the files and stops the engine.
//
// Every iteration is a fresh process (forked from the benchmark): the load is
// the host's first, with its relocations and load-time objects, as when the
// host program starts. The time is taken inside that process, from before
// the load to after the initialisation; its exit (which runs the unload
// steps) is not timed. Counter `rss_MiB`: the process's resident size at
// that point, on average.
//
// The library stays mapped after dlclose in one process (the window model's
// per-thread state and GNU unique symbols of the standard library keep it),
// so a load in a process that loaded it before would measure nothing.
//
//     bash tools/bench.sh --benchmark_filter=Library
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/module.h"
#include "platform/window/uienvironment.h"

namespace {

namespace fs = std::filesystem;

using InitFunction = int (*)(const char*, const char*, const char*, std::uint32_t, const char*,
                             const char*, const char*, const char*, const char*, int, const char*);

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

class Scratch;
bool ColdStartPrepares(Scratch& scratch);

// A scratch setting of its own (registry store, application data, current
// folder, data folder), prepared once: the first initialisation imports the
// terminal profile through the scripted user, so that the timed ones find
// their settings files.
class Scratch {
  public:
    Scratch() : root_(fs::temp_directory_path() / "tekra-bench-library-load") {
        fs::remove_all(root_);
        for (const char* folder : {"reg", "user", "common", "cwd", "data"})
            fs::create_directories(root_ / folder);
        fs::current_path(root_ / "cwd");
        ::setenv("TEKRA_REGISTRY_ROOT", (root_ / "reg").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "user").c_str(), 1);
        ::setenv("TEKRA_COMMON_APPDATA", (root_ / "common").c_str(), 1);
        const fs::path script = root_ / "import.script";
        std::ofstream(script) << "window \"Open Settings File\"\nfile \"" << TEKRA_SAMPLES_DIR
                              << "/VisaNet.ini\"\n";
        ::setenv(platform::kUiScriptSetting, script.c_str(), 1);
        // In a child of its own, so that this process never loads the library.
        ready_ = ColdStartPrepares(*this);
        ::unsetenv(platform::kUiScriptSetting);
    }
    ~Scratch() {
        if (::getpid() != owner_) return;  // a measuring child's exit
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool Ready() const { return ready_; }

    // 1 when loaded, initialised and unloaded; else 0 (-1: no library).
    int LoadInitUnload(bool init = true) {
        std::string error;
        void* library = platform::LoadLibrary(TEKRA_LIBRARY_FILE, error);
        if (library == nullptr) return -1;
        int result = 1;
        if (init) {
            auto initialise =
                reinterpret_cast<InitFunction>(platform::LibrarySymbol(library, "InitQN_TEKRA"));
            const std::string data = (root_ / "data").string();
            result = initialise == nullptr
                         ? 0
                         : initialise("Merchant.ini", "Practice.ini", data.c_str(), 59999, "Bench",
                                      "", "", "", "", 0, "");
        }
        if (!platform::FreeLibrary(library, error)) result = 0;
        return result;
    }

  private:
    fs::path root_;
    pid_t owner_ = ::getpid();
    bool ready_ = false;
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

struct Sample {
    double seconds = 0;
    double residentMiB = 0;
    int result = 0;
};

// One cold start in a child process: load, initialise when asked, measure,
// unload; the child then exits normally.
Sample ColdStart(Scratch& scratch, bool init) {
    Sample sample;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return sample;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const auto start = std::chrono::steady_clock::now();
        Sample mine;
        mine.result = scratch.LoadInitUnload(init);
        mine.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        mine.residentMiB = ResidentMiB();
        const bool sent = ::write(pipeFds[1], &mine, sizeof mine) == sizeof mine;
        ::close(pipeFds[1]);
        std::exit(sent ? 0 : 1);  // the unload steps run at exit, untimed
    }
    ::close(pipeFds[1]);
    if (pid > 0 && ::read(pipeFds[0], &sample, sizeof sample) != sizeof sample) sample = Sample();
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return sample;
}

void Run(benchmark::State& state, bool init) {
    Scratch& scratch = TheScratch();
    if (!scratch.Ready()) {
        state.SkipWithError("the library could not be loaded and initialised");
        return;
    }
    double resident = 0;
    for (auto _ : state) {
        const Sample sample = ColdStart(scratch, init);
        if (sample.result != 1) {
            const std::string why =
                "load, initialisation or unload failed (" + std::to_string(sample.result) + ")";
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(sample.seconds);
        resident += sample.residentMiB;
    }
    state.counters["rss_MiB"] = benchmark::Counter(resident, benchmark::Counter::kAvgIterations);
}

bool ColdStartPrepares(Scratch& scratch) {
    return ColdStart(scratch, true).result == 1;
}

void BM_LibraryLoadAndUnload(benchmark::State& state) {
    Run(state, false);
}

void BM_LibraryLoadInitQN_TEKRAAndUnload(benchmark::State& state) {
    Run(state, true);
}

BENCHMARK(BM_LibraryLoadAndUnload)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryLoadInitQN_TEKRAAndUnload)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
