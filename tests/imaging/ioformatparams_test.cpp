/*
 * Checks the option record of the imaging library's file formats: its defaults, the full and
 * partial resets and copies, and the values derived from it, namely paper size, DICOM compression
 * and JPEG scale. The reset and copy tests rest on a pair of helpers: one moves a record away from
 * its defaults, the other names the groups in which two records disagree, so an empty answer means
 * that the operation reached every compared group. DICOM compression is read from an element of
 * the tag list, so clearing or copying that list changes the compression too. The tests build
 * their own records; the state they share is the library's global settings, which one test
 * replaces and puts back.
 */
#include "imaging/io/params/ioformatparams.h"
#include "imaging/io/params/ioparams.h"

#include "platform/rtl/arith.h"
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <tuple>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// Only the addresses of these four coder functions matter. The tests store them in options or
// settings and compare the pointers, so the empty bodies are enough; each signature has to match
// the type of the field it is assigned to.
uint8_t* TestTIFFDecoder(const uint8_t*, int64_t, int32_t, void*&, int32_t) { return nullptr; }
void TestTIFFEncoder(const uint8_t*, int32_t, platform::TStream&, void*&) {}
void TestGIFDecoder(platform::TStream&, int32_t, int32_t, bool, uint8_t*) {}
void TestGIFEncoder(platform::TStream&, int32_t, int32_t, bool, const uint8_t*, int32_t) {}

