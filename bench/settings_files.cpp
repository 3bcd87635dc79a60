// The cost of switching merchants and of taking a transaction number, against
// the floor of a bare read of the two settings files.
//
// `LoadNewMerchant` loads the workstation values, Practice.ini and
// Merchant.ini twice (with the transaction-log lines of each load); a counter
// take opens QN_TEKRA.DAT unshared, reads both lines, rewrites them and closes
// it; the floor opens each settings file and reads its bytes.
//
//     bash tools/bench.sh --benchmark_filter=Settings
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "bench/library_folder.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace {

using namespace tekra;

// A scratch library folder with one merchant's settings files in it.
struct Session {
    BenchLibraryFolder library{"tekra-bench-settings-files"};
    bool ready = false;

    Session() {
        if (!library.Open()) return;
        PaymentSettings& s = Settings();
        s.Merchant.Name = "Main Street Dental";
        s.Merchant.VisaMerchantNumber = "999912345678";
        s.Merchant.GatewayHost = "ssl.gateway.example";
        s.Merchant.GatewayPath = kUsGatewayPath;
        ready = s.SaveSettings("Practice.ini", "Merchant.ini", library.Path().string(), 1, 1) == 1;
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

void BM_SettingsLoadNewMerchant(benchmark::State& state) {
    if (!TheSession().ready) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state)
        if (!Settings().LoadNewMerchant(kDefaultMerchantId)) state.SkipWithError("load failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_SettingsTakeNextTransID(benchmark::State& state) {
    if (!TheSession().ready) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(Settings().TakeNextTransID());
    state.SetItemsProcessed(state.iterations());
}

void BM_SettingsBareReadOfBothFiles(benchmark::State& state) {
    if (!TheSession().ready) {
        state.SkipWithError("no session");
        return;
    }
    char buffer[4096];
    for (auto _ : state) {
        for (const char* name : {"Practice.ini", "Merchant.ini"}) {
            platform::File file;
            if (file.Open((TheSession().library.Path() / name).string(), platform::Access::Read,
                          platform::ShareMode::DenyWrite()) != platform::FileStatus::Ok) {
                state.SkipWithError("open failed");
                return;
            }
            std::size_t done = 0;
            file.ReadAt(0, buffer, sizeof buffer, &done);
            benchmark::DoNotOptimize(done);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SettingsLoadNewMerchant);
BENCHMARK(BM_SettingsTakeNextTransID);
BENCHMARK(BM_SettingsBareReadOfBothFiles);

}  // namespace

BENCHMARK_MAIN();
