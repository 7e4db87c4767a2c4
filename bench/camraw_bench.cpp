// Speed of camera-raw photos through the camera-raw plug-in: the thumbnails of every raw file of the
// folder GLIMMER_BENCH_RAWDIR (their embedded previews, the sensor data left alone) and a half-size
// decode of the file GLIMMER_BENCH_RAWFILE. GLIMMER_BENCH_CAMRAW names the plug-in (dcrawlib.so
// beside the program). bench/camraw_compare.sh sets all three.
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ieplugins.h"
#include "imaging/io/params/ioparams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace imaging;

namespace {

std::string Env(const char* Name) {
    const char* v = std::getenv(Name);
    return v != nullptr ? v : "";
}

// The library with the plug-in registered once; false when it cannot be.
bool Started() {
    static const bool started = [] {
        IELibraryStartup();
        IEFormatRegistryRemove(ieftRAW);
        return IERegisterIOPlugin(Env("GLIMMER_BENCH_CAMRAW")) != 0;
    }();
    return started;
}

std::vector<std::string> RawFiles() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Env("GLIMMER_BENCH_RAWDIR"), ec))
        if (e.is_regular_file()) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
}

void BM_RawThumbnails(benchmark::State& State) {
    const std::vector<std::string> files = RawFiles();
    if (!Started() || files.empty()) {
        State.SkipWithError("set GLIMMER_BENCH_CAMRAW to the plug-in and GLIMMER_BENCH_RAWDIR to raw photos");
        return;
    }
    for (auto _ : State) {
        for (const std::string& file : files) {
            TRovodErIO io;
            io.Params().SetGetThumbnail(true);
            if (!io.LoadFromFile(file)) State.SkipWithError("a raw photo gave no thumbnail");
            benchmark::DoNotOptimize(io.GetIEBitmap()->GetScanLine(0));
        }
    }
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(files.size()));
}

void BM_RawHalfSize(benchmark::State& State) {
    const std::string file = Env("GLIMMER_BENCH_RAWFILE");
    if (!Started() || file.empty()) {
        State.SkipWithError("set GLIMMER_BENCH_CAMRAW to the plug-in and GLIMMER_BENCH_RAWFILE to a raw photo");
        return;
    }
    for (auto _ : State) {
        TRovodErIO io;
        io.Params().RAW_HalfSize = true;
        if (!io.LoadFromFile(file)) State.SkipWithError("the raw photo cannot be decoded");
        benchmark::DoNotOptimize(io.GetIEBitmap()->GetScanLine(0));
    }
}

} // namespace

BENCHMARK(BM_RawThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawHalfSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
