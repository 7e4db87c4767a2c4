#include "app/copyresize/scaledscreen.h"

#include "app/copyresize/copyprogress.h"
#include "app/copyresize/transparentscale.h"

#include "imaging/container/ieprogresspart.h"
#include "imaging/container/ierectops.h"

#include <atomic>
#include <cstring>
#include <new>

namespace app {

namespace {

using imaging::TIEBitmap;
using platform::TRect;
using platform::TSize;

std::atomic<int64_t> scaledPixels{0};

// The part of the scaling's reports (ReportCopyScaled) that making the picture of a whole screen
// takes: on a vast screen, about as long as weighting and resampling it.
constexpr int32_t kMakingShare = 50;

// Area of Scaled (whose origin is the target's) into Part.
void Crop(TIEBitmap& Scaled, const TRect& Area, TIEBitmap& Part) {
    const int32_t w = Area.Right - Area.Left, h = Area.Bottom - Area.Top;
    if (!Part.Allocate(w, h, imaging::TIEPixelFormat::ie24RGB)) throw std::bad_alloc();
    TIEBitmap* from = Scaled.AlphaChannelOpt();
    if (!from) Part.RemoveAlphaChannel(false);
    TIEBitmap* to = from ? Part.GetAlphaChannel() : nullptr;
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(Part.GetScanLine(y), Scaled.GetScanLine(Area.Top + y) + 3 * static_cast<size_t>(Area.Left),
                    3 * static_cast<size_t>(w));
        if (to) std::memcpy(to->GetScanLine(y), from->GetScanLine(Area.Top + y) + Area.Left, static_cast<size_t>(w));
    }
    if (to) to->SetFull(false);
}

// A part of the screen the reader did not give: a stop asked of the copy, or no memory for it.
[[noreturn]] void NoPart() {
    LeaveWhenStopAsked();
    throw std::bad_alloc();
}

} // namespace

TScaledScreen::TScaledScreen(imaging::TGIFFrameReader& Frames, imaging::TResampleFilter Filter, TSize Scaled)
    : fFrames(Frames), fFilter(Filter) {
    const std::vector<TSize> screens = Frames.Screens();
    if (!screens.empty() && screens.back().cx > 0 && screens.back().cy > 0 && Scaled.cx > 0 && Scaled.cy > 0)
        fScale = std::make_unique<imaging::TIEResamplePart>(Filter, screens.back(), Scaled);
}

int64_t TScaledScreen::SourcePixelsScaled() { return scaledPixels.load(); }

void TScaledScreen::Scale(TSize Target, std::vector<TScreenPart>& Parts) {
    Parts.clear();
    if (!fScale) return;  // no frame to play: the play fails before
    const TSize largest = fScale->Source(), target = fScale->Target();
    const TRect whole{0, 0, largest.cx, largest.cy};
    const TRect shown{0, 0, std::min(Target.cx, target.cx), std::min(Target.cy, target.cy)};
    // The target pixels each changed part reaches, and those the screen grew by: parts whose reach
    // overlaps are made as one.
    imaging::TIERectSet areas;
    for (const TRect& r : fFrames.Changed()) areas.Add(fScale->Reached(r));
    if (shown.Right > fShown.cx) areas.Add(TRect{fShown.cx, 0, shown.Right, shown.Bottom});
    if (shown.Bottom > fShown.cy) areas.Add(TRect{0, fShown.cy, std::min(fShown.cx, shown.Right), shown.Bottom});
    fShown = {std::max(fShown.cx, shown.Right), std::max(fShown.cy, shown.Bottom)};
    areas = areas.Within(shown);
    if (areas.Empty()) return;
    int64_t read = 0;
    for (const TRect& area : areas) read += imaging::IERectPixels(fScale->Reads(area));
    if (2 * read >= imaging::IERectPixels(whole)) {
        // Most of the screen: its picture made, showing how far it has come, then scaled whole by the
        // resampler's own workers.
        TIEBitmap scaled;
        bool stopped = false;
        imaging::TProgressRec scaling;
        scaling.Aborting = &stopped;
        scaling.fOnProgress = [](void*, int32_t Percent) { ReportCopyScaled(Percent); };
        imaging::TProgressRec making = imaging::IEProgressPart(scaling, 0, kMakingShare);
        if (!fFrames.Part(whole, scaled, &making)) NoPart();
        scaledPixels += imaging::IERectPixels(whole);
        ScaleByWhatShows(scaled, target.cx, target.cy, fFilter, kMakingShare);
        for (const TRect& area : areas) {
            TScreenPart& part = Parts.emplace_back();
            part.Area = area;
            if (area == TRect{0, 0, target.cx, target.cy})
                scaled.SwitchTo(part.Pixels.get());  // handed over: a vast screen's copy took a second without a report
            else
                Crop(scaled, area, *part.Pixels);
        }
        return;
    }
    // A screen kept at its size is not scaled, nor weighted (ScaleByWhatShows leaves it as it is).
    const bool scaled = !(largest == target);
    for (const TRect& area : areas) {
        const TRect reads = fScale->Reads(area);
        TIEBitmap source;
        if (!fFrames.Part(reads, source)) NoPart();
        scaledPixels += imaging::IERectPixels(reads);
        if (scaled) WeightByWhatShows(source);
        TScreenPart& part = Parts.emplace_back();
        part.Area = area;
        fScale->Resample(source, area, *part.Pixels, [] { LeaveWhenStopAsked(); });
        if (scaled) UnweightByWhatShows(*part.Pixels);
    }
}

} // namespace app
