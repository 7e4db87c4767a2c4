#pragma once
// How the pixels of an HD Photo frame reach a bitmap. The library's format converter turns most of
// the file's pixel formats into one of a few others, never 16 bits a sample or alpha into 24-bit BGR,
// and never high dynamic range into anything but 24-bit RGB or float. So each file format is asked
// for in one the converter reaches (its own where the bitmaps have it) and laid into the bitmap here;
// the bitmap's own conversion then gives the format handed out.
#include "imaging/container/iebase.h"

#include <cstddef>
#include <cstdint>

namespace imaging {

class TIEBitmap;

// How the library's rows become the bitmap's.
enum class THDPLayout : uint8_t {
    Copy,         // byte for byte
    Invert,       // every byte inverted: CMYK (the library's 0 is no ink), black and white whose 0 is white
    SwapRB,       // 24-bit RGB to the bitmap's BGR
    DropAlpha8,   // 32-bit BGRA to BGR
    CMYKA8,       // 40-bit CMYK and alpha to the bitmap's CMYK (inverted, alpha dropped)
    Narrow16,     // 16-bit grey, 48-bit RGB or 64-bit RGBA (AskedBits tells) to 8-bit BGR, as the bitmaps narrow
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
// where the bitmaps have it (8 and 16-bit grey, 48-bit RGB, 32-bit CMYK), else 24-bit RGB; black and
// white stays 1-bit either way, its bits inverted when the file says its 0 is white (ZeroIsWhite: the
// bitmaps' 0 is black). Alpha is not carried.
THDPDelivery HDPDelivery(const uint8_t* Source, bool Native, bool ZeroIsWhite);

// The bytes of a row of Width pixels of Format.
size_t HDPRowLength(TIEPixelFormat Format, int32_t Width);

// Lays Width pixels of the library's row From (in Delivery.Asked) into the bitmap row To (in
// Delivery.Laid).
void HDPLayRow(const THDPDelivery& Delivery, const uint8_t* From, uint8_t* To, int32_t Width);

} // namespace imaging
