/*
 * Finds how text lies on a page by comparing how strongly its row and column projection profiles
 * vary. The orientation test measures the picture once as it stands. The fine search prepares one
 * work copy, turns a duplicate of it for each trial angle and keeps the angle whose row profile
 * scores highest. Conversion, resampling and rotation are done on copies, so the caller's bitmap
 * keeps its format and size.
 */
#include "imaging/processing/ieskewfine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/ieprojectionprofiles.h"
#include "imaging/processing/ieresample.h"
#include "imaging/processing/ierotatesmooth.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

constexpr int32_t kProfileScale = 1000;

bool Measurable(TIEPixelFormat f) { return f == TIEPixelFormat::ie24RGB || f == TIEPixelFormat::ie1g; }

// The copy the trial rotations turn.
std::unique_ptr<TIEBitmap> WorkCopy(TIEBitmap* Bitmap, bool maxQuality) {
    if (maxQuality) return std::make_unique<TIEBitmap>(Bitmap);
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    // A 2480 x 3508 page gives width 310 and height Trunc(438.5) = 438. Below 2048 pixels the
    // floor of 256 takes over, so a picture narrower than 256 is enlarged.
    const int32_t width = std::max(w / 8, 256);
    const int32_t height = std::max(platform::Trunc32(double(h) / w * width), 1);
    auto copy = std::make_unique<TIEBitmap>(width, height, TIEPixelFormat::ie24RGB);
    IEResampleTo(Bitmap, copy.get(), GlobalSettingsInstance()->DefaultResampleFilter, {}, nullptr);
    return copy;
}

// The rotation works in place, so each trial turns its own duplicate; turning work itself would
// add up the angles and the resampling losses of earlier trials.
int64_t Score(TIEBitmap* work, double angle, void* Sender) {
    TIEBitmap turned(work);
    IERotateShear(&turned, false, Sender, angle, TRGB{0, 0, 0}, {});
    std::vector<int32_t> columns, rows;
    IEProjectionProfiles(&turned, 0, 0, turned.GetWidth(), turned.GetHeight(), columns, rows, kProfileScale,
                         kProfileScale, nullptr, {});
    return IEProfileVariation(rows);
}

} // namespace

int32_t IECalcOrientation(TIEBitmap* Bitmap, void* Sender, const TIEProgressEvent& OnProgress) {
    if (Bitmap->GetWidth() < 1 || Bitmap->GetHeight() < 1) return 0;
    TIEBitmap* measured = Bitmap;
    std::unique_ptr<TIEBitmap> copy;
    if (!Measurable(Bitmap->GetPixelFormat())) {
        copy = std::make_unique<TIEBitmap>(Bitmap);
        copy->ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
        measured = copy.get();
    }
    std::vector<int32_t> columns, rows;
    IEProjectionProfiles(measured, 0, 0, measured->GetWidth(), measured->GetHeight(), columns, rows, kProfileScale,
                         kProfileScale, Sender, OnProgress);
    return IEProfileVariation(columns) > IEProfileVariation(rows) ? 90 : 0;
}

double IESkewDetectionFine(TIEBitmap* Bitmap, double StartingAngle, double resolution, int32_t range, bool maxQuality,
                           void* Sender, const TIEProgressEvent& OnProgress) {
    // A step of 0 would never leave the first angle.
    if (!(resolution > 0) || !std::isfinite(resolution) || range < 1 || !Measurable(Bitmap->GetPixelFormat())) return StartingAngle;
    if (Bitmap->GetWidth() < 1 || Bitmap->GetHeight() < 1) return StartingAngle;
    const std::unique_ptr<TIEBitmap> work = WorkCopy(Bitmap, maxQuality);
    const double half = range / 2.0;
    // Together with the strict comparison in trial, starting from 0 means that a page whose trials
    // all score 0 returns StartingAngle unchanged, and that the earlier trial wins a tie.
    int64_t bestScore = 0;
    double best = 0;
    const auto trial = [&](double a) {
        const int64_t score = Score(work.get(), StartingAngle + a, Sender);
        if (score > bestScore) bestScore = score, best = a;
    };
    // Angles are k times the step, not a running sum, so rounding errors do not pile up. Range 10
    // with resolution 0.5 tries 0 to -4.5 here (progress 0 to 45), then 0.5 to 4.5 below (55 to
    // 95).
    for (int64_t k = 0; k * resolution < half; ++k) {
        trial(-double(k) * resolution);
        if (OnProgress) OnProgress(Sender, platform::Trunc32(k * resolution / range * 100));
    }
    for (int64_t k = 1; k * resolution < half; ++k) {
        trial(double(k) * resolution);
        if (OnProgress) OnProgress(Sender, platform::Trunc32((k * resolution + half) / range * 100));
    }
    return StartingAngle + best;
}

} // namespace imaging
