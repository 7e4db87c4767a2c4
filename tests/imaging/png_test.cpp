// The PNG reader and writer: lossless round trips of every pixel format, the palette and grey
// output choices, text, resolution, damaged input, and the corpus against ImageMagick's decoding.
#include "imaging/codecs/ico/ieico.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/png/pngchunklist.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ielibrary.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/params/ioparamsbyname.h"
#include "platform/graphics/graphicerror.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include "inflatecount.h"
#include "pngmaker.h"
#include "common/pngchunks.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace imaging;
using PF = TIEPixelFormat;

namespace {

struct TResult {
    bool aborted = false;
    int32_t lastPercent = -1;
    int32_t reports = 0;
};

TResult Write(platform::TStream& out, TIEBitmap& bmp, TIOParamsVals& params, const TIEMask* mask = nullptr) {
    TResult r;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    progress.fOnProgress = [&r](void*, int32_t per) {
        r.lastPercent = per;
        ++r.reports;
    };
    WritePNGStream(out, &bmp, params, progress, mask);
    r.aborted = aborting;
    return r;
}

TResult Read(platform::TStream& in, TIEBitmap& bmp, TIOParamsVals& params, bool preview = false) {
    TResult r;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ReadPNGStream(in, &bmp, params, progress, preview);
    r.aborted = aborting;
    return r;
}

// Writes Src and reads the file back into Back and Dst; false (with the test failed) when either
// side aborts.
bool SaveAndLoad(TIEBitmap& Src, TIOParamsVals& Params, const TIEMask* Mask, TIOParamsVals& Back, TIEBitmap& Dst) {
    platform::TMemoryStream stream;
    if (Write(stream, Src, Params, Mask).aborted) {
        ADD_FAILURE() << "write aborted";
        return false;
    }
    stream.SetPosition(0);
    if (Read(stream, Dst, Back).aborted) {
        ADD_FAILURE() << "read aborted";
        return false;
    }
    return true;
}

// A deterministic pattern that uses the whole range of every sample.
void FillPattern(TIEBitmap& bmp) {
    const int32_t w = bmp.GetWidth(), h = bmp.GetHeight();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = static_cast<uint32_t>(x * 37 + y * 101 + x * y * 13);
            switch (bmp.GetPixelFormat()) {
                case PF::ie1g: bmp.SetPixels_ie1g(x, y, (v >> 2) & 1); break;
                case PF::ie8g:
                case PF::ie8p: bmp.SetPixels_ie8(x, y, static_cast<uint8_t>(v)); break;
                case PF::ie16g: bmp.SetPixels_ie16g(x, y, static_cast<uint16_t>(v * 2654435761u >> 16)); break;
                default:
                    bmp.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 3),
                                                     static_cast<uint8_t>(v * 7)});
            }
        }
    if (bmp.GetPixelFormat() == PF::ie8p)
        for (int i = 0; i < 256; ++i)
            bmp.SetPalette(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
}

// Every pixel (and the palette of ie8p, and the alpha when asked) equal.
void ExpectSamePixels(TIEBitmap& a, TIEBitmap& b, bool alpha) {
    ASSERT_EQ(a.GetPixelFormat(), b.GetPixelFormat());
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    const int32_t w = a.GetWidth(), h = a.GetHeight();
    int mismatches = 0;
    for (int32_t y = 0; y < h && mismatches < 5; ++y)
        for (int32_t x = 0; x < w && mismatches < 5; ++x) {
            bool same = true;
            switch (a.GetPixelFormat()) {
                case PF::ie1g: same = a.GetPixels_ie1g(x, y) == b.GetPixels_ie1g(x, y); break;
                case PF::ie8g:
                case PF::ie8p: same = a.GetPixels_ie8(x, y) == b.GetPixels_ie8(x, y); break;
                case PF::ie16g: same = a.GetPixels_ie16g(x, y) == b.GetPixels_ie16g(x, y); break;
                default: same = a.GetPixels_ie24RGB(x, y) == b.GetPixels_ie24RGB(x, y);
            }
            if (alpha) same = same && a.GetAlphaChannel()->GetPixels_ie8(x, y) == b.GetAlphaChannel()->GetPixels_ie8(x, y);
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
            }
        }
    if (a.GetPixelFormat() == PF::ie8p) {
        for (int i = 0; i < 256; ++i) EXPECT_EQ(a.GetPalette(i), b.GetPalette(i)) << "palette entry " << i;
    }
}

// The grey and alpha samples of a 16-bit grey-with-alpha PNG, as stored; empty for another kind.
std::vector<uint16_t> GreyAlpha16Samples(const std::vector<uint8_t>& File) {
    struct TSource {
        const std::vector<uint8_t>* bytes;
        size_t at = 0;
    } source{&File};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint16_t> samples;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, [](png_structp p, png_bytep data, size_t length) {
            auto* s = static_cast<TSource*>(png_get_io_ptr(p));
            if (s->at + length > s->bytes->size()) png_error(p, "short");
            std::copy_n(s->bytes->data() + s->at, length, data);
            s->at += length;
        });
        png_read_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY_ALPHA && png_get_bit_depth(png, info) == 16) {
            std::vector<uint8_t> row(size_t{w} * 4);
            for (png_uint_32 y = 0; y < h; ++y) {
                png_read_row(png, row.data(), nullptr);
                for (size_t i = 0; i < row.size(); i += 2) samples.push_back(static_cast<uint16_t>(row[i] << 8 | row[i + 1]));
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return samples;
}

std::unique_ptr<TIEMask> MaskOf(int32_t w, int32_t h, auto alphaAt) {
    auto mask = std::make_unique<TIEMask>();
    mask->AllocateBits(w, h, 8);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) mask->SetPixel(x, y, alphaAt(x, y));
    mask->SyncFull();
    return mask;
}

