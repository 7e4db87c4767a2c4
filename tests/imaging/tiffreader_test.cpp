// The TIFF reader: header and directory walk, the tags and their defaults in the parameter record,
// pixel formats and alpha, failures reported through the abort flag, and every TIFF of the shared
// corpus against ImageMagick's decoding.
#include "imaging/codecs/tiff/tiffreader.h"

#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/metadata/ieexiftags.h"
#include "imaging/io/ieformats.h"
#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/codecs/tiff/tifflzw.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "corpusfiles.h"
#include "exifthumbnailfixture.h"
#include "magickoracle.h"
#include "iofixture.h"
#include "storedplace.h"
#include "tifffixture.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace imaging;
using namespace tifftest;

namespace {

// The TIFF row of the codec table for one test.
struct TiffRow {
    TiffRow() { IERegisterTiffCodec(); }
    ~TiffRow() { IEUnregisterCodec(ieftTIFF); }
};

Page GreyPage(bool le, uint32_t w, uint32_t h, const Bytes& samples, uint16_t photometric = 1) {
    return Page{Basic(le, w, h, 8, 1, photometric), {samples}};
}

std::vector<uint8_t> Row8(TIEBitmap& b, int32_t y, int32_t bytes) {
    const uint8_t* p = b.GetScanLine(y);
    return {p, p + bytes};
}

} // namespace

TEST(TiffReader, DecodesSmallPagesOfBothByteOrdersIntoTheirPixelFormats) {
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        // 8-bit grey, read natively and as RGB.
        const Bytes grey = BuildTiff(le, {GreyPage(le, 3, 2, {0, 100, 255, 7, 8, 9})});
        for (bool native : {true, false}) {
            ReadResult r;
            TIOParamsVals p;
            p.IsNativePixelFormat = native;
            Read(grey, r, p);
            ASSERT_FALSE(r.aborted);
            EXPECT_EQ(r.count, 1);
            ASSERT_EQ(r.bitmap.GetWidth(), 3);
            ASSERT_EQ(r.bitmap.GetHeight(), 2);
            if (native) {
                ASSERT_EQ(r.bitmap.GetPixelFormat(), TIEPixelFormat::ie8g);
                EXPECT_EQ(Row8(r.bitmap, 0, 3), (std::vector<uint8_t>{0, 100, 255}));
                EXPECT_EQ(Row8(r.bitmap, 1, 3), (std::vector<uint8_t>{7, 8, 9}));
            } else {
                ASSERT_EQ(r.bitmap.GetPixelFormat(), TIEPixelFormat::ie24RGB);
                EXPECT_EQ(Row8(r.bitmap, 0, 9), (std::vector<uint8_t>{0, 0, 0, 100, 100, 100, 255, 255, 255}));
            }
            EXPECT_EQ(p.TIFF_ByteOrder, le ? TIOByteOrder::ioLittleEndian : TIOByteOrder::ioBigEndian);
            EXPECT_EQ(p.TIFF_PhotometInterpret, TIOTIFFPhotometInterpret::ioTIFF_BLACKISZERO);
            EXPECT_EQ(p.BitsPerSample, 8);
            EXPECT_EQ(p.SamplesPerPixel, 1);
        }
        // 8-bit RGB: stored blue, green, red.
        {
            const Bytes rgb = BuildTiff(le, {Page{Basic(le, 2, 1, 8, 3, 2), {{10, 20, 30, 40, 50, 60}}}});
            ReadResult r;
            TIOParamsVals p;
            Read(rgb, r, p);
            ASSERT_FALSE(r.aborted);
            ASSERT_EQ(r.bitmap.GetPixelFormat(), TIEPixelFormat::ie24RGB);
            EXPECT_EQ(Row8(r.bitmap, 0, 6), (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
            EXPECT_EQ(r.alpha, nullptr);
        }
    }
}

TEST(TiffReader, ColourMapsOfEightAndSixteenBitValues) {
    const bool le = true;
    // 2-bit palette: 4 entries per channel. One map below 256 (taken as 8-bit), one scaled to 16 bits.
    for (uint32_t scale : {1u, 257u}) {
        SCOPED_TRACE(scale);
        std::vector<Entry> e = Basic(le, 4, 1, 8, 1, 3);
        Entry map{320, 3, 3 * 256, {}};
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) PutN(map.value, ((i * (c + 1)) & 0xFF) * scale, 2, le);
        e.push_back(map);
        for (bool native : {true, false}) {
            ReadResult r;
            TIOParamsVals p;
            p.IsNativePixelFormat = native;
            Read(BuildTiff(le, {Page{e, {{0, 1, 2, 200}}}}), r, p);
            ASSERT_FALSE(r.aborted);
            ASSERT_EQ(p.ColorMapCount(), 256);
            EXPECT_EQ(p.ColorMap()[200], (TRGB{static_cast<uint8_t>(600 & 0xFF), static_cast<uint8_t>(400 & 0xFF), 200}));
            if (native) {
                ASSERT_EQ(r.bitmap.GetPixelFormat(), TIEPixelFormat::ie8p);
                EXPECT_EQ(Row8(r.bitmap, 0, 4), (std::vector<uint8_t>{0, 1, 2, 200}));
                EXPECT_EQ(r.bitmap.GetPalette(2), (TRGB{6, 4, 2}));
            } else {
                EXPECT_EQ(r.bitmap.GetPixels_ie24RGB(3, 0), (TRGB{static_cast<uint8_t>(600 & 0xFF), 400 & 0xFF, 200}));
            }
        }
    }
}

TEST(TiffReader, BilevelPagesDeclaredRgbFollowTheirCompression) {
    const bool le = true;
    // One row of 8 pixels: bits 0b11110000.
    std::vector<Entry> e = Basic(le, 8, 1, 1, 1, 2);
    ReadResult r;
    TIOParamsVals p;
    Read(BuildTiff(le, {Page{e, {{0xF0}}}}), r, p);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(p.TIFF_PhotometInterpret, TIOTIFFPhotometInterpret::ioTIFF_WHITEISZERO);
    ASSERT_EQ(r.bitmap.GetPixelFormat(), TIEPixelFormat::ie1g);
    // WhiteIsZero: set bits in the file are black, and ie1g keeps 1 = white.
    EXPECT_EQ(r.bitmap.GetScanLine(0)[0], 0x0F);

    // The same with a compression above 4 is BlackIsZero.
    e.push_back(Shorts(le, 259, {32773}));
    ReadResult r2;
    TIOParamsVals p2;
    Read(BuildTiff(le, {Page{e, {{0x00, 0xF0}}}}), r2, p2);  // PackBits: one literal byte
    ASSERT_FALSE(r2.aborted);
    EXPECT_EQ(p2.TIFF_PhotometInterpret, TIOTIFFPhotometInterpret::ioTIFF_BLACKISZERO);
    EXPECT_EQ(r2.bitmap.GetScanLine(0)[0], 0xF0);
}

