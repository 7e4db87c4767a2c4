// Every file in a browsed folder is loaded by its content: detection picks the format, the load
// dispatches to that format's codec. Whatever the bytes, the load gives an image or sets the abort
// flag; it never crashes, hangs or raises. Seeded with small files of every format.
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieio.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        imaging::IELibraryStartup();
        return true;
    }();
    (void)started;

    imaging::TRovodErIO io;
    // The size is in the header: keeps the fuzzer off pictures of many megapixels, whose decoding
    // is slow but not a fault. An animated GIF is composed on its logical screen, which may be larger
    // than its frames.
    io.ParamsFromBuffer(data, static_cast<int64_t>(size), 0);
    const imaging::TIOParamsVals& header = io.Params();
    if (int64_t{header.Width} * header.Height > 4'000'000 ||
        int64_t{header.GIF_WinWidth} * header.GIF_WinHeight > 4'000'000)
        return 0;

    io.LoadFromBuffer(data, static_cast<int64_t>(size), 0);
    if (io.GetAborting()) return 0;
    imaging::TIEBitmap* bitmap = io.GetIEBitmap();
    // A load that reports success has a picture to show.
    if (bitmap == nullptr || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) std::abort();
    return 0;
}
