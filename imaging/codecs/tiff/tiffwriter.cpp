// The TIFF writer. A page is laid out in a memory stream whose position 0 is the TIFF's header, so
// every offset the IFD writer records is the final one; the bytes go to the caller's stream in one
// checked write at the end (an insertion rewrites the stream from its base, which only grows).
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/codecs/tiff/tiffchain.h"
#include "imaging/codecs/tiff/tiffsampleformat.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/tiff/tiffstripcoder.h"
#include "imaging/codecs/tiff/tiffstripjobs.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/container/iethreadpool.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/metadata/ieexiftags.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/hugepages.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <string>

namespace imaging {

namespace {

using PF = TIEPixelFormat;
using Photo = TIOTIFFPhotometInterpret;
using Comp = TIOTIFFCompression;

constexpr int64_t kStripTarget = 524288;  // bytes of bitmap rows per strip when the caller sets no count

// What the rows of a page are made from.
enum class TRowKind { Bilevel, Grey8, Grey16, OwnPalette, Quantized, RGB, RGB48, CMYK, CMYKFromRGB, Lab, LabFromRGB, JPEG };

struct TLayout {
    TRowKind Kind = TRowKind::RGB;
    int32_t Photometric = 2;  // tag 262
    int32_t Bits = 8;         // per sample
    int32_t Samples = 3;
    bool Alpha = false;
    int32_t Compression = kTIFFCompNone;
    bool Predictor = false;
    bool TwoDimensional = false;  // Group 3
    bool InvertBits = false;      // fax rows: 0 = white
    bool Signed = false;          // 16-bit grey: signed values (SampleFormat 2)
    std::vector<uint16_t> ColorMap;  // reds, greens, blues
    Photo RecordPhotomet = Photo::ioTIFF_RGB;
    TIOJPEGColorspace JpegSpace = TIOJPEGColorspace::ioJPEG_YCbCr;
};

int32_t CompressionCode(Comp c) {
    switch (c) {
        case Comp::ioTIFF_CCITT1D: return kTIFFCompMH;
        case Comp::ioTIFF_G3FAX1D:
        case Comp::ioTIFF_G3FAX2D: return kTIFFCompG3;
        case Comp::ioTIFF_G4FAX: return kTIFFCompG4;
        case Comp::ioTIFF_LZW: return kTIFFCompLZW;
        case Comp::ioTIFF_OLDJPEG: return kTIFFCompOJPEG;
        case Comp::ioTIFF_JPEG: return kTIFFCompJPEG;
        case Comp::ioTIFF_PACKBITS: return kTIFFCompPackBits;
        case Comp::ioTIFF_ZIP:
        case Comp::ioTIFF_DEFLATE: return kTIFFCompDeflate;
        default: return kTIFFCompNone;
    }
}

Comp RecordCompression(int32_t code, bool twoD) {
    switch (code) {
        case kTIFFCompMH: return Comp::ioTIFF_CCITT1D;
        case kTIFFCompG3: return twoD ? Comp::ioTIFF_G3FAX2D : Comp::ioTIFF_G3FAX1D;
        case kTIFFCompG4: return Comp::ioTIFF_G4FAX;
        case kTIFFCompLZW: return Comp::ioTIFF_LZW;
        case kTIFFCompOJPEG: return Comp::ioTIFF_OLDJPEG;
        case kTIFFCompJPEG: return Comp::ioTIFF_JPEG;
        case kTIFFCompPackBits: return Comp::ioTIFF_PACKBITS;
        case kTIFFCompDeflate: return Comp::ioTIFF_DEFLATE;
        default: return Comp::ioTIFF_UNCOMPRESSED;
    }
}

bool AlphaNotFull(TIEBitmap& Bitmap) {
    if (!Bitmap.HasAlphaChannel()) return false;
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    if (alpha->GetWidth() != Bitmap.GetWidth() || alpha->GetHeight() != Bitmap.GetHeight()) return false;
    for (int32_t y = 0; y < alpha->GetHeight(); ++y) {
        const uint8_t* row = alpha->GetScanLine(y);
        if (std::any_of(row, row + alpha->GetWidth(), [](uint8_t v) { return v != 255; })) return true;
    }
    return false;
}

// Decides the layout; Work is set to a converted copy when the rows come from one. IOParams is left
// alone here (the caller updates it from the layout after writing).
TLayout DecideLayout(TIEBitmap& Bitmap, const TIOParamsVals& IOParams, std::unique_ptr<TIEBitmap>& Work) {
    TLayout l;
    Photo p = IOParams.TIFF_PhotometInterpret;
    int32_t s = IOParams.SamplesPerPixel, b = IOParams.BitsPerSample;
    int32_t comp = CompressionCode(IOParams.TIFF_Compression);
    PF pf = Bitmap.GetPixelFormat();
    auto copyAs = [&](PF target) {
        Work = std::make_unique<TIEBitmap>(&Bitmap);
        Work->SetPixelFormat(target);
        pf = target;
    };
    // CIE Lab pixels stay Lab unless another layout is asked for.
    const bool labSource = pf == PF::ieCIELab && IOParams.TIFF_PhotometInterpret == Photo::ioTIFF_CIELAB &&
                           IOParams.SamplesPerPixel == 3;
    if (pf == PF::ie32f || pf == PF::ie32RGB || (pf == PF::ieCIELab && !labSource)) copyAs(PF::ie24RGB);

    const bool alpha = AlphaNotFull(Bitmap);
    // One bit of a palette page is a two-colour palette unless the pixels are black and white.
    const bool bilevelRequest = s == 1 && b == 1 && (p != Photo::ioTIFF_RGBPALETTE || pf == PF::ie1g);
    if (bilevelRequest && pf == PF::ie1g && p != Photo::ioTIFF_WHITEISZERO) p = Photo::ioTIFF_BLACKISZERO;
    if (bilevelRequest && p != Photo::ioTIFF_WHITEISZERO) p = Photo::ioTIFF_BLACKISZERO;
    const bool fax = comp == kTIFFCompMH || comp == kTIFFCompG3 || comp == kTIFFCompG4;

    // A one-sample request for a colour image: palette indexes (or grey levels, the one kind of them a
    // JPEG can code).
    const bool quantize = pf == PF::ie24RGB && !bilevelRequest && s <= 2 && (b <= 8 || b == 16) && !alpha &&
                          p != Photo::ioTIFF_CMYK;
    const bool ownPalette = pf == PF::ie8p && !bilevelRequest && (s == 1 || p == Photo::ioTIFF_RGBPALETTE);
    const bool jpegRequest = comp == kTIFFCompJPEG || comp == kTIFFCompOJPEG;
    // Grey levels are what a grey JPEG codes: a grey picture asked for 8-bit grey stays JPEG (a scan
    // made smaller must not grow for want of its compression). At other depths, and for sixteen bits
    // kept as measured values, the coder's 8 bits would lose levels: those keep them losslessly.
    const bool greyLevels = quantize && jpegRequest && Bitmap.IsGrayScale();
    if (jpegRequest && ((greyLevels && b != 8) || pf == PF::ie16g)) comp = kTIFFCompDeflate;
    const bool paletteComp = comp == kTIFFCompLZW || comp == kTIFFCompPackBits || comp == kTIFFCompDeflate;
    if ((!quantize || greyLevels) && !ownPalette && (comp == kTIFFCompJPEG || comp == kTIFFCompOJPEG)) {
        // The JPEG coder takes 8-bit grey or 24-bit colour.
        l.Kind = TRowKind::JPEG;
        l.Compression = comp;
        l.JpegSpace = IOParams.TIFF_JPEGColorSpace;
        const bool grey = l.JpegSpace == TIOJPEGColorspace::ioJPEG_GRAYLEV || greyLevels || pf == PF::ie8g ||
                          pf == PF::ie1g;
        if (grey) {
            l.JpegSpace = TIOJPEGColorspace::ioJPEG_GRAYLEV;
            if (pf != PF::ie8g) copyAs(PF::ie8g);
            l.Photometric = 1, l.Samples = 1, l.RecordPhotomet = Photo::ioTIFF_BLACKISZERO;
        } else {
            if (pf != PF::ie24RGB) copyAs(PF::ie24RGB);
            if (l.JpegSpace == TIOJPEGColorspace::ioJPEG_RGB) {
                l.Photometric = 2, l.RecordPhotomet = Photo::ioTIFF_RGB;
            } else {
                // CMYK and YCbCrK data would need an inverted-ink convention of their own: YCbCr.
                l.JpegSpace = TIOJPEGColorspace::ioJPEG_YCbCr;
                l.Photometric = 6, l.RecordPhotomet = Photo::ioTIFF_YCBCR;
            }
            l.Samples = 3;
        }
        return l;
    }

    const bool bilevel = bilevelRequest || (pf == PF::ie1g && fax);
    if (bilevel) {
        if (pf != PF::ie1g) copyAs(PF::ie1g);
        l.Kind = TRowKind::Bilevel;
        l.Bits = 1, l.Samples = 1;
        l.Compression = comp;
        if (fax) {
            l.InvertBits = true;
            l.Photometric = 0, l.RecordPhotomet = Photo::ioTIFF_WHITEISZERO;
            l.TwoDimensional = IOParams.TIFF_Compression == Comp::ioTIFF_G3FAX2D;
        } else {
            l.Photometric = 1, l.RecordPhotomet = Photo::ioTIFF_BLACKISZERO;
        }
        return l;
    }
    // CCITT codes bilevel rows only.
    if (fax) comp = kTIFFCompNone;
    if (pf == PF::ie1g) copyAs(PF::ie24RGB);

    l.Compression = comp;
    if (pf == PF::ie8g || pf == PF::ie16g) {
        l.Kind = pf == PF::ie8g ? TRowKind::Grey8 : TRowKind::Grey16;
        l.Bits = pf == PF::ie8g ? 8 : 16, l.Samples = 1;
        l.Photometric = 1, l.RecordPhotomet = Photo::ioTIFF_BLACKISZERO;
        if (pf == PF::ie16g) {
            // Sixteen bits are values to measure by, not only to look at: a page read white at 0, or
            // of signed values, is written so again, each value as it was read.
            if (IOParams.TIFF_PhotometInterpret == Photo::ioTIFF_WHITEISZERO)
                l.Photometric = 0, l.RecordPhotomet = Photo::ioTIFF_WHITEISZERO;
            l.Signed = TIFFSampleFormat(IOParams) == kTIFFSamplesSigned;
        }
        return l;
    }
    if (ownPalette) {
        l.Kind = TRowKind::OwnPalette;
        if (!paletteComp) l.Compression = kTIFFCompNone;
        l.Bits = 8, l.Samples = 1;
        l.Photometric = 3, l.RecordPhotomet = Photo::ioTIFF_RGBPALETTE;
        l.ColorMap.assign(3 * 256, 0);
        const int32_t n = std::min(Bitmap.GetPaletteLength(), 256);
        for (int32_t i = 0; i < n; ++i) {
            const TRGB c = Bitmap.GetPalette(i);
            l.ColorMap[i] = static_cast<uint16_t>(c.r * 257);
            l.ColorMap[256 + i] = static_cast<uint16_t>(c.g * 257);
            l.ColorMap[512 + i] = static_cast<uint16_t>(c.b * 257);
        }
        return l;
    }
    if (pf == PF::ie8p) copyAs(PF::ie24RGB);
    if (pf == PF::ie48RGB) {
        l.Kind = TRowKind::RGB48;
        l.Bits = 16, l.Samples = 3;
        return l;
    }
    if (pf == PF::ieCMYK) {
        l.Kind = TRowKind::CMYK;
        l.Samples = 4;
        l.Photometric = 5, l.RecordPhotomet = Photo::ioTIFF_CMYK;
        return l;
    }
    if (pf == PF::ieCIELab || (pf == PF::ie24RGB && p == Photo::ioTIFF_CIELAB)) {
        l.Kind = pf == PF::ieCIELab ? TRowKind::Lab : TRowKind::LabFromRGB;
        l.Photometric = 8, l.RecordPhotomet = Photo::ioTIFF_CIELAB;
        return l;
    }
    // ie24RGB from here.
    if (p == Photo::ioTIFF_CMYK) {
        l.Kind = TRowKind::CMYKFromRGB;
        l.Samples = 4;
        l.Photometric = 5, l.RecordPhotomet = Photo::ioTIFF_CMYK;
        return l;
    }
    if (quantize) {
        // One sample: palette indexes from the quantizer, or grey levels for a grey image.
        l.Kind = TRowKind::Quantized;
        l.Bits = b == 16 ? 16 : std::clamp(b, 1, 8);
        if (l.Bits != 1 && l.Bits != 2 && l.Bits != 4 && l.Bits != 8 && l.Bits != 16) l.Bits = 8;
        l.Samples = 1;
        if (!paletteComp) l.Compression = kTIFFCompNone;
        return l;  // photometric and colour map once the quantizer ran
    }
    l.Kind = TRowKind::RGB;
    l.Alpha = alpha && (comp == kTIFFCompNone || comp == kTIFFCompLZW || comp == kTIFFCompPackBits);
    l.Samples = l.Alpha ? 4 : 3;
    l.Predictor = comp == kTIFFCompLZW && !l.Alpha;
    return l;
}

// Packs the low Bits bits of each value, most significant first.
void PackBits(const uint8_t* Values, int32_t Count, int32_t Bits, uint8_t* Out) {
    const int64_t bytes = (static_cast<int64_t>(Count) * Bits + 7) / 8;
    std::memset(Out, 0, static_cast<size_t>(bytes));
    int64_t bit = 0;
    const uint8_t mask = static_cast<uint8_t>((1 << Bits) - 1);
    for (int32_t i = 0; i < Count; ++i, bit += Bits)
        Out[bit >> 3] |= static_cast<uint8_t>((Values[i] & mask) << (8 - Bits - (bit & 7)));
}

// A row of colour pixels (blue, green, red in memory) as red, green, blue differences from the
// pixel before (the horizontal predictor), in one pass.
void RGBDifferences(const TRGB* Px, int32_t Width, uint8_t* Out) {
    uint8_t r = 0, g = 0, b = 0;
    for (int32_t x = 0; x < Width; ++x) {
        const TRGB c = Px[x];
        Out[x * 3] = static_cast<uint8_t>(c.r - r);
        Out[x * 3 + 1] = static_cast<uint8_t>(c.g - g);
        Out[x * 3 + 2] = static_cast<uint8_t>(c.b - b);
        r = c.r, g = c.g, b = c.b;
    }
}

class TPageWriter {
public:
    TPageWriter(platform::TMemoryStream& S, TIEBitmap& Source, TIOParamsVals& P, TProgressRec& Pr)
        : fS(S), fSource(Source), fP(P), fProgress(Pr) {}

