// The Targa writer: header, identification field, colour map, rows from the top (8- and 24-bit rows
// packed when asked), then the extension area and the footer that points to it.
#include "imaging/codecs/tga/ietga.h"
#include "imaging/codecs/tga/tgaformat.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ieprogresspart.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ierowdepth.h"
#include "imaging/processing/ietwocolor.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

using namespace tga;

namespace {

// Packs one row of pixels of Bytes bytes each: runs of two or more equal pixels (up to 128) as run
// packets, other pixels as raw packets of up to 127 (128 when the row's last pixel ends one).
void PackRow(const uint8_t* Row, int32_t Count, int Bytes, std::vector<uint8_t>& Out) {
    // Pixels are compared as whole byte groups, so with Bytes at 3 a run needs all three channels
    // equal.
    auto same = [&](int32_t a, int32_t b) { return std::memcmp(Row + a * Bytes, Row + b * Bytes, size_t(Bytes)) == 0; };
    int32_t i = 0;
    while (i < Count) {
        // For the pixels A B C C C the first pass finds no run at A and writes a raw packet,
        // header 1 then A B. The next pass finds three equal pixels and writes header 0x82 and a
        // single C.
        int32_t run = 1;
        while (i + run < Count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            // The top bit marks a run packet and the low seven bits hold the count less one, so
            // 128 pixels give 0xFF.
            Out.push_back(uint8_t((run - 1) | 128));
            Out.insert(Out.end(), Row + i * Bytes, Row + (i + 1) * Bytes);
            i += run;
            continue;
        }
        // The pixel at i starts no run, so it belongs to a raw packet, which grows until an equal
        // pair begins or the packet is full.
        int32_t len = 1;
        for (;;) {
            const int32_t k = i + len;
            if (k >= Count) break;
            // The last pixel has no right neighbour to compare with. It joins the packet here,
            // since same(k, k + 1) would read past the row.
            if (k == Count - 1) {
                if (len < 128) ++len;
                break;
            }
            // Stopping before k leaves an equal pair whole for the next pass, which writes it as a
            // run.
            if (len >= 127 || same(k, k + 1)) break;
            ++len;
        }
        Out.push_back(uint8_t(len - 1));
        Out.insert(Out.end(), Row + i * Bytes, Row + (i + len) * Bytes);
        i += len;
    }
}

// Builds the extension area in the layout ReadExtension expects. Fields that are not set here stay
// zero.
std::vector<uint8_t> Extension(const TIOParamsVals& IOParams) {
    std::vector<uint8_t> ext(kExtensionSize, 0);
    IEPutWord(ext.data(), kExtensionSize, true);
    // At most 40 bytes go into a 41-byte field, so the zero that ends the text is kept even when a
    // longer string is cut.
    auto text = [&](int at, const std::string& s) { std::memcpy(&ext[size_t(at)], s.data(), std::min<size_t>(s.size(), 40)); };
    text(kExtAuthor, IOParams.TGA_Author);
    text(kExtJobName, IOParams.TGA_ImageName);
    const platform::DateParts d = platform::DecodeDate(IOParams.TGA_Date);
    const platform::TimeParts t = platform::DecodeTime(IOParams.TGA_Date);
    // The order is month, day, year, then the time, which is the order in which the reader checks
    // the six words.
    const int fields[6] = {d.month, d.day, d.year, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i) IEPutWord(&ext[size_t(kExtDate + 2 * i)], uint16_t(fields[i]), true);
    const TRGB key = IOParams.TGA_Background;
    // The first of the four key colour bytes stays zero; red, green and blue follow it, the
    // reverse of the channel order in pixels and palette entries.
    ext[kExtKeyColour + 1] = key.r, ext[kExtKeyColour + 2] = key.g, ext[kExtKeyColour + 3] = key.b;
    // Stores a value as a fraction over 10000, so a gamma of 2.2 becomes 22000 / 10000. The
    // largest value that fits is 6.5535. A negative one becomes 0, which the reader skips, keeping
    // its default.
    auto ratio = [&](int at, double v) {
        // Four decimals kept; a value that does not fit the 16-bit numerator is capped.
        const int64_t n = std::clamp<int64_t>(platform::Trunc(v * 10000.0L), 0, 65535);
        IEPutWord(&ext[size_t(at)], uint16_t(n), true);
        IEPutWord(&ext[size_t(at + 2)], 10000, true);
    };
    ratio(kExtAspect, IOParams.TGA_AspectRatio);
    ratio(kExtGamma, IOParams.TGA_Gamma);
    return ext;
}

} // namespace

void WriteTGAStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    const TIEMask* AlphaChannel) {
    if (Bitmap == nullptr || Bitmap->GetWidth() < 1 || Bitmap->GetHeight() < 1 ||
        (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB && Bitmap->GetPixelFormat() != TIEPixelFormat::ie1g))
        return Progress.SetAborting();
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (w > 0xFFFF || h > 0xFFFF) return Progress.SetAborting();  // the header holds 16-bit sizes
    bool failed = false;
    // Once a write comes up short, failed ends the row loop and the abort flag tells the caller.
    auto put = [&](const void* p, int64_t n) {
        IEWriteChecked(Stream, failed, p, n);
        if (failed) Progress.SetAborting();
    };
    // The footer's offset counts from here and not from the start of the stream, because the
    // reader adds its own start position to it.
    const int64_t start = Stream.GetPosition();

    // One sample per pixel takes precedence over the alpha channel: a mask is written only when
    // the image is stored as true colour.
    int depth = 24;
    if (IOParams.SamplesPerPixel == 1)
        depth = IOParams.BitsPerSample == 1 ? 1 : IOParams.BitsPerSample == 4 ? 4 : 8;
    else if (AlphaChannel != nullptr)
        depth = 32;
    // Only 8- and 24-bit rows are packed. The flag is cleared in the caller's parameters too, so
    // they describe the file as written.
    if (depth == 1 || depth == 4 || depth == 32) IOParams.TGA_Compressed = false;
    const bool packed = IOParams.TGA_Compressed;
    const bool grey = depth == 8 && IOParams.TGA_GrayLevel;

    // The rows come from a 1-bit image for depth 1 and from a 24-bit one otherwise.
    std::unique_ptr<TIEBitmap> copy;
    // source only points at the bitmap to read, while copy owns a converted one if needed. The
    // caller's bitmap is never changed.
    TIEBitmap* source = Bitmap;
    if (depth == 1 && Bitmap->GetPixelFormat() != TIEPixelFormat::ie1g) {
        TRGB c0, c1;
        copy = IEConvertTwoColorTo1Bit(*Bitmap, c0, c1);
    }
    const TIEPixelFormat want = depth == 1 ? TIEPixelFormat::ie1g : TIEPixelFormat::ie24RGB;
    if (!copy && Bitmap->GetPixelFormat() != want) {
        copy = std::make_unique<TIEBitmap>(Bitmap);
        copy->SetPixelFormat(want);
    }
    if (copy) source = copy.get();

    std::vector<TRGB> palette;
    std::unique_ptr<TIEQuantizer> quantizer;
    int32_t making = 0;  // the share of the writing the palette's making takes
    if (depth == 4 || depth == 8) {
        // 16 entries for depth 4 and 256 for depth 8, so each index fits its pixel.
        palette.resize(size_t(1) << depth);
        making = kPaletteShare;
        TProgressRec paletteProgress = IEProgressPart(Progress, 0, making);
        quantizer = std::make_unique<TIEQuantizer>(source, palette, int32_t(palette.size()), nullptr,
                                                   TIEPaletteUse::Lookup, &paletteProgress);
        // The header has not been written yet, so stopping here adds nothing to the stream.
        if (Progress.IsAborting()) return;  // asked by the caller: the picture is left unwritten
        IOParams.SetColorMap(palette);
    }
    // A grey image carries no map, because its pixels hold the grey value itself.
    const bool colourMap = (depth == 4 || depth == 8) && !grey;

    // The length byte counts the closing zero as well, so 254 characters are the most that fit:
    // 254 + 1 = 255.
    std::string id = IOParams.TGA_Descriptor.substr(0, 254);
    uint8_t hd[kHeaderSize] = {};
    hd[kIdLength] = uint8_t(id.size() + 1);
    hd[kColorMapType] = colourMap ? 1 : 0;
    // Types 1, 2 and 3 are mapped, true colour and grey; the packed form of each is 8 higher.
    hd[kImageType] = depth == 1 || grey ? (packed ? 11 : 3) : colourMap ? (packed ? 9 : 1) : (packed ? 10 : 2);
    if (depth == 4 || depth == 8) {
        IEPutWord(hd + kMapLength, uint16_t(1u << depth), true);
        hd[kEntrySize] = 24;
    }
    IEPutWord(hd + kXOrigin, uint16_t(IOParams.TGA_XPos), true);
    IEPutWord(hd + kYOrigin, uint16_t(IOParams.TGA_YPos), true);
    IEPutWord(hd + kWidth, uint16_t(w), true);
    IEPutWord(hd + kHeight, uint16_t(h), true);
    hd[kDepth] = uint8_t(depth);
    // 0x20 says that the first row is the top one, matching the loop below, which writes from y =
    // 0. The 8 is the number of alpha bits per pixel.
    hd[kDescriptor] = uint8_t(0x20 | (depth == 32 ? 8 : 0));
    put(hd, kHeaderSize);
    // Added after the text was measured, since the header's length already includes this zero.
    id.push_back('\0');
    put(id.data(), int64_t(id.size()));
    if (colourMap) {
        std::vector<uint8_t> map;
        // Entries are stored blue first, three bytes each, in line with the entry size of 24.
        for (const TRGB& c : palette) map.insert(map.end(), {c.b, c.g, c.r});
        put(map.data(), int64_t(map.size()));
    }

    // Rows below 8 bits are rounded up to whole bytes: 5 pixels at 4 bits take (20 + 7) / 8 = 3
    // bytes.
    const int64_t rowBytes = depth < 8 ? (int64_t(w) * depth + 7) / 8 : int64_t(w) * (depth / 8);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes)), code;
    // The rows share what the palette left of the 100 percent.
    Progress.per1 = (100.0 - making) / h;
    for (int32_t y = 0; y < h && !failed; ++y) {
        if (Progress.IsAborting()) return;  // asked by the caller: the picture is left unwritten
        const uint8_t* src = source->GetScanLine(y);
        if (depth == 1) {
            IECopyPackedRow(row.data(), src, w, 1);
        } else if (depth == 4 || depth == 8) {
            // The buffer is reused for each row, so clearing it keeps old bits out of anything the
            // conversion might leave unset, such as the spare half byte after an odd number of
            // 4-bit pixels.
            std::fill(row.begin(), row.end(), uint8_t{0});
            IEConvertRowBitDepth(src, row.data(), 24, depth, w, palette, quantizer.get());
            // Without a map the reader takes the byte as the grey level, so each palette index is
            // replaced by the grey of its colour.
            if (grey)
                for (uint8_t& v : row) v = uint8_t(IERGBToGray(palette[v]));
        } else if (depth == 24) {
            // The bitmap already has the file's channel order. Only w * 3 bytes are copied, which
            // leaves out any padding of the scan line.
            std::memcpy(row.data(), src, row.size());
        } else {
            // Depth 32 is chosen only when there is an AlphaChannel, so it can be used here
            // without a check.
            for (int32_t x = 0; x < w; ++x) {
                std::memcpy(&row[size_t(x) * 4], src + size_t(x) * 3, 3);
                row[size_t(x) * 4 + 3] = uint8_t(AlphaChannel->GetPixel(x, y));
            }
        }
        if (packed) {
            code.clear();
            // Each row is packed by itself, so no packet runs on into the next row, although the
            // reader would accept that.
            PackRow(row.data(), w, depth / 8, code);
            put(code.data(), int64_t(code.size()));
        } else {
            put(row.data(), int64_t(row.size()));
        }
        Progress.Report(making + static_cast<int32_t>(platform::Trunc((y + 1) * Progress.per1)));
    }

    // Must be taken after the last row and before the extension area is written, as this is the
    // offset the footer gives.
    const int64_t extension = Stream.GetPosition() - start;
    const std::vector<uint8_t> ext = Extension(IOParams);
    put(ext.data(), int64_t(ext.size()));
    uint8_t footer[kFooterSize] = {};
    IEPutDWord(footer, uint32_t(extension), true);
    // The 17 characters fill bytes 8 to 24, and byte 25 stays zero to end the signature. Bytes 4
    // to 7 stay zero as well.
    std::memcpy(footer + 8, kSignature.data(), kSignature.size());
    put(footer, kFooterSize);
}

void IERegisterTgaCodec() {
    IERegisterCodec(ieftTGA, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            // A preview stops before any pixels are read, so no alpha is asked for.
            ReadTGAStream(Stream, Bitmap, IOParams, Progress, Preview, Context.AlphaMask, Preview || Context.IgnoreAlpha);
            if (!Progress.IsAborting()) Context.ImageCount = 1;
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask* AlphaMask) { WriteTGAStream(Stream, Bitmap, IOParams, Progress, AlphaMask); },
        [](platform::TStream& Stream) { return IsTGA(Stream); },
    });
}

} // namespace imaging