// A page of two colours from a colour map, stored as fax codes: the index is the value coded, 0 for
// a white run, as in an uncompressed page of the same indexes. The map holds red (0) and blue (1).
TEST(TiffReader, AFaxCodedPalettePageKeepsItsIndexes) {
    CCITTBuildTrees();  // what the library start-up does for the fax pages
    const bool le = true;
    const int32_t W = 64, H = 4;
    // Each row: index 0 on the left 40 pixels, 1 on the rest; the encoders take 1 for black.
    std::vector<uint8_t> row(W / 8, 0);
    for (int32_t x = 40; x < W; ++x) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    enum class Scheme { None, MH, G3, G3TwoD, G4 };
    const struct {
        const char* Name;
        Scheme Coded;
        uint16_t Compression, T4Options;
    } cases[] = {
        {"uncompressed", Scheme::None, 1, 0}, {"modified Huffman", Scheme::MH, 2, 0},
        {"group 3", Scheme::G3, 3, 4},        {"group 3, 2-D", Scheme::G3TwoD, 3, 1},
        {"group 4", Scheme::G4, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream out;
        bool aborting = false;
        int32_t count = 0;
        uint8_t pending = 0;
        std::vector<uint8_t> ref;
        for (int32_t y = 0; y <= H; ++y) {
            const uint8_t* r = y < H ? row.data() : nullptr;  // then the end of the codes
            switch (c.Coded) {
            case Scheme::None: if (r) out.Write(r, W / 8); break;
            case Scheme::MH: if (r) CCITTEncodeRowMH(r, W, out, 1, aborting); break;
            case Scheme::G3:  // each row after an EOL that ends on a byte, as fax pages are written
                if (r) {
                    const uint8_t eol[2] = {0x00, 0x01};
                    out.Write(eol, 2);
                    CCITTEncodeRow1D(r, W, out, 1, aborting, count, pending);
                    CCITTEncodeRow1D(nullptr, W, out, 1, aborting, count, pending);
                }
                break;
            case Scheme::G3TwoD: CCITTEncodeRow2D(r, W, out, 1, aborting, ref, count, pending); break;
            case Scheme::G4: CCITTEncodeRowG4(r, W, out, 1, aborting, ref, count, pending); break;
            }
        }
        ASSERT_FALSE(aborting);
        std::vector<Entry> e = Basic(le, W, H, 1, 1, 3);
        e.push_back(Shorts(le, 259, {c.Compression}));
        if (c.Compression == 3) e.push_back(Longs(le, 292, {c.T4Options}));
        e.push_back(Shorts(le, 320, {0xFFFF, 0, 0, 0, 0, 0xFFFF}));
        ReadResult r;
        TIOParamsVals p;
        Read(BuildTiff(le, {Page{e, {out.Data()}}}), r, p);
        ASSERT_FALSE(r.aborted);
        ASSERT_EQ(r.bitmap.GetPixelFormat(), TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < H; ++y) {
            EXPECT_EQ(r.bitmap.GetPixels_ie24RGB(5, y), (TRGB{0, 0, 255})) << y;
            EXPECT_EQ(r.bitmap.GetPixels_ie24RGB(39, y), (TRGB{0, 0, 255})) << y;
            EXPECT_EQ(r.bitmap.GetPixels_ie24RGB(40, y), (TRGB{255, 0, 0})) << y;
            EXPECT_EQ(r.bitmap.GetPixels_ie24RGB(63, y), (TRGB{255, 0, 0})) << y;
        }
    }
}

// Fill order 2 stores every byte with its bits reversed, whatever the depth of the samples: a page
// so stored reads as the same page in the usual order.
TEST(TiffReader, FillOrderTwoReversesTheBitsOfEveryDepth) {
    const struct {
        const char* Name;
        uint32_t Width;
        uint16_t Bits, Samples;
        Bytes Data;  // one row, in the usual order
    } cases[] = {
        {"2-bit grey", 8, 2, 1, {0x1B, 0xE4}},
        {"8-bit grey", 3, 8, 1, {0x01, 0x80, 0xC3}},
        {"16-bit grey", 3, 16, 1, {0x80, 0x01, 0x07, 0xE0, 0xFF, 0x00}},
        {"16-bit RGB", 1, 16, 3, {0x34, 0x12, 0x00, 0x80, 0x01, 0x00}},
    };
    for (bool le : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (le ? ", II" : ", MM"));
            Bytes reversed = c.Data;
            for (uint8_t& b : reversed) IEReverseByteBits(b);
            std::vector<Entry> usual = Basic(le, c.Width, 1, c.Bits, c.Samples, c.Samples == 3 ? 2 : 1);
            std::vector<Entry> filled = usual;
            filled.push_back(Shorts(le, 266, {2}));
            ReadResult a, b;
            TIOParamsVals pa, pb;
            pa.IsNativePixelFormat = pb.IsNativePixelFormat = true;
            Read(BuildTiff(le, {Page{usual, {c.Data}}}), a, pa);
            Read(BuildTiff(le, {Page{filled, {reversed}}}), b, pb);
            ASSERT_FALSE(a.aborted);
            ASSERT_FALSE(b.aborted);
            ASSERT_EQ(b.bitmap.GetPixelFormat(), a.bitmap.GetPixelFormat());
            const int32_t bytes = (a.bitmap.GetWidth() * a.bitmap.GetBitCount() + 7) / 8;
            EXPECT_EQ(Row8(b.bitmap, 0, bytes), Row8(a.bitmap, 0, bytes));
        }
    }
}

// A page turned upright on loading has the orientation of its pixels in the parameters (a save
// with them would turn it again); one left as stored keeps the page's.
TEST(TiffReader, APageTurnedUprightSaysSo) {
    const bool le = true;
    std::vector<Entry> e = Basic(le, 3, 2, 8, 1, 1);
    e.push_back(Shorts(le, 274, {6}));
    const Bytes file = BuildTiff(le, {Page{e, {{1, 2, 3, 4, 5, 6}}}});
    const struct {
        bool Turn;
        int32_t Width, Height, Orientation;
    } cases[] = {{false, 3, 2, 6}, {true, 2, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Turn ? "turned" : "as stored");
        ReadResult r;
        TIOParamsVals p;
        p.IsNativePixelFormat = true;
        p.TIFF_EnableAdjustOrientation = c.Turn;
        Read(file, r, p);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(r.bitmap.GetWidth(), c.Width);
        EXPECT_EQ(r.bitmap.GetHeight(), c.Height);
        EXPECT_EQ(p.TIFF_Orientation(), c.Orientation);
        EXPECT_EQ(p.EXIF_Orientation(), c.Orientation);
    }
}

