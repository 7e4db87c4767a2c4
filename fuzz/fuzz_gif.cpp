// GIF files come from browsed folders: whatever their bytes, the reader (with the LZW decoder), the
// frame composition and the frame editing load, edit or set the abort flag, never crash; a frame the
// reader decoded writes and reads back to the same pixels.
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/giflzw.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct TOutcome {
    bool Ok = false;
    int32_t Frames = 0;
};

TOutcome Read(const std::vector<uint8_t>& Bytes, imaging::TIEBitmap* Bitmap, imaging::TIOParamsVals& Params,
              bool Preview) {
    platform::TMemoryStream stream(Bytes);
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<imaging::TIEMask> mask;
    TOutcome r;
    imaging::ReadGIFStream(stream, Bitmap, r.Frames, Params, progress, Preview, mask, Preview);
    r.Ok = !aborting;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The coders the library start-up would install; every parameter record below takes them.
    imaging::GlobalSettingsInstance()->DefGIF_LZWDECOMPFUNC = imaging::GIFLZWDecompress;
    imaging::GlobalSettingsInstance()->DefGIF_LZWCOMPFUNC = imaging::GIFLZWCompress;
    const std::vector<uint8_t> bytes(data, data + size);
    imaging::TIOParamsVals header;  // frame 0
    const TOutcome first = Read(bytes, nullptr, header, true);
    if (!first.Ok) return 0;
    // The harness, not the reader, keeps pictures small enough for the fuzzer's memory limit.
    if (static_cast<int64_t>(header.GIF_WinWidth) * header.GIF_WinHeight > 1'000'000) return 0;
    // The composed screen grows to the widest and the highest frame.
    const int32_t frames = std::min(first.Frames, 16);
    int64_t screenWidth = header.GIF_WinWidth, screenHeight = header.GIF_WinHeight;
    for (int32_t i = 0; i < frames; ++i) {
        imaging::TIOParamsVals p;
        p.SetGIF_ImageIndex(i);
        Read(bytes, nullptr, p, true);
        screenWidth = std::max<int64_t>(screenWidth, p.Width);
        screenHeight = std::max<int64_t>(screenHeight, p.Height);
        if (screenWidth * screenHeight > 1'000'000) return 0;
    }

    // The last frame played onto the screen.
    {
        imaging::TIOParamsVals p;
        p.SetGIF_ImageIndex(frames - 1);
        platform::TMemoryStream stream(bytes);
        bool aborting = false;
        imaging::TProgressRec progress;
        progress.Aborting = &aborting;
        imaging::TIEBitmap composed;
        std::unique_ptr<imaging::TIEMask> mask;
        imaging::IEComposeGIFFrame(stream, &composed, p, progress, mask);
    }

    // Removing and inserting frames on a copy.
    {
        platform::TMemoryStream copy(bytes);
        imaging::DeleteGIFImage(copy, frames / 2);
        imaging::TIEBitmap frame(3, 2, imaging::TIEPixelFormat::ie24RGB);
        frame.Fill(0);
        imaging::TIOParamsVals p;
        p.SetGIF_ImageIndex(frames / 3);
        bool aborting = false;
        imaging::TProgressRec progress;
        progress.Aborting = &aborting;
        copy.SetPosition(0);
        imaging::InsertGIFImage(copy, &frame, p, progress);
        copy.SetPosition(0);
        imaging::UpdateGIFHeader(copy, 1, 4, 4);
    }

    // The first frame decodes, then writes and reads back unchanged (a frame has at most 256 colours).
    imaging::TIOParamsVals p;  // frame 0
    imaging::TIEBitmap image;
    if (!Read(bytes, &image, p, false).Ok || image.GetWidth() == 0) return 0;
    imaging::TIOParamsVals out;  // frame 0
    out.BitsPerSample = image.GetPixelFormat() == imaging::TIEPixelFormat::ie1g ? 1 : 8;
    platform::TMemoryStream saved;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::WriteGIFStream(saved, &image, out, progress);
    if (aborting) std::abort();
    imaging::TIOParamsVals back;  // frame 0
    imaging::TIEBitmap again;
    if (!Read(saved.Data(), &again, back, false).Ok) std::abort();
    if (again.GetWidth() != image.GetWidth() || again.GetHeight() != image.GetHeight()) std::abort();
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        for (int32_t x = 0; x < image.GetWidth(); ++x)
            if (!(again.GetPixels(x, y) == image.GetPixels(x, y))) std::abort();
    return 0;
}