TEST(PngCodec, SaveAndLoadAreLosslessForEveryPixelFormat) {
    struct Case {
        const char* name;
        PF format;
        int32_t spp, bps;
        bool interlaced, alpha;
    } cases[] = {
        {"1-bit grey", PF::ie1g, 1, 1, false, false},
        {"8-bit grey", PF::ie8g, 1, 8, false, false},
        {"16-bit grey keeps both bytes", PF::ie16g, 1, 16, false, false},
        {"palette", PF::ie8p, 1, 8, false, false},
        {"24-bit colour", PF::ie24RGB, 3, 8, false, false},
        {"24-bit colour with alpha", PF::ie24RGB, 3, 8, false, true},
        {"interlaced colour with alpha", PF::ie24RGB, 3, 8, true, true},
        {"interlaced 16-bit grey", PF::ie16g, 1, 16, true, false},
        {"interlaced 1-bit grey", PF::ie1g, 1, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap src(37, 23, c.format);  // odd sizes: partial bytes and uneven Adam7 passes
        FillPattern(src);
        std::unique_ptr<TIEMask> mask;
        if (c.alpha) mask = MaskOf(37, 23, [](int32_t x, int32_t y) { return (x * 7 + y * 3) % 256; });
        TIOParamsVals params;
        params.SamplesPerPixel = c.spp;
        params.BitsPerSample = c.bps;
        params.PNG_Interlaced = c.interlaced;
        platform::TMemoryStream stream;
        ASSERT_FALSE(Write(stream, src, params, mask.get()).aborted);
        if (c.alpha) {
            auto* a = src.GetAlphaChannel();
            for (int32_t y = 0; y < 23; ++y)
                for (int32_t x = 0; x < 37; ++x) a->SetPixels_ie8(x, y, static_cast<uint8_t>(mask->GetPixel(x, y)));
        }

        stream.SetPosition(0);
        TIOParamsVals back;
        back.IsNativePixelFormat = true;
        TIEBitmap dst;
        ASSERT_FALSE(Read(stream, dst, back).aborted);
        ExpectSamePixels(src, dst, c.alpha);
        EXPECT_EQ(back.PNG_Interlaced, c.interlaced);
    }
}

// Grey and palette output of images that carry transparency: every opaque pixel keeps its colour,
// every pixel that is not fully opaque becomes fully transparent.
// Grey or palette output (SamplesPerPixel 1) of a transparent picture keeps every alpha level and
// the colour of every pixel that shows: a palette with an alpha per entry while the colours and
// their alphas fit, else grey with alpha for a grey picture, else RGBA.
TEST(PngCodec, TransparentGreyOrPaletteOutputKeepsEveryAlphaLevel) {
    struct Case {
        const char* name;
        PF format;
        int32_t w, h;
        bool binary;          // alpha 0 and 255 only
        int32_t bps;          // BitsPerSample asked
        int32_t wantSamples;  // SamplesPerPixel read back: 1 palette, 2 grey and alpha, 4 RGBA
        int32_t wantBps;      // BitsPerSample read back
    } cases[] = {
        {"palette image", PF::ie8p, 16, 8, false, 8, 1, 8},
        {"grey image", PF::ie8g, 16, 8, false, 8, 1, 8},
        {"few-colour 24-bit image", PF::ie24RGB, 16, 8, false, 8, 1, 8},
        {"few-colour 24-bit image, depth 2 asked", PF::ie24RGB, 16, 8, false, 2, 1, 8},
        {"all-or-nothing alpha", PF::ie8g, 16, 8, true, 8, 1, 8},
        {"grey of more levels than a palette holds", PF::ie8g, 64, 32, false, 8, 2, 8},
        {"16-bit grey", PF::ie16g, 64, 32, false, 16, 2, 16},
        {"colours of more than a palette holds", PF::ie24RGB, 64, 32, false, 8, 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap src(c.w, c.h, c.format);
        FillPattern(src);
        if (c.format == PF::ie24RGB && c.w == 16)  // twelve colours
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x)
                    src.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x % 4 * 60), static_cast<uint8_t>(y % 3 * 90), 7});
        if (c.format == PF::ie8p)
            for (int32_t x = 0; x < 16; ++x) src.SetPixels_ie8(x, 0, static_cast<uint8_t>(x));  // entry 0 used too
        auto mask = MaskOf(c.w, c.h, [&](int32_t x, int32_t y) {
            const int32_t band = (x + y) % 4;
            return band == 0 ? 0 : band == 3 ? 255 : c.binary ? 255 : band * 85;
        });
        TIOParamsVals params;
        params.SamplesPerPixel = 1;
        params.BitsPerSample = c.bps;
        params.PNG_Background = TRGB{1, 2, 3};
        TIOParamsVals back;
        TIEBitmap dst;
        ASSERT_TRUE(SaveAndLoad(src, params, mask.get(), back, dst));
        ASSERT_EQ(dst.GetPixelFormat(), PF::ie24RGB);
        ASSERT_TRUE(dst.HasAlphaChannel());
        EXPECT_EQ(back.SamplesPerPixel, c.wantSamples);
        EXPECT_EQ(back.BitsPerSample, c.wantBps);
        if (c.wantSamples == 1) EXPECT_EQ(back.ColorMap()[0], (TRGB{1, 2, 3})) << "entry 0 is the background";
        int wrong = 0;
        for (int32_t y = 0; y < c.h && wrong < 5; ++y)
            for (int32_t x = 0; x < c.w && wrong < 5; ++x) {
                const uint8_t alpha = static_cast<uint8_t>(mask->GetPixel(x, y));
                TRGB want = src.GetPixels(x, y);
                if (c.format == PF::ie16g) {
                    const auto v = static_cast<uint8_t>(src.GetPixels_ie16g(x, y) >> 8);
                    want = TRGB{v, v, v};
                }
                const bool same = dst.GetAlphaChannel()->GetPixels_ie8(x, y) == alpha &&
                                  (alpha == 0 || dst.GetPixels_ie24RGB(x, y) == want);
                if (!same) ADD_FAILURE() << "pixel " << x << "," << y << " alpha " << int(alpha), ++wrong;
            }
    }

    // 16-bit grey keeps all its bits (the library reads 8 of them): its samples as libpng gives them.
    TIEBitmap grey(64, 32, PF::ie16g);
    FillPattern(grey);
    auto mask = MaskOf(64, 32, [](int32_t x, int32_t) { return x % 3 * 100; });
    TIOParamsVals params;
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 16;
    platform::TMemoryStream stream;
    ASSERT_FALSE(Write(stream, grey, params, mask.get()).aborted);
    const std::vector<uint16_t> samples = GreyAlpha16Samples(stream.Data());
    ASSERT_EQ(samples.size(), size_t{64} * 32 * 2);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const size_t at = (static_cast<size_t>(y) * 64 + x) * 2;
            ASSERT_EQ(samples[at], grey.GetPixels_ie16g(x, y)) << x << "," << y;
            ASSERT_EQ(samples[at + 1], x % 3 * 100 * 257) << x << "," << y;
        }
}

TEST(PngCodec, GreyOutputChoices) {
    struct Case {
        const char* name;
        bool greyImage;
        int32_t bps;
        int32_t wantBps;    // BitsPerSample read back
        bool wantPalette;
    } cases[] = {
        {"grey 24-bit image as 8-bit grey", true, 8, 8, false},
        {"grey 24-bit image as 16-bit grey", true, 16, 16, false},
        {"depth 4 is written as 8", true, 4, 8, false},
        {"few colours as palette", false, 8, 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap src(9, 5, PF::ie24RGB);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 9; ++x) {
                const auto v = static_cast<uint8_t>(x * 28 + y);
                src.SetPixels_ie24RGB(x, y, c.greyImage ? TRGB{v, v, v} : TRGB{v, 0, static_cast<uint8_t>(255 - v)});
            }
        TIOParamsVals params;
        params.SamplesPerPixel = 1;
        params.BitsPerSample = c.bps;
        TIOParamsVals back;
        TIEBitmap dst;
        ASSERT_TRUE(SaveAndLoad(src, params, nullptr, back, dst));
        EXPECT_EQ(params.BitsPerSample, c.wantBps);
        EXPECT_EQ(back.BitsPerSample, c.wantBps);
        EXPECT_EQ(back.ColorMapCount() > 0, c.wantPalette);
        EXPECT_FALSE(dst.HasAlphaChannel());
        ExpectSamePixels(src, dst, false);
    }
}

