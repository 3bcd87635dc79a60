// The rebuild and reindex of "CCtrans.dat" with its seven indexes, beside
// the engine's own index rebuild of the same records and indexes and
// SQLite's REINDEX of the same rows and indexes. Each is timed once a size
// on a set made afresh; the run ends with a table of seconds per record and
// the growth from size to size (the library's rebuild merges every run with
// all merged before it, so its cost per record grows with the size).
//
//     bash tools/bench.sh --benchmark_filter=Reindex        # 2,000 and 10,000 records
//     TEKRA_BENCH_BIG=1 build/release/bench/bench_maintenance_reindex
//                                                           # 100k, 250k, 500k and 1M
//
// Equal terms (bench/README.md): every store writes through to the file
// system without syncing; the same records (505-byte images, no card data)
// and the same seven keys (the engine's rebuild keys the same byte ranges as
// plain bytes; SQLite holds each index's key image as a blob column with an
// index on it); one store at a time, its files removed before the next.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/KeyImage.h"
#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/file_set_maintenance.h"
#include "QN_TEKRA/isam/isam_layer.h"
#include "QN_TEKRA/maintenance/RebuildReindex.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "bench/library_folder.h"

namespace {

using namespace tekra;
namespace fs = std::filesystem;

std::map<std::string, std::map<std::size_t, double>> g_seconds;

// The record of `i`: linked id, account, provider, settled date, batch and
// authorized flag at their places in the record image.
std::vector<unsigned char> Image(std::size_t length, std::uint32_t i) {
    std::vector<unsigned char> image(length, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&image[at], &v, 2); };
    std::memcpy(&image[11], &i, 4);
    char account[31];
    std::snprintf(account, sizeof account, "ACC%06u", i % 50000);
    std::memcpy(&image[151], account, std::strlen(account));
    put16(141, static_cast<std::uint16_t>(59999 + i % 3));
    put16(145, static_cast<std::uint16_t>(i % 2 ? 60000 + i % 300 : 0));
    put16(147, static_cast<std::uint16_t>(i % 40));
    put16(149, static_cast<std::uint16_t>(i % 5 != 0));
    return image;
}

bool Fill(int file, std::size_t count, std::size_t length) {
    for (std::uint32_t i = 1; i <= count; ++i) {
        const std::uint32_t position = isam::AllocateRecord(file);
        const auto image = Image(length, i);
        if (position == 0 || isam::WriteRecordAt(file, position, image.data()) != 0) return false;
    }
    return true;
}

double Seconds(const std::function<bool()>& body, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Record(benchmark::State& state, const std::string& store, std::size_t size, double seconds,
            bool ok) {
    if (!ok) {
        state.SkipWithError("the run failed");
        return;
    }
    state.SetIterationTime(seconds);
    state.counters["s/record"] = seconds / static_cast<double>(size);
    g_seconds[store][size] = seconds;
}

void BM_LibraryRebuild(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        BenchLibraryFolder library("tekra-bench-reindex");
        DBFile& cc = *HostDBFile(HostFile::CreditcardTransaction);
        const auto length = static_cast<std::size_t>(cc.Descriptor().recordLength);
        if (!library.Open() || OpenDBFile(cc) != 1 ||
            !Fill(cc.Descriptor().dataFileNumber, size, length)) {
            state.SkipWithError("no set");
            return;
        }
        CloseAllDBFiles();
        bool ok = false;
        CHXUtilsRebuildReindexDoc doc;
        const double seconds = Seconds([&] { return doc.RebuildReindexFile(cc, 0) == 0; }, ok);
        Record(state, "library rebuild", size, seconds, ok);
    }
}

