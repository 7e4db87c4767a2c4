#include "imaging/codecs/camraw/rawmetadata.h"

#include "imaging/codecs/camraw/crwheap.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/metadata/ieexif.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

namespace imaging {

void IEReadRawMetadata(platform::TStream& Stream, TIOParamsVals& IOParams) {
    // The developed picture has the resolution the file's Exif data states, and none otherwise.
    const TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
    IOParams.StoreDpi(settings->DefaultDPIX, settings->DefaultDPIY);
    IOParams.SetDpiUnstated();
    try {
        Stream.SetPosition(0);
        const int64_t header = IEFindTIFFHeader(Stream);
        if (header >= 0) {
            Stream.SetPosition(header);
            if (IELoadEXIFFromRAWStream(Stream, IOParams, true)) {
                // Stated as the TIFF reader found it: in inches or centimetres.
                const bool stated = IOParams.DpiStated();
                const double perInch = IOParams.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
                IOParams.SetDpiX(static_cast<int32_t>(IOParams.EXIF_XResolution() * perInch));
                IOParams.SetDpiY(static_cast<int32_t>(IOParams.EXIF_YResolution() * perInch));
                if (!stated) IOParams.SetDpiUnstated();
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
