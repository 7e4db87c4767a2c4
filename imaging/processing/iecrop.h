#pragma once
// Cropping an image to an inclusive rectangle, and finding the rectangle to crop to: the box of
// everything that differs from a background colour, or the box inside a border found from the
// brightness profiles of the rows and columns. Pixels are compared as TRGB (GetPixels), so every
// pixel format is accepted.
#include <cstdint>
#include <memory>

#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"

namespace imaging {

class TIEBitmap;

// The box (Left, Top, Right, Bottom), inclusive, that holds every pixel differing from Background
// by more than Tolerance in at least one channel (channels are compared one by one, never
// summed). When nothing differs the box is (0, 0, 0, Height - 1) and AnyDiffers is false.
TRect IEAutoCropBox(TIEBitmap* Bitmap, int32_t Tolerance, TRGB Background, bool& AnyDiffers);

// The box inside the border whose row and column brightness profiles stay outside the band
// |v - mean| < mean / BorderRate. A profile that never enters the band gives an inverted box
// (Left = Width - 1, Right = 0; Top = Height - 1, Bottom = 0). BorderRate must be above 0.
TRect IEAutoCrop2Box(TIEBitmap* Bitmap, double BorderRate);

// A new bitmap holding the inclusive rectangle of Bitmap (palette and alpha channel included); the
// part of the rectangle outside Bitmap is 0 in the image and in the alpha channel. nullptr for an
// inverted rectangle, a size beyond 32 bits or when no storage can be had.
std::unique_ptr<TIEBitmap> IECreateCropCopy(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Bitmap takes Cropped's size, pixels, palette and profile, and its alpha channel the cropped one.
void IEAssignCrop(TIEBitmap* Bitmap, TIEBitmap* Cropped);

} // namespace imaging
