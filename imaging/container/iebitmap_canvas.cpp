// Drawing an image on a canvas: the canvas of the image's own system bitmap, blending onto what a
// canvas shows (the thumbnail list and the viewer), and the printing path that sends the picture to
// a canvas without blending, in strips.
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/ieblend.h"
#include "imaging/io/ieprintlog.h"
#include "imaging/processing/iecolordepth.h"
#include "imaging/processing/iedibimport.h"
#include "imaging/processing/ieresample.h"
#include "imaging/processing/ieresample_nokernel.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;

constexpr int32_t kPrintDpi = 200;
constexpr int64_t kMaxStripBytes = 40 * 1024 * 1024;

// Painting goes on after a failure: what was drawn stays, and the failure goes to the print log.
template <typename Paint>
void PaintLogged(const char* what, Paint&& paint) {
    try {
        paint();
    } catch (const std::exception& e) {
        try {
            IEPrintLog(std::string(what) + ": " + e.what());
        } catch (...) {
            // A log that cannot be written has no better place to report to.
        }
    }
}

void Log(const std::string& text) { IEPrintLog("TIEBitmap.RenderToCanvas: " + text); }

// Stretches a packed DIB (as IECopyBitmapToDIBEx makes them) from Source onto Dest of the canvas,
// each destination pixel taking the nearest source pixel.
void DIBDrawTo(platform::TCanvas& canvas, const std::vector<uint8_t>& dib, const TRect& Source, const TRect& Dest) {
    TIEBitmap picture;
    if (!picture.CopyFromDIB(dib.data(), static_cast<int64_t>(dib.size()))) return;
    platform::TBitmap bitmap;
    picture.CopyToTBitmap(&bitmap);
    canvas.StretchDraw(Dest, bitmap, Source);
}

// Rows First .. First + Rows - 1 of the first Width columns of Bitmap, 1:1 at (X, Y).
void PrintPict(platform::TCanvas& canvas, int32_t X, int32_t Y, int32_t Rows, int32_t Width, int32_t First,
               TIEBitmap& Bitmap) {
    IEPrintLog("PrintPict: calling _CopyBitmaptoDIBEx");
    const std::vector<uint8_t> dib = IECopyBitmapToDIBEx(&Bitmap, 0, First, Width, First + Rows, kPrintDpi, kPrintDpi);
    IEPrintLog("PrintPict: calling _DIBDrawTo");
    if (!dib.empty()) DIBDrawTo(canvas, dib, {0, 0, Width, Rows}, {X, Y, X + Width, Y + Rows});
    IEPrintLog("PrintPict: calling GlobalFree");
}

// Every channel of a 24-bit image through the gamma curve 255 x (i / 255) ^ (1 / Gamma).
void ApplyGamma(TIEBitmap& bitmap, double Gamma) {
    std::array<uint8_t, 256> table{};
    for (int32_t i = 0; i < 256; ++i)
        table[i] = platform::ClampByte(platform::RoundHalfEven(255 * std::pow(i / 255.0L, 1 / static_cast<long double>(Gamma))));
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bitmap.GetScanLine(y);
        if (row == nullptr) continue;
        for (int64_t i = 0; i < int64_t{w} * 3; ++i) row[i] = table[row[i]];
    }
}

} // namespace

// ---- The image's own canvas ----------------------------------------------------------------------

platform::TCanvas* TIEBitmap::Canvas() {
    if (IsVirtual()) return nullptr;
    if (fLocation != TIELocation::ieTBitmap) {
        try {
            SetLocation(TIELocation::ieTBitmap);
        } catch (const EIEException&) {
            return nullptr;  // a format no system bitmap holds: the pixels stay where they are
        }
    }
    if (fLocation != TIELocation::ieTBitmap || fBitmap == nullptr) return nullptr;
    AdjustCanvasOrientation();
    return &fBitmap->Canvas();
}

platform::TIECanvas* TIEBitmap::IECanvas() {
    platform::TCanvas* canvas = Canvas();
    if (canvas == nullptr) return nullptr;
    if (!fIECanvas) fIECanvas = std::make_unique<platform::TIECanvas>(canvas, true, true);
    return fIECanvas.get();
}

void TIEBitmap::AdjustCanvasOrientation() {
    if (fLocation != TIELocation::ieTBitmap || fBitmap == nullptr) return;
    platform::TCanvas& canvas = fBitmap->Canvas();
    if (fOrigin == TIEBitmapOrigin::ieboTOPLEFT) {
        canvas.SetTransform({1, 0, 0, -1, 0, static_cast<double>(fBitmap->Height() - 1)});
    } else {
        canvas.ResetTransform();
    }
}

// ---- Blending onto a canvas ------------------------------------------------------------------------