// 1-bit output of a picture in two colours keeps both colours, however dark both are: black and
// white as 1-bit grey, any other two as a two-entry palette at one bit (a scaled copy of a two-colour
// palette picture must not turn black and white); other pictures go through the ordinary conversion.
TEST(PngCodec, OneBitOutputOfTwoColours) {
    struct Case {
        const char* name;
        TRGB first, second;
        bool wantPalette;
    } cases[] = {
        {"two dark colours", TRGB{0, 0, 90}, TRGB{70, 0, 0}, true},  // blue, green, red: grey levels 19 and 6
        {"blue and sky blue", TRGB{255, 64, 64}, TRGB{255, 170, 102}, true},
        {"white and black", TRGB{255, 255, 255}, TRGB{0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap src(11, 3, PF::ie24RGB);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 11; ++x) src.SetPixels_ie24RGB(x, y, (x + y) % 3 == 0 ? c.first : c.second);
        TIOParamsVals params;
        params.SamplesPerPixel = 1;
        params.BitsPerSample = 1;
        TIOParamsVals back;
        TIEBitmap dst;
        ASSERT_TRUE(SaveAndLoad(src, params, nullptr, back, dst));
        EXPECT_EQ(back.BitsPerSample, 1);
        EXPECT_EQ(back.ColorMapCount(), c.wantPalette ? 2 : 0);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 11; ++x)
                EXPECT_EQ(dst.GetPixels(x, y), (x + y) % 3 == 0 ? c.first : c.second) << x << "," << y;
    }
}

// Formats without a PNG row form are written with the container's colour of each pixel.
TEST(PngCodec, OtherFormatsAreWrittenAsTheir24BitConversion) {
    struct Case {
        const char* name;
        PF format;
        int32_t spp;
    } cases[] = {
        {"48-bit colour", PF::ie48RGB, 3},
        {"grey as colour", PF::ie8g, 3},
        {"palette as colour", PF::ie8p, 3},
        {"1-bit as colour", PF::ie1g, 3},
        {"floating-point grey", PF::ie32f, 1},
        {"1-bit as grey 8", PF::ie1g, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap src(13, 7, c.format);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x) {
                const auto v = static_cast<uint16_t>((x * 5003 + y * 9001) & 0xFFFF);
                switch (c.format) {
                    case PF::ie48RGB: src.SetPixels_ie48RGB(x, y, TRGB48{v, static_cast<uint16_t>(~v), static_cast<uint16_t>(v * 3)}); break;
                    case PF::ie32f: src.SetPixels_ie32f(x, y, static_cast<float>((x + y) % 5) / 4.0f); break;
                    case PF::ie1g: src.SetPixels_ie1g(x, y, (x ^ y) & 1); break;
                    default: src.SetPixels_ie8(x, y, static_cast<uint8_t>(v));
                }
            }
        if (c.format == PF::ie8p) FillPattern(src);
        TIEBitmap want(13, 7, PF::ie24RGB);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x) want.SetPixels_ie24RGB(x, y, src.GetPixels(x, y));
        TIOParamsVals params;
        params.SamplesPerPixel = c.spp;
        params.BitsPerSample = 8;
        TIOParamsVals back;
        TIEBitmap dst;
        ASSERT_TRUE(SaveAndLoad(src, params, nullptr, back, dst));
        ExpectSamePixels(want, dst, false);
    }
}

TEST(PngCodec, TextResolutionAndProgress) {
    TIEBitmap src(4, 3, PF::ie24RGB);
    FillPattern(src);
    TIOParamsVals params;
    params.PNG_TextKeys = {"Title", "Caf\xC3\xA9", "orphan"};
    params.PNG_TextValues = {"na\xC3\xAFve", "\xE2\x82\xAC 5"};
    params.SetDpiX(300);
    params.SetDpiY(72);
    params.PNG_Interlaced = true;
    platform::TMemoryStream stream;
    const TResult w = Write(stream, src, params);
    ASSERT_FALSE(w.aborted);
    EXPECT_EQ(w.lastPercent, 100);

    // pHYs as written: 300 dpi is 11811 pixels per metre.
    const auto& bytes = stream.Data();
    const std::string all(bytes.begin(), bytes.end());
    const size_t phys = all.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    const auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
               static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    EXPECT_EQ(be32(phys + 4), 11811u);
    EXPECT_EQ(be32(phys + 8), 2835u);
    EXPECT_NE(all.find(std::string("Caf\xE9\0", 5)), std::string::npos) << "keys are Latin-1 in the file";

    stream.SetPosition(0);
    TIOParamsVals back;
    back.PNG_TextKeys = {"stale"};
    TIEBitmap dst;
    ASSERT_FALSE(Read(stream, dst, back).aborted);
    EXPECT_EQ(back.PNG_TextKeys, (std::vector<std::string>{"Title", "Caf\xC3\xA9"}));
    EXPECT_EQ(back.PNG_TextValues, (std::vector<std::string>{"na\xC3\xAFve", "? 5"}));
    EXPECT_EQ(back.DpiX(), 300);
    EXPECT_EQ(back.DpiY(), 72);
}

// A sink that takes Room bytes and then refuses, as a full disk does; it may also raise.
class TFullStream : public platform::TMemoryStream {
public:
    TFullStream(int64_t room, bool raise) : fRoom(room), fRaise(raise) {}
    int64_t Write(const void* buffer, int64_t count) override {
        if (GetSize() + count > fRoom) {
            if (fRaise) throw platform::EWriteError("Stream write error");
            return 0;
        }
        return platform::TMemoryStream::Write(buffer, count);
    }

private:
    int64_t fRoom;
    bool fRaise;
};

// Bad input and short writes set the abort flag; errors of libpng (a 16-bit palette, an empty text
// key) set it too and raise "Error on creating PNG" once libpng is left.
TEST(PngWriter, FailuresSetTheAbortFlagAndLibraryErrorsRaise) {
    TIEBitmap colour(300, 200, PF::ie24RGB);
    FillPattern(colour);
    TIEBitmap twoColours(8, 8, PF::ie24RGB);  // a palette image: libpng has no 16-bit palettes
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) twoColours.SetPixels_ie24RGB(x, y, x < 4 ? TRGB{255, 0, 0} : TRGB{0, 0, 255});
    TIEBitmap empty;
    struct Case {
        const char* name;
        TIEBitmap* bitmap;
        int32_t spp, bps;
        std::vector<std::string> keys;
        int64_t room;
        bool raise;
        bool libpng;
    } cases[] = {
        {"16-bit palette", &twoColours, 1, 16, {}, 1 << 30, false, true},
        {"empty image", &empty, 3, 8, {}, 1 << 30, false, false},
        {"empty text key", &colour, 3, 8, {""}, 1 << 30, false, true},
        {"disk full", &colour, 3, 8, {}, 1000, false, false},
        {"stream raises", &colour, 3, 8, {}, 1000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals params;
        params.SamplesPerPixel = c.spp;
        params.BitsPerSample = c.bps;
        params.PNG_TextKeys = c.keys;
        params.PNG_TextValues = std::vector<std::string>(c.keys.size(), "v");
        TFullStream stream(c.room, c.raise);
        if (c.libpng) {
            bool aborting = false;
            TProgressRec progress;
            progress.Aborting = &aborting;
            try {
                WritePNGStream(stream, c.bitmap, params, progress, nullptr);
                ADD_FAILURE() << "no exception";
            } catch (const platform::EInvalidGraphic& e) {
                EXPECT_EQ(std::string(e.what()), "Error on creating PNG");
            }
            EXPECT_TRUE(aborting);
        } else {
            EXPECT_TRUE(Write(stream, *c.bitmap, params).aborted);
        }
        const auto& d = stream.Data();
        EXPECT_EQ(std::string(d.begin(), d.end()).find("IEND"), std::string::npos) << "no end chunk";
    }
}

