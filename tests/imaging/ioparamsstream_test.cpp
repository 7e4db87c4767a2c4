// The parameter record's stream form: a record written and read back, hand-made streams of older
// versions, and damaged streams refused.
#include "imaging/io/params/ioparamsstream.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

namespace {

// Little-endian pieces of hand-made streams.
struct Builder {
    std::vector<uint8_t> b;
    Builder& I32(int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Builder& U8(uint8_t v) { return b.push_back(v), *this; }
    Builder& T8(const std::string& s) {
        I32(int32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Builder& Rgb(uint8_t bl, uint8_t g, uint8_t r) { return U8(bl).U8(g).U8(r); }
    Builder& Dbl(double v) {
        uint8_t bytes[8];
        std::memcpy(bytes, &v, 8);
        b.insert(b.end(), bytes, bytes + 8);
        return *this;
    }
};

// Versions 0 and 2: everything up to the PNG group.
std::vector<uint8_t> OldStream(int32_t version) {
    Builder s;
    s.I32(version).T8("old.tif");
    if (version >= 2) s.I32(3);
    else s.U8(3);
    s.I32(4).I32(1).I32(640).I32(480).I32(150).I32(200).I32(0);  // ..., DPI, no palette
    s.U8(5).I32(2).U8(2).I32(1).I32(7).I32(8).T8("doc").T8("desc").T8("page").I32(1).I32(9);
    s.T8("GIF87a").I32(2).I32(11).I32(12).I32(13).U8(1).Rgb(1, 2, 3).U8(0).I32(100).I32(90).Rgb(4, 5, 6).I32(0);
    s.U8(1).I32(66).U8(0).U8(1).I32(0).U8(1);
    if (version >= 1) s.U8(2);                 // JPEG_Scale
    s.I32(4).U8(0).U8(2).U8(1);                // PCX and BMP
    if (version >= 1) s.I32(2).I32(2).I32(5).I32(6);  // icon index, cursor index and hot spot
    else s.I32(77).I32(77).I32(77).I32(77);    // the old words
    s.U8(1).Rgb(7, 8, 9).U8(3).I32(9);         // PNG
    return s.b;
}

TEST(ParamsStream, EveryStoredFieldReadsBackEqual) {
    TIOParamsVals p;
    p.FileName = "ä.psd";
    p.FileType = 24;
    p.BitsPerSample = 16, p.SamplesPerPixel = 4, p.Width = 33, p.Height = 44;
    p.SetDpiX(123), p.SetDpiY(321);
    p.SetColorMap({TRGB{1, 2, 3}, TRGB{4, 5, 6}});
    p.SetImageIndex(3), p.SetImageCount(9);
    p.TIFF_BigTIFF = true;
    p.TIFF_PhotoshopImageResources = {1, 2, 3};
    p.TIFF_PhotoshopImageSourceData = {9};
    p.TIFF_DocumentName = "doc";
    p.GIF_Comments = {"one", "", "three"};
    p.JPEG_Quality = 42;
    p.PNG_TextKeys = {"k"}, p.PNG_TextValues = {"v"};
    p.PSD_LargeDocumentFormat = true, p.PSD_SelectLayer = "Layer 2";
    p.HDP_ImageQuality = 0.25, p.HDP_Lossless = true;
    p.TGA_Author = "me";
    p.AVI_FrameDelayTime = 12.5;
    p.RAW_ExtraParams = "-e";
    p.BMPRAW_DataFormat = TIOBMPRAWDataFormat::dfTextHex;
    p.EXIF_HasEXIFData = true;
    p.EXIF_Make = "Maker";
    p.IPTC_Info.AddStringItem(2, 120, "caption");
    p.JPEG_MarkerList.AddMarker(0xE5, "abc", 3);
    p.Dict.Parse(R"({"key":"value"})");

    platform::TMemoryStream s;
    p.SaveToStream(s);
    EXPECT_TRUE(p.HasInputICCProfile() && p.HasOutputICCProfile() && p.HasDefaultICCProfile());
    EXPECT_TRUE(p.HasImagingAnnot());
    s.SetPosition(0);
    TIOParamsVals q;
    q.LoadFromStream(s);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    EXPECT_EQ(q.FileName, p.FileName);
    EXPECT_EQ(q.FileType, 24);
    EXPECT_EQ(q.BitsPerSample, 16);
    EXPECT_EQ(q.Width, 33);
    EXPECT_EQ(q.DpiX(), 123);
    EXPECT_EQ(q.DpiY(), 321);
    ASSERT_EQ(q.ColorMapCount(), 2);
    EXPECT_EQ(q.ColorMap()[1], (TRGB{4, 5, 6}));
    EXPECT_EQ(q.ImageIndex(), 3);
    EXPECT_EQ(q.ImageCount(), 9);
    EXPECT_TRUE(static_cast<const TIOTIFFParams&>(q) == static_cast<const TIOTIFFParams&>(p));
    EXPECT_EQ(q.GIF_Comments, p.GIF_Comments);
    EXPECT_TRUE(static_cast<const TIOJPEGParams&>(q) == static_cast<const TIOJPEGParams&>(p));
    EXPECT_EQ(q.PNG_TextValues, p.PNG_TextValues);
    EXPECT_TRUE(static_cast<const TIOPSDParams&>(q) == static_cast<const TIOPSDParams&>(p));
    EXPECT_TRUE(static_cast<const TIOHDPParams&>(q) == static_cast<const TIOHDPParams&>(p));
    EXPECT_TRUE(static_cast<const TIOTGAParams&>(q) == static_cast<const TIOTGAParams&>(p));
    EXPECT_TRUE(static_cast<const TIORAWParams&>(q) == static_cast<const TIORAWParams&>(p));
    EXPECT_TRUE(static_cast<const TIOBMPRAWParams&>(q) == static_cast<const TIOBMPRAWParams&>(p));
    EXPECT_TRUE(static_cast<const TIOPDFParams&>(q) == static_cast<const TIOPDFParams&>(p));
    EXPECT_TRUE(static_cast<const TIOICOParams&>(q) == static_cast<const TIOICOParams&>(p));
    EXPECT_EQ(q.AVI_FrameDelayTime, 12.5);
    EXPECT_EQ(q.EXIF_Make, "Maker");
    EXPECT_EQ(q.IPTC_Info.Count(), 1);
    EXPECT_EQ(q.JPEG_MarkerList.Count(), 1);
    EXPECT_EQ(q.Dict.Dump(), p.Dict.Dump());
    EXPECT_TRUE(q.HasImagingAnnot());
    // Loading into a record that already holds the default DICOM element does not double it.
    EXPECT_EQ(q.DICOM_Tags.Count(), p.DICOM_Tags.Count());
}

TEST(ParamsStream, OlderVersionsReadTheirFieldsOnly) {
    for (int32_t version : {0, 2}) {
        SCOPED_TRACE(version);
        TIOParamsVals p;
        p.SetEnableAdjustOrientation(true);
        p.PNG_TextKeys = {"kept"};
        p.CUR_XHotSpot = 50;
        platform::TMemoryStream s(OldStream(version));
        p.LoadFromStream(s);
        EXPECT_EQ(s.GetPosition(), s.GetSize());
        EXPECT_EQ(p.FileName, "old.tif");
        EXPECT_EQ(p.FileType, 3);
        EXPECT_EQ(p.Width, 640);
        EXPECT_EQ(p.DpiY(), 200);
        EXPECT_EQ(p.GIF_Version, "GIF87a");
        EXPECT_EQ(p.PNG_Compression, 9);
        EXPECT_TRUE(p.EnableAdjustOrientation());  // since 38
        EXPECT_EQ(p.PNG_TextKeys, std::vector<std::string>{"kept"});  // since 23
        EXPECT_FALSE(p.HasImagingAnnot());                            // since 13
        EXPECT_EQ(p.ICO_ImageIndex(), version == 0 ? 0 : 2);
        EXPECT_EQ(p.CUR_XHotSpot, version == 0 ? 0 : 5);
    }
}

// Version 44, as the writer of that version laid it out: no dictionary, an empty metadata block, the
// resource flag as the newest field, and the two frame delays still as whole numbers.
std::vector<uint8_t> Stream44() {
    Builder s;
    s.I32(44).I32(0).T8("snap.tif").I32(1);                            // empty metadata block
    s.I32(8).I32(3).I32(320).I32(240).I32(72).I32(96).I32(0);          // no palette
    s.I32(2).I32(5).U8(1).U8(1).U8(1);                                 // index, count, thumbnail, orientation, resource
    s.U8(5).I32(2).U8(2).I32(1).I32(3).I32(4).T8("doc").T8("desc").T8("page").I32(1).I32(5);
    s.I32(5).I32(6).I32(80).U8(0).I32(2).I32(9).I32(0).U8(1).I32(64);  // ... to TIFF_GetTile
    s.T8("GIF89a").I32(2).I32(0).I32(0).I32(10).U8(0).Rgb(0, 0, 0).U8(0).I32(0).I32(0).Rgb(0, 0, 0).I32(0);
    s.I32(5).I32(1).T8("comment").U8(0);                               // count, comments, action
    s.U8(1).I32(85).U8(0).U8(0).I32(0).U8(0).U8(0).U8(0).I32(0);       // JPEG; empty marker list
    s.I32(640).I32(480).U8(1).U8(0).U8(0);                             // original size, orientation, thumbnail, subsampling
    s.U8(0).Dbl(0.5).U8(0);                                            // JPEG 2000
    s.I32(5).U8(1).U8(0).U8(0).U8(1);                                  // PCX, BMP
    s.I32(2).Rgb(0, 0, 0);
    for (int i = 0; i < 16; ++i) s.I32(i == 0 ? 32 : 0).I32(i == 0 ? 32 : 0);
    for (int i = 0; i < 16; ++i) s.I32(i == 0 ? 8 : 0);
    s.I32(2).I32(3).I32(4).Rgb(0, 0, 0);                               // cursor
    s.U8(0).Rgb(0, 0, 0).U8(0).I32(6).I32(0).I32(0);                   // PNG, no texts
    s.U8(2).I32(0);                                                    // empty DICOM tag list
    s.U8(1).U8(0).U8(0);                                               // PSD
    s.Dbl(0.75).U8(0);                                                 // HD Photo
    s.I32(0).I32(0).U8(0).T8("").T8("").Dbl(0).T8("").Rgb(0, 0, 0).Dbl(0).Dbl(2.2).U8(0);  // TGA
    s.I32(0).I32(0).I32(0);                                            // empty IPTC list, no PXM comments
    s.I32(5).I32(40);                                                  // AVI: count, delay as Int32
    s.I32(595).I32(842).U8(0).T8("ps").I32(595).I32(842).U8(0);
    for (int i = 0; i < 6; ++i) s.T8(i == 1 ? "author" : "");
    s.I32(2).I32(0).I32(0).I32(0);                                     // DCX index, three empty profiles
    s.U8(1).Dbl(0).Dbl(1).Dbl(1).Dbl(1).U8(0).U8(1).U8(0).U8(0).T8("").U8(0).U8(1).T8("-x");  // camera raw
    s.I32(5).I32(25);                                                  // media files: count, delay as Int32
    s.U8(1).U8(0).I32(32).I32(16).U8(0);                               // raw pixel data
    return s.b;
}

TEST(ParamsStream, Version44ReadsItsFieldsAndWholeDelays) {
    TIOParamsVals p;
    p.TIFF_StripCount = 77;          // since 46
    p.TIFF_NewSubfileType = 3;       // since 47
    p.GIF_RAWLoad = true;            // since 49
    p.DICOM_WindowCenterOffset = 9;  // since 48
    p.TIFF_BigTIFF = true;           // since 51
    platform::TMemoryStream s(Stream44());
    p.LoadFromStream(s);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    EXPECT_EQ(p.FileName, "snap.tif");
    EXPECT_EQ(p.Width, 320);
    EXPECT_TRUE(p.IsResource);
    EXPECT_EQ(p.ImageIndex(), 2);  // the last of the index fields stored (DCX)
    EXPECT_EQ(p.ImageCount(), 5);
    EXPECT_EQ(p.TIFF_GetTile, 64);
    EXPECT_EQ(p.GIF_Comments, std::vector<std::string>{"comment"});
    EXPECT_DOUBLE_EQ(p.J2000_Rate, 0.5);
    EXPECT_DOUBLE_EQ(p.HDP_ImageQuality, 0.75);
    EXPECT_DOUBLE_EQ(p.AVI_FrameDelayTime, 40.0);
    EXPECT_DOUBLE_EQ(p.MEDIAFILE_FrameDelayTime, 25.0);
    EXPECT_EQ(p.PDF_Author, "author");
    EXPECT_EQ(p.RAW_ExtraParams, "-x");
    EXPECT_EQ(p.BMPRAW_RowAlign, 32);
    EXPECT_EQ(p.BMPRAW_HeaderSize, 16);
    EXPECT_EQ(p.TIFF_StripCount, 77);
    EXPECT_EQ(p.TIFF_NewSubfileType, 3);
    EXPECT_TRUE(p.GIF_RAWLoad);
    EXPECT_EQ(p.DICOM_WindowCenterOffset, 9);
    EXPECT_TRUE(p.TIFF_BigTIFF);
}

TEST(ParamsStream, DamagedStreamsRaise) {
    TIOParamsVals p;
    platform::TMemoryStream s;
    p.SaveToStream(s);
    const std::vector<uint8_t> good = s.Data();
    for (size_t n : {size_t(0), size_t(3), size_t(40), good.size() / 2, good.size() - 1}) {
        TIOParamsVals q;
        platform::TMemoryStream cut(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        EXPECT_THROW(q.LoadFromStream(cut), EIEException) << n;
    }
    // A palette count of two billion over a few bytes.
    std::vector<uint8_t> huge = OldStream(2);
    const size_t at = 4 + 4 + 7 + 4 + 24;
    huge[at] = 0xFF, huge[at + 1] = 0xFF, huge[at + 2] = 0xFF, huge[at + 3] = 0x7F;
    TIOParamsVals q;
    platform::TMemoryStream h(huge);
    EXPECT_THROW(q.LoadFromStream(h), EIEException);
}

} // namespace