    // Writes the values, the image data and the IFD; returns the IFD's offset (0 after a failure).
    int64_t Write(uint32_t NextIFD) {
        fL = DecideLayout(fSource, fP, fWork);
        fBmp = fWork ? fWork.get() : &fSource;
        if (fL.Kind == TRowKind::Quantized) BuildQuantizer();
        WriteMetadata();
        if (fL.Kind == TRowKind::JPEG)
            WriteJpeg();
        else
            WriteStrips();
        if (fAborting || fProgress.IsAborting()) return 0;
        WritePageTags();
        if (fAborting) return 0;
        const int64_t at = IEWriteIFDDirectory(fS, fIFD, NextIFD, fAborting);
        UpdateRecord();
        return fAborting ? 0 : at;
    }

private:
    void BuildQuantizer() {
        const int32_t ncol = fL.Bits >= 8 ? 256 : 1 << fL.Bits;
        fColorMap.assign(256, TRGB{});
        fQuantizer = std::make_unique<TIEQuantizer>(fBmp, std::span<TRGB>(fColorMap), ncol);
        if (fQuantizer->GrayScale()) {
            fL.Photometric = 1, fL.RecordPhotomet = Photo::ioTIFF_BLACKISZERO;
            fGreyLevels = ncol;
        } else {
            fL.Photometric = 3, fL.RecordPhotomet = Photo::ioTIFF_RGBPALETTE;
            if (fL.Bits == 16) fL.Bits = 8;
            const int32_t n = 1 << fL.Bits;
            fL.ColorMap.assign(3 * static_cast<size_t>(n), 0);
            for (int32_t i = 0; i < std::min(n, 256); ++i) {
                fL.ColorMap[i] = static_cast<uint16_t>(fColorMap[i].r * 257);
                fL.ColorMap[n + i] = static_cast<uint16_t>(fColorMap[i].g * 257);
                fL.ColorMap[2 * n + i] = static_cast<uint16_t>(fColorMap[i].b * 257);
            }
        }
    }

