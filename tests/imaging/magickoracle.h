#pragma once
// Test support: pictures decoded by command-line tools (ImageMagick, netpbm) as 8-bit RGB, to hold
// the library's decoders against, and the comparison of a bitmap with such a picture.
#include "imaging/container/iebitmap.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace imaging_test {

struct TRgbImage {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // red, green, blue; empty when the tool refused
    bool Empty() const { return rgb.empty(); }
};

// The four fields of a netpbm header (magic, width, height, maximum), skipping comment lines; the
// single whitespace after the last is read too.
inline void PnmHeader(FILE* f, std::string (&fields)[4]) {
    for (std::string& field : fields) {
        int c = std::fgetc(f);
        while (c == '#' || std::isspace(c)) {
            if (c == '#')
                while (c != '\n' && c != EOF) c = std::fgetc(f);
            c = std::fgetc(f);
        }
        for (; c != EOF && !std::isspace(c); c = std::fgetc(f)) field += static_cast<char>(c);
    }
}

// The binary PPM (maximum 255) that `command` writes; empty when it fails.
inline TRgbImage Ppm(const std::string& command) {
    TRgbImage img;
    FILE* f = ::popen(command.c_str(), "r");
    if (f == nullptr) return img;
    std::string fields[4];
    PnmHeader(f, fields);
    img.w = std::atoi(fields[1].c_str());
    img.h = std::atoi(fields[2].c_str());
    if (fields[0] == "P6" && fields[3] == "255" && img.w > 0 && img.h > 0) {
        img.rgb.resize(static_cast<size_t>(img.w) * img.h * 3);
        if (std::fread(img.rgb.data(), 1, img.rgb.size(), f) != img.rgb.size()) img.rgb.clear();
    }
    if (::pclose(f) != 0) img.rgb.clear();
    return img;
}

// ImageMagick's decoding of image Index of a file, transparency dropped, turned upright where the
// format records the row order as an orientation (Targa).
inline TRgbImage Magick(const std::string& path, int Index = 0) {
    return Ppm("convert '" + path + "[" + std::to_string(Index) + "]' -auto-orient -alpha off -depth 8 ppm:- 2>/dev/null");
}

// The alpha of every frame of an animation as ImageMagick composes them (-coalesce), one byte a
// pixel, all of one size; none when it fails.
struct TAlphaFrames {
    int w = 0, h = 0;
    std::vector<std::vector<uint8_t>> frames;
};
inline TAlphaFrames MagickCoalescedAlpha(const std::string& path) {
    TAlphaFrames a;
    FILE* f = ::popen(("convert '" + path + "' -coalesce -alpha extract -depth 8 pgm:- 2>/dev/null").c_str(), "r");
    if (f == nullptr) return a;
    for (;;) {
        std::string fields[4];
        PnmHeader(f, fields);
        const int w = std::atoi(fields[1].c_str()), h = std::atoi(fields[2].c_str());
        if (fields[0] != "P5" || fields[3] != "255" || w <= 0 || h <= 0 || (!a.frames.empty() && (w != a.w || h != a.h))) break;
        std::vector<uint8_t> alpha(static_cast<size_t>(w) * h);
        if (std::fread(alpha.data(), 1, alpha.size(), f) != alpha.size()) break;
        a.w = w, a.h = h;
        a.frames.push_back(std::move(alpha));
    }
    if (::pclose(f) != 0) a.frames.clear();
    return a;
}

// Whether a command-line tool can be run.
inline bool HaveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether ImageMagick reads the file without a warning or an error.
inline bool MagickReadsCleanly(const std::string& path) {
    return std::system(("identify -regard-warnings '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The largest difference of one sample between a bitmap (any format, read as RGB) and a picture of
// its size; 256 when the sizes differ.
inline int MaxDifference(imaging::TIEBitmap& b, const TRgbImage& ref) {
    if (ref.w != b.GetWidth() || ref.h != b.GetHeight() || ref.Empty()) return 256;
    int worst = 0;
    for (int32_t y = 0; y < ref.h; ++y)
        for (int32_t x = 0; x < ref.w; ++x) {
            const imaging::TRGB c = b.GetPixels(x, y);
            const uint8_t* want = ref.rgb.data() + (static_cast<size_t>(y) * ref.w + x) * 3;
            worst = std::max({worst, std::abs(c.r - want[0]), std::abs(c.g - want[1]), std::abs(c.b - want[2])});
        }
    return worst;
}

} // namespace imaging_test
