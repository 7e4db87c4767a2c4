#pragma once
// The photo of the image benchmarks, and the binary PPM reader (P6, maxval 255) that loads it from a
// file or a pipe, the PGM reader of its alpha channel and the PPM writer of results: benchmarks,
// tests and the benchmark driver take and give their pictures this way while the library has no
// codec of its own for these formats.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sched.h>
#include <string>
#include <utility>

// False when the stream does not hold such a picture or ends early.
inline bool ReadPPM(FILE* f, imaging::TIEBitmap& b) {
    int w = 0, h = 0, maxval = 0;
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w < 1 || h < 1) return false;
    std::fgetc(f);
    if (!b.Allocate(w, h, imaging::TIEPixelFormat::ie24RGB)) return false;
    // Read straight into the scan line and turned from red-green-blue into the bitmap's blue-green-red
    // in place: the driver's own reading should cost little beside the work it times.
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
        if (std::fread(row, 1, rowBytes, f) != rowBytes) return false;
        for (size_t i = 0; i < rowBytes; i += 3) std::swap(row[i], row[i + 2]);
    }
    return true;
}

inline bool ReadPPM(const char* path, imaging::TIEBitmap& b) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    const bool ok = ReadPPM(f, b);
    std::fclose(f);
    return ok;
}

// The grey picture of a binary PGM (P5, maxval 255) of the given size into Alpha (allocated).
inline bool ReadPGM(const char* path, imaging::TIEBitmap& alpha, int32_t w, int32_t h) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    int fw = 0, fh = 0, maxval = 0;
    bool ok = std::fscanf(f, "P5 %d %d %d", &fw, &fh, &maxval) == 3 && fw == w && fh == h && maxval == 255;
    if (ok) {
        std::fgetc(f);
        for (int32_t y = 0; y < h && ok; ++y) ok = std::fread(alpha.GetScanLine(y), 1, w, f) == static_cast<size_t>(w);
    }
    std::fclose(f);
    return ok;
}

// Writes a binary PPM of w x h pixels whose row y is Row(y) (blue, green, red order, as TRGB holds
// it); false when the file cannot be written.
inline bool WritePPM(const char* path, int32_t w, int32_t h, const std::function<const imaging::TRGB*(int32_t)>& Row) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", w, h) > 0;
    std::string out(static_cast<size_t>(w) * 3, '\0');
    for (int32_t y = 0; y < h && ok; ++y) {
        const imaging::TRGB* src = Row(y);
        for (int32_t x = 0; x < w; ++x) {
            out[3 * x] = static_cast<char>(src[x].r);
            out[3 * x + 1] = static_cast<char>(src[x].g);
            out[3 * x + 2] = static_cast<char>(src[x].b);
        }
        ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    }
    return std::fclose(f) == 0 && ok;
}

// A 24-bit bitmap as a binary PPM.
inline bool WritePPM(const char* path, imaging::TIEBitmap& b) {
    return WritePPM(path, b.GetWidth(), b.GetHeight(),
                    [&b](int32_t y) { return reinterpret_cast<const imaging::TRGB*>(b.GetScanLine(y)); });
}

// The picture named by GLIMMER_BENCH_PPM, read once and kept in memory for the whole run; without
// one (or when it cannot be read), a smooth 6000 x 4000 picture with some detail.
inline imaging::TIEBitmap& BenchPhoto() {
    static imaging::TIEBitmap* picture = [] {
        auto* b = new imaging::TIEBitmap();
        b->SetMinFileSize(int64_t{1} << 60);
        const char* path = std::getenv("GLIMMER_BENCH_PPM");
        if (path != nullptr && ReadPPM(path, *b)) return b;
        b->Allocate(6000, 4000, imaging::TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < 4000; ++y) {
            auto* row = reinterpret_cast<imaging::TRGB*>(b->GetScanLine(y));
            for (int32_t x = 0; x < 6000; ++x)
                row[x] = imaging::TRGB{static_cast<uint8_t>(x / 24), static_cast<uint8_t>(y / 16),
                                       static_cast<uint8_t>((x ^ y) & 255)};
        }
        return b;
    }();
    return *picture;
}

// The thread count a benchmark gives the library: GLIMMER_BENCH_THREADS when the compare script set
// it (the count the other tools get too), otherwise one per processor this process may run on (the
// affinity mask, so that a pinned run is not oversubscribed).
inline int32_t BenchThreads() {
    if (const char* text = std::getenv("GLIMMER_BENCH_THREADS"); text != nullptr && std::atoi(text) > 0)
        return std::atoi(text);
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return count < 1 ? 1 : count;
}

// Sizes the library's pools with BenchThreads().
inline void UseBenchThreads() {
    imaging::GlobalSettingsInstance()->DefaultCoresCount = BenchThreads();
}

// The bench photo, with the library told to use BenchThreads() threads.
inline imaging::TIEBitmap& BenchPhotoOnAllCores() {
    static imaging::TIEBitmap& picture = []() -> imaging::TIEBitmap& {
        UseBenchThreads();
        return BenchPhoto();
    }();
    return picture;
}

// A minimum file size that keeps any picture in memory.
inline constexpr int64_t kBenchInMemory = int64_t{1} << 60;