    void WriteMetadata() {
        if (fP.EXIF_HasEXIFData) {
            IEWriteEXIFMainTags(fS, fIFD, fP, fAborting);
            IEWriteEXIFSubIFDs(fS, fIFD, fP, fAborting);
        } else {
            fIFD.WriteString(fS, 270, fP.TIFF_ImageDescription, fAborting);
            // Baseline TIFF needs a resolution: a picture that states none gets its pixels' aspect
            // ratio without a unit (1/1 for square pixels).
            const bool stated = fP.DpiStated();
            const auto [aspectX, aspectY] = fP.PixelAspect();
            fIFD.WriteSingleRational(fS, 282, stated ? fP.DpiX() : aspectX, fAborting);
            fIFD.WriteSingleRational(fS, 283, stated ? fP.DpiY() : aspectY, fAborting);
            fIFD.WriteSingleShort(296, stated ? 2 : 1);
        }
        std::vector<uint8_t> iptc = fP.IPTC_Info.SaveToStandardBuffer(false);
        if (!iptc.empty()) {
            // A LONG array: the bytes padded to whole values.
            iptc.resize((iptc.size() + 3) / 4 * 4, 0);
            const int64_t at = IEStreamPadToWord(fS, fAborting);
            IEWriteChecked(fS, fAborting, iptc.data(), static_cast<int64_t>(iptc.size()));
            fIFD.AddTag(33723, kTIFFLong, static_cast<int32_t>(iptc.size() / 4), static_cast<uint32_t>(at));
        }
        const std::string& xmp = fP.XMP_Info();
        if (!xmp.empty()) fIFD.WriteArrayOfByte(fS, 700, kTIFFByte, TIEArrayOfByte(xmp.begin(), xmp.end()), fAborting);
        if (fP.HasInputICCProfile()) {
            TIEICC* icc = fP.InputICCProfile();
            if (icc->IsValid() && !icc->IsApplied() && icc->RawLength() > 0)
                fIFD.WriteArrayOfByte(fS, 34675, kTIFFUndefined,
                                      TIEArrayOfByte(icc->Raw(), icc->Raw() + icc->RawLength()), fAborting);
        }
        fIFD.WriteArrayOfByte(fS, 34377, kTIFFByte, fP.TIFF_PhotoshopImageResources, fAborting);
        fIFD.WriteArrayOfByte(fS, 37724, kTIFFUndefined, fP.TIFF_PhotoshopImageSourceData, fAborting);
        if (fP.HasImagingAnnot())
            fIFD.WriteArrayOfByte(fS, 32932, kTIFFByte, fP.ImagingAnnot()->SaveToStandardBuffer(), fAborting);
        fIFD.WriteArrayOfByte(fS, static_cast<uint16_t>(GlobalSettingsInstance()->ObjectsTIFFTag), kTIFFByte,
                              fP.RovodErAnnot.SaveToBuffer(), fAborting);
        fIFD.WriteString(fS, 269, fP.TIFF_DocumentName, fAborting);
        fIFD.WriteString(fS, 285, fP.TIFF_PageName, fAborting);
        if (fP.TIFF_XPos != 0) fIFD.WriteSingleRational(fS, 286, fP.TIFF_XPos, fAborting);
        if (fP.TIFF_YPos != 0) fIFD.WriteSingleRational(fS, 287, fP.TIFF_YPos, fAborting);
        fIFD.WriteSingleLong(254, static_cast<uint32_t>(fP.TIFF_NewSubfileType));
        if (fP.TIFF_PageNumber >= 0 || fP.TIFF_PageCount >= 0) {
            const std::array<uint16_t, 2> pn = {static_cast<uint16_t>(std::max(fP.TIFF_PageNumber, 0)),
                                                static_cast<uint16_t>(std::max(fP.TIFF_PageCount, 0))};
            fIFD.WriteMultiShort(fS, 297, pn, fAborting);
        }
    }

