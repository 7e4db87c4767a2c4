/*
 * Checks the parameter record TIOParamsVals with its helper lists TIEMarkerList and
 * TIEIPTCInfoList: values shared under several names, linked setters, defaults, resets, copying,
 * metadata fields and texts derived from the file type. A record may stand alone or belong to an
 * owner, from which it takes an image size and to which it reports resolution changes; TFakeOwner
 * plays that part. The tests write through one accessor and read through another, so a link that
 * is lost, or one that should not exist, shows as a wrong value. Order matters in many of them,
 * because some setters write two values and some resets clear one of the two. Each test builds its
 * own records, while the file type texts also need the format registry, which a fixture fills and
 * frees.
 */
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestrutils.h"
#include "imaging/container/iexmpapp1.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/xmlmarkup.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace imaging;

namespace {

// An owner with an image of its own; it records what the resolution setters pass on to its view.
class TFakeOwner : public IIEParamsOwner {
public:
    // Hands out a pointer without giving up ownership. With fail set it throws instead, which
    // stands for an owner whose image cannot be read.
    TIEBitmap* ParamsBitmap() override {
        if (fail) throw std::runtime_error("no image size");
        return bitmap.get();
    }
    void ParamsDpiXChanged(int32_t Value) override { viewDpiX = Value; }
    void ParamsDpiYChanged(int32_t Value) override { viewDpiY = Value; }

    // The 40 x 30 size is what an owned record must show as Width and Height after its defaults
    // are set, and what the thumbnail test asks for.
    std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>(40, 30, TIEPixelFormat::ie24RGB);
    bool fail = false;
    // Starts at -1 so that a setter that never reached the owner differs from one that passed on
    // 0.
    int32_t viewDpiX = -1, viewDpiY = -1;
};

// The Rating attribute is the probe for a successful parse: the tests look up xmp:Rating in the
// dictionary built from this text.
const char* const kPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta>";

// The explicit length 6 keeps the two NUL bytes of the Exif header; built from the plain literal
// the string would end after the four letters.
std::string ExifPayload(const std::string& tail) { return std::string("Exif\0\0", 6) + tail; }

// Copies the payloads in list order, so one comparison covers content, order and number of the
// remaining markers.
std::vector<std::string> MarkerPayloads(const TIEMarkerList& list) {
    std::vector<std::string> payloads;
    for (int32_t i = 0; i < list.Count(); ++i) payloads.push_back(list.GetMarkerData(i));
    return payloads;
}

} // namespace

// Runs every setter of a group against every getter of that group through member pointers. A new
// alias belongs in both tables, otherwise one direction stays unchecked.
TEST(TIOParamsVals, SharedIndexAndCountReadTheSameUnderEveryName) {
    using Setter = void (TIOParamsVals::*)(int32_t);
    using Getter = int32_t (TIOParamsVals::*)() const;
    const std::vector<Setter> indexSetters = {
        &TIOParamsVals::SetImageIndex, &TIOParamsVals::SetTIFF_ImageIndex, &TIOParamsVals::SetGIF_ImageIndex,
        &TIOParamsVals::SetDCX_ImageIndex, &TIOParamsVals::SetICO_ImageIndex, &TIOParamsVals::SetCUR_ImageIndex};
    const std::vector<Getter> indexGetters = {
        &TIOParamsVals::ImageIndex, &TIOParamsVals::TIFF_ImageIndex, &TIOParamsVals::GIF_ImageIndex,
        &TIOParamsVals::DCX_ImageIndex, &TIOParamsVals::ICO_ImageIndex, &TIOParamsVals::CUR_ImageIndex};
    const std::vector<Setter> countSetters = {
        &TIOParamsVals::SetImageCount, &TIOParamsVals::SetTIFF_ImageCount, &TIOParamsVals::SetGIF_ImageCount,
        &TIOParamsVals::SetAVI_FrameCount, &TIOParamsVals::SetMEDIAFILE_FrameCount};
    const std::vector<Getter> countGetters = {
        &TIOParamsVals::ImageCount, &TIOParamsVals::TIFF_ImageCount, &TIOParamsVals::GIF_ImageCount,
        &TIOParamsVals::AVI_FrameCount, &TIOParamsVals::MEDIAFILE_FrameCount};

    TIOParamsVals p;
    // Each setter writes a number of its own, 3 to 8 for the six index setters, so a value left by
    // the previous round cannot satisfy the getters.
    for (size_t s = 0; s < indexSetters.size(); ++s) {
        (p.*indexSetters[s])(static_cast<int32_t>(s) + 3);
        for (Getter get : indexGetters) EXPECT_EQ((p.*get)(), static_cast<int32_t>(s) + 3) << "index setter " << s;
        for (Getter get : countGetters) EXPECT_EQ((p.*get)(), 0) << "the count is a value of its own";
    }
    // The five count setters write 10 to 14, a range apart from the index values, so a mix-up of
    // the two groups would be noticed.
    for (size_t s = 0; s < countSetters.size(); ++s) {
        (p.*countSetters[s])(static_cast<int32_t>(s) + 10);
        for (Getter get : countGetters) EXPECT_EQ((p.*get)(), static_cast<int32_t>(s) + 10) << "count setter " << s;
    }
    // The last index setter had s = 5 and wrote 5 + 3 = 8; the count setters that ran since must
    // have left it alone.
    EXPECT_EQ(p.ImageIndex(), 8);
}

