// Hidden data in the pixels. The carrier is walked row by row; a file-held picture keeps only its
// current row mapped, so no row pointer outlives the next GetScanLine.
#include "imaging/processing/iehiddendata.h"

#include <algorithm>
#include <array>
#include <limits>

#include "imaging/container/iebitmap.h"

namespace imaging {

namespace {

// The carrier bytes in order.
class TCarrier {
public:
    explicit TCarrier(TIEBitmap* b) : fBitmap(b), fRowBytes(int64_t{b->GetWidth()} * 3), fRows(b->GetHeight()) {}

    int64_t Capacity() const { return fRowBytes * fRows; }

    // The next carrier byte, or nullptr at the end of the picture.
    uint8_t* Next() {
        if (fRowBytes == 0) return nullptr;
        if (fRow == nullptr || fAt == fRowBytes) {
            if (fY >= fRows) return nullptr;
            fRow = fBitmap->GetScanLine(fY++);
            fAt = 0;
        }
        return fRow + fAt++;
    }

private:
    TIEBitmap* fBitmap;
    int64_t fRowBytes;
    int32_t fRows;
    int32_t fY = 0;
    uint8_t* fRow = nullptr;
    int64_t fAt = 0;
};

// Sets the lowest bit of v to bit by a change of one level.
uint8_t WithBit(uint8_t v, bool bit) {
    if (bit) return (v & 1) ? v : static_cast<uint8_t>(v + 1);
    if (!(v & 1)) return v;
    return v == 255 ? 254 : static_cast<uint8_t>(v + 1);
}

// Writes one stream byte over the next eight carrier bytes; false at the end of the picture.
bool PutByte(TCarrier& c, uint8_t value) {
    for (int i = 0; i < 8; ++i) {
        uint8_t* v = c.Next();
        if (v == nullptr) return false;
        *v = WithBit(*v, (value >> i) & 1);
    }
    return true;
}

bool GetByte(TCarrier& c, uint8_t& value) {
    value = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t* v = c.Next();
        if (v == nullptr) return false;
        value = static_cast<uint8_t>(value | ((*v & 1) << i));
    }
    return true;
}

constexpr int32_t kHeaderSize = 8;

} // namespace

int32_t IEGetHiddenDataSpace(TIEBitmap* Bitmap) {
    const int64_t space = int64_t{Bitmap->GetWidth()} * Bitmap->GetHeight() * 3 / 8 - kHeaderSize;
    return static_cast<int32_t>(std::clamp<int64_t>(space, 0, std::numeric_limits<int32_t>::max()));
}

int32_t IEWriteHiddenData(TIEBitmap* Bitmap, const uint8_t* data, int32_t count) {
    if (count < -1 || (count > 0 && data == nullptr)) return 0;
    TCarrier carrier(Bitmap);
    std::array<uint8_t, kHeaderSize> header{};
    int32_t stored = count;
    if (count == -1) {
        header = {255, 255, 255, 255, 255, 255, 255, 255};
    } else {
        // What does not fit is not announced: the header tells a reader what it can get back.
        stored = std::min(count, IEGetHiddenDataSpace(Bitmap));
        for (int i = 0; i < 4; ++i) header[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(uint32_t(stored) >> (8 * i));
    }
    // The erase marker is seven bytes long: the first seven header bytes.
    const int headerBytes = count == -1 ? kHeaderSize - 1 : kHeaderSize;
    for (int i = 0; i < headerBytes; ++i)
        if (!PutByte(carrier, header[static_cast<size_t>(i)])) return 0;  // not even a header fits
    for (int32_t i = 0; i < stored; ++i)
        if (!PutByte(carrier, data[i])) return i;
    return stored;
}

int32_t IEReadHiddenData(TIEBitmap* Bitmap, uint8_t* data, int32_t maxlen) {
    TCarrier carrier(Bitmap);
    std::array<uint8_t, kHeaderSize> header{};
    for (uint8_t& b : header)
        if (!GetByte(carrier, b)) return 0;
    const auto length = static_cast<int32_t>(uint32_t{header[4]} | uint32_t{header[5]} << 8 |
                                             uint32_t{header[6]} << 16 | uint32_t{header[7]} << 24);
    const bool valid = header[0] == 0 && header[1] == 0 && header[2] == 0 && header[3] == 0 && length >= 0 &&
                       length <= IEGetHiddenDataSpace(Bitmap);
    if (!valid) return 0;
    const int32_t copy = data == nullptr ? 0 : std::min(std::max(maxlen, 0), length);
    for (int32_t i = 0; i < copy; ++i)
        if (!GetByte(carrier, data[i])) break;
    return length;
}

} // namespace imaging
