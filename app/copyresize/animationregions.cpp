#include "app/copyresize/animationregions.h"

#include "imaging/container/ierectops.h"

#include <algorithm>
#include <new>

namespace app {

using imaging::TIEBitmap;
using imaging::TIEGIFAction;
using imaging::TIEPixelFormat;
using platform::TRect;

namespace {

// The smallest rectangle holding the pixels (x, y) of Within for which Differs(x, y) holds.
template <typename F, typename D>
TRect Where(const TRect& Within, F&& Differs, D&& Did) {
    TRect found;
    for (int32_t y = Within.Top; y < Within.Bottom; ++y) {
        Did(Within.Right - Within.Left);
        int32_t first = Within.Left;
        while (first < Within.Right && !Differs(first, y)) ++first;
        if (first == Within.Right) continue;
        int32_t last = Within.Right - 1;
        while (!Differs(last, y)) --last;
        found = imaging::IERectUnion(found, {first, y, last + 1, y + 1});
    }
    return found;
}

// Each row of Area (within the screen of Width) by Row(first pixel's index, count).
template <typename F, typename D>
void Rows(const TRect& Area, int32_t Width, F&& Row, D&& Did) {
    for (int32_t y = Area.Top; y < Area.Bottom; ++y) {
        Row(static_cast<size_t>(y) * Width + Area.Left, static_cast<size_t>(Area.Right - Area.Left));
        Did(Area.Right - Area.Left);
    }
}

constexpr int64_t kBeatPixels = int64_t{1} << 20;

} // namespace

TAnimationRegions::TAnimationRegions(std::function<void(int32_t Percent)> Beat, platform::TSize Largest)
    : fBeat(std::move(Beat)), fLargest(Largest) {}

void TAnimationRegions::Begin(int64_t Pixels) {
    fWork = std::max<int64_t>(Pixels, 1);
    fDone = 0;
    fNextBeat = kBeatPixels;
}

void TAnimationRegions::Did(int64_t Pixels) {
    fDone += Pixels;
    if (!fBeat || fDone < fNextBeat) return;
    fNextBeat = fDone + kBeatPixels;
    fBeat(static_cast<int32_t>(std::min<int64_t>(fDone * 100 / fWork, 100)));
}

// The part's pixels in the packed form, at its own size.
std::vector<uint32_t> TAnimationRegions::Packed(TIEBitmap& Part) {
    TIEBitmap converted;
    TIEBitmap* source = &Part;
    if (Part.GetPixelFormat() != TIEPixelFormat::ie24RGB) {
        converted.Assign(&Part);
        converted.SetPixelFormat(TIEPixelFormat::ie24RGB);
        if (converted.GetPixelFormat() != TIEPixelFormat::ie24RGB) throw std::bad_alloc();
        source = &converted;
    }
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    TIEBitmap* alpha = Part.AlphaChannelOpt();
    // Grown a row at a time: a vast part's memory is taken as the rows fill it, between the beats.
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source->GetScanLine(y);
        const uint8_t* a = alpha ? alpha->GetScanLine(y) : nullptr;
        pixels.resize(static_cast<size_t>(y + 1) * w);
        uint32_t* out = &pixels[static_cast<size_t>(y) * w];
        for (int32_t x = 0; x < w; ++x, row += 3)
            out[x] = a && a[x] < 128 ? 0 : 0xFF000000u | uint32_t{row[2]} << 16 | uint32_t{row[1]} << 8 | row[0];
        Did(w);
    }
    return pixels;
}


// Pixels of fWidth x fHeight on a screen of Width x Height, the new area transparent.
void TAnimationRegions::Widen(std::vector<uint32_t>& Pixels, int32_t Width, int32_t Height) {
    std::vector<uint32_t> wider;
    wider.reserve(static_cast<size_t>(Width) * Height);
    for (int32_t y = 0; y < Height; ++y) {
        wider.resize(static_cast<size_t>(y + 1) * Width, 0);
        if (y < fHeight) std::copy_n(&Pixels[static_cast<size_t>(y) * fWidth], fWidth, &wider[static_cast<size_t>(y) * Width]);
        Did(Width);
    }
    Pixels = std::move(wider);
}

imaging::TIERectSet TAnimationRegions::Changed() {
    imaging::TIERectSet changed;
    for (const TRect& r : fDiffers)
        changed.Add(Where(
            r,
            [&](int32_t X, int32_t Y) {
                const size_t at = static_cast<size_t>(Y) * fWidth + X;
                return fShown[at] != fBefore[at];
            },
            [&](int32_t Pixels) { Did(Pixels); }));
    return changed;
}