TEST(TIOParamsVals, SwitchesSetTheirFormatCompanions) {
    TIOParamsVals p;
    // The general switch and the JPEG one are two names for one value, while the raw switch is a
    // separate field that the setter also writes. Hence the link runs one way: writing the raw
    // field does not come back.
    p.SetGetThumbnail(true);
    EXPECT_TRUE(p.JPEG_GetExifThumbnail());
    EXPECT_TRUE(p.RAW_GetExifThumbnail);
    p.RAW_GetExifThumbnail = false;
    EXPECT_TRUE(p.GetThumbnail()) << "the raw switch is a field of its own";
    p.SetJPEG_GetExifThumbnail(false);
    EXPECT_FALSE(p.GetThumbnail());

    // Here both format switches are plain fields filled by the general setter, and clearing one of
    // them later leaves the general switch on.
    p.SetEnableAdjustOrientation(true);
    EXPECT_TRUE(p.TIFF_EnableAdjustOrientation);
    EXPECT_TRUE(p.JPEG_EnableAdjustOrientation);
    p.TIFF_EnableAdjustOrientation = false;
    EXPECT_TRUE(p.EnableAdjustOrientation());

    // The two orientations follow each other in both directions when set through their setters,
    // although their defaults differ (1 for TIFF, 0 for Exif).
    p.SetTIFF_Orientation(6);
    EXPECT_EQ(p.EXIF_Orientation(), 6);
    p.SetEXIF_Orientation(3);
    EXPECT_EQ(p.TIFF_Orientation(), 3);

    // Writes the width by its JPEG name and the height by the general one, then reads each by the
    // other name, so both directions of the alias are covered.
    p.SetJPEG_OriginalWidth(4000);
    p.OriginalHeight = 3000;
    EXPECT_EQ(p.OriginalWidth, 4000);
    EXPECT_EQ(p.JPEG_OriginalHeight(), 3000);
}

TEST(TIOParamsVals, ResolutionIsKeptAsDpiAndAsExifResolution) {
    TFakeOwner owner;
    TIOParamsVals p(&owner);
    // The whole-number resolution is cut, not rounded: 299.7 gives 299 dpi, while the Exif value
    // keeps its fraction.
    p.SetEXIF_XResolution(299.7);
    EXPECT_EQ(p.DpiX(), 299);
    EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 299.7);
    EXPECT_EQ(owner.viewDpiX, 299) << "the owner's view follows";
    // The opposite direction: setting dpi overwrites the Exif value, so the 299.7 from before must
    // be gone.
    p.SetDpiX(72);
    EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 72.0);
    p.SetDpi(150);
    EXPECT_EQ(p.DpiY(), 150);
    EXPECT_DOUBLE_EQ(p.EXIF_YResolution(), 150.0);
    EXPECT_EQ(owner.viewDpiY, 150);
    // Tells truncation from rounding down, which would give -1 here.
    p.SetEXIF_YResolution(-0.5);
    EXPECT_EQ(p.DpiY(), 0) << "truncated toward zero";
}

TEST(TIOParamsVals, DefaultsWithAndWithoutOwner) {
    // Without an owner there is no image to ask, so size and resolution start at 0.
    TIOParamsVals free;
    EXPECT_EQ(free.Width, 0);
    EXPECT_EQ(free.Height, 0);
    EXPECT_EQ(free.DpiX(), 0);
    EXPECT_EQ(free.DpiY(), 0);
    EXPECT_EQ(free.RovodErIO(), nullptr);
    EXPECT_EQ(free.BitsPerSample, 8);
    EXPECT_EQ(free.SamplesPerPixel, 3);
    EXPECT_EQ(free.TIFF_Orientation(), 1);
    EXPECT_EQ(free.EXIF_Orientation(), 0);

    TFakeOwner owner;
    TIOParamsVals owned(&owner);
    EXPECT_EQ(owned.Width, 40);
    EXPECT_EQ(owned.Height, 30);
    // Compared with the global settings rather than with fixed numbers, since the defaults are
    // read from there and may be changed.
    EXPECT_EQ(owned.DpiX(), GlobalSettingsInstance()->DefaultDPIX);
    EXPECT_EQ(owned.DpiY(), GlobalSettingsInstance()->DefaultDPIY);
    EXPECT_DOUBLE_EQ(owned.EXIF_XResolution(), 0) << "the Exif reset after the DPI setters clears it";

    // The 7 makes sure that the 0 below comes from the reset and not from a value that was already
    // there. The owner's exception must be caught inside SetDefaultParams, as nothing here would
    // stop it.
    owned.Width = 7;
    owner.fail = true;
    owned.SetDefaultParams();
    EXPECT_EQ(owned.Width, 0) << "an owner whose image size cannot be read gives 0 x 0";
    EXPECT_EQ(owned.Height, 0);

    // Every value set from here on differs from its default, so the checks after SetDefaultParams
    // show which ones it resets and which two it keeps for a record without owner.
    free.Width = 5;
    free.SetDpiX(96);
    free.FileName = "/photos/a.jpg";
    free.FileType = 3;
    free.SetImageIndex(2);
    free.SetGetThumbnail(true);
    // Sets both orientations to 8; the reset must then bring them to different values, 1 and 0,
    // which a single call of a linked setter could not do.
    free.SetTIFF_Orientation(8);
    free.SetColorMap({TRGB{1, 2, 3}});
    free.InputICCProfile();
    free.SetDefaultParams();
    EXPECT_EQ(free.Width, 5) << "without an owner the size and resolution keep their values";
    EXPECT_EQ(free.DpiX(), 96);
    EXPECT_EQ(free.FileName, "");
    EXPECT_EQ(free.FileType, 0);
    EXPECT_EQ(free.ImageIndex(), 0);
    EXPECT_FALSE(free.GetThumbnail());
    EXPECT_FALSE(free.RAW_GetExifThumbnail);
    EXPECT_EQ(free.TIFF_Orientation(), 1);
    EXPECT_EQ(free.EXIF_Orientation(), 0);
    EXPECT_EQ(free.ColorMapCount(), 0);
    EXPECT_EQ(free.ColorMap(), nullptr);
    EXPECT_FALSE(free.HasInputICCProfile());
}