// The engine's own index rebuild of the same records, keyed on the same
// byte ranges (as plain bytes).
void BM_EngineRebuild(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        BenchLibraryFolder library("tekra-bench-reindex-engine");
        const DBFile& cc = *HostDBFile(HostFile::CreditcardTransaction);
        const int length = cc.Descriptor().recordLength;
        const int first = isam::FindFreeFileNumbers(2);
        isam::IsamFileDefinition definition;
        definition.dataFile = first;
        definition.recordLength = length;
        definition.extentSize = 32768;
        definition.baseName = (fs::current_path() / "e").string();
        for (int i = 0; i < cc.Descriptor().indexCount; ++i) {
            const IndexDefinition& index = cc.Indexes()[i];
            isam::IsamIndexDefinition engine;
            engine.keyLength = index.keyLength;
            engine.duplicates = index.duplicates == 1;
            engine.member = i;
            for (int s = 0; s < index.segmentCount; ++s)
                engine.segments.push_back(
                    {index.segments[s].recordOffset, index.segments[s].length, 0, 0});
            definition.indexes.push_back(engine);
        }
        const std::string data = definition.baseName + ".dat";
        const std::string keys = definition.baseName + ".idx";
        bool made = library.Open() && first >= 0 &&
                    isam::MakeDataFile(first, data.c_str(), length, 32768, 0) == 0;
        made = made &&
               isam::MakeIndexFile(first + 1, keys.c_str(), definition.indexes[0].keyLength, 0,
                                   definition.indexes[0].duplicates ? 1 : 0,
                                   static_cast<int>(definition.indexes.size()) - 1, 32768, 0) == 0;
        for (std::size_t i = 1; made && i < definition.indexes.size(); ++i)
            made = isam::DefineIndexMember(first + 1, definition.indexes[i].keyLength, 0,
                                           definition.indexes[i].duplicates ? 1 : 0,
                                           static_cast<int>(i)) == 0;
        made = made && Fill(first, size, static_cast<std::size_t>(length));
        // The index rebuild works on the open data file.
        isam::CloseFileNumber(first + 1);
        if (!made) {
            state.SkipWithError("no set");
            return;
        }
        isam::IsamFileParameters parameters;
        isam::FillIsamFileParameters(&parameters, definition, nullptr, nullptr, nullptr, nullptr);
        bool ok = false;
        int code = 0;
        const double seconds = Seconds(
            [&] {
                code = isam::RebuildIsamIndexes(parameters, isam::IndexRebuildForm::Exclusive);
                return code == 0;
            },
            ok);
        isam::CloseFileNumber(first);
        isam::CloseFileNumber(first + 1);
        if (!ok) {
            state.SkipWithError(("the engine's rebuild answered " + std::to_string(code)).c_str());
            return;
        }
        Record(state, "engine rebuild", size, seconds, ok);
    }
}

// SQLite: one row a record with the seven key images as blob columns, an
// index on each; REINDEX builds them again.
void BM_SqliteReindex(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        BenchLibraryFolder library("tekra-bench-reindex-sqlite");
        const DBFile& cc = *HostDBFile(HostFile::CreditcardTransaction);
        const auto length = static_cast<std::size_t>(cc.Descriptor().recordLength);
        const int indexes = cc.Descriptor().indexCount;
        sqlite3* db = nullptr;
        bool made = sqlite3_open((fs::current_path() / "r.db").c_str(), &db) == SQLITE_OK;
        auto exec = [&](const std::string& sql) {
            return made && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        made = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=OFF") &&
               exec("PRAGMA cache_size=-2048");
        std::string columns = "id INTEGER PRIMARY KEY, rec BLOB";
        std::string marks = "?, ?";
        for (int i = 0; i < indexes; ++i) {
            columns += ", k" + std::to_string(i) + " BLOB";
            marks += ", ?";
        }
        made = exec("CREATE TABLE r (" + columns + ")");
        for (int i = 0; i < indexes; ++i)
            made =
                exec("CREATE INDEX i" + std::to_string(i) + " ON r (k" + std::to_string(i) + ")");
        made = exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        made = made && sqlite3_prepare_v2(db, ("INSERT INTO r VALUES (" + marks + ")").c_str(), -1,
                                          &insert, nullptr) == SQLITE_OK;
        unsigned char key[kMaxKeyLength + 4];
        for (std::uint32_t n = 1; made && n <= size; ++n) {
            const auto image = Image(length, n);
            sqlite3_bind_int64(insert, 1, n);
            sqlite3_bind_blob(insert, 2, image.data(), static_cast<int>(length), SQLITE_TRANSIENT);
            for (int i = 0; i < indexes; ++i) {
                BuildIndexKey(cc.Indexes()[i], image.data(), n, key, true);
                sqlite3_bind_blob(insert, 3 + i, key, cc.Indexes()[i].keyLength, SQLITE_TRANSIENT);
            }
            made = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
        made = exec("COMMIT");
        bool ok = false;
        const double seconds = made ? Seconds([&] { return exec("REINDEX"); }, ok) : 0;
        sqlite3_close(db);
        Record(state, "sqlite REINDEX", size, seconds, ok && made);
    }
}

std::vector<std::int64_t> Sizes() {
    const char* big = std::getenv("TEKRA_BENCH_BIG");
    if (big != nullptr && *big != '\0' && *big != '0') return {100000, 250000, 500000, 1000000};
    return {2000, 10000};
}

void RegisterAll() {
    for (const std::int64_t size : Sizes()) {
        benchmark::RegisterBenchmark("Reindex/library", BM_LibraryRebuild)
            ->Arg(size)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Reindex/engine", BM_EngineRebuild)
            ->Arg(size)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Reindex/sqlite", BM_SqliteReindex)
            ->Arg(size)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

void PrintTable() {
    std::printf("\n%-16s %10s %14s %10s\n", "store", "records", "s/record", "growth");
    for (const auto& [store, runs] : g_seconds) {
        double previous = 0;
        for (const auto& [size, seconds] : runs) {
            const double perRecord = seconds / static_cast<double>(size);
            if (previous > 0)
                std::printf("%-16s %10zu %14.3e %9.2fx\n", store.c_str(), size, perRecord,
                            perRecord / previous);
            else
                std::printf("%-16s %10zu %14.3e %10s\n", store.c_str(), size, perRecord, "-");
            previous = perRecord;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
