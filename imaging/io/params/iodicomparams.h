#pragma once
// The DICOM options of a parameter record, and the link between a compression and the transfer
// syntax UID that stands for it in the file's tags.
//
// The compression is no field of its own: the record reads and writes it through the Transfer Syntax
// UID element (0002,0010) of its DICOM tags with the two conversions below.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace imaging {

class TDICOMReadSession;

// How a grey picture's stored values reach the bitmap. iedrAdjust: rescaled, windowed and stretched to
// the full range for display; iedrSetBlackWhite: rescaled and offset, the window as the bitmap's
// display range. iedrStored: the stored values themselves (no rescale, window or MONOCHROME1
// inversion), 9 to 16 bits in ie16g and up to 8 in ie8g, signed ones (pixel representation 1) moved
// up by half their range so that they order as numbers (the stored value's sign bit flipped): the
// bitmap holds 0 .. 2^BitsStored - 1 either way. A save in iedrStored writes such samples back with
// BitsPerSample as the bits stored and the pixel representation and MONOCHROME1/2 of DICOM_Tags.
enum class TIEDICOMRange : uint8_t { iedrAdjust = 0, iedrSetBlackWhite = 1, iedrStored = 2 };

enum class TIEDICOMCompression : uint8_t {
    iedcUncompressed_Implicit = 0, iedcUncompressed = 1, iedcUncompressed_BE = 2, iedcRLE = 3, iedcLSJPEG1 = 4,
    iedcLSJPEG2 = 5, iedcJPEG = 6, iedcJPEG12Bit = 7, iedcJPEG2000 = 8, iedcMPEG = 9,
};

struct TIODICOMParams {
    double DICOM_WindowCenterOffset = 0;
    TIEDICOMRange DICOM_Range = TIEDICOMRange::iedrAdjust;
    int32_t DICOM_JPEGQuality = 80;
    double DICOM_J2000Rate = 0.07;
    // Reads of several frames of one file that share it walk the data set and find the frames once
    // (imaging/codecs/dicom/dicomreadsession.h); none: each read stands alone.
    std::shared_ptr<TDICOMReadSession> DICOM_ReadSession;

    friend bool operator==(const TIODICOMParams&, const TIODICOMParams&) = default;
};

// The compression a transfer syntax UID names; the text is trimmed first, and an unknown or empty UID
// reads as iedcUncompressed.
TIEDICOMCompression IEDICOMCompressionFromUID(std::string_view UID);
// The UID of a compression; empty for a value outside the enumeration.
std::string IEDICOMCompressionUID(TIEDICOMCompression Compression);

// Group and element of the Transfer Syntax UID element.
inline constexpr uint16_t IEDICOMTransferSyntaxGroup = 0x0002, IEDICOMTransferSyntaxElement = 0x0010;

} // namespace imaging