// Separates what describes the last file (metadata, markers, comments, input profile) from what
// the caller chose for loading and saving; a field added to the record has to go to one side or
// the other.
TEST(TIOParamsVals, ResetInfoDropsTheLastFilesMetadataAndKeepsTheOptions) {
    TIOParamsVals p;
    p.SetImageIndex(2);
    p.SetGetThumbnail(true);
    p.Width = 160;
    p.SetDpiX(300);
    p.IPTC_Info.AddStringItem(2, 5, "title");
    // 0xFE is the JPEG comment marker. The length 7 leaves out the terminating NUL of the literal.
    p.JPEG_MarkerList.AddMarker(0xFE, "comment", 7);
    p.EXIF_Make = "Maker";
    p.SetEXIF_FNumber(2.8);
    p.EXIF_GPSLatitudeRef = "N";
    p.TIFF_ImageDescription = "page";
    p.GIF_Comments.push_back("gif comment");
    p.SetXMP_Info(kPacket);
    // The accessors are called for their effect: afterwards the record has an input and an output
    // profile, of which the reset frees the first alone.
    p.InputICCProfile();
    p.OutputICCProfile();
    // Makes sure the packet was parsed at all; otherwise the check that the entry is gone after
    // the reset would prove nothing.
    ASSERT_TRUE(p.Dict.HasKey("xmp"));

    p.ResetInfo();
    EXPECT_EQ(p.IPTC_Info.Count(), 0);
    EXPECT_EQ(p.JPEG_MarkerList.Count(), 0);
    EXPECT_EQ(p.EXIF_Make, "");
    // An absent F-number reads as -1 rather than 0, and the tag list is empty again, so an Exif
    // block is not claimed for the next file.
    EXPECT_DOUBLE_EQ(p.EXIF_FNumber(), -1);
    EXPECT_TRUE(p.EXIF_Tags().empty());
    EXPECT_EQ(p.EXIF_GPSLatitudeRef, "");
    EXPECT_EQ(p.TIFF_ImageDescription, "");
    EXPECT_TRUE(p.GIF_Comments.empty());
    EXPECT_EQ(p.XMP_Info(), "");
    EXPECT_FALSE(p.Dict.HasKey("xmp")) << "the previous file's packet must not pass for the next file's";
    EXPECT_FALSE(p.HasInputICCProfile());
    EXPECT_TRUE(p.HasOutputICCProfile());

    EXPECT_EQ(p.ImageIndex(), 2);
    EXPECT_TRUE(p.GetThumbnail());
    EXPECT_EQ(p.Width, 160);
    EXPECT_EQ(p.DpiX(), 300) << "the Exif reset stores absent values without the DPI setters";
    EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 0);
}

TEST(TIOParamsVals, XmpPacketIsParsedIntoTheDictionary) {
    TIOParamsVals p;
    // An entry under another key, to show that replacing or dropping the packet touches the xmp
    // entry and not the whole dictionary.
    p.Dict.Insert("other", "kept");
    p.SetXMP_Info(kPacket);
    EXPECT_EQ(p.XMP_Info(), kPacket);
    ASSERT_NE(p.Dict.GetDictionary("xmp"), nullptr);
    EXPECT_TRUE(p.Dict.GetDictionary("xmp")->HasKey("xmp:Rating", true));

    // Each round first stores a good packet, so there is an old entry to remove. The text itself
    // is kept even when nothing can be parsed from it.
    for (const char* empty : {"", "not xml at all"}) {
        p.SetXMP_Info(kPacket);
        p.SetXMP_Info(empty);
        EXPECT_EQ(p.XMP_Info(), empty);
        EXPECT_FALSE(p.Dict.HasKey("xmp")) << '"' << empty << '"';
        EXPECT_EQ(p.Dict.GetString("other"), "kept");
    }
}