// A page with alpha turned upright turns its alpha with its colours: every pixel keeps its own alpha,
// for each orientation, each kind of alpha, and on a later page of a file as on the first.
TEST(TiffReader, APageTurnedUprightTurnsItsAlphaWithIt) {
    const bool le = true;
    constexpr uint32_t W = 3, H = 2;
    const struct {
        const char* Name;
        uint16_t Samples, Photometric;
        uint16_t Extra;  // tag 338, none when 0
    } kinds[] = {
        {"colour, associated alpha", 4, 2, 1},
        {"colour, unassociated alpha", 4, 2, 2},
        {"colour, undeclared fourth sample", 4, 2, 0},
        {"grey, associated alpha", 2, 1, 1},
        {"grey, unassociated alpha", 2, 1, 2},
    };
    for (const auto& kind : kinds) {
        // Every pixel its own colour and alpha (colours below alpha, so associated ones stay in range).
        Bytes samples;
        for (uint32_t i = 0; i < W * H; ++i) {
            const auto alpha = static_cast<uint8_t>(60 + 30 * i);
            for (uint16_t c = 0; c + 1 < kind.Samples; ++c) samples.push_back(static_cast<uint8_t>(5 + 9 * i + 3 * c));
            samples.push_back(alpha);
        }
        for (int32_t orientation = 1; orientation <= 8; ++orientation) {
            std::vector<Entry> e = Basic(le, W, H, 8, kind.Samples, kind.Photometric);
            if (kind.Extra != 0) e.push_back(Shorts(le, 338, {kind.Extra}));
            e.push_back(Shorts(le, 274, {static_cast<uint16_t>(orientation)}));
            const Page page{e, {samples}};
            for (int32_t index : {0, 1}) {
                SCOPED_TRACE(std::string(kind.Name) + ", orientation " + std::to_string(orientation) + ", page " +
                             std::to_string(index + 1));
                const Bytes file = index == 0 ? BuildTiff(le, {page}) : BuildTiff(le, {GreyPage(le, 2, 2, {1, 2, 3, 4}), page});
                ReadResult stored, upright;
                TIOParamsVals ps, pu;
                ps.SetTIFF_ImageIndex(index);
                pu.SetTIFF_ImageIndex(index);
                pu.TIFF_EnableAdjustOrientation = true;
                Read(file, stored, ps);
                Read(file, upright, pu);
                ASSERT_FALSE(stored.aborted);
                ASSERT_FALSE(upright.aborted);
                ASSERT_NE(stored.alpha, nullptr);
                ASSERT_NE(upright.alpha, nullptr);
                const bool across = orientation >= 5;
                const int32_t uw = across ? H : W, uh = across ? W : H;
                ASSERT_EQ(upright.bitmap.GetWidth(), uw);
                ASSERT_EQ(upright.bitmap.GetHeight(), uh);
                ASSERT_EQ(upright.alpha->GetWidth(), uw);
                ASSERT_EQ(upright.alpha->GetHeight(), uh);
                for (int32_t y = 0; y < uh; ++y)
                    for (int32_t x = 0; x < uw; ++x) {
                        const auto [sx, sy] = StoredPlace(orientation, x, y, W, H);
                        EXPECT_EQ(upright.bitmap.GetPixels_ie24RGB(x, y), stored.bitmap.GetPixels_ie24RGB(sx, sy))
                            << "colour at " << x << ", " << y;
                        EXPECT_EQ(upright.alpha->GetPixel(x, y), stored.alpha->GetPixel(sx, sy))
                            << "alpha at " << x << ", " << y;
                        EXPECT_EQ(stored.alpha->GetPixel(sx, sy), 60 + 30 * (sx + int32_t{W} * sy));
                    }
            }
        }
    }
}

// A page taller than the band a turned page is read through: every stored row lands in its upright
// place, band after band, whether the page is one strip read row by row, strips that end inside a
// band, or planes stored one after another; the last band is a part one.
TEST(TiffReader, ATallPageTurnedUprightPlacesEveryBand) {
    const bool le = true;
    constexpr uint32_t W = 5, H = 600, Strip = 7;
    const struct {
        const char* Name;
        uint16_t Samples, Photometric;
        bool Planar;
        uint32_t RowsPerStrip;
    } layouts[] = {
        {"colour and alpha in one strip", 4, 2, false, H},
        {"colour and alpha in strips", 4, 2, false, Strip},
        {"colour and alpha in planes", 4, 2, true, Strip},
        {"grey in strips", 1, 1, false, Strip},
    };
    const auto sample = [](uint32_t x, uint32_t y, uint16_t c) { return static_cast<uint8_t>(x * 50 + y * 3 + c * 17 + y / 85); };
    for (const auto& layout : layouts) {
        std::vector<Bytes> blocks;
        const uint32_t planes = layout.Planar ? layout.Samples : 1;
        for (uint32_t plane = 0; plane < planes; ++plane)
            for (uint32_t top = 0; top < H; top += layout.RowsPerStrip) {
                Bytes strip;
                for (uint32_t y = top; y < std::min(H, top + layout.RowsPerStrip); ++y)
                    for (uint32_t x = 0; x < W; ++x)
                        for (uint16_t c = 0; c < layout.Samples; ++c)
                            if (!layout.Planar || c == plane) strip.push_back(sample(x, y, c));
                blocks.push_back(strip);
            }
        for (int32_t orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(layout.Name) + ", orientation " + std::to_string(orientation));
            std::vector<Entry> e = Basic(le, W, H, 8, layout.Samples, layout.Photometric);
            e.erase(std::remove_if(e.begin(), e.end(), [](const Entry& t) { return t.tag == 278; }), e.end());
            e.push_back(Longs(le, 278, {layout.RowsPerStrip}));
            if (layout.Samples == 4) e.push_back(Shorts(le, 338, {2}));
            if (layout.Planar) e.push_back(Shorts(le, 284, {2}));
            e.push_back(Shorts(le, 274, {static_cast<uint16_t>(orientation)}));
            const Bytes file = BuildTiff(le, {Page{e, blocks}});
            ReadResult stored, upright;
            TIOParamsVals ps, pu;
            pu.TIFF_EnableAdjustOrientation = true;
            Read(file, stored, ps);
            Read(file, upright, pu);
            ASSERT_FALSE(stored.aborted);
            ASSERT_FALSE(upright.aborted);
            ASSERT_EQ(upright.alpha != nullptr, layout.Samples == 4);
            const bool across = orientation >= 5;
            const int32_t uw = across ? H : W, uh = across ? W : H;
            ASSERT_EQ(upright.bitmap.GetWidth(), uw);
            ASSERT_EQ(upright.bitmap.GetHeight(), uh);
            ASSERT_EQ(upright.bitmap.GetPixelFormat(), stored.bitmap.GetPixelFormat());
            EXPECT_EQ(stored.bitmap.GetPixels(4, 599).r, sample(4, 599, 0));
            int wrong = 0;
            for (int32_t y = 0; y < uh && wrong < 5; ++y)
                for (int32_t x = 0; x < uw && wrong < 5; ++x) {
                    const auto [sx, sy] = StoredPlace(orientation, x, y, W, H);
                    const bool colour = upright.bitmap.GetPixels(x, y) == stored.bitmap.GetPixels(sx, sy);
                    const bool alpha = upright.alpha == nullptr ||
                                       (upright.alpha->GetPixel(x, y) == stored.alpha->GetPixel(sx, sy) &&
                                        stored.alpha->GetPixel(sx, sy) == sample(uint32_t(sx), uint32_t(sy), 3));
                    if (!colour || !alpha) {
                        ++wrong;
                        ADD_FAILURE() << "pixel " << x << ", " << y << " (stored " << sx << ", " << sy << ")"
                                      << (colour ? "" : ": colour") << (alpha ? "" : ": alpha");
                    }
                }
        }
    }
}