// A small PNG with the chunks a test needs.
std::vector<uint8_t> MakePng(int colorType, int depth, bool phys, const char* lateText, bool earlyText = false) {
    TPngMaker maker;
    png_structp png = maker.png;
    png_infop info = maker.info;
    const int w = 8, h = 4;
    png_set_IHDR(png, info, w, h, depth, colorType, 0, 0, 0);
    png_color plte[2] = {{10, 20, 30}, {200, 100, 50}};
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, plte, 2);
    if (phys) png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    if (earlyText) {  // one chunk of each kind: plain, compressed, international
        png_text t[3] = {};
        const int kinds[3] = {PNG_TEXT_COMPRESSION_NONE, PNG_TEXT_COMPRESSION_zTXt, PNG_ITXT_COMPRESSION_NONE};
        const char* keys[3] = {"Caf\xE9", "Comment", "Title"};
        const char* values[3] = {"na\xEFve", "squeezed text squeezed text squeezed text", "\xE2\x82\xAC 5"};
        for (int i = 0; i < 3; ++i) {
            t[i].compression = kinds[i];
            t[i].key = const_cast<char*>(keys[i]);
            t[i].text = const_cast<char*>(values[i]);
        }
        png_set_text(png, info, t, 3);
    }
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(png_get_rowbytes(png, info)), 0xA5);
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
    if (lateText != nullptr) {
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>("Late");
        t.text = const_cast<char*>(lateText);
        png_set_text(png, info, &t, 1);
    }
    png_write_end(png, info);
    return maker.out;
}

TEST(PngReader, FormatsResolutionAndLateText) {
    GlobalSettingsInstance()->DefaultDPIX = 123;
    struct Case {
        const char* name;
        int colorType, depth;
        bool phys;
        PF want;
        int32_t wantDpi;
    } cases[] = {
        {"1-bit grey stays packed", PNG_COLOR_TYPE_GRAY, 1, true, PF::ie1g, 72},
        {"1-bit palette expands to colour", PNG_COLOR_TYPE_PALETTE, 1, false, PF::ie24RGB, 123},
        {"16-bit colour is stripped to 8", PNG_COLOR_TYPE_RGB, 16, false, PF::ie24RGB, 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream stream(MakePng(c.colorType, c.depth, c.phys, "after the image"));
        TIOParamsVals params;
        TIEBitmap bmp;
        ASSERT_FALSE(Read(stream, bmp, params).aborted);
        EXPECT_EQ(bmp.GetPixelFormat(), c.want);
        EXPECT_EQ(params.DpiX(), c.wantDpi);
        EXPECT_TRUE(params.PNG_TextKeys.empty()) << "text after the image data is not reported";
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {  // 0xA5: bits 1 0 1 0 0 1 0 1
            EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 0), (TRGB{50, 100, 200}));
            EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 0), (TRGB{30, 20, 10}));
        }
    }
    GlobalSettingsInstance()->DefaultDPIX = 300;
}