// The viewer's parse shares the metadata library's bound on markup, checked before the dictionary is
// built: at the bound the packet is parsed, one element, one attribute or one text node more and only
// its text is kept (the previous packet's entry goes as with any text that gives none).
TEST(TIOParamsVals, XmpPacketBeyondTheMarkupBoundIsKeptUnparsed) {
    // Builds a packet with a chosen number of attributes on one element and an optional piece
    // after it. The attributes all share one name, so the parsed cases rely on a parser that
    // accepts repeats.
    auto text = [](size_t attributes, const std::string& last) {
        // six: <x:xmpmeta, xmlns:x=, <rdf:RDF, <rdf:Description, xmp:Rating=, <o
        std::string t = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description xmp:Rating=\"3\"/><o";
        t.reserve(t.size() + 5 * attributes + 64);
        for (size_t i = 0; i < attributes; ++i) t += " a=''";
        return t + "/>" + last + "</rdf:RDF></x:xmpmeta>";
    };
    // The fixed part of the text already counts as six pieces, so this many attributes bring the
    // total to exactly kMaxXMLMarkup.
    const size_t fill = platform::kMaxXMLMarkup - 6;
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
    };
    // The middle three cases exceed the bound by exactly one, each with another kind of markup.
    // The last one adds text of blanks only, which must not count as a text node.
    const Case cases[] = {
        {"at the bound", text(fill, ""), true},
        {"one element more", text(fill, "<o/>"), false},
        {"one attribute more", text(fill + 1, ""), false},
        {"one text node more", text(fill, "x"), false},
        {"blanks at the bound", text(fill, "\n "), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals p;
        // The first packet has a rating too, so in the refused cases a leftover entry would be
        // found and fail the check.
        p.SetXMP_Info(kPacket);
        p.SetXMP_Info(c.text);
        // Compares inside EXPECT_TRUE, so a failure does not print two texts of the size of the
        // bound.
        EXPECT_TRUE(p.XMP_Info() == c.text);
        EXPECT_EQ(p.Dict.HasKey("xmp") && p.Dict.GetDictionary("xmp")->HasKey("xmp:Rating", true), c.parsed);
    }
}

TEST(TIOParamsVals, XmpPacketFromAJpegSegment) {
    TIOParamsVals p;
    // Wraps the packet with the library's own writer and reads it back, so the header of writer
    // and reader must agree.
    const std::vector<uint8_t> payload = IESaveXMPToAPP1(kPacket);
    ASSERT_TRUE(IELoadXMPFromAPP1(payload.data(), static_cast<int64_t>(payload.size()), p));
    EXPECT_EQ(p.XMP_Info(), kPacket);
    EXPECT_TRUE(p.Dict.HasKey("xmp"));

    // An Exif segment uses the same APP1 marker as an XMP one and differs by its header alone; the
    // reader has to refuse it before it touches the record.
    const std::string exif = ExifPayload(std::string(40, 'x'));
    EXPECT_FALSE(IELoadXMPFromAPP1(reinterpret_cast<const uint8_t*>(exif.data()), static_cast<int64_t>(exif.size()), p));
    EXPECT_EQ(p.XMP_Info(), kPacket) << "a segment without a packet changes nothing";
}

TEST(TIOParamsVals, ResetExifDeletesOnlyTheFirstExifBlock) {
    TIOParamsVals p;
    // The length is 33: 28 characters of namespace, the NUL that ends it and the 4 of the small
    // element. It shares the marker 0xE1 with Exif, so a deletion by marker number alone would
    // remove it.
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33);
    p.JPEG_MarkerList.AddMarker(0xE1, xmp.data(), static_cast<int64_t>(xmp.size()));
    // Exif bytes under another marker, which must stay as well. The temporary string ends with
    // this statement, so the list has to hold a copy of the bytes; the length is 6 for the header
    // plus 4.
    p.JPEG_MarkerList.AddMarker(0xE2, ExifPayload("app2").data(), 10);
    p.JPEG_MarkerList.AddMarker(0xE1, ExifPayload("first").data(), 11);
    // A second Exif block of 6 + 6 bytes; one reset removes the block before it and leaves this
    // one.
    p.JPEG_MarkerList.AddMarker(0xE1, ExifPayload("second").data(), 12);
    p.EXIF_Bitmap = std::make_unique<TIEBitmap>(4, 4, TIEPixelFormat::ie24RGB);
    p.ResetEXIF();
    EXPECT_EQ(MarkerPayloads(p.JPEG_MarkerList),
              (std::vector<std::string>{xmp, ExifPayload("app2"), ExifPayload("second")}));
    EXPECT_EQ(p.EXIF_Bitmap, nullptr);
}

