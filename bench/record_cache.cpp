// A keyed find served by the record cache against the same find through the
// storage engine (key search, then the record read), and against a plain
// positioned read of the record image.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DataBaseCache.h"
#include "QN_TEKRA/data/SysFile.h"
#include "QN_TEKRA/isam/engine.h"
#include "platform/os/process.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kLength = 55;  // the zip record
constexpr std::int32_t kCodeOffset = 11;
constexpr std::int32_t kCodeLength = 10;
constexpr int kRecords = 1000;
constexpr tekra::CacheKeySegment kSegments[] = {{"ZipCode", 4, 1, kCodeOffset, kCodeLength}};
constexpr tekra::KeySpan kZipIndex[] = {{kCodeOffset, kCodeLength}};

// Builds a zeroed 55-byte image whose key field holds the code's digits followed by spaces. For i
// = 7 this is "10007" and four spaces, and the key's last byte stays zero.
std::vector<unsigned char> ZipImage(int i) {
    std::vector<unsigned char> image(kLength, 0);
    const std::string code = std::to_string(10000 + i);
    std::memset(image.data() + kCodeOffset, ' ', kCodeLength - 1);
    std::memcpy(image.data() + kCodeOffset, code.data(), code.size());
    return image;
}

// The process id in the folder name keeps concurrent runs apart.
fs::path WorkFolder() {
    const fs::path folder =
        fs::temp_directory_path() / ("tekra-bench-cache-" + std::to_string(platform::ProcessId()));
    fs::create_directories(folder);
    return folder;
}

// Any nonzero engine code prints and aborts, so a benchmark never times a half-built file.
void Check(int rc) {
    if (rc != 0) {
        std::fprintf(stderr, "engine error %d\n", rc);
        std::abort();
    }
}

void BM_CachedFindByKey(benchmark::State& state) {
    tekra::CDataBaseCache cache;
    // The capacity equals the number of images put, so every image fits.
    cache.SetKeySegments(kSegments, 1, kLength);
    cache.SetCapacity(static_cast<std::int32_t>(state.range(0)));
    // Images sit at 128 + i * 55. For i = 0 that is 128; for i = 24 it is 1448.
    for (int i = 0; i < state.range(0); ++i) cache.PutImage(ZipImage(i).data(), 128 + i * kLength);
    // The search key is the last image put: code 10024 for Arg(25), 10049 for Arg(50).
    std::vector<unsigned char> search = ZipImage(static_cast<int>(state.range(0)) - 1);
    std::int32_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.FindByKey(search.data(), kZipIndex, &position));
    }
}
BENCHMARK(BM_CachedFindByKey)->Arg(25)->Arg(50);

void BM_EngineFindByKey(benchmark::State& state) {
    const fs::path folder = WorkFolder();
    const std::string data = (folder / "zip.dat").string();
    const std::string index = (folder / "zip.idx").string();
    // The engine is started and the data and index files are made fresh for every run of this
    // benchmark; the data file is number 0 and the index is number 1.
    Check(isam::InitEngineThreads(2, 0));
    Check(isam::StartEngine(16, 16, 16));
    Check(isam::MakeDataFile(0, data.c_str(), kLength, 32768, isam::kModeExclusive));
    Check(isam::MakeIndexFile(1, index.c_str(), kCodeLength, 0, 0, 1, 32768, isam::kModeExclusive));
    for (int i = 0; i < kRecords; ++i) {
        const std::vector<unsigned char> image = ZipImage(i);
        const std::uint32_t position = isam::AllocateRecord(0);
        // A zero position counts as a failed allocation, and the engine's error code goes to
        // Check.
        Check(position == 0 ? isam::EngineErrorCode() : 0);
        Check(isam::WriteRecordAt(0, position, image.data()));
        Check(isam::InsertIndexKey(1, image.data() + kCodeOffset, position, isam::kAddMiddleSplit));
        // Each new record's lock is released after its key goes in.
        Check(isam::SetRecordLock(0, isam::kLockModeRelease, position));
    }
    // The search key is image 500, code 10500, in the middle of the 1,000 keys.
    const std::vector<unsigned char> search = ZipImage(kRecords / 2);
    std::vector<unsigned char> record(kLength);
    for (auto _ : state) {
        // The found position goes straight into the read, so each timed step is one key search
        // plus one record read.
        const std::uint32_t position = isam::FindEqualKey(1, search.data() + kCodeOffset);
        benchmark::DoNotOptimize(isam::ReadRecordAt(0, position, record.data()));
    }
    // The engine is stopped and the folder removed after timing, so the next run starts from
    // nothing.
    isam::StopEngine();
    isam::TermEngineThreads();
    fs::remove_all(folder);
}
BENCHMARK(BM_EngineFindByKey);

void BM_PlainRecordRead(benchmark::State& state) {
    const fs::path folder = WorkFolder();
    tekra::FHandle file;
    file.Open((folder / "records.dat").string(), tekra::kModeUntranslated, 3, 0, 0);
    // Fifty images are written at the same offsets the cache uses.
    for (int i = 0; i < 50; ++i) file.WriteAt(128 + i * kLength, ZipImage(i).data(), kLength);
    std::vector<unsigned char> image(kLength);
    for (auto _ : state) {
        // Reads image 49 at 128 + 49 * 55 = 2823.
        benchmark::DoNotOptimize(file.ReadAt(128 + 49 * kLength, image.data(), kLength));
    }
    file.Close();
    fs::remove_all(folder);
}
BENCHMARK(BM_PlainRecordRead);

}  // namespace

BENCHMARK_MAIN();
