// Cost of encoding one thumbnail (256 x 192, 24-bit, photo-like) as PNG, the write the thumbnail
// cache does for every picture it shows: through the component's stream save, through the codec
// alone, and beside libpng's own minimal write of the same rows with the same settings (deflate
// level 5, no filter) and with libpng's defaults. The first two against the third give what our
// layers add; the fourth what the cache's settings save.
#include "imaging/codecs/png/iepng.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace imaging;

namespace {

constexpr int32_t kWidth = 256, kHeight = 192;

// Smooth gradients with a little noise, as a downscaled photo has.
void FillPhotoLike(TIEBitmap& b) {
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = b.GetScanLine(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 29) - 4;
            const double fx = x / double(kWidth), fy = y / double(kHeight);
            row[3 * x + 0] = static_cast<uint8_t>(std::clamp(int(120 + 100 * std::sin(fx * 5 + fy * 2)) + noise, 0, 255));
            row[3 * x + 1] = static_cast<uint8_t>(std::clamp(int(100 + 90 * std::cos(fy * 4 - fx)) + noise, 0, 255));
            row[3 * x + 2] = static_cast<uint8_t>(std::clamp(int(140 + 80 * std::sin(fx * fy * 9)) + noise, 0, 255));
        }
    }
}

TIEBitmap& Thumbnail() {
    static TIEBitmap* b = [] {
        auto* t = new TIEBitmap(kWidth, kHeight, TIEPixelFormat::ie24RGB);
        FillPhotoLike(*t);
        return t;
    }();
    return *b;
}

void BM_ComponentSaveToStreamPNG(benchmark::State& state) {
    IELibraryStartup();
    TRovodErIO io;
    io.GetIEBitmap()->Assign(&Thumbnail());
    int64_t bytes = 0;
    for (auto _ : state) {
        platform::TMemoryStream out;
        io.SaveToStreamPNG(out);
        bytes = out.GetSize();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    IELibraryShutdown();
}
BENCHMARK(BM_ComponentSaveToStreamPNG);

void BM_CodecWritePNGStream(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        platform::TMemoryStream out;
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        WritePNGStream(out, &Thumbnail(), params, progress, nullptr);
        bytes = out.GetSize();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CodecWritePNGStream);

void LibpngWrite(benchmark::State& state, bool sameSettings) {
    TIEBitmap& b = Thumbnail();
    int64_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) state.SkipWithError("libpng failed");
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep d, size_t n) {
                auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
                v->insert(v->end(), d, d + n);
            },
            nullptr);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0);
        if (sameSettings) {
            png_set_filter(png, 0, PNG_FILTER_NONE);
            png_set_compression_level(png, 5);
        }
        png_set_bgr(png);
        png_write_info(png, info);
        for (int32_t y = 0; y < kHeight; ++y) png_write_row(png, b.GetScanLine(y));
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        bytes = static_cast<int64_t>(out.size());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_LibpngSameSettings(benchmark::State& state) { LibpngWrite(state, true); }
void BM_LibpngDefaults(benchmark::State& state) { LibpngWrite(state, false); }
BENCHMARK(BM_LibpngSameSettings);
BENCHMARK(BM_LibpngDefaults);

} // namespace

BENCHMARK_MAIN();