// Gives the source values that differ from the target's defaults, so a field forgotten in Assign
// shows up. A new field of the record needs a line in both halves of this test.
TEST(TIOParamsVals, AssignCopiesEveryValue) {
    TFakeOwner sourceOwner, targetOwner;
    TIOParamsVals source(&sourceOwner), target(&targetOwner);
    source.FileName = "/photos/ä.jpg";
    source.FileType = 3;
    source.BitsPerSample = 16;
    source.SamplesPerPixel = 1;
    source.Width = 12;
    source.Height = 9;
    source.SetDpiX(300);
    source.SetDpiY(200);
    source.SetTIFF_Orientation(5);
    // Exif resolution 0 next to 300 dpi and Exif orientation 0 next to TIFF orientation 5, as after a
    // load of a file without Exif.
    source.ResetEXIF();
    source.SetColorMap({TRGB{1, 2, 3}, TRGB{4, 5, 6}});
    source.IsNativePixelFormat = true;
    source.SetImageIndex(4);
    source.SetImageCount(7);
    source.SetGetThumbnail(true);
    source.IsResource = true;
    source.SetEnableAdjustOrientation(true);
    source.OriginalWidth = 4000;
    source.OriginalHeight = 3000;
    source.TIFF_Compression = TIOTIFFCompression::ioTIFF_LZW;
    source.GIF_Comments = {"a", "b"};
    source.JPEG_MarkerList.AddMarker(0xFE, "c", 1);
    source.IPTC_Info.AddStringItem(2, 25, "kw");
    source.DefaultICCProfile();
    // The Exif values come after ResetEXIF, which would clear them again.
    source.EXIF_Make = "Maker";
    source.SetEXIF_FNumber(4);
    // The negative latitude also sets the reference to S, which is checked in the copy.
    source.SetEXIF_GPSLatitude(-33.5);
    source.EXIF_Bitmap = std::make_unique<TIEBitmap>(8, 6, TIEPixelFormat::ie24RGB);
    source.SetXMP_Info(kPacket);
    // Gives the target something the source does not have, because a copy that only adds would
    // leave it in place.
    target.InputICCProfile();

    target.Assign(source);
    EXPECT_EQ(target.RovodErIO(), &targetOwner) << "the owner link is not copied";
    EXPECT_EQ(target.FileName, source.FileName);
    EXPECT_EQ(target.FileType, 3);
    EXPECT_EQ(target.BitsPerSample, 16);
    EXPECT_EQ(target.SamplesPerPixel, 1);
    EXPECT_EQ(target.Width, 12);
    EXPECT_EQ(target.Height, 9);
    EXPECT_EQ(target.DpiX(), 300);
    EXPECT_EQ(target.DpiY(), 200);
    // Copying the resolution through SetDpiX alone would leave 300 here, since that setter writes
    // the Exif value too; the source's 0 has to win.
    EXPECT_DOUBLE_EQ(target.EXIF_XResolution(), 0);
    EXPECT_EQ(targetOwner.viewDpiX, 300) << "the target's view follows the copied resolution";
    ASSERT_EQ(target.ColorMapCount(), 2);
    EXPECT_EQ(target.ColorMap()[1], (TRGB{4, 5, 6}));
    EXPECT_NE(target.ColorMap(), source.ColorMap()) << "a copy of its own";
    EXPECT_TRUE(target.IsNativePixelFormat);
    // Index and count are read by other names than they were written, which the sharing of these
    // values allows.
    EXPECT_EQ(target.CUR_ImageIndex(), 4);
    EXPECT_EQ(target.AVI_FrameCount(), 7);
    EXPECT_TRUE(target.JPEG_GetExifThumbnail());
    EXPECT_TRUE(target.IsResource);
    EXPECT_TRUE(target.EnableAdjustOrientation());
    EXPECT_EQ(target.OriginalWidth, 4000);
    EXPECT_EQ(target.OriginalHeight, 3000);
    EXPECT_EQ(target.TIFF_Compression, TIOTIFFCompression::ioTIFF_LZW);
    EXPECT_EQ(target.GIF_Comments, source.GIF_Comments);
    EXPECT_EQ(MarkerPayloads(target.JPEG_MarkerList), std::vector<std::string>{"c"});
    EXPECT_EQ(target.ReadIPTCField(2, 25), "kw");
    EXPECT_FALSE(target.HasInputICCProfile()) << "a profile the source lacks is freed";
    EXPECT_TRUE(target.HasDefaultICCProfile());
    EXPECT_EQ(target.EXIF_Make, "Maker");
    EXPECT_DOUBLE_EQ(target.EXIF_FNumber(), 4);
    EXPECT_EQ(target.EXIF_Tags(), source.EXIF_Tags());
    // The same trap as with the resolution: the linked setter would make both orientations 5, but
    // the source holds 0 and 5.
    EXPECT_EQ(target.EXIF_Orientation(), 0);
    EXPECT_EQ(target.TIFF_Orientation(), 5);
    EXPECT_EQ(target.EXIF_GPSLatitudeRef, "S");
    ASSERT_NE(target.EXIF_Bitmap, nullptr);
    // Each record owns its thumbnail through a unique_ptr, so the copy needs a bitmap of its own.
    EXPECT_NE(target.EXIF_Bitmap.get(), source.EXIF_Bitmap.get());
    EXPECT_EQ(target.EXIF_Bitmap->GetWidth(), 8);
    EXPECT_EQ(target.XMP_Info(), kPacket);
    EXPECT_TRUE(target.Dict.HasKey("xmp"));

    source.EXIF_Bitmap.reset();
    target.Assign(source);
    EXPECT_EQ(target.EXIF_Bitmap, nullptr) << "no thumbnail in the source, none in the copy";
}

