// A folder of JPEG 2000 files read as the thumbnail engine reads them, as a whole process: every file
// of FOLDER once, by THREADS threads at once (the program's 2 thumbnail tasks by default), each
// with the thumbnail's first pass (SIZE x SIZE asked for, the reader left to take what it needs),
// or whole with SIZE 0. It links only the libraries, so that builds of other commits run it alike
// (bench/j2kfolder_compare.sh runs a build of the base and one of the change side by side).
//   j2kfolder_bench FOLDER [SIZE [THREADS]]
// Prints one line: files, files that could not be read, seconds by the clock from the first read to
// the last.
#include "bench/benchthreads.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

bool ReadOne(const std::string& Path, int Size) {
    TIEBitmap bitmap;
    bitmap.SetLocation(TIELocation::ieMemory);
    auto io = TRovodErIO::CreateFromBitmap(&bitmap);
    TIOParamsVals& params = io->Params();
    if (Size > 0) {
        params.Width = Size;
        params.Height = Size;
        params.SetGetThumbnail(true);
    }
    return io->LoadFromFile(Path) && !io->GetAborting() && !bitmap.IsEmpty();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: j2kfolder_bench FOLDER [SIZE [THREADS]]\n");
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 256;
    const int threads = std::max(argc > 3 ? std::atoi(argv[3]) : 2, 1);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    UseBenchThreads();
    IELibraryStartup();
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t)
        readers.emplace_back([&] {
            for (size_t i; (i = next++) < files.size();)
                if (!ReadOne(files[i], size)) ++failed;
        });
    for (std::thread& r : readers) r.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    IELibraryShutdown();
    std::printf("%zu %d %.4f\n", files.size(), failed.load(), seconds);
    return failed.load() == 0 ? 0 : 1;
}
