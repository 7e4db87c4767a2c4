/*
 * Turns a requested JPEG scale, fixed or automatic, into the denominator for decoding.
 */
#include "imaging/io/params/iojpegparams.h"

namespace imaging {

int32_t IEJPEGScaleDenominator(TIOJPEGScale Scale, int32_t StoredWidth, int32_t StoredHeight, int32_t WantedWidth,
                               int32_t WantedHeight) {
    switch (Scale) {
    case TIOJPEGScale::ioJPEG_FULLSIZE: return 1;
    case TIOJPEGScale::ioJPEG_HALF: return 2;
    case TIOJPEGScale::ioJPEG_QUARTER: return 4;
    case TIOJPEGScale::ioJPEG_EIGHTH: return 8;
    case TIOJPEGScale::ioJPEG_AUTOCALC: break;
    }
    if (WantedWidth <= 0 || WantedHeight <= 0) return 1;
    // Largest first: 4000 x 3000 for 900 x 700 fails at 8 (500 x 375) and returns 4 (1000 x 750).
    for (const int32_t d : {8, 4, 2}) {
        if (StoredWidth / d >= WantedWidth && StoredHeight / d >= WantedHeight) return d;
    }
    return 1;
}

} // namespace imaging