// Whether the resolution is stated travels with it: a record copied from a file without one claims
// none (a JPEG written from it has JFIF units 0), and one copied from a file with one claims it.
TEST(TIOParamsVals, AssignCarriesWhetherTheResolutionIsStated) {
    // All four combinations are run because the target's own mark must lose in both directions,
    // not just when it happens to differ one way.
    for (const bool sourceStated : {false, true}) {
        for (const bool targetStated : {false, true}) {
            SCOPED_TRACE(std::string("source ") + (sourceStated ? "stated" : "unstated") + ", target " +
                         (targetStated ? "stated" : "unstated"));
            TFakeOwner sourceOwner, targetOwner;
            TIOParamsVals source(&sourceOwner), target(&targetOwner);
            source.SetDpiX(72);
            source.SetDpiY(96);
            // The mark is set after the two resolutions and leaves them readable: 72 and 96 arrive
            // in the target even when they count as unstated.
            if (!sourceStated) source.SetDpiUnstated();
            if (!targetStated) target.SetDpiUnstated();
            target.Assign(source);
            EXPECT_EQ(target.DpiStated(), sourceStated);
            EXPECT_EQ(target.DpiX(), 72);
            EXPECT_EQ(target.DpiY(), 96);
        }
    }
}

// The narrow counterpart of Assign: the values that shape the encoding are taken over, while file
// name and image index keep the target's defaults.
TEST(TIOParamsVals, AssignCompressionInfoCopiesOnlyEncodingOptions) {
    TIOParamsVals source, target;
    source.BitsPerSample = 1;
    source.SamplesPerPixel = 1;
    source.SetTIFF_Orientation(3);
    source.TIFF_Compression = TIOTIFFCompression::ioTIFF_G4FAX;
    source.FileName = "/a.tif";
    source.SetImageIndex(2);
    target.AssignCompressionInfo(source);
    EXPECT_EQ(target.BitsPerSample, 1);
    EXPECT_EQ(target.SamplesPerPixel, 1);
    EXPECT_EQ(target.TIFF_Orientation(), 3);
    EXPECT_EQ(target.EXIF_Orientation(), 3);
    EXPECT_EQ(target.TIFF_Compression, TIOTIFFCompression::ioTIFF_G4FAX);
    EXPECT_EQ(target.FileName, "");
    EXPECT_EQ(target.ImageIndex(), 0);
}

