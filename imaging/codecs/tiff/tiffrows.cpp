/*
 * Decodes a block of TIFF image data one row at a time, from uncompressed, CCITT fax, LZW, deflate
 * or PackBits data. The constructor sizes a single row buffer with TIFFBytesPerRow; each Next call
 * refills that buffer, and Normalise then rewrites it in place as one byte per sample where the
 * depth needs it. Rows can only be read in order, because the byte or bit position, the fax
 * reference row and the LZW or zlib state carry over from one call to the next. Bit reversal,
 * PackBits expansion and predictor undoing are free functions that work on plain buffers without a
 * decoder.
 */
#include "imaging/codecs/tiff/tiffrows.h"

#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/container/iebits.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace imaging {

namespace {

// Takes the byte by value because IEReverseByteBits works in place, so constant input can be read
// reversed without being changed.
uint8_t ReversedByte(uint8_t b) {
    IEReverseByteBits(b);
    return b;
}

// Photometric 0 is white-is-zero and 1 is black-is-zero. Both hold intensities that may be scaled,
// unlike palette indexes.
bool IsGrey(const TTIFFPageLayout& L) { return L.Photometric == 0 || L.Photometric == 1; }

} // namespace

// Rows are padded to whole bytes: 10 pixels of one 1-bit sample give (10 + 7) / 8 = 2 bytes. A
// negative width counts as 0 and a depth below 1 as 1, and the 64-bit arithmetic keeps wide rows
// from overflowing.
int64_t TIFFBytesPerRow(const TTIFFPageLayout& Layout, int32_t Width, bool OnePlane) {
    const int64_t w = std::max<int32_t>(Width, 0);
    const int64_t bits = std::max<int32_t>(Layout.Bits, 1);
    if (OnePlane) return (w * bits + 7) / 8;
    // With 2:1 horizontal subsampling two pixels share one Cb and one Cr, so 5 pixels take 3 pairs
    // of 4 bytes, 12 in all, where the general formula would give 15.
    if (Layout.Photometric == 6 && Layout.Samples == 3 && Layout.Bits == 8 && Layout.YCbCrSubSampling[0] == 2 &&
        Layout.YCbCrSubSampling[1] == 1)
        return (w + 1) / 2 * 4;  // Y0 Y1 Cb Cr per pair; an odd width still stores a whole pair
    return (w * std::max<int32_t>(Layout.Samples, 1) * bits + 7) / 8;
}

void TIFFReverseBits(uint8_t* Data, int64_t Length) {
    for (int64_t i = 0; i < Length; ++i) IEReverseByteBits(Data[i]);
}

// Expands PackBits runs until the row is full or the data end, and returns the bytes written; a
// result below RowLength means the data ran out. Pos is advanced for the caller, so the next row
// starts where this one stopped.
int64_t TIFFUnpackBitsRow(const uint8_t* Data, int64_t Length, int64_t& Pos, bool ReverseBits, uint8_t* Row,
                          int64_t RowLength) {
    auto byteAt = [&](int64_t i) { return ReverseBits ? ReversedByte(Data[i]) : Data[i]; };
    int64_t out = 0;
    while (out < RowLength && Pos < Length) {
        // The control byte is signed: 0x02 copies the next 3 bytes, 0xFE (-2) repeats the next
        // byte 3 times, and 0x80 (-128) does nothing.
        const auto n = static_cast<int8_t>(byteAt(Pos++));
        if (n >= 0) {
            const int64_t count = std::min<int64_t>(n + 1, Length - Pos);
            const int64_t kept = std::min(count, RowLength - out);
            for (int64_t i = 0; i < kept; ++i) Row[out + i] = byteAt(Pos + i);
            out += kept;
            // The whole literal run is skipped even if only part of it fitted the row; otherwise
            // its remaining bytes would be taken for control bytes.
            Pos += count;
        } else if (n != -128) {
            if (Pos >= Length) break;
            const uint8_t v = byteAt(Pos++);
            const int64_t kept = std::min<int64_t>(1 - n, RowLength - out);
            std::memset(Row + out, v, static_cast<size_t>(kept));
            out += kept;
        }
    }
    return out;
}

