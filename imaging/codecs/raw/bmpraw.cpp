// Raw pixel data: rows of the bitmap's own layout (interleaved), or one plane per channel, binary or
// one text value per sample. Both directions go through an 8 KiB buffered view of the stream.
#include "imaging/codecs/raw/iebmpraw.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t kBufferSize = 8192;
using PF = TIEPixelFormat;

// How the samples of a pixel format look in text: their width and whether they are floats.
struct TSampleKind {
    int bits;      // 8, 16 or 32 (float)
    bool isFloat;
};
// Every format not named here counts as 8-bit. That includes ie1g, whose bits the row functions
// pick out themselves instead of going through PutSample or GetSample.
TSampleKind SampleKind(PF f) {
    if (f == PF::ie16g || f == PF::ie48RGB) return {16, false};
    if (f == PF::ie32f) return {32, true};
    return {8, false};
}

// A list of exclusions: a pixel format added later is accepted by both directions unless it is
// named here.
bool HasRawLayout(PF f) { return f != PF::ie32RGB && f != PF::ieCIELab && f != PF::ienull; }
bool Planar(const TIOParamsVals& p, PF f) {
    return p.BMPRAW_Planes == TIOBMPRAWPlanes::plPlanar && (f == PF::ie24RGB || f == PF::ie48RGB || f == PF::ieCMYK);
}
bool SwapsRedBlue(const TIOParamsVals& p, PF f) {
    return p.BMPRAW_ChannelOrder == TIOBMPRAWChannelOrder::coRGB && (f == PF::ie24RGB || f == PF::ie48RGB);
}

// Swaps the first and third sample of Count pixels of 3 samples of Bytes bytes each.
void SwapRedBlue(uint8_t* Row, int32_t Count, int Bytes) {
    for (int32_t x = 0; x < Count; ++x) {
        uint8_t* p = Row + size_t(x) * 3 * size_t(Bytes);
        // With 2-byte samples, bytes 0 and 1 change places with 4 and 5, while the middle sample
        // in 2 and 3 stays.
        for (int b = 0; b < Bytes; ++b) std::swap(p[b], p[2 * Bytes + b]);
    }
}

// The next text value: what can begin one is skipped to, then at most 34 characters are taken.
std::optional<double> ReadValue(platform::TStream& In, bool Hex, bool Float) {
    auto starts = [&](int c) {
        return std::isdigit(c) || (Hex && std::isxdigit(c)) || (Float && !Hex && (c == '-' || c == '.'));
    };
    // Signs and exponents belong to a float once it has begun: 1.5e+3 is taken whole as 1500.
    // Whatever can start a value also continues one.
    auto continues = [&](int c) { return starts(c) || (Float && !Hex && (c == 'e' || c == 'E' || c == '+')); };
    uint8_t c = 0;
    do {
        if (In.Read(&c, 1) != 1) return std::nullopt;
    } while (!starts(c));
    std::string text(1, char(c));
    // The stream may end right after the last digit: the value collected so far still counts, so
    // no trailing separator is needed.
    while (text.size() < 34 && In.Read(&c, 1) == 1) {
        // The character that ends a value is consumed. Nothing is lost, because it could not have
        // begun the next value.
        if (!continues(c)) break;
        text += char(c);
    }
    if (Hex) return double(std::strtoull(text.c_str(), nullptr, 16));
    if (Float) return platform::ParseFloat(text);
    return double(std::strtoull(text.c_str(), nullptr, 10));
}

void PutSample(uint8_t* Row, int64_t i, double v, TSampleKind k) {
    if (k.isFloat) return IEStoreAt(Row, i, static_cast<float>(v));
    // An integer wider than the sample keeps its low bits: 300 becomes 44 in an 8-bit sample.
    const auto n = static_cast<uint64_t>(v);
    if (k.bits == 16) return IEStoreAt(Row, i, static_cast<uint16_t>(n));
    Row[i] = static_cast<uint8_t>(n);
}
double GetSample(const uint8_t* Row, int64_t i, TSampleKind k) {
    if (k.isFloat) return IELoadAt<float>(Row, i);
    if (k.bits == 16) return IELoadAt<uint16_t>(Row, i);
    return Row[i];
}

