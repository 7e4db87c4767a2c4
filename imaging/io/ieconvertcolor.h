#pragma once
// The library's default row converter between colour-space layouts: the initial value of the settings'
// ConvertColorFunction, through which the JPEG, TIFF and other codecs convert rows.
#include "imaging/container/iebase.h"

#include <cstdint>

namespace imaging {

class TIOParamsVals;

// With the settings' EnableCMS, IOParams given and an input profile that is open, not yet applied and
// fits InputColorSpace, and an open output profile, the row goes through the input profile's transform
// to the output profile. The input profile is IOParams' InputICCProfile, or its DefaultICCProfile when
// the file brought no valid profile.
// Otherwise by layouts: RGB, BGR, Gray8, CMYK, CMYK6, CIELab, RGB48, RGB48_SE and YCbCr to BGR; BGR to
// CMYK, CIELab and Gray8 (weighted by the settings' grey coefficients). Any other pair leaves the
// output row as it was.
void IEDefaultConvertColor(const void* InputScanline, TIEColorSpace InputColorSpace, void* OutputScanline,
                           TIEColorSpace OutputColorSpace, int32_t ImageWidth, TIOParamsVals* IOParams);

} // namespace imaging
