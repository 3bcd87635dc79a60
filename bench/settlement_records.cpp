// The cost of building settlement detail records: 1,000 Visa details framed,
// with the field log on (every field opens the transaction log once) and
// off.
//
//     bash tools/bench.sh --benchmark_filter=SettlementDetails
#include <benchmark/benchmark.h>

#include <filesystem>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/links/SettlementRecords.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace {

using namespace tekra;

constexpr int kDetails = 1000;

// The transaction log goes to a scratch folder, removed at the end.
class LogFolder {
  public:
    LogFolder() : folder_(std::filesystem::temp_directory_path() / "tekra_bench_settlement") {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        SetDataDir(folder_.string());
        Context().suppressLog = 0;
    }
    ~LogFolder() {
        SetDataDir("");
        std::filesystem::remove_all(folder_);
    }

  private:
    std::filesystem::path folder_;
};

void SettlementDetails(benchmark::State& state) {
    LogFolder folder;
    const bool logged = state.range(0) != 0;
    Settings().Practice.RecordLog.SetValue(logged);
    CDetailRecord detail;
    detail.TransactionCode = "54";
    detail.CardholderIdCode = '@';
    detail.AccountDataSource = 'D';
    detail.AccountNumber = "4111111111111111";
    detail.RequestedACI = 'Y';
    detail.ReturnedACI = 'A';
    detail.AuthSourceCode = '5';
    detail.ResponseCode = "00";
    detail.AuthorizationCode = "123456";
    detail.LocalDate = "1212";
    detail.LocalTime = "93005";
    detail.TransactionIdentifier = "12345";
    detail.ValidationCode = "ABCD";
    for (auto _ : state) {
        for (int i = 0; i < kDetails; ++i) {
            detail.SequenceNumber = static_cast<std::uint16_t>(i);
            detail.SettlementAmount = 1234 + i;
            detail.Build(0);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kDetails);
    state.SetLabel(logged ? "RecordLog on" : "RecordLog off");
    Settings().Practice.RecordLog.SetValue(true);
}
BENCHMARK(SettlementDetails)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
