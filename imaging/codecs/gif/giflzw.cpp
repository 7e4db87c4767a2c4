// GIF LZW decoding and encoding. The decoder gathers the sub-blocks a few at a time into a small
// buffer, so a code is taken from one word of plain memory, and copies each code's string from
// where it was put before, straight into the caller's pixels.
#include "imaging/codecs/gif/giflzw.h"

#include "imaging/codecs/lzwhash.h"
#include "imaging/container/iedecodestop.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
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
constexpr int64_t kPixelsPerAsk = int64_t{1} << 20;

// The code data: the sub-blocks at the stream's position, gathered a few at a time into a small
// buffer so that a code is taken from one word of plain memory.
class TCodeReader {
public:
    explicit TCodeReader(platform::TStream& Stream) : fStream(Stream) {}

    // The next code of Width bits, or -1 when the data ends first.
    int32_t Read(int32_t Width, uint32_t Mask) {
        if (fBitPos + static_cast<uint32_t>(Width) > fBits && !Refill(Width)) return -1;
        uint64_t word;
        std::memcpy(&word, fBuffer.data() + (fBitPos >> 3), sizeof word);  // little-endian hosts
        const int32_t code = static_cast<int32_t>((word >> (fBitPos & 7)) & Mask);
        fBitPos += static_cast<uint32_t>(Width);
        return code;
    }
    // Whether a whole byte of data is left (in the buffer or in a sub-block still to come).
    bool WholeByteLeft() {
        if (fBitPos + 8 <= fBits) return true;
        return Refill(8);
    }
    // Reads past the remaining sub-blocks up to the zero-length one (or the end of the stream).
    void SkipRest() {
        uint8_t len = 0;
        while (!fEnded && fStream.Read(&len, 1) == 1 && len != 0)
            if (fStream.Seek(len, platform::TSeekOrigin::soCurrent) > fStream.GetSize()) break;
        fEnded = true;
    }

private:
    // Moves the unread bytes to the front and appends sub-blocks until Width bits are there and
    // the buffer is mostly full, or the data ends; false when fewer than Width bits are left.
    bool Refill(int32_t Width) {
        const uint32_t first = fBitPos >> 3;
        const uint32_t keep = fBits / 8 - first;
        std::memmove(fBuffer.data(), fBuffer.data() + first, keep);
        fBitPos &= 7;
        uint32_t size = keep;
        uint8_t len = 0;
        while (!fEnded && size + 255 <= kCapacity) {
            if (fStream.Read(&len, 1) != 1 || len == 0) {
                fEnded = true;
                break;
            }
            const int64_t got = fStream.Read(fBuffer.data() + size, len);
            size += static_cast<uint32_t>(std::max<int64_t>(got, 0));
            if (got < len) fEnded = true;
        }
        fBits = size * 8;
        return fBitPos + static_cast<uint32_t>(Width) <= fBits;
    }

    static constexpr uint32_t kCapacity = 8192;
    platform::TStream& fStream;
    std::array<uint8_t, kCapacity + 8> fBuffer{};  // 8 bytes past the data for the word read
    uint32_t fBits = 0;    // bits in the buffer
    uint32_t fBitPos = 0;  // the next code's first bit
    bool fEnded = false;   // the zero-length block (or the end of the stream) was read
};

