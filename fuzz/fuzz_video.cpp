// Feeds arbitrary bytes to the video frame reader as an AVI file and as a media file (MPEG, ASF):
// opening, the frame count, the first frames and frames reached by seeking. Beyond crashes and
// hangs it checks that a frame given back has the size it says and stays within the reader's bound.
#include "platform/video/videofile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader opens files by name: the input as a file in memory.
    const int fd = memfd_create("video", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return 0;
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    for (platform::TVideoContainer kind : {platform::TVideoContainer::Avi, platform::TVideoContainer::Media}) {
        platform::TVideoFile video;
        if (!video.Open(name, kind)) continue;
        Check(video.FrameCount() > 0);
        // Forward, back, and a seek far in (a count the file states may be more than it holds).
        for (int32_t index : {0, 2, 1, video.FrameCount() - 1, 40}) {
            platform::TVideoFrame frame;
            if (!video.ReadFrame(index, frame)) continue;
            Check(frame.Width > 0 && frame.Height > 0);
            Check(int64_t(frame.Width) * frame.Height <= platform::kMaxVideoPixels);
            Check(frame.Bgr.size() == size_t(frame.Width) * 3 * size_t(frame.Height));
        }
    }
    ::close(fd);
    return 0;
}
