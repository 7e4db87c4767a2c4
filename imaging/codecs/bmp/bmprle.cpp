#include "imaging/codecs/bmp/bmprle.h"

#include <algorithm>

namespace imaging {

namespace {

// The row being decoded; pixels beyond the right edge are dropped.
class TRleRow {
public:
    TRleRow(int32_t Width, const TBmpRleRow& Sink) : fIndices(static_cast<size_t>(Width)), fSink(Sink) {}

    void Put(int64_t x, uint8_t v) {
        if (x < 0 || x >= static_cast<int64_t>(fIndices.size())) return;
        fIndices[size_t(x)] = v;
    }
    // Hands the row on and starts an empty one; false when the sink asks to stop.
    bool Flush(int32_t FileRow) {
        const bool go_on = fSink(FileRow, fIndices.data());
        std::fill(fIndices.begin(), fIndices.end(), uint8_t{0});
        return go_on;
    }
private:
    std::vector<uint8_t> fIndices;
    const TBmpRleRow& fSink;
};

uint8_t Nibble(uint8_t b, int64_t i) { return (i & 1) == 0 ? uint8_t(b >> 4) : uint8_t(b & 15); }

} // namespace

void IEDecodeBmpRle(std::span<const uint8_t> Data, int32_t Bits, int32_t Width, int32_t Height,
                    const TBmpRleRow& Row) {
    if (Width < 1 || Height < 1) return;
    TRleRow row(Width, Row);
    const size_t size = Data.size();
    size_t pos = 0;
    int64_t x = 0;
    int32_t y = 0;
    while (pos + 1 < size && y < Height) {
        const uint8_t a = Data[pos], b = Data[pos + 1];
        pos += 2;
        if (a > 0) {  // a run of a pixels, of which those past the right edge cost nothing
            const int64_t shown = std::clamp<int64_t>(Width - x, 0, a);
            for (int64_t i = 0; i < shown; ++i) row.Put(x + i, Bits == 8 ? b : Nibble(b, i));
            x += a;
            continue;
        }
        if (b == 0) {  // end of line
            if (!row.Flush(y)) return;
            ++y;
            x = 0;
        } else if (b == 1) {  // end of bitmap
            row.Flush(y);
            return;
        } else if (b == 2) {  // delta
            if (pos + 1 >= size) break;
            const uint8_t dx = Data[pos], dy = Data[pos + 1];
            pos += 2;
            x += dx;
            for (int i = 0; i < dy && y < Height; ++i) {
                if (!row.Flush(y)) return;
                ++y;
            }
        } else {  // an absolute run of b pixels, padded to a 16-bit boundary
            const size_t bytes = Bits == 8 ? b : (size_t(b) + 1) / 2;
            const size_t avail = std::min(bytes, size - pos);
            const int64_t n = Bits == 8 ? int64_t(avail) : std::min<int64_t>(b, int64_t(avail) * 2);
            for (int64_t i = 0; i < n; ++i)
                row.Put(x + i, Bits == 8 ? Data[pos + size_t(i)] : Nibble(Data[pos + size_t(i / 2)], i));
            x += b;
            pos += bytes + (bytes & 1);
        }
    }
    if (y < Height) row.Flush(y);  // the data ran out inside a row
}

namespace {

void PutRun(std::vector<uint8_t>& Out, int32_t Count, uint8_t Value, int32_t Bits) {
    Out.push_back(uint8_t(Count));
    Out.push_back(Bits == 8 ? Value : uint8_t((Value & 15) << 4 | (Value & 15)));
}

// Literal pixels in chunks of at most 255: one as a run of one, two as two runs of one (RLE8) or one
// run of two alternating nibbles (RLE4), more as an absolute run padded to an even byte count.
void FlushLiterals(const uint8_t* p, int32_t Count, int32_t Bits, std::vector<uint8_t>& Out) {
    while (Count > 0) {
        const int32_t n = std::min(Count, 255);
        if (n == 1) {
            Out.push_back(1);
            Out.push_back(Bits == 8 ? p[0] : uint8_t((p[0] & 15) << 4));
        } else if (n == 2 && Bits == 8) {
            Out.insert(Out.end(), {1, p[0], 1, p[1]});
        } else if (n == 2) {
            Out.push_back(2);
            Out.push_back(uint8_t((p[0] & 15) << 4 | (p[1] & 15)));
        } else {
            Out.push_back(0);
            Out.push_back(uint8_t(n));
            int32_t bytes = 0;
            if (Bits == 8) {
                Out.insert(Out.end(), p, p + n);
                bytes = n;
            } else {
                for (int32_t i = 0; i < n; i += 2) {
                    const uint8_t lo = i + 1 < n ? uint8_t(p[i + 1] & 15) : uint8_t{0};
                    Out.push_back(uint8_t((p[i] & 15) << 4 | lo));
                    ++bytes;
                }
            }
            if (bytes & 1) Out.push_back(0);
        }
        p += n;
        Count -= n;
    }
}

} // namespace

void IEEncodeBmpRleRow(const uint8_t* Indices, int32_t Count, int32_t Bits, std::vector<uint8_t>& Out) {
    int32_t literal = 0, p = 0;
    while (p < Count) {
        if (p - literal > 255) {
            FlushLiterals(Indices + literal, p - literal, Bits, Out);
            literal = p;
        }
        if (p + 1 < Count && Indices[p + 1] == Indices[p]) {
            FlushLiterals(Indices + literal, p - literal, Bits, Out);
            int32_t run = 1;
            while (p + run < Count && run < 255 && Indices[p + run] == Indices[p]) ++run;
            PutRun(Out, run, Indices[p], Bits);
            p += run;
            literal = p;
        } else {
            ++p;
        }
    }
    FlushLiterals(Indices + literal, p - literal, Bits, Out);
    Out.push_back(0);
    Out.push_back(0);
}

} // namespace imaging
