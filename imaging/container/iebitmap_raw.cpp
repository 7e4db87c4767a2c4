// The raw byte block of one image, "TIEBITMAPRAW": everything needed to rebuild it exactly (size,
// format, palette, display values, row alignment, the rows as they are in memory, the alpha
// channel). The clipboard carries it between processes, so the reader treats it as hostile: every
// count and size is checked, in 64 bits, against the bytes that are really there before anything
// is allocated, and a block that does not hold up leaves the image as it was.
#include "imaging/container/iebitmap.h"

#include "imaging/container/iebits.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace imaging {

namespace {

constexpr char kSignature[12] = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
constexpr int64_t kFixedHeader = 12 + 4 + 4 + 55;  // the 75-byte header without the palette
constexpr int32_t kMaxPalette = 256;

// Little-endian bytes, into a buffer or a stream.
class TRawWriter {
public:
    TRawWriter(uint8_t* Buffer, platform::TStream* Stream) : fBuffer(Buffer), fStream(Stream) {}

    void Bytes(const void* p, int64_t n) {
        if (n <= 0) return;
        if (fBuffer != nullptr) {
            std::memcpy(fBuffer, p, static_cast<size_t>(n));
            fBuffer += n;
        } else {
            fStream->WriteBuffer(p, n);
        }
    }
    void Byte(uint8_t v) { Bytes(&v, 1); }
    void Int32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
        Bytes(b, 4);
    }
    void Double(double v) {
        uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
        Bytes(b, 8);
    }
    // Grows a stream that keeps a size to hold n more bytes, so that it is not grown row by row.
    void Reserve(int64_t n) {
        if (fBuffer != nullptr) return;
        const int64_t end = fStream->GetPosition() + n;
        if (fStream->GetSize() < end) fStream->SetSize(end);
    }

private:
    uint8_t* fBuffer;
    platform::TStream* fStream;
};

// Reads what is there and nothing more: every Take says whether the bytes exist. A buffer is read in
// place; a stream is read into storage that grows with the data actually received, so a block that
// only claims to be large never makes a large allocation.
class TRawReader {
public:
    TRawReader(const uint8_t* Buffer, int64_t Size, platform::TStream* Stream)
        : fBuffer(Buffer), fLeft(Buffer != nullptr ? std::max<int64_t>(Size, 0) : 0), fStream(Stream) {}

    bool Bytes(void* p, int64_t n) {
        if (fBuffer != nullptr) {
            if (n > fLeft) return false;
            std::memcpy(p, fBuffer, static_cast<size_t>(n));
            fBuffer += n;
            fLeft -= n;
            return true;
        }
        return fStream->Read(p, n) == n;
    }
    bool Byte(uint8_t& v) { return Bytes(&v, 1); }
    bool Int32(int32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
        return true;
    }
    bool Double(double& v) {
        uint8_t b[8];
        if (!Bytes(b, 8)) return false;
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= uint64_t{b[i]} << (8 * i);
        std::memcpy(&v, &u, 8);
        return true;
    }
    // n bytes in place (buffer) or in Storage (stream); nullptr when fewer are there.
    const uint8_t* Take(int64_t n, std::vector<uint8_t>& Storage) {
        if (fBuffer != nullptr) {
            if (n > fLeft) return nullptr;
            const uint8_t* p = fBuffer;
            fBuffer += n;
            fLeft -= n;
            return p;
        }
        constexpr int64_t kChunk = 1 << 20;
        Storage.assign(1, 0);  // a valid address for no bytes too
        for (int64_t got = 0; got < n;) {
            const int64_t step = std::min(kChunk, n - got);
            Storage.resize(static_cast<size_t>(got + step));
            if (fStream->Read(Storage.data() + got, step) != step) return nullptr;
            got += step;
        }
        return Storage.data();
    }

private:
    const uint8_t* fBuffer;
    int64_t fLeft;
    platform::TStream* fStream;
};

