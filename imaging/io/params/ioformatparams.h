#pragma once
// The per-format options and results of a parameter record, as one struct the record derives from.
#include <cstdint>

namespace imaging {

struct TIOFormatParams {
    bool TIFF_EnableAdjustOrientation = false;
    bool JPEG_EnableAdjustOrientation = false;
    bool RAW_GetExifThumbnail = false;

    void SetDefaultFormatParams() { *this = TIOFormatParams(); }
    void ResetFormatInfo() {}
    void AssignFormatParams(const TIOFormatParams& Source) { *this = Source; }
    void AssignFormatCompressionInfo(const TIOFormatParams& Source) {
        TIFF_EnableAdjustOrientation = Source.TIFF_EnableAdjustOrientation;
    }
};

} // namespace imaging
