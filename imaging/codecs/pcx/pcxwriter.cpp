// The PCX writer: header, plane lines of every row (run-length coded unless asked otherwise), and
// the 256-colour palette after the data of 8-bit images.
#include "imaging/codecs/pcx/iepcx.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/ieprogresspart.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iestreamroutines.h"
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

// Runs of 2 to 63 equal bytes as (0xC0 | count, value); single bytes below 0xC0 as themselves, others
// as (0xC1, value); an odd line gets a zero byte so that it fills an even line length.
void EncodeLine(const uint8_t* p, size_t n, std::vector<uint8_t>& Out) {
    // Each turn takes the longest run from i, at most 63 long because the count shares its byte
    // with the two marker bits: 0xC0 | 63 is 0xFF. The bytes 5, 5, 5, 200 become 0xC3, 5, 0xC1,
    // 200, and a run of 70 equal bytes is split into 63 and 7.
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 63 && p[i + run] == p[i]) ++run;
        // A lone byte of 0xC0 or more would be read as a run count, so it needs the two-byte form
        // even though that is longer.
        if (run >= 2 || p[i] >= 0xC0) {
            Out.push_back(uint8_t(0xC0 | run));
            Out.push_back(p[i]);
        } else {
            Out.push_back(p[i]);
        }
        i += run;
    }
    // The caller passes the length before rounding, so this zero is added exactly when the
    // header's line length was rounded up. Being below 0xC0, it stands for itself.
    if (n % 2 == 1) Out.push_back(0);
}

} // namespace

void WritePCXStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (Bitmap == nullptr || Bitmap->GetWidth() < 1 || Bitmap->GetHeight() < 1) return Progress.SetAborting();
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (w > 0xFFFF || h > 0xFFFF) return Progress.SetAborting();
    // The cap is written back to the caller's record. With 8-bit samples, 4 samples become 3 and
    // give depth 24; one-bit samples give depth 1 whatever the sample count.
    IOParams.SamplesPerPixel = std::min(IOParams.SamplesPerPixel, 3);
    const int depth = IOParams.BitsPerSample == 1 ? 1 : IOParams.BitsPerSample * IOParams.SamplesPerPixel;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return Progress.SetAborting();  // no rows for it

    // Conversions go into this copy, so the caller's bitmap keeps its pixel format; source points
    // at whichever of the two is to be read.
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = Bitmap;
    std::vector<TRGB> palette;
    if (depth == 1) {
        palette = {TRGB{}, TRGB{255, 255, 255}};
        if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie1g) {
            TRGB c0, c1;
            // When this yields a bitmap, its two colours become palette entries 0 and 1. When it
            // yields none, the general conversion is used and the palette stays black and white.
            copy = IEConvertTwoColorTo1Bit(*Bitmap, c0, c1);
            if (copy) {
                palette = {c0, c1};
            } else {
                copy = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie1g);
                copy->CopyAndConvertFormat(Bitmap);
            }
        }
    } else if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) {
        // The row loop below reads three bytes per pixel, so the deeper outputs, palette ones
        // included, start from 24-bit rows.
        copy = std::make_unique<TIEBitmap>(Bitmap);
        copy->SetPixelFormat(TIEPixelFormat::ie24RGB);
    }
    if (copy) source = copy.get();
    std::unique_ptr<TIEQuantizer> quantizer;
    int32_t making = 0;  // the share of the writing the palette's making takes
    if (depth == 4 || depth == 8) {
        palette.assign(size_t(1) << depth, TRGB{});
        making = kPaletteShare;
        TProgressRec paletteProgress = IEProgressPart(Progress, 0, making);
        quantizer = std::make_unique<TIEQuantizer>(source, palette, int32_t(palette.size()), nullptr,
                                                   TIEPaletteUse::Lookup, &paletteProgress);
        // Nothing has been written yet, so an abort while the palette is made leaves the stream
        // untouched.
        if (Progress.IsAborting()) return;
    }

    // A width of 13 needs 2 bytes at depth 1, 7 at depth 4 and 13 per plane at depths 8 and 24;
    // rounding to even then gives 2, 8 and 14.
    int32_t bytesPerLine = depth == 1 ? (w + 7) / 8 : depth == 4 ? (w + 1) / 2 : w;
    const size_t used = size_t(bytesPerLine);
    bytesPerLine += bytesPerLine & 1;
    const int planes = depth == 24 ? 3 : 1;
    const bool rle = IOParams.PCX_Compression != TIOPCXCompression::ioPCX_UNCOMPRESSED;
    uint8_t hd[128] = {};
    hd[0] = 10;
    hd[1] = uint8_t(IOParams.PCX_Version);
    hd[2] = rle ? 1 : 0;
    hd[3] = uint8_t(depth == 24 ? 8 : depth);
    // The window's corners are inclusive: the first is left at 0, 0 by the cleared header, and a
    // width of 100 is stored as 99.
    IEPutWord(hd + 8, uint16_t(w - 1), true);
    IEPutWord(hd + 10, uint16_t(h - 1), true);
    // 0 states no resolution.
    IEPutWord(hd + 12, IOParams.DpiStated() ? uint16_t(IOParams.DpiX()) : 0, true);
    IEPutWord(hd + 14, IOParams.DpiStated() ? uint16_t(IOParams.DpiY()) : 0, true);
    // Sixteen entries fill bytes 16 to 63, just short of the fields that follow; a 256-colour
    // palette does not fit here and goes after the data.
    if (depth <= 4)
        for (size_t i = 0; i < palette.size(); ++i)
            hd[16 + 3 * i] = palette[i].r, hd[17 + 3 * i] = palette[i].g, hd[18 + 3 * i] = palette[i].b;
    hd[65] = uint8_t(planes);
    IEPutWord(hd + 66, uint16_t(bytesPerLine), true);
    IEPutWord(hd + 68, depth == 24 ? 0 : 1, true);
    bool failed = false;
    IEWriteChecked(Stream, failed, hd, 128);

    std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine) * planes), code;
    for (int32_t y = 0; y < h && !failed; ++y) {
        // Rows share what the palette left of the 100 percent: with making at 0 and 200 rows, row
        // 50 reports 25.
        Progress.Report(making + static_cast<int32_t>(platform::Trunc(y * (100.0L - making) / h)));
        if (Progress.IsAborting()) break;
        // The 4-bit case ORs its pixels in, so values of the previous row would mix with the new
        // ones; padding bytes also rely on this.
        std::fill(line.begin(), line.end(), uint8_t{0});
        const uint8_t* src = source->GetScanLine(y);
        for (int32_t x = 0; x < w && depth != 1; ++x) {
            const TRGB c{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
            if (depth == 24) {
                // The planes lie one after the other: at width 5 with 6-byte lines, red starts at
                // 0, green at 6 and blue at 12.
                line[size_t(x)] = c.r, line[size_t(bytesPerLine + x)] = c.g, line[size_t(2 * bytesPerLine + x)] = c.b;
                continue;
            }
            // The clamp keeps a 4-bit index inside its half byte. Even columns take the high half,
            // so neighbouring indexes 3 and 10 make 0x3A.
            const auto i = uint8_t(std::clamp(quantizer->GetRGBIndex(c), 0, (1 << depth) - 1));
            if (depth == 8)
                line[size_t(x)] = i;
            else
                line[size_t(x) / 2] |= uint8_t((x & 1) == 0 ? i << 4 : i);
        }
        if (depth == 1) IECopyPackedRow(line.data(), src, w, 1);
        code.clear();
        // Planes are coded one at a time, so no run crosses from one into the next. Uncompressed
        // planes are copied with their padding, since EncodeLine is not there to add it.
        for (int p = 0; p < planes; ++p) {
            const uint8_t* plane = line.data() + size_t(p) * size_t(bytesPerLine);
            if (rle)
                EncodeLine(plane, used, code);
            else
                code.insert(code.end(), plane, plane + bytesPerLine);
        }
        IEWriteChecked(Stream, failed, code.data(), int64_t(code.size()));
    }
    // The marker byte 12 and 256 colours of three bytes make 769 bytes, written only when every
    // row went out.
    if (depth == 8 && !failed && !Progress.IsAborting()) {
        std::vector<uint8_t> pal = {12};
        for (const TRGB& c : palette) pal.insert(pal.end(), {c.r, c.g, c.b});
        IEWriteChecked(Stream, failed, pal.data(), int64_t(pal.size()));
    }
    if (failed) Progress.SetAborting();
}

} // namespace imaging
