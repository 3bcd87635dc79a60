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
#include "bench/library_folder.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"

namespace {

using namespace tekra;

const char* const kCards[] = {"4111111111111111", "5500000000000004", "340000000000009",
                              "6011000000000004"};

struct Session {
    BenchLibraryFolder library{"tekra-bench-pending-auth"};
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
            record.PatientName = "Sam Holloway";
            record.AuthAmt.SetCents(static_cast<std::int32_t>(stored % 50000));
            record.AcctDataSourceCode.SetValue(stored % 3 == 0 ? 'X' : 'D');
            record.ProviderId.SetValue(static_cast<std::uint16_t>(59990 + stored % 10));
            record.bAuthorized.SetValue(false);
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

void BM_PendingAuthListFill(benchmark::State& state) {
    if (!TheSession().Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        CPendingAuthDlg dlg(0, true);
        if (!dlg.Create()) state.SkipWithError("no window");
        benchmark::DoNotOptimize(dlg.Item<platform::ListCtrl>(kIdcPendingAuthList)->GetItemCount());
        dlg.DestroyWindow();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PendingAuthPlainWalk(benchmark::State& state) {
    if (!TheSession().Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
    const IndexDefinition& queue = *AuthorizationQueueIndex(file);
    for (auto _ : state) {
        BaseVISANETTRANS_LIB record(file);
        std::int64_t cents = 0;
        for (std::int32_t at = record.FindFirst(queue, nullptr, nullptr);
             at > 0 && !record.bAuthorized.Value();
             at = record.FindNext(queue, false, nullptr, nullptr))
            cents += record.AuthAmt.Cents() + record.AcctNo.GetText()[0];
        benchmark::DoNotOptimize(cents);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::vector<std::int64_t> Sizes() {
    const char* big = std::getenv("TEKRA_BENCH_BIG");
    if (big != nullptr && *big != '\0' && *big != '0') return {1000, 10000, 100000};
    return {1000, 10000};
}

// Interleaved, so that each pair sees the same store.
void RegisterAll() {
    for (const std::int64_t size : Sizes()) {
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
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
