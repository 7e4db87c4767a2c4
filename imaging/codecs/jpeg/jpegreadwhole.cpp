#include "imaging/codecs/jpeg/jpegreadwhole.h"

#include "imaging/io/params/ioparams.h"

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace imaging {

bool JpegReadWhole(const TIOParamsVals& Params) {
    if (Params.JPEG_WarningTot <= 0) return true;
    // Only the last warning's code is kept: with more than one, some other may have been damage.
    return Params.JPEG_WarningTot == 1 && Params.JPEG_WarningCode == JWRN_JFIF_MAJOR;
}

} // namespace imaging
