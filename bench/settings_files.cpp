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
#include "QN_TEKRA/records/LoadSequence.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {

using namespace tekra;

// A folder with its own settings folders, registry store and data folder;
// the load-time objects, the engine session and one merchant's files in it.
struct Session {
    std::filesystem::path folder;
    bool ready = false;

    Session() {
        folder = std::filesystem::temp_directory_path() / "tekra-bench-settings-files";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        ::setenv("XDG_CONFIG_HOME", (folder / "user").c_str(), 1);
        ::setenv(platform::kCommonAppDataSetting, (folder / "common").c_str(), 1);
        ::setenv("TEKRA_REGISTRY_ROOT", (folder / "reg").c_str(), 1);
        if (!BuildLoadTimeObjects()) return;
        SetDataDir(folder.string());
        if (Database().Open(DBManager::kLibraryFiles) != 1) return;
        PaymentSettings& s = Settings();
        s.SetDataPath(folder.string());
        s.Merchant.Name = "Main Street Dental";
        s.Merchant.VisaMerchantNumber = "999912345678";
        s.Merchant.GatewayHost = "ssl.gateway.example";
        s.Merchant.GatewayPath = kUsGatewayPath;
        ready = s.SaveSettings("Practice.ini", "Merchant.ini", folder.string(), 1, 1) == 1;
    }
    ~Session() {
        CloseDatabaseAtExit();
        Database().Unload();
        DestroyLoadTimeObjects();
        SetDataDir("");
        Context().logFolder.clear();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(folder);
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
            if (file.Open((TheSession().folder / name).string(), platform::Access::Read,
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
