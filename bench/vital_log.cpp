// The cost of one transaction-log line: an unshared open, a write at the
// end and a close, as every call of the library pays it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/VitalLog.h"

namespace {

void BM_WriteVitalLogLine(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "tekra-bench-vitallog";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    tekra::SetDataDir(folder.string());
    tekra::Context().logUserName = "BENCH";
    const std::string text = "Authorization request sent for transaction 123456";
    for (auto _ : state) benchmark::DoNotOptimize(tekra::WriteVitalLog(text));
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteVitalLogLine);

}  // namespace

BENCHMARK_MAIN();
