// The fax encoders. Rows come with 1 for black; each call writes the whole bytes it produced and
// hands the 0 to 7 bits left over back to the caller.
#include "imaging/codecs/tiff/ccitt.h"

#include "imaging/codecs/tiff/ccittcodes.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iestreamroutines.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

// Put with 12 bits, this is eleven zeros and a 1; the value alone cannot show the leading zeros.
constexpr uint32_t kEOLCode = 1;
constexpr int32_t kEOLLen = 12;

// Gathers codes in code order and reverses a byte only as it leaves, so the pending byte passed
// between calls looks the same for both fill orders.
class TFaxBitWriter {
public:
    // A count outside 0..7 starts with no pending bits. The mask clears what lies below the
    // pending bits (count 3 keeps 0xE0), because Put ORs new bits in and stray ones would spoil
    // the next code.
    TFaxBitWriter(int32_t FillOrder, int32_t PendingCount, uint8_t PendingByte)
        : fReverse(FillOrder == 2),
          fCount(PendingCount >= 0 && PendingCount < 8 ? PendingCount : 0),
          fByte(fCount > 0 ? static_cast<uint8_t>(PendingByte & ~(0xFF >> fCount)) : 0) {}

    // Len bits of Code, most significant first.
    void Put(uint32_t Code, int32_t Len) {
        while (Len > 0) {
            // Fills the current byte from the top. With 6 bits pending, the 12-bit EOL is taken as
            // 2, 8 and 2 bits: two bytes are pushed and 0x40 stays with a count of 2.
            const int32_t take = std::min(8 - fCount, Len);
            const uint32_t bits = (Code >> (Len - take)) & ((1u << take) - 1);
            fByte = static_cast<uint8_t>(fByte | (bits << (8 - fCount - take)));
            fCount += take;
            Len -= take;
            if (fCount == 8) Push();
        }
    }

    void PadToByte() {
        // The unused low bits of fByte are already 0, so pushing it pads with zeros; on a byte
        // boundary nothing is added.
        if (fCount > 0) Push();
    }

    // Writes the whole bytes and returns the bits left over.
    void Finish(platform::TStream& Stream, bool& Aborting, int32_t& PendingCount, uint8_t& PendingByte) {
        // Once aborting, the collected bytes are dropped, but the pending state below is still
        // handed back.
        if (!fBytes.empty() && !Aborting)
            IEWriteChecked(Stream, Aborting, fBytes.data(), static_cast<int64_t>(fBytes.size()));
        PendingCount = fCount;
        PendingByte = fByte;
    }

private:
    void Push() {
        uint8_t b = fByte;
        if (fReverse) IEReverseByteBits(b);
        fBytes.push_back(b);
        fByte = 0;
        fCount = 0;
    }

    bool fReverse;
    // Must stay declared before fByte, whose initialiser reads it.
    int32_t fCount;
    uint8_t fByte;  // pending bits from the top, in code order
    std::vector<uint8_t> fBytes;
};

void PutCode(TFaxBitWriter& W, const ccitt::TCode& C) { W.Put(C.Code, C.Len); }

// Make-up codes (2560 at a time while more is left) and the terminating code.
void PutRun(TFaxBitWriter& W, int64_t N, bool Black) {
    const auto& table = ccitt::CodeTable(Black);
    // A run of 5000 gives 2560 (entry 103), then 2432 (entry 91 + 640 / 64 = 101), and leaves 8
    // for the terminating code.
    while (N >= 64) {
        int64_t m;
        if (N > 2560) m = 2560;
        else m = N / 64 * 64;
        const int64_t entry =
            m <= 1728 ? ccitt::kFirstMakeUp + m / 64 - 1 : ccitt::kFirstExtMakeUp + (m - 1792) / 64;
        PutCode(W, table[static_cast<size_t>(entry)]);
        N -= m;
    }
    // Written even when 0 pixels are left, since DecodeRun goes on adding until it meets a
    // terminating code.
    PutCode(W, table[static_cast<size_t>(N)]);
}

