// Cost of the image container's storage against the plain memory operations on the same bytes:
// allocating, filling and copying a 6000 x 4000 24-bit picture (72 MB) held in memory and held in
// a temporary file. The plain rows (calloc, memset, memcpy) are the floor; the ratios tell what the
// row bookkeeping and the file paging add.
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace imaging;

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int64_t kBytes = int64_t{kWidth} * 3 * kHeight;  // rows of 18000 bytes: no padding
constexpr int64_t kInMemory = int64_t{1} << 60;

void Prepare(TIEBitmap& b, bool inFile) { b.SetMinFileSize(inFile ? 0 : kInMemory); }

// ---- plain memory ---------------------------------------------------------------------------------

void BM_PlainAllocate(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::calloc(1, kBytes);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_PlainFill(benchmark::State& state) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[kBytes]);
    for (auto _ : state) {
        std::memset(block.get(), 0x66, kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_PlainCopy(benchmark::State& state) {
    std::unique_ptr<uint8_t[]> src(new uint8_t[kBytes]), dst(new uint8_t[kBytes]);
    std::memset(src.get(), 1, kBytes);
    std::memset(dst.get(), 0, kBytes);
    for (auto _ : state) {
        std::memcpy(dst.get(), src.get(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// What Assign does in memory: a fresh block (whose pages are touched for the first time) and a copy.
void BM_PlainAllocateAndCopy(benchmark::State& state) {
    std::unique_ptr<uint8_t[]> src(new uint8_t[kBytes]);
    std::memset(src.get(), 1, kBytes);
    for (auto _ : state) {
        void* dst = std::calloc(1, kBytes);
        std::memcpy(dst, src.get(), kBytes);
        benchmark::DoNotOptimize(dst);
        std::free(dst);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// ---- the container (argument 0: memory, 1: temporary file) --------------------------------------

void BM_BitmapAllocate(benchmark::State& state) {
    const bool inFile = state.range(0) != 0;
    for (auto _ : state) {
        TIEBitmap b;
        Prepare(b, inFile);
        if (!b.Allocate(kWidth, kHeight, TIEPixelFormat::ie24RGB)) state.SkipWithError("no storage");
        benchmark::DoNotOptimize(b.Memory());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_BitmapFill(benchmark::State& state) {
    TIEBitmap b;
    Prepare(b, state.range(0) != 0);
    if (!b.Allocate(kWidth, kHeight, TIEPixelFormat::ie24RGB)) state.SkipWithError("no storage");
    for (auto _ : state) {
        b.Fill(0x336699);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_BitmapCopy(benchmark::State& state) {
    const bool inFile = state.range(0) != 0;
    TIEBitmap src;
    Prepare(src, inFile);
    if (!src.Allocate(kWidth, kHeight, TIEPixelFormat::ie24RGB)) state.SkipWithError("no storage");
    src.Fill(0x336699);
    TIEBitmap dst;
    Prepare(dst, inFile);
    // Assign frees and reallocates the destination each time, as it does in use.
    for (auto _ : state) {
        dst.Assign(&src);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

} // namespace

BENCHMARK(BM_PlainAllocate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapAllocate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAllocateAndCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    IELibraryStartup();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    IELibraryShutdown();
    return 0;
}
