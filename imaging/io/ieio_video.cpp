// Frames of video files through TRovodErIO: AVI files, and MPEG and Windows Media files (the media
// files), decoded by the platform's video reader (platform/video/videofile.h).
#include "imaging/io/ieio.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iefiles.h"
#include "imaging/io/ieformats.h"
#include "platform/video/videofile.h"

#include <cstring>

namespace imaging {

// Holds one open AVI file and one open media file side by side, so opening or closing one kind
// leaves the other alone. A file is opened first, then frames are loaded by index, and both kinds
// meet in LoadVideoFrame, which decodes a frame, copies it into the target and fills in the
// parameters. The open calls report failure through fAborting and a frame count of 0.
struct TIEVideoFiles {
    platform::TVideoFile AVI;
    platform::TVideoFile Media;
    int32_t MediaType = ieftUnknown;  // of the open media file, by its extension
};

// Goes by the extension alone, never the content; an extension in neither list gives ieftUnknown,
// even for a file that opens.
int32_t IEMediaFileType(const std::string& FileName) {
    const std::string ext = IEExtractFileExt(FileName, true);
    if (IEExtInList(ext, "*.wmv;")) return ieftWMV;
    if (IEExtInList(ext, "*.mpe;*.mpg;*.mpeg;")) return ieftMPEG;
    return ieftUnknown;
}

int32_t TRovodErIO::OpenAVIFile(const std::string& FileName) {
    // Created by whichever kind is opened first and kept after closing, so a null fVideo means no
    // file of either kind was ever opened.
    if (!fVideo) fVideo = std::make_shared<TIEVideoFiles>();
    fAborting = !fVideo->AVI.Open(FileName, platform::TVideoContainer::Avi);
    return fAborting ? 0 : fVideo->AVI.FrameCount();
}

// True means only that the load was started when StartAsync takes it; the frame's own outcome then
// shows in fAborting.
bool TRovodErIO::LoadFromAVI(int32_t FrameIndex) {
    if (StartAsync([this, FrameIndex] { LoadFromAVI(FrameIndex); })) return true;
    return LoadVideoFrame(true, FrameIndex);
}

void TRovodErIO::CloseAVIFile() {
    if (fVideo) fVideo->AVI.Close();
}

int32_t TRovodErIO::OpenMediaFile(const std::string& FileName) {
    if (!fVideo) fVideo = std::make_shared<TIEVideoFiles>();
    fAborting = !fVideo->Media.Open(FileName, platform::TVideoContainer::Media);
    fVideo->MediaType = IEMediaFileType(FileName);
    return fAborting ? 0 : fVideo->Media.FrameCount();
}

bool TRovodErIO::LoadFromMediaFile(int32_t FrameIndex) {
    if (StartAsync([this, FrameIndex] { LoadFromMediaFile(FrameIndex); })) return true;
    return LoadVideoFrame(false, FrameIndex);
}

void TRovodErIO::CloseMediaFile() {
    if (fVideo) fVideo->Media.Close();
}

bool TRovodErIO::LoadVideoFrame(bool Avi, int32_t FrameIndex) {
    if (fIEBitmap == nullptr) return false;
    // Set in advance so that the early exits below count as failures without setting it
    // themselves.
    fAborting = true;
    if (!MakeConsistentBitmap({})) {
        // Called by hand because the guard that covers the later exits does not exist yet.
        DoFinishWork();
        return false;
    }
    TFinishWorkOnExit finish(*this);
    if (!fVideo) return false;
    platform::TVideoFile& video = Avi ? fVideo->AVI : fVideo->Media;
    platform::TVideoFrame frame;
    // Reaching a frame may take many decoded frames: progress on the way, and the abort flag
    // (set by a progress handler, or by WaitThreads / CancelThreads in the background) stops it.
    TProgressRec progress = ProgressRec();
    // Cleared only now, just before decoding, or the first progress call could take the preset
    // flag for a cancel.
    fAborting = false;
    int32_t reported = -1, calls = 0;
    const bool read = video.ReadFrame(FrameIndex, frame, [&](int32_t per) {
        // A changed percentage is reported at once. The counter advances only on unchanged ones,
        // and every 64th of those is reported too, so a handler can still cancel while the figure
        // stands still.
        if (per != reported || ++calls % 64 == 0) {
            reported = per;
            progress.Report(per);
        }
        return !progress.IsAborting();
    });
    if (!read) {
        fAborting = true;
        return false;
    }
    TIOParamsVals& params = Params();
    // Done only after a successful read, so a failed or cancelled one keeps the previous picture's
    // information.
    params.ResetInfo();
    fIEBitmap->RemoveAlphaChannel(false);
    if (!fIEBitmap->Allocate(frame.Width, frame.Height, TIEPixelFormat::ie24RGB)) return false;
    // Frame rows are packed without padding: at width 640 a row is 1920 bytes and row 2 starts at
    // byte 3840. The bitmap's rows are located one by one through GetScanLine.
    const size_t rowBytes = size_t(frame.Width) * 3;
    for (int32_t y = 0; y < frame.Height; ++y)
        std::memcpy(fIEBitmap->GetScanLine(y), frame.Bgr.data() + size_t(y) * rowBytes, rowBytes);
    params.Width = params.OriginalWidth = frame.Width;
    params.Height = params.OriginalHeight = frame.Height;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.SetImageIndex(FrameIndex);
    params.SetImageCount(video.FrameCount());
    // Milliseconds per frame: 25 frames a second give 40. An unknown rate gives 0 instead of a
    // division by zero.
    const double delay = video.FrameRate() > 0 ? 1000.0 / video.FrameRate() : 0;
    if (Avi) {
        params.AVI_FrameDelayTime = delay;
        params.FileType = ieftAVI;
    } else {
        params.MEDIAFILE_FrameDelayTime = delay;
        // Remembered from opening, since only a frame index arrives here.
        params.FileType = fVideo->MediaType;
    }
    // Must precede UpdateViewDPI, which hands the parameters' resolution on to the attached view.
    CheckDPI();
    fAborting = false;
    UpdateViewDPI();
    Update();
    return true;
}

} // namespace imaging
