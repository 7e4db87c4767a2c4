#pragma once
// Frames of a video file, decoded over FFmpeg (libavformat, libavcodec, libswscale).
//
// Video files come from anywhere, so the reader keeps to what it was asked for: only local regular
// files, only the demuxers of the container kind named at Open (no playlist or concatenation
// formats that would open other files or addresses), frames of at most kMaxVideoPixels, and
// a decode that stops at the end of the file. A damaged file makes Open or ReadFrame return false.
//
// Frames are numbered in presentation order from 0: frame 0 is the first the stream shows, and the
// others are placed by their timestamps at the stated rate (a frame without one right after the
// frame before it; a place no frame takes shows the frame before it). Reading a frame close after
// the last one read decodes on from there; any other is reached by a seek to the key frame at or
// before it and a decode forward, which gives the same pixels as decoding from the start.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class TVideoContainer {
    Avi,    // AVI files
    Media,  // MPEG program and transport streams, MPEG elementary video, ASF (.wmv)
};

// The largest frame decoded (8K UHD fits); a file asking for more is refused.
inline constexpr int64_t kMaxVideoPixels = int64_t(1) << 25;

// One decoded frame: Width * 3 bytes per row (blue, green, red), rows top-down.
struct TVideoFrame {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Bgr;
};

class TVideoFile {
public:
    TVideoFile();
    ~TVideoFile();
    TVideoFile(const TVideoFile&) = delete;
    TVideoFile& operator=(const TVideoFile&) = delete;

    // FileName: the bytes the system knows the file by. False when it is not a readable video of
    // that kind (the file is then closed).
    bool Open(const std::string& FileName, TVideoContainer Kind);
    void Close();
    bool IsOpen() const;
    // The frames of the video stream (at least 1 once open). A count the file states is bounded by
    // what it holds (an AVI's index); without one, the packets are counted in a file of up to
    // 64 MiB and larger files are estimated from their duration and rate, never read whole at open.
    int32_t FrameCount() const;
    // Frames per second as the file states it (0 when it does not).
    double FrameRate() const;
    // Decodes frame Index; false when the file has no such frame or it cannot be decoded. Progress,
    // when given, is called with the percentage done after each decoded frame and as the file is
    // read; false from it cancels the read (ReadFrame returns false).
    bool ReadFrame(int32_t Index, TVideoFrame& Frame, const std::function<bool(int32_t Percent)>& Progress = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
