#pragma once
// Automatic enhancement of whole ie24RGB images (other formats are left alone): colour equalisation
// on a reduced copy carried back to full size, multi-scale retinex with colour restoration, luminance
// adaptation at two scales, and sharpening weighted by an edge map. Each reports absolute stage
// values as progress (see the functions).
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Automatic colour equalisation. The reduced copy is Width div k x Height div k with k =
// Trunc(Width / SubsampledSize), at least 1 (also for a SubsampledSize below 1). Its cost grows with
// the square of the reduced pixel count. Progress Trunc(50 x row / reduced height), then 50 +
// Trunc(50 x y / height), each only when it changes.
void IEAutoEnhanceACE(TIEBitmap* Bitmap, int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neighbour,
                      const TIEProgressEvent& OnProgress, void* Sender);

// Multi-scale retinex with colour restoration, on the luminance only when Luminance. Progress 0,
// 10, 20 + Trunc(50 i / ScaleCount) per scale, 80, 90, 100. Nothing for a ScaleCount below 1.
void IEAutoEnhanceRetinex(TIEBitmap* Bitmap, int32_t ScaleCount, int32_t ScaleCurve, double Variance,
                          int32_t ScaleHigh, bool Luminance, const TIEProgressEvent& OnProgress, void* Sender);

// Luminance adaptation at sigma 3 and 1.5 with the output gamma Gamma, then the saturation pass
// with factor Saturation / 100. Progress advances by 9 per stage.
void IEAutoEnhanceAdaptation(TIEBitmap* Bitmap, double Gamma, int32_t Saturation, const TIEProgressEvent& OnProgress,
                             void* Sender);

// The sharpening step of automatic sharpening: EdgeMap (ie8g, the image's size) weighs the local
// intensity Round((255 - e) / 255 x Intensity) of each pixel against the mean of its 5 x 5 window
// without its centre row and column. Progress Trunc(100 x y / height) per row.
void IEAutoSharpByEdges(TIEBitmap* Bitmap, TIEBitmap* EdgeMap, int32_t Intensity, const TIEProgressEvent& OnProgress,
                        void* Sender);

} // namespace imaging
