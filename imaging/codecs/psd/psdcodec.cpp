// The document codec's row in the codec table: loads deliver the merged picture, saves write the
// picture without layers (layers go through ReadPSDStream and WritePSDStream directly).
#include "imaging/codecs/psd/iepsd.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"

namespace imaging {

void IERegisterPsdCodec() {
    IERegisterCodec(ieftPSD, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadPSDStream(Stream, Preview ? nullptr : Bitmap, IOParams, Progress, false, nullptr);
            if (!Progress.IsAborting()) Context.ImageCount = 1;
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WritePSDStream(Stream, IOParams, Progress, *Bitmap, nullptr); },
        [](platform::TStream& Stream) { return IsPSD(Stream); },
    });
}

} // namespace imaging
