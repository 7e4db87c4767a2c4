// TIEBitmap: size changes, canvas resize, moving regions, unscaled rectangle copies and the pixel
// format entry points.
#include "imaging/container/iebitmap.h"

#include "imaging/processing/ieresample.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/ierotatesmooth.h"
#include "platform/graphics/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace imaging {

namespace {

// Pixels are packed with the most significant bit first: bit 10 lies in byte 10 >> 3 = 1 under
// mask 0x80 >> 2 = 0x20.
bool BitAt(const uint8_t* row, int64_t bit) { return (row[bit >> 3] & (0x80 >> (bit & 7))) != 0; }

// Changes a single bit and keeps the other seven of its byte, so a run that starts or ends inside
// a byte leaves its neighbours intact.
void PutBit(uint8_t* row, int64_t bit, bool value) {
    const auto mask = static_cast<uint8_t>(0x80 >> (bit & 7));
    if (value) {
        row[bit >> 3] |= mask;
    } else {
        row[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// The canvas resize of one image (the picture or its alpha channel) with its fill value.
void ResizeCanvas(TIEBitmap& b, int32_t NewWidth, int32_t NewHeight, double Value, TIEHAlign HorizAlign,
                  TIEVAlign VertAlign) {
    // The old size is read before anything changes, because both the shrinking and the growing
    // steps compare against it.
    const int32_t ow = b.GetWidth(), oh = b.GetHeight();
    // Shrinking: first move the part that stays into the top-left corner.
    if (NewWidth < ow) {
        // Left alignment needs no move, since the size change keeps the left columns. Centred,
        // going from 10 to 7 columns gives d = 3 and d / 2 = 1, so columns 1..7 move to 0..6; of
        // the three lost columns, one comes from the left and two from the right.
        if (HorizAlign == TIEHAlign::iehCenter) {
            const int32_t d = ow - NewWidth;
            b.MoveRegion(d / 2, 0, NewWidth + d / 2 - 1, oh - 1, 0, 0, Value, true);
        } else if (HorizAlign == TIEHAlign::iehRight) {
            b.MoveRegion(ow - NewWidth, 0, ow - 1, oh - 1, 0, 0, Value, true);
        }
    }
    // The width is still the old one here, so whole old rows are moved.
    if (NewHeight < oh) {
        if (VertAlign == TIEVAlign::ievCenter) {
            const int32_t d = oh - NewHeight;
            b.MoveRegion(0, d / 2, ow - 1, NewHeight + d / 2 - 1, 0, 0, Value, true);
        } else if (VertAlign == TIEVAlign::ievBottom) {
            b.MoveRegion(0, oh - NewHeight, ow - 1, oh - 1, 0, 0, Value, true);
        }
    }
    b.SetWidth(NewWidth);
    b.SetHeight(NewHeight);
    // Growing: fill the new area, then move the old content where the alignment puts it.
    const int32_t w = b.GetWidth(), h = b.GetHeight();
    // Each axis is handled on its own, so one may grow while the other shrinks. Centred, going
    // from 4 to 9 columns moves columns 0..3 to 2..5, which leaves two filled columns on the left
    // and three on the right. MoveRegion fills the vacated source columns with Value.
    if (ow < w) {
        b.FillRect(ow, 0, w - 1, h - 1, Value);
        if (HorizAlign == TIEHAlign::iehCenter) {
            b.MoveRegion(0, 0, ow - 1, oh - 1, (w - ow) / 2, 0, Value, true);
        } else if (HorizAlign == TIEHAlign::iehRight) {
            b.MoveRegion(0, 0, ow - 1, oh - 1, w - ow, 0, Value, true);
        }
    }
    // The columns are already in their final place, so this move takes the full new width and
    // carries the side margins along with the picture.
    if (oh < h) {
        b.FillRect(0, oh, w - 1, h - 1, Value);
        if (VertAlign == TIEVAlign::ievCenter) {
            b.MoveRegion(0, 0, w - 1, oh - 1, 0, (h - oh) / 2, Value, true);
        } else if (VertAlign == TIEVAlign::ievBottom) {
            b.MoveRegion(0, 0, w - 1, oh - 1, 0, h - oh, Value, true);
        }
    }
}

} // namespace

// ---- Size ------------------------------------------------------------------------------------------

void TIEBitmap::SetWidth(int32_t Value) {
    // An unchanged size stops here, which spares a reallocation and makes the call harmless for an
    // alpha channel that was resized beforehand.
    if (Value != GetWidth()) SetDimension(true, Value);
}

void TIEBitmap::SetHeight(int32_t Value) {
    if (Value != GetHeight()) SetDimension(false, Value);
}

// The width (Horizontal) or the height becomes Value; the alpha channel follows.
void TIEBitmap::SetDimension(bool Horizontal, int32_t Value) {
    // ChangeSize merely hands the channel over without resizing it, so the channel has to get its
    // new dimension here.
    if (fAlphaChannel) {
        if (Horizontal) {
            fAlphaChannel->SetWidth(Value);
        } else {
            fAlphaChannel->SetHeight(Value);
        }
    }
    // A reference, so assigning to it below writes fWidth or fHeight itself.
    int32_t& field = Horizontal ? fWidth : fHeight;
    const int32_t other = Horizontal ? fHeight : fWidth;
    // A virtual image has just its numbers changed; no pixels are allocated or copied.
    if (IsVirtual()) {
        field = Value;
    } else if (fLocation == TIELocation::ieTBitmap) {
        if (fBitmap == nullptr) fBitmap = new platform::TBitmap();
        if (Horizontal) {
            fBitmap->SetWidth(Value);
        } else {
            fBitmap->SetHeight(Value);
        }
        // The size is read back from the bitmap, so the field agrees with what the bitmap reports,
        // and it is set before the row data is rebuilt.
        field = Horizontal ? fBitmap->Width() : fBitmap->Height();
        SetBitCountAndRowLen();
        BuildBitmapScanlines();
    } else if (fPixelFormat != TIEPixelFormat::ienull && other > 0) {
        if (Horizontal) {
            ChangeSize(Value, fHeight);
        } else {
            ChangeSize(fWidth, Value);
        }
    } else {
        // With no format or no other dimension yet, the value is just recorded. On a 0 x 0 image
        // with a format set, SetWidth(640) ends here because the height is 0; SetHeight(480) then
        // finds the width 640 and calls ChangeSize(640, 480).
        field = Value;
    }
}

// Reallocates at the new size keeping rows and columns from the top-left corner.
void TIEBitmap::ChangeSize(int32_t NewWidth, int32_t NewHeight) {
    // The current contents pass to this local, which keeps the old pixels, palette, alpha channel
    // and profile available for copying until the function returns.
    TIEBitmap old;
    SwitchTo(&old);
    fOrigin = old.fOrigin;  // rows keep their numbering, so the top-left corner stays in place
    Allocate(NewWidth, NewHeight, old.fPixelFormat);
    CopyPixelsFrom(old);
    // The copy stops at the shorter palette, so neither array is overrun.
    if (old.fRGBPalette && fRGBPalette)
        std::copy_n(old.fRGBPalette.get(), std::min(old.fRGBPaletteLen, fRGBPaletteLen), fRGBPalette.get());
    fAlphaChannel = std::move(old.fAlphaChannel);  // already resized by the caller
    fColorProfile->Assign(*old.fColorProfile);
    // The flag promises that every pixel is at the maximum; that is not established for the new
    // area, so it is withdrawn.
    fFull = false;
}

void TIEBitmap::Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t AlphaValue,
                       TIEHAlign HorizAlign, TIEVAlign VertAlign) {
    // Without stored pixels there is nothing to align or fill, so the background, alpha and
    // alignment arguments go unused.
    if (IsVirtual()) {
        SetWidth(NewWidth);
        SetHeight(NewHeight);
        return;
    }
    // The alpha channel first: resizing the image afterwards finds it at the new size already.
    if (fAlphaChannel) ResizeCanvas(*fAlphaChannel, NewWidth, NewHeight, AlphaValue, HorizAlign, VertAlign);
    // If the image went first, SetDimension would resize the channel from its top-left corner, and
    // the channel's own ResizeCanvas would then see no size difference and skip its alignment and
    // fill.
    ResizeCanvas(*this, NewWidth, NewHeight, BackgroundValue, HorizAlign, VertAlign);
}

// Moves the inclusive rectangle x1..x2, y1..y2 through a temporary bitmap of the same format, so
// source and destination may overlap. The source is filled after it has been copied out and before
// the copy is written back; in any other order the fill would destroy moved pixels. With
// FillSource false the pixels are copied and the source stays. The alpha channel is not moved.
void TIEBitmap::MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY,
                           double BackgroundValue, bool FillSource) {
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    TIEBitmap region;
    region.Allocate(w, h, GetPixelFormat());
    CopyRectTo(&region, x1, y1, 0, 0, w, h);
    if (FillSource) FillRect(x1, y1, x2, y2, BackgroundValue);
    region.CopyRectTo(this, 0, 0, DstX, DstY, w, h);
}

// Copies pixels without scaling, clipped to both images. Palettes and alpha channels are not
// touched, so 8-bit palette images exchange raw indexes.
void TIEBitmap::CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                           int32_t RectHeight) {
    if (Dest == nullptr) return;
    const int32_t w = GetWidth(), h = GetHeight(), dw = Dest->GetWidth(), dh = Dest->GetHeight();
    // Empty images end here, which also keeps the upper bounds of the clamps below from going
    // negative.
    if (w < 1 || h < 1 || dw < 1 || dh < 1) return;
    // The part left of the destination is cut from the source as well: DstX = -3, SrcX = 5 and a
    // width of 10 become DstX = 0, SrcX = 8 and a width of 7.
    if (DstX < 0) {
        RectWidth += DstX;
        SrcX -= DstX;
        DstX = 0;
    }
    if (DstY < 0) {
        RectHeight += DstY;
        SrcY -= DstY;
        DstY = 0;
    }
    DstX = std::min(DstX, dw - 1);
    DstY = std::min(DstY, dh - 1);
    SrcX = std::clamp(SrcX, 0, w - 1);
    SrcY = std::clamp(SrcY, 0, h - 1);
    // The width is limited by what remains on either side: with SrcX = 8 in a 12-pixel source, at
    // most 4 columns are copied.
    RectWidth = std::min({RectWidth, w - SrcX, dw - DstX});
    RectHeight = std::min({RectHeight, h - SrcY, dh - DstY});
    if (RectWidth < 1 || RectHeight < 1) return;

    const TIEPixelFormat sf = GetPixelFormat(), df = Dest->GetPixelFormat();
    // The destination row is fetched after the source span has been copied out, because a
    // file-held image keeps only one row mapped at a time (and Dest may be this image).
    std::vector<uint8_t> span;
    for (int32_t y = 0; y < RectHeight; ++y) {
        // The handler supplies each source pixel straight into the destination row, so no source
        // row is fetched. For other destination formats the branches below apply.
        if (fOnRenderVirtualPixel && df == TIEPixelFormat::ie24RGB) {
            auto* dst = reinterpret_cast<TRGB*>(Dest->GetScanLine(DstY + y)) + DstX;
            for (int32_t x = 0; x < RectWidth; ++x) fOnRenderVirtualPixel(this, SrcX + x, SrcY + y, dst[x]);
        } else if (sf == TIEPixelFormat::ie1g && (df == TIEPixelFormat::ie1g || df == TIEPixelFormat::ie24RGB)) {
            const uint8_t* src = GetScanLine(SrcY + y);
            span.resize(static_cast<size_t>(RectWidth));
            // Each bit is widened to one byte, because source and destination columns may sit at
            // different positions within their bytes.
            for (int32_t x = 0; x < RectWidth; ++x) span[x] = BitAt(src, int64_t{SrcX} + x) ? 1 : 0;
            uint8_t* dst = Dest->GetScanLine(DstY + y);
            if (df == TIEPixelFormat::ie1g) {
                for (int32_t x = 0; x < RectWidth; ++x) PutBit(dst, int64_t{DstX} + x, span[x] != 0);
            } else {
                for (int32_t x = 0; x < RectWidth; ++x) std::memset(dst + (int64_t{DstX} + x) * 3, span[x] ? 255 : 0, 3);
            }
        } else if (sf == df && sf != TIEPixelFormat::ienull) {
            // One-bit pairs were taken by the branch above, so a pixel here is a whole number of
            // bytes: 5 pixels of 24 bits make 15 bytes.
            const int64_t bytes = int64_t{RectWidth} * (GetBitCount() / 8);
            const uint8_t* src = GetSegment(SrcY + y, SrcX, RectWidth);
            span.assign(src, src + bytes);
            std::memcpy(Dest->GetSegment(DstY + y, DstX, RectWidth), span.data(), static_cast<size_t>(bytes));
        } else {
            return;  // a pair of formats that is not copied
        }
    }
}

