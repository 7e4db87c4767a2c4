// A 5 x 5 convolution and the histogram of the 6000 x 4000 benchmark photo held in memory
// (bench/filter_compare.sh sets them beside libvips). The convolution changes the photo in place:
// its cost does not depend on the pixels.
#include "benchphoto.h"
#include "imaging/processing/ieconvolve.h"
#include "imaging/processing/iehistogram.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace imaging;

namespace {

void BM_Convolve5x5(benchmark::State& state) {
    TIEBitmap& photo = BenchPhoto();
    const std::vector<double> box(25, 1.0);
    for (auto _ : state) {
        IEConvolve(&photo, 0, 0, photo.GetWidth(), photo.GetHeight(), box, 5, 5, 1.0 / 25, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{photo.GetWidth()} * photo.GetHeight() * 3);
}

void BM_Histogram(benchmark::State& state) {
    TIEBitmap& photo = BenchPhoto();
    TIEHistogram hist;
    for (auto _ : state) {
        IECalcHistogram(&photo, 0, 0, photo.GetWidth(), photo.GetHeight(), nullptr, hist);
        benchmark::DoNotOptimize(hist.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{photo.GetWidth()} * photo.GetHeight() * 3);
}

} // namespace

BENCHMARK(BM_Convolve5x5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
