// TIEBitmap: whole-image copies, the alpha channel, regions of interest and file access.
#include "imaging/container/iebitmap.h"

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iebitmapfiles.h"
#include "imaging/container/iecolortable.h"
#include "imaging/container/iefilebuffer.h"
#include "imaging/processing/iepixmath.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/rtlerrors.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace imaging {

namespace {

TIERectangle Ordered(const TRect& r) {
    const int32_t x1 = std::min(r.Left, r.Right), x2 = std::max(r.Left, r.Right);
    const int32_t y1 = std::min(r.Top, r.Bottom), y2 = std::max(r.Top, r.Bottom);
    return {x1, y1, x2 - x1 + 1, y2 - y1 + 1};
}

} // namespace

// ---- Constructors that copy ------------------------------------------------------------------------

TIEBitmap::TIEBitmap(TIEBitmap* image) {
    InitDefaults();
    Assign(image);
}

TIEBitmap::TIEBitmap(TIEBitmap* image, const TRect& Rect) {
    InitDefaults();
    if (image == nullptr) return;
    const int32_t w = Rect.Right - Rect.Left + 1, h = Rect.Bottom - Rect.Top + 1;
    if (!Allocate(w, h, image->GetPixelFormat())) return;
    image->CopyPaletteTo(this);  // the indexes of an ie8p copy mean nothing without it
    image->CopyRectTo(this, Rect.Left, Rect.Top, 0, 0, w, h);
    if (TIEBitmap* alpha = image->AlphaChannelOpt()) {
        TIEBitmap* own = GetAlphaChannel();
        alpha->CopyRectTo(own, Rect.Left, Rect.Top, 0, 0, w, h);
        own->fFull = alpha->fFull;
    }
}

TIEBitmap::TIEBitmap(platform::TBitmap* image, const TRect& Rect) {
    InitDefaults();
    if (image == nullptr) return;
    TIEPixelFormat f = TIEPixelFormat::ie24RGB;
    switch (image->PixelFormat()) {
        case platform::TPixelFormat::pf1bit: f = TIEPixelFormat::ie1g; break;
        case platform::TPixelFormat::pf8bit: f = TIEPixelFormat::ie8p; break;
        // A 32-bit picture stays 32-bit: a rectangle copy between 32-bit and 24-bit pixels copies nothing.
        case platform::TPixelFormat::pf32bit: f = TIEPixelFormat::ie32RGB; break;
        default: break;
    }
    TIEBitmap wrap;
    wrap.EncapsulateTBitmap(image, false);
    // An 8-bit system bitmap whose colour table is the grey ramp (every new one has it) is held as
    // grey: its bytes are the same indices, copied as grey and turned into a palette of that ramp.
    const TIEPixelFormat held = wrap.GetPixelFormat();
    const bool greyTable = f == TIEPixelFormat::ie8p && held == TIEPixelFormat::ie8g;
    if (held != f && !greyTable) return;  // a depth the wrapper does not take
    const int32_t w = Rect.Right - Rect.Left + 1, h = Rect.Bottom - Rect.Top + 1;
    if (!Allocate(w, h, held)) return;
    wrap.CopyPaletteTo(this);
    wrap.CopyRectTo(this, Rect.Left, Rect.Top, 0, 0, w, h);
    if (greyTable) ConvertToPixelFormat(TIEPixelFormat::ie8p);
}

TIEBitmap::TIEBitmap(const std::string& FileName, TIOParamsVals* IOParams) {
    InitDefaults();
    Read(FileName, IOParams);
}

TIEBitmap::TIEBitmap(const void* Buffer, int32_t BufferSize, int32_t Format) {
    InitDefaults();
    Read(Buffer, BufferSize, Format);
}

// ---- Whole-image copies ----------------------------------------------------------------------------

