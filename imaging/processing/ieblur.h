#pragma once
// The Gaussian blur of the image library: a separable fixed-point filter (16 fractional bits, at
// most 100 taps on each side of the centre, trimmed to the taps whose weight is not 0). Rows are
// filtered first, then columns gathered into a contiguous buffer; the edges repeat the first and
// last sample of the run.
#include <array>
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

struct TIEGaussianKernel {
    static constexpr int32_t kMaxHalfWidth = 100;
    // Taps kept on each side of the centre, 1..100.
    int8_t HalfWidth = 1;
    // Indexed -100..100 through Value() and Weight(): exp(-(i/Radius)^2/2), unnormalised, and the
    // fixed-point weights Round(Value * 65536 / sum of the values).
    std::array<double, 2 * kMaxHalfWidth + 1> Values{};
    std::array<int32_t, 2 * kMaxHalfWidth + 1> Weights{};

    double Value(int32_t i) const { return Values[static_cast<size_t>(i + kMaxHalfWidth)]; }
    int32_t Weight(int32_t i) const { return Weights[static_cast<size_t>(i + kMaxHalfWidth)]; }
};

// Radius is the standard deviation in pixels and must be above 0 (the blurs never build a kernel
// for anything else).
void IEBuildGaussianKernel(TIEGaussianKernel& Kernel, double Radius);
// One pass over Count samples (bytes, or TRGB pixels for the 24-bit pass). Src and Dst are
// different buffers.
void IEGaussianBlurRow8(const TIEGaussianKernel& Kernel, const uint8_t* Src, uint8_t* Dst, int32_t Count);
void IEGaussianBlurRow24(const TIEGaussianKernel& Kernel, const TRGB* Src, TRGB* Dst, int32_t Count);

// Blurs the whole image in place: ie8g and ie24RGB only, other formats are left as they are; a
// Radius of 0 or below does nothing. Progress Trunc(step * 100 / (Width + Height)) after each row
// and each column when OnProgress is set.
void IEGaussianBlur(TIEBitmap* Bitmap, void* Sender, double Radius, const TIEProgressEvent& OnProgress);
// Blurs the inclusive rectangle x1..x2, y1..y2 (each clamped into the image) of an ie8g image in
// place; pixels outside the rectangle are neither read nor written. Other formats: nothing.
void IEGaussianBlurGray(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius);

} // namespace imaging