// Positions from Width on read as white, whatever the padding bits of the last byte hold.
int32_t Pixel(const uint8_t* Row, int32_t Width, int32_t X) {
    return X < Width ? (Row[X >> 3] >> (7 - (X & 7))) & 1 : 0;
}

void EncodeRow1D(TFaxBitWriter& W, const uint8_t* Row, int32_t Width) {
    // Runs alternate from white, so a row that starts black first gets a white run of 0. Later
    // runs are never empty, because x then stands on a pixel of the new colour.
    bool black = false;
    for (int32_t x = 0; x < Width;) {
        const int32_t next = ccitt::FindBit(Row, Width, x, !black);
        PutRun(W, next - x, black);
        x = next;
        black = !black;
    }
}

// Vertical codes for b1 - a1 = -3 .. 3.
constexpr ccitt::TCode kVertical[7] = {{7, 0x03, 0}, {6, 0x03, 0}, {3, 0x3, 0}, {1, 0x1, 0},
                                       {3, 0x2, 0},  {6, 0x02, 0}, {7, 0x02, 0}};
constexpr ccitt::TCode kPassCode{4, 0x1, 0};
constexpr ccitt::TCode kHorizontalCode{3, 0x1, 0};

// Each pass writes one mode and moves a0, the start of the part not yet coded. a1 is the next
// colour change in Row; b1 and b2 are the changes in Ref it is measured against.
void EncodeRow2D(TFaxBitWriter& W, const uint8_t* Row, const uint8_t* Ref, int32_t Width) {
    if (Width <= 0) return;
    int32_t a0 = 0;
    int32_t a1 = Pixel(Row, Width, 0) ? 0 : ccitt::FindBit(Row, Width, 0, true);
    int32_t b1 = Pixel(Ref, Width, 0) ? 0 : ccitt::FindBit(Ref, Width, 0, true);
    for (;;) {
        const int32_t b2 = b1 < Width ? ccitt::FindBit(Ref, Width, b1, !Pixel(Ref, Width, b1)) : Width;
        // Pass mode needs b2 strictly left of a1; when they are equal, the vertical or horizontal
        // mode is used.
        if (b2 >= a1) {
            // With b1 = 10 and a1 = 12, d is -2 and kVertical[1] is written, which ReadMode gives
            // back as mVR2, b1 + 2.
            const int32_t d = b1 - a1;
            if (d < -3 || d > 3) {
                // When a1 is already Width, the second run is 0 long and a0 = a2 ends the row.
                const int32_t a2 = a1 < Width ? ccitt::FindBit(Row, Width, a1, !Pixel(Row, Width, a1)) : Width;
                PutCode(W, kHorizontalCode);
                // a0 is white at the start of the row even when pixel 0 is black.
                const bool firstBlack = !(a0 + a1 == 0 || Pixel(Row, Width, a0) == 0);
                PutRun(W, a1 - a0, firstBlack);
                PutRun(W, a2 - a1, !firstBlack);
                a0 = a2;
            } else {
                PutCode(W, kVertical[d + 3]);
                a0 = a1;
            }
        } else {
            PutCode(W, kPassCode);
            // The colour does not change here: b2 lies before a1, so the pixel at the new a0 still
            // belongs to the same run.
            a0 = b2;
        }
        if (a0 >= Width) break;
        const bool colour = Pixel(Row, Width, a0) != 0;
        a1 = ccitt::FindBit(Row, Width, a0, !colour);
        // Two searches, so that a reference run of the opposite colour already under way at a0 is
        // left first. For white at a0 = 2 and a reference black in 0..4, white in 5..9 and black
        // from 10, they give 5, then 10.
        b1 = ccitt::FindBit(Ref, Width, a0, colour);
        b1 = ccitt::FindBit(Ref, Width, b1, !colour);
    }
}

