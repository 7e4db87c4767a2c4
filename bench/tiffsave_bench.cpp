// Saving the 6000 x 4000 benchmark photo held in memory as an LZW (horizontal predictor) and as a
// deflate TIFF into memory (bench/tiffsave_compare.sh sets them beside vips tiffsave).
#include "benchphoto.h"
#include "tiffsave.h"

#include <benchmark/benchmark.h>

using namespace imaging;

namespace {

void Save(benchmark::State& state, TIOTIFFCompression compression) {
    TIEBitmap& photo = BenchPhoto();
    for (auto _ : state) {
        platform::TMemoryStream out;
        if (!BenchSaveTiff(photo, out, compression)) state.SkipWithError("save failed");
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
