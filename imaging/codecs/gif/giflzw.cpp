// GIF LZW decoding and encoding. The decoder gathers the sub-blocks into one array first, so the
// bit reader runs over plain memory; strings are written straight into the row they land in.
#include "imaging/codecs/gif/giflzw.h"

#include "imaging/codecs/lzwhash.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace imaging {

int32_t TGIFRowOrder::Next() {
    if (!fInterlaced) {
        if (fRow + 1 >= fHeight) return -1;
        return ++fRow;
    }
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    if (fRow < 0 && fPass == 0) {
        fRow = 0;
        if (fHeight > 0) return 0;
    } else {
        fRow += kStep[fPass];
    }
    while (fRow >= fHeight) {
        if (++fPass >= 4) return -1;
        fRow = kStart[fPass];
    }
    return fRow;
}

namespace {

constexpr int32_t kMaxCodes = 4096;

// Where decoded pixels go: the current row and column, rows in stored order.
class TPixelSink {
public:
    TPixelSink(uint8_t* Data, int32_t Width, int32_t Height, bool Interlaced)
        : fData(Data), fWidth(Width), fOrder(Height, Interlaced) {
        NextRow();
    }
    bool Done() const { return fRow == nullptr; }

    // Len bytes, Src[0] first.
    void Put(const uint8_t* Src, int32_t Len) {
        while (Len > 0 && fRow != nullptr) {
            const int32_t n = std::min(Len, fWidth - fCol);
            std::memcpy(fRow + fCol, Src, static_cast<size_t>(n));
            Src += n;
            Len -= n;
            fCol += n;
            if (fCol == fWidth) NextRow();
        }
    }
    // A place for Len bytes inside the current row, or nil when they cross its end.
    uint8_t* Reserve(int32_t Len) {
        if (fRow == nullptr || fCol + Len > fWidth) return nullptr;
        uint8_t* p = fRow + fCol;
        fCol += Len;
        if (fCol == fWidth) NextRow();
        return p;
    }

private:
    void NextRow() {
        fCol = 0;
        const int32_t row = fWidth > 0 ? fOrder.Next() : -1;
        fRow = row < 0 ? nullptr : fData + static_cast<int64_t>(row) * fWidth;
    }

