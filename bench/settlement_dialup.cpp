// The settlement run over a dial-up line: the pending United States
// transactions of four providers go out as four batches over one call to the
// settlement host behind the modem simulator (tools/peers/modem_sim.py with
// settlement_host.py, on a pseudo-terminal, as the link tests start them).
// Timed: from the dial to the hang-up after the last batch's answer (real
// time; the run mostly waits on the line). Untimed: preparing the batches
// from the records. The figure is details a second (items_per_second).
//
// By default 100 details; TEKRA_BENCH_BIG=1 runs 1,000.
//
//     bash tools/bench.sh --benchmark_filter=SettlementDialUp
//     TEKRA_BENCH_BIG=1 build/bench/bench/bench_settlement_dialup
//
// A run counts only when every batch was accepted and the simulator noted no
// fault of the terminal (a strict peer answers a bad record with NAK).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "bench/library_folder.h"
#include "platform/os/registry.h"
#include "platform/window/window.h"

namespace {

using namespace tekra;

const char* const kCards[] = {"4111111111111111", "5500000000000004", "340000000000009",
                              "6011000000000004"};
constexpr std::int32_t kProviders = 4;
constexpr int kComPort = 3;
// Only a guard against a hang: a run still going after it is an error.
constexpr auto kRunGuard = std::chrono::minutes(10);

std::vector<std::int32_t> Providers() {
    std::vector<std::int32_t> providers;
    for (std::int32_t p = 0; p < kProviders; ++p) providers.push_back(59999 + p);
    return providers;
}

// The modem simulator with the settlement host answering `batches` batches
// a call ('G', accepted), ended by its pid.
class ModemSimulator {
  public:
    ModemSimulator(const std::filesystem::path& folder, int batches)
        : transcript_((folder / "modem.jsonl").string()) {
        const std::string script = (folder / "modem_script.json").string();
        {
            std::ofstream out(script);
            out << R"({"host": "settle", "batches": [)";
            for (int i = 0; i < batches; ++i) out << (i ? ", {}" : "{}");
            out << "]}";
        }
        int out[2];
        if (::pipe(out) != 0) return;
        std::vector<std::string> words{
            "python3",      std::string(TEKRA_PEERS_DIR) + "/modem_sim.py",
            "--script",     script,
            "--transcript", transcript_};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execvp("python3", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd item{out[0], POLLIN, 0};
            if (::poll(&item, 1, 100) <= 0) continue;
            char c = 0;
            if (::read(out[0], &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        ::close(out[0]);
        std::istringstream words_in(line);
        std::string ready;
        words_in >> ready >> device_;
        if (ready != "READY") device_.clear();
    }
    ~ModemSimulator() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
        }
    }
    ModemSimulator(const ModemSimulator&) = delete;
    ModemSimulator& operator=(const ModemSimulator&) = delete;

    bool Ready() const { return !device_.empty(); }
    const std::string& Device() const { return device_; }
    // The transcript's lines so far that hold `text`: the faults of the
    // terminal it noted, the sound records it took.
    int Count(const std::string& text) const {
        std::ifstream in(transcript_);
        int count = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }

  private:
    std::string transcript_;
    std::string device_;
    int pid_ = -1;
};

struct Session {
    BenchLibraryFolder library{"tekra-bench-settlement-dialup"};
    bool ready = false;

    explicit Session(std::uint32_t count) {
        ready = library.Open() && CardDataKeys();
        BuildSettings();
        Settings().MerchantId = 59999;
        for (std::uint32_t id = 1; ready && id <= count; ++id) {
            BaseVISANETTRANS_LIB record(*HostDBFile(HostFile::CreditcardTransaction));
            record.Reset();
            record.LinkedTransId.SetValue(id);
            record.Code = id % 5 == 0 ? "CR" : "54";
            record.AcctNo = kCards[id % 4];
            record.ExpDate = "1229";
            record.FName = "JANE";
            record.LName = "HOLLOWAY";
            record.PatientName = "Sam";
            record.AuthCode = "OK1234";
            record.ResponseCode = "00";
            record.AuthAmt.SetCents(static_cast<std::int32_t>(100 + id % 50000));
            record.AcctDataSourceCode.SetValue(id % 3 == 0 ? 'X' : 'D');
            const auto provider = static_cast<std::int32_t>(id % kProviders);
            record.ProviderId.SetValue(static_cast<std::uint16_t>(59999 + provider));
            record.wBatchNum.SetValue(static_cast<std::uint16_t>(provider + 1));
            record.bAuthorized.SetValue(true);
            if (record.Add() != 1) ready = false;
            record.UnlockRecord();
        }
        // The modem: COM3, mapped to the simulator's line once it runs.
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Modem");
        const std::uint32_t port = kComPort;
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Modem",
                              "Port", platform::REG_DWORD, &port, 4);
        // Over the modem, whatever the settings say.
        SetHostLinkSettingsProvider([] { return HostLinkSettings(); });
    }
    ~Session() { SetHostLinkSettingsProvider(nullptr); }
    void UseLine(const std::string& device) {
        const char* key = "Software\\Calvora\\TEKRA\\Ports";
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, key);
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, key, "COM" + std::to_string(kComPort),
                              platform::REG_SZ, device.c_str(), device.size() + 1);
    }
};

