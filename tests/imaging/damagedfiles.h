#pragma once
// Damaged files of every reader, for the tests of what a read that ended early hands out: each case
// holds the whole file and a damaged one (cut short, or with pixel data that ends early), with the
// reader options it is loaded with.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "imaging/dicomfixture.h"
#include "imaging/pngmaker.h"

#include <png.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace damaged_test {

using imaging::TIEBitmap;
using imaging::TIEPixelFormat;
using imaging::TIOParamsVals;
using imaging::TRGB;

struct TDamaged {
    std::string Name;
    std::string Ext;  // the extension of its file (the child loads files)
    std::vector<uint8_t> Whole;
    std::vector<uint8_t> Damaged;
    bool Native = false;    // IsNativePixelFormat
    bool Stored = false;    // DICOM values as stored
    bool Lossless = true;   // the pixels read are those of the whole file
};

inline void Options(const TDamaged& Case, TIOParamsVals& Params) {
    Params.IsNativePixelFormat = Case.Native;
    if (Case.Stored) Params.DICOM_Range = imaging::TIEDICOMRange::iedrStored;
}

// Fraction of Bytes from the start.
inline std::vector<uint8_t> Cut(const std::vector<uint8_t>& Bytes, double Fraction) {
    return {Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(Bytes.size()) * Fraction)};
}

// A sample of the test pictures: runs of four equal pixels (so run-length coders have runs and
// literals), no two rows alike.
inline uint32_t Sample(int32_t x, int32_t y, int c) {
    return static_cast<uint32_t>((x / 4) * 977 + y * 3119 + c * 7001) * 2654435761u >> 13;
}

// A PNG written by libpng without compression (a cut leaves the rows before it readable).
inline std::vector<uint8_t> Png(int ColorType, int Depth, bool Interlaced, int32_t Width, int32_t Height) {
    TPngMaker maker;
    png_structp png = maker.png;
    png_infop info = maker.info;
    png_set_IHDR(png, info, png_uint_32(Width), png_uint_32(Height), Depth, ColorType,
                 Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, 0, 0);
    png_color plte[4] = {{10, 20, 30}, {200, 100, 50}, {0, 255, 7}, {90, 91, 92}};
    if (ColorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, plte, 4);
    png_set_compression_level(png, 0);
    png_set_compression_buffer_size(png, 512);  // image data in many chunks, which libpng reads one by one
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    const size_t bytes = png_get_rowbytes(png, info);
    const int samples = png_get_channels(png, info);
    std::vector<uint8_t> row(bytes);
    for (int pass = 0; pass < passes; ++pass)
        for (int32_t y = 0; y < Height; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (int32_t x = 0; x < Width; ++x)
                for (int c = 0; c < samples; ++c) {
                    const uint32_t v = Sample(x, y, c);
                    const size_t at = static_cast<size_t>(x * samples + c);
                    if (ColorType == PNG_COLOR_TYPE_PALETTE) row[at] = uint8_t(v % 4);
                    else if (Depth == 16) row[2 * at] = uint8_t(v >> 8), row[2 * at + 1] = uint8_t(v);
                    else if (Depth == 1) row[at / 8] |= uint8_t(((v >> 3) & 1) << (7 - at % 8));
                    else row[at] = uint8_t(v);
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    return maker.out;
}

// Picture written by the library's own writer of FileType (Setup sets its options).
inline std::vector<uint8_t> Written(TIEBitmap& Picture, int32_t FileType,
                                    const std::function<void(TIOParamsVals&)>& Setup = {}) {
    auto io = imaging::TRovodErIO::CreateFromBitmap(&Picture);
    if (Setup) Setup(io->Params());
    platform::TMemoryStream out;
    io->SaveToStream(out, FileType);
    return io->GetAborting() ? std::vector<uint8_t>{} : out.TakeData();
}

// A colour picture of the test samples, with an alpha channel when asked.
inline std::unique_ptr<TIEBitmap> Picture(int32_t Width, int32_t Height, TIEPixelFormat Format, bool Alpha) {
    auto picture = std::make_unique<TIEBitmap>(Width, Height, Format);
    TIEBitmap& b = *picture;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            if (Format == TIEPixelFormat::ie1g)
                b.SetPixels_ie1g(x, y, (Sample(x, y, 0) >> 3) & 1);
            else if (Format == TIEPixelFormat::ie8g)
                b.SetPixels_ie8(x, y, uint8_t(Sample(x, y, 0)));
            else
                b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(Sample(x, y, 0)), uint8_t(Sample(x, y, 1)), uint8_t(Sample(x, y, 2))});
            if (Alpha) b.GetAlphaChannel()->SetPixels_ie8(x, y, uint8_t(Sample(x, y, 3) | 1));
        }
    if (Alpha) b.GetAlphaChannel()->SetFull(false);
    return picture;
}

