#include "imaging/codecs/gif/gif.h"

#include "imaging/container/iemask.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"

namespace imaging {

// A load composes the frame as a viewer shows it unless GIF_RAWLoad asks for the frame alone; a
// parameter read (Preview) reads the frame's parameters only.
void IERegisterGifCodec() {
    IERegisterCodec(ieftGIF, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            if (Preview || IOParams.GIF_RAWLoad) {
                int32_t frames = 0;
                ReadGIFStream(Stream, Bitmap, frames, IOParams, Progress, Preview, Context.AlphaMask,
                              Preview || Context.IgnoreAlpha);
                Context.ImageCount = frames;
            } else {
                Context.ImageCount = IEComposeGIFFrame(Stream, Bitmap, IOParams, Progress, Context.AlphaMask);
            }
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WriteGIFStream(Stream, Bitmap, IOParams, Progress); },
        [](platform::TStream& Stream) { return IsGIF(Stream); },
    });
}

} // namespace imaging
