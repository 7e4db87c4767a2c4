#pragma once
// Frames of a video file, decoded over FFmpeg (libavformat, libavcodec, libswscale).
//
// Video files come from anywhere, so the reader keeps to what it was asked for: only local regular
// files, only the demuxers of the container kind named at Open (no playlist or concatenation
// formats that would open other files or addresses), frames of at most kMaxVideoPixels, and
// a decode that stops at the end of the file. A damaged file makes Open or ReadFrame return false.
//
// Frames are numbered in presentation order from 0. Reading frames in ascending order continues
// from the last frame read; going back starts the decode again from the beginning.
#include <cstdint>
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
    // The frames of the video stream (at least 1 once open).
    int32_t FrameCount() const;
    // Frames per second as the file states it (0 when it does not).
    double FrameRate() const;
    // Decodes frame Index; false when the file has no such frame or it cannot be decoded.
    bool ReadFrame(int32_t Index, TVideoFrame& Frame);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
