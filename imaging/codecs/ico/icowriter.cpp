// The icon writer: the header, a directory filled in at the end, and one device-independent bitmap
// entry per size (information header with the doubled height, palette, colour rows, AND rows).
#include "imaging/codecs/ico/ieico.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ietwocolor.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

// How the 4- and 8-bit entries of a 24-bit copy get their indices: the single-picture writer keeps
// palette entry 0 for transparent pixels (quantizing to one colour less); the writer of several
// pictures uses the quantizer's indices as they are, transparency coming from the AND rows alone.
enum class TIndexing { TransparentZero, Plain };

// The working copy of a 1-bit entry as ie1g, and the palette of its two bits: a picture of two colours
// keeps them (bit 0 the darker), anything else is made black and white. The alpha channel stays.
std::vector<TRGB> MakeBilevel(TIEBitmap& Copy) {
    if (Copy.GetPixelFormat() != TIEPixelFormat::ie1g) {
        TRGB c0, c1;
        if (std::unique_ptr<TIEBitmap> two = IEConvertTwoColorTo1Bit(Copy, c0, c1)) {
            Copy.AssignImage(two.get());
            return {c0, c1};
        }
        Copy.SetPixelFormat(TIEPixelFormat::ie1g);
    }
    return {TRGB{}, TRGB{255, 255, 255}};
}

