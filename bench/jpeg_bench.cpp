// Speed of the JPEG reader on a camera-sized photo: the full decode the viewer asks for, and the 1/8
// decode with the fast integer transform that thumbnails use. The file named by GLIMMER_BENCH_JPEG
// (bench/jpeg_compare.sh makes one) is read into memory once; each iteration decodes it from there
// into a bitmap, with the markers and the colour profile read as a load reads them.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/ieblockpool.h"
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

const std::vector<uint8_t>& Photo() {
    static const std::vector<uint8_t> bytes = [] {
        const char* path = std::getenv("GLIMMER_BENCH_JPEG");
        std::ifstream in(path != nullptr ? path : "", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

// Reuse: decode every time into the same bitmap, whose memory then stays; otherwise each decode gets a
// new bitmap, as the viewer's prefetch and the thumbnail tasks get one photo after another (its storage
// comes from the pool of freed blocks unless the pool is switched off).
void Decode(benchmark::State& State, TIOJPEGScale Scale, TIOJPEGDctMethod Dct, bool Reuse = false) {
    if (Photo().empty()) {
        State.SkipWithError("set GLIMMER_BENCH_JPEG to a JPEG file");
        return;
    }
    TIEBitmap reused;
    for (auto _ : State) {
        platform::TMemoryStream stream(Photo());
        TIEBitmap fresh;
        TIEBitmap& bitmap = Reuse ? reused : fresh;
        auto params = std::make_unique<TIOParamsVals>();
        params->JPEG_Scale = Scale;
        params->JPEG_DCTMethod = Dct;
        bool aborted = false;
        TProgressRec progress;
        progress.Aborting = &aborted;
        const int32_t rows = ReadJpegStream(stream, nullptr, &bitmap, *params, progress, {});
        if (aborted || rows == 0) State.SkipWithError("the photo did not decode");
        benchmark::DoNotOptimize(bitmap.GetScanLine(0));
    }
}

void BM_DecodeFull(benchmark::State& State) {
    Decode(State, TIOJPEGScale::ioJPEG_FULLSIZE, TIOJPEGDctMethod::ioJPEG_ISLOW);
}
void BM_DecodeFullSameBitmap(benchmark::State& State) {
    Decode(State, TIOJPEGScale::ioJPEG_FULLSIZE, TIOJPEGDctMethod::ioJPEG_ISLOW, true);
}
// A new bitmap each time with the pool of freed blocks switched off: every page mapped in afresh.
void BM_DecodeFullPoolOff(benchmark::State& State) {
    const TIEBlockPoolLimits limits = IEBlockPoolGetLimits();
    IEBlockPoolSetLimits({0, 0});
    Decode(State, TIOJPEGScale::ioJPEG_FULLSIZE, TIOJPEGDctMethod::ioJPEG_ISLOW);
    IEBlockPoolSetLimits(limits);
}
void BM_DecodeEighthFast(benchmark::State& State) {
    Decode(State, TIOJPEGScale::ioJPEG_EIGHTH, TIOJPEGDctMethod::ioJPEG_IFAST);
}

} // namespace

BENCHMARK(BM_DecodeFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFullSameBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFullPoolOff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeEighthFast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