    uint8_t* fData;
    int32_t fWidth;
    TGIFRowOrder fOrder;
    uint8_t* fRow = nullptr;
    int32_t fCol = 0;
};

// Reads the data sub-blocks at the stream's position up to the zero-length one (or the end).
std::vector<uint8_t> ReadSubBlocks(platform::TStream& Stream) {
    std::vector<uint8_t> data;
    uint8_t len = 0;
    while (Stream.Read(&len, 1) == 1 && len != 0) {
        const size_t at = data.size();
        data.resize(at + len);
        const int64_t got = Stream.Read(data.data() + at, len);
        if (got < len) {
            data.resize(at + static_cast<size_t>(std::max<int64_t>(got, 0)));
            break;
        }
    }
    return data;
}

// Decodes Data into Sink; true when the data proved undecodable with bytes left over.
bool Decode(const std::vector<uint8_t>& Data, int32_t MinCodeSize, TPixelSink& Sink) {
    const int32_t clear = 1 << MinCodeSize, end = clear + 1;
    std::array<uint16_t, kMaxCodes> prefix{};
    std::array<uint8_t, kMaxCodes> suffix{};
    std::array<uint8_t, kMaxCodes> first{};
    std::array<uint16_t, kMaxCodes> length{};
    for (int32_t i = 0; i < clear; ++i) {
        suffix[static_cast<size_t>(i)] = first[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        length[static_cast<size_t>(i)] = 1;
    }
    std::array<uint8_t, kMaxCodes> scratch{};

    int32_t width = MinCodeSize + 1, limit = 1 << width, next = clear + 2;
    bool full = false;
    int32_t prev = -1;
    uint64_t bitBuf = 0;
    int32_t bits = 0;
    size_t pos = 0;
    const size_t size = Data.size();
    auto readCode = [&]() -> int32_t {
        while (bits < width) {
            if (pos >= size) return -1;
            bitBuf |= static_cast<uint64_t>(Data[pos++]) << bits;
            bits += 8;
        }
        const int32_t code = static_cast<int32_t>(bitBuf & ((1u << width) - 1));
        bitBuf >>= width;
        bits -= width;
        return code;
    };
    auto emit = [&](int32_t Code) {
        const int32_t len = length[static_cast<size_t>(Code)];
        uint8_t* p = Sink.Reserve(len);
        const bool direct = p != nullptr;
        if (!direct) p = scratch.data();
        for (int32_t c = Code, i = len - 1; i >= 0; c = prefix[static_cast<size_t>(c)], --i)
            p[i] = suffix[static_cast<size_t>(c)];
        if (!direct) Sink.Put(p, len);
    };
    // A full table takes no more entries: writers may go on with it for a while before they clear it.
    auto add = [&](int32_t Prefix, uint8_t Byte) {
        if (full) return;
        const size_t e = static_cast<size_t>(next);
        prefix[e] = static_cast<uint16_t>(Prefix);
        suffix[e] = Byte;
        first[e] = first[static_cast<size_t>(Prefix)];
        length[e] = static_cast<uint16_t>(length[static_cast<size_t>(Prefix)] + 1);
        if (++next == limit) {
            if (width < 12) {
                ++width;
                limit <<= 1;
            } else {
                full = true;
            }
        }
    };

    while (!Sink.Done()) {
        int32_t code = readCode();
        if (code < 0) return false;
        if (code == clear) {
            width = MinCodeSize + 1;
            limit = 1 << width;
            next = clear + 2;
            full = false;
            do code = readCode();
            while (code == clear);
            if (code < 0) return false;
            if (code == end) return pos < size;
            if (code >= next) code = 0;
            emit(code);
            prev = code;
            continue;
        }
        if (code == end) return false;
        if (code < next) {
            emit(code);
            if (prev >= 0) add(prev, first[static_cast<size_t>(code)]);
        } else if (code == next && prev >= 0) {
            add(prev, first[static_cast<size_t>(prev)]);
            emit(code);
        } else {
            return true;
        }
        prev = code;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Encoder: hashed LZW (lzwhash.h), codes least significant bit first.

constexpr size_t kBlockSize = 254;

class TEncoder {
public:
    explicit TEncoder(int32_t MinCodeSize)
        : fInitWidth(MinCodeSize + 1), fWidth(fInitWidth), fLimit((1 << fWidth) - 1), fClear(1 << MinCodeSize),
          fEnd(fClear + 1), fNextFree(fClear + 2) {
        fOut.push_back(static_cast<uint8_t>(MinCodeSize));
        WriteCode(fClear);
    }

    void Add(int32_t c) {
        if (fPrefix < 0) {
            fPrefix = c;
            return;
        }
        int32_t slot = 0;
        const int32_t code = fTable.Find(fPrefix, c, slot);
        if (code >= 0) {
            fPrefix = code;
            return;
        }
        WriteCode(fPrefix);
        if (fNextFree > 4095) {
            fTable.Clear();
            fNextFree = fClear + 2;
            fClearPending = true;
            WriteCode(fClear);
        } else {
            fTable.Add(slot, fPrefix, c, fNextFree++);
        }
        fPrefix = c;
    }

    std::vector<uint8_t>& Finish() {
        if (fPrefix >= 0) WriteCode(fPrefix);
        WriteCode(fEnd);
        if (fBits > 0) PutByte(static_cast<uint8_t>(fAcc));
        FlushBlock();
        fOut.push_back(0);
        return fOut;
    }

private:
    void WriteCode(int32_t Code) {
        fAcc |= static_cast<uint32_t>(Code) << fBits;
        fBits += fWidth;
        while (fBits >= 8) {
            PutByte(static_cast<uint8_t>(fAcc));
            fAcc >>= 8;
            fBits -= 8;
        }
        if (fClearPending) {
            fWidth = fInitWidth;
            fLimit = (1 << fWidth) - 1;
            fClearPending = false;
        } else if (fNextFree > fLimit) {
            ++fWidth;
            fLimit = fWidth == 12 ? 4096 : (1 << fWidth) - 1;
        }
    }
    void PutByte(uint8_t b) {
        fBlock[fBlockLen++] = b;
        if (fBlockLen == kBlockSize) FlushBlock();
    }
    void FlushBlock() {
        if (fBlockLen == 0) return;
        fOut.push_back(static_cast<uint8_t>(fBlockLen));
        fOut.insert(fOut.end(), fBlock.begin(), fBlock.begin() + static_cast<std::ptrdiff_t>(fBlockLen));
        fBlockLen = 0;
    }

    int32_t fInitWidth, fWidth, fLimit, fClear, fEnd, fNextFree;
    bool fClearPending = false;
    int32_t fPrefix = -1;
    uint32_t fAcc = 0;
    int32_t fBits = 0;
    TLZWHashTable fTable;
    std::array<uint8_t, kBlockSize> fBlock{};
    size_t fBlockLen = 0;
    std::vector<uint8_t> fOut;
};

} // namespace

void GIFLZWDecompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData) {
    const int64_t start = Stream.GetPosition();
    uint8_t minCodeSize = 0;
    if (Stream.Read(&minCodeSize, 1) != 1) return;
    if (minCodeSize < 2 || minCodeSize > 9) {
        Stream.Seek(start, platform::TSeekOrigin::soBeginning);
        return;
    }
    const std::vector<uint8_t> data = ReadSubBlocks(Stream);
    if (data.empty() || FData == nullptr || Width <= 0 || Height <= 0) return;
    TPixelSink sink(FData, Width, Height, Interlaced);
    if (Decode(data, minCodeSize, sink)) Stream.Seek(start, platform::TSeekOrigin::soBeginning);
}

void GIFLZWCompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* FData,
                    int32_t BitsPerPixel) {
    const int32_t bpp = std::clamp(BitsPerPixel, 1, 8);
    TEncoder encoder(std::max(bpp, 2));
    const uint8_t mask = static_cast<uint8_t>((1 << bpp) - 1);
    if (Width > 0 && FData != nullptr) {
        TGIFRowOrder order(Height, Interlaced);
        for (int32_t row = order.Next(); row >= 0; row = order.Next()) {
            const uint8_t* p = FData + static_cast<int64_t>(row) * Width;
            for (int32_t x = 0; x < Width; ++x) encoder.Add(p[x] & mask);
        }
    }
    const std::vector<uint8_t>& out = encoder.Finish();
    Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

} // namespace imaging
