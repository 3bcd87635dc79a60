// A keyed find served by the record cache against reading the record from
// its file. The engine's keyed find is not yet available here, so the
// uncached side is a positioned read of the record image through the plain
// file layer: a lower bound of what any engine read costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DataBaseCache.h"
#include "QN_TEKRA/data/SysFile.h"

namespace {

constexpr std::int32_t kLength = 55;  // the zip record
constexpr tekra::CacheKeySegment kSegments[] = {{"ZipCode", 4, 1, 11, 10}};
constexpr tekra::KeySpan kZipIndex[] = {{11, 10}};

std::vector<unsigned char> ZipImage(int i) {
    std::vector<unsigned char> image(kLength, 0);
    const std::string code = std::to_string(10000 + i);
    std::memcpy(image.data() + 11, code.data(), code.size());
    return image;
}

void BM_CachedFindByKey(benchmark::State& state) {
    tekra::CDataBaseCache cache;
    cache.SetKeySegments(kSegments, 1, kLength);
    cache.SetCapacity(static_cast<std::int32_t>(state.range(0)));
    for (int i = 0; i < state.range(0); ++i) cache.PutImage(ZipImage(i).data(), 128 + i * kLength);
    std::vector<unsigned char> search = ZipImage(static_cast<int>(state.range(0)) - 1);
    std::int32_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.FindByKey(search.data(), kZipIndex, &position));
    }
}
BENCHMARK(BM_CachedFindByKey)->Arg(25)->Arg(50);

void BM_UncachedRecordRead(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "tekra-bench-records.dat";
    std::filesystem::remove(path);
    tekra::FHandle file;
    file.Open(path.string(), tekra::kModeUntranslated, 3, 0, 0);
    for (int i = 0; i < 50; ++i) file.WriteAt(128 + i * kLength, ZipImage(i).data(), kLength);
    std::vector<unsigned char> image(kLength);
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.ReadAt(128 + 49 * kLength, image.data(), kLength));
    }
    file.Close();
    std::filesystem::remove(path);
}
BENCHMARK(BM_UncachedRecordRead);

}  // namespace

BENCHMARK_MAIN();