struct TRawHeader {
    int32_t paletteCount = 0;
    std::array<TRGB, kMaxPalette> palette{};
    int32_t width = 0, height = 0;
    uint8_t pixelFormat = 0;
    uint8_t full = 0;
    int32_t paletteUsed = 0;
    double blackValue = 0, whiteValue = 0;
    std::array<int32_t, 4> channelOffset{};
    uint8_t enableChannelOffset = 0;
    int32_t contrast = 0;
    int32_t bitAlignment = 0;
};

// The fields after the version, with every value checked that sizes or allocations depend on.
bool ReadHeader(TRawReader& in, TRawHeader& h) {
    if (!in.Int32(h.paletteCount) || h.paletteCount < 0 || h.paletteCount > kMaxPalette) return false;
    if (!in.Bytes(h.palette.data(), int64_t{h.paletteCount} * 3)) return false;
    if (!in.Int32(h.width) || !in.Int32(h.height) || !in.Byte(h.pixelFormat) || !in.Byte(h.full) ||
        !in.Int32(h.paletteUsed) || !in.Double(h.blackValue) || !in.Double(h.whiteValue))
        return false;
    for (int32_t& offset : h.channelOffset)
        if (!in.Int32(offset)) return false;
    if (!in.Byte(h.enableChannelOffset) || !in.Int32(h.contrast) || !in.Int32(h.bitAlignment)) return false;
    // The renderers turn these into integers; a value that is no number cannot be one.
    if (!std::isfinite(h.blackValue) || !std::isfinite(h.whiteValue)) return false;
    return h.width >= 0 && h.height >= 0 && h.pixelFormat < IEPixelFormatCount &&
           (h.bitAlignment == 8 || h.bitAlignment == 16 || h.bitAlignment == 32);
}

// Row length x rows, or -1 when the product does not fit in 64 bits.
int64_t BlockBytes(int64_t rowLen, int32_t rows) {
    int64_t bytes = 0;
    return __builtin_mul_overflow(rowLen, int64_t{rows}, &bytes) ? -1 : bytes;
}

} // namespace

int64_t TIEBitmap::CalcRAWSize() {
    int64_t size = RowLen64() * GetHeight() + 3 * int64_t{GetPaletteLength()} + kFixedHeader + 1;
    if (TIEBitmap* alpha = AlphaChannelOpt()) size += alpha->RowLen64() * alpha->GetHeight() + 1;
    return size;
}

void TIEBitmap::SaveRAWToBufferOrStream(void* Buffer, platform::TStream* Stream, bool StreamHasSize) {
    if (Buffer == nullptr && Stream == nullptr) return;
    TRawWriter out(static_cast<uint8_t*>(Buffer), Buffer != nullptr ? nullptr : Stream);
    const bool reserve = Buffer == nullptr && StreamHasSize;
    out.Bytes(kSignature, sizeof kSignature);
    out.Int32(0);  // version
    const int32_t paletteCount = GetPaletteLength();
    out.Int32(paletteCount);
    out.Bytes(GetPaletteBuffer(), int64_t{paletteCount} * 3);
    const int32_t width = GetWidth(), height = GetHeight();
    out.Int32(width);
    out.Int32(height);
    out.Byte(static_cast<uint8_t>(GetPixelFormat()));
    out.Byte(fFull ? 1 : 0);
    out.Int32(fPaletteUsed);
    out.Double(fBlackValue);
    out.Double(fWhiteValue);
    for (int32_t offset : fChannelOffset) out.Int32(offset);
    out.Byte(fEnableChannelOffset ? 1 : 0);
    out.Int32(fContrast);
    out.Int32(fBitAlignment);

    const int64_t rowLen = RowLen64();
    if (reserve) {
        try {
            out.Reserve(rowLen * height);
        } catch (...) {
            // A stream that cannot tell or change its size is simply written to.
        }
    }
    for (int32_t row = 0; row < height; ++row) out.Bytes(GetScanLine(row), rowLen);

    TIEBitmap* alpha = AlphaChannelOpt();
    out.Byte(alpha != nullptr ? 1 : 0);
    if (alpha == nullptr) return;
    const int64_t alphaRowLen = alpha->RowLen64();
    const int32_t alphaHeight = alpha->GetHeight();
    if (reserve) out.Reserve(alphaRowLen * alphaHeight);
    for (int32_t row = 0; row < alphaHeight; ++row) out.Bytes(alpha->GetScanLine(row), alphaRowLen);
    out.Byte(alpha->GetFull() ? 1 : 0);
}

