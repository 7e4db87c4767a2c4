// The JPEG row of the codec table: the load and save roads' reader, writer and content test.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg/jpegmarkers.h"

#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "platform/rtl/streams.h"

#include <cstdint>

namespace imaging {

// A negative result is the search's answer for no JPEG start; position 0 counts as found.
bool IsJpegStream(platform::TStream& Stream) { return FindJpegStart(Stream, true) >= 0; }

void IERegisterJpegCodec() {
    TIECodecEntry e;
    e.Read = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                bool Preview, TIECodecReadContext& Context) {
        // The options are built afresh for each read, so a preview leaves nothing behind for the
        // next one.
        TJpegReadOptions o;
        o.Preview = Preview;
        o.NativePixelFormat = Context.NativePixelFormat;
        ReadJpegStream(Stream, nullptr, Bitmap, IOParams, Progress, o);
    };
    e.Write = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 const TIEMask*) {
        // WriteJpegStream takes a reference, so a null bitmap has to be stopped here, before it is
        // dereferenced.
        if (Bitmap == nullptr) {
            Progress.SetAborting();
            return;
        }
        WriteJpegStream(Stream, *Bitmap, IOParams, Progress);
    };
    e.Test = IsJpegStream;
    // The entry is moved from, so all three functions must be set before this call.
    IERegisterCodec(ieftJPEG, std::move(e));
}

} // namespace imaging
