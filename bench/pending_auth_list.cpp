// Filling the pending-authorization list (the dialog's rows with their card
// brand, one row a sale queued for batch authorization) beside a plain walk
// of the same records through the queue's index (reads and card-field
// deciphering only). The store grows from one size to the next, so each
// pair runs on the same records.
//
//     bash tools/bench.sh --benchmark_filter=PendingAuth      # 1,000 and 10,000 sales
//     TEKRA_BENCH_BIG=1 build/release/bench/bench_pending_auth_list
//                                                           # and 100,000
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "QN_TEKRA/cards/PendingAuthDlg.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "bench/card_store.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"
#include "tests/support/held_merchant.h"

namespace {

using namespace tekra;

// One shared store for every benchmark in this process; each new record gets its fields from the
// filler passed to Grow.
struct Session {
    BenchCardStore store{"tekra-bench-pending-auth"};

    bool Grow(std::uint32_t count) {
        // Every record this session adds is left unauthorized, so all of them belong on the
        // pending-authorization list and on the queue walk.
        return store.Grow(count, [](BaseVISANETTRANS_LIB& record, std::uint32_t n) {
            record.PatientName = "Sam Holloway";
            // The tenth-part of n spreads records over ten provider ids; for example, n = 13 gives
            // 59993.
            record.ProviderId.SetValue(static_cast<std::uint16_t>(59990 + n % 10));
            record.bAuthorized.SetValue(false);
        });
    }
};

// A function-local static is built on the first call and kept until exit, so the store carries
// over from one registered size to the next.
Session& TheSession() {
    static Session session;
    return session;
}

void BM_PendingAuthListFill(benchmark::State& state) {
    if (!TheSession().Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        // Each iteration creates and then destroys a whole dialog, so the timing covers window
        // creation as well as the list fill.
        CPendingAuthDlg dlg(testsupport::HeldMerchant(), 0, true);
        if (!dlg.Create()) state.SkipWithError("no window");
        // The row count goes through DoNotOptimize so the fill's result is used.
        benchmark::DoNotOptimize(dlg.Item<platform::ListCtrl>(kIdcPendingAuthList)->GetItemCount());
        dlg.DestroyWindow();
    }
    // Throughput counts state.range(0) records per iteration, so both benchmarks of a pair are
    // compared per stored record.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PendingAuthPlainWalk(benchmark::State& state) {
    if (!TheSession().Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    // The file and its queue index are looked up once, outside the timed loop.
    DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
    const IndexDefinition& queue = *AuthorizationQueueIndex(file);
    for (auto _ : state) {
        BaseVISANETTRANS_LIB record(file);
        std::int64_t cents = 0;
        // The walk follows queue order while the engine returns a position above zero, and it
        // stops at the first authorized record. Summing the amount and the account number's first
        // character gives each read a use.
        for (std::int32_t at = record.FindFirst(queue, nullptr, nullptr);
             at > 0 && !record.bAuthorized.Value();
             at = record.FindNext(queue, false, nullptr, nullptr))
            cents += record.AuthAmt.Cents() + record.AcctNo.GetText()[0];
        benchmark::DoNotOptimize(cents);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::vector<std::int64_t> Sizes() {
    // Any value that is set, not empty and not starting with '0' adds the largest size. "1"
    // enables it; "0" and "" do not.
    const char* big = std::getenv("TEKRA_BENCH_BIG");
    if (big != nullptr && *big != '\0' && *big != '0') return {1000, 10000, 100000};
    return {1000, 10000};
}

// Interleaved, so that each pair sees the same store.
void RegisterAll() {
    for (const std::int64_t size : Sizes()) {
        // 100,000-record runs are held to three iterations. A zero here leaves the count to the
        // library.
        const int iterations = size >= 100000 ? 3 : 0;
        auto* fill = benchmark::RegisterBenchmark("PendingAuth/ListFill", BM_PendingAuthListFill)
                         ->Arg(size)
                         ->Unit(benchmark::kMillisecond);
        auto* walk = benchmark::RegisterBenchmark("PendingAuth/PlainWalk", BM_PendingAuthPlainWalk)
                         ->Arg(size)
                         ->Unit(benchmark::kMillisecond);
        if (iterations > 0) {
            fill->Iterations(iterations);
            walk->Iterations(iterations);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    // Arguments the library did not consume end the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
