#pragma once
// The JPEG and JPEG 2000 options and results of a parameter record, and the rule by which the JPEG
// reader picks its decoding scale.
//
// The marker list, the original size and the Exif-thumbnail switch are linked with other fields of
// the record and live there; the warning counters are kept apart because neither the reset nor the
// copy of a record touches them (ioformatparams.h).
#include "imaging/io/params/iotiffparams.h"

#include <cstdint>

namespace imaging {

enum class TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW = 0, ioJPEG_IFAST = 1, ioJPEG_FLOAT = 2 };

enum class TIOJPEGCromaSubsampling : uint8_t { ioJPEG_MEDIUM = 0, ioJPEG_HIGH = 1, ioJPEG_NONE = 2 };

enum class TIOJPEGScale : uint8_t {
    ioJPEG_AUTOCALC = 0, ioJPEG_FULLSIZE = 1, ioJPEG_HALF = 2, ioJPEG_QUARTER = 3, ioJPEG_EIGHTH = 4,
};

enum class TIOJ2000ColorSpace : uint8_t { ioJ2000_GRAYLEV = 0, ioJ2000_RGB = 1, ioJ2000_YCbCr = 2 };

enum class TIOJ2000ScalableBy : uint8_t { ioJ2000_Rate = 0, ioJ2000_Resolution = 1 };

struct TIOJPEGParams {
    TIOJPEGColorspace JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_YCbCr;
    int32_t JPEG_Quality = 80;
    TIOJPEGDctMethod JPEG_DCTMethod = TIOJPEGDctMethod::ioJPEG_ISLOW;
    TIOJPEGCromaSubsampling JPEG_CromaSubsampling = TIOJPEGCromaSubsampling::ioJPEG_HIGH;
    bool JPEG_OptimalHuffman = false;
    int32_t JPEG_Smooth = 0;
    bool JPEG_Progressive = false;
    TIOJPEGScale JPEG_Scale = TIOJPEGScale::ioJPEG_FULLSIZE;
    int32_t JPEG_Scale_Used = 1;  // denominator of the last decode: 1, 2, 4 or 8
    bool JPEG_EnableAdjustOrientation = false;

    friend bool operator==(const TIOJPEGParams&, const TIOJPEGParams&) = default;
};

struct TIOJ2000Params {
    TIOJ2000ColorSpace J2000_ColorSpace = TIOJ2000ColorSpace::ioJ2000_RGB;
    double J2000_Rate = 0.07;
    TIOJ2000ScalableBy J2000_ScalableBy = TIOJ2000ScalableBy::ioJ2000_Rate;

    friend bool operator==(const TIOJ2000Params&, const TIOJ2000Params&) = default;
};

// The scale denominator (1, 2, 4 or 8) the JPEG reader decodes a StoredWidth x StoredHeight image at.
// A fixed scale gives its own denominator. ioJPEG_AUTOCALC takes the largest of 8, 4 and 2 that still
// delivers at least WantedWidth x WantedHeight, else 1; a wanted size of 0 or less decodes at full size.
int32_t IEJPEGScaleDenominator(TIOJPEGScale Scale, int32_t StoredWidth, int32_t StoredHeight, int32_t WantedWidth,
                               int32_t WantedHeight);

} // namespace imaging
