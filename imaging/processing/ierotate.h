#pragma once
// Mirroring and nearest-pixel rotation of a TIEBitmap, for every pixel format, and the turning of a
// picture upright from its Exif orientation. Every routine changes the bitmap in place; its alpha
// channel is left alone (TIEBitmap::RotateEx and Flip treat it).
#include "imaging/container/iebitmap.h"
#include "imaging/processing/rotate.h"

#include <cstdint>

namespace imaging {

// The byte holding 1-bit pixel Index masked with its bit (most significant bit first): non-zero
// exactly when the pixel is set (128 for index 0).
int32_t IEGetBit(const uint8_t* Row, uint32_t Index);
void IESetBit(uint8_t* Row, uint32_t Index, bool Value);

// Mirrors left to right or top to bottom.
void IEFlipBitmap(TIEBitmap* Bitmap, TFlipDir Dir);

// The angle reduced to (-180, 180] degrees, so that 360, 450 and -270 are recognised as the exact
// turns they are.
double IEReduceAngle(double Angle);

// Rotates by Angle degrees counter-clockwise to the nearest pixel. Whole multiples of 90 degrees
// move pixels exactly; other angles give the rotated bounds with Background (a TColor; 0 for 1-bit
// images) where no source pixel lands. Progress goes to OnProgress with Sender when assigned.
void IERotateNoAntialias(TIEBitmap* Bitmap, TColor Background, void* Sender, const TIEProgressEvent& OnProgress,
                         double Angle);

// Nearest-pixel rotation of an ie1g image (Background is the bit of uncovered pixels) and of an
// ie8g or ie8p image (Background is their byte; other formats are left alone). 90, -90, 270, 180
// and -180 are exact turns; any other angle, 0 included, samples with sine and cosine kept to four
// decimals, as the 1-bit paths always have.
void IERotate1BitNearest(TIEBitmap* Bitmap, bool Background, void* Sender, const TIEProgressEvent& OnProgress,
                         double Angle);
void IERotateGrayNearest(TIEBitmap* Bitmap, int32_t Background, double Angle);

// Turns a picture stored with Exif orientation Orientation (1..8) upright; other values do nothing.
void IEApplyExifOrientation(TIEBitmap* Bitmap, int32_t Orientation);
// The same for a decode, answering its stop: the turn of the pixels asks IEAbortingOrStopAsked
// (Progress's abort flag and the thread's decode stop) between its blocks of work. False when it
// answered true: the turn then ended at once, the picture and its alpha channel are left as stored,
// and the abort flag is set.
bool IEApplyExifOrientation(TIEBitmap* Bitmap, int32_t Orientation, TProgressRec& Progress);

} // namespace imaging
