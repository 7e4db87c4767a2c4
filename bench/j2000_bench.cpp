// Speed of the JPEG 2000 reader on a camera-sized picture: the file named by GLIMMER_BENCH_J2K
// (bench/j2000_compare.sh makes one) is read into memory once; each iteration decodes it from there
// into a new bitmap, as the viewer does one picture after another.
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace imaging;

namespace {

const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> bytes = [] {
        const char* path = std::getenv("GLIMMER_BENCH_J2K");
        std::ifstream in(path != nullptr ? path : "", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

void BM_DecodeJ2000(benchmark::State& State) {
    if (Picture().empty()) {
        State.SkipWithError("set GLIMMER_BENCH_J2K to a JPEG 2000 file");
        return;
    }
    for (auto _ : State) {
        platform::TMemoryStream stream(Picture());
        TIEBitmap bitmap;
        auto params = std::make_unique<TIOParamsVals>();
        bool aborted = false;
        TProgressRec progress;
        progress.Aborting = &aborted;
        ReadJ2000Stream(stream, &bitmap, *params, progress, false);
        if (aborted) State.SkipWithError("the picture did not decode");
        benchmark::DoNotOptimize(bitmap.GetScanLine(0));
    }
}

} // namespace

BENCHMARK(BM_DecodeJ2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