// Every field away from its default (lists and DICOM elements included), so that a reset or a copy
// that leaves a field out shows as a difference.
void ChangeEveryField(TIOFormatParams& p) {
    // Each value has to differ from the default of its own field, otherwise a reset or copy that
    // skips the field goes unnoticed. TIFF_PlanarConf, for example, starts at 1 and is set to 2
    // here. A new option needs a line in this function, since the group comparison cannot tell
    // that one field was left at its default.
    p.TIFF_Compression = TIOTIFFCompression::ioTIFF_LZW;
    p.TIFF_SubIndex = 2;
    p.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_CMYK;
    p.TIFF_PlanarConf = 2;
    p.TIFF_NewSubfileType = 1;
    p.TIFF_XPos = 3;
    p.TIFF_YPos = 4;
    p.TIFF_GetTile = 5;
    p.TIFF_DocumentName = "doc";
    p.TIFF_ImageDescription = "desc";
    p.TIFF_PageName = "page";
    p.TIFF_PageNumber = 6;
    p.TIFF_PageCount = 7;
    p.TIFF_EnableAdjustOrientation = true;
    p.TIFF_LZWDecompFunc = TestTIFFDecoder;
    p.TIFF_LZWCompFunc = TestTIFFEncoder;
    p.TIFF_JPEGQuality = 55;
    p.TIFF_JPEGColorSpace = TIOJPEGColorspace::ioJPEG_CMYK;
    p.TIFF_ZIPCompression = 2;
    p.TIFF_StripCount = 9;
    p.TIFF_FillOrder = 2;
    p.TIFF_ByteOrder = TIOByteOrder::ioBigEndian;
    p.TIFF_PhotoshopImageResources = {1, 2, 3};
    p.TIFF_PhotoshopImageSourceData = {4, 5};
    p.TIFF_BigTIFF = true;

    p.GIF_Version = "GIF87a";
    p.GIF_XPos = 10;
    p.GIF_YPos = 11;
    p.GIF_DelayTime = 12;
    p.GIF_FlagTranspColor = true;
    p.GIF_TranspColor = TRGB{1, 2, 3};
    p.GIF_Interlaced = true;
    p.GIF_WinWidth = 13;
    p.GIF_WinHeight = 14;
    p.GIF_Background = TRGB{4, 5, 6};
    p.GIF_Ratio = 15;
    p.GIF_Action = TIEGIFAction::ioGIF_RestorePrev;
    p.GIF_RAWLoad = true;
    p.GIF_LZWDecompFunc = TestGIFDecoder;
    p.GIF_LZWCompFunc = TestGIFEncoder;
    p.GIF_Comments = {"a gif comment"};

    p.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_GRAYLEV;
    p.JPEG_Quality = 95;
    p.JPEG_DCTMethod = TIOJPEGDctMethod::ioJPEG_FLOAT;
    p.JPEG_CromaSubsampling = TIOJPEGCromaSubsampling::ioJPEG_NONE;
    p.JPEG_OptimalHuffman = true;
    p.JPEG_Smooth = 20;
    p.JPEG_Progressive = true;
    p.JPEG_Scale = TIOJPEGScale::ioJPEG_AUTOCALC;
    p.JPEG_Scale_Used = 4;
    p.JPEG_EnableAdjustOrientation = true;

    p.J2000_ColorSpace = TIOJ2000ColorSpace::ioJ2000_YCbCr;
    p.J2000_Rate = 0.5;
    p.J2000_ScalableBy = TIOJ2000ScalableBy::ioJ2000_Resolution;

    p.PCX_Version = 3;
    p.PCX_Compression = TIOPCXCompression::ioPCX_UNCOMPRESSED;
    p.BMP_Version = TIOBMPVersion::ioBMP_BMOS2V2;
    p.BMP_Compression = TIOBMPCompression::ioBMP_RLE;
    p.BMP_HandleTransparency = true;

    p.ICO_Background = TRGB{7, 8, 9};
    // Entry 0 starts as 64 x 64 with 8 bits and the later entries as zeros. Changing entry 15 as
    // well as entry 0 exposes a reset or copy that handles just the start of the arrays.
    p.ICO_Sizes[0] = TSize{16, 16};
    p.ICO_Sizes[15] = TSize{256, 256};
    p.ICO_BitCount[0] = 4;
    p.ICO_BitCount[15] = 32;
    p.CUR_XHotSpot = 5;
    p.CUR_YHotSpot = 6;
    p.CUR_Background = TRGB{10, 11, 12};

    p.PNG_Interlaced = true;
    p.PNG_Background = TRGB{13, 14, 15};
    p.PNG_Filter = TIOPNGFilter::ioPNG_FILTER_PAETH;
    p.PNG_Compression = 9;
    p.PNG_TextKeys = {"Title"};
    p.PNG_TextValues = {"A title"};

    p.DICOM_WindowCenterOffset = 1.5;
    p.DICOM_Range = TIEDICOMRange::iedrSetBlackWhite;
    p.DICOM_JPEGQuality = 60;
    p.DICOM_J2000Rate = 0.3;
    // This changes the transfer syntax element inside DICOM_Tags rather than a plain field, so the
    // list holds two elements once the next line has added its own.
    p.SetDICOM_Compression(TIEDICOMCompression::iedcRLE);
    // The text has a trailing blank that brings it to four bytes. It is part of the value and
    // comes back when the element is read: the copy test expects "Doe " with the blank.
    p.DICOM_Tags.AddTag(0x0010, 0x0010, "PN", {'D', 'o', 'e', ' '});

    p.TGA_XPos = 16;
    p.TGA_YPos = 17;
    // The default is true, so false is the value that differs; the same holds for
    // RAW_QuickInterpolate and PSD_ReplaceLayers below.
    p.TGA_Compressed = false;
    p.TGA_Descriptor = "id";
    p.TGA_Author = "author";
    p.TGA_ImageName = "name";
    // A reset stores a whole day number, so a value with a fraction differs from it on whatever
    // day the test runs.
    p.TGA_Date = 1.5;
    p.TGA_Background = TRGB{16, 17, 18};
    p.TGA_AspectRatio = 2.0;
    p.TGA_Gamma = 1.0;
    p.TGA_GrayLevel = true;

    p.PXM_Comments = {"a pnm comment"};
    p.AVI_FrameDelayTime = 40;

    p.PS_PaperWidth = 612;
    p.PS_PaperHeight = 792;
    p.PS_Compression = TIOPSCompression::ioPS_JPEG;
    p.PS_Title = "ps";
    p.PDF_PaperWidth = 1;
    p.PDF_PaperHeight = 2;
    p.PDF_Compression = TIOPDFCompression::ioPDF_LZW;
    p.PDF_Title = "t";
    p.PDF_Author = "a";
    p.PDF_Subject = "s";
    p.PDF_Keywords = "k";
    p.PDF_Creator = "c";
    p.PDF_Producer = "p";

    p.RAW_HalfSize = true;
    p.RAW_Gamma = 0.45;
    p.RAW_Bright = 2;
    p.RAW_RedScale = 1.1;
    p.RAW_BlueScale = 1.2;
    p.RAW_QuickInterpolate = false;
    p.RAW_UseAutoWB = true;
    p.RAW_UseCameraWB = true;
    p.RAW_FourColorRGB = true;
    p.RAW_Camera = "camera";
    p.RAW_GetExifThumbnail = true;
    p.RAW_AutoAdjustColors = true;
    p.RAW_ExtraParams = "-e";

    p.BMPRAW_ChannelOrder = TIOBMPRAWChannelOrder::coBGR;
    p.BMPRAW_Planes = TIOBMPRAWPlanes::plPlanar;
    p.BMPRAW_RowAlign = 32;
    p.BMPRAW_HeaderSize = 128;
    p.BMPRAW_DataFormat = TIOBMPRAWDataFormat::dfTextHex;

    p.PSD_LoadLayers = true;
    p.PSD_ReplaceLayers = false;
    p.PSD_HasPremultipliedAlpha = true;
    p.PSD_LargeDocumentFormat = true;
    p.PSD_SelectLayer = "layer";

    p.HDP_ImageQuality = 0.5;
    p.HDP_Lossless = true;

    // The next three values lie outside what reset and assign handle, and outside the group
    // comparisons too: after a reset they still read 3, 4 and 33 while DifferingGroups reports
    // nothing. They are set to nonzero values so that the tests can tell "kept" from "cleared" and
    // "not copied" from "copied".
    p.JPEG_WarningTot = 3;
    p.JPEG_WarningCode = 4;
    p.MEDIAFILE_FrameDelayTime = 33;
}

// Turns the list into one "group,element=text" string per element, in list order and with decimal
// numbers, so two lists can be compared by content and a failure prints readably. Group 0x0028,
// element 0x0010 with the value 512 becomes "40,16=512". The order of the elements counts in such
// a comparison; their type code does not appear in it.
std::vector<std::string> DICOMTexts(const TIEDICOMTags& Tags) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Tags.Count(); ++i) {
        const TIEDICOMTag* t = Tags.GetTag(i);
        out.push_back(std::to_string(t->Group) + "," + std::to_string(t->Element) + "=" + Tags.GetTagString(i));
    }
    return out;
}