// A background colour chunk is written only for a picture that has a background colour: one set
// (black too, by name too) or read from a file that had one; never for a fresh record, nor for a file
// read without one, also into a record that held a colour before.
TEST(PngCodec, ABackgroundIsWrittenOnlyWhereThePictureHasOne) {
    const auto hasChunk = [](const platform::TMemoryStream& Stream) {
        const std::string all(Stream.Data().begin(), Stream.Data().end());
        return all.find("bKGD") != std::string::npos;
    };
    platform::TMemoryStream without(MakePng(PNG_COLOR_TYPE_RGB, 8, false, nullptr));
    struct Case {
        const char* name;
        std::function<void(TIOParamsVals&)> prepare;
        std::optional<TRGB> want;
    } cases[] = {
        {"fresh record", [](TIOParamsVals&) {}, std::nullopt},
        {"black set", [](TIOParamsVals& p) { p.PNG_Background = TRGB{}; }, TRGB{}},
        {"colour set", [](TIOParamsVals& p) { p.PNG_Background = TRGB{9, 8, 7}; }, TRGB{9, 8, 7}},
        {"black set by name", [](TIOParamsVals& p) { IESetParamByName(p, "PNG_BACKGROUND", "0,0,0"); }, TRGB{}},
        {"read from a file without one",
         [&without](TIOParamsVals& p) {
             without.SetPosition(0);
             TIEBitmap bmp;
             ASSERT_FALSE(Read(without, bmp, p).aborted);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap src(4, 3, PF::ie24RGB);
        FillPattern(src);
        TIOParamsVals params, back;
        c.prepare(params);
        platform::TMemoryStream stream;
        ASSERT_FALSE(Write(stream, src, params).aborted);
        EXPECT_EQ(hasChunk(stream), c.want.has_value());
        stream.SetPosition(0);
        TIEBitmap dst;
        ASSERT_FALSE(Read(stream, dst, back).aborted);
        EXPECT_EQ(back.PNG_Background, c.want);
    }

    // A component loading a file without one: the record's earlier colour is not the file's.
    const std::string path = std::filesystem::temp_directory_path() / "png_test_without_background.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(without.Data().data()), std::streamsize(without.Data().size()));
    IELibraryStartup();
    {
        TRovodErIO io;
        io.Params().PNG_Background = TRGB{1, 2, 3};
        EXPECT_TRUE(io.LoadFromFilePNG(path));
        EXPECT_EQ(io.Params().PNG_Background, std::nullopt);
    }
    IELibraryShutdown();
    std::filesystem::remove(path);
}

// A grey PNG whose tRNS chunk names one grey level as transparent keeps that transparency in the
// file's own pixel format, as the converted load does.
TEST(PngReader, NativeGreyKeepsItsTransparentLevel) {
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        TPngMaker maker;
        png_structp png = maker.png;
        png_infop info = maker.info;
        const int w = 4, h = 2;
        png_set_IHDR(png, info, w, h, depth, PNG_COLOR_TYPE_GRAY, 0, 0, 0);
        const png_uint_16 clear = depth == 16 ? 0x1234 : 0x12;
        png_color_16 trans{};
        trans.gray = clear;
        png_set_tRNS(png, info, nullptr, 0, &trans);
        png_write_info(png, info);
        // Levels per pixel: the transparent one at x == 1; its high byte alone at x == 2 (16-bit).
        const png_uint_16 levels[w] = {0, clear, static_cast<png_uint_16>(depth == 16 ? 0x1200 : 0x13), 0xFF};
        for (int y = 0; y < h; ++y) {
            std::vector<uint8_t> row;
            for (const png_uint_16 v : levels) {
                if (depth == 16) row.push_back(static_cast<uint8_t>(v >> 8));
                row.push_back(static_cast<uint8_t>(v));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        const std::vector<uint8_t>& file = maker.out;

        for (const bool native : {false, true}) {
            SCOPED_TRACE(native ? "native" : "converted");
            platform::TMemoryStream stream(file);
            TIOParamsVals params;
            params.IsNativePixelFormat = native;
            TIEBitmap bmp;
            ASSERT_FALSE(Read(stream, bmp, params).aborted);
            EXPECT_EQ(bmp.GetPixelFormat(), !native ? PF::ie24RGB : depth == 16 ? PF::ie16g : PF::ie8g);
            ASSERT_TRUE(bmp.HasAlphaChannel());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(bmp.GetAlphaChannel()->GetPixels_ie8(x, y), x == 1 ? 0 : 255) << x << "," << y;
        }
    }
}

TEST(PngReader, TextChunksOfEveryKindBecomeUtf8) {
    platform::TMemoryStream stream(MakePng(PNG_COLOR_TYPE_RGB, 8, false, nullptr, true));
    TIOParamsVals params;
    TIEBitmap bmp;
    ASSERT_FALSE(Read(stream, bmp, params).aborted);
    EXPECT_EQ(params.PNG_TextKeys, (std::vector<std::string>{"Caf\xC3\xA9", "Comment", "Title"}));
    EXPECT_EQ(params.PNG_TextValues, (std::vector<std::string>{"na\xC3\xAFve", "squeezed text squeezed text squeezed text",
                                                               "\xE2\x82\xAC 5"}));
}

// A PNG of a few kilobytes may hold text chunks that inflate to gigabytes. The reader keeps at
// most kMaxPngTextBytes of text, in file order, skips every text chunk after the first that does
// not fit (without inflating it), and still loads the picture; the parameters-only read the same.
TEST(PngReader, TextIsReadWithinItsBudgetAndThePictureStillLoads) {
    const std::string big(size_t{1} << 20, 'a');
    TPngMaker maker;
    png_structp png = maker.png;
    png_infop info = maker.info;
    png_set_IHDR(png, info, 8, 4, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0);
    std::vector<std::string> keys = {"Title"};
    std::vector<png_text> text(1);
    text[0].compression = PNG_ITXT_COMPRESSION_zTXt;  // compressed international text
    text[0].key = const_cast<char*>("Title");
    text[0].text = const_cast<char*>("\xE2\x82\xAC squeezed \xE2\x82\xAC squeezed \xE2\x82\xAC squeezed");
    for (int i = 0; i < 6; ++i) keys.push_back("Big" + std::to_string(i));
    for (int i = 0; i < 6; ++i) {
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_zTXt;
        t.key = keys[size_t(i) + 1].data();
        t.text = const_cast<char*>(big.c_str());
        text.push_back(t);
    }
    png_text after{};
    after.compression = PNG_TEXT_COMPRESSION_NONE;
    after.key = const_cast<char*>("After");
    after.text = const_cast<char*>("small");
    text.push_back(after);
    png_set_text(png, info, text.data(), int(text.size()));
    png_write_info(png, info);
    std::vector<uint8_t> row(8 * 3, 0x5A);
    for (int y = 0; y < 4; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    const std::vector<uint8_t> file = maker.out;
    ASSERT_LT(file.size(), 100000u);

    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "parameters only" : "load");
        platform::TMemoryStream stream(file);
        TIOParamsVals params;
        TIEBitmap bmp;
        const uint64_t before = imagingtest::InflatedBytes();
        ASSERT_FALSE(Read(stream, bmp, params, preview).aborted);
        const uint64_t inflated = imagingtest::InflatedBytes() - before;
        EXPECT_EQ(params.Width, 8);
        if (!preview) EXPECT_EQ(bmp.GetPixels_ie24RGB(7, 3), (TRGB{0x5A, 0x5A, 0x5A}));
        ASSERT_EQ(params.PNG_TextKeys.size(), params.PNG_TextValues.size());
        ASSERT_GE(params.PNG_TextKeys.size(), 3u) << "text within the budget is kept";
        ASSERT_LT(params.PNG_TextKeys.size(), 6u) << "text beyond the budget is skipped";
        EXPECT_EQ(params.PNG_TextValues[0], "\xE2\x82\xAC squeezed \xE2\x82\xAC squeezed \xE2\x82\xAC squeezed");
        size_t total = 0;
        for (size_t i = 0; i < params.PNG_TextKeys.size(); ++i) {
            EXPECT_EQ(params.PNG_TextKeys[i], keys[i]);
            if (i > 0) EXPECT_EQ(params.PNG_TextValues[i], big);
            total += params.PNG_TextKeys[i].size() + params.PNG_TextValues[i].size();
        }
        EXPECT_LE(total, kMaxPngTextBytes);
        EXPECT_LE(inflated, kMaxPngTextBytes + (64 << 10)) << "text past the budget was inflated";
    }
}

// Crafted text chunks that multiplied the reader's cost: compressed streams cut short or with a
// wrong checksum (each inflated up to the budget, then thrown away uncharged), tens of thousands of
// one-byte texts (charged their bytes only, though each takes list entries), and values at the
// budget's edge, where a text's key and fixed cost count as much as its value. Each file goes
// through a load, a parameters-only read and the PNG entry of an icon.
TEST(PngReader, CraftedTextIsChargedToTheBudget) {
    using testpng::PngChunk;
    const std::string z(2, '\0');  // the zero ending a key, then compression method 0
    const std::string packed = testpng::Deflated(std::string(size_t{1} << 20, 'a'));
    std::string badChecksum = packed;
    badChecksum.back() = char(badChecksum.back() ^ 0x55);
    const std::string cut = packed.substr(0, packed.size() - 4);
    const auto times = [](const std::string& Chunk, size_t Count) {
        std::string all;
        all.reserve(Chunk.size() * Count);
        for (size_t i = 0; i < Count; ++i) all += Chunk;
        return all;
    };
    const std::string title = PngChunk("tEXt", std::string("Title\0kept", 10));
    const std::string after = PngChunk("tEXt", std::string("After\0late", 10));
    const std::string oneByte = PngChunk("tEXt", std::string("k\0v", 3));
    // The value that fills the budget exactly after a text keyed "Big" has paid its key and fixed cost.
    const size_t room = kMaxPngTextBytes - kPngTextEntryBytes - 3;
    const auto big = [](size_t ValueSize) { return PngChunk("tEXt", "Big" + std::string(1, '\0') + std::string(ValueSize, 'b')); };
    const size_t oneByteTexts = kMaxPngTextBytes / (kPngTextEntryBytes + 2);
    struct Case {
        const char* What;
        std::string Chunks;
        std::vector<std::string> Keys;  // the texts kept
        size_t FirstValueSize;
    } cases[] = {
        {"streams cut short", title + times(PngChunk("zTXt", "Comment" + z + cut), 8) + after, {"Title"}, 4},
        {"wrong checksums", title + times(PngChunk("zTXt", "Comment" + z + badChecksum), 8) + after, {"Title"}, 4},
        {"one-byte texts", times(oneByte, oneByteTexts + 10000), std::vector<std::string>(oneByteTexts, "k"), 1},
        {"one byte under the budget, then a one-byte text", big(room - 1) + oneByte, {"Big"}, room - 1},
        {"at the budget, then a one-byte text", big(room) + oneByte, {"Big"}, room},
        {"one byte over the budget", big(room + 1) + oneByte, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string png = testpng::PngWithChunks(c.Chunks);
        // The same PNG as the one entry of an 8 x 4 icon.
        std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0, 8, 4, 0, 0, 1, 0, 32, 0};
        for (const uint32_t v : {uint32_t(png.size()), uint32_t(22)})
            for (int shift = 0; shift < 32; shift += 8) icon.push_back(uint8_t(v >> shift));
        icon.insert(icon.end(), png.begin(), png.end());
        for (const char* road : {"load", "parameters only", "icon entry"}) {
            SCOPED_TRACE(road);
            TIOParamsVals params;
            TIEBitmap bmp;
            bool aborting = false;
            TProgressRec progress;
            progress.Aborting = &aborting;
            const uint64_t before = imagingtest::InflatedBytes();
            if (std::string(road) == "icon entry") {
                platform::TMemoryStream stream(icon);
                std::unique_ptr<TIEMask> mask;
                ReadICOStream(stream, &bmp, params, false, progress, mask, false);
            } else {
                platform::TMemoryStream stream(std::vector<uint8_t>(png.begin(), png.end()));
                ReadPNGStream(stream, &bmp, params, progress, std::string(road) == "parameters only");
            }
            const uint64_t inflated = imagingtest::InflatedBytes() - before;
            ASSERT_FALSE(aborting);
            EXPECT_EQ(params.Width, 8);
            EXPECT_EQ(params.PNG_TextValues.size(), params.PNG_TextKeys.size());
            EXPECT_EQ(params.PNG_TextKeys.size(), c.Keys.size());
            if (params.PNG_TextKeys.size() == c.Keys.size() && !c.Keys.empty()) {
                EXPECT_EQ(params.PNG_TextKeys, c.Keys);
                EXPECT_EQ(params.PNG_TextValues[0].size(), c.FirstValueSize);
            }
            EXPECT_LE(inflated, kMaxPngTextBytes + (64 << 10)) << "text past the budget was inflated";
        }
    }
}

TEST(PngReader, DamagedInputAborts) {
    TIEBitmap src(256, 256, PF::ie24RGB);
    FillPattern(src);
    TIOParamsVals params;
    params.PNG_Compression = 0;  // stored blocks: a cut in the middle leaves many whole chunks before it
    platform::TMemoryStream full;
    ASSERT_FALSE(Write(full, src, params).aborted);
    const auto& bytes = full.Data();

    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool someRows;
    } cases[] = {
        {"empty", {}, false},
        {"signature only", {bytes.begin(), bytes.begin() + 8}, false},
        {"cut in the image data", {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)}, true},
        {"not a PNG", std::vector<uint8_t>(100, 'x'), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream stream(c.data);
        TIOParamsVals back;
        TIEBitmap dst;
        EXPECT_TRUE(Read(stream, dst, back).aborted);
        if (c.someRows) {
            EXPECT_EQ(dst.GetPixels_ie24RGB(5, 3), src.GetPixels_ie24RGB(5, 3)) << "rows before the cut kept";
        }
    }
}

// A stop asked of the thread's reads ends the rows at the next row, in every row form (plain,
// interlaced passes, four channels split into colour and alpha): the question is not asked again and
// the load fails. Unasked, every row of every pass asks once and the picture loads whole.
TEST(PngReader, AStopAskedEndsTheRowsAtTheNextRow) {
    struct Case {
        const char* name;
        bool interlaced, alpha;
        int32_t rowsRead;  // the rows of every pass
    } cases[] = {
        {"plain", false, false, 64},
        {"interlaced", true, false, 7 * 64},  // libpng hands every row of each pass
        {"with alpha", false, true, 64},
        {"interlaced with alpha", true, true, 8 + 8 + 8 + 16 + 16 + 32 + 32},  // each pass's own rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap src(16, 64, PF::ie24RGB);
        FillPattern(src);
        TIOParamsVals params;
        params.PNG_Interlaced = c.interlaced;
        const auto mask = MaskOf(16, 64, [](int32_t x, int32_t) { return uint8_t(x * 16); });
        platform::TMemoryStream file;
        ASSERT_FALSE(Write(file, src, params, c.alpha ? mask.get() : nullptr).aborted);
        int asks = 0;
        {
            TIEDecodeStopScope stop([&asks] { return ++asks == 3; });
            file.SetPosition(0);
            TIOParamsVals back;
            TIEBitmap dst;
            EXPECT_TRUE(Read(file, dst, back).aborted);
            EXPECT_EQ(asks, 3);
        }
        asks = 0;
        TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
        file.SetPosition(0);
        TIOParamsVals back;
        TIEBitmap dst;
        ASSERT_FALSE(Read(file, dst, back).aborted);
        EXPECT_EQ(asks, c.rowsRead);
        ExpectSamePixels(src, dst, false);
    }
}

// A picture of Width x Height in one of the colour types that read as colour with alpha, written by
// libpng plain or interlaced from the same samples (every sample its own value; in the 8-bit tRNS
// kinds every fourth pixel the transparent colour).
std::vector<uint8_t> AlphaPng(int ColorType, int Depth, bool Interlaced, int32_t Width, int32_t Height) {
    TPngMaker maker;
    png_structp png = maker.png;
    png_infop info = maker.info;
    png_set_IHDR(png, info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), Depth, ColorType,
                 Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, 0, 0);
    png_color plte[4] = {{10, 20, 30}, {200, 100, 50}, {0, 255, 7}, {90, 91, 92}};
    png_byte alphas[3] = {0, 128, 250};
    png_color_16 clear{};
    clear.red = clear.gray = 17;
    clear.green = 34;
    clear.blue = 51;
    if (ColorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, plte, 4);
        png_set_tRNS(png, info, alphas, 3, nullptr);
    } else if ((ColorType & PNG_COLOR_MASK_ALPHA) == 0) {
        png_set_tRNS(png, info, nullptr, 0, &clear);
    }
    png_set_compression_level(png, 0);  // stored: a cut leaves the data before it readable
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    const size_t bytes = png_get_rowbytes(png, info);
    const int samples = static_cast<int>(bytes * 8 / Depth / static_cast<size_t>(Width));
    std::vector<uint8_t> row(bytes);
    for (int pass = 0; pass < passes; ++pass)
        for (int32_t y = 0; y < Height; ++y) {
            for (int32_t x = 0; x < Width; ++x)
                for (int c = 0; c < samples; ++c) {
                    const uint32_t v = static_cast<uint32_t>(x * 977 + y * 3119 + c * 7001) * 2654435761u >> 13;
                    const size_t at = static_cast<size_t>(x * samples + c);
                    if (ColorType == PNG_COLOR_TYPE_PALETTE) {
                        row[at] = static_cast<uint8_t>(v % 4);
                    } else if (Depth == 16) {
                        row[2 * at] = static_cast<uint8_t>(v >> 8);
                        row[2 * at + 1] = static_cast<uint8_t>(v);
                    } else {
                        // Every fourth pixel the transparent colour of a tRNS chunk.
                        row[at] = (x + y) % 4 == 0 && (ColorType & PNG_COLOR_MASK_ALPHA) == 0
                                      ? static_cast<uint8_t>(c == 0 ? 17 : c == 1 ? 34 : 51)
                                      : static_cast<uint8_t>(v);
                    }
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    return maker.out;
}

// An interlaced picture read as colour with alpha gives the pixels and alpha of the same picture
// stored plain, for every colour type that reads so and sizes whose passes are uneven or empty; one
// cut inside its image data keeps the pixels of what it holds, and every pixel it does not hold is
// as in a new picture: black and opaque.
TEST(PngReader, InterlacedColourWithAlphaReadsAsItsPlainForm) {
    const struct {
        const char* name;
        int colorType, depth;
    } kinds[] = {
        {"16-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 16}, {"8-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"16-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"8-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8}, {"RGB with tRNS", PNG_COLOR_TYPE_RGB, 8},
        {"grey with tRNS", PNG_COLOR_TYPE_GRAY, 8},
    };
    const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 1}, {3, 9}, {9, 2}, {70, 67}, {150, 101}};
    for (const auto& kind : kinds)
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(w) + " x " + std::to_string(h));
            platform::TMemoryStream plainFile(AlphaPng(kind.colorType, kind.depth, false, w, h));
            const std::vector<uint8_t> interlaced = AlphaPng(kind.colorType, kind.depth, true, w, h);
            platform::TMemoryStream interlacedFile(interlaced);
            TIOParamsVals pp, pi;
            TIEBitmap plain, read;
            ASSERT_FALSE(Read(plainFile, plain, pp).aborted);
            ASSERT_FALSE(Read(interlacedFile, read, pi).aborted);
            ASSERT_TRUE(plain.HasAlphaChannel());
            ASSERT_TRUE(read.HasAlphaChannel());
            EXPECT_TRUE(pi.PNG_Interlaced);
            ExpectSamePixels(plain, read, true);
            if (w < 150) continue;
            // Cut in the image data, past what libpng reads at once.
            const auto cutAt = static_cast<std::ptrdiff_t>(interlaced.size() * 3 / 5);
            const std::vector<uint8_t> cutBytes(interlaced.begin(), interlaced.begin() + cutAt);
            platform::TMemoryStream cutFile(cutBytes);
            TIOParamsVals pc;
            TIEBitmap cut;
            cut.Allocate(w, h, PF::ie24RGB);
            cut.Fill(0x5A5A5A);  // what a reused block may hold
            EXPECT_TRUE(Read(cutFile, cut, pc).aborted);
            ASSERT_EQ(cut.GetWidth(), w);
            ASSERT_TRUE(cut.HasAlphaChannel());
            int32_t kept = 0, bad = 0;
            for (int32_t y = 0; y < h && bad < 3; ++y)
                for (int32_t x = 0; x < w && bad < 3; ++x) {
                    const TRGB c = cut.GetPixels_ie24RGB(x, y);
                    const uint8_t a = cut.GetAlphaChannel()->GetPixels_ie8(x, y);
                    const bool same =
                        c == plain.GetPixels_ie24RGB(x, y) && a == plain.GetAlphaChannel()->GetPixels_ie8(x, y);
                    kept += same ? 1 : 0;
                    if (!same && !(c == TRGB{0, 0, 0} && a == 255)) {
                        ++bad;
                        ADD_FAILURE() << "pixel " << x << "," << y << " neither read nor blank";
                    }
                }
            EXPECT_GT(kept, 0);
            EXPECT_LT(kept, w * h);
        }
}