TEST(TiffReader, TagsFillTheParameterRecord) {
    const bool le = false;
    std::vector<Entry> e = Basic(le, 2, 2, 8, 1, 1);
    e.push_back(Rationals(le, 282, {11811, 100}));  // 118.11 per centimetre
    e.push_back(Rationals(le, 283, {72, 1}));
    e.push_back(Shorts(le, 296, {3}));
    e.push_back(Shorts(le, 266, {3}));  // no such fill order
    e.push_back(Shorts(le, 274, {6}));
    e.push_back(Shorts(le, 297, {2, 5}));
    e.push_back(Text(270, std::string("a picture\0", 10)));
    e.push_back(Text(285, std::string("page two\0", 9)));
    e.push_back(Shorts(le, 259, {5}));
    e.push_back(Longs(le, 254, {2}));
    ReadResult r;
    TIOParamsVals p;
    p.TIFF_LZWDecompFunc = TIFFLZWDecompress;  // the page is LZW: a decoder must be there
    TTIFFReadOptions o;
    o.Preview = true;
    p.SetTIFF_ImageIndex(1);
    Read(BuildTiff(le, {GreyPage(le, 2, 2, {1, 2, 3, 4}), Page{e, {{1, 2, 3, 4}}}}), r, p, o);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(p.TIFF_ImageCount(), 2);
    EXPECT_EQ(p.DpiX(), 300);
    EXPECT_EQ(p.DpiY(), 183);  // 72 x 2.54 = 182.88
    EXPECT_EQ(p.TIFF_FillOrder, 1);
    EXPECT_EQ(p.TIFF_Orientation(), 6);
    EXPECT_EQ(p.EXIF_Orientation(), 6);
    EXPECT_EQ(p.TIFF_PageNumber, 2);
    EXPECT_EQ(p.TIFF_PageCount, 5);
    EXPECT_EQ(p.TIFF_ImageDescription, "a picture");
    EXPECT_EQ(p.EXIF_ImageDescription, "a picture");
    EXPECT_EQ(p.TIFF_PageName, "page two");
    EXPECT_EQ(p.TIFF_Compression, TIOTIFFCompression::ioTIFF_LZW);
    EXPECT_EQ(p.TIFF_NewSubfileType, 2);
    EXPECT_EQ(p.TIFF_ByteOrder, TIOByteOrder::ioBigEndian);
    EXPECT_EQ(p.Width, 2);
    // Preview leaves the bitmap alone.
    EXPECT_EQ(r.bitmap.GetWidth(), 0);

    // Without a resolution the library's defaults apply.
    ReadResult r2;
    TIOParamsVals p2;
    Read(BuildTiff(le, {GreyPage(le, 2, 2, {1, 2, 3, 4})}), r2, p2, o);
    EXPECT_EQ(p2.DpiX(), GlobalSettingsInstance()->DefaultDPIX);
}

TEST(TiffReader, TwoSampleGreyHasAlphaUnlessIgnored) {
    const bool le = true;
    const Bytes file = BuildTiff(le, {Page{Basic(le, 2, 1, 8, 2, 1), {{50, 255, 60, 10}}}});
    for (bool ignore : {false, true}) {
        ReadResult r;
        TIOParamsVals p;
        TTIFFReadOptions o;
        o.IgnoreAlpha = ignore;
        Read(file, r, p, o);
        ASSERT_FALSE(r.aborted);
        if (ignore) {
            EXPECT_EQ(r.alpha, nullptr);
        } else {
            ASSERT_NE(r.alpha, nullptr);
            EXPECT_EQ(r.alpha->GetPixel(0, 0), 255);
            EXPECT_EQ(r.alpha->GetPixel(1, 0), 10);
        }
        EXPECT_EQ(r.bitmap.GetPixels_ie24RGB(1, 0), (TRGB{60, 60, 60}));
    }
}

TEST(TiffReader, FailuresSetTheAbortFlag) {
    const bool le = true;
    const Page good = GreyPage(le, 2, 1, {1, 2});
    std::vector<Entry> mixedBits = Basic(le, 2, 1, 8, 3, 2);
    mixedBits.back() = Shorts(le, 258, {8, 8, 16});
    std::vector<Entry> tiledBare = Basic(le, 2, 1, 8, 1, 1);
    tiledBare.push_back(Longs(le, 322, {16}));
    tiledBare.push_back(Longs(le, 323, {16}));
    std::vector<Entry> noWidth = Basic(le, 0, 1, 8, 1, 1);
    Bytes notTiff(64, 0);
    notTiff[0] = 'X';
    Bytes badBig = Header(le, true, 16);
    badBig[4] = 4;  // BigTIFF with 4-byte offsets
    badBig.resize(64, 0);
    struct Case {
        const char* name;
        Bytes file;
        int32_t index;
    } cases[] = {
        {"page beyond the chain", BuildTiff(le, {good, good, good}), 5},
        {"negative page", BuildTiff(le, {good}), -1},
        {"bits per sample differ", BuildTiff(le, {Page{mixedBits, {{1, 2, 3, 4, 5, 6, 7, 8, 9}}}}), 0},
        {"tiled page without blocks", BuildTiff(le, {Page{tiledBare, {}}}), 0},
        {"stripped page without strips", BuildTiff(le, {Page{Basic(le, 2, 1, 8, 1, 1), {}}}), 0},
        {"no width", BuildTiff(le, {Page{noWidth, {{1}}}}), 0},
        {"not TIFF", notTiff, 0},
        {"BigTIFF with another offset size", badBig, 0},
        {"first directory outside", Header(le, false, 4000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r;
        TIOParamsVals p;
        p.SetTIFF_ImageIndex(c.index);
        Read(c.file, r, p);
        EXPECT_TRUE(r.aborted);
    }
    // The page count still comes back when the page asked for is not there.
    ReadResult r;
    TIOParamsVals p;
    p.SetTIFF_ImageIndex(5);
    Read(cases[0].file, r, p);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.bitmap.GetWidth(), 0);
}

TEST(TiffReader, ADirectoryChainThatLoopsEnds) {
    const bool le = true;
    Layout l;
    Bytes file = BuildTiff(le, {GreyPage(le, 1, 1, {1}), GreyPage(le, 1, 1, {2}), GreyPage(le, 1, 1, {3})}, &l);
    PokeN(file, l.next[2], l.ifd[0], 4, le);  // C -> A
    for (int32_t index : {0, 2, 7}) {
        ReadResult r;
        TIOParamsVals p;
        p.SetTIFF_ImageIndex(index);
        Read(file, r, p);
        EXPECT_EQ(r.count, 3);
        EXPECT_EQ(r.aborted, index > 2);
    }
    EXPECT_EQ(GetTIFFImageCount(*std::make_unique<platform::TMemoryStream>(file)), 3);
}

TEST(TiffReader, UnknownVersionWordAndUnknownCompression) {
    const bool le = true;
    Bytes file = BuildTiff(le, {GreyPage(le, 2, 1, {9, 9})});
    file[2] = 7;  // neither 42 nor 43: still classic
    ReadResult r;
    TIOParamsVals p;
    p.IsNativePixelFormat = true;
    Read(file, r, p);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(Row8(r.bitmap, 0, 2), (std::vector<uint8_t>{9, 9}));

}

// A page whose samples nothing decodes fails the load: it is never shown as a black page that loaded.
TEST(TiffReader, PagesNothingDecodesFailTheLoad) {
    const bool le = true;
    auto page = [&](uint16_t bits, uint16_t samples, uint16_t photometric, std::vector<Entry> more) {
        std::vector<Entry> e = Basic(le, 2, 2, bits, samples, photometric);
        e.insert(e.end(), more.begin(), more.end());
        return BuildTiff(le, {Page{e, {Bytes(size_t{4} * samples * bits / 8, 1)}}});
    };
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"a compression nobody decodes", page(8, 1, 1, {Shorts(le, 259, {34676})})},
        {"32-bit grey", page(32, 1, 1, {})},
        {"floating-point grey", page(32, 1, 1, {Shorts(le, 339, {3})})},
        {"16-bit floating-point RGB", page(16, 3, 2, {Shorts(le, 339, {3})})},
        {"32-bit planar RGB", page(32, 3, 2, {Shorts(le, 284, {2})})},
        {"a transparency mask", page(8, 1, 4, {})},
        {"YCbCr subsampled 2 x 2, uncompressed", page(8, 3, 6, {})},
        {"CIELab of 16 bits", page(16, 3, 8, {})},
    };
    for (bool native : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (native ? " native" : ""));
            ReadResult r;
            TIOParamsVals p;
            p.IsNativePixelFormat = native;
            Read(c.file, r, p);
            EXPECT_TRUE(r.aborted);
        }
}

