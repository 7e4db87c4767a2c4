#pragma once
// Reader and writer objects for HD Photo files, with the encoder options of the imaging component
// these objects are named after. They run over the library's own HD Photo path: decoding in the
// decoder helper (childprocess.h), encoding in this process. They serve the HD Photo container
// (file type ieftHDP) only: Open refuses every other file type (TIFF, GIF, JPEG, BMP, ICO, PNG),
// which the library's own codecs read and write.
#include "imaging/codecs/decoderhelper/helperprotocol.h"
#include "imaging/container/iebase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
class THandleStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;
class TIEHelperInput;

// True when HD Photo files can be decoded here (the decoder helper is beside the running program).
// Asked once; every later call gives the first answer.
bool IsWICAvailable();

// The TIFF container's compression. HD Photo files have no use for it: kept and ignored.
enum class TIEWICTIFFCompressionMethod : uint8_t {
    ieWICTiffCompressionDontCare,
    ieWICTiffCompressionNone,
    ieWICTiffCompressionCCITT3,
    ieWICTiffCompressionCCITT4,
    ieWICTiffCompressionLZW,
    ieWICTiffCompressionRLE,
    ieWICTiffCompressionZIP,
};

// One metadata item of the container: the TIFF type of its tag, the number of values and their bytes
// as stored (little-endian). Type 0: nothing found.
struct TIEPropVariant {
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::vector<uint8_t> Data;

    bool Empty() const { return Type == 0; }
    // Value Index of a number type (a rational as its quotient; 0 beyond the values or for text).
    double Number(uint32_t Index = 0) const;
    // The bytes of a text (ASCII) or byte value, up to its first zero.
    std::string Text() const;
};

class TIEWICReader {
public:
    TIEWICReader();
    ~TIEWICReader();
    TIEWICReader(const TIEWICReader&) = delete;
    TIEWICReader& operator=(const TIEWICReader&) = delete;

    bool IsAvailable() const { return IsWICAvailable(); }
    // Opens the container at the stream's position (the stream is not owned) or the named file; false
    // when unavailable, for a file type other than ieftHDP, or when its header is refused. The stream
    // is left after the container's declared bytes.
    bool Open(platform::TStream& Stream, int32_t FileType);
    bool Open(const std::string& FileName, int32_t FileType);
    void Close();

    int32_t FrameCount() const;
    // Decodes frame FrameIndex into DestBitmap. With IOParams: its GetThumbnail asks for the frame's
    // reduced-resolution picture (the format codes a half, a quarter and an eighth of each side: the
    // smallest keeping 160 pixels on the longer side), IsNativePixelFormat false for 24-bit RGB (1-bit
    // for black and white, 8-bit grey for grey), and the frame's metadata, size and resolution are stored in it; without
    // IOParams the frame keeps its pixel format where the bitmaps have it. Without DestBitmap only
    // the parameters are read. A failure sets *Aborting (when given).
    void GetFrame(int32_t FrameIndex, TIEBitmap* DestBitmap, TIOParamsVals* IOParams, bool* Aborting);
    // The size of the frame last taken by GetFrame (0 before).
    int32_t FrameWidth() const { return FFrameWidth; }
    int32_t FrameHeight() const { return FFrameHeight; }
    double DPIX() const { return FDPIX; }
    double DPIY() const { return FDPIY; }
    // The item Query names: "/ifd/{ushort=N}" in the main directory, "/ifd/exif/{ushort=N}" and
    // "/ifd/gps/{ushort=N}" in the Exif and GPS directories. False (Result empty) when not open, for
    // another query or a tag not present.
    bool QueryMetadata(const std::string& Query, TIEPropVariant& Result);

    // Asked while the helper decodes (Open and GetFrame): once it answers true the helper is killed
    // and the step fails. Empty: the calling thread's TIEDecodeStopScope is asked.
    std::function<bool()> StopAsked;
    // Told the share of the frame decoded (0 to 100) while GetFrame decodes pixels.
    std::function<void(int32_t Percent)> Progress;

private:
    platform::TStream* FStream = nullptr;
    int64_t FStreamBase = 0;
    int64_t FDeclared = 0;     // the container's bytes as its header declares them
    int64_t FMetadataEnd = 0;  // its directories and their values
    std::unique_ptr<platform::THandleStream> FFileStream;
    std::unique_ptr<TIEHelperInput> FData;
    decoderhelper::THDPhotoHeader FHeader{};
    int32_t FFrameWidth = 0, FFrameHeight = 0;
    double FDPIX = 0, FDPIY = 0;
};

class TIEWICWriter {
public:
    TIEWICWriter();
    ~TIEWICWriter();
    TIEWICWriter(const TIEWICWriter&) = delete;
    TIEWICWriter& operator=(const TIEWICWriter&) = delete;

    // The encoder is part of the library: always there.
    bool IsAvailable() const { return true; }
    // Writes to the stream from its position (not owned), or to the named file, which replaces any
    // file of that name only when Close succeeds. False for a file type other than ieftHDP.
    bool Open(platform::TStream& Stream, int32_t FileType);
    bool Open(const std::string& FileName, int32_t FileType);
    // Encodes the picture with the options below. With IOParams, DPIX/DPIY, ImageQuality and
    // Lossless come from it, and so do the Exif data. A container holds one picture: false for a
    // second, when not open or when the encoder fails. Raises EIEException for a pixel format the
    // format has no counterpart for (ie8p, ie32f, ieCIELab, ie32RGB).
    bool PutFrame(TIEBitmap& SrcBitmap, TIOParamsVals* IOParams);
    // Writes the encoded picture out (a file is replaced then); false when nothing was encoded or
    // the write failed, in which case a named file is left as it was.
    bool Close();

    double DPIX, DPIY;
    // 0 to 1 (1 lossless); below 0: the encoder's default, 0.9.
    double ImageQuality = -1;
    // The TIFF container's (below 0: not given); no use in HD Photo files.
    double CompressionQuality = -1;
    bool Lossless = false;
    // With UseCodecOptions, Quality (the quantiser, 1 lossless to 255), Overlap (0 none, 1 one
    // level, 2 two levels) and Subsampling (0 grey only, 1 4:2:0, 2 4:2:2, 3 4:4:4 of colour
    // pictures) replace the quality above and the defaults (one level, 4:4:4).
    bool UseCodecOptions = false;
    uint8_t Quality = 1;
    uint8_t Overlap = 1;
    uint8_t Subsampling = 3;
    // The tile cuts across (horizontal: rows of tiles less one) and down (vertical: columns less one);
    // at most one tile per 16 x 16 macroblock.
    uint16_t HorizontalTileSlices = 0;
    uint16_t VerticalTileSlices = 0;
    // Coefficients in frequency order (true) or in spatial order.
    bool FrequencyOrder = true;
    TIEWICTIFFCompressionMethod TIFFCompressionMethod = TIEWICTIFFCompressionMethod::ieWICTiffCompressionNone;

private:
    platform::TStream* FStream = nullptr;
    std::unique_ptr<platform::TStream> FFileStream;  // an atomic file stream when opened by name
    std::vector<uint8_t> FEncoded;
    bool FOpen = false, FHaveFrame = false;
};

} // namespace imaging
