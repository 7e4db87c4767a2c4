/*
 * Reads and writes the fields of a TIOParamsVals record as text, addressed by a key such as
 * "TIFF_COMPRESSION". One table, built on first use, maps upper-case keys to a getter and setter
 * pair; the Add... functions fill it, one format group at a time, through small entry makers that
 * choose how a value turns into text and back. A get or set strips control characters from the
 * key, upper-cases it and runs the entry found. Palette entries take a separate path, because
 * their keys end in an index that depends on the record. The table refers to no record, so one
 * copy serves them all.
 */
#include "imaging/io/params/ioparamsbyname.h"

#include "imaging/io/params/ioparams.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numformat.h"

#include <cstdio>
#include <functional>
#include <unordered_map>

namespace imaging {

namespace {

using P = TIOParamsVals;
using TGetter = std::function<std::string(P&)>;
using TSetter = std::function<void(P&, const std::string&)>;  // empty: the key is read-only

// Get is filled in for each entry of the table. Set must be tested before it is called, because
// calling an empty std::function throws std::bad_function_call.
struct TEntry {
    TGetter Get;
    TSetter Set;
};

// ---- Value texts ---------------------------------------------------------------------------------

std::string IntText(int64_t v) { return std::to_string(v); }
// Text that is no number yields Default, so a bad value does not leave the field alone: it
// overwrites the field with the default given for its key in the table.
int32_t ParseIntDef(const std::string& s, int32_t Default) { return platform::StrToIntDef(s, Default); }
std::string FloatText(double v) { return platform::FloatToStr(v); }
double ParseFloatDef(const std::string& s, double Default) { return platform::StrToFloatDef(s, Default); }
std::string BoolText(bool v) { return v ? "1" : "0"; }
// Accepts "1", "TRUE" and "T" in either letter case. Everything else is false, including an empty
// text, "YES" and " 1", since blanks are not trimmed.
bool ParseBool(const std::string& s) {
    std::string u;
    for (char c : s) u += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return u == "1" || u == "TRUE" || u == "T";
}
// Writes decimal numbers in the order red, green, blue, which is the order ParseColor reads,
// although TRGB stores blue first. IntText takes an integer, so a channel byte of 65 prints as
// "65" and not as the letter A.
std::string ColorText(const TRGB& c) { return IntText(c.r) + "," + IntText(c.g) + "," + IntText(c.b); }
// Parts present go to red, green and blue in that order; missing parts leave their channel as it was.
TRGB ParseColor(const std::string& s, TRGB c) {
    // The pointers lead into c, which is this function's own copy; the caller's colour changes
    // only when the result is assigned.
    uint8_t* channels[3] = {&c.r, &c.g, &c.b};
    size_t start = 0;
    // The test is <= so that an empty part at the very end still counts as present. "10," sets red
    // to 10 and green to 0 and keeps blue; an empty text sets red to 0 and keeps the other two.
    for (int i = 0; i < 3 && start <= s.size(); ++i) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        // A part that is empty or no number becomes 0, and larger numbers keep their low 8 bits:
        // 300 is stored as 44 and -1 as 255.
        std::string part = s.substr(start, comma - start);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        *channels[i] = static_cast<uint8_t>(ParseIntDef(part, 0) & 0xFF);
        // After the last part comma equals s.size(), so start moves one past it and the loop ends.
        start = comma + 1;
    }
    return c;
}
// Gives year, month and day padded with zeros, for example "2024-05-06", the form ParseDate reads
// back.
std::string DateText(platform::TDateTime v) {
    const platform::DateParts d = platform::DecodeDate(v);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}
std::optional<platform::TDateTime> ParseDate(const std::string& s) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The extra %c catches anything after the day: "2024-05-06" converts three items and passes,
    // "2024-05-06x" converts four and "2024-05" two, and both are refused. Padding is optional, so
    // "2024-5-6" passes too.
    if (std::sscanf(s.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
    // Only the shape of the text has been checked so far; whether the numbers form a date is left
    // to TryEncodeDate.
    return platform::TryEncodeDate(y, m, d);
}

// ---- Entry makers --------------------------------------------------------------------------------

TEntry IntField(int32_t P::*f, int32_t Default, bool Settable = true) {
    // The lambda captures a pointer to member, not a record, so the entry works on whichever
    // record is passed to it. The same holds for the other entry makers below.
    TEntry e{[f](P& p) { return IntText(p.*f); }, nullptr};
    // With Settable false, Set stays empty, which is what marks the key as read-only for
    // IESetParamByName and IEParamKeys.
    if (Settable) e.Set = [f, Default](P& p, const std::string& v) { p.*f = ParseIntDef(v, Default); };
    return e;
}
TEntry FloatField(double P::*f, double Default) {
    return {[f](P& p) { return FloatText(p.*f); },
            [f, Default](P& p, const std::string& v) { p.*f = ParseFloatDef(v, Default); }};
}
TEntry BoolField(bool P::*f, bool Settable = true) {
    TEntry e{[f](P& p) { return BoolText(p.*f); }, nullptr};
    // There is no default to pass here: text that ParseBool does not recognise stores false.
    if (Settable) e.Set = [f](P& p, const std::string& v) { p.*f = ParseBool(v); };
    return e;
}
TEntry TextField(std::string P::*f, bool Settable = true) {
    TEntry e{[f](P& p) { return p.*f; }, nullptr};
    if (Settable) e.Set = [f](P& p, const std::string& v) { p.*f = v; };
    return e;
}
TEntry ColorField(TRGB P::*f) {
    // The current colour is handed to ParseColor as the starting value, so setting "255" changes
    // red alone and keeps green and blue.
    return {[f](P& p) { return ColorText(p.*f); }, [f](P& p, const std::string& v) { p.*f = ParseColor(v, p.*f); }};
}
// A colour the picture may lack reads as black then; setting it gives the picture one.
TEntry ColorField(std::optional<TRGB> P::*f) {
    // A missing colour reads as "0,0,0", the same text as a real black. Setting "255" on a missing
    // colour gives 255,0,0, and no text makes the colour missing again.
    return {[f](P& p) { return ColorText((p.*f).value_or(TRGB{})); },
            [f](P& p, const std::string& v) { p.*f = ParseColor(v, (p.*f).value_or(TRGB{})); }};
}
// Enumerated fields keep the low 8 bits of the number.
template <typename E>
TEntry EnumField(E P::*f, int32_t Default) {
    // The number is not compared with the enumerators, so 257 is stored as 1 and -1 as 255. Code
    // that indexes by such a field needs its own range test, as TIFF_COMPRESSIONSTR has.
    return {[f](P& p) { return IntText(static_cast<int>(p.*f)); },
            [f, Default](P& p, const std::string& v) { p.*f = static_cast<E>(ParseIntDef(v, Default) & 0xFF); }};
}
// For values reached through a getter and a setter, where a pointer to member would bypass the
// setter and leave linked values out of step. The setter also runs for text that is no number,
// with Default as its argument.
template <typename Get, typename Set>
TEntry IntAccess(Get g, Set s, int32_t Default) {
    return {[g](P& p) { return IntText(g(p)); }, [s, Default](P& p, const std::string& v) { s(p, ParseIntDef(v, Default)); }};
}
template <typename Get, typename Set>
TEntry FloatAccess(Get g, Set s, double Default) {
    return {[g](P& p) { return FloatText(g(p)); },
            [s, Default](P& p, const std::string& v) { s(p, ParseFloatDef(v, Default)); }};
}
template <typename Get, typename Set>
TEntry BoolAccess(Get g, Set s) {
    return {[g](P& p) { return BoolText(g(p)); }, [s](P& p, const std::string& v) { s(p, ParseBool(v)); }};
}

// Indexed by the numeric value of TIFF_Compression, so the words must stay in the order of that
// enumeration; a word inserted in the middle would rename all that follow.
constexpr const char* kCompressionWords[] = {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW",
                                             "OLDJPEG",      "JPEG",    "PACKBITS", "ZIP",    "DEFLATE"};
// Indexed by the numeric value of TIFF_PhotometInterpret, with the same need to keep the order.
constexpr const char* kPhotometricWords[] = {"WB", "BW", "RGB", "RGBPAL", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"};

// These macros expect a table named t in the enclosing function. They assign through t[K], so a
// key entered twice keeps the later entry. D is the value stored when the text is no number, which
// is not necessarily the record's own default for the field.
#define GL_INT(K, F, D) t[K] = IntField(&P::F, D)
#define GL_FLOAT(K, F, D) t[K] = FloatField(&P::F, D)
#define GL_BOOL(K, F) t[K] = BoolField(&P::F)
#define GL_TEXT(K, F) t[K] = TextField(&P::F)
// The type of the field picks the overload: a plain TRGB or an optional one.
#define GL_COLOR(K, F) t[K] = ColorField(&P::F)
// The enumeration type is spelled out because &P::F of an inherited field is a pointer to a member
// of the base class, from which the template could not deduce E for P. With E given, the ordinary
// conversion to a member of P applies.
#define GL_ENUM(K, F, D) t[K] = EnumField<decltype(P::F)>(&P::F, D)
// Set##N joins the setter's name from the getter's: GL_INTACC("DPIX", DpiX, 1) calls p.DpiX() and
// p.SetDpiX(v). A value therefore needs both names in that form to be listed this way.
#define GL_INTACC(K, N, D) \
    t[K] = IntAccess([](P& p) { return p.N(); }, [](P& p, int32_t v) { p.Set##N(v); }, D)
#define GL_FLOATACC(K, N, D) \
    t[K] = FloatAccess([](P& p) { return p.N(); }, [](P& p, double v) { p.Set##N(v); }, D)
#define GL_BOOLACC(K, N) t[K] = BoolAccess([](P& p) { return p.N(); }, [](P& p, bool v) { p.Set##N(v); })

using TTable = std::unordered_map<std::string, TEntry>;

void AddCommon(TTable& t) {
    // FILENAME, FILETYPESTR and FILETYPE can be read but not set; an attempt to set them is
    // ignored.
    t["FILENAME"] = TextField(&P::FileName, false);
    t["FILETYPESTR"] = {[](P& p) { return p.FileTypeStr(); }, nullptr};
    t["FILETYPE"] = IntField(&P::FileType, 0, false);
    GL_INT("BITSPERSAMPLE", BitsPerSample, 8);
    GL_INT("SAMPLESPERPIXEL", SamplesPerPixel, 8);
    GL_INT("WIDTH", Width, 1);
    GL_INT("HEIGHT", Height, 1);
    // Setting the resolution here also changes EXIF_XRESOLUTION, informs the owner and marks the
    // resolution as stated. Text that is no number does all this with the value 1.
    GL_INTACC("DPIX", DpiX, 1);
    GL_INTACC("DPIY", DpiY, 1);
    // Derived from the palette's size, hence read-only; COLORMAPITEM keys change existing entries
    // but cannot add or remove one.
    t["COLORMAPCOUNT"] = {[](P& p) { return IntText(p.ColorMapCount()); }, nullptr};
    GL_BOOL("ISNATIVEPIXELFORMAT", IsNativePixelFormat);
    // The setter also overwrites the TIFF_ and JPEG_ switches of the same purpose, so a caller
    // that wants them to differ must set this key first and the format's key afterwards.
    GL_BOOLACC("ENABLEADJUSTORIENTATION", EnableAdjustOrientation);
    // The flag belongs to the owner and not to the record. With no owner, or an owner without a
    // flag, the key reads "0" and setting it does nothing.
    t["ABORTING"] = {[](P& p) {
                         bool* flag = p.RovodErIO() != nullptr ? p.RovodErIO()->ParamsAborting() : nullptr;
                         return BoolText(flag != nullptr && *flag);
                     },
                     [](P& p, const std::string& v) {
                         if (bool* flag = p.RovodErIO() != nullptr ? p.RovodErIO()->ParamsAborting() : nullptr)
                             *flag = ParseBool(v);
                     }};
    GL_INT("ORIGINALWIDTH", OriginalWidth, 0);
    GL_INT("ORIGINALHEIGHT", OriginalHeight, 0);
    // Shares its value with the TIFF_, GIF_, DCX_, ICO_ and CUR_ keys ending in IMAGEINDEX;
    // whichever is set last holds for all of them.
    GL_INTACC("IMAGEINDEX", ImageIndex, 0);
    // The same number is read through TIFF_IMAGECOUNT and GIF_IMAGECOUNT, which are read-only, and
    // through AVI_FRAMECOUNT and MEDIAFILE_FRAMECOUNT, which can be set.
    GL_INTACC("IMAGECOUNT", ImageCount, 0);
    // Also sets RAW_GETEXIFTHUMBNAIL, whereas JPEG_GETEXIFTHUMBNAIL changes the shared flag and
    // leaves the RAW one as it is.
    GL_BOOLACC("GETTHUMBNAIL", GetThumbnail);
    GL_BOOL("ISRESOURCE", IsResource);
}

void AddTIFF(TTable& t) {
    t["TIFF_COMPRESSIONSTR"] = {[](P& p) {
                                    // Converting to size_t lets one comparison cover both ends,
                                    // because a negative value would turn into a huge one. Numbers
                                    // past the last word read as "UNKNOWN".
                                    const auto c = static_cast<size_t>(p.TIFF_Compression);
                                    return std::string(c < std::size(kCompressionWords) ? kCompressionWords[c] : "UNKNOWN");
                                },
                                nullptr};
    GL_ENUM("TIFF_COMPRESSION", TIFF_Compression, 0);
    GL_INTACC("TIFF_IMAGEINDEX", TIFF_ImageIndex, 0);
    GL_INT("TIFF_SUBINDEX", TIFF_SubIndex, 0);
    t["TIFF_IMAGECOUNT"] = {[](P& p) { return IntText(p.TIFF_ImageCount()); }, nullptr};
    GL_INT("TIFF_JPEGQUALITY", TIFF_JPEGQuality, 0);
    GL_INT("TIFF_ZIPCOMPRESSION", TIFF_ZIPCompression, 0);
    GL_INT("TIFF_STRIPCOUNT", TIFF_StripCount, 0);
    // Keys are matched letter for letter, so callers must use exactly this spelling, which differs
    // from that of the field. An unlisted number gives an empty text here, not "UNKNOWN".
    t["TIFF_PHOTOMETINTEPRETSTR"] = {[](P& p) {
                                         const auto c = static_cast<size_t>(p.TIFF_PhotometInterpret);
                                         return std::string(c < std::size(kPhotometricWords) ? kPhotometricWords[c] : "");
                                     },
                                     nullptr};
    GL_ENUM("TIFF_PHOTOMETINTEPRET", TIFF_PhotometInterpret, 0);
    GL_INT("TIFF_PLANARCONF", TIFF_PlanarConf, 0);
    GL_INT("TIFF_NEWSUBFILETYPE", TIFF_NewSubfileType, 0);
    GL_INT("TIFF_XPOS", TIFF_XPos, 0);
    GL_INT("TIFF_YPOS", TIFF_YPos, 0);
    GL_INT("TIFF_GETTILE", TIFF_GetTile, -1);
    GL_TEXT("TIFF_DOCUMENTNAME", TIFF_DocumentName);
    GL_TEXT("TIFF_IMAGEDESCRIPTION", TIFF_ImageDescription);
    GL_TEXT("TIFF_PAGENAME", TIFF_PageName);
    GL_INT("TIFF_PAGENUMBER", TIFF_PageNumber, 0);
    GL_INT("TIFF_PAGECOUNT", TIFF_PageCount, 0);
    GL_ENUM("TIFF_JPEGCOLORSPACE", TIFF_JPEGColorSpace, 0);
    GL_INT("TIFF_FILLORDER", TIFF_FillOrder, 1);
    // Writes the Exif orientation as well, just as EXIF_ORIENTATION writes this one. They differ
    // in the fallback: for text that is no number this key stores 1 in both and the Exif key 0.
    GL_INTACC("TIFF_ORIENTATION", TIFF_Orientation, 1);
    GL_BOOL("TIFF_ENABLEADJUSTORIENTATION", TIFF_EnableAdjustOrientation);
    GL_ENUM("TIFF_BYTEORDER", TIFF_ByteOrder, 1);
    GL_INTACC("DCX_IMAGEINDEX", DCX_ImageIndex, 0);
    GL_INTACC("AVI_FRAMECOUNT", AVI_FrameCount, 0);
    GL_FLOAT("AVI_FRAMEDELAYTIME", AVI_FrameDelayTime, 0);
}

void AddGIFAndJPEG(TTable& t) {
    GL_TEXT("GIF_VERSION", GIF_Version);
    GL_INTACC("GIF_IMAGEINDEX", GIF_ImageIndex, 0);
    t["GIF_IMAGECOUNT"] = {[](P& p) { return IntText(p.GIF_ImageCount()); }, nullptr};
    GL_INT("GIF_XPOS", GIF_XPos, 0);
    GL_INT("GIF_YPOS", GIF_YPos, 0);
    GL_INT("GIF_DELAYTIME", GIF_DelayTime, 0);
    GL_BOOL("GIF_TRANSPARENT", GIF_FlagTranspColor);
    GL_COLOR("GIF_TRANSPCOLOR", GIF_TranspColor);
    GL_BOOL("GIF_INTERLACED", GIF_Interlaced);
    GL_INT("GIF_WINWIDTH", GIF_WinWidth, 0);
    GL_INT("GIF_WINHEIGHT", GIF_WinHeight, 0);
    GL_COLOR("GIF_BACKGROUND", GIF_Background);
    GL_INT("GIF_RATIO", GIF_Ratio, 0);
    GL_ENUM("JPEG_COLORSPACE", JPEG_ColorSpace, 0);
    GL_INT("JPEG_QUALITY", JPEG_Quality, 0);
    GL_ENUM("JPEG_DCTMETHOD", JPEG_DCTMethod, 0);
    GL_BOOL("JPEG_OPTIMALHUFFMAN", JPEG_OptimalHuffman);
    GL_INT("JPEG_SMOOTH", JPEG_Smooth, 0);
    GL_BOOL("JPEG_PROGRESSIVE", JPEG_Progressive);
    GL_INT("JPEG_SCALE_USED", JPEG_Scale_Used, 0);
    GL_ENUM("JPEG_SCALE", JPEG_Scale, 0);
    GL_BOOL("JPEG_ENABLEADJUSTORIENTATION", JPEG_EnableAdjustOrientation);
    GL_BOOLACC("JPEG_GETEXIFTHUMBNAIL", JPEG_GetExifThumbnail);
    GL_INT("JPEG_WARNINGTOT", JPEG_WarningTot, 0);
    GL_INT("JPEG_WARNINGCODE", JPEG_WarningCode, 0);
    // Another name for ORIGINALWIDTH, as the next key is for ORIGINALHEIGHT; a change through
    // either name shows in both.
    GL_INTACC("JPEG_ORIGINALWIDTH", JPEG_OriginalWidth, 0);
    GL_INTACC("JPEG_ORIGINALHEIGHT", JPEG_OriginalHeight, 0);
    GL_ENUM("JPEG_CROMASUBSAMPLING", JPEG_CromaSubsampling, 1);
}

void AddBitmapFormats(TTable& t) {
    GL_INT("PCX_VERSION", PCX_Version, 0);
    GL_ENUM("PCX_COMPRESSION", PCX_Compression, 0);
    GL_ENUM("BMP_VERSION", BMP_Version, 0);
    GL_ENUM("BMP_COMPRESSION", BMP_Compression, 0);
    GL_BOOL("BMP_HANDLETRANSPARENCY", BMP_HandleTransparency);
    GL_ENUM("BMPRAW_CHANNELORDER", BMPRAW_ChannelOrder, 0);
    GL_ENUM("BMPRAW_PLANES", BMPRAW_Planes, 0);
    GL_INT("BMPRAW_ROWALIGN", BMPRAW_RowAlign, 8);
    GL_INT("BMPRAW_HEADERSIZE", BMPRAW_HeaderSize, 0);
    GL_ENUM("BMPRAW_DATAFORMAT", BMPRAW_DataFormat, 0);
    GL_INTACC("ICO_IMAGEINDEX", ICO_ImageIndex, 0);
    GL_COLOR("ICO_BACKGROUND", ICO_Background);
    GL_INTACC("CUR_IMAGEINDEX", CUR_ImageIndex, 0);
    GL_INT("CUR_XHOTSPOT", CUR_XHotSpot, 0);
    GL_INT("CUR_YHOTSPOT", CUR_YHotSpot, 0);
    GL_COLOR("CUR_BACKGROUND", CUR_Background);
    GL_BOOL("PNG_INTERLACED", PNG_Interlaced);
    GL_COLOR("PNG_BACKGROUND", PNG_Background);
    GL_ENUM("PNG_FILTER", PNG_Filter, 0);
    GL_INT("PNG_COMPRESSION", PNG_Compression, 1);
    GL_BOOL("PSD_LOADLAYERS", PSD_LoadLayers);
    GL_BOOL("PSD_REPLACELAYERS", PSD_ReplaceLayers);
    // Read-only, unlike the two PSD switches above it.
    t["PSD_HASPREMULTIPLIEDALPHA"] = BoolField(&P::PSD_HasPremultipliedAlpha, false);
    GL_FLOAT("HDP_IMAGEQUALITY", HDP_ImageQuality, 0.9);
    GL_BOOL("HDP_LOSSLESS", HDP_Lossless);
    GL_INT("TGA_XPOS", TGA_XPos, 0);
    GL_INT("TGA_YPOS", TGA_YPos, 0);
    GL_BOOL("TGA_COMPRESSED", TGA_Compressed);
    GL_TEXT("TGA_DESCRIPTOR", TGA_Descriptor);
    GL_TEXT("TGA_AUTHOR", TGA_Author);
    t["TGA_DATE"] = {[](P& p) { return DateText(p.TGA_Date); },
                     [](P& p, const std::string& v) {
                         // A date that cannot be read leaves TGA_Date unchanged, unlike the
                         // numeric fields, which fall back to a default.
                         if (auto d = ParseDate(v)) p.TGA_Date = *d;
                     }};
    GL_TEXT("TGA_IMAGENAME", TGA_ImageName);
    GL_COLOR("TGA_BACKGROUND", TGA_Background);
    GL_FLOAT("TGA_ASPECTRATIO", TGA_AspectRatio, 0);
    GL_FLOAT("TGA_GAMMA", TGA_Gamma, 0);
    GL_BOOL("TGA_GRAYLEVEL", TGA_GrayLevel);
    GL_ENUM("J2000_COLORSPACE", J2000_ColorSpace, 0);
    GL_FLOAT("J2000_RATE", J2000_Rate, 0);
    GL_ENUM("J2000_SCALABLEBY", J2000_ScalableBy, 0);
}

void AddDocuments(TTable& t) {
    // Text that is no number gives a page of 595 x 842 and not an empty one; the PDF keys below do
    // the same.
    GL_INT("PS_PAPERWIDTH", PS_PaperWidth, 595);
    GL_INT("PS_PAPERHEIGHT", PS_PaperHeight, 842);
    GL_ENUM("PS_COMPRESSION", PS_Compression, 0);
    GL_TEXT("PS_TITLE", PS_Title);
    GL_INT("PDF_PAPERWIDTH", PDF_PaperWidth, 595);
    GL_INT("PDF_PAPERHEIGHT", PDF_PaperHeight, 842);
    GL_ENUM("PDF_COMPRESSION", PDF_Compression, 0);
    GL_TEXT("PDF_TITLE", PDF_Title);
    GL_TEXT("PDF_AUTHOR", PDF_Author);
    GL_TEXT("PDF_SUBJECT", PDF_Subject);
    GL_TEXT("PDF_KEYWORDS", PDF_Keywords);
    GL_TEXT("PDF_CREATOR", PDF_Creator);
    GL_TEXT("PDF_PRODUCER", PDF_Producer);
}

void AddExif(TTable& t) {
    GL_BOOL("EXIF_HASEXIF", EXIF_HasEXIFData);
    GL_TEXT("EXIF_IMAGEDESCRIPTION", EXIF_ImageDescription);
    GL_TEXT("EXIF_MAKE", EXIF_Make);
    GL_TEXT("EXIF_MODEL", EXIF_Model);
    GL_INTACC("EXIF_ORIENTATION", EXIF_Orientation, 0);
    // The setter carries the value over to DPIX, truncated toward zero: "72.9" leaves 72 there.
    // Text that is no number therefore sets DPIX to 0 as well.
    GL_FLOATACC("EXIF_XRESOLUTION", EXIF_XResolution, 0);
    GL_FLOATACC("EXIF_YRESOLUTION", EXIF_YResolution, 0);
    GL_INT("EXIF_RESOLUTIONUNIT", EXIF_ResolutionUnit, 0);
    GL_TEXT("EXIF_SOFTWARE", EXIF_Software);
    GL_TEXT("EXIF_DATETIME", EXIF_DateTime);
    GL_TEXT("EXIF_COPYRIGHT", EXIF_Copyright);
    GL_FLOATACC("EXIF_EXPOSURETIME", EXIF_ExposureTime, 0);
    GL_FLOATACC("EXIF_FNUMBER", EXIF_FNumber, -1);
    GL_INTACC("EXIF_EXPOSUREPROGRAM", EXIF_ExposureProgram, -1);
    GL_TEXT("EXIF_EXIFVERSION", EXIF_ExifVersion);
    GL_TEXT("EXIF_DATETIMEORIGINAL", EXIF_DateTimeOriginal);
    GL_TEXT("EXIF_DATETIMEDIGITIZED", EXIF_DateTimeDigitized);
    GL_FLOATACC("EXIF_COMPRESSEDBITSPERPIXEL", EXIF_CompressedBitsPerPixel, 0);
    GL_FLOATACC("EXIF_SHUTTERSPEEDVALUE", EXIF_ShutterSpeedValue, -1);
    GL_FLOATACC("EXIF_APERTUREVALUE", EXIF_ApertureValue, -1);
    GL_FLOATACC("EXIF_BRIGHTNESSVALUE", EXIF_BrightnessValue, -1000);
    // An exposure bias of -1 is an ordinary value, so the fallback for unreadable text is -1000
    // here, where many other Exif keys use -1.
    GL_FLOATACC("EXIF_EXPOSUREBIASVALUE", EXIF_ExposureBiasValue, -1000);
    GL_FLOATACC("EXIF_MAXAPERTUREVALUE", EXIF_MaxApertureValue, -1000);
    GL_FLOATACC("EXIF_SUBJECTDISTANCE", EXIF_SubjectDistance, -1);
    GL_INTACC("EXIF_METERINGMODE", EXIF_MeteringMode, -1);
    GL_INTACC("EXIF_LIGHTSOURCE", EXIF_LightSource, -1);
    GL_INTACC("EXIF_FLASH", EXIF_Flash, -1);
    GL_FLOATACC("EXIF_FOCALLENGTH", EXIF_FocalLength, -1);
    GL_TEXT("EXIF_SUBSECTIME", EXIF_SubsecTime);
    GL_TEXT("EXIF_SUBSECTIMEORIGINAL", EXIF_SubsecTimeOriginal);
    GL_TEXT("EXIF_SUBSECTIMEDIGITIZED", EXIF_SubsecTimeDigitized);
    GL_TEXT("EXIF_FLASHPIXVERSION", EXIF_FlashPixVersion);
    GL_INTACC("EXIF_COLORSPACE", EXIF_ColorSpace, -1);
    GL_INTACC("EXIF_EXIFIMAGEWIDTH", EXIF_ExifImageWidth, 0);
    GL_INTACC("EXIF_EXIFIMAGEHEIGHT", EXIF_ExifImageHeight, 0);
    GL_TEXT("EXIF_RELATEDSOUNDFILE", EXIF_RelatedSoundFile);
    GL_FLOATACC("EXIF_FOCALPLANEXRESOLUTION", EXIF_FocalPlaneXResolution, -1);
    GL_FLOATACC("EXIF_FOCALPLANEYRESOLUTION", EXIF_FocalPlaneYResolution, -1);
    GL_INTACC("EXIF_FOCALPLANERESOLUTIONUNIT", EXIF_FocalPlaneResolutionUnit, -1);
    GL_FLOATACC("EXIF_EXPOSUREINDEX", EXIF_ExposureIndex, -1);
    GL_INTACC("EXIF_SENSINGMETHOD", EXIF_SensingMethod, -1);
    GL_INTACC("EXIF_FILESOURCE", EXIF_FileSource, -1);
    GL_INTACC("EXIF_SCENETYPE", EXIF_SceneType, -1);
    GL_TEXT("EXIF_USERCOMMENT", EXIF_UserComment);
    GL_TEXT("EXIF_USERCOMMENTCODE", EXIF_UserCommentCode);
    GL_INT("EXIF_EXPOSUREMODE", EXIF_ExposureMode, -1);
    GL_INT("EXIF_WHITEBALANCE", EXIF_WhiteBalance, -1);
    GL_FLOAT("EXIF_DIGITALZOOMRATIO", EXIF_DigitalZoomRatio, -1);
    GL_INT("EXIF_FOCALLENGTHIN35MMFILM", EXIF_FocalLengthIn35mmFilm, -1);
    GL_INT("EXIF_SCENECAPTURETYPE", EXIF_SceneCaptureType, -1);
    GL_INT("EXIF_GAINCONTROL", EXIF_GainControl, -1);
    GL_INT("EXIF_CONTRAST", EXIF_Contrast, -1);
    GL_INT("EXIF_SATURATION", EXIF_Saturation, -1);
    GL_INT("EXIF_SHARPNESS", EXIF_Sharpness, -1);
    GL_INT("EXIF_SUBJECTDISTANCERANGE", EXIF_SubjectDistanceRange, -1);
    GL_TEXT("EXIF_IMAGEUNIQUEID", EXIF_ImageUniqueID);
    GL_TEXT("EXIF_ARTIST", EXIF_Artist);
    // Array elements get one key each, EXIF_ISOSPEEDRATINGS0 and EXIF_ISOSPEEDRATINGS1. The
    // lambdas are written out because a pointer to member cannot name a single element, and i is
    // captured by value because they outlive the loop.
    for (int i = 0; i < 2; ++i)
        t["EXIF_ISOSPEEDRATINGS" + IntText(i)] = {
            [i](P& p) { return IntText(p.EXIF_ISOSpeedRatings[i]); },
            [i](P& p, const std::string& v) { p.EXIF_ISOSpeedRatings[i] = ParseIntDef(v, 0); }};
    GL_INT("EXIF_XPRATING", EXIF_XPRating, -1);
    GL_TEXT("EXIF_XPTITLE", EXIF_XPTitle);
    GL_TEXT("EXIF_XPCOMMENT", EXIF_XPComment);
    GL_TEXT("EXIF_XPAUTHOR", EXIF_XPAuthor);
    GL_TEXT("EXIF_XPKEYWORDS", EXIF_XPKeywords);
    GL_TEXT("EXIF_XPSUBJECT", EXIF_XPSubject);
    for (int i = 0; i < 2; ++i)
        t["EXIF_WHITEPOINT" + IntText(i)] = {[i](P& p) { return FloatText(p.EXIF_WhitePoint[i]); },
                                             [i](P& p, const std::string& v) { p.EXIF_WhitePoint[i] = ParseFloatDef(v, 0); }};
    // Three keys, ending in 0 to 2; other endings are unknown keys, so the index always lies
    // within the range of the loop.
    for (int i = 0; i < 3; ++i)
        t["EXIF_YCBCRCOEFFICIENTS" + IntText(i)] = {
            [i](P& p) { return FloatText(p.EXIF_YCbCrCoefficients[i]); },
            [i](P& p, const std::string& v) { p.EXIF_YCbCrCoefficients[i] = ParseFloatDef(v, 0); }};
    GL_INT("EXIF_YCBCRPOSITIONING", EXIF_YCbCrPositioning, 0);
}

void AddGPS(TTable& t) {
    GL_TEXT("EXIF_GPSVERSIONID", EXIF_GPSVersionID);
    // Goes through the setter, while the reference, degrees, minutes and seconds below are written
    // straight to their fields, so setting one of those runs no setter.
    GL_FLOATACC("EXIF_GPSLATITUDE", EXIF_GPSLatitude, 0);
    GL_TEXT("EXIF_GPSLATITUDEREF", EXIF_GPSLatitudeRef);
    GL_FLOAT("EXIF_GPSLATITUDEDEGREES", EXIF_GPSLatitudeDegrees, 0);
    GL_FLOAT("EXIF_GPSLATITUDEMINUTES", EXIF_GPSLatitudeMinutes, 0);
    GL_FLOAT("EXIF_GPSLATITUDESECONDS", EXIF_GPSLatitudeSeconds, 0);
    GL_FLOATACC("EXIF_GPSLONGITUDE", EXIF_GPSLongitude, 0);
    GL_TEXT("EXIF_GPSLONGITUDEREF", EXIF_GPSLongitudeRef);
    GL_FLOAT("EXIF_GPSLONGITUDEDEGREES", EXIF_GPSLongitudeDegrees, 0);
    GL_FLOAT("EXIF_GPSLONGITUDEMINUTES", EXIF_GPSLongitudeMinutes, 0);
    GL_FLOAT("EXIF_GPSLONGITUDESECONDS", EXIF_GPSLongitudeSeconds, 0);
    GL_TEXT("EXIF_GPSALTITUDEREF", EXIF_GPSAltitudeRef);
    GL_FLOAT("EXIF_GPSALTITUDE", EXIF_GPSAltitude, 0);
    GL_FLOAT("EXIF_GPSTIMESTAMPHOUR", EXIF_GPSTimeStampHour, 0);
    GL_FLOAT("EXIF_GPSTIMESTAMPMINUTE", EXIF_GPSTimeStampMinute, 0);
    GL_FLOAT("EXIF_GPSTIMESTAMPSECOND", EXIF_GPSTimeStampSecond, 0);
    GL_TEXT("EXIF_GPSSATELLITES", EXIF_GPSSatellites);
    GL_TEXT("EXIF_GPSSTATUS", EXIF_GPSStatus);
    GL_TEXT("EXIF_GPSMEASUREMODE", EXIF_GPSMeasureMode);
    GL_FLOAT("EXIF_GPSDOP", EXIF_GPSDOP, 0);
    GL_TEXT("EXIF_GPSSPEEDREF", EXIF_GPSSpeedRef);
    GL_FLOAT("EXIF_GPSSPEED", EXIF_GPSSpeed, 0);
    GL_TEXT("EXIF_GPSTRACKREF", EXIF_GPSTrackRef);
    GL_FLOAT("EXIF_GPSTRACK", EXIF_GPSTrack, 0);
    GL_TEXT("EXIF_GPSIMGDIRECTIONREF", EXIF_GPSImgDirectionRef);
    GL_FLOAT("EXIF_GPSIMGDIRECTION", EXIF_GPSImgDirection, 0);
    GL_TEXT("EXIF_GPSMAPDATUM", EXIF_GPSMapDatum);
    GL_TEXT("EXIF_GPSDESTLATITUDEREF", EXIF_GPSDestLatitudeRef);
    // The destination is offered only in parts; there is no single key for its latitude or
    // longitude as there is for the position.
    GL_FLOAT("EXIF_GPSDESTLATITUDEDEGREES", EXIF_GPSDestLatitudeDegrees, 0);
    GL_FLOAT("EXIF_GPSDESTLATITUDEMINUTES", EXIF_GPSDestLatitudeMinutes, 0);
    GL_FLOAT("EXIF_GPSDESTLATITUDESECONDS", EXIF_GPSDestLatitudeSeconds, 0);
    GL_TEXT("EXIF_GPSDESTLONGITUDEREF", EXIF_GPSDestLongitudeRef);
    GL_FLOAT("EXIF_GPSDESTLONGITUDEDEGREES", EXIF_GPSDestLongitudeDegrees, 0);
    GL_FLOAT("EXIF_GPSDESTLONGITUDEMINUTES", EXIF_GPSDestLongitudeMinutes, 0);
    GL_FLOAT("EXIF_GPSDESTLONGITUDESECONDS", EXIF_GPSDestLongitudeSeconds, 0);
    GL_TEXT("EXIF_GPSDESTBEARINGREF", EXIF_GPSDestBearingRef);
    GL_FLOAT("EXIF_GPSDESTBEARING", EXIF_GPSDestBearing, 0);
    GL_TEXT("EXIF_GPSDESTDISTANCEREF", EXIF_GPSDestDistanceRef);
    GL_FLOAT("EXIF_GPSDESTDISTANCE", EXIF_GPSDestDistance, 0);
    GL_TEXT("EXIF_GPSDATESTAMP", EXIF_GPSDateStamp);
}

void AddRawMediaXMP(TTable& t) {
    GL_BOOL("RAW_HALFSIZE", RAW_HalfSize);
    GL_FLOAT("RAW_GAMMA", RAW_Gamma, 0);
    GL_FLOAT("RAW_BRIGHT", RAW_Bright, 0);
    GL_FLOAT("RAW_REDSCALE", RAW_RedScale, 0);
    GL_FLOAT("RAW_BLUESCALE", RAW_BlueScale, 0);
    GL_BOOL("RAW_QUICKINTERPOLATE", RAW_QuickInterpolate);
    GL_BOOL("RAW_USEAUTOWB", RAW_UseAutoWB);
    GL_BOOL("RAW_USECAMERAWB", RAW_UseCameraWB);
    GL_BOOL("RAW_FOURCOLORRGB", RAW_FourColorRGB);
    GL_TEXT("RAW_CAMERA", RAW_Camera);
    GL_BOOL("RAW_GETEXIFTHUMBNAIL", RAW_GetExifThumbnail);
    GL_BOOL("RAW_AUTOADJUSTCOLORS", RAW_AutoAdjustColors);
    GL_TEXT("RAW_EXTRAPARAMS", RAW_ExtraParams);
    GL_INTACC("MEDIAFILE_FRAMECOUNT", MEDIAFILE_FrameCount, 0);
    GL_FLOAT("MEDIAFILE_FRAMEDELAYTIME", MEDIAFILE_FrameDelayTime, 0);
    // Setting goes through SetXMP_Info, so the packet is parsed again and the "xmp" entry of Dict
    // is replaced, or removed when the text yields no entry.
    t["XMP_INFO"] = {[](P& p) { return p.XMP_Info(); }, [](P& p, const std::string& v) { p.SetXMP_Info(v); }};
}

// The static inside the function is built on the first call, which C++ guarantees happens once
// even with several threads, and is constant afterwards, so lookups need no lock. It also makes
// the table usable during the start-up of other modules.
const TTable& Table() {
    static const TTable table = [] {
        TTable t;
        AddCommon(t);
        AddTIFF(t);
        AddGIFAndJPEG(t);
        AddBitmapFormats(t);
        AddDocuments(t);
        AddExif(t);
        AddGPS(t);
        AddRawMediaXMP(t);
        return t;
    }();
    return table;
}

// Prefix of the palette keys. It is not in the table, so the get and set functions test for it
// before they look there.
constexpr std::string_view kColorMapItem = "COLORMAPITEM";

std::string WithoutControls(std::string_view s) {
    std::string out;
    // The conversion to unsigned char matters where char is signed: bytes from 128 up, as in UTF-8
    // text, would otherwise be negative and be dropped as controls.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 32 && c != 127) out += c;
    return out;
}
// Makes keys independent of letter case, for ASCII letters only: "Tiff_Compression" followed by a
// line break becomes "TIFF_COMPRESSION". Blanks stay, so " WIDTH" finds nothing.
std::string NormalKey(std::string_view Key) {
    std::string k = WithoutControls(Key);
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return k;
}

// The palette index of a "COLORMAPITEM<n>" key when it lies within the palette.
std::optional<int32_t> ColorMapIndex(const P& Params, const std::string& Key) {
    // A missing or unreadable index counts as 0, so a bare "COLORMAPITEM" means the first palette
    // entry.
    const int32_t n = ParseIntDef(Key.substr(kColorMapItem.size()), 0);
    // With an empty palette each index is refused, so callers that get an index may use ColorMap()
    // without testing it for nullptr.
    if (n < 0 || n >= Params.ColorMapCount()) return std::nullopt;
    return n;
}

} // namespace

// Returns IEInvalidProperty for an unknown key and for a palette index outside the palette, so a
// caller should compare with that text before using the result.
std::string IEGetParamByName(TIOParamsVals& Params, std::string_view Key) {
    const std::string key = NormalKey(Key);
    if (key.starts_with(kColorMapItem)) {
        const auto n = ColorMapIndex(Params, key);
        return n ? ColorText(Params.ColorMap()[*n]) : std::string(IEInvalidProperty);
    }
    const auto it = Table().find(key);
    return it == Table().end() ? std::string(IEInvalidProperty) : it->second.Get(Params);
}

// Reports nothing back: an unknown key, a read-only key or a palette index out of range leaves the
// record unchanged without an error. IEParamKeys tells beforehand which keys can be set.
void IESetParamByName(TIOParamsVals& Params, std::string_view Key, std::string_view Value) {
    const std::string key = NormalKey(Key);
    // Applies to all values, so tabs and line breaks are also taken out of long texts such as
    // descriptions, comments and the XMP packet before they are stored.
    const std::string value = WithoutControls(Value);
    if (key.starts_with(kColorMapItem)) {
        if (const auto n = ColorMapIndex(Params, key)) {
            // The record hands out its palette for reading only, so the whole palette is copied,
            // one entry changed and the copy given back.
            std::vector<TRGB> entries(Params.ColorMap(), Params.ColorMap() + Params.ColorMapCount());
            // The old entry is the starting value, so "10,20" sets red and green and keeps its
            // blue.
            entries[static_cast<size_t>(*n)] = ParseColor(value, entries[static_cast<size_t>(*n)]);
            Params.SetColorMap(std::move(entries));
        }
        return;
    }
    const auto it = Table().find(key);
    // The test of Set keeps read-only keys from reaching an empty function, which would throw.
    if (it != Table().end() && it->second.Set) it->second.Set(Params, value);
}

// Lists the keys with a flag telling whether each can be set. The palette key comes first, without
// an index and whether or not a record has a palette; the others follow in the unspecified order
// of the hash table, so a caller that shows them should sort them.
std::vector<TIEParamKey> IEParamKeys() {
    std::vector<TIEParamKey> keys{{std::string(kColorMapItem), true}};
    for (const auto& [key, entry] : Table()) keys.push_back({key, static_cast<bool>(entry.Set)});
    return keys;
}

} // namespace imaging
