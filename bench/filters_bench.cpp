// The 3 x 3 median filter and the unsharp mask on the 6000 x 4000 benchmark photo held in memory
// (bench/filters_compare.sh sets them beside vips median and vips sharpen). Each run filters the
// photo in place: the cost hardly depends on its content.
#include "benchphoto.h"
#include "imaging/processing/iemedian.h"
#include "imaging/processing/iesharpen.h"

#include <benchmark/benchmark.h>

using namespace imaging;

namespace {

void BM_Median3(benchmark::State& state) {
    TIEBitmap& photo = BenchPhoto();
    for (auto _ : state) {
        IEMedianFilter(&photo, 3, 3, 50, 50, 0, 0, TIEMedFilType::mfMedianFilter, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{photo.GetWidth()} * photo.GetHeight() * 3);
}

void BM_UnsharpMask(benchmark::State& state) {
    TIEBitmap& photo = BenchPhoto();
    for (auto _ : state) {
        IEUnsharpMask(&photo, 0.5, 1.0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{photo.GetWidth()} * photo.GetHeight() * 3);
}

} // namespace

BENCHMARK(BM_Median3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnsharpMask)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
