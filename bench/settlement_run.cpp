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

#include "QN_TEKRA/cards/SettlementBatches.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "bench/library_folder.h"

namespace {

using namespace tekra;

const char* const kCards[] = {"4111111111111111", "5500000000000004", "340000000000009",
                              "6011000000000004"};
constexpr std::int32_t kProviders = 4;

std::vector<std::int32_t> Providers() {
    std::vector<std::int32_t> providers;
    for (std::int32_t p = 0; p < kProviders; ++p) providers.push_back(59999 + p);
    return providers;
}

struct Session {
    BenchLibraryFolder library{"tekra-bench-settlement-run"};
    bool ready = false;
    std::uint32_t stored = 0;

    Session() {
        ready = library.Open() && CardDataKeys();
        BuildSettings();
        Settings().MerchantId = 59999;
    }
    bool Grow(std::uint32_t count) {
        while (ready && stored < count) {
            BaseVISANETTRANS_LIB record(*HostDBFile(HostFile::CreditcardTransaction));
            record.Reset();
            ++stored;
            record.LinkedTransId.SetValue(stored);
            record.Code = stored % 5 == 0 ? "CR" : "54";
            record.AcctNo = kCards[stored % 4];
            record.FName = "JANE";
            record.LName = "HOLLOWAY";
            record.PatientName = "Sam";
            record.AuthAmt.SetCents(static_cast<std::int32_t>(stored % 50000));
            record.AcctDataSourceCode.SetValue(stored % 3 == 0 ? 'X' : 'D');
            const auto provider = static_cast<std::int32_t>(stored % kProviders);
            record.ProviderId.SetValue(static_cast<std::uint16_t>(59999 + provider));
            record.wBatchNum.SetValue(static_cast<std::uint16_t>(provider + 1));
            record.bAuthorized.SetValue(true);
            if (record.Add() != 1) ready = false;
            record.UnlockRecord();
        }
        return ready;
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
        for (const PreparedBatch& prepared : PrepareBatches(0, Providers()))
            FillSettlementBatch(0, prepared, Settings(), 1215, run.AddBatch());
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
        const std::vector<PreparedBatch> batches = PrepareBatches(0, Providers());
        state.ResumeTiming();
        int marked = 0;
        for (const PreparedBatch& batch : batches) marked += MarkBatchSettled(0, batch);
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
    DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
    const IndexDefinition& pending = *IndexNamed(file, "NOT SETTLED");
    for (auto _ : state) {
        BaseVISANETTRANS_LIB record(file);
        std::int64_t cents = 0;
        for (std::int32_t at = record.FindFirst(pending, nullptr, nullptr); at > 0;
             at = record.FindNext(pending, false, nullptr, nullptr))
            cents += record.AuthAmt.Cents();
        benchmark::DoNotOptimize(cents);
    }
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
