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

// Bitmap, the source pixels At, with those past Edge (right of or below it) the pixels of the
// edge nearest them; Edge's last column and row lie within At where At reaches past them.
void RepeatEdge(TIEBitmap& Bitmap, const TRect& At, TSize Edge) {
    TIEBitmap* alpha = Bitmap.AlphaChannelOpt();
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const int32_t lastX = Edge.cx - 1 - At.Left, lastY = Edge.cy - 1 - At.Top;
    if (lastX + 1 < w)
        for (int32_t y = 0; y < std::min(h, lastY + 1); ++y) {
            uint8_t* row = Bitmap.GetScanLine(y);
            for (int32_t x = lastX + 1; x < w; ++x) std::memcpy(row + 3 * static_cast<size_t>(x), row + 3 * static_cast<size_t>(lastX), 3);
            if (alpha) std::fill(alpha->GetScanLine(y) + lastX + 1, alpha->GetScanLine(y) + w, alpha->GetScanLine(y)[lastX]);
        }
    for (int32_t y = std::max(lastY + 1, 0); y < h; ++y) {
        std::memcpy(Bitmap.GetScanLine(y), Bitmap.GetScanLine(lastY), 3 * static_cast<size_t>(w));
        if (alpha) std::memcpy(alpha->GetScanLine(y), alpha->GetScanLine(lastY), static_cast<size_t>(w));
    }
}

// The pieces of A outside B (at most four), after Pieces.
void Outside(const TRect& A, const TRect& B, std::vector<TRect>& Pieces) {
    const TRect both = imaging::IERectIntersect(A, B);
    if (imaging::IERectEmpty(both)) {
        if (!imaging::IERectEmpty(A)) Pieces.push_back(A);
        return;
    }
    for (const TRect& r : {TRect{A.Left, A.Top, A.Right, both.Top}, TRect{A.Left, both.Bottom, A.Right, A.Bottom},
                           TRect{A.Left, both.Top, both.Left, both.Bottom}, TRect{both.Right, both.Top, A.Right, both.Bottom}})
        if (!imaging::IERectEmpty(r)) Pieces.push_back(r);
}

// The most memory the first passes of the screen's rows kept from frame to frame take: a row drawn
// across a vast screen at a small factor then costs its own pass, not those of the few hundred rows
// the filter reads around it.
constexpr int64_t kMostKeptBytes = int64_t{64} << 20;

// More pieces than this of the strips a growth makes again, apart from what a frame draws, and the
// strips join what it draws instead (frames that draw many places on an edge as it grows).
constexpr size_t kMostStripPieces = 4 * imaging::TIERectSet::kMostRects;

// A part of the screen the reader did not give: a stop asked of the copy, or no memory for it.
[[noreturn]] void NoPart() {
    LeaveWhenStopAsked();
    throw std::bad_alloc();
}

} // namespace

TScaledScreen::TScaledScreen(imaging::TGIFFrameReader& Frames, imaging::TResampleFilter Filter, TSize Scaled)
    : fFrames(Frames), fFilter(Filter) {
    const std::vector<TSize> screens = Frames.Screens();
    if (!screens.empty() && screens.back().cx > 0 && screens.back().cy > 0 && Scaled.cx > 0 && Scaled.cy > 0) {
        fScale = std::make_unique<imaging::TIEResamplePart>(Filter, screens.back(), Scaled);
        fScale->KeepRows(kMostKeptBytes);
    }
}

int64_t TScaledScreen::SourcePixelsScaled() { return scaledPixels.load(); }

TSize TScaledScreen::Edge() const {
    const TSize largest = fScale->Source();
    return {fEdge.cx > 0 ? std::min(fEdge.cx, largest.cx) : largest.cx, fEdge.cy > 0 ? std::min(fEdge.cy, largest.cy) : largest.cy};
}

bool TScaledScreen::EdgePart(const TRect& Reads, TIEBitmap& Bitmap, imaging::TProgressRec* Progress) const {
    const TSize edge = Edge();
    // At least the edge's last column and row, which the pixels past it repeat.
    const TRect read{std::min(Reads.Left, edge.cx - 1), std::min(Reads.Top, edge.cy - 1), Reads.Right, Reads.Bottom};
    if (read == Reads) {
        if (!fFrames.Part(Reads, Bitmap, Progress)) return false;
        RepeatEdge(Bitmap, Reads, edge);
        return true;
    }
    TIEBitmap wider;
    if (!fFrames.Part(read, wider, Progress)) return false;
    RepeatEdge(wider, read, edge);
    Crop(wider, {Reads.Left - read.Left, Reads.Top - read.Top, Reads.Right - read.Left, Reads.Bottom - read.Top}, Bitmap);
    return true;
}

