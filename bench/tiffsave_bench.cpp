// Saving the 6000 x 4000 benchmark photo held in memory as an LZW (horizontal predictor) and as a
// deflate TIFF into memory, with the strips coded on the library's BenchThreads() workers and on one
// thread (bench/tiffsave_compare.sh sets them beside tiffcp and vips tiffsave).
#include "benchphoto.h"
#include "tiffsave.h"

#include "imaging/container/iesettings.h"

#include <benchmark/benchmark.h>

using namespace imaging;

namespace {

void Save(benchmark::State& state, TIOTIFFCompression compression, bool oneThread) {
    TIEBitmap& photo = BenchPhotoOnAllCores();
    auto& cores = GlobalSettingsInstance()->DefaultCoresCount;
    cores = oneThread ? 1 : BenchThreads();
    for (auto _ : state) {
        platform::TMemoryStream out;
        if (!BenchSaveTiff(photo, out, compression)) state.SkipWithError("save failed");
        benchmark::DoNotOptimize(out.Memory());
    }
    cores = BenchThreads();
    state.SetBytesProcessed(state.iterations() * int64_t{photo.GetWidth()} * photo.GetHeight() * 3);
}

void BM_TiffSaveLZW(benchmark::State& state) { Save(state, TIOTIFFCompression::ioTIFF_LZW, false); }
void BM_TiffSaveDeflate(benchmark::State& state) { Save(state, TIOTIFFCompression::ioTIFF_DEFLATE, false); }
void BM_TiffSaveLZWOneThread(benchmark::State& state) { Save(state, TIOTIFFCompression::ioTIFF_LZW, true); }
void BM_TiffSaveDeflateOneThread(benchmark::State& state) { Save(state, TIOTIFFCompression::ioTIFF_DEFLATE, true); }

} // namespace

BENCHMARK(BM_TiffSaveLZW)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffSaveDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffSaveLZWOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffSaveDeflateOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
