#include "app/copyresize/transparentscale.h"

#include "app/copyresize/copyprogress.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace app {

namespace {

bool Weighted(imaging::TIEBitmap& Bitmap) {
    return Bitmap.GetPixelFormat() == imaging::TIEPixelFormat::ie24RGB && Bitmap.HasAlphaChannel();
}

// Tells OnProgress, when set, how far a pass over the rows of a picture of Width x Height has come
// before row Y: after the rows of each Mi pixels.
void ReportRows(const imaging::TIEProgressEvent& OnProgress, int32_t Y, int32_t Width, int32_t Height) {
    const int32_t rowsPerReport = static_cast<int32_t>(std::max<int64_t>(1, (int64_t{1} << 20) / std::max(Width, 1)));
    if (OnProgress && Y > 0 && Y % rowsPerReport == 0) OnProgress(nullptr, static_cast<int32_t>(int64_t{Y} * 100 / Height));
}

} // namespace

void LeaveWhenStopAsked() {
    if (imaging::TIEDecodeStopScope::StopAsked()) throw platform::Exception("The copy was stopped");
}

void WeightByWhatShows(imaging::TIEBitmap& Bitmap, const imaging::TIEProgressEvent& OnProgress) {
    if (!Weighted(Bitmap)) return;
    // Every pixel of the source without a test (the source is the large side): an opaque pixel
    // keeps its colour, (C * 255 + 127) / 255 = C.
    // (C * A + 127) / 255 as (t + t / 256) / 256 with t = C * A + 128 (equal for all bytes C
    // and A), over each sample with its pixel's alpha beside it: loops the compiler widens.
    imaging::TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    // Each alpha goes out as one word of four copies, the last written over by the next pixel's
    // (one store a pixel instead of three): hence the byte past the row's samples.
    const size_t samples = 3 * static_cast<size_t>(std::max(w, 0));
    std::vector<uint8_t> alpha3(samples + 1);
    for (int32_t y = 0; y < h; ++y) {
        ReportRows(OnProgress, y, w, h);
        uint8_t* p = Bitmap.GetScanLine(y);
        const uint8_t* a = alpha->GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t copies = a[x] * 0x01010101u;  // the same in either byte order
            std::memcpy(&alpha3[3 * static_cast<size_t>(x)], &copies, 4);
        }
        for (size_t i = 0; i < samples; ++i) {
            const auto t = static_cast<uint16_t>(p[i] * alpha3[i] + 128);  // at most 65,153
            p[i] = uint8_t((t + (t >> 8)) >> 8);
        }
    }
}

// What shows of a pixel holds its colour times its alpha: divided back, rounded, at most white.
void UnweightByWhatShows(imaging::TIEBitmap& Bitmap, const imaging::TIEProgressEvent& OnProgress) {
    if (!Weighted(Bitmap)) return;
    imaging::TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        ReportRows(OnProgress, y, w, h);
        uint8_t* p = Bitmap.GetScanLine(y);
        const uint8_t* a = alpha->GetScanLine(y);
        for (int32_t x = 0; x < w; ++x, p += 3) {
            const uint32_t A = a[x];
            if (A == 255) continue;
            for (int c = 0; c < 3; ++c)
                p[c] = A == 0 ? uint8_t(0) : uint8_t(std::min<uint32_t>(255, (p[c] * 255u + A / 2) / A));
        }
    }
}

void ScaleByWhatShows(imaging::TIEBitmap& Bitmap, int32_t Width, int32_t Height, imaging::TResampleFilter Filter,
                      int32_t From) {
    if (Width == Bitmap.GetWidth() && Height == Bitmap.GetHeight()) return;
    // Pictures of other formats come out of the resampler in ie24RGB: their colours were not weighted.
    const bool weighted = Weighted(Bitmap);
    // The resampler reports its rows and has no other way out: a stop asked of the thread's reads
    // leaves it from there, and from the weighting's reports. A long scaling shows how far it has
    // come: the weighting, a pass over the source, takes a fifth of the reports, the division back, a
    // pass over the target, a tenth, the resampler the rest.
    // The parts are made here, not in whole percents of the scaling (IEProgressPart): the division
    // back of a vast picture would move the bar five times.
    const auto part = [](double A, double B) -> imaging::TIEProgressEvent {
        return [A, B](void*, int32_t Percent) {
            LeaveWhenStopAsked();
            ReportCopyScaled(A + (B - A) * std::clamp(Percent, 0, 100) / 100.0);
        };
    };
    const double resampling = weighted ? From + (100.0 - From) / 5 : From;
    const double unweighting = weighted ? 100 - (100.0 - From) / 10 : 100;
    WeightByWhatShows(Bitmap, part(From, resampling));
    auto proc = imaging::TRovodErProc::CreateFromBitmap(&Bitmap);
    proc->OnProgress = part(resampling, unweighting);
    proc->Resample(Width, Height, Filter, false);
    if (weighted) UnweightByWhatShows(Bitmap, part(unweighting, 100));
}

} // namespace app
