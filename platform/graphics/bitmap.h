#pragma once
// The system bitmap: a picture held by the graphics layer in one of the depths the screen and the
// clipboard understand, with top-down rows that callers read and write in place, and a colour table
// for the 1-bit and 8-bit depths. No display is needed.
//
// Rows are padded to a multiple of 4 bytes; a 1-bit row holds the leftmost pixel in the most
// significant bit; 24-bit pixels are blue, green, red; 32-bit pixels blue, green, red and a fourth
// byte kept as written.
#include <cstdint>
#include <memory>

class QImage;

namespace platform {

class TCanvas;
class TIECanvas;

// pfDevice: the depth of the screen (kept as 24 bits here).
enum class TPixelFormat : uint8_t { pfDevice, pf1bit, pf8bit, pf24bit, pf32bit };

struct TPaletteEntry {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

class TBitmap {
public:
    TBitmap();  // 0 x 0, pfDevice
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int32_t Width() const;
    int32_t Height() const;
    // A size change keeps the pixels of the common top-left area; new pixels are 0. A negative
    // value is taken as 0.
    void SetWidth(int32_t Value);
    void SetHeight(int32_t Value);
    void SetSize(int32_t NewWidth, int32_t NewHeight);

    TPixelFormat PixelFormat() const;
    // Converts the pixels to the new depth (a 1-bit or 8-bit target gets a grey colour table).
    void SetPixelFormat(TPixelFormat Value);
    int32_t BitsPerPixel() const;

    // Row Row from the top (0 .. Height - 1); nullptr for a row outside the picture. The address
    // stays valid until the size or the depth changes.
    uint8_t* ScanLine(int32_t Row);
    int64_t RowLength() const;

    // Entries of the colour table: 2 for 1 bit, 256 for 8 bits, 0 otherwise.
    int32_t PaletteCount() const;
    // Copies up to Count entries from index Start into Entries; returns how many were copied.
    int32_t GetPaletteEntries(int32_t Start, int32_t Count, TPaletteEntry* Entries) const;
    // Sets up to Count entries from index Start; returns how many were set.
    int32_t SetPaletteEntries(int32_t Start, int32_t Count, const TPaletteEntry* Entries);

    // The canvas drawing on this bitmap, made on first use and owned by it (canvas.h).
    TCanvas& Canvas();

private:
    friend class TCanvas;
    friend class TIECanvas;
    QImage& Image();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
