// The effects panel's brightness, contrast and saturation pass, and the separate saturation pass,
// on the 6000 x 4000 benchmark photo held in memory (bench/tone_compare.sh sets them beside
// ImageMagick). Each run changes the photo in place: the cost does not depend on the values.
#include "benchphoto.h"
#include "imaging/processing/ietone.h"

#include <benchmark/benchmark.h>

using namespace imaging;

namespace {

void BM_BrightnessContrastSaturation(benchmark::State& state) {
    TIEBitmap& photo = BenchPhoto();
    for (auto _ : state) {
        IEAdjustBrightnessContrastSaturation(&photo, 10, 20, 30, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{photo.GetWidth()} * photo.GetHeight() * 3);
}

void BM_AdjustSaturation(benchmark::State& state) {
    TIEBitmap& photo = BenchPhoto();
    for (auto _ : state) {
        IEAdjustSaturationPass(&photo, 30, 1.0, 0, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{photo.GetWidth()} * photo.GetHeight() * 3);
}

} // namespace

BENCHMARK(BM_BrightnessContrastSaturation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustSaturation)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