// The groups that differ, by name; empty when every group, list and DICOM element agrees.
std::vector<std::string> DifferingGroups(const TIOFormatParams& a, const TIOFormatParams& b) {
    std::vector<std::string> d;
    // Names are appended in the order of the calls below, which is the order kEveryGroup has to
    // follow.
    auto check = [&](bool same, const char* name) {
        if (!same) d.push_back(name);
    };
    // The cast narrows the record to one of its base classes and so selects the comparison of that
    // group alone; b converts to the same base by itself. Without the cast the call would not say
    // which group is meant.
    check(static_cast<const TIOTIFFParams&>(a) == b, "TIFF");
    check(static_cast<const TIOGIFParams&>(a) == b, "GIF");
    check(a.GIF_Comments == b.GIF_Comments, "GIF_Comments");
    check(static_cast<const TIOJPEGParams&>(a) == b, "JPEG");
    check(static_cast<const TIOJ2000Params&>(a) == b, "J2000");
    check(static_cast<const TIOPCXParams&>(a) == b, "PCX");
    check(static_cast<const TIOBMPParams&>(a) == b, "BMP");
    check(static_cast<const TIOICOParams&>(a) == b, "ICO");
    check(static_cast<const TIOCURParams&>(a) == b, "CUR");
    check(static_cast<const TIOPNGParams&>(a) == b, "PNG");
    check(a.PNG_TextKeys == b.PNG_TextKeys && a.PNG_TextValues == b.PNG_TextValues, "PNG text");
    check(static_cast<const TIODICOMParams&>(a) == b, "DICOM");
    // The elements are compared through their texts, so two separate lists with equal content
    // count as equal.
    check(DICOMTexts(a.DICOM_Tags) == DICOMTexts(b.DICOM_Tags), "DICOM_Tags");
    check(static_cast<const TIOTGAParams&>(a) == b, "TGA");
    check(a.PXM_Comments == b.PXM_Comments, "PXM_Comments");
    check(static_cast<const TIOMediaParams&>(a) == b, "media");
    check(static_cast<const TIOPSParams&>(a) == b, "PS");
    check(static_cast<const TIOPDFParams&>(a) == b, "PDF");
    check(static_cast<const TIORAWParams&>(a) == b, "RAW");
    check(static_cast<const TIOBMPRAWParams&>(a) == b, "BMPRAW");
    check(static_cast<const TIOPSDParams&>(a) == b, "PSD");
    check(static_cast<const TIOHDPParams&>(a) == b, "HDP");
    return d;
}

using Strings = std::vector<std::string>;

// The complete answer of DifferingGroups, name for name and in the same order, because vectors
// compare element by element. A check added, renamed or moved there needs the same change here, or
// the reset test fails at its first expectation.
const Strings kEveryGroup{"TIFF", "GIF", "GIF_Comments", "JPEG", "J2000", "PCX", "BMP", "ICO", "CUR", "PNG",
                          "PNG text", "DICOM", "DICOM_Tags", "TGA", "PXM_Comments", "media", "PS", "PDF", "RAW",
                          "BMPRAW", "PSD", "HDP"};

} // namespace

