// Loading the Exif metadata of a folder of camera photos, as the thumbnail information loader does:
// one TExifData per file, LoadFromGraphic, then the caption values. A second case turns every tag
// of every section into text, the work a metadata printer does. The photos come from
// GLIMMER_BENCH_PHOTOS (a folder made by make-bench-photos); metadata_bench.sh runs this beside
// exiv2 and exiftool on the same files.
#include "metadata/exif_data.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Photos() {
    std::vector<std::string> files;
    const char* dir = std::getenv("GLIMMER_BENCH_PHOTOS");
    if (!dir || !std::filesystem::is_directory(dir)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

void BM_CaptionValues(benchmark::State& state) {
    const auto files = Photos();
    if (files.empty()) {
        state.SkipWithError("set GLIMMER_BENCH_PHOTOS to a folder of photos");
        return;
    }
    for (auto _ : state) {
        for (const auto& file : files) {
            metadata::TExifData exif;
            exif.LoadFromGraphic(file);
            benchmark::DoNotOptimize(exif.DateTime().Value());
            benchmark::DoNotOptimize(exif.ExifImageWidth().Value());
            benchmark::DoNotOptimize(exif.ExifImageHeight().Value());
            benchmark::DoNotOptimize(exif.FNumber().Quotient());
            benchmark::DoNotOptimize(exif.ExposureTime().Quotient());
            benchmark::DoNotOptimize(exif.ISOSpeedRatings().Items(0));
        }
    }
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_CaptionValues)->Unit(benchmark::kMillisecond);

void BM_AllTagsAsText(benchmark::State& state) {
    const auto files = Photos();
    if (files.empty()) {
        state.SkipWithError("set GLIMMER_BENCH_PHOTOS to a folder of photos");
        return;
    }
    for (auto _ : state) {
        size_t characters = 0;
        for (const auto& file : files) {
            metadata::TExifData exif;
            exif.LoadFromGraphic(file);
            for (metadata::TExifSection& section : exif)
                for (int i = 0; i < section.Count(); ++i) characters += section[i]->AsString().size();
        }
        benchmark::DoNotOptimize(characters);
    }
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_AllTagsAsText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
