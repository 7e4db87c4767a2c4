// Metafiles as pictures: loading, sizing, drawing onto a canvas and the codec rows of the two kinds.
#include "imaging/codecs/metafile/iemetafile.h"

#include "imaging/codecs/metafile/emfplayer.h"
#include "imaging/codecs/metafile/wmfrender.h"
#include "imaging/codecs/raw/iemetafiletest.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <QImage>

#include <algorithm>
#include <memory>

namespace imaging {

namespace {

int32_t ScreenDpi() { return GlobalSettingsInstance()->SystemDPIX; }

// The low byte is red and the third is blue, so 0x0000FF becomes pure red, the reverse of the
// order in a QRgb.
QColor ToQColor(platform::TColor c) {
    c = platform::ColorToRGB(c);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A canvas of the metafile's size filled with Colour, drawn on. Null when drawing failed.
QImage Drawn(const TIEMetafile& Meta, platform::TColor Colour) {
    // RGB32 is the one format Draw accepts.
    QImage canvas(Meta.GetWidth(), Meta.GetHeight(), QImage::Format_RGB32);
    if (canvas.isNull()) return {};
    canvas.fill(ToQColor(Colour));
    if (!Meta.Draw(canvas)) return {};
    return canvas;
}

} // namespace

// The old content goes first and the members are filled only once the data has been read and
// sized, so a failed load leaves an empty metafile that Draw refuses.
bool TIEMetafile::LoadFromStream(platform::TStream& Stream) {
    fData.clear();
    fWidth = fHeight = 0;
    const bool wmf = IsWMF(Stream), emf = !wmf && IsEMF(Stream);
    const int64_t size = Stream.GetSize() - Stream.GetPosition();
    // The bound is checked before the buffer is allocated, so an oversized stream costs no memory.
    // Everything from the position to the end of the stream counts as the metafile.
    if ((!wmf && !emf) || size <= 0 || size > kIEMaxMetafileBytes) return false;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (Stream.Read(data.data(), size) != size) return false;
    int32_t w = 0, h = 0;
    const bool sized = emf ? IEEMFSize(data, ScreenDpi(), w, h) : IEWMFSize(data, ScreenDpi(), w, h);
    if (!sized || w <= 0 || h <= 0) return false;
    fData = std::move(data);
    fEnhanced = emf;
    fWidth = w, fHeight = h;
    return true;
}

// The file need only stay open for the load, since LoadFromStream keeps its own copy of the bytes.
bool TIEMetafile::LoadFromFile(const std::string& FileName) {
    TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
    return LoadFromStream(file);
}

// Fills the top left fWidth x fHeight pixels. A larger canvas is accepted and keeps its pixels
// outside that part; a smaller one is refused.
bool TIEMetafile::Draw(QImage& Canvas) const {
    if (fData.empty() || fWidth <= 0 || fHeight <= 0 || Canvas.format() != QImage::Format_RGB32 ||
        Canvas.width() < fWidth || Canvas.height() < fHeight)
        return false;
    if (fEnhanced) {
        // The player stretches the frame over its canvas: give it a view of exactly the size.
        QImage view(Canvas.bits(), fWidth, fHeight, Canvas.bytesPerLine(), QImage::Format_RGB32);
        return IEDrawEMF(fData, view);
    }
    // Rows of exactly the picture's width are one block the drawing can work on in place.
    std::vector<uint32_t> copy;
    uint32_t* pixels = reinterpret_cast<uint32_t*>(Canvas.bits());
    // The width alone is not enough: a canvas laid over foreign memory may have padding after each
    // row.
    const bool inPlace = Canvas.width() == fWidth && Canvas.bytesPerLine() == qsizetype(fWidth) * 4;
    // The present pixels go into the copy because the metafile is drawn over them and leaves what
    // it does not cover.
    if (!inPlace) {
        copy.resize(size_t(fWidth) * size_t(fHeight));
        for (int32_t y = 0; y < fHeight; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(Canvas.constScanLine(y));
            std::copy(row, row + fWidth, copy.begin() + ptrdiff_t(y) * fWidth);
        }
        pixels = copy.data();
    }
    if (!IEDrawWMF(fData, pixels, fWidth, fHeight)) return false;
    for (int32_t y = 0; y < fHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(Canvas.scanLine(y));
        const uint32_t* drawn = pixels + size_t(y) * fWidth;
        // The WMF drawing leaves the top byte without meaning, while RGB32 expects 0xFF there.
        // When drawn in place, source and target are the same pixel.
        for (int32_t x = 0; x < fWidth; ++x) row[x] = 0xFF000000u | drawn[x];
    }
    return true;
}

// A negative side follows from the other by the proportions: 400 x 300 with Width 200 and Height
// -1 becomes 200 x 150. Two sides of zero or more are taken as they are, and with no positive side
// to go by the metafile keeps its size.
bool IEMetafileSizeFor(TIEMetafile& Meta, int32_t Width, int32_t Height) {
    // 64 bits keep the products of two sides from overflowing.
    const int64_t mw = Meta.GetWidth(), mh = Meta.GetHeight();
    int64_t w = mw, h = mh;
    if (Width >= 0 && Height >= 0) {
        w = Width, h = Height;
    } else if (Height > 0 && mh > 0) {
        w = mw * Height / mh, h = Height;
    } else if (Width > 0 && mw > 0) {
        h = mh * Width / mw, w = Width;
    }
    // The division rounds down, so a very flat picture can end with a side of 0: 1000 x 3 at Width
    // 100 is refused, and Meta keeps its old size.
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
    Meta.SetSize(int32_t(w), int32_t(h));
    return true;
}

// Scales the larger side to Limit and keeps the proportions: 4000 x 1000 with Limit 1000 becomes
// 1000 x 250. A side that would round to 0 stays at 1, and a Limit of 0 or less means none.
void IEMetafileLimitSize(TIEMetafile& Meta, int32_t Limit) {
    const int64_t w = Meta.GetWidth(), h = Meta.GetHeight();
    if (Limit <= 0 || (w <= Limit && h <= Limit)) return;
    const int64_t larger = std::max(w, h);
    Meta.SetSize(int32_t(std::max<int64_t>(1, w * Limit / larger)), int32_t(std::max<int64_t>(1, h * Limit / larger)));
}

void IEMetafileParams(const TIEMetafile& Meta, TIOParamsVals& Params) {
    const TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
    Params.FileName.clear();
    Params.FileType = Meta.IsEnhanced() ? ieftEMF : ieftWMF;
    Params.BitsPerSample = 8;
    Params.SamplesPerPixel = 3;
    Params.Width = Params.OriginalWidth = Meta.GetWidth();
    Params.Height = Params.OriginalHeight = Meta.GetHeight();
    Params.SetDpiX(settings->DefaultDPIX);
    Params.SetDpiY(settings->DefaultDPIY);
    Params.SetDpiUnstated();  // the picture is drawn at a size of the reader's choosing
    Params.FreeColorMap();
}

// Draws up to twice: over Background for the colours, and over a key colour to find the pixels the
// metafile leaves uncovered. Both drawings precede the allocation, so a failed one leaves Target
// as it was.
bool IERenderMetafile(const TIEMetafile& Meta, bool WithAlpha, platform::TColor Background, TIEBitmap& Target,
                      TIOParamsVals& Params) {
    const QImage picture = Drawn(Meta, Background);
    if (picture.isNull()) return false;
    QImage keyed;
    if (WithAlpha) {
        keyed = Drawn(Meta, kIEMetafileAlphaKey);
        if (keyed.isNull()) return false;
    }
    const int32_t w = Meta.GetWidth(), h = Meta.GetHeight();
    if (!Target.Allocate(w, h, TIEPixelFormat::ie24RGB)) return false;
    IEMetafileParams(Meta, Params);
    for (int32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uint8_t* dst = Target.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x, dst += 3) {
            // The 24-bit rows store blue first.
            dst[0] = uint8_t(qBlue(src[x])), dst[1] = uint8_t(qGreen(src[x])), dst[2] = uint8_t(qRed(src[x]));
        }
    }
    // Drops any earlier alpha channel, so a call without WithAlpha ends with none.
    Target.RemoveAlphaChannel(false);
    if (!WithAlpha) return true;
    TIEBitmap* alpha = Target.GetAlphaChannel();
    bool full = true;
    // Only the colour is compared, as the top byte is always 0xFF here.
    const QRgb key = ToQColor(kIEMetafileAlphaKey).rgb() & 0xFFFFFF;
    for (int32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(keyed.constScanLine(y));
        uint8_t* a = alpha->GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            // A pixel still holding the key colour is transparent, any other fully opaque; there
            // are no values between.
            a[x] = (src[x] & 0xFFFFFF) == key ? 0 : 255;
            full = full && a[x] == 255;
        }
    }
    alpha->SetFull(full);
    return true;
}

