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

TAnimationRegions::TAnimationRegions(std::function<void(int32_t Percent)> Beat) : fBeat(std::move(Beat)) {}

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

TRect TAnimationRegions::Changed() {
    return Where(
        fDiffers,
        [&](int32_t X, int32_t Y) {
            const size_t at = static_cast<size_t>(Y) * fWidth + X;
            return fShown[at] != fBefore[at];
        },
        [&](int32_t Pixels) { Did(Pixels); });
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

std::optional<TRegionFrame> TAnimationRegions::Add(platform::TSize Screen, const TRect& Area, TIEBitmap& Part) {
    const int32_t w = std::max(fWidth, Screen.cx), h = std::max(fHeight, Screen.cy);
    const bool widens = w != fWidth || h != fHeight;
    {
        const int64_t part = imaging::IERectEmpty(Area) ? 0 : int64_t{Part.GetWidth()} * Part.GetHeight();
        Begin((widens ? 2 * int64_t{w} * h : 0) + 2 * part + (fHasPending ? part + 3 * imaging::IERectPixels(fDiffers) : 0));
    }
    if (widens) {
        Widen(fBefore, w, h);
        Widen(fShown, w, h);
        fWidth = w;
        fHeight = h;
    }
    const TRect given = imaging::IERectEmpty(Area) ? TRect{}
                                                   : TRect{Area.Left, Area.Top, Area.Left + Part.GetWidth(), Area.Top + Part.GetHeight()};
    const TRect placed = imaging::IERectIntersect(given, {0, 0, fWidth, fHeight});
    const std::vector<uint32_t> next = imaging::IERectEmpty(placed) ? std::vector<uint32_t>{} : Packed(Part);
    // The part's pixel at (X, Y) of the screen.
    const auto nextAt = [&](int32_t X, int32_t Y) {
        return next[static_cast<size_t>(Y - given.Top) * Part.GetWidth() + (X - given.Left)];
    };
    std::optional<TRegionFrame> written;
    if (fHasPending) {
        // The pending frame is written over what it changes, and over every pixel it shows that the
        // next frame leaves transparent: its disposal then clears them.
        const TRect cleared = Where(
            placed,
            [&](int32_t X, int32_t Y) { return nextAt(X, Y) == 0 && fShown[static_cast<size_t>(Y) * fWidth + X] != 0; },
            [&](int32_t Pixels) { Did(Pixels); });
        const TRect area = imaging::IERectUnion(Changed(), cleared);
        const TIEGIFAction disposal = imaging::IERectEmpty(cleared) ? TIEGIFAction::ioGIF_DontRemove : TIEGIFAction::ioGIF_DrawBackground;
        written = Region(area, disposal);
        // What the next frame finds: the pending frame shown, and the area cleared where it is disposed of.
        const auto did = [&](int32_t Pixels) { Did(Pixels); };
        Rows(fDiffers, fWidth, [&](size_t At, size_t Count) { std::copy_n(&fShown[At], Count, &fBefore[At]); }, did);
        fDiffers = {};
        if (disposal == TIEGIFAction::ioGIF_DrawBackground) {
            fDiffers = imaging::IERectIntersect(area, {0, 0, fWidth, fHeight});
            Rows(fDiffers, fWidth, [&](size_t At, size_t Count) { std::fill_n(&fBefore[At], Count, 0u); }, did);
        }
    }
    for (int32_t y = placed.Top; y < placed.Bottom; ++y) {
        for (int32_t x = placed.Left; x < placed.Right; ++x) fShown[static_cast<size_t>(y) * fWidth + x] = nextAt(x, y);
        Did(placed.Right - placed.Left);
    }
    fDiffers = imaging::IERectUnion(fDiffers, placed);
    fHasPending = true;
    return written;
}

std::optional<TRegionFrame> TAnimationRegions::Finish(TIEGIFAction Disposal) {
    if (!fHasPending) return std::nullopt;
    fHasPending = false;
    Begin(2 * imaging::IERectPixels(fDiffers));
    return Region(Changed(), Disposal);
}

} // namespace app