// The pending frame's pixels over Area: what it shows where that differs from the screen it finds,
// transparent elsewhere. A frame that changes nothing is one transparent pixel, so that it still
// takes its time.
TRegionFrame TAnimationRegions::Region(const TRect& Area, TIEGIFAction Disposal) {
    TRegionFrame frame;
    frame.Disposal = Disposal;
    const TRect area = imaging::IERectEmpty(Area) ? TRect{0, 0, 1, 1} : Area;
    const int32_t w = area.Right - area.Left, h = area.Bottom - area.Top;
    if (!frame.Bitmap->Allocate(w, h, TIEPixelFormat::ie24RGB)) throw std::bad_alloc();
    TIEBitmap* alpha = frame.Bitmap->GetAlphaChannel();
    frame.Left = area.Left;
    frame.Top = area.Top;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = frame.Bitmap->GetScanLine(y);
        uint8_t* a = alpha->GetScanLine(y);
        for (int32_t x = 0; x < w; ++x, row += 3) {
            const int32_t sx = area.Left + x, sy = area.Top + y;
            const bool inside = sx < fWidth && sy < fHeight;
            const size_t at = static_cast<size_t>(sy) * fWidth + sx;
            const uint32_t c = inside ? fShown[at] : 0;
            // A pixel the frame leaves transparent on an opaque screen cannot be drawn; the disposal of
            // the frame before cleared every such pixel.
            const bool drawn = inside && c != fBefore[at] && c != 0;
            row[0] = uint8_t(c);
            row[1] = uint8_t(c >> 8);
            row[2] = uint8_t(c >> 16);
            a[x] = drawn ? 255 : 0;
        }
        Did(w);
    }
    alpha->SetFull(false);
    return frame;
}

