#pragma once
// The luminance-histogram median filter: noise removal, sharpening against the window's typical
// colour, and edge extraction. It never sorts: each row slides a 256-bin histogram of the window's
// luminances one column at a time and moves three quantile levels by what entered and left below
// them, so a pixel costs a few counter updates plus one look at its neighbours.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

enum class TIEMedFilType : uint8_t { mfMedianFilter = 0, mfSharpen = 1, mfEdgeExtract = 2 };

// Luminance of the filter: (54 red + 182 green + 20 blue) shr 8.
constexpr int32_t IEMedianLuminance(TRGB p) { return (54 * p.r + 182 * p.g + 20 * p.b) >> 8; }

// Filters a whole ie24RGB image in place (other formats, and windows without neighbours, are left
// alone). Windows of 2 x (size div 2) + 1 pixels; N = WindowX x WindowY as given. The first and last
// WindowY div 2 rows, the first WindowX div 2 + 1 columns and the last WindowX div 2 columns are
// copied (white for edge extraction). Sharpening with Multiplier 109 has no finite gain (the
// window's weight equals N): each channel then takes the gain's limit from below, 255 above the
// window's typical colour, 0 below it, itself plus the brightness offset when equal.
// Progress Trunc(row / height x 100) + 1 for every border row and every tenth filtered row.
void IEMedianFilter(TIEBitmap* Bitmap, int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                    int32_t Multiplier, int32_t Threshold, TIEMedFilType MedianOp, const TIEProgressEvent& OnProgress,
                    void* Sender);

} // namespace imaging