    // Row y of the page's picture (and of its alpha channel) as the file holds it, into Out; Indexes
    // is scratch for the quantized rows. Safe on several threads at once for the kinds RowsAreShared
    // allows, once the row tables are filled.
    void MakeRow(int32_t y, uint8_t* out, std::vector<uint8_t>& Indexes) const {
        const int32_t w = fBmp->GetWidth();
        const uint8_t* src = fRowTable.empty() ? fBmp->GetScanLine(y) : fRowTable[static_cast<size_t>(y)];
        switch (fL.Kind) {
            case TRowKind::Bilevel:
                for (int64_t i = 0; i < fRowBytes; ++i) out[i] = fL.InvertBits ? static_cast<uint8_t>(~src[i]) : src[i];
                IEClearPackedRowTail(out, w, 1);
                break;
            case TRowKind::Grey8:
            case TRowKind::OwnPalette: std::memcpy(out, src, static_cast<size_t>(fRowBytes)); break;
            case TRowKind::Grey16: {
                // The bitmap holds black at 0 and signed values moved up by 32768 (as the reader
                // reads them): both undone by flipping bits.
                const auto flip = static_cast<uint16_t>((fL.Photometric == 0 ? 0xFFFF : 0) ^ (fL.Signed ? 0x8000 : 0));
                if (flip == 0) {
                    std::memcpy(out, src, static_cast<size_t>(fRowBytes));
                } else {
                    for (int32_t x = 0; x < w; ++x)
                        IEStoreAt<uint16_t>(out, x, static_cast<uint16_t>(IELoadAt<uint16_t>(src, x) ^ flip));
                }
                break;
            }
            case TRowKind::Quantized: {
                const auto* px = reinterpret_cast<const TRGB*>(src);
                if (fL.Bits == 16) {
                    auto* o = reinterpret_cast<uint16_t*>(out);
                    for (int32_t x = 0; x < w; ++x) o[x] = static_cast<uint16_t>(Index(px[x]) * 257);
                } else {
                    Indexes.resize(static_cast<size_t>(w));
                    for (int32_t x = 0; x < w; ++x) Indexes[x] = static_cast<uint8_t>(Index(px[x]));
                    if (fL.Bits == 8)
                        std::memcpy(out, Indexes.data(), static_cast<size_t>(w));
                    else
                        PackBits(Indexes.data(), w, fL.Bits, out);
                }
                break;
            }
            case TRowKind::RGB: {
                const auto* px = reinterpret_cast<const TRGB*>(src);
                if (fL.Alpha) {
                    const uint8_t* a = fAlphaTable.empty() ? fBmp->GetAlphaChannel()->GetScanLine(y)
                                                           : fAlphaTable[static_cast<size_t>(y)];
                    for (int32_t x = 0; x < w; ++x)
                        out[x * 4] = px[x].r, out[x * 4 + 1] = px[x].g, out[x * 4 + 2] = px[x].b, out[x * 4 + 3] = a[x];
                } else if (fL.Predictor) {
                    RGBDifferences(px, w, out);
                } else {
                    for (int32_t x = 0; x < w; ++x) out[x * 3] = px[x].r, out[x * 3 + 1] = px[x].g, out[x * 3 + 2] = px[x].b;
                }
                break;
            }
            case TRowKind::RGB48: std::memcpy(out, src, static_cast<size_t>(fRowBytes)); break;
            case TRowKind::CMYK:
                for (int64_t i = 0; i < fRowBytes; ++i) out[i] = static_cast<uint8_t>(255 - src[i]);
                break;
            case TRowKind::CMYKFromRGB:
                GlobalSettingsInstance()->ConvertColorFunction(src, TIEColorSpace::iecmsBGR, out,
                                                               TIEColorSpace::iecmsCMYK, w, &fP);
                for (int64_t i = 0; i < fRowBytes; ++i) out[i] = static_cast<uint8_t>(255 - out[i]);
                break;
            case TRowKind::Lab: std::memcpy(out, src, static_cast<size_t>(fRowBytes)); break;
            case TRowKind::LabFromRGB:
                GlobalSettingsInstance()->ConvertColorFunction(src, TIEColorSpace::iecmsBGR, out,
                                                               TIEColorSpace::iecmsCIELab, w, &fP);
                break;
            case TRowKind::JPEG: break;
        }
    }

