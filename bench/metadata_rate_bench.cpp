// Speed of writing one tag: the star rating set in each of the photos of GLIMMER_BENCH_PHOTOS
// (bench/metadata_rate_compare.sh makes 40 with make-bench-photos). In memory: every photo is read
// from a copy of its bytes, rated and written back into that copy, so no disk time is counted.
#include "metadata/exif_data.h"
#include "platform/rtl/streams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::vector<std::vector<uint8_t>>& Photos() {
    static const std::vector<std::vector<uint8_t>> photos = [] {
        std::vector<std::string> names;
        const char* dir = std::getenv("GLIMMER_BENCH_PHOTOS");
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir != nullptr ? dir : "", ec))
            if (e.path().extension() == ".JPG" || e.path().extension() == ".jpg") names.push_back(e.path());
        std::sort(names.begin(), names.end());
        std::vector<std::vector<uint8_t>> bytes;
        for (const std::string& name : names) {
            std::ifstream f(name, std::ios::binary);
            bytes.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        return bytes;
    }();
    return photos;
}

void BM_RateInMemory(benchmark::State& state) {
    if (Photos().empty()) {
        state.SkipWithError("set GLIMMER_BENCH_PHOTOS to a folder of camera JPEGs");
        return;
    }
    for (auto _ : state) {
        for (const auto& bytes : Photos()) {
            platform::TMemoryStream photo(bytes);
            metadata::TExifData exif;
            exif.LoadFromGraphic(photo);
            exif.SetUserRating(metadata::TWindowsStarRating::urThreeStars);
            exif.SaveToGraphic(photo);
            benchmark::DoNotOptimize(photo.Memory());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Photos().size()));
}

} // namespace

BENCHMARK(BM_RateInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
