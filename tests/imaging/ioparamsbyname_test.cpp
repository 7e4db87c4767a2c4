// Parameters by name: the key set, the value texts both ways, the defaults for unreadable numbers
// and the keys that need more than the record (palette entries, the owner's abort flag).
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/params/ioparamsbyname.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <set>
#include <string>

using namespace imaging;

namespace {

// Every key a plug-in may use, as plug-in writers know them.
const char* const kAllKeys[] = {
    "FILENAME", "FILETYPESTR", "FILETYPE", "BITSPERSAMPLE", "SAMPLESPERPIXEL", "WIDTH", "HEIGHT", "DPIX", "DPIY",
    "COLORMAPITEM", "COLORMAPCOUNT", "ISNATIVEPIXELFORMAT", "ENABLEADJUSTORIENTATION", "ABORTING", "ORIGINALWIDTH",
    "ORIGINALHEIGHT", "IMAGEINDEX", "IMAGECOUNT", "GETTHUMBNAIL", "ISRESOURCE", "TIFF_COMPRESSIONSTR",
    "TIFF_COMPRESSION", "TIFF_IMAGEINDEX", "TIFF_SUBINDEX", "TIFF_IMAGECOUNT", "TIFF_JPEGQUALITY",
    "TIFF_ZIPCOMPRESSION", "TIFF_STRIPCOUNT", "TIFF_PHOTOMETINTEPRETSTR", "TIFF_PHOTOMETINTEPRET", "TIFF_PLANARCONF",
    "TIFF_NEWSUBFILETYPE", "TIFF_XPOS", "TIFF_YPOS", "TIFF_GETTILE", "TIFF_DOCUMENTNAME", "TIFF_IMAGEDESCRIPTION",
    "TIFF_PAGENAME", "TIFF_PAGENUMBER", "TIFF_PAGECOUNT", "TIFF_JPEGCOLORSPACE", "TIFF_FILLORDER", "TIFF_ORIENTATION",
    "TIFF_ENABLEADJUSTORIENTATION", "TIFF_BYTEORDER", "DCX_IMAGEINDEX", "AVI_FRAMECOUNT", "AVI_FRAMEDELAYTIME",
    "GIF_VERSION", "GIF_IMAGEINDEX", "GIF_IMAGECOUNT", "GIF_XPOS", "GIF_YPOS", "GIF_DELAYTIME", "GIF_TRANSPARENT",
    "GIF_TRANSPCOLOR", "GIF_INTERLACED", "GIF_WINWIDTH", "GIF_WINHEIGHT", "GIF_BACKGROUND", "GIF_RATIO",
    "JPEG_COLORSPACE", "JPEG_QUALITY", "JPEG_DCTMETHOD", "JPEG_OPTIMALHUFFMAN", "JPEG_SMOOTH", "JPEG_PROGRESSIVE",
    "JPEG_SCALE_USED", "JPEG_SCALE", "JPEG_ENABLEADJUSTORIENTATION", "JPEG_GETEXIFTHUMBNAIL", "JPEG_WARNINGTOT",
    "JPEG_WARNINGCODE", "JPEG_ORIGINALWIDTH", "JPEG_ORIGINALHEIGHT", "JPEG_CROMASUBSAMPLING", "PCX_VERSION",
    "PCX_COMPRESSION", "BMP_VERSION", "BMP_COMPRESSION", "BMP_HANDLETRANSPARENCY", "BMPRAW_CHANNELORDER",
    "BMPRAW_PLANES", "BMPRAW_ROWALIGN", "BMPRAW_HEADERSIZE", "BMPRAW_DATAFORMAT", "ICO_IMAGEINDEX", "ICO_BACKGROUND",
    "CUR_IMAGEINDEX", "CUR_XHOTSPOT", "CUR_YHOTSPOT", "CUR_BACKGROUND", "PNG_INTERLACED", "PNG_BACKGROUND",
    "PNG_FILTER", "PNG_COMPRESSION", "PSD_LOADLAYERS", "PSD_REPLACELAYERS", "PSD_HASPREMULTIPLIEDALPHA",
    "HDP_IMAGEQUALITY", "HDP_LOSSLESS", "TGA_XPOS", "TGA_YPOS", "TGA_COMPRESSED", "TGA_DESCRIPTOR", "TGA_AUTHOR",
    "TGA_DATE", "TGA_IMAGENAME", "TGA_BACKGROUND", "TGA_ASPECTRATIO", "TGA_GAMMA", "TGA_GRAYLEVEL",
    "J2000_COLORSPACE", "J2000_RATE", "J2000_SCALABLEBY", "PS_PAPERWIDTH", "PS_PAPERHEIGHT", "PS_COMPRESSION",
    "PS_TITLE", "PDF_PAPERWIDTH", "PDF_PAPERHEIGHT", "PDF_COMPRESSION", "PDF_TITLE", "PDF_AUTHOR", "PDF_SUBJECT",
    "PDF_KEYWORDS", "PDF_CREATOR", "PDF_PRODUCER", "EXIF_HASEXIF", "EXIF_IMAGEDESCRIPTION", "EXIF_MAKE",
    "EXIF_MODEL", "EXIF_ORIENTATION", "EXIF_XRESOLUTION", "EXIF_YRESOLUTION", "EXIF_RESOLUTIONUNIT",
    "EXIF_SOFTWARE", "EXIF_DATETIME", "EXIF_COPYRIGHT", "EXIF_EXPOSURETIME", "EXIF_FNUMBER",
    "EXIF_EXPOSUREPROGRAM", "EXIF_EXIFVERSION", "EXIF_DATETIMEORIGINAL", "EXIF_DATETIMEDIGITIZED",
    "EXIF_COMPRESSEDBITSPERPIXEL", "EXIF_SHUTTERSPEEDVALUE", "EXIF_APERTUREVALUE", "EXIF_BRIGHTNESSVALUE",
    "EXIF_EXPOSUREBIASVALUE", "EXIF_MAXAPERTUREVALUE", "EXIF_SUBJECTDISTANCE", "EXIF_METERINGMODE",
    "EXIF_LIGHTSOURCE", "EXIF_FLASH", "EXIF_FOCALLENGTH", "EXIF_SUBSECTIME", "EXIF_SUBSECTIMEORIGINAL",
    "EXIF_SUBSECTIMEDIGITIZED", "EXIF_FLASHPIXVERSION", "EXIF_COLORSPACE", "EXIF_EXIFIMAGEWIDTH",
    "EXIF_EXIFIMAGEHEIGHT", "EXIF_RELATEDSOUNDFILE", "EXIF_FOCALPLANEXRESOLUTION", "EXIF_FOCALPLANEYRESOLUTION",
    "EXIF_FOCALPLANERESOLUTIONUNIT", "EXIF_EXPOSUREINDEX", "EXIF_SENSINGMETHOD", "EXIF_FILESOURCE",
    "EXIF_SCENETYPE", "EXIF_USERCOMMENT", "EXIF_USERCOMMENTCODE", "EXIF_EXPOSUREMODE", "EXIF_WHITEBALANCE",
    "EXIF_DIGITALZOOMRATIO", "EXIF_FOCALLENGTHIN35MMFILM", "EXIF_SCENECAPTURETYPE", "EXIF_GAINCONTROL",
    "EXIF_CONTRAST", "EXIF_SATURATION", "EXIF_SHARPNESS", "EXIF_SUBJECTDISTANCERANGE", "EXIF_IMAGEUNIQUEID",
    "EXIF_ARTIST", "EXIF_ISOSPEEDRATINGS0", "EXIF_ISOSPEEDRATINGS1", "EXIF_XPRATING", "EXIF_XPTITLE",
    "EXIF_XPCOMMENT", "EXIF_XPAUTHOR", "EXIF_XPKEYWORDS", "EXIF_XPSUBJECT", "EXIF_WHITEPOINT0", "EXIF_WHITEPOINT1",
    "EXIF_YCBCRCOEFFICIENTS0", "EXIF_YCBCRCOEFFICIENTS1", "EXIF_YCBCRCOEFFICIENTS2", "EXIF_YCBCRPOSITIONING",
    "EXIF_GPSVERSIONID", "EXIF_GPSLATITUDE", "EXIF_GPSLATITUDEREF", "EXIF_GPSLATITUDEDEGREES",
    "EXIF_GPSLATITUDEMINUTES", "EXIF_GPSLATITUDESECONDS", "EXIF_GPSLONGITUDE", "EXIF_GPSLONGITUDEREF",
    "EXIF_GPSLONGITUDEDEGREES", "EXIF_GPSLONGITUDEMINUTES", "EXIF_GPSLONGITUDESECONDS", "EXIF_GPSALTITUDEREF",
    "EXIF_GPSALTITUDE", "EXIF_GPSTIMESTAMPHOUR", "EXIF_GPSTIMESTAMPMINUTE", "EXIF_GPSTIMESTAMPSECOND",
    "EXIF_GPSSATELLITES", "EXIF_GPSSTATUS", "EXIF_GPSMEASUREMODE", "EXIF_GPSDOP", "EXIF_GPSSPEEDREF",
    "EXIF_GPSSPEED", "EXIF_GPSTRACKREF", "EXIF_GPSTRACK", "EXIF_GPSIMGDIRECTIONREF", "EXIF_GPSIMGDIRECTION",
    "EXIF_GPSMAPDATUM", "EXIF_GPSDESTLATITUDEREF", "EXIF_GPSDESTLATITUDEDEGREES", "EXIF_GPSDESTLATITUDEMINUTES",
    "EXIF_GPSDESTLATITUDESECONDS", "EXIF_GPSDESTLONGITUDEREF", "EXIF_GPSDESTLONGITUDEDEGREES",
    "EXIF_GPSDESTLONGITUDEMINUTES", "EXIF_GPSDESTLONGITUDESECONDS", "EXIF_GPSDESTBEARINGREF", "EXIF_GPSDESTBEARING",
    "EXIF_GPSDESTDISTANCEREF", "EXIF_GPSDESTDISTANCE", "EXIF_GPSDATESTAMP", "RAW_HALFSIZE", "RAW_GAMMA",
    "RAW_BRIGHT", "RAW_REDSCALE", "RAW_BLUESCALE", "RAW_QUICKINTERPOLATE", "RAW_USEAUTOWB", "RAW_USECAMERAWB",
    "RAW_FOURCOLORRGB", "RAW_CAMERA", "RAW_GETEXIFTHUMBNAIL", "RAW_AUTOADJUSTCOLORS", "RAW_EXTRAPARAMS",
    "MEDIAFILE_FRAMECOUNT", "MEDIAFILE_FRAMEDELAYTIME", "XMP_INFO"};

// Keys whose writes are ignored. The list serves both the check of the Settable flag and the check
// that a write changes nothing. The shared image count is read-only under its TIFF and GIF names
// but can still be set through IMAGECOUNT.
const std::set<std::string> kReadOnly = {"FILENAME",        "FILETYPE",       "FILETYPESTR",
                                         "COLORMAPCOUNT",   "TIFF_IMAGECOUNT", "GIF_IMAGECOUNT",
                                         "PSD_HASPREMULTIPLIEDALPHA", "TIFF_COMPRESSIONSTR", "TIFF_PHOTOMETINTEPRETSTR"};

// Compares the keys as sets, so a key missing on either side fails while the order does not
// matter. A key added to the table has to be added to the list above too, and to kReadOnly if it
// cannot be set.
TEST(ParamsByName, TheKeySetIsExactlyTheListedOneWithItsReadOnlyKeys) {
    std::set<std::string> expected(std::begin(kAllKeys), std::end(kAllKeys));
    std::set<std::string> actual;
    for (const TIEParamKey& key : IEParamKeys()) {
        actual.insert(key.Key);
        // Checked inside the loop for each key, so a wrong flag is reported with its name.
        EXPECT_EQ(key.Settable, kReadOnly.count(key.Key) == 0) << key.Key;
    }
    EXPECT_EQ(actual, expected);
}

// Every key reads something, and every settable key reads back what it was given (for keys whose
// value is kept as given); read-only keys keep their value.
TEST(ParamsByName, EveryKeyReadsAndEverySettableKeyWrites) {
    TIOParamsVals p;
    // One palette entry, so that index 0 exists for the palette key.
    p.SetColorMap({TRGB{1, 2, 3}});
    for (const char* key : kAllKeys) {
        // The palette key needs the entry number appended to it; the other keys are used as
        // listed.
        const std::string k = std::string(key) == "COLORMAPITEM" ? "COLORMAPITEM0" : key;
        // One record serves all keys, so earlier writes may already have changed a value: once
        // IMAGECOUNT is set to 7, TIFF_IMAGECOUNT starts from 7. That is why a read-only key is
        // compared with its value just before the write and not with its default.
        const std::string before = IEGetParamByName(p, k);
        EXPECT_NE(before, IEInvalidProperty) << k;
        // The text "7" suits every kind of value: it is a number, a plain text, the red part of a
        // color and, for a Boolean, something that is not true.
        IESetParamByName(p, k, "7");
        const std::string after = IEGetParamByName(p, k);
        // The order of the branches matters: read-only keys are settled first, then keys that
        // cannot simply return "7" are skipped, then colors are compared by their first part. What
        // still reads 0 or 1 is taken for a Boolean, and the rest must return the text as given.
        if (kReadOnly.count(k)) EXPECT_EQ(after, before) << k;
        else if (k == "ABORTING" || k == "TGA_DATE" || k == "EXIF_GPSLATITUDE" || k == "EXIF_GPSLONGITUDE" ||
                 k == "XMP_INFO" || k.find("THUMBNAIL") != std::string::npos || k.find("ADJUST") != std::string::npos ||
                 k == "RAW_AUTOADJUSTCOLORS")
            continue;  // derived, owner-bound or Boolean keys: covered below
        else if (k == "COLORMAPITEM0" || k.find("BACKGROUND") != std::string::npos || k == "GIF_TRANSPCOLOR")
            EXPECT_EQ(after.substr(0, 2), "7,") << k;  // red set from the one part given
        else if (after == "0" || after == "1")
            EXPECT_EQ(after, "0") << k;  // a Boolean: "7" is not true
        else
            EXPECT_EQ(after, "7") << k;
    }
}

// One write and the text expected when the same key is read again.
struct TCase {
    const char* Key;
    const char* Set;
    const char* Get;
};

TEST(ParamsByName, ValueTexts) {
    // An unreadable number does not keep the old value but stores a default that depends on the
    // key: 0 for the JPEG quality, 1 for WIDTH, 842 for the PostScript paper height, -1000 for the
    // Exif brightness. In the enumeration case 258 is 256 + 2, so the low 8 bits leave 2. An
    // unknown key is not an error on writing; reading it gives the invalid property text.
    const TCase cases[] = {
        {"jpeg_quality", "55", "55"},           // any letter case
        {"JPEG_\tQUALITY", "56", "56"},         // control characters dropped from the key
        {"JPEG_QUALITY", "abc", "0"},           // unreadable: the default
        {"WIDTH", "abc", "1"},                  // with its own default
        {"BITSPERSAMPLE", "x", "8"},
        {"TIFF_GETTILE", "x", "-1"},
        {"EXIF_FLASH", "x", "-1"},
        {"PS_PAPERHEIGHT", "x", "842"},
        {"HDP_IMAGEQUALITY", "x", "0.9"},
        {"EXIF_BRIGHTNESSVALUE", "x", "-1000"},
        {"EXIF_FNUMBER", "x", "-1"},
        {"RAW_GAMMA", "0.45", "0.45"},
        {"RAW_GAMMA", "0,45", "0.45"},          // comma accepted
        {"JPEG_COLORSPACE", "258", "2"},        // enumerations keep the low 8 bits
        {"GIF_BACKGROUND", "255,128,0", "255,128,0"},
        {"GIF_BACKGROUND", " 1 , 2 ,3", "1,2,3"},
        {"GIF_TRANSPARENT", "t", "1"},
        {"GIF_TRANSPARENT", "yes", "0"},
        {"TIFF_PHOTOMETINTEPRET", "5", "5"},
        {"TIFF_PHOTOMETRICINTERPRETATION", "5", "INVALID PROPERTY"},  // only the listed spelling
        {"NOT_A_KEY", "1", "INVALID PROPERTY"},
        {"TGA_DATE", "2024-02-29", "2024-02-29"},
        {"EXIF_MAKE", "Line\nbreak", "Linebreak"},  // control characters dropped from values too
        {"EXIF_GPSLATITUDE", "-45.5", "-45.5"},
    };
    // A new record for each case, so that a default in the result cannot be a leftover of an
    // earlier row.
    for (const TCase& c : cases) {
        TIOParamsVals p;
        IESetParamByName(p, c.Key, c.Set);
        // Reads with the spelling used for the write, so letter case and control characters in a
        // key must be handled the same way in both directions.
        EXPECT_EQ(IEGetParamByName(p, c.Key), c.Get) << c.Key << " <- " << c.Set;
    }
}

TEST(ParamsByName, LinkedAndDerivedKeys) {
    TIOParamsVals p;
    // The write has to go through the record's setter, as filling the value alone would leave the
    // raw switch behind.
    IESetParamByName(p, "GETTHUMBNAIL", "true");
    EXPECT_TRUE(p.GetThumbnail());
    EXPECT_TRUE(p.JPEG_GetExifThumbnail());
    EXPECT_TRUE(p.RAW_GetExifThumbnail);
    // A text that is not recognized as true switches the value off instead of leaving it, and the
    // raw switch follows again.
    IESetParamByName(p, "GETTHUMBNAIL", "yes");
    EXPECT_FALSE(p.GetThumbnail());
    EXPECT_FALSE(p.RAW_GetExifThumbnail);

    // The image index is shared by the formats, so the GIF key changes what the TIFF accessor
    // returns.
    IESetParamByName(p, "GIF_IMAGEINDEX", "3");
    EXPECT_EQ(p.TIFF_ImageIndex(), 3);
    IESetParamByName(p, "EXIF_ORIENTATION", "6");
    EXPECT_EQ(p.TIFF_Orientation(), 6);
    // The sign of the latitude decides the reference, here S for a negative value.
    IESetParamByName(p, "EXIF_GPSLATITUDE", "-45.5");
    EXPECT_EQ(p.EXIF_GPSLatitudeRef, "S");

    // Writing a read-only key is ignored without an exception.
    IESetParamByName(p, "FILENAME", "x.jpg");
    EXPECT_EQ(p.FileName, "");
    p.TIFF_Compression = TIOTIFFCompression::ioTIFF_LZW;
    EXPECT_EQ(IEGetParamByName(p, "TIFF_COMPRESSIONSTR"), "LZW");
    // This key names the unknown compression, unlike the file type text, which leaves such a
    // detail out.
    p.TIFF_Compression = TIOTIFFCompression::ioTIFF_UNKNOWN;
    EXPECT_EQ(IEGetParamByName(p, "TIFF_COMPRESSIONSTR"), "UNKNOWN");

    // A date differs from the numbers here: an unreadable text keeps the previous date, so a valid
    // one is stored first to have something to lose.
    IESetParamByName(p, "TGA_DATE", "2024-02-29");
    IESetParamByName(p, "TGA_DATE", "someday");  // unreadable: unchanged
    EXPECT_EQ(IEGetParamByName(p, "TGA_DATE"), "2024-02-29");
}

TEST(ParamsByName, DoublesUseAPointWhateverTheLocale) {
    // Copied into a string at once, because the text setlocale returns may be overwritten by its
    // next call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // The German locale has a decimal comma, which would show in a value formatted by the C
    // library. Where it is not installed the test goes on with the C locale and then still checks
    // that a comma is read.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C");
    TIOParamsVals p;
    IESetParamByName(p, "RAW_GAMMA", "0,45");
    EXPECT_EQ(IEGetParamByName(p, "RAW_GAMMA"), "0.45");
    // The locale holds for the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

// Plug-in code controls the index: only entries of the palette are reached.
TEST(ParamsByName, PaletteEntriesOutsideThePaletteAreRefused) {
    TIOParamsVals p;
    // Two black entries, so valid indexes are 0 and 1 and a stray write would be visible as
    // another color.
    p.SetColorMap({TRGB{0, 0, 0}, TRGB{0, 0, 0}});
    IESetParamByName(p, "COLORMAPITEM1", "10,20,30");
    EXPECT_EQ(IEGetParamByName(p, "COLORMAPITEM1"), "10,20,30");
    // Red and blue are checked in the palette itself, as swapped parts would cancel out when
    // written and read by key.
    EXPECT_EQ(p.ColorMap()[1].r, 10);
    EXPECT_EQ(p.ColorMap()[1].b, 30);
    // The nearest indexes outside the palette. The write must be dropped and the read must give
    // the invalid property text, not a color.
    for (const char* key : {"COLORMAPITEM2", "COLORMAPITEM-1"}) {
        IESetParamByName(p, key, "1,1,1");
        EXPECT_EQ(IEGetParamByName(p, key), IEInvalidProperty) << key;
    }
    // The refused writes must not have enlarged the palette either.
    EXPECT_EQ(p.ColorMapCount(), 2);
    // An index that is not a number counts as 0. Entry 0 was never written, so it still reads
    // black, while entry 1 would give 10,20,30.
    EXPECT_EQ(IEGetParamByName(p, "COLORMAPITEMX"), "0,0,0");  // unreadable number: entry 0
}

TEST(ParamsByName, AbortingReachesTheOwnerAndIsIgnoredWithoutOne) {
    // The abort flag belongs to the owner and not to the record, so without an owner the write has
    // no target and the key reads 0.
    TIOParamsVals free;
    IESetParamByName(free, "ABORTING", "1");
    EXPECT_EQ(IEGetParamByName(free, "ABORTING"), "0");

    // The record obtained from Params is linked to this object, so a write by key must arrive in
    // its abort flag and a read must come from there.
    TRovodErIO io;
    IESetParamByName(io.Params(), "ABORTING", "1");
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(IEGetParamByName(io.Params(), "ABORTING"), "1");
    // The flag can be taken back by key as well, so a plug-in can both request an abort and
    // withdraw it.
    IESetParamByName(io.Params(), "ABORTING", "0");
    EXPECT_FALSE(io.GetAborting());
}

} // namespace
