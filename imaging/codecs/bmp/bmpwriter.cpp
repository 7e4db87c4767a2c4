// The BMP writer: placeholder headers first, then the palette and the rows bottom-up, then the
// headers again with the sizes that are only known at the end.
#include "imaging/codecs/bmp/iebmp.h"

#include "imaging/codecs/bmp/bmprle.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/ieprogresspart.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ietwocolor.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// Writes through IEWriteChecked; a short write sets the abort flag for the rest of the save.
class TCheckedWriter {
public:
    TCheckedWriter(platform::TStream& Stream, TProgressRec& Progress) : fStream(Stream), fProgress(Progress) {}
    void Write(const void* Buffer, int64_t Len) {
        IEWriteChecked(fStream, fFailed, Buffer, Len);
        if (fFailed) fProgress.SetAborting();
    }
    bool Stopped() const { return fFailed || fProgress.IsAborting(); }

private:
    platform::TStream& fStream;
    TProgressRec& fProgress;
    bool fFailed = false;
};

// A version 5 header's colour-space types for a profile in the file and for sRGB, and its rendering
// intent for photographs; the compression whose masks name the channels.
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr uint32_t kSRGB = 0x73524742;             // 'sRGB'
constexpr uint32_t kIntentImages = 4;
constexpr uint32_t kBitFields = 3;

int32_t PelsPerMeter(int32_t Dpi) { return platform::RoundHalfEven32(Dpi / 2.54L * 100.0L); }

void PutPalette(TCheckedWriter& Out, const std::vector<TRGB>& Palette, bool Core) {
    std::vector<uint8_t> bytes;
    for (const TRGB& c : Palette) {
        bytes.insert(bytes.end(), {c.b, c.g, c.r});
        if (!Core) bytes.push_back(0);
    }
    Out.Write(bytes.data(), int64_t(bytes.size()));
}

// Rows from the bottom up with the progress of each.
template <typename WriteRow>
void BottomUp(int32_t Height, TProgressRec& Progress, const TCheckedWriter& Out, bool OnlyChanged, WriteRow Row) {
    Progress.per1 = 100.0 / Height;
    int32_t last = -1;
    for (int32_t y = Height - 1; y >= 0; --y) {
        const auto per = static_cast<int32_t>(platform::Trunc((Height - 1 - y) * Progress.per1));
        if (!OnlyChanged || per != last) Progress.Report(per);
        last = per;
        if (Out.Stopped()) return;
        Row(y);
    }
}

// 4- and 8-bit rows: palette indices from the quantizer (an 8-bit palette or grey row is its own).
void WriteIndexed(TCheckedWriter& Out, TIEBitmap& Source, int32_t Bits, bool Rle, bool Core, TIOParamsVals& IOParams,
                  TProgressRec& Progress) {
    const int32_t colours = 1 << Bits;
    std::vector<TRGB> palette(static_cast<size_t>(colours));
    // A true-colour picture's palette is made first, over its rows (kPaletteShare of the writing).
    const int32_t making = Source.GetPixelFormat() == TIEPixelFormat::ie24RGB ? kPaletteShare : 0;
    TProgressRec paletteProgress = IEProgressPart(Progress, 0, making);
    TIEQuantizer quantizer(&Source, palette, colours, nullptr, TIEPaletteUse::Lookup, &paletteProgress);
    if (Out.Stopped()) return;
    IOParams.SetColorMap(palette);
    PutPalette(Out, palette, Core);
    const TIEPixelFormat pf = Source.GetPixelFormat();
    const bool ownIndices = Bits == 8 && (pf == TIEPixelFormat::ie8p || pf == TIEPixelFormat::ie8g);
    const int32_t w = Source.GetWidth();
    const int64_t rowLen = IERowLength(w, Bits, 32);
    std::vector<uint8_t> indices(static_cast<size_t>(w)), packed(static_cast<size_t>(rowLen)), code;
    TProgressRec rowsProgress = IEProgressPart(Progress, making, 100);
    BottomUp(Source.GetHeight(), rowsProgress, Out, false, [&](int32_t y) {
        if (ownIndices) {
            std::memcpy(indices.data(), Source.GetScanLine(y), size_t(w));
        } else {
            for (int32_t x = 0; x < w; ++x)
                indices[size_t(x)] = uint8_t(std::clamp(quantizer.GetRGBIndex(Source.GetPixels(x, y)), 0, colours - 1));
        }
        if (Rle) {
            code.clear();
            IEEncodeBmpRleRow(indices.data(), w, Bits, code);
            Out.Write(code.data(), int64_t(code.size()));
            return;
        }
        std::fill(packed.begin(), packed.end(), uint8_t{0});
        for (int32_t x = 0; x < w; ++x) {
            if (Bits == 8)
                packed[size_t(x)] = indices[size_t(x)];
            else
                packed[size_t(x) / 2] |= uint8_t((x & 1) == 0 ? indices[size_t(x)] << 4 : indices[size_t(x)]);
        }
        Out.Write(packed.data(), rowLen);
    });
    if (Rle && !Out.Stopped()) {
        const uint8_t end[2] = {0, 1};
        Out.Write(end, 2);
    }
}