// Compares a new record with literal values. The reset tests compare one record with another and
// would miss a wrong default that both share; this is where such a change shows.
TEST(FormatParams, DefaultsThatCodecsRelyOn) {
    const TIOFormatParams p;
    struct Case {
        const char* name;
        double actual, expected;
    };
    // Enums, flags and integers are converted to double so that one row type serves them all.
    // These small whole numbers convert exactly, and the fractional defaults are compared with the
    // same literal, so plain equality works without a tolerance.
    const Case cases[] = {
        {"TIFF_Compression", double(p.TIFF_Compression), double(TIOTIFFCompression::ioTIFF_UNCOMPRESSED)},
        {"TIFF_SubIndex", double(p.TIFF_SubIndex), -1},
        {"TIFF_PhotometInterpret", double(p.TIFF_PhotometInterpret), double(TIOTIFFPhotometInterpret::ioTIFF_RGB)},
        {"TIFF_PlanarConf", double(p.TIFF_PlanarConf), 1},
        {"TIFF_GetTile", double(p.TIFF_GetTile), -1},
        {"TIFF_PageNumber", double(p.TIFF_PageNumber), -1},
        {"TIFF_PageCount", double(p.TIFF_PageCount), -1},
        {"TIFF_JPEGQuality", double(p.TIFF_JPEGQuality), 80},
        {"TIFF_JPEGColorSpace", double(p.TIFF_JPEGColorSpace), double(TIOJPEGColorspace::ioJPEG_YCbCr)},
        {"TIFF_ZIPCompression", double(p.TIFF_ZIPCompression), 1},
        {"TIFF_FillOrder", double(p.TIFF_FillOrder), 1},
        {"TIFF_ByteOrder", double(p.TIFF_ByteOrder), double(TIOByteOrder::ioLittleEndian)},
        {"GIF_Action", double(p.GIF_Action), double(TIEGIFAction::ioGIF_DrawBackground)},
        {"JPEG_Quality", double(p.JPEG_Quality), 80},
        {"JPEG_ColorSpace", double(p.JPEG_ColorSpace), double(TIOJPEGColorspace::ioJPEG_YCbCr)},
        {"JPEG_CromaSubsampling", double(p.JPEG_CromaSubsampling), double(TIOJPEGCromaSubsampling::ioJPEG_HIGH)},
        {"JPEG_Scale", double(p.JPEG_Scale), double(TIOJPEGScale::ioJPEG_FULLSIZE)},
        {"JPEG_Scale_Used", double(p.JPEG_Scale_Used), 1},
        {"J2000_ColorSpace", double(p.J2000_ColorSpace), double(TIOJ2000ColorSpace::ioJ2000_RGB)},
        {"J2000_Rate", p.J2000_Rate, 0.07},
        {"PCX_Version", double(p.PCX_Version), 5},
        {"PCX_Compression", double(p.PCX_Compression), double(TIOPCXCompression::ioPCX_RLE)},
        {"BMP_Version", double(p.BMP_Version), double(TIOBMPVersion::ioBMP_BM3)},
        {"PNG_Compression", double(p.PNG_Compression), 5},
        {"DICOM_JPEGQuality", double(p.DICOM_JPEGQuality), 80},
        {"DICOM_J2000Rate", p.DICOM_J2000Rate, 0.07},
        {"DICOM_Compression", double(p.DICOM_Compression()), double(TIEDICOMCompression::iedcUncompressed)},
        {"TGA_Compressed", double(p.TGA_Compressed), 1},
        {"TGA_AspectRatio", p.TGA_AspectRatio, 1.0},
        {"TGA_Gamma", p.TGA_Gamma, 2.2},
        {"PS_PaperWidth", double(p.PS_PaperWidth), 595},
        {"PS_PaperHeight", double(p.PS_PaperHeight), 842},
        {"PS_Compression", double(p.PS_Compression), double(TIOPSCompression::ioPS_G4FAX)},
        {"PDF_PaperSize", double(p.PDF_PaperSize()), double(TIOPDFPaperSize::iepA4)},
        {"PDF_Compression", double(p.PDF_Compression), double(TIOPDFCompression::ioPDF_G4FAX)},
        {"RAW_Gamma", p.RAW_Gamma, 0.6},
        {"RAW_QuickInterpolate", double(p.RAW_QuickInterpolate), 1},
        {"BMPRAW_RowAlign", double(p.BMPRAW_RowAlign), 8},
        {"PSD_ReplaceLayers", double(p.PSD_ReplaceLayers), 1},
        {"HDP_ImageQuality", p.HDP_ImageQuality, 0.9},
    };
    // The row's name is printed on failure, and the loop goes on, so one run lists every default
    // that is off.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

    // Texts, colours and sizes do not fit the numeric table and are checked one by one.
    EXPECT_EQ(p.GIF_Version, "GIF89a");
    EXPECT_EQ(p.PS_Title, "No Title");
    EXPECT_EQ(p.ICO_Background, (TRGB{255, 255, 255}));
    EXPECT_EQ(p.CUR_Background, (TRGB{255, 255, 255}));
    EXPECT_EQ(p.ICO_Sizes[0], (TSize{64, 64}));
    EXPECT_EQ(p.ICO_BitCount[0], 8);
    for (size_t i = 1; i < p.ICO_Sizes.size(); ++i) {  // the list of images to write ends after entry 0
        EXPECT_EQ(p.ICO_Sizes[i], (TSize{0, 0})) << i;
        EXPECT_EQ(p.ICO_BitCount[i], 0) << i;
    }
    // the compression lives in the transfer syntax element, the only element of a new record
    ASSERT_EQ(p.DICOM_Tags.Count(), 1);
    // The same identifier is paired with iedcUncompressed in the transfer syntax table further
    // down, which agrees with the DICOM_Compression row above.
    EXPECT_EQ(p.DICOM_Tags.GetTagString(0x0002, 0x0010), "1.2.840.10008.1.2.1");
}

TEST(FormatParams, TGADateIsTheDayOfTheReset) {
    // The day is taken before and after the reset and the stored date has to lie between the two,
    // so the test also passes when midnight falls in between. Trunc removes the time of day:
    // 45000.75 becomes 45000.
    const double before = double(platform::Trunc(platform::Now()));
    TIOFormatParams p;
    // An old date with a fraction: if the reset left it alone, both the midnight check and the
    // lower bound would fail.
    p.TGA_Date = 1.25;
    p.SetDefaultFormatParams();
    const double after = double(platform::Trunc(platform::Now()));
    EXPECT_EQ(p.TGA_Date, double(platform::Trunc(p.TGA_Date)));  // midnight
    EXPECT_GE(p.TGA_Date, before);
    EXPECT_LE(p.TGA_Date, after);
}

TEST(FormatParams, LZWCodersComeFromTheLibrarySettingsAtReset) {
    TIERovodErGlobalSettings& settings = *GlobalSettingsInstance();
    // make_tuple copies the four current pointers. The settings object is global, so whatever is
    // put into it stays visible to later tests until it is put back.
    const auto saved = std::make_tuple(settings.DefTIFF_LZWDECOMPFUNC, settings.DefTIFF_LZWCOMPFUNC,
                                       settings.DefGIF_LZWDECOMPFUNC, settings.DefGIF_LZWCOMPFUNC);
    // Built before the settings change, so this record can get the new coders only through the
    // reset below. The record named fresh gets them through construction, which covers the second
    // way.
    TIOFormatParams p;
    settings.DefTIFF_LZWDECOMPFUNC = TestTIFFDecoder;
    settings.DefTIFF_LZWCOMPFUNC = TestTIFFEncoder;
    settings.DefGIF_LZWDECOMPFUNC = TestGIFDecoder;
    settings.DefGIF_LZWCOMPFUNC = TestGIFEncoder;
    p.SetDefaultFormatParams();
    const TIOFormatParams fresh;
    // tie makes a tuple of references to the four settings, and the assignment writes the saved
    // pointers back through them. Its order has to match that of make_tuple above. This happens
    // before the first check, and the two records keep the coders they picked up earlier.
    std::tie(settings.DefTIFF_LZWDECOMPFUNC, settings.DefTIFF_LZWCOMPFUNC, settings.DefGIF_LZWDECOMPFUNC,
             settings.DefGIF_LZWCOMPFUNC) = saved;
    // The cast gives both list entries the same pointer type; a braced list that mixes pointers to
    // const and non-const records would not compile here.
    for (const TIOFormatParams* r : {static_cast<const TIOFormatParams*>(&p), &fresh}) {
        EXPECT_EQ(r->TIFF_LZWDecompFunc, TestTIFFDecoder);
        EXPECT_EQ(r->TIFF_LZWCompFunc, TestTIFFEncoder);
        EXPECT_EQ(r->GIF_LZWDecompFunc, TestGIFDecoder);
        EXPECT_EQ(r->GIF_LZWCompFunc, TestGIFEncoder);
    }
}