void IERegisterMetafileCodecs() {
    // One reader serves both rows, since LoadFromStream finds the kind from the content; only the
    // test differs.
    for (const int32_t type : {ieftWMF, ieftEMF}) {
        IERegisterCodec(type, TIECodecEntry{
            // A load draws the metafile at its own size with its transparency (limited to the
            // library's largest metafile picture).
            [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
               bool Preview, TIECodecReadContext& Context) {
                TIEMetafile meta;
                if (!meta.LoadFromStream(Stream)) return Progress.SetAborting();
                // Limiting before the preview returns makes it report the same size as a full
                // load.
                IEMetafileLimitSize(meta, GlobalSettingsInstance()->MaxImageEMFSize);
                if (Preview || Bitmap == nullptr) return IEMetafileParams(meta, IOParams);
                Progress.Report(0);
                if (!IERenderMetafile(meta, true, Context.Background, *Bitmap, IOParams)) return Progress.SetAborting();
                if (TIEBitmap* alpha = Bitmap->AlphaChannelOpt()) {
                    // The load protocol hands the reader's mask on as the target's alpha channel.
                    Context.AlphaMask = std::make_unique<TIEMask>();
                    Context.AlphaMask->AllocateBits(alpha->GetWidth(), alpha->GetHeight(), 8);
                    // The rows must be copied before the channel is removed from the bitmap below.
                    for (int32_t y = 0; y < alpha->GetHeight(); ++y)
                        std::copy_n(alpha->GetScanLine(y), alpha->GetWidth(), Context.AlphaMask->GetScanLine(y));
                    Bitmap->RemoveAlphaChannel(false);
                }
                Context.ImageCount = 1;
                Progress.Report(100);
            },
            nullptr,
            type == ieftWMF ? TIECodecTest([](platform::TStream& S) { return IsWMF(S); })
                            : TIECodecTest([](platform::TStream& S) { return IsEMF(S); }),
        });
    }
}

} // namespace imaging