void TScaledScreen::Scale(TSize Target, std::vector<TScreenPart>& Parts) {
    Parts.clear();
    if (!fScale) return;  // no frame to play: the play fails before
    const TSize largest = fScale->Source(), target = fScale->Target();
    const TRect whole{0, 0, largest.cx, largest.cy};
    const TRect shown{0, 0, std::min(Target.cx, target.cx), std::min(Target.cy, target.cy)};
    // A side of the copy that grows takes the screen's as its edge, and so does one whose screen
    // reaches the largest: the target pixels whose filter read past the old edge are made again,
    // with those shown the first time.
    const TSize screen = fFrames.Screen(), before = Edge();
    const auto grows = [](int32_t Shown, int32_t WasShown, int32_t Edge, int32_t Screen, int32_t Largest) {
        return Shown > WasShown || (Edge > 0 && Edge < Largest && Screen >= Largest);
    };
    std::vector<TRect> strips;
    int32_t stripsLeft = shown.Right;
    if (grows(shown.Right, fShown.cx, fEdge.cx, screen.cx, largest.cx)) {
        fEdge.cx = std::max(screen.cx, 0);
        const int32_t past = fEdge.cx > 0 && before.cx < largest.cx ? fScale->Reached({before.cx, 0, largest.cx, largest.cy}).Left : 0;
        stripsLeft = fShown.cx > 0 ? std::min(fShown.cx, past) : 0;
        strips.push_back({stripsLeft, 0, shown.Right, shown.Bottom});
    }
    if (grows(shown.Bottom, fShown.cy, fEdge.cy, screen.cy, largest.cy)) {
        fEdge.cy = std::max(screen.cy, 0);
        const int32_t past = fEdge.cy > 0 && before.cy < largest.cy ? fScale->Reached({0, before.cy, largest.cx, largest.cy}).Top : 0;
        strips.push_back({0, fShown.cy > 0 ? std::min(fShown.cy, past) : 0, stripsLeft, shown.Bottom});
    }
    fShown = {std::max(fShown.cx, shown.Right), std::max(fShown.cy, shown.Bottom)};
    // The target pixels each changed part reaches (parts whose reach overlaps are made as one): a
    // change past the edge shows at the next growth; one on the edge is also where the filter finds
    // it repeated past it.
    const TSize edge = Edge();
    // The kept passes of rows whose pixels change: past a moved edge, and where the frame draws.
    if (edge.cx != before.cx) fScale->Forget({std::min(edge.cx, before.cx), 0, largest.cx, largest.cy});
    if (edge.cy != before.cy) fScale->Forget({0, std::min(edge.cy, before.cy), largest.cx, largest.cy});
    imaging::TIERectSet drawn;
    for (const TRect& r : fFrames.Changed()) {
        TRect on = imaging::IERectIntersect(r, {0, 0, edge.cx, edge.cy});
        if (imaging::IERectEmpty(on)) continue;
        if (on.Right == edge.cx) on.Right = largest.cx;
        if (on.Bottom == edge.cy) on.Bottom = largest.cy;
        fScale->Forget(on);
        drawn.Add(fScale->Reached(on));
    }
    drawn = drawn.Within(shown);
    // The strips apart from what the frame draws: the rectangle around a row drawn across the
    // screen and a column down its edge is the screen.
    std::vector<TRect> areas(drawn.begin(), drawn.end());
    std::vector<TRect> pieces;
    for (const TRect& strip : strips)
        if (const TRect on = imaging::IERectIntersect(strip, shown); !imaging::IERectEmpty(on)) pieces.push_back(on);
    for (const TRect& d : drawn) {
        std::vector<TRect> outside;
        for (const TRect& p : pieces) Outside(p, d, outside);
        pieces = std::move(outside);
    }
    if (pieces.size() > kMostStripPieces) {
        for (const TRect& strip : strips) drawn.Add(imaging::IERectIntersect(strip, shown));
        areas.assign(drawn.begin(), drawn.end());
    } else {
        areas.insert(areas.end(), pieces.begin(), pieces.end());
    }
    if (areas.empty()) return;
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
        if (!EdgePart(whole, scaled, &making)) NoPart();
        scaledPixels += imaging::IERectPixels(whole);
        fScale->ForgetAll();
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
    if (scaled && fScale->KeepsRows()) {
        // Only the rows whose kept pass is stale are read and passed again.
        std::vector<std::pair<int32_t, int32_t>> runs;
        for (const TRect& area : areas) {
            const TRect reads = fScale->Reads(area);
            runs.clear();
            fScale->StaleRows(area, runs);
            for (const auto& [first, last] : runs) {
                const TRect rows{reads.Left, first, reads.Right, last};
                TIEBitmap source;
                if (!EdgePart(rows, source)) NoPart();
                scaledPixels += imaging::IERectPixels(rows);
                WeightByWhatShows(source);
                fScale->KeepPass(source, first, area);
                LeaveWhenStopAsked();
            }
            TScreenPart& part = Parts.emplace_back();
            part.Area = area;
            fScale->ResampleKept(area, *part.Pixels, [] { LeaveWhenStopAsked(); });
            UnweightByWhatShows(*part.Pixels);
        }
        return;
    }
    for (const TRect& area : areas) {
        const TRect reads = fScale->Reads(area);
        TIEBitmap source;
        if (!EdgePart(reads, source)) NoPart();
        scaledPixels += imaging::IERectPixels(reads);
        if (scaled) WeightByWhatShows(source);
        TScreenPart& part = Parts.emplace_back();
        part.Area = area;
        fScale->Resample(source, area, *part.Pixels, [] { LeaveWhenStopAsked(); });
        if (scaled) UnweightByWhatShows(*part.Pixels);
    }
}

} // namespace app