// First proves that the two helpers cover every listed group, then that a reset brings each of
// them back. The first expectation is what gives the later empty results their meaning: a group
// that ChangeEveryField left at its defaults would otherwise always look correctly reset.
TEST(FormatParams, ResetReturnsEveryGroupToItsDefaults) {
    TIOFormatParams p;
    ChangeEveryField(p);
    EXPECT_EQ(DifferingGroups(p, TIOFormatParams{}), kEveryGroup);  // the helper leaves no group out

    p.SetDefaultFormatParams();
    TIOFormatParams fresh;
    fresh.TGA_Date = p.TGA_Date;  // in case the day changed in between
    EXPECT_EQ(DifferingGroups(p, fresh), Strings{});
    // the reader's warning counters and the media frame time are not options: a reset keeps them
    EXPECT_EQ(p.JPEG_WarningTot, 3);
    EXPECT_EQ(p.JPEG_WarningCode, 4);
    EXPECT_EQ(p.MEDIAFILE_FrameDelayTime, 33);
}

// The target starts with defaults and the source differs in every group, so any group that the
// assignment skips is named in the result.
TEST(FormatParams, AssignCopiesEveryGroup) {
    TIOFormatParams source;
    ChangeEveryField(source);
    TIOFormatParams target;
    target.AssignFormatParams(source);
    EXPECT_EQ(DifferingGroups(target, source), Strings{});
    // No separate field is copied for this: the value is read from the transfer syntax element
    // that came over with the tag list.
    EXPECT_EQ(target.DICOM_Compression(), TIEDICOMCompression::iedcRLE);
    // not copied
    EXPECT_EQ(target.JPEG_WarningTot, 0);
    EXPECT_EQ(target.JPEG_WarningCode, 0);
    EXPECT_EQ(target.MEDIAFILE_FrameDelayTime, 0);

    // the copy owns its DICOM elements
    source.DICOM_Tags.Clear();
    // The source's list has just been cleared, so the text can only come from elements held by the
    // target itself.
    EXPECT_EQ(target.DICOM_Tags.GetTagString(0x0010, 0x0010), "Doe ");
}

// TIOParamsVals is used here as a TIOFormatParams with its own entry points: Assign, ResetInfo and
// SetDefaultParams have to give the results that the format-level methods give. The source is
// reset last because both copies need its changed values.
TEST(FormatParams, TheRecordResetsCopiesAndClearsEveryGroup) {
    TIOParamsVals source;
    ChangeEveryField(source);
    TIOParamsVals target;
    target.Assign(source);
    EXPECT_EQ(DifferingGroups(target, source), Strings{});

    TIOParamsVals info;
    info.Assign(source);
    // Descriptive texts and lists are emptied while encoding options stay, as the LZW compression
    // copied from the source shows.
    info.ResetInfo();
    EXPECT_TRUE(info.GIF_Comments.empty());
    EXPECT_EQ(info.DICOM_Tags.Count(), 0);
    EXPECT_EQ(info.TGA_Author, "");
    EXPECT_EQ(info.TIFF_Compression, TIOTIFFCompression::ioTIFF_LZW);

    source.SetDefaultParams();
    TIOParamsVals fresh;
    fresh.TGA_Date = source.TGA_Date;
    EXPECT_EQ(DifferingGroups(source, fresh), Strings{});
    // Checked against literal zeros as well, since the comparison above only shows that a reset
    // record and a new one agree.
    EXPECT_EQ(source.CUR_XHotSpot, 0);
    EXPECT_EQ(source.CUR_YHotSpot, 0);
}

TEST(FormatParams, AssignGivesACopyWithoutTransferSyntaxAnUncompressedOne) {
    TIOFormatParams source;
    source.DICOM_Tags.Clear();
    // After Clear the list has no transfer syntax; this element is its only one. US is a 16-bit
    // number with the low byte first, so the bytes 00 02 mean 0x0200, which is 512.
    source.DICOM_Tags.AddTag(0x0028, 0x0010, "US", {0x00, 0x02});
    TIOFormatParams target;
    // Gives the target a compression of its own, so the test shows that the old JPEG value does
    // not survive when the source brings none.
    target.SetDICOM_Compression(TIEDICOMCompression::iedcJPEG);
    target.AssignFormatParams(source);
    // The result has two elements although the source had one: the uncompressed transfer syntax is
    // supplied and stands in front of the copied element. The numbers are decimal, so "2,16" is
    // group 0x0002, element 0x0010, and "40,16" is group 0x0028, element 0x0010.
    EXPECT_EQ(DICOMTexts(target.DICOM_Tags), (Strings{"2,16=1.2.840.10008.1.2.1", "40,16=512"}));
}

