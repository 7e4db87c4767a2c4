#pragma once
// TIEFtImage: the two-dimensional discrete Fourier transform of a picture, one complex plane per
// colour channel (or one for grey), with the zero frequency moved to the centre of the plane. The
// caller may edit the frequencies, render the spectrum as a picture and transform back.
//
// The transform is our own radix-2 FFT (split real and imaginary rows, precomputed twiddles):
// X[k] = (1/sqrt(N)) sum_n x[n] e^(d 2 pi i k n / N), d = -1 forward and +1 back, applied to every
// row and then every column of the N x N square the picture is centred in.
#include <cstdint>
#include <vector>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;
class TIEMask;

enum class TIEFtImageType : uint8_t { ieitUnknown, ieitRGB, ieitGrayscale };

// Pointers to one frequency's values in every plane the transform holds (nullptr for a plane it
// does not have); they stay valid until the planes are rebuilt or freed.
struct TIEComplexColor {
    float* real_Red = nullptr;
    float* imag_Red = nullptr;
    float* real_Blue = nullptr;
    float* imag_Blue = nullptr;
    float* real_Green = nullptr;
    float* imag_Green = nullptr;
    float* imag_gray = nullptr;
    float* real_gray = nullptr;
};

class TIEFtImage {
public:
    TIEFtImage() = default;
    TIEFtImage(const TIEFtImage&) = delete;
    TIEFtImage& operator=(const TIEFtImage&) = delete;
    // Deep copy of Source's planes and placement.
    void Assign(const TIEFtImage& Source);

    // A source size about a third of the original's, the larger side at least 128.
    static void CalcSuitableSourceSize(int32_t OrigWidth, int32_t OrigHeight, int32_t& NewWidth, int32_t& NewHeight);
    // The smallest power of two not below the larger side.
    static void CalcFFTImageSize(int32_t ImageWidth, int32_t ImageHeight, int32_t& FFTImageWidthHeight);

    // Transforms an ie24RGB picture (other formats and ieitUnknown build nothing). A picture whose
    // larger side is below 4 pixels builds nothing either: the type stays ieitUnknown.
    void BuildFT(TIEBitmap* fOrigBitmap, TIEFtImageType ImageType);
    // The spectrum (log magnitude stretched to 0..255) into Bitmap, reallocated N x N ie24RGB.
    void GetFTImage(TIEBitmap* Bitmap);
    // The picture transformed back, its magnitude stretched to 0..255, into Bitmap (reallocated to
    // the source size, ie24RGB; black when nothing was built).
    void BuildBitmap(TIEBitmap* Bitmap);
    // x and y must lie within 0 .. N - 1.
    TIEComplexColor GetComplexImage(int32_t x, int32_t y);

    // Frequency editing; distances are Trunc(sqrt((x - c)^2 + (y - c)^2)) from c = N div 2.
    void HiPass(int32_t radius);  // zeroes everything within radius of the centre
    void LoPass(int32_t radius);  // zeroes everything beyond radius
    // The inclusive rectangle (clipped to the plane) takes vreal + i vimag.
    void ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float vreal, float vimag);
    // The points of the mask's box whose mask value is above 0.
    void ClearZone(TIEMask* mask, float vreal, float vimag);

    TIEFtImageType Imagetype() const { return fImageType; }
    int32_t ComplexWidth() const { return FFTN; }
    int32_t ComplexHeight() const { return FFTN; }
    TIEProgressEvent OnProgress;

    // One plane: N rows of 2N floats, each row N real parts then N imaginary parts.
    using TPlane = std::vector<float>;
    // The one-dimensional transform of n reals followed by n imaginaries at row, in place
    // (n a power of two, direction -1 or +1). Exposed for tests of the arithmetic.
    static void Transform1D(float* row, int32_t n, int direction);

private:
    void InitTables(int32_t n);
    void Transform1DRow(float* re, float* im, int direction) const;
    // Rows then columns; progress for plane c of count.
    void Transform2D(TPlane& plane, int direction, int32_t c, int32_t count, void* Sender);
    void ForwardTransform(TPlane& plane, TIEBitmap* work, int channel, int32_t c, int32_t count);
    std::vector<TPlane*> Planes();
    template <typename Visit> void ForEachValue(Visit visit);

    // Twiddles cos/sin(2 pi k / N) for k < N / 2, and the bit-reversal permutation.
    std::vector<float> fCos, fSin;
    std::vector<int32_t> fBitRev;
    int32_t FFTN = 0;
    bool NORMALIZE = false;
    TPlane fftr, fftg, fftb, fftgray;  // empty when missing
    int32_t fOX = 0, fOY = 0;
    int32_t fOrigBitmapWidth = 0, fOrigBitmapHeight = 0;
    TIEFtImageType fImageType = TIEFtImageType::ieitUnknown;
};

} // namespace imaging
