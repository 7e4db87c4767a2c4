#pragma once
// The photo of the image benchmarks, and the binary PPM reader (P6, maxval 255) that loads it from a
// file or a pipe: benchmarks and tests take their photos this way while the library has no reader of
// its own for the format.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// False when the stream does not hold such a picture or ends early.
inline bool ReadPPM(FILE* f, imaging::TIEBitmap& b) {
    int w = 0, h = 0, maxval = 0;
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w < 1 || h < 1) return false;
    std::fgetc(f);
    if (!b.Allocate(w, h, imaging::TIEPixelFormat::ie24RGB)) return false;
    std::string row(static_cast<size_t>(w) * 3, '\0');
    for (int y = 0; y < h; ++y) {
        if (std::fread(row.data(), 1, row.size(), f) != row.size()) return false;
        auto* dst = reinterpret_cast<imaging::TRGB*>(b.GetScanLine(y));
        for (int x = 0; x < w; ++x)
            dst[x] = imaging::TRGB{static_cast<uint8_t>(row[3 * x + 2]), static_cast<uint8_t>(row[3 * x + 1]),
                                   static_cast<uint8_t>(row[3 * x])};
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

// The bench photo, with the library told to use every core of the machine, as the program does.
inline imaging::TIEBitmap& BenchPhotoOnAllCores() {
    static imaging::TIEBitmap& picture = []() -> imaging::TIEBitmap& {
        imaging::GlobalSettingsInstance()->DefaultCoresCount = static_cast<int32_t>(std::thread::hardware_concurrency());
        return BenchPhoto();
    }();
    return picture;
}

// A minimum file size that keeps any picture in memory.
inline constexpr int64_t kBenchInMemory = int64_t{1} << 60;

