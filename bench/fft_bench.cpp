// The forward Fourier transform of a 2048 x 2048 colour picture (the top-left corner of the bench
// photo) held in memory: three complex planes. bench/fft_compare.sh sets it beside vips fwfft.
#include "benchphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/iefft.h"

#include <benchmark/benchmark.h>

using namespace imaging;

namespace {

void BM_FourierTransform2048(benchmark::State& state) {
    TIEBitmap& photo = BenchPhotoOnAllCores();
    TIEBitmap square(&photo, TRect{0, 0, 2047, 2047});
    for (auto _ : state) {
        TIEFtImage ft;
        ft.BuildFT(&square, TIEFtImageType::ieitRGB);
        benchmark::DoNotOptimize(ft.GetComplexImage(0, 0).real_Red);
    }
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}

} // namespace

BENCHMARK(BM_FourierTransform2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
