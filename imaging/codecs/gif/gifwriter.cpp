// The GIF writer: one frame with its palette as the global colour table, a graphic control
// extension and the comments. The file is built in memory and written in one checked write.
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifencode.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/ieprogresspart.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/params/ioparams.h"

namespace imaging {

void WriteGIFStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    Progress.Report(0);
    TGIFEncodedFrame frame;
    // A vast frame's encoding and its LZW codes take seconds each: they report inside their parts.
    TProgressRec encoding = IEProgressPart(Progress, 0, 30), coding = IEProgressPart(Progress, 70, 100);
    if (Bitmap == nullptr || !GIFEncodeBitmap(*Bitmap, IOParams, false, frame, &encoding)) {
        Progress.SetAborting();
        return;
    }
    Progress.Report(30);
    if (Progress.IsAborting()) return;

    std::vector<uint8_t> out;
    const std::string& version = IOParams.GIF_Version;
    const std::string signature = version.size() == 6 && version.compare(0, 3, "GIF") == 0 ? version : "GIF89a";
    out.insert(out.end(), signature.begin(), signature.end());
    GIFPutWord(out, frame.Width);
    GIFPutWord(out, frame.Height);
    const int32_t d = frame.Depth - 1;
    out.push_back(static_cast<uint8_t>(0x80 | d << 4 | d));
    out.push_back(static_cast<uint8_t>(frame.BackgroundIndex));
    out.push_back(0);
    GIFPutTable(out, frame.Palette);
    GIFPutGraphicControl(out, IOParams, frame.TransparentIndex);
    out.push_back(0x2C);
    GIFPutWord(out, IOParams.GIF_XPos);
    GIFPutWord(out, IOParams.GIF_YPos);
    GIFPutWord(out, frame.Width);
    GIFPutWord(out, frame.Height);
    out.push_back(static_cast<uint8_t>(IOParams.GIF_Interlaced ? 0x40 : 0));
    Progress.Report(70);
    if (!GIFPutImageData(out, frame, IOParams, &coding)) {
        Progress.SetAborting();
        return;
    }
    GIFPutComments(out, IOParams.GIF_Comments);
    out.push_back(0x3B);
    bool aborting = false;
    IEWriteChecked(Stream, aborting, out.data(), static_cast<int64_t>(out.size()));
    if (aborting) {
        Progress.SetAborting();
        return;
    }
    Progress.Report(100);
}

} // namespace imaging
