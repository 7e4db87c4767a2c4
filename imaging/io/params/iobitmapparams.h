#pragma once
// The options and results of a parameter record for the simple bitmap formats: PCX, BMP, icons,
// cursors, TGA and raw pixel data.
//
// The icon and cursor indexes are shared with other groups and live in the record.
#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"
#include "platform/rtl/datetime.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace imaging {

class TICOReadSession;

enum class TIOPCXCompression : uint8_t { ioPCX_UNCOMPRESSED = 0, ioPCX_RLE = 1 };

enum class TIOBMPVersion : uint8_t { ioBMP_BM = 0, ioBMP_BM3 = 1, ioBMP_BMOS2V1 = 2, ioBMP_BMOS2V2 = 3 };

enum class TIOBMPCompression : uint8_t { ioBMP_UNCOMPRESSED = 0, ioBMP_RLE = 1 };

enum class TIOBMPRAWChannelOrder : uint8_t { coRGB = 0, coBGR = 1 };

enum class TIOBMPRAWPlanes : uint8_t { plInterleaved = 0, plPlanar = 1 };

enum class TIOBMPRAWDataFormat : uint8_t { dfBinary = 0, dfTextDecimal = 1, dfTextHex = 2 };

// Sizes and bit depths of the images of an icon file, same index in both; the list ends at the first
// entry whose width is below 1.
using TIOICOSizes = std::array<TSize, 16>;
using TIOICOBitCount = std::array<int32_t, 16>;

struct TIOPCXParams {
    int32_t PCX_Version = 5;
    TIOPCXCompression PCX_Compression = TIOPCXCompression::ioPCX_RLE;

    friend bool operator==(const TIOPCXParams&, const TIOPCXParams&) = default;
};

struct TIOBMPParams {
    TIOBMPVersion BMP_Version = TIOBMPVersion::ioBMP_BM3;
    TIOBMPCompression BMP_Compression = TIOBMPCompression::ioBMP_UNCOMPRESSED;
    bool BMP_HandleTransparency = false;  // false: a BMP load ignores the transparency of the file

    friend bool operator==(const TIOBMPParams&, const TIOBMPParams&) = default;
};

struct TIOICOParams {
    TRGB ICO_Background{255, 255, 255};  // behind transparent pixels
    TIOICOSizes ICO_Sizes{TSize{64, 64}};
    TIOICOBitCount ICO_BitCount{8};
    // Reads of several entries of one icon or cursor file that share it read the directory once
    // (imaging/codecs/ico/icoreadsession.h); none: each read stands alone.
    std::shared_ptr<TICOReadSession> ICO_ReadSession;

    friend bool operator==(const TIOICOParams&, const TIOICOParams&) = default;
};

struct TIOCURParams {
    int32_t CUR_XHotSpot = 0, CUR_YHotSpot = 0;
    TRGB CUR_Background{255, 255, 255};

    friend bool operator==(const TIOCURParams&, const TIOCURParams&) = default;
};

struct TIOTGAParams {
    int32_t TGA_XPos = 0, TGA_YPos = 0;  // image origin of the header
    bool TGA_Compressed = true;
    std::string TGA_Descriptor;  // image identification field
    std::string TGA_Author, TGA_ImageName;
    platform::TDateTime TGA_Date = Today();
    TRGB TGA_Background;  // key colour
    double TGA_AspectRatio = 1.0;
    double TGA_Gamma = 2.2;
    bool TGA_GrayLevel = false;

    // The local date at midnight.
    static platform::TDateTime Today();

    friend bool operator==(const TIOTGAParams&, const TIOTGAParams&) = default;
};

// Raw pixel data without a header.
struct TIOBMPRAWParams {
    TIOBMPRAWChannelOrder BMPRAW_ChannelOrder = TIOBMPRAWChannelOrder::coRGB;
    TIOBMPRAWPlanes BMPRAW_Planes = TIOBMPRAWPlanes::plInterleaved;
    int32_t BMPRAW_RowAlign = 8;  // bits
    int32_t BMPRAW_HeaderSize = 0;  // bytes skipped before the pixels
    TIOBMPRAWDataFormat BMPRAW_DataFormat = TIOBMPRAWDataFormat::dfBinary;

    friend bool operator==(const TIOBMPRAWParams&, const TIOBMPRAWParams&) = default;
};

} // namespace imaging