// A memory stream that remembers the largest read asked of it, and how many there were.
class TRecordingStream : public platform::TMemoryStream {
public:
    using platform::TMemoryStream::TMemoryStream;
    int64_t Read(void* buffer, int64_t count) override {
        largest = std::max(largest, count);
        ++reads;
        return platform::TMemoryStream::Read(buffer, count);
    }
    int64_t largest = 0;
    int64_t reads = 0;
};

// A chunk that declares more bytes than the file holds is refused at its header, before the PNG
// library allocates what the header claims (close to 2 GB here, from a 44-byte file).
TEST(PngReader, ChunkLongerThanTheFileIsRefusedAtItsHeader) {
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "prVt"}) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> file = MakePng(PNG_COLOR_TYPE_GRAY, 8, false, nullptr);
        file.resize(33);  // signature and header chunk
        const uint8_t header[8] = {0x7F, 0xFF, 0xFF, 0x00,
                                   static_cast<uint8_t>(type[0]), static_cast<uint8_t>(type[1]),
                                   static_cast<uint8_t>(type[2]), static_cast<uint8_t>(type[3])};
        file.insert(file.end(), header, header + 8);
        file.insert(file.end(), {'k', 0, 'v'});
        ASSERT_EQ(file.size(), 44u);
        TRecordingStream stream(file);
        TIOParamsVals params;
        TIEBitmap bmp;
        EXPECT_TRUE(Read(stream, bmp, params).aborted);
        EXPECT_LE(stream.largest, 44) << "the chunk's contents were asked for";
    }
}