// A page claiming far more than its blocks can hold is refused before anything is allocated or
// decoded; a large page whose data really expands to it still loads.
TEST(TiffReader, PagesTheirDataCannotFillAreRefusedUpFront) {
    const bool le = true;
    auto deflated = [](size_t n) {
        const Bytes zeros(n, 0);
        uLongf size = compressBound(static_cast<uLong>(n));
        Bytes out(size);
        compress2(out.data(), &size, zeros.data(), static_cast<uLong>(n), 9);
        out.resize(size);
        return out;
    };
    auto page = [&](uint32_t w, uint32_t h, uint16_t samples, uint32_t rowsPerStrip, uint16_t compression,
                    std::vector<Bytes> strips) {
        std::vector<Entry> e = Basic(le, w, h, 8, samples, samples >= 3 ? 2 : 1);
        e.back() = Shorts(le, 258, {8});
        if (samples > 1) {
            Entry bits{258, 3, samples, {}};
            for (int i = 0; i < samples; ++i) PutN(bits.value, 8, 2, le);
            e.back() = bits;
        }
        std::erase_if(e, [](const Entry& x) { return x.tag == 278; });
        e.push_back(Longs(le, 278, {rowsPerStrip}));
        e.push_back(Shorts(le, 259, {compression}));
        return BuildTiff(le, {Page{e, std::move(strips)}});
    };
    struct Case {
        const char* name;
        Bytes file;
    } refused[] = {
        {"thousands of samples per pixel in a small picture",
         page(128, 128, 51200, 128, 8, {deflated(1000)})},
        {"a vast uncompressed page with a few bytes", page(20000, 20000, 1, 20000, 1, {Bytes(64, 7)})},
        {"a vast deflated page with one small strip", page(20000, 20000, 1, 20000, 8, {deflated(20000)})},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ReadResult r;
        TIOParamsVals p;
        Read(c.file, r, p);
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.bitmap.GetWidth(), 0);  // nothing allocated
        EXPECT_EQ(r.count, 1);
    }
    // 25 MB of zeros, deflated strip by strip, loads.
    std::vector<Bytes> strips(50, deflated(size_t{5000} * 100));
    ReadResult r;
    TIOParamsVals p;
    Read(page(5000, 5000, 1, 100, 8, strips), r, p);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.bitmap.GetWidth(), 5000);
    EXPECT_EQ(r.bitmap.GetScanLine(4999)[4999], 0);
}

TEST(TiffReader, ExifThumbnailsAreSmall) {
    const bool le = true;
    TTIFFReadOptions o;
    o.ExifThumbnail = true;
    ReadResult big;
    TIOParamsVals p;
    Read(BuildTiff(le, {GreyPage(le, 401, 1, Bytes(401, 5))}), big, p, o);
    EXPECT_TRUE(big.aborted);
    ReadResult small;
    TIOParamsVals p2;
    Read(BuildTiff(le, {GreyPage(le, 400, 1, Bytes(400, 5))}), small, p2, o);
    EXPECT_FALSE(small.aborted);
}

// A JPEG strip or tile (new style, compression 7, or old style, 6) is decoded at the frame its data
// declares: one larger than its block is refused before the decoder allocates for it (a few hundred
// bytes claiming 31,992 x 31,992 would ask for gigabytes). Frames of the block's size, a short last
// strip among them, still load.
TEST(TiffReader, JpegBlocksMayNotDeclareAFrameBeyondTheirStripOrTile) {
    using imaging_test::GreyJpeg;
    const bool le = true;
    struct Case {
        const char* name;
        uint16_t compression;
        bool tiles;
        uint32_t height;  // of the 16-pixel-wide page; strips and tiles are 16 x 16
        std::vector<Bytes> blocks;
        bool loads;
    };
    const Case cases[] = {
        {"strip of its size", 7, false, 16, {GreyJpeg(16, 16, 200)}, true},
        {"short last strip", 7, false, 24, {GreyJpeg(16, 16, 200), GreyJpeg(16, 8, 200)}, true},
        {"strip wider and taller", 7, false, 16, {GreyJpeg(64, 64, 200)}, false},
        {"strip claiming 31992 x 31992", 7, false, 16, {imaging_test::ProgressiveThumbnailBomb()}, false},
        {"tile of its size", 7, true, 16, {GreyJpeg(16, 16, 200)}, true},
        {"tile wider and taller", 7, true, 16, {GreyJpeg(64, 64, 200)}, false},
        {"old-style strip of the page's size", 6, false, 16, {GreyJpeg(16, 16, 200)}, true},
        {"old-style strip beyond the page", 6, false, 16, {GreyJpeg(64, 64, 200)}, false},
    };
    for (const Case& c : cases) {
        std::vector<Entry> e = Basic(le, 16, c.height, 8, 3, 2);
        e.push_back(Shorts(le, 259, {c.compression}));
        if (c.tiles) {
            e.push_back(Longs(le, 322, {16}));
            e.push_back(Longs(le, 323, {16}));
        } else {
            e.erase(std::remove_if(e.begin(), e.end(), [](const Entry& x) { return x.tag == 278; }), e.end());
            e.push_back(Longs(le, 278, {16}));
        }
        Page page{e, c.blocks};
        page.tiles = c.tiles;
        ReadResult r;
        TIOParamsVals p;
        Read(BuildTiff(le, {page}), r, p);
        EXPECT_EQ(!r.aborted, c.loads) << c.name;
        if (!c.loads || r.aborted) continue;
        ASSERT_EQ(r.bitmap.GetWidth(), 16) << c.name;
        ASSERT_EQ(r.bitmap.GetHeight(), static_cast<int32_t>(c.height)) << c.name;
        EXPECT_NEAR(r.bitmap.GetScanLine(static_cast<int32_t>(c.height) - 1)[0], 200, 3) << c.name;
    }
}