std::optional<TRegionFrame> TAnimationRegions::Add(platform::TSize Screen, std::vector<TScreenPart>& Parts) {
    const int32_t w = std::max({fWidth, Screen.cx, fLargest.cx}), h = std::max({fHeight, Screen.cy, fLargest.cy});
    const bool widens = w != fWidth || h != fHeight;
    {
        int64_t parts = 0;
        for (const TScreenPart& part : Parts)
            if (!imaging::IERectEmpty(part.Area)) parts += int64_t{part.Pixels->GetWidth()} * part.Pixels->GetHeight();
        const int64_t pending = parts + 3 * fDiffers.Pixels() + imaging::IERectPixels(fDiffers.Bounds());
        Begin((widens ? 2 * int64_t{w} * h : 0) + 2 * parts + (fHasPending ? pending : 0));
    }
    if (widens) {
        Widen(fBefore, w, h);
        Widen(fShown, w, h);
        fWidth = w;
        fHeight = h;
    }
    // Each part where it lies on the screen, its pixels packed.
    struct TPlaced {
        TRect Given, On;
        std::vector<uint32_t> Pixels;
        uint32_t At(int32_t X, int32_t Y) const {
            return Pixels[static_cast<size_t>(Y - Given.Top) * (Given.Right - Given.Left) + (X - Given.Left)];
        }
    };
    std::vector<TPlaced> placed;
    for (TScreenPart& part : Parts) {
        if (imaging::IERectEmpty(part.Area)) continue;
        TPlaced p;
        p.Given = {part.Area.Left, part.Area.Top, part.Area.Left + part.Pixels->GetWidth(), part.Area.Top + part.Pixels->GetHeight()};
        p.On = imaging::IERectIntersect(p.Given, {0, 0, fWidth, fHeight});
        if (imaging::IERectEmpty(p.On)) continue;
        p.Pixels = Packed(*part.Pixels);
        placed.push_back(std::move(p));
    }
    std::optional<TRegionFrame> written;
    if (fHasPending) {
        // The pending frame is written over what it changes, and its disposal leaves the screen
        // transparent on every pixel it shows that the next frame leaves transparent (Clears).
        imaging::TIERectSet clears;
        for (const TPlaced& p : placed)
            clears.Add(Where(
                p.On, [&](int32_t X, int32_t Y) { return p.At(X, Y) == 0 && fShown[static_cast<size_t>(Y) * fWidth + X] != 0; },
                [&](int32_t Pixels) { Did(Pixels); }));
        const imaging::TIERectSet changed = Changed();
        imaging::TIERectSet both = changed;
        both.Add(clears);
        // Cleared, the rectangle holding both would take from the screen what lies between them,
        // which the next frame would draw again: restored, only what this frame changed, where
        // the screen before it was transparent wherever the next frame is.
        const bool apart = imaging::IERectPixels(both.Bounds()) > 2 * both.Pixels();
        const auto restorable = [&] {
            for (const TPlaced& p : placed)
                for (const TRect& r : clears.Within(p.On))
                    for (int32_t y = r.Top; y < r.Bottom; ++y) {
                        for (int32_t x = r.Left; x < r.Right; ++x)
                            if (p.At(x, y) == 0 && fBefore[static_cast<size_t>(y) * fWidth + x] != 0) return false;
                        Did(r.Right - r.Left);
                    }
            return true;
        };
        // Nothing to clear: left as it is, the next frame draws where it differs from this one;
        // restored, where it differs from the screen before this one (a frame whose changes the
        // next takes back, a dot that moves away, costs one small frame, not the two places).
        const auto restoredIsSmaller = [&] {
            imaging::TIERectSet left, restored;
            for (const TPlaced& p : placed) {
                left.Add(Where(p.On, [&](int32_t X, int32_t Y) { return p.At(X, Y) != fShown[static_cast<size_t>(Y) * fWidth + X]; },
                               [&](int32_t Pixels) { Did(Pixels); }));
                restored.Add(Where(p.On, [&](int32_t X, int32_t Y) { return p.At(X, Y) != fBefore[static_cast<size_t>(Y) * fWidth + X]; },
                                   [&](int32_t Pixels) { Did(Pixels); }));
            }
            // What this frame changed where the next frame does not draw stays to be drawn again.
            for (const TRect& r : changed)
                if (std::none_of(placed.begin(), placed.end(), [&](const TPlaced& p) { return imaging::IERectIntersect(r, p.On) == r; }))
                    restored.Add(r);
            return 2 * imaging::IERectPixels(restored.Bounds()) < imaging::IERectPixels(left.Bounds());
        };
        const TIEGIFAction disposal = clears.Empty()   ? (!changed.Empty() && restoredIsSmaller() ? TIEGIFAction::ioGIF_RestorePrev
                                                                                                  : TIEGIFAction::ioGIF_DontRemove)
                                      : apart && restorable() ? TIEGIFAction::ioGIF_RestorePrev
                                                              : TIEGIFAction::ioGIF_DrawBackground;
        const TRect area = disposal == TIEGIFAction::ioGIF_DrawBackground ? both.Bounds() : changed.Bounds();
        written = Region(area, disposal);
        // What the next frame finds: the pending frame shown, and the area cleared where it is
        // disposed of; or, restored, the screen it found, which differs from it where it changed.
        const auto did = [&](int32_t Pixels) { Did(Pixels); };
        if (disposal == TIEGIFAction::ioGIF_RestorePrev) {
            fDiffers = changed;
        } else {
            for (const TRect& r : fDiffers)
                Rows(r, fWidth, [&](size_t At, size_t Count) { std::copy_n(&fShown[At], Count, &fBefore[At]); }, did);
            fDiffers = {};
        }
        if (disposal == TIEGIFAction::ioGIF_DrawBackground) {
            fDiffers = imaging::TIERectSet(imaging::IERectIntersect(area, {0, 0, fWidth, fHeight}));
            for (const TRect& r : fDiffers)
                Rows(r, fWidth, [&](size_t At, size_t Count) { std::fill_n(&fBefore[At], Count, 0u); }, did);
        }
    }
    for (const TPlaced& p : placed) {
        for (int32_t y = p.On.Top; y < p.On.Bottom; ++y) {
            for (int32_t x = p.On.Left; x < p.On.Right; ++x) fShown[static_cast<size_t>(y) * fWidth + x] = p.At(x, y);
            Did(p.On.Right - p.On.Left);
        }
        fDiffers.Add(p.On);
    }
    fHasPending = true;
    return written;
}

std::optional<TRegionFrame> TAnimationRegions::Finish(TIEGIFAction Disposal) {
    if (!fHasPending) return std::nullopt;
    fHasPending = false;
    Begin(2 * fDiffers.Pixels() + imaging::IERectPixels(fDiffers.Bounds()));
    return Region(Changed().Bounds(), Disposal);
}

} // namespace app