// Chunks are read through a buffer: 20,000 text chunks cost the stream a few reads rather than three
// each (a file of millions of them spent most of its time in system calls), and a load leaves the
// stream right after the file's last chunk, where an icon's next entry would begin.
TEST(PngReader, ChunksAreReadThroughABuffer) {
    std::string texts;
    for (int i = 0; i < 20000; ++i) texts += testpng::PngChunk("tEXt", std::string("k\0v", 3));
    const std::string png = testpng::PngWithChunks(texts);
    std::vector<uint8_t> file(png.begin(), png.end());
    file.insert(file.end(), {'n', 'e', 'x', 't'});
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "parameters only" : "load");
        TRecordingStream stream(file);
        TIOParamsVals params;
        TIEBitmap bmp;
        ASSERT_FALSE(Read(stream, bmp, params, preview).aborted);
        EXPECT_EQ(params.PNG_TextKeys.size(), 20000u);
        EXPECT_LT(stream.reads, 100);
        if (!preview) EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(png.size()));
    }
}

using testpng::AnimationControl;
using testpng::FrameControl;

// The data of a frame after the image data.
std::string FrameData(uint32_t Sequence) { return testpng::PngChunk("fdAT", testpng::Be32(Sequence) + "frame"); }

// The 8 x 4 picture with Before between its header and image data and After between the image data
// and the end.
std::string PngAround(const std::string& Before, const std::string& After) {
    std::string png = testpng::PngWithChunks(Before);
    return png.insert(png.size() - 12, After);
}

// The pictures an animated PNG shows are the frames it holds (not those it declares), and the image
// data when it is not one of them; animation chunks that no viewer plays (no control chunk, or one
// after the image data) leave a still.
TEST(PngChunkList, PictureCountOfAnimations) {
    const struct {
        const char* name;
        std::string file;
        int32_t pictures;
    } cases[] = {
        {"still", PngAround("", ""), 1},
        {"two frames, the image data the first", PngAround(AnimationControl(2) + FrameControl(0), FrameControl(1) + FrameData(2)), 2},
        {"one frame and a default picture", PngAround(AnimationControl(1), FrameControl(0) + FrameData(1)), 2},
        {"one frame that is the image data", PngAround(AnimationControl(1) + FrameControl(0), ""), 1},
        {"more frames declared than held", PngAround(AnimationControl(3) + FrameControl(0), FrameControl(1) + FrameData(2)), 2},
        {"two billion frames declared, none held", PngAround(AnimationControl(0x7FFFFFFF), ""), 1},
        {"more frames held than declared", PngAround(AnimationControl(1) + FrameControl(0), FrameControl(1) + FrameData(2)), 2},
        {"control chunk after the image data", PngAround(FrameControl(0), AnimationControl(2) + FrameControl(1) + FrameData(2)), 1},
        {"frames without a control chunk", PngAround(FrameControl(0), FrameControl(1) + FrameData(2)), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.file.data());
        EXPECT_EQ(PNGPictureCount({bytes, c.file.size()}), c.pictures);
    }
}

