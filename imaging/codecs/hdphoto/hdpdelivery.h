#pragma once
// How the pixels of an HD Photo frame reach a bitmap. The library's format converter turns most of
// the file's pixel formats into one of a few others, never 16 bits a sample or alpha into 24-bit BGR,
// and never high dynamic range into anything but 24-bit RGB or float. So each file format is asked
// for in one the converter reaches (its own where the bitmaps have it) and laid into the bitmap here;
// the bitmap's own conversion then gives the format handed out.
#include "imaging/container/iebase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

class TIEBitmap;

// How the library's rows become the bitmap's.
enum class THDPLayout : uint8_t {
    Copy,         // byte for byte
    Invert,       // every byte inverted: CMYK (the library's 0 is no ink), black and white whose 0 is white
    SwapRB,       // 24-bit RGB to the bitmap's BGR
    DropAlpha8,   // 32-bit BGRA to BGR
    CMYKA8,       // 40-bit CMYK and alpha to the bitmap's CMYK (inverted, alpha dropped)
    Narrow16,     // 16-bit grey, 48-bit RGB or 64-bit RGBA (AskedBits tells) to 8-bit grey or BGR, as the bitmaps narrow
    Widen555,     // 16-bit RGB of 5 bits a sample to 8-bit BGR
    Widen565,     // 16-bit RGB of 5, 6 and 5 bits to 8-bit BGR
    FloatToSRGB,  // 128-bit float RGBA (linear light) to 8-bit BGR through the sRGB curve
};

struct THDPDelivery {
    uint8_t Asked[16];      // the library's pixel format the frame is decoded in
    unsigned AskedBits;     // its bits a pixel
    TIEPixelFormat Laid;    // the bitmap format its rows are laid into
    THDPLayout Layout;
    TIEPixelFormat Result;  // the format handed out (Laid converted when they differ)
};

// For a frame in the library's pixel format Source (16 bytes): with Native, the file's own format
// where the bitmaps have it (8 and 16-bit grey, 48-bit RGB, 32-bit CMYK), else 24-bit RGB, and grey
// of any kind 8-bit grey; black and white stays 1-bit either way, its bits inverted when the file
// says its 0 is white (ZeroIsWhite: the bitmaps' 0 is black). Alpha is not carried.
THDPDelivery HDPDelivery(const uint8_t* Source, bool Native, bool ZeroIsWhite);

// The bytes of a row of Width pixels of Format.
size_t HDPRowLength(TIEPixelFormat Format, int32_t Width);

// Lays Width pixels of the library's row From (in Delivery.Asked) into the bitmap row To (in
// Delivery.Laid).
void HDPLayRow(const THDPDelivery& Delivery, const uint8_t* From, uint8_t* To, int32_t Width);

// Whether the library's own reduced-resolution decode gives a frame of the library's pixel format
// Source, Width x Height pixels, scaled. It does not for a strip no wider or no higher than a
// macroblock (16 pixels): one narrower than the factor keeps its rows unreduced, and across the
// others it gives values far from those of the squares it stands for (the edges' weight). Nor for
// RGBE and CMYK with alpha, whose tone it gets wrong (RGBE twice as bright). Those frames are decoded
// whole and reduced by THDPBoxReduction.
bool HDPLibraryReduces(const uint8_t* Source, int32_t Width, int32_t Height);

// Rows of Width x Height pixels of Format reduced by 2^Shift each way: each pixel of the result the
// mean of its square of source pixels (cut at the picture's right and bottom edges); a 1-bit pixel
// is white where at least half of its square is.
class THDPBoxReduction {
public:
    THDPBoxReduction(TIEPixelFormat Format, int32_t Width, int32_t Height, int Shift);
    // Adds source row Y (rows come in order): true when it completes result row Y >> Shift, which
    // Row() then holds.
    bool Add(int32_t Y, const uint8_t* Row);
    const uint8_t* Row() const { return FRow.data(); }

private:
    int32_t FWidth, FHeight, FReducedWidth;
    int FShift;
    size_t FSamples, FSampleBytes;  // samples a pixel (a bit's pixel: one), bytes a sample (0: bits)
    std::vector<uint32_t> FSums;
    std::vector<uint8_t> FRow;
};

} // namespace imaging
