#pragma once
// The TIFF options and results of a parameter record: how a page is compressed and coloured, which
// page part to read, the page's text and position tags, and the bytes kept for rewriting.
//
// The page index, the page count and the orientation are linked with other fields of the record and
// live there with their setters; everything else of the group is here with its default.
#include "imaging/container/iebase.h"
#include "imaging/container/iesettings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace imaging {

class TTIFFReadSession;

enum class TIOTIFFCompression : uint8_t {
    ioTIFF_UNCOMPRESSED = 0, ioTIFF_CCITT1D = 1, ioTIFF_G3FAX1D = 2, ioTIFF_G3FAX2D = 3, ioTIFF_G4FAX = 4,
    ioTIFF_LZW = 5, ioTIFF_OLDJPEG = 6, ioTIFF_JPEG = 7, ioTIFF_PACKBITS = 8, ioTIFF_ZIP = 9, ioTIFF_DEFLATE = 10,
    ioTIFF_UNKNOWN = 11,
};

enum class TIOTIFFPhotometInterpret : uint8_t {
    ioTIFF_WHITEISZERO = 0, ioTIFF_BLACKISZERO = 1, ioTIFF_RGB = 2, ioTIFF_RGBPALETTE = 3, ioTIFF_TRANSPMASK = 4,
    ioTIFF_CMYK = 5, ioTIFF_YCBCR = 6, ioTIFF_CIELAB = 7,
};

enum class TIOByteOrder : uint8_t { ioBigEndian = 0, ioLittleEndian = 1 };

// Also the colour space of JPEG-compressed TIFF pages, hence declared with the TIFF group.
enum class TIOJPEGColorspace : uint8_t {
    ioJPEG_RGB = 0, ioJPEG_GRAYLEV = 1, ioJPEG_YCbCr = 2, ioJPEG_CMYK = 3, ioJPEG_YCbCrK = 4,
};

struct TIOTIFFParams {
    TIOTIFFCompression TIFF_Compression = TIOTIFFCompression::ioTIFF_UNCOMPRESSED;
    int32_t TIFF_SubIndex = -1;  // 0 or more: read that entry of the page's SubIFDs instead of the page
    TIOTIFFPhotometInterpret TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_RGB;
    int32_t TIFF_PlanarConf = 1;  // 1 contiguous
    int32_t TIFF_NewSubfileType = 0;
    int32_t TIFF_XPos = 0, TIFF_YPos = 0;
    int32_t TIFF_GetTile = -1;  // -1 reads the whole page, else that tile alone
    std::string TIFF_DocumentName, TIFF_ImageDescription, TIFF_PageName;
    int32_t TIFF_PageNumber = -1, TIFF_PageCount = -1;
    bool TIFF_EnableAdjustOrientation = false;
    // The coders installed in the library settings at the time of the reset.
    TTIFFLZWDecompFunc TIFF_LZWDecompFunc = GlobalSettingsInstance()->DefTIFF_LZWDECOMPFUNC;
    TTIFFLZWCompFunc TIFF_LZWCompFunc = GlobalSettingsInstance()->DefTIFF_LZWCOMPFUNC;
    int32_t TIFF_JPEGQuality = 80;
    TIOJPEGColorspace TIFF_JPEGColorSpace = TIOJPEGColorspace::ioJPEG_YCbCr;
    int32_t TIFF_ZIPCompression = 1;  // deflate effort: 0 fastest, 1 default, 2 maximum
    int32_t TIFF_StripCount = 0;      // 0: the writer chooses
    int32_t TIFF_FillOrder = 1;
    TIOByteOrder TIFF_ByteOrder = TIOByteOrder::ioLittleEndian;
    TIEArrayOfByte TIFF_PhotoshopImageResources, TIFF_PhotoshopImageSourceData;
    bool TIFF_BigTIFF = false;
    // Reads of several pages of one file that share it walk the page chain once and share one budget
    // for the file's blocks (imaging/codecs/tiff/tiffreadsession.h); none: each read stands alone.
    std::shared_ptr<TTIFFReadSession> TIFF_ReadSession;

    friend bool operator==(const TIOTIFFParams&, const TIOTIFFParams&) = default;
};

} // namespace imaging
