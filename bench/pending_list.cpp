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
#include "bench/library_folder.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"

namespace {

using namespace tekra;

const char* const kCards[] = {"4111111111111111", "5500000000000004", "340000000000009",
                              "6011000000000004"};

struct Session {
    BenchLibraryFolder library{"tekra-bench-pending-list"};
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
            record.AuthAmt.SetCents(static_cast<std::int32_t>(stored % 50000));
            record.AcctDataSourceCode.SetValue(stored % 3 == 0 ? 'X' : 'D');
            record.ProviderId.SetValue(59999);
            record.bAuthorized.SetValue(true);
            if (record.Add() != 1) ready = false;
            record.UnlockRecord();
        }
        return ready;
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
        CPendingTransDlg dlg(0, true);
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

// Interleaved, so that each pair sees the same store.
BENCHMARK(BM_PendingListFill)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingPlainWalk)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingListFill)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingPlainWalk)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingListFill)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PendingPlainWalk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
