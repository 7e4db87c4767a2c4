// Signed JPEG 2000 samples, as opj_compress writes them from signed input: every layout shows
// each pixel as opj_decompress and ImageMagick give it (the samples moved up by half their range,
// then narrowed as unsigned samples are), whether the library decodes in this process or in a helper.
#include "imaging/codecs/jpeg2000/iej2000.h"

#include "j2000oracle.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

using namespace imaging;
using PF = TIEPixelFormat;

namespace {

bool Have(const char* Tool) {
    return std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string TempFile(const std::string& Name) {
    return (std::filesystem::temp_directory_path() / ("glimmer-j2ks-" + std::to_string(::getpid()) + Name)).string();
}

struct TLayout {
    const char* Name;
    int32_t Width, Height;
    int Components;  // 1: grey, 3: red, green, blue
    int Precision;
    bool JP2;
    bool Aside;  // large: its rows come from the helper's file in many blocks (every layout is decoded aside)
    bool Signed = true;
};

// The signed value of component C at (x, y): the least and the greatest value, -1, 0 and 1 first in
// the top row, then a ramp that wraps around the whole range and differs in every component.
// An unsigned layout takes the same values moved up by half the range.
int32_t Value(const TLayout& L, int32_t x, int32_t y, int C) {
    const int64_t half = int64_t{1} << (L.Precision - 1);
    const int64_t up = L.Signed ? 0 : half;
    const int64_t marks[] = {-half, half - 1, -1, 0, 1};
    if (y == 0 && x < 5) return static_cast<int32_t>(marks[(x + C) % 5] + up);
    const int64_t step = std::max<int64_t>(half >> 9, 1);
    return static_cast<int32_t>((((x + 3 * y) * step + C * half / 2) % (2 * half)) - half + up);
}

// opj_compress's file of the layout, from signed raw input (planar, big-endian past 8 bits), or
// past 16 bits from a signed PGX file of 4-byte samples (its reader takes one bit less than the
// header's: the samples are made to fit).
std::string Written(const TLayout& L) {
    const bool pgx = L.Precision > 16;
    const int bytes = pgx ? 4 : L.Precision > 8 ? 2 : 1;
    std::string data;
    if (pgx)
        data = "PG ML - " + std::to_string(L.Precision) + " " + std::to_string(L.Width) + " " +
               std::to_string(L.Height) + "\n";
    for (int c = 0; c < L.Components; ++c)
        for (int32_t y = 0; y < L.Height; ++y)
            for (int32_t x = 0; x < L.Width; ++x) {
                const auto v = static_cast<uint32_t>(pgx ? Value(L, x, y, c) / 2 : Value(L, x, y, c));
                for (int b = bytes - 1; b >= 0; --b) data.push_back(static_cast<char>(v >> (8 * b)));
            }
    const std::string in = TempFile(pgx ? "in.pgx" : "in.raw"), out = TempFile(L.JP2 ? "out.jp2" : "out.j2k");
    std::ofstream(in, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    std::string cmd = "opj_compress -i '" + in + "' -o '" + out + "' -n 3";
    if (!pgx)
        cmd += " -F " + std::to_string(L.Width) + "," + std::to_string(L.Height) + "," + std::to_string(L.Components) +
               "," + std::to_string(L.Precision) + (L.Signed ? ",s" : ",u");
    const bool made = std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
    std::filesystem::remove(in);
    return made ? out : std::string();
}

// ImageMagick's samples of File at 16 bits, component after component of each pixel; empty when it
// fails.
std::vector<uint32_t> MagickSamples(const std::string& File, int Components) {
    const std::string cmd = "convert '" + File + "' -depth 16 -endian MSB " + (Components == 1 ? "gray:-" : "rgb:-") +
                            " 2>/dev/null";
    std::vector<uint32_t> out;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (f == nullptr) return out;
    for (int hi, lo; (hi = std::fgetc(f)) != EOF && (lo = std::fgetc(f)) != EOF;)
        out.push_back(static_cast<uint32_t>(hi) << 8 | static_cast<uint32_t>(lo));
    if (::pclose(f) != 0) out.clear();
    return out;
}

// A 16-bit sample of ImageMagick's, scaled from Precision bits, brought back to them: exact up to 16.
uint32_t FromMagick(uint32_t Sample16, int Precision) {
    const uint64_t top = (uint64_t{1} << Precision) - 1;
    return static_cast<uint32_t>((Sample16 * top + 32767) / 65535);
}

// Sample C of pixel (x, y) of the bitmap the reader made: at 16 bits in 16-bit grey, else at 8.
uint32_t Shown(TIEBitmap& B, int32_t x, int32_t y, int C) {
    const uint8_t* row = B.GetScanLine(y);
    switch (B.GetPixelFormat()) {
        case PF::ie8g: return row[x];
        case PF::ie16g: return reinterpret_cast<const uint16_t*>(row)[x];
        default: return row[3 * x + 2 - C];
    }
}

// A sample of Precision bits as the bitmap holds it: whole in 16-bit grey, else its top 8 bits, or
// with fewer than 8 bits spread over the byte's range as the reference decoders show it (a 4-bit
// 15 is 255, 7 is 119).
uint32_t Narrowed(uint32_t Sample, int Precision, PF Format) {
    if (Format == PF::ie16g) return Sample << (16 - Precision);
    if (Precision >= 8) return Sample << (32 - Precision) >> 24;
    const uint32_t most = (uint32_t{1} << Precision) - 1;
    return (Sample * 255 * 2 + most) / (2 * most);
}

class J2000Signed : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

TEST_F(J2000Signed, EveryLayoutShowsWhatTheReferenceDecodersShow) {
    // (opj_decompress -h answers 1: the tools are looked for on the path)
    if (!Have("opj_compress") || !Have("opj_decompress"))
        GTEST_SKIP() << "opj_compress or opj_decompress missing";
    const bool magick = Have("convert");
    const TLayout layouts[] = {
        {"8-bit grey, code stream", 64, 40, 1, 8, false, false},
        {"8-bit grey, JP2", 64, 40, 1, 8, true, false},
        {"12-bit grey, code stream", 64, 40, 1, 12, false, false},
        {"12-bit grey, JP2", 64, 40, 1, 12, true, false},
        {"16-bit grey, code stream", 64, 40, 1, 16, false, false},
        {"16-bit grey, JP2", 64, 40, 1, 16, true, false},
        {"8-bit colour, code stream", 64, 40, 3, 8, false, false},
        {"8-bit colour, JP2", 64, 40, 3, 8, true, false},
        {"8-bit grey, decoded aside", 2400, 1800, 1, 8, false, true},
        {"12-bit grey, decoded aside", 2400, 1800, 1, 12, true, true},
        {"16-bit grey, decoded aside", 2400, 1800, 1, 16, false, true},
        {"8-bit colour, decoded aside", 1600, 1200, 3, 8, true, true},
        {"grey of more than 16 bits, decoded aside", 2400, 1800, 1, 20, false, true},
        // fewer bits than a byte: the greatest value is white
        {"2-bit grey, code stream", 64, 40, 1, 2, false, false},
        {"4-bit grey, JP2", 64, 40, 1, 4, true, false},
        {"3-bit colour, code stream", 64, 40, 3, 3, false, false},
        {"4-bit colour, JP2", 64, 40, 3, 4, true, false},
        {"2-bit grey, unsigned", 64, 40, 1, 2, false, false, false},
        {"4-bit colour, unsigned", 64, 40, 3, 4, true, false, false},
        {"4-bit grey, unsigned, decoded aside", 2400, 1800, 1, 4, false, true, false},
    };
    for (const TLayout& l : layouts) {
        SCOPED_TRACE(l.Name);
        const std::string file = Written(l);
        ASSERT_FALSE(file.empty()) << "opj_compress failed";
        const auto planes = imaging_test::OpjDecompress(file);
        const std::vector<uint32_t> magickSamples =
            magick ? MagickSamples(file, l.Components) : std::vector<uint32_t>();
        bool aborted = false;
        int aside = 0;
        TIOParamsVals params;
        TIEBitmap b;
        {
            platform::TMemoryStream s;
            s.LoadFromFile(file);
            TProgressRec p;
            p.Aborting = &aborted;
            p.fOnProgress = [&aside](void*, int32_t) { aside = std::max(aside, J2000DecodesAside()); };
            ReadJ2000Stream(s, &b, params, p, false);
        }
        std::filesystem::remove(file);
        ASSERT_FALSE(aborted);
        EXPECT_EQ(aside, 1) << "decoded in a helper";
        ASSERT_EQ(planes.size(), static_cast<size_t>(l.Components));
        ASSERT_EQ(b.GetWidth(), l.Width);
        ASSERT_EQ(b.GetHeight(), l.Height);
        const PF format = b.GetPixelFormat();
        EXPECT_EQ(format, l.Components == 1 && l.Precision == 16 ? PF::ie16g
                          : l.Components == 1 && l.Precision == 8 ? PF::ie8g
                                                                  : PF::ie24RGB);
        if (magick) EXPECT_EQ(magickSamples.size(), static_cast<size_t>(l.Width) * l.Height * l.Components);
        const bool withMagick = magickSamples.size() == static_cast<size_t>(l.Width) * l.Height * l.Components;
        int wrong = 0, wrongMagick = 0;
        for (int32_t y = 0; y < l.Height; ++y)
            for (int32_t x = 0; x < l.Width; ++x)
                for (int c = 0; c < l.Components; ++c) {
                    const size_t at = static_cast<size_t>(y) * l.Width + x;
                    const uint32_t got = Shown(b, x, y, c);
                    const uint32_t want = Narrowed(planes[c].Samples[at], planes[c].Precision, format);
                    if (got != want && wrong++ == 0)
                        ADD_FAILURE() << "opj_decompress: " << want << " at " << x << "," << y << "." << c << ", shown "
                                      << got << " (value " << Value(l, x, y, c) << ")";
                    if (!withMagick) continue;
                    // past 16 bits its samples are scaled to 16: one level either way at 8
                    const uint32_t m16 = magickSamples[at * l.Components + c];
                    const int precision = planes[c].Precision;
                    const uint32_t m =
                        precision > 16 ? m16 >> 8 : Narrowed(FromMagick(m16, precision), precision, format);
                    const bool off = precision > 16 ? std::max(got, m) - std::min(got, m) > 1 : got != m;
                    if (off && wrongMagick++ == 0)
                        ADD_FAILURE() << "ImageMagick: " << m << " at " << x << "," << y << "." << c << ", shown "
                                      << got;
                }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(wrongMagick, 0);
    }
}

} // namespace