// A run-length Targa of 32-bit pixels (the library writes them plain), rows from the bottom up: a run
// packet for each four equal pixels, which runs on from one row into the next.
inline std::vector<uint8_t> RleTarga32(int32_t Width, int32_t Height) {
    std::vector<uint8_t> t(18, 0);
    t[2] = 10;
    t[12] = uint8_t(Width), t[13] = uint8_t(Width >> 8), t[14] = uint8_t(Height), t[15] = uint8_t(Height >> 8);
    t[16] = 32;
    t[17] = 8;  // eight bits of alpha
    std::vector<std::array<uint8_t, 4>> pixels;
    for (int32_t y = Height - 1; y >= 0; --y)
        for (int32_t x = 0; x < Width; ++x)
            pixels.push_back({uint8_t(Sample(x, y, 0)), uint8_t(Sample(x, y, 1)), uint8_t(Sample(x, y, 2)),
                              uint8_t(Sample(x, y, 3) | 1)});
    for (size_t i = 0; i < pixels.size();) {
        size_t n = 1;
        while (n < 128 && i + n < pixels.size() && pixels[i + n] == pixels[i]) ++n;
        t.push_back(uint8_t(0x80 | (n - 1)));
        t.insert(t.end(), pixels[i].begin(), pixels[i].end());
        i += n;
    }
    return t;
}

// A plain-text PPM (values as decimal text) of the test samples.
inline std::vector<uint8_t> TextPpm(int32_t Width, int32_t Height) {
    std::string s = "P3\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
    for (int32_t y = 0; y < Height; ++y) {
        for (int32_t x = 0; x < Width; ++x)
            for (int c = 0; c < 3; ++c) s += std::to_string(Sample(x, y, c) & 255) + " ";
        s += "\n";
    }
    return {s.begin(), s.end()};
}

// An 8-bit grey DICOM picture in one run-length segment of literal runs that covers its first Rows
// rows (all of them for the whole file): a segment may end before the picture does.
inline std::vector<uint8_t> RleDicom(int32_t Width, int32_t Height, int32_t Rows) {
    std::vector<uint8_t> packed;
    std::vector<uint8_t> values;
    for (int32_t y = 0; y < Rows; ++y)
        for (int32_t x = 0; x < Width; ++x) values.push_back(uint8_t(Sample(x, y, 0) | 1));
    for (size_t i = 0; i < values.size(); i += 128) {
        const size_t n = std::min<size_t>(128, values.size() - i);
        packed.push_back(uint8_t(n - 1));
        packed.insert(packed.end(), values.begin() + std::ptrdiff_t(i), values.begin() + std::ptrdiff_t(i + n));
    }
    dicom_test::TDataSet d;
    d.Preamble("1.2.840.10008.1.2.5").Grey(Width, Height, 8, 8);
    dicom_test::EncapsulatedFrames(d, {dicom_test::RleFrame(packed)}, false);
    return d.Bytes;
}