// Copies rows 0 .. min(heights) - 1 of Source into this image's rows of the same numbers: the whole
// store at once between two file-held images laid out alike, else row by row, the shorter of the
// two row lengths.
void TIEBitmap::CopyPixelsFrom(TIEBitmap& Source) {
    TIEAccessScope readOnly(Source, TIEDataAccess{TIEDataAccessItem::iedRead});
    TIEAccessScope writeOnly(*this, TIEDataAccess{TIEDataAccessItem::iedWrite});
    const int32_t rows = std::min(GetHeight(), Source.GetHeight());
    if (rows < 1) return;
    if (fLocation == TIELocation::ieFile && Source.fLocation == TIELocation::ieFile && !IsVirtual() &&
        !Source.IsVirtual() && fRowLen == Source.fRowLen && fHeight == Source.fHeight && fOrigin == Source.fOrigin &&
        fmemmap->IsAllocated() &&
        Source.fmemmap->IsAllocated()) {
        UnMapAll();
        Source.UnMapAll();
        Source.fmemmap->CopyTo(*fmemmap, 0, fRowLen * rows);
        return;
    }
    // A 16-bit grey picture held by a system bitmap lives as 8-bit grey: keep the high byte.
    const bool narrowGrey = Source.GetPixelFormat() == TIEPixelFormat::ie16g && GetPixelFormat() == TIEPixelFormat::ie8g;
    const int64_t bytes = std::min(RowLen64(), Source.RowLen64());
    const int32_t width = std::min(GetWidth(), Source.GetWidth());
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* src = Source.GetScanLine(i);
        uint8_t* dst = GetScanLine(i);
        if (src == nullptr || dst == nullptr) return;
        if (narrowGrey) {
            const auto* words = reinterpret_cast<const uint16_t*>(src);
            for (int32_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(words[x] >> 8);
        } else {
            std::memcpy(dst, src, static_cast<size_t>(bytes));
        }
    }
}

// Gives a system-bitmap-held image the size and format already recorded (Assign, AssignImage).
void TIEBitmap::ApplyTBitmapFormat() {
    SetBitCountAndRowLen();
    int64_t size = 0;
    if (fRowLen < 1 || fHeight < 1 || __builtin_mul_overflow(fRowLen, int64_t{fHeight}, &size) ||
        !AllocateTBitmap(size)) {
        fWidth = fHeight = 0;
        fFull = false;
        BuildBitmapScanlines();
    }
}

void TIEBitmap::Assign(TIEBaseBitmap* Source) {
    fFullReallocate = true;
    auto* src = dynamic_cast<TIEBitmap*>(Source);
    if (src == nullptr || src == this) return;
    if (fLocation == TIELocation::ieTBitmap) {
        if (src->IsEmpty()) return;
        fWidth = src->GetWidth();
        fHeight = src->GetHeight();
        fPixelFormat = src->GetPixelFormat();
        fBitAlignment = src->fBitAlignment;
        fFull = src->fFull;
        ApplyTBitmapFormat();
    } else {
        FreeImage(true);
        fWidth = src->GetWidth();
        fHeight = src->GetHeight();
        fPixelFormat = src->GetPixelFormat();
        fFull = src->fFull;
        fBitAlignment = src->fBitAlignment;
        if (!AllocateImage()) fWidth = fHeight = 0;
    }
    // A storage decision that failed leaves an empty image: there are no rows to copy into.
    if (fWidth == 0 || fHeight == 0) {
        fFull = false;
        return;
    }
    fOrigin = src->fOrigin;
    CopyPixelsFrom(*src);
    if (!fIsAlpha) {
        if (TIEBitmap* alpha = src->AlphaChannelOpt()) {
            if (!fAlphaChannel) {
                fAlphaChannel = std::make_unique<TIEBitmap>();
                fAlphaChannel->fIsAlpha = true;
                fAlphaChannel->fLocation =
                    fLocation == TIELocation::ieTBitmap ? TIELocation::ieMemory : fLocation;
            }
            fAlphaChannel->Assign(alpha);
        } else {
            RemoveAlphaChannel(false);
        }
    }
    src->CopyPaletteTo(this);
    fDefaultDitherMethod = src->fDefaultDitherMethod;
    fBlackValue = src->fBlackValue;
    fWhiteValue = src->fWhiteValue;
    fChannelOffset = src->fChannelOffset;
    fEnableChannelOffset = src->fEnableChannelOffset;
    fContrast = src->fContrast;
    fColorProfile->Assign(*src->fColorProfile);
}

