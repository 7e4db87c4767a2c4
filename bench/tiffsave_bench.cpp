// Saving the 6000 x 4000 benchmark photo held in memory as an LZW (horizontal predictor) and as a
// deflate TIFF into memory (bench/tiffsave_compare.sh sets them beside vips tiffsave).
#include "benchphoto.h"
#include "imaging/codecs/tiff/tifflzw.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <benchmark/benchmark.h>

using namespace imaging;

namespace {

void Save(benchmark::State& state, TIOTIFFCompression compression) {
    TIEBitmap& photo = BenchPhoto();
    for (auto _ : state) {
        platform::TMemoryStream out;
        TIOParamsVals params;
        params.TIFF_Compression = compression;
        params.TIFF_LZWCompFunc = TIFFLZWCompress;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        if (WriteTIFFStream(out, false, &photo, params, progress) != 1) state.SkipWithError("save failed");
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{photo.GetWidth()} * photo.GetHeight() * 3);
}

void BM_TiffSaveLZW(benchmark::State& state) { Save(state, TIOTIFFCompression::ioTIFF_LZW); }
void BM_TiffSaveDeflate(benchmark::State& state) { Save(state, TIOTIFFCompression::ioTIFF_DEFLATE); }

} // namespace

BENCHMARK(BM_TiffSaveLZW)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffSaveDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
