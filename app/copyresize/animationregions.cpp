#include "app/copyresize/animationregions.h"

#include <algorithm>
#include <new>

namespace app {

using imaging::TIEBitmap;
using imaging::TIEGIFAction;
using imaging::TIEPixelFormat;

namespace {

// The frame's pixels in the packed form, at its own size.
std::vector<uint32_t> Packed(TIEBitmap& Shown) {
    TIEBitmap converted;
    TIEBitmap* source = &Shown;
    if (Shown.GetPixelFormat() != TIEPixelFormat::ie24RGB) {
        converted.Assign(&Shown);
        converted.SetPixelFormat(TIEPixelFormat::ie24RGB);
        if (converted.GetPixelFormat() != TIEPixelFormat::ie24RGB) throw std::bad_alloc();
        source = &converted;
    }
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    TIEBitmap* alpha = Shown.AlphaChannelOpt();
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source->GetScanLine(y);
        const uint8_t* a = alpha ? alpha->GetScanLine(y) : nullptr;
        uint32_t* out = &pixels[static_cast<size_t>(y) * w];
        for (int32_t x = 0; x < w; ++x, row += 3)
            out[x] = a && a[x] < 128 ? 0 : 0xFF000000u | uint32_t{row[2]} << 16 | uint32_t{row[1]} << 8 | row[0];
    }
    return pixels;
}

} // namespace

void TAnimationRegions::TRect::Add(int32_t X, int32_t Y) {
    if (Empty()) {
        *this = {X, Y, X + 1, Y + 1};
        return;
    }
    Left = std::min(Left, X);
    Top = std::min(Top, Y);
    Right = std::max(Right, X + 1);
    Bottom = std::max(Bottom, Y + 1);
}

void TAnimationRegions::TRect::Add(const TRect& Other) {
    if (Other.Empty()) return;
    if (Empty()) {
        *this = Other;
        return;
    }
    Left = std::min(Left, Other.Left);
    Top = std::min(Top, Other.Top);
    Right = std::max(Right, Other.Right);
    Bottom = std::max(Bottom, Other.Bottom);
}

// Pixels of fWidth x fHeight on a screen of Width x Height, the new area transparent.
void TAnimationRegions::Widen(std::vector<uint32_t>& Pixels, int32_t Width, int32_t Height) const {
    std::vector<uint32_t> wider(static_cast<size_t>(Width) * Height, 0);
    for (int32_t y = 0; y < fHeight; ++y)
        std::copy_n(&Pixels[static_cast<size_t>(y) * fWidth], fWidth, &wider[static_cast<size_t>(y) * Width]);
    Pixels = std::move(wider);
}

TAnimationRegions::TRect TAnimationRegions::Changed() const {
    TRect changed;
    for (int32_t y = 0; y < fHeight; ++y) {
        const size_t at = static_cast<size_t>(y) * fWidth;
        for (int32_t x = 0; x < fWidth; ++x)
            if (fPending[at + x] != fBefore[at + x]) changed.Add(x, y);
    }
    return changed;
}

// The pending frame's pixels over Area: what it shows where that differs from the screen it finds,
// transparent elsewhere. A frame that changes nothing is one transparent pixel, so that it still
// takes its time.
TRegionFrame TAnimationRegions::Region(const TRect& Area, TIEGIFAction Disposal) const {
    TRegionFrame frame;
    frame.Disposal = Disposal;
    const TRect area = Area.Empty() ? TRect{0, 0, 1, 1} : Area;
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
            const uint32_t c = inside ? fPending[at] : 0;
            // A pixel the frame leaves transparent on an opaque screen cannot be drawn; the disposal of
            // the frame before cleared every such pixel.
            const bool drawn = inside && c != fBefore[at] && c != 0;
            row[0] = uint8_t(c);
            row[1] = uint8_t(c >> 8);
            row[2] = uint8_t(c >> 16);
            a[x] = drawn ? 255 : 0;
        }
    }
    alpha->SetFull(false);
    return frame;
}

std::optional<TRegionFrame> TAnimationRegions::Add(TIEBitmap& Shown) {
    std::vector<uint32_t> next = Packed(Shown);
    const int32_t w = std::max(fWidth, Shown.GetWidth()), h = std::max(fHeight, Shown.GetHeight());
    if (Shown.GetWidth() != w || Shown.GetHeight() != h) {
        std::vector<uint32_t> placed(static_cast<size_t>(w) * h, 0);
        for (int32_t y = 0; y < Shown.GetHeight(); ++y)
            std::copy_n(&next[static_cast<size_t>(y) * Shown.GetWidth()], Shown.GetWidth(),
                        &placed[static_cast<size_t>(y) * w]);
        next = std::move(placed);
    }
    if (w != fWidth || h != fHeight) {
        Widen(fBefore, w, h);
        if (fHasPending) Widen(fPending, w, h);
        fWidth = w;
        fHeight = h;
    }
    std::optional<TRegionFrame> written;
    if (fHasPending) {
        // The pending frame is written over what it changes, and over every pixel it shows that the
        // next frame leaves transparent: its disposal then clears them.
        TRect area = Changed(), cleared;
        for (int32_t y = 0; y < fHeight; ++y) {
            const size_t at = static_cast<size_t>(y) * fWidth;
            for (int32_t x = 0; x < fWidth; ++x)
                if (next[at + x] == 0 && fPending[at + x] != 0) cleared.Add(x, y);
        }
        area.Add(cleared);
        const TIEGIFAction disposal = cleared.Empty() ? TIEGIFAction::ioGIF_DontRemove : TIEGIFAction::ioGIF_DrawBackground;
        written = Region(area, disposal);
        // What the next frame finds: the pending frame shown, and the area cleared where it is disposed of.
        fBefore = fPending;
        if (disposal == TIEGIFAction::ioGIF_DrawBackground) {
            const TRect drawn = area.Empty() ? TRect{0, 0, 1, 1} : area;
            for (int32_t y = drawn.Top; y < std::min(drawn.Bottom, fHeight); ++y)
                std::fill(&fBefore[static_cast<size_t>(y) * fWidth + drawn.Left],
                          &fBefore[static_cast<size_t>(y) * fWidth + std::min(drawn.Right, fWidth)], 0u);
        }
    }
    fPending = std::move(next);
    fHasPending = true;
    return written;
}

std::optional<TRegionFrame> TAnimationRegions::Finish(TIEGIFAction Disposal) {
    if (!fHasPending) return std::nullopt;
    fHasPending = false;
    return Region(Changed(), Disposal);
}

} // namespace app