// An old-style JPEG page that leaves out its samples count (scanners' files do) has three samples
// where it is colour, as libtiff reads it; a grey one keeps the default of one. Taken as one, a
// colour page's copy was written as a palette of 256 colours.
TEST(TiffReader, AnOldStyleJpegPageWithoutASamplesCountIsReadAsLibtiffReadsIt) {
    using imaging_test::GreyJpeg;
    const bool le = true;
    const struct {
        uint16_t compression, photometric;
        int32_t samples;
    } cases[] = {{6, 6, 3}, {6, 2, 3}, {6, 1, 1}, {7, 6, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "compression " << c.compression << ", photometric " << c.photometric);
        std::vector<Entry> e = Basic(le, 16, 16, 8, 3, c.photometric);
        e.erase(std::remove_if(e.begin(), e.end(), [](const Entry& x) { return x.tag == 277; }), e.end());
        e.push_back(Shorts(le, 259, {c.compression}));
        ReadResult r;
        TIOParamsVals p;
        TTIFFReadOptions o;
        o.Preview = true;
        Read(BuildTiff(le, {Page{e, {GreyJpeg(16, 16, 200)}}}), r, p, o);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(p.SamplesPerPixel, c.samples);
    }
}

// Text tags are read up to a bound (kMaxTIFFTextBytes values), on the page's own fields and the Exif
// ones alike: many tags pointing at one huge block no longer cost the block once per tag. XMP, a
// byte block, is not bound by it.
TEST(TiffReader, TextTagsAreReadUpToABoundAndXmpWhole) {
    const bool le = true;
    for (const int64_t count : {kMaxTIFFTextBytes, kMaxTIFFTextBytes + 1}) {
        std::string text(static_cast<size_t>(count - 1), 'd');
        text.push_back('\0');
        const bool within = count <= kMaxTIFFTextBytes;
        std::vector<Entry> e = Basic(le, 1, 1, 8, 1, 1);
        e.push_back(Text(270, text));
        e.push_back(Text(305, text));
        // XPAuthor, UTF-16 bytes: a short one within, one a byte over the bound beyond it.
        e.push_back(Text(40093, std::string(within ? 4 : static_cast<size_t>(count), 'x'), 1));
        e.push_back(Text(700, std::string(static_cast<size_t>(count), '<'), 1));
        ReadResult r;
        TIOParamsVals p;
        TTIFFReadOptions o;
        o.Preview = true;
        Read(BuildTiff(le, {Page{e, {{7}}}}), r, p, o);
        ASSERT_FALSE(r.aborted) << count;
        EXPECT_EQ(p.TIFF_ImageDescription.size(), within ? text.size() - 1 : 0) << count;
        EXPECT_EQ(p.EXIF_ImageDescription.size(), within ? text.size() - 1 : 0) << count;
        EXPECT_EQ(p.EXIF_Software.size(), within ? text.size() - 1 : 0) << count;
        EXPECT_EQ(p.EXIF_XPAuthor.empty(), !within) << count;
        EXPECT_EQ(p.XMP_Info().size(), static_cast<size_t>(count)) << count;
    }
}

TEST(TiffReader, ExifDirectoryWithARelativeBase) {
    // The TIFF sits after 5 unrelated bytes; its Exif directory counts from the same header.
    const bool le = true;
    std::vector<Entry> page = Basic(le, 1, 1, 8, 1, 1);
    page.push_back(Longs(le, 34665, {0}));
    const size_t exifAt = (BuildTiff(le, {Page{page, {{4}}}}).size() + 1) / 2 * 2;
    page.back() = Longs(le, 34665, {static_cast<uint32_t>(exifAt)});
    Bytes withPointer = BuildTiff(le, {Page{page, {{4}}}});
    withPointer.resize(exifAt, 0);
    const Bytes exif = Directory(le, false, {Rationals(le, 33434, {1, 50})}, static_cast<int64_t>(exifAt), 0, 0);
    withPointer.insert(withPointer.end(), exif.begin(), exif.end());

    Bytes shifted{1, 2, 3, 4, 5};
    shifted.insert(shifted.end(), withPointer.begin(), withPointer.end());
    platform::TMemoryStream s(shifted);
    s.SetPosition(5);
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    TIOParamsVals p;
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> alpha;
    int32_t count = 0;
    ReadTIFFStream(&bitmap, s, count, p, progress, alpha);
    ASSERT_FALSE(aborted);
    EXPECT_TRUE(p.EXIF_HasEXIFData);
    EXPECT_NEAR(p.EXIF_ExposureTime(), 0.02, 1e-12);
}

TEST(TiffReader, SubImagesThroughSubIFDs) {
    // Page 0 (2 x 1) holds a SubIFDs pointer to a 1 x 1 image of value 77; its strip follows page 0's.
    const bool le = true;
    std::vector<Entry> main = Basic(le, 2, 1, 8, 1, 1);
    main.push_back(Longs(le, 330, {0}));
    const size_t subAt = (BuildTiff(le, {Page{main, {{5, 6}}}}).size() + 1) / 2 * 2;
    main.back() = Longs(le, 330, {static_cast<uint32_t>(subAt)});
    Bytes file = BuildTiff(le, {Page{main, {{5, 6}}}});
    file.resize(subAt, 0);
    std::vector<Entry> sub = Basic(le, 1, 1, 8, 1, 1);
    sub.push_back(Longs(le, 273, {0}));
    sub.push_back(Longs(le, 279, {1}));
    const Bytes probe = Directory(le, false, sub, static_cast<int64_t>(subAt), 0, 0);
    sub[sub.size() - 2] = Longs(le, 273, {static_cast<uint32_t>(subAt + probe.size())});
    const Bytes dir = Directory(le, false, sub, static_cast<int64_t>(subAt), 0, 0);
    file.insert(file.end(), dir.begin(), dir.end());
    file.push_back(77);
    for (int32_t subIndex : {-1, 0}) {
        ReadResult r;
        TIOParamsVals p;
        p.IsNativePixelFormat = true;
        p.TIFF_SubIndex = subIndex;
        Read(file, r, p);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(r.count, 1);
        if (subIndex < 0)
            EXPECT_EQ(Row8(r.bitmap, 0, 2), (std::vector<uint8_t>{5, 6}));
        else
            EXPECT_EQ(Row8(r.bitmap, 0, 1), (std::vector<uint8_t>{77}));
    }
}

TEST(TiffReader, AnExifBlockWithoutExifPointerIsItsOwnExifDirectory) {
    const bool le = true;
    std::vector<Entry> e = Basic(le, 1, 1, 8, 1, 1);
    e.push_back(Rationals(le, 33434, {1, 8}));
    const Bytes file = BuildTiff(le, {Page{e, {{4}}}});
    for (bool exifData : {false, true}) {
        ReadResult r;
        TIOParamsVals p;
        TTIFFReadOptions o;
        o.Preview = true;
        o.ExifData = exifData;
        Read(file, r, p, o);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(p.EXIF_ExposureTime(), exifData ? 0.125 : -1.0);
    }
}

TEST(TiffReader, IsTheCodecOfTheTiffRow) {
    const TiffRow row;
    const TIECodecEntry* entry = IEFindCodec(ieftTIFF);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->Read);
    const bool le = true;
    platform::TMemoryStream s(BuildTiff(le, {GreyPage(le, 8, 4, Bytes(32, 3))}));
    EXPECT_EQ(IEDetectStreamFormat(s), ieftTIFF);
    EXPECT_EQ(s.GetPosition(), 0);
}