// ---- Work done by the processing routines ---------------------------------------------------------

void TIEBitmap::Flip(TFlipDir Dir) {
    IEFlipBitmap(this, Dir);
    // The channel is mirrored the same way, so each alpha value stays with its pixel.
    if (fAlphaChannel) IEFlipBitmap(fAlphaChannel.get(), Dir);
}

void TIEBitmap::Rotate(double Angle, TIEAntialiasMode AntiAliasMode, TColor BackgroundColor) {
    RotateEx(Angle, AntiAliasMode, BackgroundColor, nullptr, nullptr);
}

void TIEBitmap::Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntialiasMode, TColor BackgroundColor) {
    // With AntiAlias false the given mode is ignored.
    RotateEx(Angle, AntiAlias ? AntialiasMode : TIEAntialiasMode::ierNone, BackgroundColor, nullptr, nullptr);
}

// Chooses one of three routes: plain rotation, shear or interpolation. On each of them the alpha
// channel is turned by the same angle as the picture, with 0 as its background.
void TIEBitmap::RotateEx(double Angle, TIEAntialiasMode AntialiasMode, TColor BackgroundColor,
                         TIEProgressEvent OnProgress, void* Sender) {
    // A non-finite angle has no rotation to give; the picture stays as it is.
    if (IsEmpty() || !std::isfinite(Angle)) return;
    Angle = IEReduceAngle(Angle);
    // The comparison with trunc has to come first: 90.5 would be cast to 90 and pass for a quarter
    // turn.
    const bool quarter = Angle == std::trunc(Angle) && static_cast<int32_t>(Angle) % 90 == 0;
    const TIEPixelFormat f = GetPixelFormat();
    TIEBitmap* alpha = fAlphaChannel.get();
    // Quarter turns are exact pixel moves in every mode, the alpha channel's too.
    if (AntialiasMode == TIEAntialiasMode::ierNone || quarter ||
        (f != TIEPixelFormat::ie24RGB && f != TIEPixelFormat::ie1g)) {
        // The channel is turned without progress calls; the picture alone reports on this route.
        if (alpha) IERotateNoAntialias(alpha, 0, nullptr, nullptr, Angle);
        IERotateNoAntialias(this, BackgroundColor, Sender, OnProgress, Angle);
        return;
    }
    // One-bit pictures take this route for every antialiasing mode that gets this far; 24-bit ones
    // do so just for ierFast.
    if (AntialiasMode == TIEAntialiasMode::ierFast || f == TIEPixelFormat::ie1g) {
        if (alpha) {
            if (f == TIEPixelFormat::ie1g) {
                IERotateGrayNearest(alpha, 0, Angle);
            } else {
                IERotateShearGray(alpha, true, 0, Sender, OnProgress, Angle);
            }
        }
        IERotateShear(this, true, Sender, Angle, IETColorToRGB(BackgroundColor), OnProgress);
        return;
    }
    // What remains is a 24-bit picture with a mode other than ierNone and ierFast, and that mode
    // is passed on to both calls.
    if (alpha) IERotateInterpolatedGray(alpha, 0, AntialiasMode, Angle);
    IERotateInterpolated(this, BackgroundColor, AntialiasMode, Sender, OnProgress, Angle);
}

