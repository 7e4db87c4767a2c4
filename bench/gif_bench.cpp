// Decoding an animated GIF as a viewer plays it: the last frame of the file given in GLIMMER_BENCH_GIF
// composed through the component's GIF load, which decodes every frame in turn onto the logical
// screen (one LZW decode and one draw per frame); and the first frame alone, the thumbnail's read.
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace imaging;

namespace {

std::string InputFile() {
    const char* file = std::getenv("GLIMMER_BENCH_GIF");
    return file != nullptr ? file : "";
}

void LoadFrame(benchmark::State& State, bool Last) {
    const std::string file = InputFile();
    if (file.empty()) {
        State.SkipWithError("GLIMMER_BENCH_GIF names no file");
        return;
    }
    IELibraryStartup();
    const int32_t frames = IEGetGIFImageCountFromFile(file);
    for (auto _ : State) {
        TRovodErIO io;
        io.Params().SetGIF_ImageIndex(Last ? frames - 1 : 0);
        if (io.LoadFromFileGIF(file) != frames || io.GetAborting()) State.SkipWithError("load failed");
        benchmark::DoNotOptimize(io.GetIEBitmap()->GetScanLine(0));
    }
    State.counters["frames"] = frames;
    IELibraryShutdown();
}

void BM_GifAllFrames(benchmark::State& State) { LoadFrame(State, true); }
void BM_GifFirstFrame(benchmark::State& State) { LoadFrame(State, false); }

} // namespace

BENCHMARK(BM_GifAllFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GifFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
