// The settlement run's work on the records for 1,000, 10,000 and 100,000
// pending United States transactions over four providers: preparing the
// batches (the walk of the pending index, then each batch's header,
// parameter, detail and trailer records built from its records read again
// by linked id), and marking every batch settled (find, lock, read again
// under the lock, rewrite; the marks are taken back between iterations,
// untimed), beside a plain walk of the same records through the pending
// index. The store grows from one size to the next, so each set runs on
// the same records.
//
//     bash tools/bench.sh --benchmark_filter=Settlement
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "bench/card_store.h"

namespace {

using namespace tekra;

constexpr std::int32_t kProviders = 4;

std::vector<std::int32_t> Providers() {
    std::vector<std::int32_t> providers;
    for (std::int32_t p = 0; p < kProviders; ++p) providers.push_back(59999 + p);
    return providers;
}

struct Session {
    BenchCardStore store{"tekra-bench-settlement-run"};

    bool Grow(std::uint32_t count) {
        return store.Grow(count, [](BaseVISANETTRANS_LIB& record, std::uint32_t n) {
            record.PatientName = "Sam";
            const auto provider = static_cast<std::int32_t>(n % kProviders);
            record.ProviderId.SetValue(static_cast<std::uint16_t>(59999 + provider));
            record.wBatchNum.SetValue(static_cast<std::uint16_t>(provider + 1));
            record.bAuthorized.SetValue(true);
        });
    }
    // Every record pending again.
    void Unmark() {
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        const IndexDefinition& linked = *IndexNamed(file, "LINKED TRANS ID");
        BaseVISANETTRANS_LIB record(file);
        std::vector<std::uint32_t> ids;
        for (std::int32_t at = record.FindFirst(linked, nullptr, nullptr); at > 0;
             at = record.FindNext(linked, false, nullptr, nullptr))
            if (!record.DateSettled.IsEmpty()) ids.push_back(record.LinkedTransId.Value());
        for (std::uint32_t id : ids) {
            if (record.FindByValues(linked, false, {id}) <= 0) continue;
            record.DateSettled.SetSerial(0);
            record.Update();
            record.UnlockRecord();
        }
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

void BM_SettlementPrepare(benchmark::State& state) {
    if (!TheSession().Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        CCreditCardSettlement run(nullptr, "", "");
        for (const PreparedBatch& prepared : PrepareBatches(GetDataDir(), Country::Us, Providers()))
            FillSettlementBatch(Country::Us, prepared, Settings(), 1215, run.AddBatch());
        benchmark::DoNotOptimize(run.Batches.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SettlementMark(benchmark::State& state) {
    if (!TheSession().Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<PreparedBatch> batches =
            PrepareBatches(GetDataDir(), Country::Us, Providers());
        state.ResumeTiming();
        int marked = 0;
        for (const PreparedBatch& batch : batches) marked += MarkBatchSettled(Country::Us, batch);
        benchmark::DoNotOptimize(marked);
        state.PauseTiming();
        TheSession().Unmark();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SettlementPlainWalk(benchmark::State& state) {
    if (!TheSession().Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(BenchPendingCents());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Interleaved, so that each set sees the same store.
BENCHMARK(BM_SettlementPrepare)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettlementMark)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettlementPlainWalk)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettlementPrepare)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SettlementMark)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SettlementPlainWalk)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettlementPrepare)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SettlementMark)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SettlementPlainWalk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