// One entry's bytes: header, palette, colour rows and AND rows of the working copy (ie1g for 1 bit,
// ie8p or ie24RGB for 4 and 8 bits, ie24RGB above). ColourImageSize: 24-bit entries give the size of
// their colour rows in the header instead of 0. TwoColours: the palette of a 1-bit entry.
std::vector<uint8_t> Entry(TIEBitmap& Copy, int32_t Bits, const TIOParamsVals& IOParams, TIndexing Indexing,
                           bool ColourImageSize, const std::vector<TRGB>& TwoColours) {
    const int32_t w = Copy.GetWidth(), h = Copy.GetHeight();
    const int64_t rowLen = IERowLength(w, Bits, 32), andLen = IERowLength(w, 1, 32);
    std::vector<uint8_t> out(40);
    IEPutDWord(&out[0], 40, true);
    IEPutDWord(&out[4], uint32_t(w), true);
    IEPutDWord(&out[8], uint32_t(2 * h), true);
    IEPutWord(&out[12], 1, true);
    IEPutWord(&out[14], uint16_t(Bits), true);
    const uint32_t imageSize = Bits == 1 ? uint32_t(h * rowLen + int64_t(w) * h / 8)
                               : Bits <= 8 ? uint32_t(int64_t(w) * h / 8 + h * rowLen)
                               : Bits == 24 && ColourImageSize ? uint32_t(h * rowLen)
                                                               : 0;
    IEPutDWord(&out[20], imageSize, true);
    IEPutDWord(&out[24], uint32_t(platform::RoundHalfEven32(IOParams.DpiX() / 2.54L * 100)), true);
    IEPutDWord(&out[28], uint32_t(platform::RoundHalfEven32(IOParams.DpiY() / 2.54L * 100)), true);

    TIEBitmap* alpha = Copy.AlphaChannelOpt();
    // The AND rows hold one bit a pixel: a pixel partly covered (a scaled picture's edge) is decided
    // at half way, so that what is drawn neither grows nor shrinks.
    auto transparent = [&](int32_t x, int32_t y) { return alpha != nullptr && alpha->GetPixels_ie8(x, y) < 128; };
    const bool indexed = Copy.GetPixelFormat() == TIEPixelFormat::ie8p;
    const bool zero = Indexing == TIndexing::TransparentZero && !indexed;
    std::vector<TRGB> palette;
    std::unique_ptr<TIEQuantizer> quantizer;
    if (Bits == 1) {
        palette = TwoColours;
    } else if (Bits <= 8 && indexed) {
        for (int32_t i = 0; i < (1 << Bits); ++i) palette.push_back(i < Copy.GetPaletteLength() ? Copy.GetPalette(i) : TRGB{});
    } else if (Bits <= 8) {
        const int32_t n = (1 << Bits) - (zero ? 1 : 0);
        std::vector<TRGB> map(static_cast<size_t>(1 << Bits));
        quantizer = std::make_unique<TIEQuantizer>(&Copy, map, n);
        if (zero) palette.push_back(TRGB{});
        palette.insert(palette.end(), map.begin(), map.begin() + n);
    }
    for (const TRGB& c : palette) out.insert(out.end(), {c.b, c.g, c.r, 0});

    const int32_t largestIndex = Bits <= 8 ? (1 << Bits) - 1 : 0;
    std::vector<uint8_t> row(static_cast<size_t>(rowLen));
    for (int32_t y = h - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), uint8_t{0});
        const uint8_t* src = Copy.GetScanLine(y);
        if (Bits == 1) IECopyPackedRow(row.data(), src, w, 1);  // the rows are the same bytes
        else for (int32_t x = 0; x < w; ++x) {
            if (Bits <= 8) {
                int32_t i = 0;
                if (indexed) {
                    i = std::min<int32_t>(src[x], largestIndex);
                } else if (!zero) {
                    i = std::clamp(quantizer->GetRGBIndex(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]}), 0, largestIndex);
                } else if (!transparent(x, y)) {
                    const TRGB c{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
                    i = std::clamp(quantizer->GetRGBIndex(c), 0, largestIndex - 1) + 1;
                }
                if (Bits == 8)
                    row[size_t(x)] = uint8_t(i);
                else
                    row[size_t(x) / 2] |= uint8_t((x & 1) == 0 ? i << 4 : i);
            } else if (Bits == 24) {
                std::memcpy(&row[3 * size_t(x)], src + 3 * x, 3);
            } else {
                std::memcpy(&row[4 * size_t(x)], src + 3 * x, 3);
                row[4 * size_t(x) + 3] = alpha != nullptr ? alpha->GetPixels_ie8(x, y) : 255;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    std::vector<uint8_t> andRow(static_cast<size_t>(andLen));
    for (int32_t y = h - 1; y >= 0; --y) {
        std::fill(andRow.begin(), andRow.end(), uint8_t{0});
        for (int32_t x = 0; x < w; ++x)
            if (transparent(x, y)) andRow[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
        out.insert(out.end(), andRow.begin(), andRow.end());
    }
    return out;
}

// One entry made by an icon writer: its bytes, its size in pixels and its depth.
struct TIconEntry {
    std::vector<uint8_t> Bytes;
    int32_t Width = 0, Height = 0, Bits = 0;
};

// The icon file of Count entries that MakeEntry(i) gives in order (false: the file is refused):
// the header, a directory filled in at the end, the entries. Progress before each entry.
template <class TMakeEntry>
void WriteIconFile(platform::TStream& Stream, size_t Count, TProgressRec& Progress, TMakeEntry MakeEntry) {
    bool failed = false;
    auto put = [&](const void* p, int64_t len) { IEWriteChecked(Stream, failed, p, len); };
    const int64_t start = Stream.GetPosition();
    std::vector<uint8_t> header(6 + 16 * Count, 0);
    IEPutWord(&header[2], 1, true);
    IEPutWord(&header[4], uint16_t(Count), true);
    put(header.data(), int64_t(header.size()));
    Progress.per1 = 100.0 / double(Count);
    for (size_t i = 0; i < Count && !failed; ++i) {
        Progress.Report(static_cast<int32_t>(platform::Trunc(double(i) * Progress.per1)));
        if (Progress.IsAborting()) break;
        TIconEntry e;
        if (!MakeEntry(i, e)) return Progress.SetAborting();
        const int64_t entryStart = Stream.GetPosition();
        put(e.Bytes.data(), int64_t(e.Bytes.size()));
        uint8_t* d = &header[6 + 16 * i];
        d[0] = uint8_t(e.Width & 255), d[1] = uint8_t(e.Height & 255);
        d[2] = e.Bits > 8 ? 0 : uint8_t(std::min(1 << e.Bits, 255));
        IEPutWord(d + 4, e.Bits > 8 ? 1 : 0, true);
        IEPutWord(d + 6, uint16_t(e.Bits > 8 ? e.Bits : 0), true);
        IEPutDWord(d + 8, uint32_t(e.Bytes.size()), true);
        IEPutDWord(d + 12, uint32_t(entryStart - start), true);
    }
    if (failed) return Progress.SetAborting();
    const int64_t end = Stream.GetPosition();
    Stream.SetPosition(start);
    put(header.data(), int64_t(header.size()));
    Stream.SetPosition(end);
    if (failed) Progress.SetAborting();
}

} // namespace

void WriteICOStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    std::span<const TSize> Sizes, std::span<const int32_t> BitCounts) {
    const size_t n = Sizes.size();
    if (Bitmap == nullptr || Bitmap->GetWidth() < 1 || n == 0 || n > 0xFFFF || BitCounts.size() < n)
        return Progress.SetAborting();
    IOParams.FreeColorMap();
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) IOParams.BitsPerSample = 1, IOParams.SamplesPerPixel = 1;
    WriteIconFile(Stream, n, Progress, [&](size_t i, TIconEntry& Made) {
        const TSize size = Sizes[i];
        if (size.cx < 1 || size.cy < 1 || size.cx > 256 || size.cy > 256) return false;
        int32_t bits;
        switch (BitCounts[i]) {
            case 0: bits = IOParams.SamplesPerPixel == 1 ? std::clamp(IOParams.BitsPerSample, 1, 8) : IOParams.SamplesPerPixel == 4 ? 32 : 24; break;
            case 1:
            case 4:
            case 8:
            case 32: bits = BitCounts[i]; break;
            default: bits = 24; break;
        }
        if (bits != 1 && bits != 4 && bits != 8 && bits != 32) bits = 24;
        // The working copy: resampled to the entry's size, 1-bit for 1-bit entries, else 24-bit.
        TIEBitmap copy(Bitmap);
        std::vector<TRGB> twoColours;
        if (bits == 1) twoColours = MakeBilevel(copy);
        else if (copy.GetPixelFormat() != TIEPixelFormat::ie24RGB) copy.SetPixelFormat(TIEPixelFormat::ie24RGB);
        copy.Resample(size.cx, size.cy,
                      copy.GetPixelFormat() == TIEPixelFormat::ie1g ? TResampleFilter::rfNone
                                                                    : GlobalSettingsInstance()->DefaultResampleFilter,
                      false);
        Made = {Entry(copy, bits, IOParams, TIndexing::TransparentZero, false, twoColours), size.cx, size.cy, bits};
        return true;
    });
}

void WriteMultiICOStream(platform::TStream& Stream, std::span<const TIEICOImage> Images, TProgressRec& Progress) {
    const size_t n = Images.size();
    if (n == 0 || n > 0xFFFF) return Progress.SetAborting();
    for (const TIEICOImage& image : Images)
        if (image.Bitmap == nullptr || image.Params == nullptr || image.Bitmap->GetWidth() < 1 ||
            image.Bitmap->GetHeight() < 1 || image.Bitmap->GetWidth() > 256 || image.Bitmap->GetHeight() > 256)
            return Progress.SetAborting();
    WriteIconFile(Stream, n, Progress, [&](size_t i, TIconEntry& Made) {
        TIEBitmap& bitmap = *Images[i].Bitmap;
        TIOParamsVals& params = *Images[i].Params;
        const TIEPixelFormat pf = bitmap.GetPixelFormat();
        if (pf != TIEPixelFormat::ie24RGB && pf != TIEPixelFormat::ie8p) params.BitsPerSample = 1, params.SamplesPerPixel = 1;
        const int32_t spp = params.SamplesPerPixel, bps = params.BitsPerSample;
        const int32_t bits = spp == 3 && bps == 8 ? 24
                             : spp == 4 && bps == 8 ? 32
                             : spp == 1 && bps == 1 ? 1
                             : spp == 1 && bps == 4 ? 4
                                                    : 8;
        // The working copy in a pixel format the entry is written from: 1-bit entries from ie1g, 4- and
        // 8-bit ones from the picture's own palette or from 24-bit pixels, the others from 24-bit pixels.
        TIEBitmap copy(&bitmap);
        std::vector<TRGB> twoColours;
        if (bits == 1) {
            twoColours = MakeBilevel(copy);
        } else {
            const TIEPixelFormat want = bits <= 8 && pf == TIEPixelFormat::ie8p ? TIEPixelFormat::ie8p : TIEPixelFormat::ie24RGB;
            if (copy.GetPixelFormat() != want) copy.SetPixelFormat(want);
        }
        Made = {Entry(copy, bits, params, TIndexing::Plain, true, twoColours), copy.GetWidth(), copy.GetHeight(), bits};
        return true;
    });
}

void IERegisterIcoCodecs() {
    IERegisterCodec(ieftICO, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadICOStream(Stream, Bitmap, IOParams, Preview, Progress, Context.AlphaMask, Preview || Context.IgnoreAlpha);
            if (!Progress.IsAborting()) Context.ImageCount = std::max(IOParams.ImageCount(), 1);
        },
        // The sizes are the leading entries of ICO_Sizes up to the first without a width.
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) {
            size_t n = 0;
            while (n < IOParams.ICO_Sizes.size() && IOParams.ICO_Sizes[n].cx >= 1) ++n;
            const TIOICOSizes sizes = IOParams.ICO_Sizes;
            const TIOICOBitCount bits = IOParams.ICO_BitCount;
            WriteICOStream(Stream, Bitmap, IOParams, Progress, std::span(sizes.data(), n), std::span(bits.data(), n));
        },
        [](platform::TStream& Stream) { return IsICO(Stream); },
    });
    IERegisterCodec(ieftCUR, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadCURStream(Stream, Bitmap, IOParams, Preview, Progress, Context.AlphaMask, Preview || Context.IgnoreAlpha);
            if (!Progress.IsAborting()) Context.ImageCount = std::max(IOParams.ImageCount(), 1);
        },
        nullptr,
        [](platform::TStream& Stream) { return IsCUR(Stream); },
    });
}

} // namespace imaging
