// Speed of the resampler on a camera-sized picture: 24-bit Lanczos3 to 1920 pixels wide, the
// bicubic area path to a 256-pixel thumbnail and the fast linear path of quick thumbnails. Only
// the resampling is timed; the picture is read once from the binary PPM named by
// GLIMMER_BENCH_PPM (bench/resample_compare.sh makes one from a corpus photo), or made in memory
// when none is given. All cores take part, as in the program.
#include "bench/benchphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieresample.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace imaging;

namespace {

// Width is the target width; the height keeps the picture's proportions.
void Resample(benchmark::State& state, TResampleFilter filter, int32_t width) {
    TIEBitmap& src = BenchPhotoOnAllCores();
    int32_t w = width, h = -1;
    IECalcResampleSize(w, h, src.GetWidth(), src.GetHeight(), false);
    for (auto _ : state) {
        TIEBitmap dst;
        dst.SetMinFileSize(kBenchInMemory);
        dst.Allocate(w, h, TIEPixelFormat::ie24RGB);
        IEResampleTo(&src, &dst, filter, nullptr, nullptr);
        benchmark::DoNotOptimize(dst.GetScanLine(0));
    }
    state.counters["src_w"] = src.GetWidth();
    state.counters["dst_w"] = w;
}

void BM_Lanczos3To1920(benchmark::State& state) { Resample(state, TResampleFilter::rfLanczos3, 1920); }
void BM_BicubicThumb256(benchmark::State& state) { Resample(state, TResampleFilter::rfBicubic, 256); }
void BM_FastLinearThumb256(benchmark::State& state) { Resample(state, TResampleFilter::rfFastLinear, 256); }

} // namespace

BENCHMARK(BM_Lanczos3To1920)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BicubicThumb256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FastLinearThumb256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