void TIEBitmap::AssignImage(TIEBaseBitmap* Source) {
    auto* src = dynamic_cast<TIEBitmap*>(Source);
    if (src == nullptr) throw platform::EInvalidCast();
    if (src == this || src->IsEmpty()) return;
    fFullReallocate = true;
    fWidth = src->GetWidth();
    fHeight = src->GetHeight();
    fPixelFormat = src->GetPixelFormat();
    fFull = false;
    if (fLocation == TIELocation::ieTBitmap) {
        ApplyTBitmapFormat();
    } else {
        const int32_t w = fWidth, h = fHeight;
        const TIEPixelFormat f = fPixelFormat;
        FreeImage(false);
        fWidth = w;
        fHeight = h;
        fPixelFormat = f;
        if (!AllocateImage()) fWidth = fHeight = 0;
    }
    if (fWidth == 0 || fHeight == 0) return;
    CopyPixelsFrom(*src);
    src->CopyPaletteTo(this);
    fColorProfile->Assign(*src->fColorProfile);
}

void TIEBitmap::Assign(platform::TBitmap* Source) { CopyFromTBitmap(Source); }

void TIEBitmap::CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight,
                               TIEPixelFormat SrcPixelFormat, TIEBitmapOrigin SrcOrigin, int32_t SrcRowLen) {
    if (SrcBuffer == nullptr || SrcRowLen < 1) return;
    TIEBitmap wrap;
    wrap.EncapsulateMemory(const_cast<void*>(SrcBuffer), SrcWidth, SrcHeight, SrcPixelFormat, false, SrcOrigin);
    wrap.fRowLen = SrcRowLen;
    Allocate(SrcWidth, SrcHeight, SrcPixelFormat);
    const int64_t bytes = std::min<int64_t>(SrcRowLen, fRowLen);
    for (int32_t i = 0; i < fHeight; ++i) {
        const uint8_t* src = wrap.GetScanLine(i);
        std::memcpy(GetScanLine(i), src, static_cast<size_t>(bytes));
    }
    fFull = false;
}

// ---- Alpha channel ---------------------------------------------------------------------------------

TIEBitmap* TIEBitmap::GetAlphaChannel() {
    if (!fAlphaChannel && !fIsAlpha) fAlphaChannel = CreateAsAlphaChannel(GetWidth(), GetHeight(), fLocation);
    return fAlphaChannel.get();
}

void TIEBitmap::SetAlphaChannel(std::unique_ptr<TIEBitmap> Value) {
    fAlphaChannel = std::move(Value);
    if (fAlphaChannel) fAlphaChannel->fIsAlpha = true;
}

// Merging blends each channel p towards the background channel c by alpha a as
// (a p + (255 - a) c) / 255, rounded: an opaque pixel keeps its value exactly and a transparent one
// becomes the background.
void TIEBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
    if (fIsAlpha || !fAlphaChannel) return;
    if (Merge && GetPixelFormat() == TIEPixelFormat::ie24RGB) {
        const TRGB bg = IETColorToRGB(BackgroundColor);
        const int32_t w = GetWidth(), h = GetHeight();
        auto blend = [](uint32_t p, uint32_t c, uint32_t a) {
            return static_cast<uint8_t>((a * p + (255 - a) * c + 127) / 255);
        };
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* alpha = fAlphaChannel->GetScanLine(y);
            auto* px = reinterpret_cast<TRGB*>(GetScanLine(y));
            if (alpha == nullptr || px == nullptr) break;
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t a = alpha[x];
                px[x] = {blend(px[x].b, bg.b, a), blend(px[x].g, bg.g, a), blend(px[x].r, bg.r, a)};
            }
        }
    }
    fAlphaChannel.reset();
}

// ---- Regions of interest ---------------------------------------------------------------------------

std::unique_ptr<TIEBitmap> TIEBitmap::CreateROIBitmap(const TRect& Rect, TIEPixelFormat ROIPixelFormat) {
    const TIERectangle r = Ordered(Rect);
    const TRect inclusive{r.x, r.y, r.x + r.width - 1, r.y + r.height - 1};
    auto roi = std::make_unique<TIEBitmap>(this, inclusive);
    // Converted before it is linked, so that a refused conversion writes nothing back.
    if (ROIPixelFormat != TIEPixelFormat::ienull) roi->SetPixelFormat(ROIPixelFormat);
    roi->fROIOriginalBitmap = this;
    roi->fROIOriginalRect = inclusive;
    return roi;
}

