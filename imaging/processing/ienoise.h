#pragma once
// Filling a picture with Gaussian noise.
#include <cstdint>
#include <functional>

namespace imaging {

class TIEBitmap;

// Uniform numbers in [0, 1).
using TIEUniformSource = std::function<double()>;
// The runtime's generator, seeded differently in every process.
TIEUniformSource IERuntimeUniformSource();

// Replaces every sample of columns x1 .. min(x2, width) - 1 and rows y1 .. min(y2, height) - 1 of
// an ie8g or ie24RGB bitmap (red, green, blue in that order) by clamp(Round(N x 255)), N drawn by
// the polar method with Mean and StdDev as fractions of full scale.
void IEGaussianNoise(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Mean, double StdDev,
                     const TIEUniformSource& Uniform);

} // namespace imaging
