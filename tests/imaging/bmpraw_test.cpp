// Raw pixel data: every pixel format and layout written and read back, planes and channel order,
// row alignment, text forms, and a writer that leaves the caller's bitmap alone.
#include "imaging/codecs/raw/iebmpraw.h"
#include "imaging/container/iebitmap.h"
#include "rastercodecs.h"
#include "rgbfixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace imaging;
using namespace imaging_test;

namespace {

using PF = TIEPixelFormat;

void Fill(TIEBitmap& b) {
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanLine(y);
        for (int64_t i = 0; i < b.GetRowLen(); ++i) row[i] = uint8_t(i * 37 + y * 11 + 1);
        if (b.GetPixelFormat() == PF::ie32f)
            for (int32_t x = 0; x < b.GetWidth(); ++x) b.SetPixels_ie32f(x, y, 0.25f * float(x + y));
    }
}

bool SameRows(TIEBitmap& a, TIEBitmap& b) {
    if (a.GetPixelFormat() == PF::ie1g) {  // the bits past the width are no pixels
        for (int32_t y = 0; y < a.GetHeight(); ++y)
            for (int32_t x = 0; x < a.GetWidth(); ++x)
                if (a.GetPixels_ie1g(x, y) != b.GetPixels_ie1g(x, y)) return false;
        return true;
    }
    const size_t used = size_t((int64_t(a.GetWidth()) * a.GetBitCount() + 7) / 8);
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetScanLine(y), b.GetScanLine(y), used) != 0) return false;
    return true;
}

TEST(BmpRaw, EveryFormatAndLayoutRoundTrips) {
    using D = TIOBMPRAWDataFormat;
    for (PF f : {PF::ie1g, PF::ie8g, PF::ie8p, PF::ie16g, PF::ie24RGB, PF::ie32f, PF::ieCMYK, PF::ie48RGB}) {
        for (D d : {D::dfBinary, D::dfTextDecimal, D::dfTextHex}) {
            for (bool planar : {false, true}) {
                for (int align : {8, 32}) {
                    if (d == D::dfTextHex && f == PF::ie32f) continue;
                    SCOPED_TRACE(std::to_string(int(f)) + " " + std::to_string(int(d)) + (planar ? " planar " : " ") +
                                 std::to_string(align));
                    TIEBitmap image(5, 3, f);
                    Fill(image);
                    TIEBitmap before(&image);
                    TIOParamsVals p;
                    p.BMPRAW_DataFormat = d;
                    p.BMPRAW_Planes = planar ? TIOBMPRAWPlanes::plPlanar : TIOBMPRAWPlanes::plInterleaved;
                    p.BMPRAW_RowAlign = align;
                    TestProgress pr;
                    platform::TMemoryStream s;
                    WriteBMPRAWStream(s, &image, p, pr.rec);
                    ASSERT_FALSE(pr.aborting);
                    EXPECT_TRUE(SameRows(image, before));  // the caller's bitmap is untouched
                    s.SetPosition(0);
                    TIEBitmap back(5, 3, f);
                    ReadBMPRAWStream(s, &back, p, pr.rec);
                    ASSERT_FALSE(pr.aborting);
                    EXPECT_TRUE(SameRows(image, back));
                }
            }
        }
    }
}

TEST(BmpRaw, PlanesOrderAlignmentHeaderAndShortData) {
    // Planar RGB: the first plane is red with the RGB order, blue with BGR.
    const std::vector<uint8_t> planes = {9, 9, 10, 20, 30, 40, 50, 60};  // 2 header bytes, then 2 x 1 x 3 planes
    for (auto order : {TIOBMPRAWChannelOrder::coRGB, TIOBMPRAWChannelOrder::coBGR}) {
        TIOParamsVals p;
        p.BMPRAW_HeaderSize = 2;
        p.BMPRAW_Planes = TIOBMPRAWPlanes::plPlanar;
        p.BMPRAW_ChannelOrder = order;
        TIEBitmap b(2, 1, PF::ie24RGB);
        TestProgress pr;
        platform::TMemoryStream s = StreamOf(planes);
        ReadBMPRAWStream(s, &b, p, pr.rec);
        ASSERT_FALSE(pr.aborting);
        EXPECT_EQ(b.GetPixels(0, 0), order == TIOBMPRAWChannelOrder::coRGB ? RGB(10, 30, 50) : RGB(50, 30, 10));
    }
    // Rows aligned to 32 bits: 3 bytes used of each 4.
    TIOParamsVals p;
    p.BMPRAW_RowAlign = 32;
    TIEBitmap g(3, 2, PF::ie8g);
    TestProgress pr;
    platform::TMemoryStream s = StreamOf({1, 2, 3, 99, 4, 5, 6, 99});
    ReadBMPRAWStream(s, &g, p, pr.rec);
    EXPECT_EQ(g.GetPixels_ie8(0, 1), 4);
    EXPECT_FALSE(pr.aborting);
    // Data that ends early is a failure; so is a format without a raw layout.
    platform::TMemoryStream cut = StreamOf({1, 2, 3, 99, 4});
    TestProgress bad;
    ReadBMPRAWStream(cut, &g, p, bad.rec);
    EXPECT_TRUE(bad.aborting);
    TIEBitmap lab(1, 1, PF::ieCIELab);
    TestProgress none;
    platform::TMemoryStream any = StreamOf({1, 2, 3});
    ReadBMPRAWStream(any, &lab, p, none.rec);
    EXPECT_TRUE(none.aborting);
    // Hexadecimal text of floating-point samples is not a form of this data.
    TIEBitmap fl(1, 1, PF::ie32f);
    p.BMPRAW_DataFormat = TIOBMPRAWDataFormat::dfTextHex;
    platform::TMemoryStream hexText = StreamOf({'1', '\n'});
    EXPECT_THROW(ReadBMPRAWStream(hexText, &fl, p, none.rec), EIEException);
}

} // namespace
