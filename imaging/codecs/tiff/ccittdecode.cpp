// The fax decoders. The data is untrusted: every read is bounded by the data length (bits past it
// read as 0), every run is clipped to the row, and every step of a loop consumes at least one bit or
// ends the row, so garbage ends at the end of the data.
#include "imaging/codecs/tiff/ccitt.h"

#include "imaging/codecs/tiff/ccittcodes.h"
#include "imaging/container/iebits.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace imaging {

namespace {

using ccitt::kNoLeaf;

constexpr int32_t kEndOfDataEntry = 127;  // the 32-bit EOL: the end of the data reads as an end of line

struct TBitSource {
    const uint8_t* Data;
    int64_t Len;
    bool Reverse;  // fill order 2

    // The 32 bits from bit position P, the first one most significant.
    uint32_t Window(int64_t P) const {
        const int64_t byte = P >> 3;
        uint64_t v = 0;
        for (int64_t i = 0; i < 5; ++i) {
            uint8_t b = byte + i < Len ? Data[byte + i] : 0;
            if (Reverse) IEReverseByteBits(b);
            v = (v << 8) | b;
        }
        return static_cast<uint32_t>(v >> (8 - (P & 7)));
    }

    bool AtEnd(int64_t P) const { return (P >> 3) >= Len; }

    // The table entry of the code at P in the colour's tree (kNoLeaf when 32 bits reach no leaf).
    int32_t ReadCode(int64_t P, bool Black) const {
        const ccitt::TNode* tree = ccitt::Tree(Black);
        if (AtEnd(P) || tree == nullptr) return kEndOfDataEntry;
        const uint32_t w = Window(P);
        int32_t node = 0;
        for (int32_t i = 31; i >= 0; --i) {
            node = tree[node].Child[(w >> i) & 1];
            if (node < 0) return kNoLeaf;
            if (tree[node].Value != kNoLeaf) return tree[node].Value;
        }
        return kNoLeaf;
    }

