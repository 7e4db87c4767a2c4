#include "imaging/codecs/camraw/rawmetadata.h"

#include "imaging/codecs/camraw/crwheap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/metadata/ieexif.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

namespace imaging {

void IEReadRawMetadata(platform::TStream& Stream, TIOParamsVals& IOParams) {
    try {
        Stream.SetPosition(0);
        const int64_t header = IEFindTIFFHeader(Stream);
        if (header >= 0) {
            Stream.SetPosition(header);
            if (IELoadEXIFFromRAWStream(Stream, IOParams, true)) {
                const double unit = IOParams.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
                IOParams.SetDpiX(static_cast<int32_t>(IOParams.EXIF_XResolution() * unit));
                IOParams.SetDpiY(static_cast<int32_t>(IOParams.EXIF_YResolution() * unit));
            }
        } else {
            ReadCRWEXIF(Stream, IOParams);
        }
        Stream.SetPosition(0);
        TRovodErIO tiff;
        tiff.ParamsFromStreamFormat(Stream, ieftTIFF);
        IOParams.IPTC_Info.Assign(tiff.Params().IPTC_Info);
        if (!IOParams.EXIF_HasEXIFData && tiff.Params().EXIF_HasEXIFData) IECopyEXIF(tiff.Params(), IOParams, true);
    } catch (...) {
        // Metadata that cannot be read leave the decode to the decoder.
    }
    try {
        Stream.SetPosition(0);
    } catch (...) {
    }
}

} // namespace imaging
