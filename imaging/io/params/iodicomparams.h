#pragma once
// The DICOM options of a parameter record, and the link between a compression and the transfer
// syntax UID that stands for it in the file's tags.
//
// The compression is no field of its own: the record reads and writes it through the Transfer Syntax
// UID element (0002,0010) of its DICOM tags with the two conversions below.
#include <cstdint>
#include <string>
#include <string_view>

namespace imaging {

enum class TIEDICOMRange : uint8_t { iedrAdjust = 0, iedrSetBlackWhite = 1 };

enum class TIEDICOMCompression : uint8_t {
    iedcUncompressed_Implicit = 0, iedcUncompressed = 1, iedcUncompressed_BE = 2, iedcRLE = 3, iedcLSJPEG1 = 4,
    iedcLSJPEG2 = 5, iedcJPEG = 6, iedcJPEG12Bit = 7, iedcJPEG2000 = 8, iedcMPEG = 9,
};

struct TIODICOMParams {
    double DICOM_WindowCenterOffset = 0;
    TIEDICOMRange DICOM_Range = TIEDICOMRange::iedrAdjust;
    int32_t DICOM_JPEGQuality = 80;
    double DICOM_J2000Rate = 0.07;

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
