#pragma once
// The spectrum as it is shown to the user: the transform of a copy about a third of the picture's
// size (TIEFtImage::CalcSuitableSourceSize). Zones chosen on it are given in its coordinates and
// scaled to the transform of the picture itself.
#include <cstdint>

namespace imaging {

// The side of the shown spectrum of a Width x Height picture (a power of two, at least 128).
int32_t IEFTDisplaySide(int32_t Width, int32_t Height);
// The factor from shown-spectrum coordinates to those of a transform of side FFTN of that picture.
double IEFTDisplayScale(int32_t Width, int32_t Height, int32_t FFTN);
// A shown-spectrum coordinate in the transform: Trunc(Value x Scale), held to the 32-bit range.
int32_t IEFTScaleToTransform(int32_t Value, double Scale);

} // namespace imaging