std::string SampleText(double v, TSampleKind k, bool Hex) {
    if (k.isFloat) return platform::FloatToStr(v) + "\n";
    char buf[16];
    // Hexadecimal is padded to four digits for 8-bit samples too: 255 gives 00FF. Integer samples
    // end at 65535, so buf has room.
    std::snprintf(buf, sizeof buf, Hex ? "%04X\n" : "%u\n", static_cast<unsigned>(v));
    return buf;
}

// Text values of one row of Count samples (a 1-bit row: one value per pixel).
bool ReadTextRow(platform::TStream& In, uint8_t* Row, int64_t Count, PF f, bool Hex) {
    const TSampleKind k = SampleKind(f);
    if (Hex && k.isFloat) throw EIEException("Format unsupported");
    for (int64_t i = 0; i < Count; ++i) {
        const std::optional<double> v = ReadValue(In, Hex, k.isFloat);
        // Samples before this point are already stored, so the caller has to treat the row as
        // unread.
        if (!v) return false;
        if (f == PF::ie1g) {
            // The leftmost pixel is the highest bit. Pixel 10 is in byte 1 under mask 0x20; the
            // other seven bits of that byte are kept.
            const auto bit = static_cast<uint8_t>(0x80 >> (i & 7));
            Row[i >> 3] = *v != 0 ? uint8_t(Row[i >> 3] | bit) : uint8_t(Row[i >> 3] & ~bit);
        } else {
            PutSample(Row, i, *v, k);
        }
    }
    return true;
}

std::string TextRow(const uint8_t* Row, int64_t Count, PF f, bool Hex) {
    const TSampleKind k = SampleKind(f);
    if (Hex && k.isFloat) throw EIEException("Format unsupported");
    std::string out;
    for (int64_t i = 0; i < Count; ++i)
        out += SampleText(f == PF::ie1g ? (Row[i >> 3] >> (7 - (i & 7))) & 1 : GetSample(Row, i, k), k, Hex);
    return out;
}

} // namespace