    int32_t Bit(int64_t P) const { return static_cast<int32_t>(Window(P) >> 31); }
};

int64_t RowBytes(int32_t Width) { return (static_cast<int64_t>(Width) + 7) / 8; }

// Clears the bits [From, To) of a row (black), clipped to [0, Width).
void PaintBlack(uint8_t* Row, int32_t Width, int64_t From, int64_t To) {
    From = std::max<int64_t>(From, 0);
    To = std::min<int64_t>(To, Width);
    while (From < To && (From & 7) != 0) {
        Row[From >> 3] &= static_cast<uint8_t>(~(0x80 >> (From & 7)));
        ++From;
    }
    if (To - From >= 8) {
        std::memset(Row + (From >> 3), 0, static_cast<size_t>((To - From) >> 3));
        From += (To - From) & ~int64_t{7};
    }
    for (; From < To; ++From) Row[From >> 3] &= static_cast<uint8_t>(~(0x80 >> (From & 7)));
}

void Paint(uint8_t* Row, int32_t Width, int64_t From, int64_t To, bool Black) {
    if (Black) PaintBlack(Row, Width, From, To);
}

// Run sums are kept below this, far past any row, so that garbage cannot overflow them.
constexpr int64_t kRunCap = int64_t{1} << 40;

int64_t DecodeRow1D(uint8_t* OutRow, const TBitSource& Src, int64_t StartBit, int32_t Width) {
    std::memset(OutRow, 0xFF, static_cast<size_t>(RowBytes(Width)));
    int64_t d = 0;
    bool black = false;
    bool makeUpPending = false;
    int64_t pos = StartBit;
    int64_t rowStart = StartBit;
    while (d < Width || makeUpPending) {
        const int32_t idx = Src.ReadCode(pos, black);
        if (idx == kNoLeaf) {  // an unknown code: skipped bit by bit
            ++pos;
            ++rowStart;
            continue;
        }
        const ccitt::TCode& code = ccitt::CodeTable(black)[static_cast<size_t>(idx)];
        const int64_t codeStart = pos;
        pos += code.Len;
        if (code.Run == ccitt::kRunEOL) {
            if (codeStart == rowStart) continue;  // the EOL that opens the row
            if (black) PaintBlack(OutRow, Width, d, Width);
            break;
        }
        if (code.Run == ccitt::kRunSkip) continue;
        if (black) PaintBlack(OutRow, Width, d, d + code.Run);
        d = std::min(d + code.Run, kRunCap);
        makeUpPending = idx >= ccitt::kFirstMakeUp;
        if (!makeUpPending) black = !black;
    }
    return pos;
}

// A run of one colour in horizontal mode: make-up codes followed by a terminating code. -1 when an
// EOL (or the end of the data) or a code of neither table comes first.
int64_t DecodeRun(const TBitSource& Src, int64_t& Pos, bool Black) {
    int64_t sum = 0;
    for (;;) {
        const int32_t idx = Src.ReadCode(Pos, Black);
        if (idx == kNoLeaf) return -1;
        const ccitt::TCode& code = ccitt::CodeTable(Black)[static_cast<size_t>(idx)];
        Pos += code.Len;
        if (code.Run == ccitt::kRunEOL) return -1;
        if (code.Run == ccitt::kRunSkip) continue;
        sum = std::min(sum + code.Run, kRunCap);
        if (idx < ccitt::kFirstMakeUp) return sum;
    }
}

// Modes of the two-dimensional code, searched in this order.
enum TMode : int32_t {
    mFill = 0, mPass, mHorizontal, mVL3, mVL2, mVL1, mV0, mVR1, mVR2, mVR3, mUncompressed2D, mUncompressed1D, mEOL
};

struct TModeCode {
    uint8_t Len;
    uint32_t Code;
};

constexpr TModeCode kModes[] = {
    {12, 0x000}, {4, 0x1}, {3, 0x1}, {7, 0x02}, {6, 0x02}, {3, 0x2}, {1, 0x1},
    {3, 0x3},    {6, 0x03}, {7, 0x03}, {10, 0x00F}, {12, 0x00F}, {12, 0x001}};

// The mode at P and its length; mFill with 12 bits when nothing matches.
TMode ReadMode(const TBitSource& Src, int64_t P, int32_t& Len) {
    const uint32_t w = Src.Window(P);
    for (int32_t m = 0; m <= mEOL; ++m) {
        if ((w >> (32 - kModes[m].Len)) == kModes[m].Code) {
            Len = kModes[m].Len;
            return static_cast<TMode>(m);
        }
    }
    Len = 12;
    return mFill;
}

// b1 (first changing element of the reference row after A0 whose colour is opposite to Black) and
// b2 (the next changing element after it). Reference rows hold 1 for white.
void FindB1B2(const uint8_t* Ref, int32_t Width, int64_t A0, bool Black, int32_t& B1, int32_t& B2) {
    const int32_t p = static_cast<int32_t>(std::clamp<int64_t>(A0 + 1, 0, Width));
    // Bits: black pixel = 0. The colour at p - 1 (white before the row).
    const bool prevBlack = p > 0 && ((Ref[(p - 1) >> 3] >> (7 - ((p - 1) & 7))) & 1) == 0;
    int32_t q = p;
    if (prevBlack != Black) q = ccitt::FindBit(Ref, Width, p, Black ? 0 : 1);  // leave the opposite run
    B1 = ccitt::FindBit(Ref, Width, q, Black ? 1 : 0);
    B2 = ccitt::FindBit(Ref, Width, B1, Black ? 0 : 1);
}

} // namespace

int64_t CCITTDecodeRow1D(uint8_t* OutRow, const uint8_t* Data, int64_t DataLen, int32_t FillOrder, int64_t StartBit,
                         int32_t Width) {
    if (Width <= 0) return StartBit;
    const TBitSource src{Data, std::max<int64_t>(DataLen, 0), FillOrder == 2};
    return std::min(DecodeRow1D(OutRow, src, std::max<int64_t>(StartBit, 0), Width), src.Len * 8);
}

int64_t CCITTDecodeRowMH(uint8_t* OutRow, const uint8_t* Data, int64_t DataLen, int32_t FillOrder, int32_t Width) {
    return (CCITTDecodeRow1D(OutRow, Data, DataLen, FillOrder, 0, Width) + 7) / 8;
}