// Decodes the code data into Out, the pixels in stored row order, at most Total of them. Written
// receives the pixels decoded. True when the data proved undecodable with bytes left over. Ask is
// asked every kPixelsPerAsk pixels; true ends the output there.
//
// Every string of the table is a run of the output already written: an entry keeps where its
// string was put and how long it is, so emitting a code is one copy from earlier output rather
// than a walk down a chain of prefixes. The string of a new entry is the previous code's string
// plus the first byte of the one just emitted, which follows it in the output.
bool Decode(TCodeReader& Codes, int32_t MinCodeSize, uint8_t* Out, int64_t Total, int64_t& Written,
            const TGIFDecodeAsk& Ask) {
    const int32_t clear = 1 << MinCodeSize, end = clear + 1;
    std::array<uint32_t, kMaxCodes> start;
    std::array<uint16_t, kMaxCodes> length;
    for (int32_t i = 0; i < clear; ++i) length[static_cast<size_t>(i)] = 1;

    int32_t width = MinCodeSize + 1, next = clear + 2;
    uint32_t mask = (1u << width) - 1;
    int32_t limit = 1 << width;
    bool full = false;
    int32_t prev = -1;
    int64_t prevAt = 0;  // where the previous code's string begins
    int64_t at = 0;
    auto resetWidth = [&] {
        width = MinCodeSize + 1;
        mask = (1u << width) - 1;
        limit = 1 << width;
        next = clear + 2;
        full = false;
    };
    // Puts the string of Code at the end of the output (cut at Total; at least one byte is left).
    auto emit = [&](int32_t Code) {
        if (Code < clear) {
            Out[at++] = static_cast<uint8_t>(Code);
            return;
        }
        const int64_t len = std::min<int64_t>(length[static_cast<size_t>(Code)], Total - at);
        const uint8_t* src = Out + start[static_cast<size_t>(Code)];
        uint8_t* dst = Out + at;
        if (len >= 8 && dst - src >= 8) {
            // Whole words, each reading only bytes already final; the last one ends with the
            // string (pixels past the data's end keep their bytes).
            int64_t i = 0;
            for (; i + 8 <= len; i += 8) std::memcpy(dst + i, src + i, 8);
            if (i < len) std::memcpy(dst + len - 8, src + len - 8, 8);
        } else {
            for (int64_t i = 0; i < len; ++i) dst[i] = src[i];
        }
        at += len;
    };
    // The previous string plus one byte, put at From. A full table takes no more entries: writers
    // may go on with it for a while before they clear it.
    auto add = [&](int32_t Prefix, int64_t From) {
        if (full) return;
        const size_t e = static_cast<size_t>(next);
        start[e] = static_cast<uint32_t>(From);
        length[e] = static_cast<uint16_t>(length[static_cast<size_t>(Prefix)] + 1);
        if (++next == limit) {
            if (width < 12) {
                ++width;
                mask = (1u << width) - 1;
                limit <<= 1;
            } else {
                full = true;
            }
        }
    };

    bool broken = false;
    // A stop ends the output early, as data that ends early does; the caller asks again and fails
    // the frame.
    int64_t ask = kPixelsPerAsk;
    while (at < Total) {
        if (at >= ask) {
            if (Ask(at)) break;
            ask = at + kPixelsPerAsk;
        }
        int32_t code = Codes.Read(width, mask);
        if (code < 0) break;
        const int64_t here = at;
        if (code == clear) {
            resetWidth();
            do code = Codes.Read(width, mask);
            while (code == clear);
            if (code < 0) break;
            if (code == end) {
                broken = Codes.WholeByteLeft();
                break;
            }
            if (code >= next) code = 0;
            emit(code);
        } else if (code == end) {
            break;
        } else if (code < next) {
            // The new entry is the previous string plus this one's first byte, which follows it.
            emit(code);
            if (prev >= 0) add(prev, prevAt);
        } else if (code == next && prev >= 0) {
            // The previous string plus its own first byte: the entry is the code itself, and its
            // string overlaps the copy it is made from.
            add(prev, prevAt);
            emit(code);
        } else {
            broken = true;
            break;
        }
        prev = code;
        prevAt = here;
    }
    Written = at;
    return broken;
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
    GIFLZWDecompress(Stream, Height, Width, Interlaced, FData, [](int64_t) { return TIEDecodeStopScope::StopAsked(); });
}

void GIFLZWDecompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData,
                      const TGIFDecodeAsk& Ask) {
    const int64_t begin = Stream.GetPosition();
    uint8_t minCodeSize = 0;
    if (Stream.Read(&minCodeSize, 1) != 1) return;
    if (minCodeSize < 2 || minCodeSize > 9) {
        Stream.Seek(begin, platform::TSeekOrigin::soBeginning);
        return;
    }
    TCodeReader codes(Stream);
    if (FData == nullptr || Width <= 0 || Height <= 0) {
        codes.SkipRest();
        return;
    }
    // Rows in stored order are the image's rows only without interlacing; interlaced ones are
    // decoded aside and then put in place. Pixels the data does not reach keep their bytes.
    const int64_t total = static_cast<int64_t>(Width) * Height;
    std::unique_ptr<uint8_t[]> stored;
    if (Interlaced) stored = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(total));
    int64_t written = 0;
    const bool broken = Decode(codes, minCodeSize, Interlaced ? stored.get() : FData, total, written, Ask);
    if (broken) {
        Stream.Seek(begin, platform::TSeekOrigin::soBeginning);
        return;
    }
    codes.SkipRest();
    if (!Interlaced) return;
    TGIFRowOrder order(Height, Interlaced);
    for (int64_t from = 0; from < written; from += Width) {
        const int32_t row = order.Next();
        std::memcpy(FData + static_cast<int64_t>(row) * Width, stored.get() + from,
                    static_cast<size_t>(std::min<int64_t>(Width, written - from)));
    }
}

void GIFLZWCompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* FData,
                    int32_t BitsPerPixel) {
    GIFLZWCompress(Stream, Height, Width, Interlaced, FData, BitsPerPixel, [](int64_t) { return false; });
}

bool GIFLZWCompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* FData,
                    int32_t BitsPerPixel, const TGIFEncodeAsk& Ask) {
    const int32_t bpp = std::clamp(BitsPerPixel, 1, 8);
    TEncoder encoder(std::max(bpp, 2));
    const uint8_t mask = static_cast<uint8_t>((1 << bpp) - 1);
    if (Width > 0 && FData != nullptr) {
        TGIFRowOrder order(Height, Interlaced);
        int64_t encoded = 0, ask = kPixelsPerAsk;
        for (int32_t row = order.Next(); row >= 0; row = order.Next()) {
            if (encoded >= ask) {
                if (Ask(encoded)) return false;
                ask = encoded + kPixelsPerAsk;
            }
            const uint8_t* p = FData + static_cast<int64_t>(row) * Width;
            for (int32_t x = 0; x < Width; ++x) encoder.Add(p[x] & mask);
            encoded += Width;
        }
    }
    const std::vector<uint8_t>& out = encoder.Finish();
    Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    return true;
}

} // namespace imaging