// The reference row: whole 32-bit words, the row's bytes first, the rest white.
void KeepReference(std::vector<uint8_t>& RefRow, const uint8_t* Row, int32_t Width) {
    // For Width 33 this is 8 bytes, of which the row fills 5.
    RefRow.assign(static_cast<size_t>((static_cast<int64_t>(Width) + 31) / 32 * 4), 0);
    std::memcpy(RefRow.data(), Row, static_cast<size_t>((static_cast<int64_t>(Width) + 7) / 8));
}

// The swap also releases the memory, and the empty vector is what CCITTEncodeRow2D and
// CCITTEncodeRowG4 take as the start of a new sequence.
void FreeReference(std::vector<uint8_t>& RefRow) { std::vector<uint8_t>().swap(RefRow); }

} // namespace

void CCITTEncodeRowMH(const uint8_t* Row, int32_t Width, platform::TStream& Stream, int32_t FillOrder,
                      bool& Aborting) {
    if (Row == nullptr || Aborting) return;
    TFaxBitWriter w(FillOrder, 0, 0);
    EncodeRow1D(w, Row, Width);
    w.PadToByte();
    // After the padding no bits are left over, so these two results are dropped.
    int32_t count;
    uint8_t byte;
    w.Finish(Stream, Aborting, count, byte);
}

void CCITTEncodeRow1D(const uint8_t* Row, int32_t Width, platform::TStream& Stream, int32_t FillOrder,
                      bool& Aborting, int32_t& PendingCount, uint8_t& PendingByte) {
    TFaxBitWriter w(FillOrder, PendingCount, PendingByte);
    // Consecutive rows are joined without padding or EOL; only the flush aligns to a byte.
    if (Row == nullptr) w.PadToByte();
    else if (!Aborting) EncodeRow1D(w, Row, Width);
    w.Finish(Stream, Aborting, PendingCount, PendingByte);
}

void CCITTEncodeRow2D(const uint8_t* Row, int32_t Width, platform::TStream& Stream, int32_t FillOrder,
                      bool& Aborting, std::vector<uint8_t>& RefRow, int32_t& PendingCount, uint8_t& PendingByte) {
    TFaxBitWriter w(FillOrder, PendingCount, PendingByte);
    if (Row == nullptr) {
        w.Put(kEOLCode, kEOLLen);
        w.PadToByte();
        FreeReference(RefRow);
    } else if (!Aborting) {
        w.Put(kEOLCode, kEOLLen);
        // Only the first row after a flush finds no reference; KeepReference below makes each
        // later one two-dimensional.
        if (RefRow.empty()) {
            w.Put(1, 1);
            EncodeRow1D(w, Row, Width);
        } else {
            w.Put(0, 1);
            EncodeRow2D(w, Row, RefRow.data(), Width);
        }
        KeepReference(RefRow, Row, Width);
    }
    w.Finish(Stream, Aborting, PendingCount, PendingByte);
}

void CCITTEncodeRowG4(const uint8_t* Row, int32_t Width, platform::TStream& Stream, int32_t FillOrder,
                      bool& Aborting, std::vector<uint8_t>& RefRow, int32_t& PendingCount, uint8_t& PendingByte) {
    TFaxBitWriter w(FillOrder, PendingCount, PendingByte);
    if (Row == nullptr) {
        w.Put(kEOLCode, kEOLLen);  // EOFB: two EOLs
        w.Put(kEOLCode, kEOLLen);
        w.PadToByte();
        FreeReference(RefRow);
    } else if (!Aborting) {
        // Against a white reference, an all-white first row costs one bit: a1 and b1 are both
        // Width, so d is 0.
        if (RefRow.empty()) RefRow.assign(static_cast<size_t>((static_cast<int64_t>(Width) + 31) / 32 * 4), 0);
        EncodeRow2D(w, Row, RefRow.data(), Width);
        // Must follow the encoding, which still needs the previous row in RefRow.
        KeepReference(RefRow, Row, Width);
    }
    w.Finish(Stream, Aborting, PendingCount, PendingByte);
}

} // namespace imaging
