// Speed of rotation on a camera-sized picture: the quarter turn of the viewer (exact pixel moves)
// and a free rotation by 17 degrees in each smoothing mode (three shears for ierFast, inverse
// mapping for ierBilinear and ierBicubic). Only the rotation is timed; each iteration starts from a
// fresh in-memory copy of the picture, read once from the binary PPM named by GLIMMER_BENCH_PPM
// (bench/rotate_compare.sh makes one from a bench photo), or made in memory when none is given.
// All cores take part, as in the program.
#include "bench/benchphoto.h"
#include "imaging/container/iebitmap.h"

#include <benchmark/benchmark.h>

using namespace imaging;

namespace {

void Rotate(benchmark::State& state, double angle, TIEAntialiasMode mode) {
    TIEBitmap& src = BenchPhotoOnAllCores();
    for (auto _ : state) {
        state.PauseTiming();
        TIEBitmap b;
        b.SetMinFileSize(kBenchInMemory);
        b.Assign(&src);
        state.ResumeTiming();
        b.RotateEx(angle, mode, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(b.GetScanLine(0));
        state.PauseTiming();
        state.counters["dst_w"] = b.GetWidth();
        state.counters["dst_h"] = b.GetHeight();
        {
            TIEBitmap drop;
            b.SwitchTo(&drop);  // freed while the clock stands
        }
        state.ResumeTiming();
    }
}

void BM_QuarterTurn(benchmark::State& state) { Rotate(state, 90, TIEAntialiasMode::ierFast); }
void BM_Rotate17Shear(benchmark::State& state) { Rotate(state, 17, TIEAntialiasMode::ierFast); }
void BM_Rotate17Bilinear(benchmark::State& state) { Rotate(state, 17, TIEAntialiasMode::ierBilinear); }
void BM_Rotate17Bicubic(benchmark::State& state) { Rotate(state, 17, TIEAntialiasMode::ierBicubic); }

} // namespace

BENCHMARK(BM_QuarterTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Rotate17Shear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Rotate17Bilinear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Rotate17Bicubic)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
