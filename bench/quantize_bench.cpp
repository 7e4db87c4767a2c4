// Speed of the colour quantizers on a camera-sized photo: median cut and the neural net to 256
// colours, each building its palette and then finding the index of every pixel (what a conversion
// to a palette image does). The photo is read once from the binary PPM named by GLIMMER_BENCH_PPM
// (bench/quantize_compare.sh makes one), or made in memory when none is given. The counter "psnr"
// is the error of the mapped picture against the source, in dB.
#include "bench/benchphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iesettings.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

using namespace imaging;

namespace {

double PSNR(TIEBitmap& src, const std::vector<uint8_t>& indexes, const std::array<TRGB, 256>& map) {
    double sq = 0;
    size_t k = 0;
    for (int32_t y = 0; y < src.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(src.GetScanLine(y));
        for (int32_t x = 0; x < src.GetWidth(); ++x, ++k) {
            const TRGB c = map[indexes[k]];
            const double dr = c.r - row[x].r, dg = c.g - row[x].g, db = c.b - row[x].b;
            sq += dr * dr + dg * dg + db * db;
        }
    }
    return 10 * std::log10(255.0 * 255.0 * 3.0 * static_cast<double>(k) / sq);
}

// algorithm: the settings' ColorReductionAlgorithm (0 neural net, 1 median cut); map: also find the
// index of every pixel.
void Quantize(benchmark::State& state, int32_t algorithm, int32_t quality, bool map) {
    TIEBitmap& src = BenchPhoto();
    GlobalSettingsInstance()->ColorReductionAlgorithm = algorithm;
    GlobalSettingsInstance()->ColorReductionQuality = quality;
    std::array<TRGB, 256> colorMap{};
    std::vector<uint8_t> indexes(static_cast<size_t>(src.GetWidth()) * src.GetHeight());
    for (auto _ : state) {
        TIEQuantizer q(&src, colorMap, 256);
        if (!map) continue;
        size_t k = 0;
        for (int32_t y = 0; y < src.GetHeight(); ++y) {
            const auto* row = reinterpret_cast<const TRGB*>(src.GetScanLine(y));
            for (int32_t x = 0; x < src.GetWidth(); ++x) indexes[k++] = static_cast<uint8_t>(q.GetRGBIndex(row[x]));
        }
        benchmark::DoNotOptimize(indexes.data());
    }
    if (map) state.counters["psnr"] = PSNR(src, indexes, colorMap);
    state.counters["megapixels"] = src.GetWidth() * static_cast<double>(src.GetHeight()) / 1e6;
}

void BM_MedianCut256(benchmark::State& s) { Quantize(s, 1, -1, true); }
void BM_NeuQuant256(benchmark::State& s) { Quantize(s, 0, -1, true); }
void BM_NeuQuant256Quality100(benchmark::State& s) { Quantize(s, 0, 100, true); }
void BM_MedianCut256PaletteOnly(benchmark::State& s) { Quantize(s, 1, -1, false); }
void BM_NeuQuant256PaletteOnly(benchmark::State& s) { Quantize(s, 0, -1, false); }

} // namespace

BENCHMARK(BM_MedianCut256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_NeuQuant256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_NeuQuant256Quality100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_MedianCut256PaletteOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_NeuQuant256PaletteOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