class TiffThroughTheComponent : public IOTestFixture {};

TEST_F(TiffThroughTheComponent, LoadsPagesWithAlphaFromFilesAndStreams) {
    const TiffRow row;
    const bool le = true;
    std::vector<Entry> rgba = Basic(le, 2, 1, 8, 4, 2);
    rgba.push_back(Shorts(le, 338, {2}));
    const Bytes file = BuildTiff(le, {GreyPage(le, 1, 1, {0}), Page{rgba, {{10, 20, 30, 255, 40, 50, 60, 0}}}});
    const std::string path = Put("two.tif", std::string(file.begin(), file.end()));
    auto io = Component();
    io->Params().SetTIFF_ImageIndex(1);
    EXPECT_EQ(io->LoadFromFileTIFF(path), 2);
    EXPECT_FALSE(io->GetAborting());
    TIEBitmap& b = *io->GetIEBitmap();
    ASSERT_EQ(b.GetWidth(), 2);
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), (TRGB{60, 50, 40}));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_ie8(0, 0), 255);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_ie8(1, 0), 0);

    // A stream positioned after other data: offsets count from the TIFF's start.
    std::string inStream = "xyz" + std::string(file.begin(), file.end());
    platform::TMemoryStream s = StreamOf(inStream);
    s.SetPosition(3);
    auto io2 = Component();
    EXPECT_EQ(io2->LoadFromStreamTIFF(s), 2);
    EXPECT_EQ(io2->GetIEBitmap()->GetWidth(), 1);

    // A page that is not there fails the load.
    auto io3 = Component();
    io3->Params().SetTIFF_ImageIndex(4);
    EXPECT_EQ(io3->LoadFromFileTIFF(path), -1);
    EXPECT_TRUE(io3->GetAborting());
}

// What a user opens: a planar 16-bit page with alpha loads with its alpha and colours, and a page of
// samples nothing decodes fails the load instead of showing black.
TEST_F(TiffThroughTheComponent, PlanarAlphaPagesLoadAndUndecodablePagesFail) {
    const TiffRow row;
    auto io = Component();
    EXPECT_EQ(io->LoadFromFileTIFF(std::string(GLIMMER_TESTDATA_DIR) + "/tiff/rgba16_planar_unassoc_packbits.tif"), 1);
    EXPECT_FALSE(io->GetAborting());
    TIEBitmap& b = *io->GetIEBitmap();
    ASSERT_EQ(b.GetWidth(), 23);
    ASSERT_TRUE(b.HasAlphaChannel());
    // Pixel (1, 0): red 2851, green 31, blue 1733 of 65535; alpha 65535 (0 at pixel (0, 0)).
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), (TRGB{6, 0, 11}));
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_ie8(0, 0), 0);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_ie8(1, 0), 255);

    const bool le = true;
    std::vector<Entry> e = Basic(le, 2, 1, 32, 1, 1);
    e.push_back(Shorts(le, 339, {3}));
    const Bytes file = BuildTiff(le, {Page{e, {Bytes(8, 0x3F)}}});
    const std::string floats = Put("floats.tif", std::string(file.begin(), file.end()));
    auto io2 = Component();
    EXPECT_EQ(io2->LoadFromFileTIFF(floats), -1);
    EXPECT_TRUE(io2->GetAborting());
}

// ---- The shared corpus ----------------------------------------------------------------------------

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool StartsAsTiff(const std::vector<uint8_t>& b) {
    return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                             (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

using imaging_test::Ppm;
using imaging_test::TRgbImage;

// ImageMagick's decoding of the first page.
TRgbImage Convert(const std::string& path) { return Ppm("convert '" + path + "[0]' -depth 8 ppm:- 2>/dev/null"); }

// What Then gives for libtiff's own RGBA rendering of the file (tiff2rgba, written to a temporary
// file), or an empty result when tiff2rgba fails.
template <typename F>
auto ThroughTiff2Rgba(const std::string& path, F Then) -> decltype(Then(path)) {
    char name[] = "/tmp/tiffreader-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    close(fd);
    const std::string tmp = name;
    decltype(Then(path)) out{};
    if (std::system(("tiff2rgba '" + path + "' " + tmp + " >/dev/null 2>&1").c_str()) == 0) out = Then(tmp);
    std::remove(tmp.c_str());
    return out;
}

// libtiff's rendering of the first page, a second opinion where ImageMagick renders a layout its own
// way (it inverts 2- and 4-bit WhiteIsZero pages, and renders old-style JPEG pages differently from
// libtiff).
TRgbImage Tiff2Rgba(const std::string& path) {
    return ThroughTiff2Rgba(path, [](const std::string& tmp) {
        return Ppm("convert '" + tmp + "[0]' -alpha off -depth 8 ppm:- 2>/dev/null");
    });
}

// The first page as 8-bit red, green, blue and alpha as ImageMagick reads it (associated colours
// divided by alpha); empty when it fails.
std::string Rgba(const std::string& path) {
    return imaging_test::CommandOutput("convert '" + path + "[0]' -depth 8 rgba:- 2>/dev/null");
}

// Mean absolute difference per sample between the bitmap (as RGB) and a reference of its size.
double MeanDifference(TIEBitmap& b, const TRgbImage& ref) {
    int64_t total = 0;
    for (int32_t y = 0; y < ref.h; ++y) {
        const uint8_t* row = b.GetScanLine(y);
        const uint8_t* want = ref.rgb.data() + static_cast<size_t>(y) * ref.w * 3;
        for (int32_t x = 0; x < ref.w; ++x)
            for (int c = 0; c < 3; ++c) total += std::abs(int(row[3 * x + 2 - c]) - int(want[3 * x + c]));
    }
    return double(total) / (3.0 * ref.w * ref.h);
}

// Pages whose pixels pass through a colour conversion (or a lossy decoder of another make) are
// compared with a tolerance; the others must match up to the rounding of 16-bit samples.
bool ColourConverted(const TIOParamsVals& p) {
    using P = TIOTIFFPhotometInterpret;
    using C = TIOTIFFCompression;
    return p.TIFF_PhotometInterpret == P::ioTIFF_CMYK || p.TIFF_PhotometInterpret == P::ioTIFF_YCBCR ||
           p.TIFF_PhotometInterpret == P::ioTIFF_CIELAB || p.TIFF_Compression == C::ioTIFF_JPEG ||
           p.TIFF_Compression == C::ioTIFF_OLDJPEG;
}

bool HaveConvert() { return std::system("convert -version </dev/null >/dev/null 2>&1") == 0; }

} // namespace

TEST(TiffCorpus, EveryTiffLoadsOrIsRefusedAndMatchesImageMagick) {
    CCITTBuildTrees();  // what the library start-up does for the fax pages
    std::vector<std::string> files;
    for (const std::string& path : imaging_test::CorpusFiles({".tif", ".tiff", ".dng", ".nef", ".cr2", ".arw", ".orf",
                                                               ".pef", ".srw", ".rw2", ".dcr", ".erf", ".3fr",
                                                               ".mef", ".mos", ".raw", ".ptx", ".fff", ".iiq", ".x3f",
                                                               ".tif_", ".dat", ".bin", ""}))
        if (StartsAsTiff(ReadFile(path))) files.push_back(path);
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const bool oracle = HaveConvert();
    int compared = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadFile(path);
        ReadResult r;
        TIOParamsVals p;
        p.TIFF_LZWDecompFunc = TIFFLZWDecompress;
        Read(bytes, r, p);
        if (r.aborted) continue;  // refused: fine, as long as it did not crash
        ASSERT_GT(r.bitmap.GetWidth(), 0);
        ASSERT_GT(r.bitmap.GetHeight(), 0);
        if (!oracle) continue;
        const TRgbImage ref = Convert(path);
        if (ref.rgb.empty()) continue;  // ImageMagick refuses it
        ASSERT_EQ(ref.w, r.bitmap.GetWidth());
        ASSERT_EQ(ref.h, r.bitmap.GetHeight());
        r.bitmap.SetPixelFormat(TIEPixelFormat::ie24RGB);
        const double tolerance = ColourConverted(p) ? 16.0 : 1.0;
        double mean = MeanDifference(r.bitmap, ref);
        if (mean > tolerance) {
            const TRgbImage second = Tiff2Rgba(path);
            if (second.w == ref.w && second.h == ref.h && !second.rgb.empty())
                mean = std::min(mean, MeanDifference(r.bitmap, second));
        }
        EXPECT_LE(mean, tolerance) << "mean difference per sample from ImageMagick and from tiff2rgba";
        ++compared;
    }
    if (oracle) {
        EXPECT_GT(compared, 0);
    }
}

