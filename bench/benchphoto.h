#pragma once
// The photo of the image benchmarks, with the thread count they run on (benchthreads.h) and the PPM
// reading and writing through which benchmarks, tests and the benchmark driver take and give their
// pictures (benchppm.h).
#include "bench/benchppm.h"
#include "bench/benchthreads.h"
#include "imaging/container/iebitmap.h"

#include <cstdint>
#include <cstdlib>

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

