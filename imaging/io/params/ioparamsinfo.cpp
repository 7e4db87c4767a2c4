// The values a parameter record derives from its fields: the frame's display time and the readable
// description of the file type.
#include "imaging/io/params/ioparams.h"

#include "imaging/container/iestrutils.h"
#include "imaging/io/ieformats.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"

#include <array>

namespace imaging {

namespace {

constexpr int32_t kMediaFileTypes[] = {22, 23};  // files read by the platform's video components

// A DICOM integer-string element ("IS", padded with a blank to even length); 0 when unreadable.
int32_t DICOMInteger(const TIEDICOMTags& Tags, uint16_t Group, uint16_t Element) {
    // Trimming removes the padding blank, so "30 " parses as 30. The 0 for a missing or unreadable
    // element doubles as "not given" for DICOMFrameTime.
    return platform::StrToIntDef(IETrimA(Tags.GetTagString(Group, Element)), 0);
}

// Tries three elements in order and takes the first usable one. The first two hold frames per
// second and must be positive, which also keeps the division away from zero; the last already
// holds milliseconds.
int32_t DICOMFrameTime(const TIEDICOMTags& Tags) {
    const int32_t cineRate = DICOMInteger(Tags, 0x0018, 0x0040);
    // The floating-point division matters for rounding: a rate of 60 gives 16.67 and so 17 ms,
    // where integer division would give 16.
    if (cineRate > 0) return platform::RoundHalfEven32(1000.0L / cineRate);
    const int32_t displayRate = DICOMInteger(Tags, 0x0008, 0x2144);
    if (displayRate > 0) return platform::RoundHalfEven32(1000.0L / displayRate);
    return platform::Trunc32(IEStrToFloatDef(IETrimA(Tags.GetTagString(0x0018, 0x1063)), 0));
}

} // namespace

// The result is in milliseconds, and 0 stands for a file type without a display time.
int32_t TIOParamsVals::ImageDelayTime() const {
    switch (FileType) {
    // GIF delays count hundredths of a second, so 5 becomes 50 ms. Widening before the
    // multiplication keeps a large delay from overflowing 32 bits.
    case ieftGIF: return platform::Trunc32(static_cast<long double>(GIF_DelayTime) * 10);
    case ieftAVI: return platform::RoundHalfEven32(AVI_FrameDelayTime);
    case ieftDICOM: return DICOMFrameTime(DICOM_Tags);
    default: break;
    }
    for (int32_t media : kMediaFileTypes)
        if (FileType == media) return platform::RoundHalfEven32(MEDIAFILE_FrameDelayTime);
    return 0;
}

// Starts from the registry's name and upper-case extension, then appends details from the fields
// of that format. A type the registry doesn't know gives an empty string. Each suffix brings its
// own leading blank.
std::string TIOParamsVals::FileTypeStr() const {
    const TIEFileFormatInfo* info = IEFormatRegistryFind(FileType);
    if (info == nullptr) return {};
    std::string text = info->FullName + " (" + IEUpperCaseA(info->SuitableExtension) + ")";
    switch (FileType) {
    case ieftTIFF: {
        static constexpr std::array<const char*, 11> kCompression = {
            " Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D", " Group 4 Fax", " LZW",
            " Jpeg v.5",     " Jpeg",    " PackBits RLE", " ZIP",       " Deflate"};
        // The enumeration value is the table index, so the table must keep the enumeration's
        // order. As size_t a negative value turns into a huge one, so the single comparison below
        // rejects both ends and adds no suffix.
        const size_t c = static_cast<size_t>(TIFF_Compression);
        if (c < kCompression.size()) text += kCompression[c];
        break;
    }
    case ieftGIF:
        if (GIF_Interlaced) text += " Interlaced";
        break;
    case ieftPNG:
        if (PNG_Interlaced) text += " Interlaced";
        break;
    case ieftJPEG: {
        // The first entry is empty on purpose: value 0 leaves the text without a colour space.
        static constexpr std::array<const char*, 5> kColorSpace = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
        const size_t c = static_cast<size_t>(JPEG_ColorSpace);
        if (c < kColorSpace.size()) text += kColorSpace[c];
        break;
    }
    case ieftPCX:
        if (PCX_Compression == TIOPCXCompression::ioPCX_UNCOMPRESSED) text += " Uncompressed";
        break;
    case ieftBMP: {
        static constexpr std::array<const char*, 4> kVersion = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
        const size_t v = static_cast<size_t>(BMP_Version);
        if (v < kVersion.size()) text += kVersion[v];
        break;
    }
    case ieftTGA: text += TGA_Compressed ? " Compressed" : " Uncompressed"; break;
    case ieftJP2:
    case ieftJ2K: {
        static constexpr std::array<const char*, 3> kColorSpace = {" Gray level", " RGB", " YCbCr"};
        const size_t c = static_cast<size_t>(J2000_ColorSpace);
        if (c < kColorSpace.size()) text += kColorSpace[c];
        break;
    }
    case ieftRAW: text += " (" + RAW_Camera + ")"; break;
    default: break;
    }
    return text;
}

} // namespace imaging