void TIEBitmap::WriteBackROI() {
    TIEBitmap* original = fROIOriginalBitmap;
    if (original == nullptr) return;
    fROIOriginalBitmap = nullptr;
    try {
        SetPixelFormat(original->GetPixelFormat());
        const int32_t w = GetWidth(), h = GetHeight();
        CopyRectTo(original, 0, 0, fROIOriginalRect.Left, fROIOriginalRect.Top, w, h);
        if (fAlphaChannel) {
            fAlphaChannel->CopyRectTo(original->GetAlphaChannel(), 0, 0, fROIOriginalRect.Left, fROIOriginalRect.Top,
                                      w, h);
            original->AlphaChannelOpt()->fFull = false;
        }
    } catch (...) {
        // Runs from the destructor: a region that cannot be written back is dropped.
    }
}

std::unique_ptr<platform::TIECanvas> TIEBitmap::CreateROICanvas(const TRect& Rect, bool AntiAlias, bool UseGDIPlus) {
    const TIERectangle r = Ordered(Rect);
    std::shared_ptr<TIEBitmap> region = CreateROIBitmap(Rect, TIEPixelFormat::ie24RGB);
    platform::TCanvas* canvas = region->Canvas();
    if (canvas == nullptr) return nullptr;
    auto result = std::make_unique<platform::TIECanvas>(canvas, AntiAlias, UseGDIPlus);
    canvas->SetTransform({1, 0, 0, 1, -static_cast<double>(r.x), -static_cast<double>(r.y)});
    result->OnDestroy = [region, canvas]() mutable {
        canvas->ResetTransform();
        region.reset();  // the last owner: the region goes back into this bitmap
    };
    return result;
}

void TIEBitmap::SetCanvasCurrentAlpha(int32_t Value) {
    if (fCanvasCurrentAlpha == -1) {
        // Converted before the move: every format becomes grey, and grey fits a system bitmap.
        if (GetPixelFormat() != TIEPixelFormat::ie8g) SetPixelFormat(TIEPixelFormat::ie8g);
        SetLocation(TIELocation::ieTBitmap);
        if (fBitmap != nullptr) {
            fBitmap->SetPixelFormat(platform::TPixelFormat::pf8bit);
            IESetGrayColorTable(*fBitmap);
        }
    }
    if (Value != -1 && fBitmap != nullptr) {
        // The grey of the table's entry Value (the flag byte 2 marks a colour of the colour table).
        const TColor grey = 0x02000000u | (static_cast<uint32_t>(Value & 0xFF) * 0x010101u);
        platform::TCanvas& canvas = fBitmap->Canvas();
        canvas.Pen().Color = grey;
        canvas.Brush().Color = grey;
    }
    fCanvasCurrentAlpha = Value;
}

// ---- Files ----------------------------------------------------------------------------------------

namespace {

// The installed input/output functions; without them (the library not started) nothing can be
// read or written, which is the caller's mistake rather than a failed file.
const TIEBitmapFileAccess& FileAccess() {
    const TIEBitmapFileAccess* access = IEBitmapFileAccess();
    if (access == nullptr)
        throw EIEException("Images are read and written through the input/output component: start the image "
                           "library (IELibraryStartup) first");
    return *access;
}

} // namespace

bool TIEBitmap::Read(const std::string& FileName, TIOParamsVals* IOParams) {
    return FileAccess().ReadFile(*this, FileName, IOParams);
}

bool TIEBitmap::Read(platform::TStream& Stream, TIOParamsVals* IOParams) {
    return FileAccess().ReadStream(*this, Stream, IOParams);
}

bool TIEBitmap::Read(const void* Buffer, int32_t BufferSize, int32_t Format, TIOParamsVals* IOParams) {
    return FileAccess().ReadBuffer(*this, Buffer, BufferSize, Format, IOParams);
}

bool TIEBitmap::Write(const std::string& FileName, TIOParamsVals* IOParams) {
    return FileAccess().WriteFile(*this, FileName, IOParams);
}

bool TIEBitmap::Write(platform::TStream& Stream, int32_t FileType, TIOParamsVals* IOParams) {
    return FileAccess().WriteStream(*this, Stream, FileType, IOParams);
}

} // namespace imaging