void TIEBitmap::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio) {
    if (IsEmpty() || (NewWidth == GetWidth() && NewHeight == GetHeight())) return;
    // The size is settled before resampling, since NewWidth and NewHeight are passed on below as
    // they stand after this call.
    IECalcResampleSize(NewWidth, NewHeight, GetWidth(), GetHeight(), bMaintainAspectRatio);
    IEResampleInPlace(this, FilterType, NewWidth, NewHeight, nullptr, nullptr);
}

// ---- Pixel format ---------------------------------------------------------------------------------

void TIEBitmap::SetPixelFormat(TIEPixelFormat Value) {
    if (Value == GetPixelFormat()) return;
    // A virtual image has no stored pixels to convert, so it just takes the new format.
    if (IsVirtual()) {
        fPixelFormat = Value;
        return;
    }
    ConvertToPixelFormat(Value);
}

// An empty set allows every format. The result is false in one case: the current format is not
// allowed and AutoConvert is off. Otherwise the image may be converted in place.
bool TIEBitmap::CheckFormat(TIEPixelFormatSet AllowedFormats, bool AutoConvert) {
    const TIEPixelFormat current = GetPixelFormat();
    if (AllowedFormats.Empty() || AllowedFormats.Contains(current)) return true;
    if (!AutoConvert) return false;
    // The row for the current format lists targets in order of preference and may end early with
    // ienull; the first allowed one wins.
    for (TIEPixelFormat f : IEPixelFormatConvertPreference[static_cast<size_t>(current)]) {
        if (f == TIEPixelFormat::ienull) break;
        if (AllowedFormats.Contains(f)) {
            SetPixelFormat(f);
            return true;
        }
    }
    // If no preferred target is allowed, the allowed format with the highest enum value is taken.
    for (int i = IEPixelFormatCount - 1; i >= 0; --i) {
        const auto f = static_cast<TIEPixelFormat>(i);
        if (AllowedFormats.Contains(f)) {
            SetPixelFormat(f);
            return true;
        }
    }
    return true;
}

} // namespace imaging