// A card dialog's stand-in: the window the run reports its progress to.
class Owner {
  public:
    Owner() {
        window_.MapMessage(WM_LINK_PROGRESS, [this](platform::WPARAM code, platform::LPARAM) {
            last_ = static_cast<int>(code);
            return platform::LRESULT{0};
        });
        window_.CreateWindow("Settlement");
    }
    ~Owner() {
        window_.SetCommandTarget(nullptr);
        window_.DestroyWindow();
    }
    platform::Wnd& Window() { return window_; }
    // Pumps until the run ends; its last progress code (20: every batch
    // answered and the line hung up), or -1 past the guard.
    int WaitForEnd() {
        const auto deadline = std::chrono::steady_clock::now() + kRunGuard;
        while (!Ended()) {
            if (platform::PumpPending() > 0) continue;
            if (std::chrono::steady_clock::now() > deadline) return -1;
            platform::WaitMessage(50);
        }
        return last_;
    }
    void Reset() { last_ = 0; }

  private:
    // Writing, waiting, acknowledging, dialling, redialling and a batch
    // answered go on; any other code ends the run.
    bool Ended() const {
        return last_ >= PROGRESS_ACK_OUT_OF_SEQUENCE && last_ != PROGRESS_ACKNOWLEDGING &&
               last_ != PROGRESS_DIALING && last_ != PROGRESS_REDIAL_PRIMARY &&
               last_ != PROGRESS_REDIAL_SECONDARY && last_ != PROGRESS_RESPONSE_PARSED;
    }
    platform::Wnd window_;
    int last_ = 0;
};

void BM_SettlementDialUp(benchmark::State& state) {
    const auto details = static_cast<std::uint32_t>(state.range(0));
    Session session(details);
    if (!session.ready) {
        state.SkipWithError("no session");
        return;
    }
    ModemSimulator modem(session.library.Path(), kProviders);
    if (!modem.Ready()) {
        state.SkipWithError("the modem simulator did not start");
        return;
    }
    session.UseLine(modem.Device());
    Owner owner;
    for (auto _ : state) {
        state.PauseTiming();
        CCreditCardSettlement run(&owner.Window(), "5551234", "5559999");
        run.sendAttempts = 3;
        run.receiveAttempts = 3;
        std::size_t sent = 0;
        for (const PreparedBatch& prepared :
             PrepareBatches(GetDataDir(), Country::Us, Providers())) {
            FillSettlementBatch(Country::Us, prepared, Settings(), SettlementDateMMDD(),
                                run.AddBatch());
            sent += run.Batches.back()->Details.size();
        }
        if (sent != details) {
            state.SkipWithError("the batches do not hold every pending transaction");
            break;
        }
        owner.Window().SetCommandTarget(&run);
        owner.Reset();
        state.ResumeTiming();
        run.Start();
        const int end = owner.WaitForEnd();
        state.PauseTiming();
        owner.Window().SetCommandTarget(nullptr);
        if (end != PROGRESS_RUN_FINISHED || run.AcceptedBatches().size() != run.Batches.size()) {
            state.SkipWithError(("the run ended with progress " + std::to_string(end)).c_str());
            break;
        }
        state.ResumeTiming();
    }
    // Every batch is a header, a parameter record, its details and a trailer.
    const auto records = state.iterations() * (state.range(0) + 3 * kProviders);
    if (modem.Count(R"("event": "failure")") != 0)
        state.SkipWithError("the simulator noted a fault of the terminal");
    else if (modem.Count(R"("event": "record")") != records ||
             modem.Count(R"("check": "ok", "order": true)") != records)
        state.SkipWithError("the simulator did not take every record once");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::int64_t Details() {
    const char* big = std::getenv("TEKRA_BENCH_BIG");
    return big != nullptr && *big != '\0' && *big != '0' ? 1000 : 100;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("SettlementDialUp", BM_SettlementDialUp)
        ->Arg(Details())
        ->ArgName("details")
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
