#pragma once
// The portable bitmap family (PBM, PGM, PPM: text and binary forms) and the wireless bitmap (WBMP,
// type 0): readers, writers and the netpbm content test.
#include "imaging/container/iebase.h"

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Reads one P1 to P6 image (only the parameters when Preview); header comments go to
// PXM_Comments. A bad header, a maximum value of 0 or above 65535, or a raster that ends early
// sets the abort flag.
void ReadPXMStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview);
// Writes P4 (1 bit), P5 (8 or 16-bit grey; 16 for a 16-bit grey picture) or P6 (8 or 16 bits a
// sample) as IOParams and the pixel format ask, with PXM_Comments in the header. A combination it cannot write, or a short write, sets the
// abort flag.
void WritePXMStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// Whether the stream starts with a netpbm header of a positive size; the position is kept.
bool IsPXM(platform::TStream& Stream);

// Reads a type-0 wireless bitmap; a bad header or rows that end early set the abort flag.
void ReadWBMPStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    bool Preview);
// The longest side a wireless bitmap is written with.
inline constexpr int32_t kWBMPMaxSide = 255;
// Writes the bitmap as a 1-bit wireless bitmap, no side longer than kWBMPMaxSide (a larger image is
// cut to that size at its top-left corner). A short write sets the abort flag.
void WriteWBMPStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// Put the netpbm and wireless-bitmap rows into the codec table.
void IERegisterPnmCodecs();

} // namespace imaging
