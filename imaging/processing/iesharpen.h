#pragma once
// Sharpening of whole ie24RGB images (other formats are left alone): against the mean of a box
// around each pixel, and the unsharp mask against a Gaussian-blurred copy.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Each channel c := clamp(Trunc((c - mean) x Intensity / 10 + c)), the mean taken over the box of
// Neighbourhood div 2 pixels around the pixel (clipped to the image) without its centre row and
// centre column (0 when nothing is left). Progress Trunc((row + 1) x 100 / (rows - 0.5)) per row.
void IESharpen(TIEBitmap* Bitmap, int32_t Intensity, int32_t Neighbourhood, const TIEProgressEvent& OnProgress,
               void* Sender);

// d := source - blurred (Gaussian of sigma Radius; none for Radius <= 0); where 2 |d| >= Threshold x
// 255 the channel becomes clamp(Round(d x Amount + source)), halves to even. No progress.
void IEUnsharpMask(TIEBitmap* Bitmap, double Radius, double Amount, double Threshold);

} // namespace imaging
