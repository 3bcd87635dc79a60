// The cost per card transaction record of the payment files, card-field
// cipher included: adding United States and Canadian transactions (two packs
// each), then exact finds by the host's linked id over 1,000 stored
// transactions (one pack for the key, one unpack that deciphers).
//
//     bash tools/bench.sh --benchmark_filter=CardTransaction
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/KeySearch.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "bench/library_folder.h"
#include "platform/os/paths.h"

namespace {

using namespace tekra;

// Linked ids 1 to kStored are the ones the session stores and the find benchmarks draw from.
constexpr std::uint32_t kStored = 1000;

// Maps each record type to its host file; only the two types specialised below have one.
template <class Record>
HostFile FileOf();
template <>
HostFile FileOf<BaseVISANETTRANS_LIB>() {
    return HostFile::CreditcardTransaction;
}
template <>
HostFile FileOf<BaseGLOBALTRANS_LIB>() {
    return HostFile::GlobaltransportTransaction;
}

StringVar& NumberOf(BaseVISANETTRANS_LIB& record) {
    return record.AcctNo;
}
StringVar& NumberOf(BaseGLOBALTRANS_LIB& record) {
    return record.CardNum;
}

// Reset clears the record before its fields are set. Add returning 1 counts as success, and
// UnlockRecord runs whether or not the add succeeded.
template <class Record>
bool AddTransaction(std::uint32_t linkedId) {
    Record record(*HostDBFile(FileOf<Record>()));
    record.Reset();
    record.LinkedTransId.SetValue(linkedId);
    NumberOf(record) = "4111111111111111";
    record.FName = "JANE";
    record.LName = "HOLLOWAY";
    record.ExpDate = "1229";
    record.strAccountID = "ACCOUNT 1";
    record.bAuthorized.SetValue(true);
    const bool added = record.Add() == 1;
    record.UnlockRecord();
    return added;
}

// A scratch library folder (with its own key pair) holding 1,000
// transactions of each country.
struct Session {
    // Members are built before the constructor body runs, so the folder and its session already
    // exist when the adds start.
    BenchLibraryFolder library{"tekra-bench-payment-records"};
    bool ready = false;

    Session() {
        // Returns early with ready still false when the folder did not open, the card keys are
        // missing, or any add fails.
        if (!library.Open() || !CardDataKeys()) return;
        for (std::uint32_t id = 1; id <= kStored; ++id)
            if (!AddTransaction<BaseVISANETTRANS_LIB>(id) ||
                !AddTransaction<BaseGLOBALTRANS_LIB>(id))
                return;
        ready = true;
    }
};

Session& TheSession() {
    // Built on first use and shared by all four benchmarks, so the add benchmarks' records join
    // the same files the finds search.
    static Session session;
    return session;
}

template <class Record>
void BM_CardTransactionAdd(benchmark::State& state) {
    if (!TheSession().ready) {
        state.SkipWithError("no session");
        return;
    }
    // Starts above kStored so added ids never repeat stored ones; each template instance has its
    // own counter.
    static std::uint32_t next = 1000000;
    for (auto _ : state)
        if (!AddTransaction<Record>(++next)) state.SkipWithError("add failed");
    state.SetItemsProcessed(state.iterations());
}

template <class Record>
void BM_CardTransactionFindLinked(benchmark::State& state) {
    if (!TheSession().ready) {
        state.SkipWithError("no session");
        return;
    }
    // Seed 7 gives the same id sequence on every run. The 4,096 ids are drawn before timing and
    // reused in a cycle through `i % ids.size()`.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> pick(1, kStored);
    std::vector<std::uint32_t> ids(4096);
    for (auto& id : ids) id = pick(random);
    Record record(*HostDBFile(FileOf<Record>()));
    // Index 0 is the one keyed on the linked id; setting LinkedTransId before Find supplies its
    // key.
    const IndexDefinition& linked = HostDBFile(FileOf<Record>())->Indexes()[0];
    std::size_t i = 0;
    for (auto _ : state) {
        record.LinkedTransId.SetValue(ids[i++ % ids.size()]);
        benchmark::DoNotOptimize(record.Find(linked, true, kSearchExact, nullptr, nullptr));
        if (record.CardDataUnreadable()) state.SkipWithError("card data unreadable");
    }
    state.SetItemsProcessed(state.iterations());
}

// A fixed count adds exactly 1,000 records per file for each run.
BENCHMARK_TEMPLATE(BM_CardTransactionAdd, BaseVISANETTRANS_LIB)->Iterations(1000);
BENCHMARK_TEMPLATE(BM_CardTransactionAdd, BaseGLOBALTRANS_LIB)->Iterations(1000);
BENCHMARK_TEMPLATE(BM_CardTransactionFindLinked, BaseVISANETTRANS_LIB);
BENCHMARK_TEMPLATE(BM_CardTransactionFindLinked, BaseGLOBALTRANS_LIB);

}  // namespace

BENCHMARK_MAIN();