    // Rows the workers may make on their own: the picture keeps every row in memory at once and the
    // row needs nothing beyond its pixels (the quantizer and the colour converter stay on one thread).
    bool RowsAreShared() const {
        auto mapped = [](TIEBitmap& b) { return b.GetLocation() != TIELocation::ieFile && !b.IsVirtual(); };
        switch (fL.Kind) {
            case TRowKind::Quantized:
            case TRowKind::CMYKFromRGB:
            case TRowKind::LabFromRGB:
            case TRowKind::JPEG: return false;
            default: return mapped(*fBmp) && (!fL.Alpha || mapped(*fBmp->GetAlphaChannel()));
        }
    }

    int32_t Index(TRGB c) const {
        if (fGreyLevels > 0) return c.r * fGreyLevels / 256;
        return std::max(fQuantizer->GetRGBIndex(c), 0);
    }

    void WriteStrips() {
        const int32_t w = fBmp->GetWidth(), h = fBmp->GetHeight();
        fRowBytes = (static_cast<int64_t>(w) * fL.Bits * fL.Samples + 7) / 8;

        int64_t count = fP.TIFF_StripCount > 0 ? fP.TIFF_StripCount
                                               : std::max<int64_t>(static_cast<int64_t>(h) * fBmp->RowLen64() / kStripTarget, 1);
        count = std::clamp<int64_t>(count, 1, std::max(h, 1));
        fRowsPerStrip = static_cast<int32_t>(h / count);
        if (fRowsPerStrip < 1) fRowsPerStrip = 1;

        TTIFFStripJob job;
        // Enough strips to cover every row, whatever the remainder.
        job.Strips = (h + fRowsPerStrip - 1) / fRowsPerStrip;
        TTIFFStripCoderOptions& o = job.Coder;
        o.Compression = fL.Compression;
        o.Width = w;
        o.FillOrder = fP.TIFF_FillOrder == 2 ? 2 : 1;
        o.TwoDimensional = fL.TwoDimensional;
        o.DeflateLevel = fP.TIFF_ZIPCompression <= 0 ? 1 : fP.TIFF_ZIPCompression == 1 ? 6 : 9;
        o.LZW = fP.TIFF_LZWCompFunc != nullptr ? fP.TIFF_LZWCompFunc : GlobalSettingsInstance()->DefTIFF_LZWCOMPFUNC;
        if (fL.Compression == kTIFFCompLZW && o.LZW == nullptr) fL.Compression = o.Compression = kTIFFCompNone;
        if (fL.Compression != kTIFFCompLZW) fL.Predictor = false;

        if (RowsAreShared() && IETIFFStripsCodeInParallel(o)) {
            job.Workers = std::max(IEGetCoresCount(), 1);
            fRowTable.resize(static_cast<size_t>(h));
            for (int32_t y = 0; y < h; ++y) fRowTable[static_cast<size_t>(y)] = fBmp->GetScanLine(y);
            if (fL.Alpha) {
                TIEBitmap* alpha = fBmp->GetAlphaChannel();
                fAlphaTable.resize(static_cast<size_t>(h));
                for (int32_t y = 0; y < h; ++y) fAlphaTable[static_cast<size_t>(y)] = alpha->GetScanLine(y);
            }
        }
        fProgress.per1 = h > 0 ? 100.0 / h : 0;
        job.Code = [&](int64_t strip, TTIFFStripCoder& coder, bool onCaller) {
            std::vector<uint8_t> row(static_cast<size_t>(fRowBytes)), indexes;
            const int32_t first = static_cast<int32_t>(strip * fRowsPerStrip);
            const int32_t last = std::min(h, first + fRowsPerStrip);
            for (int32_t y = first; y < last; ++y) {
                if (onCaller) {
                    fProgress.Report(static_cast<int32_t>(y * fProgress.per1));
                    if (fProgress.IsAborting()) return false;
                }
                MakeRow(y, row.data(), indexes);
                coder.AddRow(row.data(), fRowBytes);
            }
            return true;
        };
        job.Placed = [&](int64_t strip) {
            fProgress.Report(static_cast<int32_t>(std::min<int64_t>(h, (strip + 1) * fRowsPerStrip) * fProgress.per1));
            return !fProgress.IsAborting();
        };
        if (!IEWriteTIFFStrips(fS, job, fOffsets, fCounts)) fAborting = true;
        if (fS.GetSize() > 0xFFFFFFFFLL) fAborting = true;  // a classic TIFF cannot point beyond 4 GiB
    }