// Checks both directions: the options that steer the encoder arrive, and the others keep the
// defaults the target started with. An option added to the copied set needs a line in the first
// part.
TEST(FormatParams, AssignCompressionInfoCopiesOnlyTheEncodingOptions) {
    TIOFormatParams source;
    ChangeEveryField(source);
    TIOFormatParams target;
    target.AssignFormatCompressionInfo(source);

    EXPECT_EQ(target.TIFF_Compression, source.TIFF_Compression);
    EXPECT_EQ(target.TIFF_PhotometInterpret, source.TIFF_PhotometInterpret);
    EXPECT_EQ(target.TIFF_PlanarConf, source.TIFF_PlanarConf);
    EXPECT_EQ(target.TIFF_LZWDecompFunc, source.TIFF_LZWDecompFunc);
    EXPECT_EQ(target.TIFF_LZWCompFunc, source.TIFF_LZWCompFunc);
    // The orientation switch of TIFF belongs to the copied set, whereas the one for JPEG is among
    // the options left behind.
    EXPECT_EQ(target.TIFF_EnableAdjustOrientation, source.TIFF_EnableAdjustOrientation);
    EXPECT_EQ(target.TIFF_JPEGQuality, source.TIFF_JPEGQuality);
    EXPECT_EQ(target.TIFF_JPEGColorSpace, source.TIFF_JPEGColorSpace);
    EXPECT_EQ(target.TIFF_FillOrder, source.TIFF_FillOrder);
    EXPECT_EQ(target.TIFF_ZIPCompression, source.TIFF_ZIPCompression);
    EXPECT_EQ(target.TIFF_StripCount, source.TIFF_StripCount);
    EXPECT_EQ(target.GIF_Interlaced, source.GIF_Interlaced);
    EXPECT_EQ(target.GIF_LZWDecompFunc, source.GIF_LZWDecompFunc);
    EXPECT_EQ(target.GIF_LZWCompFunc, source.GIF_LZWCompFunc);
    // Starts from default JPEG options and takes over just the fields that should be copied.
    // Comparing the whole group with this therefore also proves that JPEG_Scale, JPEG_Scale_Used
    // and JPEG_EnableAdjustOrientation were left alone, although the source has changed all three.
    EXPECT_EQ(static_cast<const TIOJPEGParams&>(target), [&] {
        TIOJPEGParams expected;  // every JPEG option but the decoding ones
        expected.JPEG_ColorSpace = source.JPEG_ColorSpace;
        expected.JPEG_Quality = source.JPEG_Quality;
        expected.JPEG_DCTMethod = source.JPEG_DCTMethod;
        expected.JPEG_CromaSubsampling = source.JPEG_CromaSubsampling;
        expected.JPEG_OptimalHuffman = source.JPEG_OptimalHuffman;
        expected.JPEG_Smooth = source.JPEG_Smooth;
        expected.JPEG_Progressive = source.JPEG_Progressive;
        return expected;
    }());
    // The J2000, PCX and BMP groups are copied whole, so they can be compared as groups.
    EXPECT_EQ(static_cast<const TIOJ2000Params&>(target), static_cast<const TIOJ2000Params&>(source));
    EXPECT_EQ(static_cast<const TIOPCXParams&>(target), static_cast<const TIOPCXParams&>(source));
    EXPECT_EQ(static_cast<const TIOBMPParams&>(target), static_cast<const TIOBMPParams&>(source));
    EXPECT_EQ(target.PNG_Interlaced, source.PNG_Interlaced);
    EXPECT_EQ(target.PNG_Filter, source.PNG_Filter);
    EXPECT_EQ(target.PNG_Compression, source.PNG_Compression);
    EXPECT_EQ(target.TGA_Compressed, source.TGA_Compressed);
    EXPECT_EQ(target.TGA_GrayLevel, source.TGA_GrayLevel);
    EXPECT_EQ(target.PS_Compression, source.PS_Compression);
    EXPECT_EQ(target.PDF_Compression, source.PDF_Compression);
    EXPECT_EQ(target.DICOM_Range, source.DICOM_Range);
    // The compression arrives although the source's other DICOM element does not, as the IndexOf
    // check further down shows. The list itself is not copied here, only the transfer syntax in
    // it.
    EXPECT_EQ(target.DICOM_Compression(), TIEDICOMCompression::iedcRLE);
    EXPECT_EQ(target.DICOM_JPEGQuality, source.DICOM_JPEGQuality);
    EXPECT_EQ(target.DICOM_J2000Rate, source.DICOM_J2000Rate);

    // what describes the file rather than its encoding stays
    const TIOFormatParams fresh;
    EXPECT_EQ(target.TIFF_SubIndex, fresh.TIFF_SubIndex);
    EXPECT_EQ(target.TIFF_DocumentName, "");
    EXPECT_EQ(target.GIF_Version, fresh.GIF_Version);
    EXPECT_EQ(target.GIF_DelayTime, fresh.GIF_DelayTime);
    EXPECT_EQ(target.PNG_Background, fresh.PNG_Background);
    EXPECT_EQ(target.PS_Title, fresh.PS_Title);
    EXPECT_EQ(target.DICOM_WindowCenterOffset, fresh.DICOM_WindowCenterOffset);
    // IndexOf gives -1 for an element that is not in the list.
    EXPECT_EQ(target.DICOM_Tags.IndexOf(0x0010, 0x0010), -1);
    EXPECT_EQ(static_cast<const TIORAWParams&>(target), static_cast<const TIORAWParams&>(fresh));
    EXPECT_TRUE(target.GIF_Comments.empty());
}