int64_t CCITTDecodeRow2D(uint8_t* OutRow, const uint8_t* Data, int64_t DataLen, bool FillFlag, int32_t FillOrder,
                         int64_t StartBit, uint8_t* RefRow, int32_t Width) {
    if (Width <= 0) return StartBit;
    const TBitSource src{Data, std::max<int64_t>(DataLen, 0), FillOrder == 2};
    const int64_t endBit = src.Len * 8;
    const size_t rowBytes = static_cast<size_t>(RowBytes(Width));
    std::memset(OutRow, 0xFF, rowBytes);
    StartBit = std::max<int64_t>(StartBit, 0);
    int64_t a0 = -1;
    bool black = false;
    int64_t pos = StartBit;
    while (a0 < Width && pos < endBit) {
        const int64_t codeStart = pos;
        int32_t len = 0;
        TMode mode = ReadMode(src, pos, len);
        pos += len;
        if (mode == mFill && FillFlag) {
            // Fill bits before an EOL: zeros up to and including the next 1.
            pos = codeStart;
            while (pos < endBit && src.Bit(pos) == 0) ++pos;
            if (pos >= endBit) break;
            ++pos;
            mode = mEOL;
        }
        const int64_t start = std::max<int64_t>(a0, 0);
        switch (mode) {
        case mFill:
            break;  // twelve bits skipped
        case mPass: {
            int32_t b1, b2;
            FindB1B2(RefRow, Width, a0, black, b1, b2);
            Paint(OutRow, Width, start, b2, black);
            a0 = b2;
            break;
        }
        case mHorizontal: {
            const int64_t run1 = DecodeRun(src, pos, black);
            const int64_t run2 = run1 < 0 ? -1 : DecodeRun(src, pos, !black);
            if (run1 < 0 || run2 < 0) break;  // an EOL inside: the mode is ignored
            Paint(OutRow, Width, start, start + run1, black);
            Paint(OutRow, Width, start + run1, start + run1 + run2, !black);
            a0 = start + run1 + run2;
            break;
        }
        case mVL3: case mVL2: case mVL1: case mV0: case mVR1: case mVR2: case mVR3: {
            int32_t b1, b2;
            FindB1B2(RefRow, Width, a0, black, b1, b2);
            const int64_t a1 = std::max<int64_t>(int64_t{b1} + (mode - mV0), 0);
            Paint(OutRow, Width, start, a1, black);
            a0 = a1;
            black = !black;
            break;
        }
        case mUncompressed2D:
        case mUncompressed1D: {
            // Each image pattern is n - 1 white pixels and a black one (n = 1..5), or five white
            // pixels (n = 6); an exit code n = 7..11 gives n - 7 white pixels and a tag bit with the
            // colour of the next run (1 = black).
            int64_t x = start;
            while (pos < endBit && x < Width) {
                const uint32_t w = src.Window(pos);
                const int32_t zeros = std::countl_zero(w);
                const int32_t n = zeros < 11 ? zeros + 1 : 0;
                if (n == 0) {
                    pos += 11;
                    break;
                }
                pos += n;
                if (n <= 5) {
                    PaintBlack(OutRow, Width, x + n - 1, x + n);
                    x += n;
                } else if (n == 6) {
                    x += 5;
                } else {
                    x += n - 7;
                    black = src.Bit(pos) == 1;
                    ++pos;
                    break;
                }
            }
            a0 = x;
            break;
        }
        case mEOL:
            if (codeStart == StartBit) {
                // The EOL opening the row; its tag bit says whether the row is one-dimensional.
                const int32_t tag = src.Bit(pos);
                ++pos;
                if (tag == 1) {
                    pos = DecodeRow1D(OutRow, src, pos, Width);
                    a0 = Width;
                }
                break;
            }
            // An EOL inside the row ends it; the next row starts with it.
            if (black) PaintBlack(OutRow, Width, start, Width);
            pos = codeStart;
            a0 = Width;
            break;
        }
    }
    std::memcpy(RefRow, OutRow, rowBytes);
    return std::min(pos, endBit);
}

} // namespace imaging