    // Compressions 6 and 7: the whole page as one JPEG datastream.
    void WriteJpeg() {
        TIOParamsVals params;
        params.JPEG_Quality = fP.TIFF_JPEGQuality;
        params.JPEG_ColorSpace = fL.JpegSpace;
        params.JPEG_CromaSubsampling = TIOJPEGCromaSubsampling::ioJPEG_HIGH;
        platform::TMemoryStream jpeg;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        WriteJpegStream(jpeg, *fBmp, params, progress);
        if (aborting) {
            fAborting = true;
            return;
        }
        const int64_t at = IEStreamPadToWord(fS, fAborting);
        const std::vector<uint8_t>& data = jpeg.Data();
        IEWriteChecked(fS, fAborting, data.data(), static_cast<int64_t>(data.size()));
        fRowsPerStrip = fBmp->GetHeight();
        if (fL.Compression == kTIFFCompJPEG) {
            fOffsets = {static_cast<uint32_t>(at)};
            fCounts = {static_cast<uint32_t>(data.size())};
            return;
        }
        // Old-style: the interchange format whole, the strip from the start of scan.
        int64_t sos = 0;
        for (size_t i = 0; i + 1 < data.size(); ++i)
            if (data[i] == 0xFF && data[i + 1] == 0xDA) {
                sos = static_cast<int64_t>(i);
                break;
            }
        fOffsets = {static_cast<uint32_t>(at + sos)};
        fCounts = {static_cast<uint32_t>(static_cast<int64_t>(data.size()) - sos)};
        fIFD.WriteSingleShort(512, 1);
        fIFD.WriteSingleLong(513, static_cast<uint32_t>(at));
        fIFD.WriteSingleLong(514, static_cast<uint32_t>(data.size()));
    }

