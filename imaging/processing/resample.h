#pragma once
// Resampling of images.
#include <cstdint>

namespace imaging {

// The resampling filters, with the path that serves each: rfNone takes the nearest pixel;
// rfTriangle .. rfLinear run the kernel engine; rfFastLinear is the fixed-point linear path;
// rfBilinear and rfBicubic the area-coverage paths; rfProjectBW and rfProjectWB project to 1 bit.
enum class TResampleFilter : uint8_t {
    rfNone, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest, rfLinear,
    rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB,
};

} // namespace imaging
