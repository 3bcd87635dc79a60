// Filling the pending-transactions list and its card totals (the dialog's
// list, rows, totals and their display) for 1,000, 10,000 and 100,000
// pending United States transactions, beside a plain walk of the same
// records through the pending index (reads and card-field deciphering only).
// The store grows from one size to the next, so each pair runs on the same
// records.
//
//     bash tools/bench.sh --benchmark_filter=Pending
#include <benchmark/benchmark.h>

#include <cstdint>

#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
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

struct Session {
    BenchCardStore store{"tekra-bench-pending-list"};

    bool Grow(std::uint32_t count) {
        return store.Grow(count, [](BaseVISANETTRANS_LIB& record, std::uint32_t) {
            record.ProviderId.SetValue(59999);
            record.bAuthorized.SetValue(true);
        });
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

void BM_PendingListFill(benchmark::State& state) {
    if (!TheSession().Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        CPendingTransDlg dlg(testsupport::HeldMerchant(), 0, true);
        if (!dlg.Create()) state.SkipWithError("no window");
        benchmark::DoNotOptimize(dlg.Item<platform::ListCtrl>(kIdcPendingList)->GetItemCount());
        dlg.DestroyWindow();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PendingPlainWalk(benchmark::State& state) {
    if (!TheSession().Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(BenchPendingCents());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Interleaved, so that each pair sees the same store.
BENCHMARK(BM_PendingListFill)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingPlainWalk)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingListFill)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingPlainWalk)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingListFill)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PendingPlainWalk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
