#include "app/copyresize/transparentscale.h"

#include "imaging/container/iedecodestop.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/exception.h"

#include <algorithm>

namespace app {

void ScaleByWhatShows(imaging::TIEBitmap& Bitmap, int32_t Width, int32_t Height, imaging::TResampleFilter Filter) {
    if (Width == Bitmap.GetWidth() && Height == Bitmap.GetHeight()) return;
    const bool weighted = Bitmap.GetPixelFormat() == imaging::TIEPixelFormat::ie24RGB && Bitmap.HasAlphaChannel();
    auto rows = [&](auto&& Pixel) {
        imaging::TIEBitmap* alpha = Bitmap.GetAlphaChannel();
        for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
            uint8_t* p = Bitmap.GetScanLine(y);
            const uint8_t* a = alpha->GetScanLine(y);
            for (int32_t x = 0; x < Bitmap.GetWidth(); ++x, p += 3)
                if (a[x] != 255)
                    for (int c = 0; c < 3; ++c) p[c] = Pixel(p[c], a[x]);
        }
    };
    if (weighted) rows([](uint32_t C, uint32_t A) { return uint8_t((C * A + 127) / 255); });
    auto proc = imaging::TRovodErProc::CreateFromBitmap(&Bitmap);
    // The resampler reports its rows and has no other way out: a stop asked of the thread's reads
    // leaves it from there.
    proc->OnProgress = [](void*, int32_t) {
        if (imaging::TIEDecodeStopScope::StopAsked()) throw platform::Exception("The scaling was stopped");
    };
    proc->Resample(Width, Height, Filter, false);
    // What shows of a pixel holds its colour times its alpha: divided back, rounded, at most white.
    if (weighted && Bitmap.HasAlphaChannel())
        rows([](uint32_t C, uint32_t A) {
            return A == 0 ? uint8_t(0) : uint8_t(std::min<uint32_t>(255, (C * 255 + A / 2) / A));
        });
}

} // namespace app