// Turns horizontal differences back into values, working left to right because each sum needs the
// already restored value one pixel earlier. With 3 interleaved samples, value 3 adds value 0, so
// colours never mix. Sums wrap as the differences did: 250 + 10 gives 4 in 8 bits. Depths other
// than 8 and 16 are left alone.
void TIFFUndoPredictor(uint8_t* Row, int32_t Width, int32_t Samples, int32_t Bits, bool OneSample, bool BigEndian16) {
    if (Width < 2 || Samples < 1) return;
    const int64_t stride = OneSample ? 1 : Samples;  // values per pixel
    const int64_t count = stride * Width;
    if (Bits == 8) {
        for (int64_t i = stride; i < count; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - stride]);
    } else if (Bits == 16) {
        for (int64_t i = stride; i < count; ++i) {
            // Both words are swapped before the addition and the sum is swapped back, since a
            // carry must pass from the low byte to the high one.
            const uint16_t prev = IESwapWordIf(IELoadAt<uint16_t>(Row, i - stride), BigEndian16);
            const uint16_t cur = IESwapWordIf(IELoadAt<uint16_t>(Row, i), BigEndian16);
            IEStoreAt<uint16_t>(Row, i, IESwapWordIf(static_cast<uint16_t>(cur + prev), BigEndian16));
        }
    }
}

// ---- The row decoder ----------------------------------------------------------------------------

struct TTIFFRowDecoder::TInflate {
    z_stream z{};
    // True while inflateEnd is still owed for z.
    bool open = false;
    bool ended = false;  // the deflate stream reached its end
    bool failed = false;
};

TTIFFRowDecoder::TTIFFRowDecoder(const TTIFFPageLayout& Layout, const uint8_t* Data, int64_t Length, int32_t Width,
                                 bool OnePlane, int32_t FillOrder)
    : fLayout(Layout), fData(Data), fLength(Data == nullptr ? 0 : std::max<int64_t>(Length, 0)),
      fWidth(std::max<int32_t>(Width, 0)), fOnePlane(OnePlane), fFillOrder(FillOrder),
      fBytesPerRow(TIFFBytesPerRow(Layout, Width, OnePlane)) {
    // Room for the row as stored and for one byte per sample after Normalise, plus slack so that the
    // conversions may read a whole sample group at the row's end.
    const int64_t samples = static_cast<int64_t>(fWidth) * (OnePlane ? 1 : std::max<int32_t>(Layout.Samples, 1));
    // Twice the stored row covers 4-bit data, where Normalise writes two bytes for each byte read,
    // including the padding half of an odd row: 5 samples are stored in 3 bytes and expand to 6.
    const int64_t capacity = std::max({fBytesPerRow, samples, fBytesPerRow * 2}) + 16;
    fRow.assign(static_cast<size_t>(capacity), 0);
    // Two-dimensional fax coding describes a row by its differences from the one above; the first
    // row is coded against an imaginary white row, and white is 1 here, hence 0xFF.
    if (Layout.Compression == kTIFFCompT4 || Layout.Compression == kTIFFCompT6)
        fRefRow.assign(static_cast<size_t>((static_cast<int64_t>(fWidth) + 7) / 8 + 4), 0xFF);
}

TTIFFRowDecoder::~TTIFFRowDecoder() {
    // The LZW state was made through the callback, so it is handed back to it, with null data and
    // zero length, and not deleted here.
    if (fLZWState != nullptr && fLayout.LZWDecomp != nullptr) fLayout.LZWDecomp(nullptr, 0, 0, fLZWState, fFillOrder);
    FinishInflate();
}

bool TTIFFRowDecoder::Supported(int32_t Compression) {
    switch (Compression) {
    case kTIFFCompNone: case kTIFFCompMH: case kTIFFCompT4: case kTIFFCompT6: case kTIFFCompLZW:
    case kTIFFCompDeflate: case kTIFFCompAdobeDeflate: case kTIFFCompPackBits:
        return true;
    default:
        return false;
    }
}

// Lets a caller stop before asking for another row. This matters most for T4 and T6, where Next
// keeps returning Ok past the end of the data.
bool TTIFFRowDecoder::DataUsedUp() const {
    if (fFinished) return true;
    if (fLayout.Compression == kTIFFCompT4 || fLayout.Compression == kTIFFCompT6) return fBitPos / 8 >= fLength;
    if (fLayout.Compression == kTIFFCompDeflate || fLayout.Compression == kTIFFCompAdobeDeflate)
        return fInflate != nullptr && (fInflate->ended || fInflate->failed);
    if (fLayout.Compression == kTIFFCompLZW) return false;  // the decoder's state says when it ends
    return fPos >= fLength;
}