bool TIEBitmap::LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, platform::TStream* Stream) {
    if (Buffer == nullptr && Stream == nullptr) return false;
    TRawReader in(static_cast<const uint8_t*>(Buffer), BufferSize, Buffer != nullptr ? nullptr : Stream);
    char signature[sizeof kSignature];
    if (!in.Bytes(signature, sizeof signature) || std::memcmp(signature, kSignature, sizeof kSignature) != 0)
        return false;
    int32_t version = 0;
    if (!in.Int32(version) || version < 0) return false;
    TRawHeader h;
    if (!ReadHeader(in, h)) return false;

    // The whole block must be there before the image is touched.
    const auto format = static_cast<TIEPixelFormat>(h.pixelFormat);
    const int64_t rowLen = IERowLength(h.width, IEBitsPerPixelOf(format), h.bitAlignment);
    const int64_t rowBytes = BlockBytes(rowLen, h.height);
    if (rowBytes < 0) return false;
    std::vector<uint8_t> rowStorage, alphaStorage;
    const uint8_t* rows = in.Take(rowBytes, rowStorage);
    uint8_t hasAlpha = 0;
    if (rows == nullptr || !in.Byte(hasAlpha)) return false;
    // An alpha channel is created with rows padded to 32 bits.
    const int64_t alphaRowLen = IERowLength(h.width, 8, 32);
    const uint8_t* alphaRows = nullptr;
    uint8_t alphaFull = 0;
    if (hasAlpha != 0) {
        const int64_t alphaBytes = BlockBytes(alphaRowLen, h.height);
        if (alphaBytes < 0 || (alphaRows = in.Take(alphaBytes, alphaStorage)) == nullptr || !in.Byte(alphaFull))
            return false;
    }

    SetBitAlignment(h.bitAlignment);
    const bool allocated = Allocate(h.width, h.height, format);
    if (h.width > 0 && h.height > 0 && format != TIEPixelFormat::ienull &&
        (!allocated || GetPixelFormat() != format))
        return false;  // no storage for it, or a system bitmap that cannot hold the format
    fFull = h.full != 0;
    fPaletteUsed = h.paletteUsed;
    fBlackValue = h.blackValue;
    fWhiteValue = h.whiteValue;
    for (int32_t i = 0; i < 4; ++i) SetChannelOffset(i, h.channelOffset[i]);
    fEnableChannelOffset = h.enableChannelOffset != 0;
    fContrast = h.contrast;
    for (int32_t i = 0, n = std::min(h.paletteCount, GetPaletteLength()); i < n; ++i) SetPalette(i, h.palette[i]);

    const int32_t height = allocated ? GetHeight() : 0;
    const int64_t copy = std::min(rowLen, RowLen64());
    for (int32_t row = 0; row < height; ++row) std::memcpy(GetScanLine(row), rows + rowLen * row, static_cast<size_t>(copy));

    if (hasAlpha == 0) {
        RemoveAlphaChannel(false);
    } else if (TIEBitmap* alpha = height > 0 ? GetAlphaChannel() : nullptr) {
        const int64_t alphaCopy = std::min(alphaRowLen, alpha->RowLen64());
        for (int32_t row = 0; row < std::min(height, alpha->GetHeight()); ++row)
            std::memcpy(alpha->GetScanLine(row), alphaRows + alphaRowLen * row, static_cast<size_t>(alphaCopy));
        alpha->SetFull(alphaFull != 0);
    }
    return true;
}

} // namespace imaging
