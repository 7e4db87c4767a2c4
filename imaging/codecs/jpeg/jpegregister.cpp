// The JPEG row of the codec table: the load and save roads' reader, writer and content test.
#include "imaging/codecs/jpeg/jpegcodec.h"

#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "platform/rtl/streams.h"

#include <cstdint>

namespace imaging {

bool IsJpegStream(platform::TStream& Stream) {
    const int64_t pos = Stream.GetPosition();
    uint8_t buf[152] = {};
    const int64_t got = Stream.Read(buf, sizeof(buf));
    Stream.Seek(pos, platform::TSeekOrigin::soBeginning);
    for (int64_t i = 0; i + 2 < got && i < 150; ++i)
        if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF) return true;
    return false;
}

void IERegisterJpegCodec() {
    TIECodecEntry e;
    e.Read = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                bool Preview, TIECodecReadContext& Context) {
        TJpegReadOptions o;
        o.Preview = Preview;
        o.NativePixelFormat = Context.NativePixelFormat;
        ReadJpegStream(Stream, nullptr, Bitmap, IOParams, Progress, o);
    };
    e.Write = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 const TIEMask*) {
        if (Bitmap == nullptr) {
            Progress.SetAborting();
            return;
        }
        WriteJpegStream(Stream, *Bitmap, IOParams, Progress);
    };
    e.Test = IsJpegStream;
    IERegisterCodec(ieftJPEG, std::move(e));
}

} // namespace imaging