// The open flag makes a repeated call harmless: the error path of NextInflate and the destructor
// may both come here.
void TTIFFRowDecoder::FinishInflate() {
    if (fInflate != nullptr && fInflate->open) {
        inflateEnd(&fInflate->z);
        fInflate->open = false;
    }
}

// Inflates exactly one row from the block's deflate stream (a block holds one zlib stream); the
// rows arrive as they would from a whole-block inflate.
TTIFFRowDecoder::TRowResult TTIFFRowDecoder::NextInflate() {
    if (fInflate == nullptr) {
        fInflate = std::make_unique<TInflate>();
        fInflate->z.next_in = const_cast<Bytef*>(fData);
        fInflate->z.avail_in = 0;
        if (inflateInit(&fInflate->z) != Z_OK) {
            fInflate->failed = true;
            return TRowResult::Failed;
        }
        fInflate->open = true;
    }
    TInflate& f = *fInflate;
    if (f.failed) return TRowResult::Failed;
    if (f.ended) return TRowResult::End;
    int64_t produced = 0;
    while (produced < fBytesPerRow) {
        const int64_t consumed = static_cast<int64_t>(f.z.next_in - fData);
        const int64_t left = fLength - consumed;
        // The input window is worked out afresh from next_in on each pass, and both windows are
        // capped at 1 GiB because zlib's counters are narrower than the 64-bit lengths.
        f.z.avail_in = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
        const int64_t want = std::min<int64_t>(fBytesPerRow - produced, 1 << 30);
        f.z.next_out = fRow.data() + produced;
        f.z.avail_out = static_cast<uInt>(want);
        const int rc = inflate(&f.z, Z_NO_FLUSH);
        produced += want - static_cast<int64_t>(f.z.avail_out);
        if (rc == Z_STREAM_END) {
            f.ended = true;
            break;
        }
        // No input is left and zlib cannot go on, so the data are truncated; what was produced so
        // far is kept as a short row.
        if (rc == Z_BUF_ERROR && f.z.avail_in == 0) break;  // the data end here
        if (rc != Z_OK) {
            f.failed = true;
            FinishInflate();
            return produced > 0 ? TRowResult::Short : TRowResult::Failed;
        }
    }
    // A full row is Ok even if the stream ended with it; the next call then reports End.
    if (produced == fBytesPerRow) return TRowResult::Ok;
    std::memset(fRow.data() + produced, 0, static_cast<size_t>(fBytesPerRow - produced));
    f.ended = true;
    return produced > 0 ? TRowResult::Short : TRowResult::End;
}

// The CCITT codes write 1 for white, the bilevel bitmap's convention; they never fail and read the end
// of the data as an end of line.
TTIFFRowDecoder::TRowResult TTIFFRowDecoder::NextFax() {
    uint8_t* row = fRow.data();
    switch (fLayout.Compression) {
    case kTIFFCompMH:
        if (fPos >= fLength) return TRowResult::End;
        // An MH row starts on a byte boundary, so its position is kept in bytes, while T4 and T6
        // rows may start at any bit and use fBitPos.
        fPos += CCITTDecodeRowMH(row, fData + fPos, fLength - fPos, fFillOrder, fWidth);
        break;
    case kTIFFCompT4:
        // Bit 0 of T4Options selects two-dimensional coding, which needs the reference row;
        // one-dimensional rows stand alone.
        if ((fLayout.T4Options & 1) != 0)
            fBitPos = CCITTDecodeRow2D(row, fData, fLength, true, fFillOrder, fBitPos, fRefRow.data(), fWidth);
        else
            fBitPos = CCITTDecodeRow1D(row, fData, fLength, fFillOrder, fBitPos, fWidth);
        break;
    default:
        fBitPos = CCITTDecodeRow2D(row, fData, fLength, (fLayout.T4Options & 4) != 0, fFillOrder, fBitPos,
                                   fRefRow.data(), fWidth);
        break;
    }
    return TRowResult::Ok;
}