    void WritePageTags() {
        fIFD.WriteSingleLong(256, static_cast<uint32_t>(fBmp->GetWidth()));
        fIFD.WriteSingleLong(257, static_cast<uint32_t>(fBmp->GetHeight()));
        std::vector<uint16_t> bits(static_cast<size_t>(fL.Samples), static_cast<uint16_t>(fL.Bits));
        fIFD.WriteMultiShort(fS, 258, bits, fAborting);
        fIFD.WriteSingleShort(259, static_cast<uint16_t>(fL.Compression));
        fIFD.WriteSingleShort(262, static_cast<uint16_t>(fL.Photometric));
        // Of the fax tags only what the coded rows need: the fill order, and for Group 3 how rows are
        // coded. A Group 4 page is coded without uncompressed mode, what the absent T6Options means,
        // and no row of ours is regenerated, which CleanFaxData (a fax-profile tag) would report.
        if (fL.Compression >= kTIFFCompMH && fL.Compression <= kTIFFCompG4)
            fIFD.WriteSingleShort(266, static_cast<uint16_t>(fP.TIFF_FillOrder == 2 ? 2 : 1));
        if (fL.Compression == kTIFFCompG3) fIFD.WriteSingleLong(292, fL.TwoDimensional ? 1u : 4u);
        fIFD.WriteSingleShort(277, static_cast<uint16_t>(fL.Samples));
        fIFD.WriteSingleLong(278, static_cast<uint32_t>(std::max(fRowsPerStrip, 1)));
        if (fOffsets.size() == 1) {
            fIFD.WriteSingleLong(273, fOffsets[0]);
            fIFD.WriteSingleLong(279, fCounts[0]);
        } else {
            fIFD.WriteMultiLongEx(fS, 273, fOffsets, fAborting);
            fIFD.WriteMultiLongEx(fS, 279, fCounts, fAborting);
        }
        fIFD.WriteSingleShort(284, 1);
        if (fL.Predictor) fIFD.WriteSingleShort(317, 2);
        // The stored colours are not premultiplied: unassociated alpha.
        if (fL.Alpha) fIFD.WriteSingleShort(338, 2);
        if (fL.Signed) fIFD.WriteSingleShort(339, 2);
        if (fL.Photometric == 6) {
            const std::array<uint16_t, 2> sub = {2, 2};
            fIFD.WriteMultiShort(fS, 530, sub, fAborting);
        }
        if (!fL.ColorMap.empty()) fIFD.WriteMultiShort(fS, 320, fL.ColorMap, fAborting);
    }

    void UpdateRecord() {
        fP.BitsPerSample = fL.Bits;
        fP.SamplesPerPixel = fL.Samples;
        fP.TIFF_PhotometInterpret = fL.RecordPhotomet;
        SetTIFFSampleFormat(fP, fL.Signed ? kTIFFSamplesSigned : kTIFFSamplesUnsigned);
        fP.TIFF_Compression = RecordCompression(fL.Compression, fL.TwoDimensional);
    }