// Every case: each reader a file can go to, and for PNG each layout it reads into; pictures of
// w x h (the default gives uneven passes and runs).
inline std::vector<TDamaged> DamagedFiles(int32_t w = 75, int32_t h = 53) {
    std::vector<TDamaged> cases;
    const auto add = [&](std::string Name, std::string Ext, std::vector<uint8_t> Whole, double Fraction,
                         bool Native = false, bool Lossless = true) {
        TDamaged c{std::move(Name), std::move(Ext), Whole, Cut(Whole, Fraction), Native, false, Lossless};
        cases.push_back(std::move(c));
    };
    const struct {
        const char* name;
        int type, depth;
        bool native;
    } pngs[] = {
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false},      {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false},
        {"grey 8-bit native", PNG_COLOR_TYPE_GRAY, 8, true}, {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey 16-bit native", PNG_COLOR_TYPE_GRAY, 16, true}, {"palette", PNG_COLOR_TYPE_PALETTE, 8, false},
        {"palette native", PNG_COLOR_TYPE_PALETTE, 8, true}, {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false},
        {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false},      {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false}, {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
    };
    for (const auto& p : pngs)
        for (const bool interlaced : {false, true})
            add(std::string("PNG ") + p.name + (interlaced ? " interlaced" : ""), "png",
                Png(p.type, p.depth, interlaced, w, h), 0.45, p.native);

    const auto colourPicture = Picture(w, h, TIEPixelFormat::ie24RGB, false);
    const auto alphaPicture = Picture(w, h, TIEPixelFormat::ie24RGB, true);
    const auto bilevelPicture = Picture(w, h, TIEPixelFormat::ie1g, false);
    const auto greyPicture = Picture(w, h, TIEPixelFormat::ie8g, false);
    TIEBitmap &colour = *colourPicture, &withAlpha = *alphaPicture, &bilevel = *bilevelPicture, &grey = *greyPicture;
    add("RLE Targa", "tga", Written(colour, imaging::ieftTGA), 0.4);
    add("RLE Targa with alpha", "tga", RleTarga32(w, h), 0.4);
    add("PCX", "pcx", Written(colour, imaging::ieftPCX), 0.4);
    add("bilevel PCX", "pcx", Written(bilevel, imaging::ieftPCX), 0.4);
    add("text PPM", "ppm", TextPpm(w, h), 0.4);
    // Readers that read their data a block of 64 KiB at a time: a file of several blocks, cut in a later one.
    const auto largePicture = Picture(601, 401, TIEPixelFormat::ie24RGB, false);
    add("large RLE Targa", "tga", Written(*largePicture, imaging::ieftTGA), 0.7);
    add("large PCX", "pcx", Written(*largePicture, imaging::ieftPCX), 0.7);
    cases.push_back({"DICOM RLE segment ending early", "dcm", RleDicom(w, h, h), RleDicom(w, h, h / 2), false, true, true});

    // Lossy, or whose damaged pixels are the file's own (a GIF's index 0): the same bytes whatever
    // memory held is what is asked of them.
    add("JPEG", "jpg", Written(colour, imaging::ieftJPEG), 0.5, false, false);
    add("progressive JPEG", "jpg",
        Written(colour, imaging::ieftJPEG, [](TIOParamsVals& p) { p.JPEG_Progressive = true; }), 0.5, false, false);
    add("JPEG 2000", "jp2", Written(colour, imaging::ieftJP2), 0.5, false, false);
    add("GIF", "gif", Written(colour, imaging::ieftGIF), 0.5, false, false);
    add("interlaced GIF", "gif", Written(colour, imaging::ieftGIF, [](TIOParamsVals& p) { p.GIF_Interlaced = true; }),
        0.5, false, false);
    add("RLE BMP", "bmp", Written(grey, imaging::ieftBMP, [](TIOParamsVals& p) {
            p.BMP_Compression = imaging::TIOBMPCompression::ioBMP_RLE;
        }), 0.5, false, false);
    add("TIFF", "tif", Written(withAlpha, imaging::ieftTIFF), 0.6, false, false);
    add("PSD", "psd", Written(withAlpha, imaging::ieftPSD), 0.6, false, false);
    return cases;
}

} // namespace damaged_test
