// glimmerbench fft: the forward Fourier transform of a picture, its complex planes written out.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/iefft.h"

using namespace imaging;

// fft IN.ppm OUT.raw: the red, green and blue planes, each row its reals then its imaginaries (float).
void FFTCommand(const std::vector<std::string>& a) {
    if (a.size() != 2) throw std::runtime_error("usage: glimmerbench fft IN.ppm OUT.raw");
    TIEBitmap b;
    b.SetMinFileSize(kBenchInMemory);
    if (!ReadPPM(a[0].c_str(), b)) throw std::runtime_error(a[0] + ": cannot be read as a binary PPM");
    TIEFtImage ft;
    ft.BuildFT(&b, TIEFtImageType::ieitRGB);
    FILE* f = std::fopen(a[1].c_str(), "wb");
    if (f == nullptr) throw std::runtime_error(a[1] + ": cannot be written");
    const auto n = static_cast<size_t>(ft.ComplexWidth());
    bool ok = true;
    for (int plane = 0; plane < 3 && ok; ++plane)
        for (int32_t y = 0; y < ft.ComplexHeight() && ok; ++y) {
            const TIEComplexColor c = ft.GetComplexImage(0, y);
            const float* row = plane == 0 ? c.real_Red : plane == 1 ? c.real_Green : c.real_Blue;
            ok = std::fwrite(row, sizeof(float), 2 * n, f) == 2 * n;  // reals, then imaginaries
        }
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error(a[1] + ": cannot be written");
}