void TIEBitmap::RenderToCanvasWithAlpha(platform::TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst,
                                        int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                                        int32_t Transparency, TResampleFilter Filter,
                                        TIERenderOperation RenderOperation, double Opacity) {
    if (Dest == nullptr || Dest->Handle() == nullptr || dxDst <= 0 || dyDst <= 0) return;
    PaintLogged("TIEBitmap.RenderToCanvasWithAlpha", [&] {
        platform::TBitmap& device = *Dest->Handle();
        const bool rgb = device.PixelFormat() == platform::TPixelFormat::pf24bit ||
                         device.PixelFormat() == platform::TPixelFormat::pfDevice;
        if (rgb && Dest->Transform() == platform::TXForm{} && xDst >= 0 && yDst >= 0 &&
            int64_t{xDst} + dxDst <= device.Width() && int64_t{yDst} + dyDst <= device.Height()) {
            // The area lies on a 24-bit bitmap as it is: drawn in place, the same as through a copy.
            RenderToTBitmapEx(&device, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, Transparency, Filter,
                              RenderOperation, Opacity);
            return;
        }
        // Otherwise through a 24-bit copy of the area as the canvas shows it.
        platform::TBitmap area;
        area.SetPixelFormat(platform::TPixelFormat::pf24bit);
        area.SetSize(dxDst, dyDst);
        if (area.Width() != dxDst || area.Height() != dyDst) return;
        const TRect onCanvas{xDst, yDst, static_cast<int32_t>(int64_t{xDst} + dxDst),
                             static_cast<int32_t>(int64_t{yDst} + dyDst)};
        area.Canvas().CopyRect({0, 0, dxDst, dyDst}, *Dest, onCanvas);
        RenderToTBitmapEx(&area, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, Transparency, Filter, RenderOperation,
                          Opacity);
        Dest->CopyRect(onCanvas, area.Canvas(), {0, 0, dxDst, dyDst});
    });
}

// ---- The printing path -----------------------------------------------------------------------------

void TIEBitmap::RenderToCanvas(platform::TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t dxDst,
                               int32_t dyDst, TResampleFilter Filter, double Gamma) {
    PaintLogged("TIEBitmap.RenderToCanvas", [&] {
        Log("begin");
        const int32_t W = GetWidth(), H = GetHeight();
        if (DestCanvas == nullptr || W <= 0 || H <= 0 || dxDst <= 0 || dyDst <= 0) return;
        if (Filter == TResampleFilter::rfNone) {
            Log("filter=none, gamma=1, gamma=0");
            std::vector<uint8_t> dib = IECopyBitmapToDIBEx(this, 0, 0, W, H, kPrintDpi, kPrintDpi);
            if (dib.empty()) return;
            if (Gamma != 1 && Gamma != 0) {
                Log("gamma");
                IEGammaCorrectDIB(dib.data(), static_cast<int64_t>(dib.size()), Gamma);
            }
            Log("calling _DIBDrawTo");
            DIBDrawTo(*DestCanvas, dib, {0, 0, W, H}, {xDst, yDst, xDst + dxDst, yDst + dyDst});
            Log("end");
            return;
        }
        // Strips of at most a quarter of MinFileSize and 40 MiB of 24-bit rows, at least one row.
        const int64_t rowBytes = IERowLength(dxDst, 24, fBitAlignment);
        int64_t strip = std::max<int64_t>(1, std::min<int64_t>(dyDst, (fMinFileSize / 4) / rowBytes));
        strip = std::max<int64_t>(1, std::min(strip, kMaxStripBytes / rowBytes));
        Log("stripHeight=" + std::to_string(strip));
        Log("allocating " + std::to_string(dxDst) + "x" + std::to_string(dyDst));
        TIEBitmap scaled;
        const F format = GetPixelFormat();
        if (format == F::ie1g) {
            Log("_Resample1BitEx");
            const bool project = Filter == TResampleFilter::rfProjectBW || Filter == TResampleFilter::rfProjectWB;
            if (!scaled.Allocate(dxDst, dyDst, project ? F::ie1g : F::ie24RGB)) return;
            IEResampleBW(this, &scaled, Filter);
        } else if (format == F::ie24RGB) {
            Log("_ResampleEx");
            if (!scaled.Allocate(dxDst, dyDst, F::ie24RGB)) return;
            IEResampleFiltered(this, &scaled, nullptr, Filter, nullptr, nullptr);
        } else {
            Log("_IEBmpStretchEx");
            if (!scaled.Allocate(dxDst, dyDst, format)) return;
            if (format == F::ie8p) CopyPaletteTo(&scaled);
            IEResampleNoFilter(this, &scaled, nullptr, nullptr);
        }
        if (scaled.GetPixelFormat() == F::ie24RGB && Gamma > 0 && Gamma != 1) {
            Log("gamma");
            ApplyGamma(scaled, Gamma);
        }
        for (int64_t r = 0, y = yDst; r < dyDst; r += strip, y += strip) {
            const int32_t rows = static_cast<int32_t>(std::min<int64_t>(strip, dyDst - r));
            Log("PrintPict y=" + std::to_string(y));
            PrintPict(*DestCanvas, xDst, static_cast<int32_t>(y), rows, dxDst, static_cast<int32_t>(r), scaled);
        }
        Log("end");
    });
}

void TIEBitmap::DrawToCanvas(platform::TCanvas* DestCanvas, int32_t xDst, int32_t yDst) {
    RenderToCanvas(DestCanvas, xDst, yDst, GetWidth(), GetHeight(), TResampleFilter::rfNone, 0);
}

} // namespace imaging
