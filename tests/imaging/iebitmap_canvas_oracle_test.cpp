// Drawing a picture with an alpha channel scaled onto a canvas, against ImageMagick doing the same
// job: the colour and the alpha resized apart with the same Lanczos filter (as the renderer does),
// then the colour laid over the same background through the alpha as a mask. The picture is the
// drawing benchmark's at a quarter of its size (the full 6000 x 4000 is slow under the sanitizers),
// scaled by the same factors (0.32 x 0.27) onto a 480 x 270 canvas. Skipped without "convert".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/alphapicture.h"
#include "bench/benchphoto.h"
#include "imaging/container/iebitmap.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "tempfolder.h"

using namespace imaging;

namespace {

constexpr int32_t kSrcW = 1500, kSrcH = 1000, kDstW = 480, kDstH = 270;

// The background: a gradient, so that a misplaced or mirrored drawing shows.
TRGB Background(int x, int y) {
    return TRGB{static_cast<uint8_t>(y * 255 / (kDstH - 1)), 128, static_cast<uint8_t>(x * 255 / (kDstW - 1))};
}

bool WritePNM(const std::string& path, TIEBitmap& b, bool grey) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const int32_t w = b.GetWidth(), h = b.GetHeight();
    std::fprintf(f, "%s\n%d %d\n255\n", grey ? "P5" : "P6", w, h);
    std::string row;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = b.GetScanLine(y);
        row.clear();
        for (int32_t x = 0; x < w; ++x) {
            if (grey) {
                row.push_back(static_cast<char>(s[x]));
            } else {
                const TRGB c = reinterpret_cast<const TRGB*>(s)[x];
                row += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
            }
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

class CanvasOracle : public TempFolderTest {};

} // namespace

TEST_F(CanvasOracle, ScaledDrawingWithAlphaMatchesImageMagick) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert not installed";
    TIEBitmap picture;
    MakeAlphaPicture(picture, kSrcW, kSrcH);
    TIEBitmap background(kDstW, kDstH, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < kDstH; ++y)
        for (int32_t x = 0; x < kDstW; ++x) background.SetPixels_ie24RGB(x, y, Background(x, y));

    // Ours: the canvas of a system bitmap showing the background.
    platform::TBitmap device;
    device.SetPixelFormat(platform::TPixelFormat::pf24bit);
    device.SetSize(kDstW, kDstH);
    for (int32_t y = 0; y < kDstH; ++y)
        for (int32_t x = 0; x < kDstW; ++x) reinterpret_cast<TRGB*>(device.ScanLine(y))[x] = Background(x, y);
    picture.RenderToCanvasWithAlpha(&device.Canvas(), 0, 0, kDstW, kDstH, 0, 0, kSrcW, kSrcH, 255,
                                    TResampleFilter::rfLanczos3);

    // ImageMagick's.
    const std::string dir = fFolder;
    ASSERT_TRUE(WritePNM(dir + "colour.ppm", picture, false));
    ASSERT_TRUE(WritePNM(dir + "alpha.pgm", *picture.GetAlphaChannel(), true));
    ASSERT_TRUE(WritePNM(dir + "background.ppm", background, false));
    const std::string size = std::to_string(kDstW) + "x" + std::to_string(kDstH) + "!";
    const std::string cmd = "cd '" + dir + "' && convert colour.ppm -filter Lanczos -resize " + size +
                            " colour_small.ppm && convert alpha.pgm -filter Lanczos -resize " + size +
                            " alpha_small.pgm && convert background.ppm colour_small.ppm alpha_small.pgm "
                            "-composite -depth 8 expected.ppm";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    TIEBitmap expected;
    ASSERT_TRUE(ReadPPM((dir + "expected.ppm").c_str(), expected));
    ASSERT_EQ(expected.GetWidth(), kDstW);
    ASSERT_EQ(expected.GetHeight(), kDstH);

    // Tolerance, from what the two tools do differently: their Lanczos weights and the rounding of
    // three 8-bit intermediates (colour, alpha, result) leave a channel within 5 of the other, about
    // half a value apart on average and with no bias; a systematic error (an alpha weight that falls
    // short, a row or column off, opacity applied twice) moves the signed mean or the mean.
    double sum = 0, signedSum = 0;
    int worst = 0, over3 = 0;
    for (int32_t y = 0; y < kDstH; ++y) {
        const auto* ours = reinterpret_cast<const TRGB*>(device.ScanLine(y));
        const auto* theirs = reinterpret_cast<const TRGB*>(expected.GetScanLine(y));
        for (int32_t x = 0; x < kDstW; ++x) {
            for (const int d : {ours[x].r - theirs[x].r, ours[x].g - theirs[x].g, ours[x].b - theirs[x].b}) {
                sum += std::abs(d);
                signedSum += d;
                worst = std::max(worst, std::abs(d));
                over3 += std::abs(d) > 3;
            }
        }
    }
    const double channels = 3.0 * kDstW * kDstH;
    EXPECT_LT(sum / channels, 0.75);
    EXPECT_LT(std::abs(signedSum / channels), 0.1);
    EXPECT_LE(worst, 8);
    EXPECT_LT(over3, channels / 1000);
}
