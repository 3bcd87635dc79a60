// The bulk test tool's Submit of 100 and 1000 made-up sales against the
// HTTPS processor simulator on loopback (tools/peers/https_processor.py,
// every sale approved): per sale the free linked id looked up, the sale
// stored, the silent sale's request built and posted, the answer read and
// written back, the record read again. The rows are drawn (Add) before the
// clock runs. Each iteration submits to linked ids of its own.
//
// Small by default (100 sales); TEKRA_BENCH_BIG=1 adds the run of 1000.
//
//     bash tools/bench.sh --benchmark_filter=BulkSubmit
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/BulkAuthorization.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "bench/library_folder.h"
#include "platform/os/registry.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"

namespace {

using namespace tekra;

// The simulator, started with a CA of its own in `folder`; ended by its pid.
class Processor {
  public:
    // Writes a script so that every sale is answered with code 00 and approval 123456, the value
    // BM_BulkSubmit counts. It then starts the simulator with its CA folder, script and transcript
    // paths and reads the first line it prints.
    explicit Processor(const std::filesystem::path& folder) {
        const std::string script = (folder / "processor.json").string();
        std::ofstream(script) << R"({"code": "00", "approval": "123456", "text": "APPROVED"})";
        std::vector<std::string> words{
            "python3",      std::string(TEKRA_PEERS_DIR) + "/https_processor.py",
            "--make-ca",    (folder / "ca").string(),
            "--script",     script,
            "--transcript", (folder / "processor.jsonl").string()};
        std::vector<char*> argv;
        // argv points into the strings of `words`, which stay alive until execvp has used them.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int out[2];
        // If the pipe fails, pid_ stays -1 and port_ stays empty, so Ready is false and the
        // destructor does nothing.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        // dup2 puts the write end on standard output, and the copy does not carry O_CLOEXEC, so it
        // survives the exec while the original pipe ends close.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::execvp("python3", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        // Only idle polls count: 600 of them at 100 ms each is about a minute of silence. A failed
        // fork leaves pid_ negative and skips the loop.
        for (int waits = 0; pid_ > 0 && waits < 600;) {
            pollfd item{out[0], POLLIN, 0};
            if (::poll(&item, 1, 100) <= 0) {
                ++waits;
                continue;
            }
            char c = 0;
            if (::read(out[0], &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        ::close(out[0]);
        std::istringstream in(line);
        std::string ready;
        in >> ready >> port_ >> caFile_;
        if (ready != "READY") port_.clear();
    }
    ~Processor() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    bool Ready() const { return !port_.empty(); }
    std::string Host() const { return "127.0.0.1:" + port_; }
    const std::string& CaFile() const { return caFile_; }

  private:
    pid_t pid_ = -1;
    std::string port_, caFile_;
};

struct Session {
    BenchLibraryFolder library{"tekra-bench-bulk-submit"};
    // Members are built in declaration order, so library exists before processor asks for its
    // path.
    Processor processor{library.Path()};
    bool ready = false;
    std::int32_t nextId = 1;

    Session() {
        // Settings are built even when ready is false. The registry write below is skipped by &&
        // in that case.
        ready = library.Open() && CardDataKeys() && processor.Ready();
        BuildSettings();
        Settings().MerchantId = kDefaultMerchantId;
        Settings().Merchant.Name = "BRIGHT SMILE DENTAL";
        const std::string key = "Software\\Calvora\\TEKRA\\Https";
        const std::string ca = processor.CaFile();
        ready =
            ready &&
            platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, key) == platform::RegStatus::Ok &&
            platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, key, "CAFile", platform::REG_SZ,
                                  ca.c_str(), ca.size() + 1) == platform::RegStatus::Ok;
        const std::string host = processor.Host();
        // host is captured by copy, so the provider stays valid after the constructor returns.
        SetHostLinkSettingsProvider([host] {
            HostLinkSettings settings;
            settings.onlineEnabled = true;
            settings.visaNetHost = host;
            return settings;
        });
        platform::Headless().Clear();
    }
    // The provider is cleared so nothing keeps calling into the ended session.
    ~Session() { SetHostLinkSettingsProvider(nullptr); }
};

Session& TheSession() {
    // The session is built on the first benchmark run and shared by both registrations, so nextId
    // carries over between them.
    static Session session;
    return session;
}

void BM_BulkSubmit(benchmark::State& state) {
    Session& session = TheSession();
    if (!session.ready) {
        state.SkipWithError("no session (library folder, card keys or simulator)");
        return;
    }
    const auto count = static_cast<std::int32_t>(state.range(0));
    std::int64_t approved = 0;
    for (auto _ : state) {
        // Only OnSubmit is timed. Creating the dialog, Add, the list scan and the teardown all run
        // with the clock paused.
        state.PauseTiming();
        CBulkAuthorization dialog;
        dialog.Create();
        dialog.SetDlgItemText(kIdcBulkCount, std::to_string(count));
        dialog.OnAdd();
        // Each iteration starts at the next free linked id, which is read back from NextLinkedId
        // after the submit.
        dialog.SetDlgItemText(kIdcBulkStartId, std::to_string(session.nextId));
        state.ResumeTiming();
        dialog.OnSubmit();
        state.PauseTiming();
        auto* list = dialog.Item<platform::ListCtrl>(kIdcBulkTransactions);
        for (int row = 0; row < list->GetItemCount(); ++row)
            if (list->GetItemText(row, kBulkAuthCodeColumn) == "123456") ++approved;
        session.nextId = dialog.NextLinkedId;
        dialog.DestroyWindow();
        state.ResumeTiming();
    }
    // With 3 iterations of 100 sales, approved must reach 300.
    if (approved != count * static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a sale was not approved");
    // Counting items as sales lets the report give sales per second.
    state.SetItemsProcessed(state.iterations() * count);
}

void RegisterAll() {
    benchmark::RegisterBenchmark("BulkSubmit", BM_BulkSubmit)
        ->Arg(100)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    const char* big = std::getenv("TEKRA_BENCH_BIG");
    // Any non-empty value that does not start with '0' enables the big run, so "1" or "yes" do and
    // "0" or "01" do not.
    if (big != nullptr && *big != '\0' && *big != '0')
        benchmark::RegisterBenchmark("BulkSubmit", BM_BulkSubmit)
            ->Arg(1000)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Registration happens before Initialize, so both runs exist whatever filter the flags give.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
