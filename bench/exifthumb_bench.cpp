// Speed of the Exif-thumbnail load: the embedded preview of camera JPEGs, delivered as a bitmap
// without decoding the main image (what the thumbnail engine's first pass asks for). One iteration
// loads every photo of the folder GLIMMER_BENCH_EXIFDIR (bench/exifthumb_compare.sh makes 40 with
// make-bench-photos) from its file, as the browser does.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

const std::vector<std::string>& Photos() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> found;
        const char* dir = std::getenv("GLIMMER_BENCH_EXIFDIR");
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir != nullptr ? dir : "", ec))
            if (e.path().extension() == ".JPG" || e.path().extension() == ".jpg") found.push_back(e.path());
        std::sort(found.begin(), found.end());
        return found;
    }();
    return files;
}

void BM_ExifThumbnailLoad(benchmark::State& State) {
    if (Photos().empty()) {
        State.SkipWithError("set GLIMMER_BENCH_EXIFDIR to a folder of camera JPEGs");
        return;
    }
    for (auto _ : State) {
        for (const std::string& path : Photos()) {
            platform::TFileStream stream(path, platform::TFileMode::fmOpenRead);
            TIEBitmap bitmap;
            auto params = std::make_unique<TIOParamsVals>();
            params->SetGetThumbnail(true);
            bool aborted = false;
            TProgressRec progress;
            progress.Aborting = &aborted;
            ReadJpegStream(stream, nullptr, &bitmap, *params, progress, {});
            if (aborted || bitmap.GetWidth() == 0 || bitmap.GetWidth() > 400)
                State.SkipWithError("a photo gave no Exif thumbnail");
            benchmark::DoNotOptimize(bitmap.GetScanLine(0));
        }
    }
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(Photos().size()));
}

} // namespace

BENCHMARK(BM_ExifThumbnailLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