TTIFFRowDecoder::TRowResult TTIFFRowDecoder::Next() {
    if (fFinished) return TRowResult::End;
    const auto bpr = fBytesPerRow;
    uint8_t* row = fRow.data();
    TRowResult result = TRowResult::Ok;
    switch (fLayout.Compression) {
    case kTIFFCompNone: {
        if (fPos >= fLength) {
            result = TRowResult::End;
            break;
        }
        const int64_t n = std::min(bpr, fLength - fPos);
        std::memcpy(row, fData + fPos, static_cast<size_t>(n));
        if (n < bpr) {
            std::memset(row + n, 0, static_cast<size_t>(bpr - n));
            result = TRowResult::Short;
        }
        // May step past fLength after a short row, which the fPos >= fLength tests allow for.
        fPos += bpr;
        // The fill order is the bit order of every byte, whatever the samples' depth (a 16-bit page
        // of fill order 2 read without it is noise), as the planar blocks are read.
        if (fFillOrder == 2) TIFFReverseBits(row, bpr);
        break;
    }
    case kTIFFCompMH:
    case kTIFFCompT4:
    case kTIFFCompT6:
        result = NextFax();
        break;
    case kTIFFCompLZW: {
        if (fLayout.LZWDecomp == nullptr) return TRowResult::Failed;
        const uint8_t* got = fLayout.LZWDecomp(fData, fLength, static_cast<int32_t>(bpr), fLZWState, fFillOrder);
        if (got == nullptr) {
            result = TRowResult::Failed;
            break;
        }
        std::memcpy(row, got, static_cast<size_t>(bpr));
        break;
    }
    case kTIFFCompDeflate:
    case kTIFFCompAdobeDeflate:
        result = NextInflate();
        break;
    case kTIFFCompPackBits: {
        if (fPos >= fLength) {
            result = TRowResult::End;
            break;
        }
        const int64_t n = TIFFUnpackBitsRow(fData, fLength, fPos, fFillOrder == 2, row, bpr);
        if (n < bpr) {
            std::memset(row + n, 0, static_cast<size_t>(bpr - n));
            result = TRowResult::Short;
        }
        break;
    }
    default:
        break;  // unknown: the row stays as it is
    }
    // A Short row still carries usable pixels, so it is returned once, and later calls give End.
    if (result != TRowResult::Ok) fFinished = true;
    return result;
}

// Meant to run once after each Next, as a second run would unpack samples that are already bytes.
// Depths of 1, 8 and 16 bits keep their stored form.
void TTIFFRowDecoder::Normalise() {
    const int32_t bits = fLayout.Bits;
    const int64_t samples = static_cast<int64_t>(fWidth) * (fOnePlane ? 1 : std::max<int32_t>(fLayout.Samples, 1));
    uint8_t* row = fRow.data();
    const bool fax = fLayout.Compression == kTIFFCompMH || fLayout.Compression == kTIFFCompT4 ||
                     fLayout.Compression == kTIFFCompT6;
    if (bits == 4) {
        // backwards, so that each byte is read before its two samples overwrite it
        for (int64_t i = fBytesPerRow; i-- > 0;) {
            const uint8_t b = row[i];
            row[2 * i] = static_cast<uint8_t>(b >> 4);
            row[2 * i + 1] = static_cast<uint8_t>(b & 0x0F);
        }
    } else if (bits >= 2 && bits <= 7 && !fax) {
        // The unpacked samples outgrow the packed ones and would overwrite bits not yet read, so
        // the loop reads from a copy.
        std::vector<uint8_t> packed(row, row + fBytesPerRow);
        const uint32_t mask = (1u << bits) - 1;
        for (int64_t i = 0; i < samples; ++i) {
            const int64_t bit = i * bits;
            // the sample's bits lie in at most two bytes, most significant first
            const uint32_t word = (static_cast<uint32_t>(packed[static_cast<size_t>(bit / 8)]) << 8) |
                                  (bit / 8 + 1 < fBytesPerRow ? packed[static_cast<size_t>(bit / 8 + 1)] : 0u);
            // For 6-bit samples, sample 1 starts at bit 6 and the shift is 16 - 6 - 6 = 4, which
            // joins the last 2 bits of byte 0 to the first 4 of byte 1.
            row[i] = static_cast<uint8_t>((word >> (16 - bits - bit % 8)) & mask);
        }
    }
    if (IsGrey(fLayout)) {
        // Stretches grey towards the 8-bit range: 15 * 17 and 3 * 85 both give 255, and 127 * 2
        // gives 254. Other photometrics are not scaled, since a palette index must keep its value.
        const int32_t factor = bits == 4 ? 17 : bits == 2 ? 85 : bits == 7 ? 2 : 1;
        if (factor != 1)
            for (int64_t i = 0; i < samples; ++i) row[i] = static_cast<uint8_t>(row[i] * factor);
    }
}

} // namespace imaging