// Interleaved rows go straight into the scan lines; planar rows pass through a one-row buffer and
// are scattered over the pixels. The first short row ends the loops, yet blanking and colour
// exchange still follow before the abort flag is set, so rows already read keep the right colours.
void ReadBMPRAWStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (Bitmap == nullptr || Bitmap->IsEmpty() || !HasRawLayout(Bitmap->GetPixelFormat())) return Progress.SetAborting();
    const PF f = Bitmap->GetPixelFormat();
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    TIEBufferedReadStream in(Stream, kBufferSize);
    // Counted from where the stream stands on entry, so the data may lie inside a larger stream.
    in.Seek(IOParams.BMPRAW_HeaderSize, platform::TSeekOrigin::soCurrent);
    const bool text = IOParams.BMPRAW_DataFormat != TIOBMPRAWDataFormat::dfBinary;
    const bool hex = IOParams.BMPRAW_DataFormat == TIOBMPRAWDataFormat::dfTextHex;
    const int32_t align = IOParams.BMPRAW_RowAlign;
    Progress.per1 = 100.0 / h;
    bool complete = true;

    if (!Planar(IOParams, f)) {
        const int64_t rowLen = Bitmap->GetRowLen(), L = IERowLength(w, Bitmap->GetBitCount(), align);
        const int64_t values = f == PF::ie1g ? w : int64_t(w) * Bitmap->GetChannelCount();
        int32_t last = -1;
        TIEUnreadRows unread(*Bitmap);  // the row the data ends in, and those after it, are blank
        for (int32_t y = 0; y < h && complete; ++y) {
            uint8_t* row = Bitmap->GetScanLine(y);
            if (text) {
                complete = ReadTextRow(in, row, values, f, hex);
            } else {
                // The file's row and the bitmap's row can differ in length: 3 pixels of 24 bits
                // take 9 bytes at 8-bit alignment and 12 at 32-bit alignment. The common part is
                // read and any surplus in the file is skipped.
                const int64_t n = std::min(rowLen, L);
                complete = in.Read(row, n) == n;
                if (L > n) in.Seek(L - n, platform::TSeekOrigin::soCurrent);
            }
            // A row cut short never gets here, so it counts as unread. The argument is the number
            // of rows finished from the top.
            if (complete) unread.Written(y + 1);
            const auto per = static_cast<int32_t>(platform::Trunc(y * Progress.per1));
            // Reports once per whole percent: with 200 rows, rows 0 and 1 both give 0 and the
            // second is silent. Starting last at -1 lets row 0 through.
            if (per != last) Progress.Report(per);
            last = per;
        }
    } else {
        const int planes = f == PF::ieCMYK ? 4 : 3;
        const int bytes = f == PF::ie48RGB ? 2 : 1;
        const int64_t L = IERowLength(w, 8 * bytes, align);
        std::vector<uint8_t> plane(static_cast<size_t>(std::max<int64_t>(L, int64_t(w) * bytes)));
        // Where the data ended: the samples of plane p from row y on, and every sample of the planes
        // after it, were not read and are made 0.
        int endPlane = planes;
        int32_t endRow = 0;
        for (int p = 0; p < planes && complete; ++p) {
            Progress.Report(100 * p / planes);
            for (int32_t y = 0; y < h && complete; ++y) {
                // A binary row is read with its padding, so it must be there in full, the last row
                // included. Text rows ignore the alignment.
                complete = text ? ReadTextRow(in, plane.data(), w, f, hex) : in.Read(plane.data(), L) == L;
                if (!complete) {
                    endPlane = p, endRow = y;
                    break;
                }
                uint8_t* row = Bitmap->GetScanLine(y);
                for (int32_t x = 0; x < w; ++x)
                    std::memcpy(row + (size_t(x) * planes + size_t(p)) * size_t(bytes), plane.data() + size_t(x) * bytes,
                                size_t(bytes));
            }
        }
        // Rows above endRow already hold plane endPlane, so clearing starts one plane later there.
        // If 3 planes end in plane 1 at row 10, rows 0 to 9 get plane 2 cleared and the rest
        // planes 1 and 2. After complete data endPlane equals planes and nothing is cleared.
        for (int32_t y = 0; y < h && endPlane < planes; ++y) {
            uint8_t* row = Bitmap->GetScanLine(y);
            for (int p = y < endRow ? endPlane + 1 : endPlane; p < planes; ++p)
                for (int32_t x = 0; x < w; ++x)
                    std::memset(row + (size_t(x) * planes + size_t(p)) * size_t(bytes), 0, size_t(bytes));
        }
        Progress.Report(100);
    }
    // Until here samples lie in file order. The exchange has to follow the clearing above, which
    // finds channels by plane number and would blank the wrong ones afterwards.
    if (SwapsRedBlue(IOParams, f))
        for (int32_t y = 0; y < h; ++y) SwapRedBlue(Bitmap->GetScanLine(y), w, f == PF::ie48RGB ? 2 : 1);
    if (!complete) Progress.SetAborting();
}

void WriteBMPRAWStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (Bitmap == nullptr || Bitmap->IsEmpty() || !HasRawLayout(Bitmap->GetPixelFormat())) return Progress.SetAborting();
    const PF f = Bitmap->GetPixelFormat();
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    const bool text = IOParams.BMPRAW_DataFormat != TIOBMPRAWDataFormat::dfBinary;
    const bool hex = IOParams.BMPRAW_DataFormat == TIOBMPRAWDataFormat::dfTextHex;
    const bool swap = SwapsRedBlue(IOParams, f);
    const int sampleBytes = f == PF::ie48RGB ? 2 : 1;
    const int32_t align = IOParams.BMPRAW_RowAlign;
    TIEBufferedWriteStream out(Stream, kBufferSize);
    Progress.per1 = 100.0 / h;
    try {
        // Rows are taken into a buffer of their own: red and blue are exchanged there, never in the
        // caller's bitmap.
        std::vector<uint8_t> row(static_cast<size_t>(Bitmap->GetRowLen()));
        // Each call overwrites the row returned by the one before.
        auto take = [&](int32_t y) {
            std::memcpy(row.data(), Bitmap->GetScanLine(y), row.size());
            if (swap) SwapRedBlue(row.data(), w, sampleBytes);
            return row.data();
        };
        if (!Planar(IOParams, f)) {
            const int64_t L = IERowLength(w, Bitmap->GetBitCount(), align), n = std::min<int64_t>(int64_t(row.size()), L);
            const int64_t values = f == PF::ie1g ? w : int64_t(w) * Bitmap->GetChannelCount();
            // Fills the file row up to its alignment with zeros: a 12-byte bitmap row and an L of
            // 16 give 4 bytes. Empty when the bitmap row is long enough.
            const std::vector<uint8_t> pad(static_cast<size_t>(std::max<int64_t>(L - n, 0)), 0);
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* src = take(y);
                if (text) {
                    const std::string s = TextRow(src, values, f, hex);
                    out.WriteBuffer(s.data(), int64_t(s.size()));
                } else {
                    out.WriteBuffer(src, n);
                    out.WriteBuffer(pad.data(), int64_t(pad.size()));
                }
                Progress.Report(static_cast<int32_t>(platform::Trunc((y + 1) * Progress.per1)));
            }
        } else {
            const int planes = f == PF::ieCMYK ? 4 : 3;
            const int64_t L = IERowLength(w, 8 * sampleBytes, align);
            // Zeroed once; the loops below write just the first w samples, so the padding stays 0
            // in every row.
            std::vector<uint8_t> plane(static_cast<size_t>(std::max<int64_t>(L, int64_t(w) * sampleBytes)), 0);
            for (int p = 0; p < planes; ++p) {
                Progress.Report(100 * p / planes);
                // The bitmap's blue, green, red positions in file order: red first for RGB order.
                const int channel = swap ? 2 - p : p;
                // Reads the scan lines without take: channel already selects the exchanged
                // position, and a second exchange would undo it.
                for (int32_t y = 0; y < h; ++y) {
                    const uint8_t* src = Bitmap->GetScanLine(y);
                    for (int32_t x = 0; x < w; ++x)
                        std::memcpy(plane.data() + size_t(x) * sampleBytes,
                                    src + (size_t(x) * planes + size_t(channel)) * size_t(sampleBytes), size_t(sampleBytes));
                    if (text) {
                        const std::string s = TextRow(plane.data(), w, f, hex);
                        out.WriteBuffer(s.data(), int64_t(s.size()));
                    } else {
                        out.WriteBuffer(plane.data(), L);
                    }
                }
            }
            Progress.Report(100);
        }
        // The last bytes can still be in the buffer. Flushing inside the try turns their failure
        // into an abort like that of an earlier write.
        out.Flush();
    } catch (const platform::EWriteError&) {
        Progress.SetAborting();
    }
}

void IERegisterBmpRawCodec() {
    IERegisterCodec(ieftBMPRAW, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            if (Preview) return;  // the data says nothing about itself
            ReadBMPRAWStream(Stream, Bitmap, IOParams, Progress);
            // An aborted read leaves ImageCount as it was.
            if (!Progress.IsAborting()) Context.ImageCount = 1;
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WriteBMPRAWStream(Stream, Bitmap, IOParams, Progress); },
        nullptr,
    });
}

} // namespace imaging