    platform::TMemoryStream& fS;
    TIEBitmap& fSource;
    TIOParamsVals& fP;
    TProgressRec& fProgress;
    bool fAborting = false;
    TLayout fL;
    std::unique_ptr<TIEBitmap> fWork;
    TIEBitmap* fBmp = nullptr;
    TIETIFFIFDWriter fIFD;
    std::vector<TRGB> fColorMap;
    std::unique_ptr<TIEQuantizer> fQuantizer;
    int32_t fGreyLevels = 0;
    std::vector<const uint8_t*> fRowTable, fAlphaTable;  // filled when workers make the rows
    int64_t fRowBytes = 0;
    int32_t fRowsPerStrip = 0;
    std::vector<uint32_t> fOffsets, fCounts;
};

uint32_t GetLE32(const std::vector<uint8_t>& d, int64_t at) { return IEGetDWord(d.data() + at, true); }
void PutLE32(platform::TMemoryStream& s, int64_t at, uint32_t v) { IEPutDWord(s.Memory() + at, v, true); }

// The link to patch for an insertion before page Index: its position and its old value. False when
// the data is not a little-endian TIFF or its page chain cannot be read whole (the pages beyond the
// damage would be cut off). Pages counts the pages; a chain that leads back to a page ends there.
bool FindInsertLink(const std::vector<uint8_t>& d, int32_t Index, int64_t& LinkAt, uint32_t& OldValue,
                    int32_t& Pages) {
    if (d.size() < 8 || d[0] != 'I' || d[1] != 'I' || d[2] != 42 || d[3] != 0) return false;
    std::vector<int64_t> pages;
    if (!ReadTIFFPageChain(d, true, pages)) return false;
    Pages = static_cast<int32_t>(pages.size());
    auto linkOf = [&](int32_t page) {
        const int64_t at = pages[size_t(page)];
        return at + 2 + 12 * int64_t{IEGetWord(&d[size_t(at)], true)};
    };
    if (Index <= 0 || Pages == 0) {
        // In front of the first page (an empty chain takes the page as its first).
        LinkAt = 4;
        OldValue = Index <= 0 ? GetLE32(d, 4) : 0;
    } else if (Index < Pages) {
        // The link of page Index - 1 points to page Index.
        LinkAt = linkOf(Index - 1);
        OldValue = static_cast<uint32_t>(pages[size_t(Index)]);
    } else {
        // Beyond the last page: appended after it (a link back to an earlier page is replaced).
        LinkAt = linkOf(Pages - 1);
        OldValue = 0;
    }
    return true;
}

} // namespace

namespace {
const std::string kSampleFormatKey = "TIFF_SampleFormat";
} // namespace

int32_t TIFFSampleFormat(const TIOParamsVals& Params) {
    return Params.Dict.HasKey(kSampleFormatKey) ? Params.Dict.GetInteger(kSampleFormatKey) : kTIFFSamplesUnsigned;
}

void SetTIFFSampleFormat(TIOParamsVals& Params, int32_t SampleFormat) {
    if (SampleFormat == kTIFFSamplesUnsigned)
        Params.Dict.Erase(kSampleFormatKey);
    else
        Params.Dict.Insert(kSampleFormatKey, SampleFormat);
}

int32_t WriteTIFFStream(platform::TStream& Stream, bool Insert, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                        TProgressRec& Progress) {
    if (Bitmap == nullptr || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) {
        Progress.SetAborting();
        return 0;
    }
    try {
        const int64_t base = Stream.GetPosition();
        std::unique_ptr<platform::TMemoryStream> mp;
        int64_t linkAt = 4;
        uint32_t next = 0;
        int32_t result = 1;
        if (Insert) {
            std::vector<uint8_t> existing(static_cast<size_t>(std::max<int64_t>(Stream.GetSize() - base, 0)));
            if (Stream.Read(existing.data(), static_cast<int64_t>(existing.size())) !=
                static_cast<int64_t>(existing.size())) {
                Progress.SetAborting();
                return 0;
            }
            int32_t pages = 0;
            if (!FindInsertLink(existing, IOParams.TIFF_ImageIndex(), linkAt, next, pages)) {
                Stream.Seek(base, platform::TSeekOrigin::soBeginning);
                Progress.SetAborting();
                return 0;
            }
            mp = std::make_unique<platform::TMemoryStream>(std::move(existing));
            mp->Seek(0, platform::TSeekOrigin::soEnd);
            result = pages + 1;
        } else {
            static constexpr uint8_t kHeader[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
            // Room for the page as raw rows (what compressed strips rarely pass), so that the file
            // grows without copying itself again and again; pages never touched cost nothing.
            std::vector<uint8_t> room;
            room.reserve(static_cast<size_t>(Bitmap->RowLen64() * Bitmap->GetHeight() + 65536));
            platform::AdviseHugePages(room.data(), room.capacity());
            mp = std::make_unique<platform::TMemoryStream>(std::move(room));
            mp->WriteBuffer(kHeader, 8);
        }
        platform::TMemoryStream& m = *mp;
        TPageWriter page(m, *Bitmap, IOParams, Progress);
        const int64_t ifd = page.Write(next);
        if (ifd == 0 || Progress.IsAborting()) {
            Progress.SetAborting();
            return 0;
        }
        PutLE32(m, linkAt, static_cast<uint32_t>(ifd));
        Stream.Seek(base, platform::TSeekOrigin::soBeginning);
        bool aborting = false;
        IEWriteChecked(Stream, aborting, m.Memory(), m.GetSize());
        if (aborting) {
            Progress.SetAborting();
            return 0;
        }
        Progress.Report(100);
        return result;
    } catch (const std::exception&) {
        Progress.SetAborting();
        return 0;
    }
}

bool AppendTIFFPage(platform::TMemoryStream& File, int64_t& LastLink, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                    TProgressRec& Progress) {
    const int64_t before = File.GetSize();
    const auto fail = [&] {
        File.SetSize(before);
        Progress.SetAborting();
        return false;
    };
    if (Bitmap == nullptr || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) return fail();
    try {
        const std::span<const uint8_t> data(File.Memory(), static_cast<size_t>(before));
        if (LastLink < 0) {
            int32_t pages = 0;
            uint32_t unused = 0;
            const std::vector<uint8_t> copy(data.begin(), data.end());
            if (!FindInsertLink(copy, INT32_MAX, LastLink, unused, pages) || pages == 0) return fail();
        }
        if (LastLink < 8 || LastLink > before - 4) return fail();
        File.Seek(0, platform::TSeekOrigin::soEnd);
        TPageWriter page(File, *Bitmap, IOParams, Progress);
        const int64_t ifd = page.Write(0);
        if (ifd == 0 || Progress.IsAborting()) return fail();
        PutLE32(File, LastLink, static_cast<uint32_t>(ifd));
        LastLink = ifd + 2 + 12 * int64_t{IEGetWord(File.Memory() + ifd, true)};
        Progress.Report(100);
        return true;
    } catch (const std::exception&) {
        return fail();
    }
}

} // namespace imaging