// ResetFormatInfo is narrower than SetDefaultFormatParams: it empties the texts, lists and DICOM
// elements checked here and leaves compression, scale and similar choices as they were.
TEST(FormatParams, ResetInfoDropsWhatTheFileSaidAndKeepsTheOptions) {
    TIOFormatParams p;
    ChangeEveryField(p);
    p.ResetFormatInfo();
    for (const std::string* text : {&p.TIFF_DocumentName, &p.TIFF_ImageDescription, &p.TIFF_PageName,
                                    &p.TGA_Descriptor, &p.TGA_Author, &p.TGA_ImageName}) {
        EXPECT_EQ(*text, "");
    }
    for (const Strings* list : {&p.GIF_Comments, &p.PNG_TextKeys, &p.PNG_TextValues, &p.PXM_Comments}) {
        EXPECT_TRUE(list->empty());
    }
    // Even the transfer syntax element goes, unlike after a full reset, which leaves exactly that
    // one in the list.
    EXPECT_EQ(p.DICOM_Tags.Count(), 0);
    EXPECT_EQ(p.DICOM_Compression(), TIEDICOMCompression::iedcUncompressed);  // no element reads as this
    EXPECT_EQ(p.TIFF_Compression, TIOTIFFCompression::ioTIFF_LZW);
    EXPECT_EQ(p.JPEG_Scale, TIOJPEGScale::ioJPEG_AUTOCALC);
    EXPECT_EQ(p.RAW_GetExifThumbnail, true);
    // Not every text is dropped: the PostScript title stays with the options.
    EXPECT_EQ(p.PS_Title, "ps");
}

// The paper size is not stored but worked out from width and height, so setting the two numbers is
// enough to change it.
TEST(FormatParams, PaperSizeFollowsTheTwoSizes) {
    struct Case {
        int32_t w, h;
        TIOPDFPaperSize size;
    };
    // Both numbers have to match exactly and in order. 595 x 842 is A4 but 842 x 595 is unknown,
    // while 1224 x 792 and 792 x 1224 are two different named sizes.
    for (const Case c : {Case{612, 792, TIOPDFPaperSize::iepLetter}, Case{600, 800, TIOPDFPaperSize::iepUnknown},
                         Case{595, 842, TIOPDFPaperSize::iepA4}, Case{842, 595, TIOPDFPaperSize::iepUnknown},
                         Case{1224, 792, TIOPDFPaperSize::iepLedger}, Case{792, 1224, TIOPDFPaperSize::iepTabloid},
                         Case{2380, 3368, TIOPDFPaperSize::iepA0}, Case{501, 709, TIOPDFPaperSize::iepB5}}) {
        TIOFormatParams p;
        p.PS_PaperWidth = p.PDF_PaperWidth = c.w;
        p.PS_PaperHeight = p.PDF_PaperHeight = c.h;
        EXPECT_EQ(p.PS_PaperSize(), c.size) << c.w << "x" << c.h;
        EXPECT_EQ(p.PDF_PaperSize(), c.size) << c.w << "x" << c.h;
    }
    // Every table entry has to survive the way from size to numbers and back. That requires each
    // pair of width and height to be unique in the table, because the second of two equal pairs
    // could not be read back.
    for (const TIOPaperSizeEntry& e : IEPaperSizes) {
        TIOFormatParams p;
        p.SetPS_PaperSize(e.Size);
        p.SetPDF_PaperSize(e.Size);
        EXPECT_EQ(p.PS_PaperWidth, e.Width) << e.Name;
        EXPECT_EQ(p.PS_PaperHeight, e.Height) << e.Name;
        EXPECT_EQ(p.PS_PaperSize(), e.Size) << e.Name;
        EXPECT_EQ(p.PDF_PaperSize(), e.Size) << e.Name;
    }
    TIOFormatParams p;
    p.PS_PaperWidth = 600;
    p.PS_PaperHeight = 800;
    // Unknown has no dimensions to apply, so the setter leaves the current width and height
    // untouched.
    p.SetPS_PaperSize(TIOPDFPaperSize::iepUnknown);
    EXPECT_EQ(p.PS_PaperWidth, 600);
    EXPECT_EQ(p.PS_PaperHeight, 800);
    // The table is indexed by the enum value, so its rows have to stay in the order of the
    // enumerators.
    EXPECT_STREQ(IEPaperSizes[size_t(TIOPDFPaperSize::iepLetter)].Name, "US Letter");
}