// The walk gives each chunk as it lies, ends at the end chunk, and ends early at a chunk whose
// length runs past the file; checksums are told apart.
TEST(PngChunkList, WalkStopsAtTheEndAndAtAChunkThatDoesNotFit) {
    const auto walk = [](const std::string& File) {
        std::string types;
        std::vector<bool> sums;
        const auto* bytes = reinterpret_cast<const uint8_t*>(File.data());
        const bool png = WalkPngChunks({bytes, File.size()}, [&](const TPngChunkView& chunk) {
            types += std::string(chunk.Type) + " ";
            EXPECT_EQ(chunk.Whole.size(), chunk.Data.size() + 12);
            EXPECT_EQ(static_cast<const void*>(chunk.Whole.data()), static_cast<const void*>(bytes + chunk.Offset));
            sums.push_back(chunk.ChecksumHolds());
            return true;
        });
        return std::make_tuple(png, types, sums);
    };
    const std::string text = testpng::PngChunk("tEXt", std::string("k\0v", 3));
    std::string file = PngAround(text, "") + "trailing bytes after the end";
    EXPECT_EQ(walk(file), std::make_tuple(true, std::string("IHDR tEXt IDAT IEND "), std::vector<bool>(4, true)));

    file = PngAround(text, "");
    file[33 + 10] ^= 1;  // the text's value (after the signature, the header, the length and type)
    EXPECT_EQ(std::get<2>(walk(file)), (std::vector<bool>{true, false, true, true}));

    file = PngAround(text, "");
    file[33] = 0x10;  // the text claims 256 MiB
    EXPECT_EQ(std::get<1>(walk(file)), "IHDR ");
    EXPECT_FALSE(std::get<0>(walk("GIF89a")));
}

TEST(PngReader, IsPNGLooksAtFourBytesAndKeepsThePosition) {
    struct Case {
        std::vector<uint8_t> data;
        bool want;
    } cases[] = {
        {{0, 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, true},
        {{0, 0x89, 'P', 'N', 'G', 0, 0, 0, 0}, true},
        {{0, 0x89, 'P', 'N', 'X', '\r', '\n', 0x1A, '\n'}, false},
        {{0, 0x89, 'P', 'N'}, false},
    };
    for (const auto& c : cases) {
        platform::TMemoryStream stream(c.data);
        stream.SetPosition(1);
        EXPECT_EQ(IsPNG(stream), c.want);
        EXPECT_EQ(stream.GetPosition(), 1);
    }
}

// The component's PNG road: the codec is in the table after the library start-up, a stream is
// recognised by its content, and the alpha channel and the background travel with the image.
TEST(PngCodec, ComponentSavesAndLoadsThroughTheCodecTable) {
    IELibraryStartup();
    {
        TRovodErIO io;
        TIEBitmap* src = io.GetIEBitmap();
        src->Allocate(20, 10, PF::ie24RGB);
        FillPattern(*src);
        TIEBitmap* alpha = src->GetAlphaChannel();
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 20; ++x) alpha->SetPixels_ie8(x, y, static_cast<uint8_t>(x * 12));
        alpha->SetFull(false);
        io.Params().PNG_Background = TRGB{9, 8, 7};
        platform::TMemoryStream stream;
        io.SaveToStreamPNG(stream);
        ASSERT_FALSE(io.GetAborting());

        stream.SetPosition(0);
        TRovodErIO back;
        ASSERT_TRUE(back.LoadFromStream(stream));
        EXPECT_EQ(back.Params().FileType, ieftPNG);
        EXPECT_EQ(back.Params().PNG_Background, (TRGB{9, 8, 7}));
        ExpectSamePixels(*src, *back.GetIEBitmap(), true);
    }
    IELibraryShutdown();
}

// ---- The corpus --------------------------------------------------------------------------------

#ifdef GLIMMER_CORPUS_DIR
std::vector<std::filesystem::path> CorpusPngs() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path root(GLIMMER_CORPUS_DIR);
    if (!std::filesystem::is_directory(root)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (e.is_regular_file() && ext == ".png") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// ImageMagick's decoding as 8-bit RGBA; empty when it fails.
std::vector<uint8_t> MagickRGBA(const std::filesystem::path& p) {
    // The samples as stored: no gamma or colour-space conversion.
    const std::string cmd = "convert '" + p.string() + "' -set colorspace sRGB -depth 8 rgba:- 2>/dev/null";
    std::vector<uint8_t> out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        if (pclose(f) != 0) out.clear();
    }
    return out;
}
#endif

TEST(PngCorpus, EveryFileLoadsOrAborts) {
#ifndef GLIMMER_CORPUS_DIR
    GTEST_SKIP() << "no corpus";
#else
    const auto files = CorpusPngs();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const auto& f : files) {
        SCOPED_TRACE(f.string());
        platform::TMemoryStream stream(FileBytes(f));
        TIOParamsVals params;
        TIEBitmap bmp;
        Read(stream, bmp, params);  // must neither crash nor hang, whatever the outcome
        params.IsNativePixelFormat = true;
        stream.SetPosition(0);
        TIEBitmap native;
        Read(stream, native, params);
    }
#endif
}

// PngSuite names files that must be refused with a leading 'x'; every other one decodes to the
// pixels ImageMagick gives (16-bit samples may differ by one: we keep the high byte, it rounds).
TEST(PngCorpus, PngSuiteMatchesImageMagick) {
#ifndef GLIMMER_CORPUS_DIR
    GTEST_SKIP() << "no corpus";
#else
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
    std::vector<std::filesystem::path> suite;
    for (const auto& f : CorpusPngs())
        if (f.parent_path().filename() == "png-suite") suite.push_back(f);
    if (suite.empty()) GTEST_SKIP() << "no PngSuite in the corpus";
    for (const auto& f : suite) {
        SCOPED_TRACE(f.filename().string());
        platform::TMemoryStream stream(FileBytes(f));
        TIOParamsVals params;
        TIEBitmap bmp;
        const bool aborted = Read(stream, bmp, params).aborted;
        std::string name = f.filename().string();
        if (name.rfind("png_", 0) == 0) name.erase(0, 4);
        if (name[0] == 'x') {
            EXPECT_TRUE(aborted) << "a broken file must be refused";
            continue;
        }
        ASSERT_FALSE(aborted);
        const auto want = MagickRGBA(f);
        const int32_t w = bmp.GetWidth(), h = bmp.GetHeight();
        ASSERT_EQ(want.size(), static_cast<size_t>(w) * h * 4);
        const int tolerance = params.BitsPerSample == 16 ? 1 : 0;
        int bad = 0;
        for (int32_t y = 0; y < h && bad < 3; ++y)
            for (int32_t x = 0; x < w && bad < 3; ++x) {
                const uint8_t* m = &want[(static_cast<size_t>(y) * w + x) * 4];
                TRGB c;
                if (bmp.GetPixelFormat() == PF::ie1g) {
                    const uint8_t v = bmp.GetPixels_ie1g(x, y) ? 255 : 0;
                    c = TRGB{v, v, v};
                } else {
                    c = bmp.GetPixels_ie24RGB(x, y);
                }
                const int a = bmp.HasAlphaChannel() ? bmp.GetAlphaChannel()->GetPixels_ie8(x, y) : 255;
                const bool same = std::abs(c.r - m[0]) <= tolerance && std::abs(c.g - m[1]) <= tolerance &&
                                  std::abs(c.b - m[2]) <= tolerance && std::abs(a - m[3]) <= tolerance;
                if (!same) {
                    ++bad;
                    ADD_FAILURE() << x << "," << y << ": ours " << int(c.r) << "," << int(c.g) << "," << int(c.b) << ","
                                  << a << " ImageMagick " << int(m[0]) << "," << int(m[1]) << "," << int(m[2]) << ","
                                  << int(m[3]);
                }
            }
    }
#endif
}

} // namespace
