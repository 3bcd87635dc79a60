// The check that the next open makes of a card transaction file
// ("CCtrans.dat", seven indexes) left open by a workstation that stopped,
// beside the full rebuild and reindex (`PerformRebuildReindex`) of the same
// file. Each set is made afresh and keyed by the rebuild (not timed), then
// its update flag is left set as a killed writer leaves it:
//
// | case     | the indexes when the check starts      | what the check does    |
// |----------|----------------------------------------|------------------------|
// | agree    | every key of every record              | walks, clears the flag |
// | disagree | one record's keys missing in all seven | walks, builds anew     |
// | rebuild  | (the rebuild of the agreeing set)      | sorts and loads all    |
//
//     bash tools/bench.sh --benchmark_filter=Recovery   # 10,000 and 100,000 records
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/FileRecovery.h"
#include "QN_TEKRA/data/KeyImage.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/maintenance/RebuildReindex.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "bench/library_folder.h"
#include "platform/os/file.h"

namespace {

using namespace tekra;

enum class Case { Agree, Disagree, Rebuild };

// The record of `i`: linked id, account, provider, settled date, batch and
// authorized flag at their places in the record image (no card data).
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

// Records 1..count without keys, then every key by the rebuild.
bool MakeSet(DBFile& cc, std::size_t count) {
    if (OpenDBFile(cc) != 1) return false;
    const int file = cc.Descriptor().dataFileNumber;
    const auto length = static_cast<std::size_t>(cc.Descriptor().recordLength);
    for (std::uint32_t i = 1; i <= count; ++i) {
        const std::uint32_t position = isam::AllocateRecord(file);
        const auto image = Image(length, i);
        if (position == 0 || isam::WriteRecordAt(file, position, image.data()) != 0) return false;
    }
    CloseAllDBFiles();
    CHXUtilsRebuildReindexDoc doc;
    doc.ShowKeyCounts = 0;
    return doc.RebuildReindexFile(cc, 0) == 0;
}

// The first record's keys out of every index, as a writer killed between
// its record and its keys leaves them.
bool DropFirstKeys(DBFile& cc) {
    if (OpenDBFile(cc) != 1) return false;
    const int file = cc.Descriptor().dataFileNumber;
    const auto length = static_cast<std::size_t>(cc.Descriptor().recordLength);
    const std::uint32_t position = isam::FirstRecordOffset(static_cast<std::uint32_t>(length));
    std::vector<unsigned char> image(length);
    if (isam::ReadRecordAt(file, position, image.data()) != 0) return false;
    unsigned char key[kMaxKeyLength + 4];
    for (int i = 0; i < cc.Descriptor().indexCount; ++i) {
        const IndexDefinition& index = cc.Indexes()[i];
        if (BuildIndexKey(index, image.data(), position, key, true) == 0) continue;
        if (isam::RemoveIndexKey(index.keyFileNumber, key, position) != 0) return false;
    }
    CloseAllDBFiles();
    return true;
}

// The data file's update flag set, as a killed writer leaves it.
bool LeaveFlagSet(DBFile& cc) {
    platform::File data;
    if (data.Open(MakeDataPath(cc.Descriptor().dataFileName), platform::Access::ReadWrite,
                  platform::ShareMode::None()) != platform::FileStatus::Ok)
        return false;
    const unsigned char changed = 255;
    return data.WriteAt(56, &changed, 1) == platform::FileStatus::Ok;
}

void BM_Recovery(benchmark::State& state, Case which) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        BenchLibraryFolder library("tekra-bench-recovery");
        DBFile& cc = *HostDBFile(HostFile::CreditcardTransaction);
        bool ready = library.Open() && MakeSet(cc, size);
        if (ready && which == Case::Disagree) ready = DropFirstKeys(cc);
        if (ready && which != Case::Rebuild) ready = LeaveFlagSet(cc);
        if (!ready) {
            state.SkipWithError("no set");
            return;
        }
        bool ok = false;
        const auto start = std::chrono::steady_clock::now();
        if (which == Case::Rebuild) {
            CHXUtilsRebuildReindexDoc doc;
            doc.ShowKeyCounts = 0;
            ok = doc.RebuildReindexFile(cc, 0) == 0;
        } else {
            RecoveryReport report;
            ok = RecoverUncleanFile(cc, false, &report) == RecoveryResult::Recovered &&
                 report.records == size && report.indexRebuilt == (which == Case::Disagree);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["s/record"] = seconds / static_cast<double>(size);
    }
}

void RegisterAll() {
    const struct {
        const char* name;
        Case which;
    } cases[] = {{"Recovery/agree", Case::Agree},
                 {"Recovery/disagree", Case::Disagree},
                 {"Recovery/rebuild", Case::Rebuild}};
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(c.name, BM_Recovery, c.which)
            ->ArgName("records")
            ->Arg(10000)
            ->Arg(100000)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