TEST(TIOParamsVals, IptcFields) {
    TIOParamsVals p;
    EXPECT_EQ(p.ReadIPTCField(2, 25), "");
    EXPECT_TRUE(p.ReadIPTCFieldList(2, 25).empty());

    // The two fields are added interleaved, so the reads below must pick by record and dataset
    // number and still keep the order within a field.
    p.IPTC_Info.AddStringItem(2, 25, "a");
    p.IPTC_Info.AddStringItem(2, 5, "title\r\nline");
    // Two trailing NUL bytes, which must not appear in the text read back.
    p.IPTC_Info.AddStringItem(2, 25, std::string("b\0\0", 3));
    p.IPTC_Info.AddStringItem(2, 25, "c");
    p.IPTC_Info.AddStringItem(2, 5, "second title");
    // Field 25, the keywords, is joined with a comma and a blank; field 5 has two entries as well,
    // but there only the first is returned.
    EXPECT_EQ(p.ReadIPTCField(2, 25), "a, b, c");
    EXPECT_EQ(p.ReadIPTCFieldList(2, 25), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(p.ReadIPTCField(2, 5), "title \nline") << "the first match, carriage return as a blank";
    EXPECT_EQ(p.IPTC_Photoshop(5), p.ReadIPTCField(2, 5));

    // The text is split at commas, the parts are trimmed and empty ones dropped: " x ", "y", ""
    // and " " leave x and y, which replace all three old keywords.
    p.WriteIPTCField(2, 25, " x ,y,, ");
    EXPECT_EQ(p.ReadIPTCFieldList(2, 25), (std::vector<std::string>{"x", "y"}));

    // For a field other than the keywords a write replaces the first entry and leaves further
    // ones; an empty value removes that first entry.
    p.WriteIPTCField(2, 5, "new title");
    EXPECT_EQ(p.ReadIPTCFieldList(2, 5), (std::vector<std::string>{"new title", "second title"}));
    p.WriteIPTCField(2, 5, "");
    EXPECT_EQ(p.ReadIPTCFieldList(2, 5), std::vector<std::string>{"second title"});
    p.SetIPTC_Photoshop(80, "author");
    EXPECT_EQ(p.ReadIPTCField(2, 80), "author");
    p.WriteIPTCField(2, 90, "");
    EXPECT_EQ(p.IPTC_Info.IndexOf(2, 90), -1) << "an empty value adds nothing";

    // The list form takes the keywords as separate entries and skips the empty one. Clearing then
    // removes all entries of the field and leaves other fields alone.
    p.WriteIPTCField(2, 25, std::vector<std::string>{"k1", "", "k2"});
    EXPECT_EQ(p.ReadIPTCFieldList(2, 25), (std::vector<std::string>{"k1", "k2"}));
    p.ClearIPTCField(2, 25);
    EXPECT_EQ(p.IPTC_Info.IndexOf(2, 25), -1);
    EXPECT_EQ(p.ReadIPTCField(2, 80), "author");
}

TEST(TIOParamsVals, ExifThumbnailFromTheOwnersImage) {
    TFakeOwner owner;
    TIOParamsVals p(&owner);
    // The requested size equals the image size, so this checks that the record gets a copy and not
    // the owner's own bitmap.
    p.UpdateEXIFThumbnail(40, 30, TResampleFilter::rfNone);
    ASSERT_NE(p.EXIF_Bitmap, nullptr);
    EXPECT_NE(p.EXIF_Bitmap.get(), owner.bitmap.get());
    EXPECT_EQ(p.EXIF_Bitmap->GetWidth(), 40);
    EXPECT_EQ(p.EXIF_Bitmap->GetPixelFormat(), TIEPixelFormat::ie24RGB);

    TIOParamsVals free;
    free.UpdateEXIFThumbnail(40, 30, TResampleFilter::rfNone);
    EXPECT_EQ(free.EXIF_Bitmap, nullptr) << "a record without an owner has no image to take it from";
}

TEST(TIEMarkerList, IndexesAndPayloads) {
    TIEMarkerList list;
    EXPECT_EQ(list.IndexOf(0xE1), -1);
    // Deleting from an empty list must be harmless.
    list.DeleteMarkerInstances(0xE1);
    list.AddMarker(0xE2, "b", 1);
    // InsertMarker takes the data before the marker number, the other way round than AddMarker.
    // The list is now a, b, c with 0xE1 on both sides of 0xE2, so the deletion below must handle
    // matches before and after an entry it keeps.
    list.InsertMarker(0, "a", 0xE1, 1);
    list.AddMarker(0xE1, "c", 1);
    EXPECT_EQ(list.IndexOf(0xE2), 1);
    list.DeleteMarkerInstances(0xE1);
    EXPECT_EQ(MarkerPayloads(list), std::vector<std::string>{"b"});
    // The payload as a stream from its start, even after an earlier reader moved another one.
    list.AddMarker(0xFE, "comment", 7);
    // Two rounds, because the first moves its stream to the end and the second must start at 0
    // again. Reading asks for 8 bytes and gets 7; the zeroed array then supplies the terminator
    // for the text comparison.
    for (int round = 0; round < 2; ++round) {
        TIEMemStream comment = list.GetMarkerStream(1);
        EXPECT_EQ(comment.GetPosition(), 0);
        EXPECT_EQ(comment.GetSize(), 7);
        char text[8] = {};
        EXPECT_EQ(comment.Read(text, 8), 7);
        EXPECT_STREQ(text, "comment");
    }
    // One entry is left, so -1 and 1 are the nearest indexes outside the list.
    list.DeleteMarker(1);
    for (int32_t bad : {-1, 1}) {
        EXPECT_THROW(list.GetMarkerStream(bad), platform::EListError);
        EXPECT_THROW(list.GetMarkerData(bad), platform::EListError);
        EXPECT_THROW(list.DeleteMarker(bad), platform::EListError);
        EXPECT_THROW(list.SetMarker(bad, 0xE1, "x", 1), platform::EListError);
    }
}

TEST(TIEIPTCInfoList, ReadersAnswerEmptyOutsideTheListAndEditsMarkTheListChanged) {
    TIEIPTCInfoList list;
    EXPECT_FALSE(list.UserChanged());
    list.Clear();
    EXPECT_TRUE(list.UserChanged()) << "also a clear of an empty list";
    // Resets the flag by hand so that the next check shows the effect of adding an item and not
    // that of the clear.
    list.SetUserChanged(false);
    list.AddBufferItem(2, 120, "abc", 3);
    EXPECT_TRUE(list.UserChanged());
    // With one item in the list both indexes are just outside. Reading text, data or length
    // answers with an empty result, while the record number and the setter throw.
    for (int32_t bad : {-1, 1}) {
        EXPECT_EQ(list.Strings(bad), "");
        EXPECT_EQ(list.GetItemData(bad), nullptr);
        EXPECT_EQ(list.GetItemLength(bad), 0);
        EXPECT_THROW(list.RecordNumber(bad), platform::EListError);
        EXPECT_THROW(list.SetStrings(bad, "x"), platform::EListError);
    }
    EXPECT_EQ(list.GetItemLength(0), 3);
}

TEST(TIOParamsVals, ImageDelayTimeByFileType) {
    struct Case {
        const char* name;
        std::function<void(TIOParamsVals&)> fill;
        int32_t expected;
    };
    // Returns a function that fills a DICOM record. It captures the list by copy, since the
    // parameter is gone by the time the case is run.
    const auto dicom = [](std::vector<std::pair<uint16_t, const char*>> elements) {
        return [elements](TIOParamsVals& p) {
            p.FileType = 28;
            for (const auto& [element, value] : elements) {
                // The display rate 0x2144 lies in group 0008, the cine rate 0x0040 and the frame
                // time 0x1063 in group 0018.
                const uint16_t group = element == 0x2144 ? 0x0008 : 0x0018;
                p.DICOM_Tags.SetTagString(group, element, value);
            }
        };
    };
    // The expected delays are milliseconds. GIF counts hundredths of a second, so 7 gives 70.
    // DICOM tries cine rate, display rate and frame time in that order: a rate of 30 gives 1000 /
    // 30 = 33, while "0" or "x" passes on to the next, as with 1000 / 16 = 62.5, which gives 62.
    const Case cases[] = {
        {"GIF", [](TIOParamsVals& p) { p.FileType = 2; p.GIF_DelayTime = 7; }, 70},
        {"AVI rounded half to even", [](TIOParamsVals& p) { p.FileType = 15; p.AVI_FrameDelayTime = 40.5; }, 40},
        {"media file", [](TIOParamsVals& p) { p.FileType = 23; p.MEDIAFILE_FrameDelayTime = 33.6; }, 34},
        {"other type", [](TIOParamsVals& p) { p.FileType = 3; p.GIF_DelayTime = 7; }, 0},
        {"DICOM cine rate", dicom({{0x0040, "30"}, {0x2144, "10"}, {0x1063, "5"}}), 33},
        {"DICOM padded cine rate", dicom({{0x0040, "8"}}), 125},
        {"DICOM display rate", dicom({{0x0040, "0"}, {0x2144, "16"}}), 62},
        {"DICOM frame time", dicom({{0x0040, "x"}, {0x1063, "66,7"}}), 66},
        {"DICOM nothing readable", dicom({{0x1063, "soon"}}), 0},
    };
    for (const Case& c : cases) {
        TIOParamsVals p;
        c.fill(p);
        EXPECT_EQ(p.ImageDelayTime(), c.expected) << c.name;
    }
}

// Fills the format registry before each test and frees it afterwards, since the name and extension
// in the text come from there.
class ParamsFileTypeStrTest : public ::testing::Test {
protected:
    void SetUp() override { IEFormatRegistryRegisterBuiltIns(false); }
    void TearDown() override { IEFormatRegistryFree(); }

    // The registry's own part of the text: "<full name> (<EXT>)".
    static std::string Prefix(int32_t fileType) {
        // The file type must be a registered one, as the entry found is used directly.
        const TIEFileFormatInfo* info = IEFormatRegistryFind(fileType);
        return info->FullName + " (" + IEUpperCaseA(info->SuitableExtension) + ")";
    }
};

TEST_F(ParamsFileTypeStrTest, NameExtensionAndOptionDetail) {
    struct Case {
        int32_t fileType;
        std::function<void(TIOParamsVals&)> fill;
        const char* detail;
    };
    // The detail comes from the option that belongs to the file type. An empty detail means that
    // the value adds nothing to the text, as with an unknown TIFF compression, RGB in a JPEG or
    // the default PCX compression.
    const Case cases[] = {
        {1, [](TIOParamsVals& p) { p.TIFF_Compression = TIOTIFFCompression::ioTIFF_G4FAX; }, " Group 4 Fax"},
        {1, [](TIOParamsVals& p) { p.TIFF_Compression = TIOTIFFCompression::ioTIFF_DEFLATE; }, " Deflate"},
        {1, [](TIOParamsVals& p) { p.TIFF_Compression = TIOTIFFCompression::ioTIFF_UNKNOWN; }, ""},
        {2, [](TIOParamsVals& p) { p.GIF_Interlaced = true; }, " Interlaced"},
        {8, [](TIOParamsVals&) {}, ""},
        {3, [](TIOParamsVals& p) { p.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_CMYK; }, " CMYK"},
        {3, [](TIOParamsVals& p) { p.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_RGB; }, ""},
        {4, [](TIOParamsVals& p) { p.PCX_Compression = TIOPCXCompression::ioPCX_UNCOMPRESSED; }, " Uncompressed"},
        {4, [](TIOParamsVals&) {}, ""},
        {5, [](TIOParamsVals& p) { p.BMP_Version = TIOBMPVersion::ioBMP_BMOS2V1; }, " OS/2 v.1"},
        {11, [](TIOParamsVals& p) { p.TGA_Compressed = false; }, " Uncompressed"},
        {14, [](TIOParamsVals& p) { p.J2000_ColorSpace = TIOJ2000ColorSpace::ioJ2000_GRAYLEV; }, " Gray level"},
        {20, [](TIOParamsVals& p) { p.RAW_Camera = "Cam X"; }, " (Cam X)"},
    };
    for (const Case& c : cases) {
        TIOParamsVals p;
        p.FileType = c.fileType;
        c.fill(p);
        EXPECT_EQ(p.FileTypeStr(), Prefix(c.fileType) + c.detail) << c.fileType << c.detail;
    }
    TIOParamsVals unknown;
    // A type without registry entry gives an empty text, not an empty name with brackets.
    unknown.FileType = 4242;
    EXPECT_EQ(unknown.FileTypeStr(), "");
}