TEST(FormatParams, DICOMCompressionAndTransferSyntax) {
    struct Case {
        const char* uid;
        TIEDICOMCompression compression;
    };
    const Case table[] = {
        {"1.2.840.10008.1.2", TIEDICOMCompression::iedcUncompressed_Implicit},
        {"1.2.840.10008.1.2.1", TIEDICOMCompression::iedcUncompressed},
        {"1.2.840.10008.1.2.2", TIEDICOMCompression::iedcUncompressed_BE},
        {"1.2.840.10008.1.2.5", TIEDICOMCompression::iedcRLE},
        {"1.2.840.10008.1.2.4.57", TIEDICOMCompression::iedcLSJPEG1},
        {"1.2.840.10008.1.2.4.70", TIEDICOMCompression::iedcLSJPEG2},
        {"1.2.840.10008.1.2.4.50", TIEDICOMCompression::iedcJPEG},
        {"1.2.840.10008.1.2.4.51", TIEDICOMCompression::iedcJPEG12Bit},
        {"1.2.840.10008.1.2.4.91", TIEDICOMCompression::iedcJPEG2000},
        {"1.2.840.10008.1.2.4.100", TIEDICOMCompression::iedcMPEG},
    };
    // Each row is followed both ways: compression to identifier, then through the stored element
    // back to compression. The count of 1 shows that the setter replaces the element a new record
    // already has instead of adding a second.
    for (const Case& c : table) {
        EXPECT_EQ(IEDICOMCompressionUID(c.compression), c.uid);
        TIOFormatParams p;
        p.SetDICOM_Compression(c.compression);
        EXPECT_EQ(p.DICOM_Tags.GetTagString(0x0002, 0x0010), c.uid);  // the padding zero is not text
        // DICOM values have an even length, so an odd text gets one zero byte. "1.2.840.10008.1.2"
        // has 17 characters and takes 18 bytes; an identifier ending in "4.50" has 22 and needs no
        // padding.
        EXPECT_EQ(p.DICOM_Tags.GetTag(0x0002, 0x0010)->Data.size() % 2, 0u) << c.uid;
        EXPECT_EQ(p.DICOM_Compression(), c.compression) << c.uid;
        EXPECT_EQ(p.DICOM_Tags.Count(), 1);
    }
    // as found in files: trimmed; other texts, prefixes included, read as uncompressed
    const Case read[] = {
        {" 1.2.840.10008.1.2.4.50 ", TIEDICOMCompression::iedcJPEG},
        {"1.2.840.10008.1.2.4", TIEDICOMCompression::iedcUncompressed},
        {"1.2.840.10008.1.2.4.500", TIEDICOMCompression::iedcUncompressed},
        {"", TIEDICOMCompression::iedcUncompressed},
    };
    // The whole trimmed text has to match. The identifier ending in "4.500" begins with the one
    // for JPEG yet reads as uncompressed. The quotes in the message make surrounding blanks
    // visible.
    for (const Case& c : read) EXPECT_EQ(IEDICOMCompressionFromUID(c.uid), c.compression) << '"' << c.uid << '"';

    TIOFormatParams p;
    // The setter accepts a value without a table row, but such a value does not come back: the
    // getter answers iedcUncompressed.
    p.SetDICOM_Compression(static_cast<TIEDICOMCompression>(10));  // outside the table: empty text
    EXPECT_EQ(p.DICOM_Tags.GetTagString(0x0002, 0x0010), "");
    EXPECT_EQ(p.DICOM_Compression(), TIEDICOMCompression::iedcUncompressed);
}

// Automatic scaling picks the largest denominator out of 8, 4, 2 and 1 whose reduced image is
// still at least as wide and as high as wanted, so the decoder does the least work and the result
// never has to be enlarged for lack of a bigger choice.
TEST(FormatParams, JPEGScaleDenominator) {
    struct Case {
        TIOJPEGScale scale;
        int32_t storedW, storedH, wantW, wantH, denominator;
    };
    constexpr auto AUTO = TIOJPEGScale::ioJPEG_AUTOCALC;
    // Reduced sizes come from integer division. For 501 x 375 out of 4000 x 3000, 4000 / 8 = 500
    // is one pixel too narrow, so the answer is 4, which gives 1000 x 750. For 2001 x 10, the
    // width alone rules out 4000 / 2 = 2000, however small the height. The 7 x 7 image yields 7 /
    // 4 = 1, which just covers 1 x 1. The fixed scales ignore the wanted size, even when it is 0 x
    // 0.
    for (const Case c : {
             Case{AUTO, 4000, 3000, 160, 120, 8},   // 500 x 375 covers it
             Case{AUTO, 4000, 3000, 600, 120, 4},   // 1000 x 750
             Case{AUTO, 4000, 3000, 500, 375, 8},   // exactly the 1/8 size
             Case{AUTO, 4000, 3000, 501, 375, 4},
             Case{AUTO, 4000, 3000, 2000, 1500, 2},
             Case{AUTO, 4000, 3000, 2001, 10, 1},   // no reduced size covers it
             Case{AUTO, 4000, 3000, 8000, 6000, 1},
             Case{AUTO, 4000, 3000, 0, 120, 1},     // no wanted size: full size
             Case{AUTO, 4000, 3000, 160, -1, 1},
             Case{AUTO, 7, 7, 1, 1, 4},             // 7 / 8 is 0: too small
             Case{TIOJPEGScale::ioJPEG_FULLSIZE, 4000, 3000, 160, 120, 1},
             Case{TIOJPEGScale::ioJPEG_HALF, 4000, 3000, 160, 120, 2},
             Case{TIOJPEGScale::ioJPEG_QUARTER, 4000, 3000, 0, 0, 4},
             Case{TIOJPEGScale::ioJPEG_EIGHTH, 4000, 3000, 4000, 3000, 8},
         }) {
        EXPECT_EQ(IEJPEGScaleDenominator(c.scale, c.storedW, c.storedH, c.wantW, c.wantH), c.denominator)
            << int(c.scale) << ": " << c.storedW << "x" << c.storedH << " for " << c.wantW << "x" << c.wantH;
    }
}