// 1-bit rows: a two-colour image keeps its two colours, anything else is made black and white.
void WriteBilevel(TCheckedWriter& Out, TIEBitmap* Bitmap, bool Core, TIOParamsVals& IOParams, TProgressRec& Progress) {
    std::vector<TRGB> palette = {TRGB{}, TRGB{255, 255, 255}};
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = Bitmap;
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie1g) {
        TRGB c0, c1;
        copy = IEConvertTwoColorTo1Bit(*Bitmap, c0, c1);
        if (copy) {
            palette = {c0, c1};
        } else {
            copy = std::make_unique<TIEBitmap>(Bitmap);
            copy->SetPixelFormat(TIEPixelFormat::ie1g);
        }
        source = copy.get();
    }
    IOParams.SetColorMap(palette);
    PutPalette(Out, palette, Core);
    const int64_t rowLen = IERowLength(source->GetWidth(), 1, 32);
    std::vector<uint8_t> row(static_cast<size_t>(rowLen));
    BottomUp(source->GetHeight(), Progress, Out, true, [&](int32_t y) {
        IECopyPackedRow(row.data(), source->GetScanLine(y), source->GetWidth(), 1);
        Out.Write(row.data(), rowLen);
    });
}

void WriteTrueColour(TCheckedWriter& Out, TIEBitmap& Source, int32_t Bits, bool SaveAlpha, TProgressRec& Progress) {
    const int32_t w = Source.GetWidth();
    const int64_t rowLen = IERowLength(w, Bits, 32);
    std::vector<uint8_t> row(static_cast<size_t>(rowLen));
    TIEBitmap* alpha = Bits == 32 && SaveAlpha ? Source.AlphaChannelOpt() : nullptr;
    BottomUp(Source.GetHeight(), Progress, Out, false, [&](int32_t y) {
        const uint8_t* src = Source.GetScanLine(y);
        if (Bits == 24) {
            std::memcpy(row.data(), src, size_t(w) * 3);
        } else {
            const uint8_t* a = alpha != nullptr ? alpha->GetScanLine(y) : nullptr;
            for (int32_t x = 0; x < w; ++x) {
                std::memcpy(&row[4 * size_t(x)], src + 3 * size_t(x), 3);
                row[4 * size_t(x) + 3] = a != nullptr ? a[x] : 255;
            }
        }
        Out.Write(row.data(), rowLen);
    });
}

} // namespace

void WriteBMPStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    bool SaveAlpha) {
    if (Bitmap == nullptr || Bitmap->GetWidth() < 1 || Bitmap->GetHeight() < 1) return Progress.SetAborting();
    TCheckedWriter out(Stream, Progress);
    const int64_t start = Stream.GetPosition();
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    int32_t bits = 24;
    if (IOParams.BitsPerSample == 1 || IOParams.BitsPerSample == 4)
        bits = IOParams.BitsPerSample;
    else if (IOParams.SamplesPerPixel == 1)
        bits = 8;
    else if (Bitmap->HasAlphaChannel())
        bits = 32;

    uint8_t fileHeader[14] = {'B', 'M'};
    out.Write(fileHeader, 14);
    const bool core = IOParams.BMP_Version == TIOBMPVersion::ioBMP_BMOS2V1;
    const bool rle = !core && (bits == 4 || bits == 8) && IOParams.BMP_Compression == TIOBMPCompression::ioBMP_RLE;
    // The colour profile of unconverted pixels goes along in a version 5 header, after the rows (a
    // BMP's colours are red, green and blue, whatever the depth).
    const TIEICC* profile = nullptr;
    if (!core && IOParams.HasInputICCProfile()) {
        const TIEICC* icc = IOParams.InputICCProfile();
        if (icc->IsValid() && !icc->IsApplied() && icc->RawLength() > 0 && icc->InputColorSpace() == "RGB ")
            profile = icc;
    }
    // The fourth byte of a 32-bit row is alpha only where the header says so, through the alpha mask
    // of a version 4 or 5 header: under an older header, or a later one whose mask is 0, readers
    // take it for padding. Kept alpha goes out under a version 5 header with bit fields.
    const bool alpha = !core && bits == 32 && SaveAlpha && Bitmap->AlphaChannelOpt() != nullptr;
    uint8_t info[124] = {};
    int32_t infoSize = 12;
    if (core) {
        IEPutDWord(info, 12, true);
        IEPutWord(info + 4, uint16_t(w), true);
        IEPutWord(info + 6, uint16_t(h), true);
        IEPutWord(info + 8, 1, true);
    } else {
        infoSize = profile != nullptr || alpha                    ? 124
                   : IOParams.BMP_Version == TIOBMPVersion::ioBMP_BMOS2V2 ? 64
                                                                           : 40;
        IEPutDWord(info, uint32_t(infoSize), true);
        IEPutDWord(info + 4, uint32_t(w), true);
        IEPutDWord(info + 8, uint32_t(h), true);
        IEPutWord(info + 12, 1, true);
        IEPutDWord(info + 16, rle ? (bits == 4 ? 2 : 1) : alpha ? kBitFields : 0, true);
        // 0 states no resolution.
        const bool stated = IOParams.DpiStated();
        IEPutDWord(info + 24, stated ? uint32_t(PelsPerMeter(IOParams.DpiX())) : 0, true);
        IEPutDWord(info + 28, stated ? uint32_t(PelsPerMeter(IOParams.DpiY())) : 0, true);
        IEPutDWord(info + 32, bits <= 8 ? 1u << bits : 0, true);
        IEPutDWord(info + 36, bits <= 8 ? 1u << bits : bits == 24 ? 16777216 : 1, true);
        if (alpha) {
            // Blue, green, red, alpha: the bytes as they are written.
            IEPutDWord(info + 40, 0x00FF0000, true);
            IEPutDWord(info + 44, 0x0000FF00, true);
            IEPutDWord(info + 48, 0x000000FF, true);
            IEPutDWord(info + 52, 0xFF000000, true);
        }
        if (infoSize == 124 && profile == nullptr) {
            IEPutDWord(info + 56, kSRGB, true);
            IEPutDWord(info + 108, kIntentImages, true);
        }
        if (profile != nullptr) {
            IEPutDWord(info + 56, kProfileEmbedded, true);
            IEPutDWord(info + 108, kIntentImages, true);
            IEPutDWord(info + 116, uint32_t(profile->RawLength()), true);
        }
    }
    out.Write(info, infoSize);

    // Palette formats, and depths the bitmap's own format cannot give, work on a converted copy.
    const TIEPixelFormat pf = Bitmap->GetPixelFormat();
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = Bitmap;
    const bool indexedOk = pf == TIEPixelFormat::ie24RGB || pf == TIEPixelFormat::ie8g ||
                           (pf == TIEPixelFormat::ie8p && bits == 8);
    if ((bits == 4 || bits == 8) ? !indexedOk : (bits > 8 && pf != TIEPixelFormat::ie24RGB)) {
        copy = std::make_unique<TIEBitmap>(Bitmap);
        copy->SetPixelFormat(TIEPixelFormat::ie24RGB);
        source = copy.get();
    }
    int64_t dataStart = 0;
    if (bits == 1) {
        WriteBilevel(out, Bitmap, core, IOParams, Progress);
        dataStart = start + 14 + infoSize + (core ? 6 : 8);
    } else if (bits == 4 || bits == 8) {
        dataStart = start + 14 + infoSize + (int64_t(1) << bits) * (core ? 3 : 4);
        WriteIndexed(out, *source, bits, rle, core, IOParams, Progress);
    } else {
        dataStart = start + 14 + infoSize;
        WriteTrueColour(out, *source, bits, SaveAlpha, Progress);
    }
    if (out.Stopped()) return;
    const int64_t rowsEnd = Stream.GetPosition();
    if (profile != nullptr) {
        IEPutDWord(info + 112, uint32_t(rowsEnd - (start + 14)), true);
        out.Write(profile->Raw(), profile->RawLength());
        if (out.Stopped()) return;
    }

    const int64_t end = Stream.GetPosition();
    IEPutDWord(fileHeader + 2, uint32_t(end - start), true);
    IEPutDWord(fileHeader + 10, uint32_t(dataStart - start), true);
    if (core) {
        IEPutWord(info + 10, uint16_t(bits), true);
    } else {
        IEPutWord(info + 14, uint16_t(bits), true);
        IEPutDWord(info + 20, uint32_t(rowsEnd - dataStart), true);
    }
    Stream.SetPosition(start);
    out.Write(fileHeader, 14);
    out.Write(info, infoSize);
    Stream.SetPosition(end);
}

void IERegisterBmpCodec() {
    IERegisterCodec(ieftBMP, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadBMPStream(Stream, Bitmap, Context.DataSize, IOParams, Progress, Preview, false, Context.AlphaMask,
                          Context.IgnoreAlpha);
            if (!Progress.IsAborting()) Context.ImageCount = 1;
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WriteBMPStream(Stream, Bitmap, IOParams, Progress, IOParams.BMP_HandleTransparency); },
        [](platform::TStream& Stream) { return IsBMP(Stream); },
    });
}

} // namespace imaging
