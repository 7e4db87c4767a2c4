// Speed of drawing a camera-sized picture scaled onto a 1920 x 1080 canvas, as the viewer shows a
// photo full screen: Lanczos3 resampling then the blend onto the canvas, without and with an alpha
// channel, and the unfiltered draw (nearest pixel, no resampling) for reference. The picture is read
// once from the binary PPM named by GLIMMER_BENCH_PPM and its alpha channel from the binary PGM named
// by GLIMMER_BENCH_ALPHA (bench/render_compare.sh makes both); without them it is the synthetic
// 6000 x 4000 picture of bench/alphapicture.h. Only the drawing is timed. All cores take part.
#include "bench/alphapicture.h"
#include "bench/benchphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace imaging;

namespace {

constexpr int32_t kCanvasW = 1920, kCanvasH = 1080;

TIEBitmap& WithAlpha() {
    static TIEBitmap* picture = [] {
        UseBenchThreads();
        auto* b = new TIEBitmap();
        b->SetMinFileSize(int64_t{1} << 60);  // kept in memory, as the viewer's pictures are
        const char* ppm = std::getenv("GLIMMER_BENCH_PPM");
        const char* pgm = std::getenv("GLIMMER_BENCH_ALPHA");
        if (ppm != nullptr && pgm != nullptr) {
            b->Assign(&BenchPhoto());
            TIEBitmap* alpha = b->GetAlphaChannel();
            if (ReadPGM(pgm, *alpha, b->GetWidth(), b->GetHeight())) {
                alpha->SetFull(false);
                return b;
            }
            std::fprintf(stderr, "cannot read %s: using the synthetic picture\n", pgm);
        }
        MakeAlphaPicture(*b, 6000, 4000);
        return b;
    }();
    return *picture;
}

TIEBitmap& Opaque() {
    static TIEBitmap* picture = [] {
        auto* b = new TIEBitmap();
        b->SetMinFileSize(int64_t{1} << 60);
        b->Assign(&WithAlpha());
        b->RemoveAlphaChannel(false);
        return b;
    }();
    return *picture;
}

void Draw(benchmark::State& state, TIEBitmap& picture, TResampleFilter filter) {
    platform::TBitmap screen;
    screen.SetPixelFormat(platform::TPixelFormat::pf24bit);
    screen.SetSize(kCanvasW, kCanvasH);
    platform::TCanvas& canvas = screen.Canvas();
    canvas.Brush().Color = 0xA05A28;  // the background: red 40, green 90, blue 160
    canvas.FillRect({0, 0, kCanvasW, kCanvasH});
    for (auto _ : state) {
        picture.RenderToCanvasWithAlpha(&canvas, 0, 0, kCanvasW, kCanvasH, 0, 0, picture.GetWidth(),
                                        picture.GetHeight(), 255, filter);
        benchmark::DoNotOptimize(screen.ScanLine(0));
    }
    state.counters["src_w"] = picture.GetWidth();
    state.counters["src_h"] = picture.GetHeight();
}

void BM_CanvasLanczos3(benchmark::State& state) { Draw(state, Opaque(), TResampleFilter::rfLanczos3); }
void BM_CanvasLanczos3Alpha(benchmark::State& state) { Draw(state, WithAlpha(), TResampleFilter::rfLanczos3); }
void BM_CanvasNearest(benchmark::State& state) { Draw(state, Opaque(), TResampleFilter::rfNone); }
void BM_CanvasNearestAlpha(benchmark::State& state) { Draw(state, WithAlpha(), TResampleFilter::rfNone); }

} // namespace

BENCHMARK(BM_CanvasLanczos3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CanvasLanczos3Alpha)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CanvasNearest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CanvasNearestAlpha)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
