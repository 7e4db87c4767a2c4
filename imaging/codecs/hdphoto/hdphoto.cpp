// HD Photo's codec procedures over the reader and writer objects (iewic.h).
#include "imaging/codecs/hdphoto/iehdphoto.h"

#include "imaging/codecs/hdphoto/iewic.h"
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

namespace imaging {

// The outcome comes back through Progress: a failed open or frame sets its abort flag, so a caller
// tests that flag before using Bitmap or IOParams. Bitmap may be null, as in a Preview, and is
// handed to GetFrame as it is.
void ReadHDPStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    Progress.Report(0);
    // Both callbacks hold Progress by reference, which is sound because the reader is local and
    // ends before it.
    TIEWICReader reader;
    // A stop (the abort flag, or one asked of this thread's reads) kills the decoding helper.
    reader.StopAsked = [&Progress] { return IEAbortingOrStopAsked(Progress); };
    reader.Progress = [&Progress](int32_t Percent) { Progress.Report(Percent); };
    // The flag starts as the failure of Open, which skips GetFrame; GetFrame may then set it
    // itself. 100 is reported only when neither did.
    bool aborting = !reader.Open(Stream, ieftHDP);
    if (!aborting) reader.GetFrame(IOParams.ImageIndex(), Bitmap, &IOParams, &aborting);
    if (aborting) return Progress.SetAborting();
    Progress.Report(100);
}

void WriteHDPStream(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    // Refused before any encoder exists, so nothing half-written reaches the stream.
    switch (Bitmap.GetPixelFormat()) {
    case TIEPixelFormat::ie1g: case TIEPixelFormat::ie8g: case TIEPixelFormat::ie16g: case TIEPixelFormat::ie24RGB:
    case TIEPixelFormat::ie48RGB: case TIEPixelFormat::ieCMYK: break;
    default: return Progress.SetAborting();
    }
    Progress.Report(0);
    TIEWICWriter writer;
    // The order matters: each step runs only if the one before succeeded, and a Close that fails
    // counts as a failed write too.
    const bool written = writer.Open(Stream, ieftHDP) && writer.PutFrame(Bitmap, &IOParams) && writer.Close();
    if (!written) return Progress.SetAborting();
    Progress.Report(100);
}

// A file that does not open and a platform::Exception both give 0; exceptions of other types pass
// through to the caller.
int32_t GetHDPImageCount(const std::string& FileName) {
    try {
        TIEWICReader reader;
        return reader.Open(FileName, ieftHDP) ? reader.FrameCount() : 0;
    } catch (const platform::Exception&) {
        return 0;
    }
}

void IERegisterHDPhotoCodec() {
    IERegisterCodec(ieftHDP, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadHDPStream(Stream, Preview ? nullptr : Bitmap, IOParams, Progress);
            // After an abort Context.ImageCount keeps the value it had.
            if (!Progress.IsAborting()) Context.ImageCount = IOParams.ImageCount();
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WriteHDPStream(Stream, *Bitmap, IOParams, Progress); },
        [](platform::TStream& Stream) { return IsHDP(Stream); },
    });
}

} // namespace imaging