// ---- 16-bit, planar, tiled and alpha pages against ImageMagick and libtiff --------------------------

// Each page read whole (natively and as 24-bit colour) must show what ImageMagick and tiff2rgba show:
// the same alpha, and the same colours wherever the pixel is not nearly transparent (where tiff2rgba's
// 8-bit associated colours no longer hold them).
TEST(TiffReader, SixteenBitPlanarTiledAndAlphaPagesMatchImageMagickAndLibtiff) {
    if (!HaveConvert() || std::system("command -v tiff2rgba >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or tiff2rgba is not installed";
    struct File {
        const char* name;
        bool libtiffRendersIt;  // tiff2rgba takes 16-bit grey with alpha for something else
    } const files[] = {
        {"rgba8_assoc.tif", true},
        {"rgba16_assoc_mm_lzw_predictor.tif", true},
        {"rgba16_unassoc_deflate_predictor.tif", true},
        {"rgba_deflate.tif", true},
        {"greya8_assoc_packbits.tif", true},
        {"greya16_assoc_mm.tif", false},
        {"rgb16_planar_mm_lzw_predictor.tif", true},
        {"rgba8_planar_assoc_deflate_predictor.tif", true},
        {"rgba16_planar_unassoc_packbits.tif", true},
        {"tiled_rgba16_planar_deflate_predictor.tif", true},
        {"tiled_rgb16_mm.tif", true},
        {"planar_rgb_lzw.tif", true},
    };
    for (const auto& [name, libtiffRendersIt] : files) {
        const std::string path = std::string(GLIMMER_TESTDATA_DIR) + "/tiff/" + name;
        const std::string magick = Rgba(path), libtiff = libtiffRendersIt ? ThroughTiff2Rgba(path, Rgba) : magick;
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(name) + (native ? " native" : " as 24-bit colour"));
            ReadResult r;
            TIOParamsVals p;
            p.IsNativePixelFormat = native;
            p.TIFF_LZWDecompFunc = TIFFLZWDecompress;
            Read(ReadFile(path), r, p);
            ASSERT_FALSE(r.aborted);
            const int32_t w = r.bitmap.GetWidth(), h = r.bitmap.GetHeight();
            r.bitmap.SetPixelFormat(TIEPixelFormat::ie24RGB);
            const std::pair<const char*, const std::string*> oracles[] = {{"ImageMagick", &magick},
                                                                          {"tiff2rgba", &libtiff}};
            for (const auto& [oracle, ref] : oracles) {
                ASSERT_EQ(ref->size(), size_t(w) * h * 4) << oracle;
                int alphaOff = 0, colourOff = 0;
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        const auto* want = reinterpret_cast<const uint8_t*>(ref->data()) + (size_t(y) * w + x) * 4;
                        const int alpha = r.alpha ? r.alpha->GetPixel(x, y) : 255;
                        alphaOff = std::max(alphaOff, std::abs(alpha - want[3]));
                        if (want[3] < 128) continue;
                        const TRGB c = r.bitmap.GetPixels_ie24RGB(x, y);
                        const int got[3] = {c.r, c.g, c.b};
                        for (int i = 0; i < 3; ++i) colourOff = std::max(colourOff, std::abs(got[i] - want[i]));
                    }
                EXPECT_LE(alphaOff, 1) << oracle;
                EXPECT_LE(colourOff, 2) << oracle;
            }
        }
    }
}

namespace {

// A 64 x 64 page in blocks (Layout "strips": 16 strips of 4 rows; "tiles": 16 tiles of 16 x 16;
// "planar": RGB, 4 positions of a 16-row strip of each plane; "rows": one strip, read a row at a
// time), uncompressed.
Bytes SixteenBlocks(const std::string& Layout) {
    const bool planar = Layout == "planar";
    std::vector<Entry> e = Basic(true, 64, 64, 8, planar ? 3 : 1, planar ? 2 : 1);
    e.erase(std::remove_if(e.begin(), e.end(), [](const Entry& x) { return x.tag == 278; }), e.end());
    Page page{e, {}};
    if (Layout == "tiles") {
        page.tiles = true;
        page.entries.push_back(Longs(true, 322, {16}));
        page.entries.push_back(Longs(true, 323, {16}));
        page.blocks.assign(16, Bytes(16 * 16, 77));
    } else if (Layout == "rows") {
        page.entries.push_back(Longs(true, 278, {64}));
        page.blocks.assign(1, Bytes(64 * 64, 77));
    } else {
        page.entries.push_back(Longs(true, 278, {planar ? 16u : 4u}));
        if (planar) page.entries.push_back(Shorts(true, 284, {2}));
        page.blocks.assign(planar ? 12 : 16, Bytes(64 * (planar ? 16 : 4), 77));
    }
    return BuildTiff(true, {page});
}

} // namespace

// A stop asked of the thread's reads ends the block loops at the next block (or row of a strip read
// a row at a time): the question is not asked again and the page fails. Unasked, every block is read.
TEST(TIFFReader, AStopAskedEndsTheBlockLoopAtTheNextBlock) {
    for (const std::string layout : {"strips", "tiles", "planar", "rows"}) {
        SCOPED_TRACE(layout);
        const Bytes file = SixteenBlocks(layout);
        int asks = 0;
        {
            TIEDecodeStopScope stop([&asks] { return ++asks == 3; });
            ReadResult r;
            TIOParamsVals params;
            Read(file, r, params);
            EXPECT_TRUE(r.aborted);
            EXPECT_EQ(asks, 3);
        }
        asks = 0;
        TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
        ReadResult r;
        TIOParamsVals params;
        Read(file, r, params);
        EXPECT_FALSE(r.aborted);
        EXPECT_GE(asks, 4);  // a question for every block
        ASSERT_EQ(r.bitmap.GetHeight(), 64);
        EXPECT_EQ(r.bitmap.GetScanLine(63)[0], 77);
    }
}
