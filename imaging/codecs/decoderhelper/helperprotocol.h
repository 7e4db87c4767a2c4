#pragma once
// What the image library and its decoder helpers say to each other. A helper (built beside every
// executable of the project) runs one step of a decode by a third-party library that may fault,
// hang or scribble over memory on damaged data; the library starts it afresh with posix_spawn for
// each step (imaging/codecs/childprocess.h). There is one helper per library, "glimmerdecoder-hdphoto"
// over jxrlib, "glimmerdecoder-wmf" over libwmf and "glimmerdecoder-j2k" over OpenJPEG: each starts
// without loading the others' libraries (libwmf alone brings a dozen). OpenJPEG does not fault, but it
// decodes a tile in one call that nothing ends: a large image decoded in a helper ends when its caller
// stops. Their descriptors:
//   3  the write end of a pipe: the task's reply record, written once the task has succeeded
//   4  the request: a TRequest (a memory file)
//   5  the output, OutputSize bytes (a memory file shared with the caller; absent when 0): mapped by
//      the helper, except J2KDecode's, which is written through the descriptor
//   6  the data: DataSize bytes from DataOffset on, read with pread (the caller's own file, or a
//      memory file of the bytes when the picture comes from no file)
// The helper reads only what its task needs of the data: the HD Photo tasks check the container's
// header first and read no more than it declares (hdpcontainer.h).
// The helper exits with 0 once the task has succeeded and the reply is written; any other end (an
// exit code, a signal, the caller's time limit or stop) refuses the file. A helper never outlives its
// caller: it asks to be killed when the thread that started it ends, and ends at once when that
// happened before it asked (its parent is then no longer Parent). A request with a MemoryLimit runs
// with no more memory than that for its data (RLIMIT_DATA): an allocation beyond fails, and so does
// the task. Numbers travel in binary.
//
// A JPEG 2000 helper may instead be kept for several decodes, one at a time (a folder of small
// pictures would otherwise pay a process start and its first touches of memory for each): started
// with the one argument kServe, it has only descriptor kChannelFd besides 0-2, its end of a socket
// pair of packets (SOCK_SEQPACKET) with the caller, and serves until the caller closes its end (or
// its parent thread ends, as above). For each decode the caller sends one packet, the TRequest,
// carrying the data's descriptor and, when OutputSize > 0, the output's (SCM_RIGHTS), which the
// helper places at 6 and 5 and closes once the task is done. The helper answers kTaken as soon as it
// holds them and has set the request's memory ceiling (a request with none runs under the limits it
// was started with), then, once the task has succeeded, one packet of the task's reply, sent as soon
// as the output is written: what the task took is released after it, while the caller reads the
// output. A task that fails ends the helper without a word; so does one that left it holding more
// than kKeptGrowth above what it held when it started, after its reply (the caller's next request
// finds it gone). What one decode left with the allocator the next takes again without growing the
// data segment, which the ceiling bounds: a helper that holds more than a request's ceiling already
// ends without taking it (the caller asks a new helper), so that a decode never holds more than in a
// new helper.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace imaging::decoderhelper {

inline constexpr int kReplyFd = 3, kRequestFd = 4, kOutputFd = 5, kDataFd = 6;
inline constexpr uint32_t kMagic = 0x474C4454;  // also changes when the layout below does

// A helper kept for several decodes: its argument, its channel, its answer on taking a request, and
// what its data segment may keep beyond its start for it to go on serving.
inline constexpr const char* kServe = "serve";
inline constexpr int kChannelFd = 3;
inline constexpr uint32_t kTaken = 0x4B415454;
inline constexpr uint64_t kKeptGrowth = uint64_t{64} << 20;

enum class TTask : uint32_t {
    HDPhotoHeader = 1,  // reply THDPhotoHeader
    HDPhotoPixels,      // the bitmap's rows into the output, then the rows done so far; no reply
    WMFSize,            // reply TWMFSize
    WMFDraw,            // the output holds the canvas (Width x Height of 0x00RRGGBB) and gets the drawing
    J2KDecode,          // reply TJ2KImage; the samples into the output
};

// The helper program that runs Task.
inline const char* ProgramFor(TTask Task) {
    switch (Task) {
        case TTask::WMFSize:
        case TTask::WMFDraw: return "glimmerdecoder-wmf";
        case TTask::J2KDecode: return "glimmerdecoder-j2k";
        default: return "glimmerdecoder-hdphoto";
    }
}

struct TRequest {
    uint32_t Magic = kMagic;
    TTask Task = TTask::HDPhotoHeader;
    uint64_t DataOffset = 0, DataSize = 0, OutputSize = 0;  // filled by the caller's runner
    int32_t Parent = 0;  // the caller's process id (filled by the runner): the helper ends with it
    // HD Photo pixels: the frame, the size decoded (reduced by 2^Reduced each way), whether the
    // file's own pixel format is kept where the bitmaps have it (hdpdelivery.h) and the bytes per
    // output row (HDPRowLength of the bitmap format). WMF: Width and Height drawn.
    uint32_t Frame = 0;
    int32_t Width = 0, Height = 0;
    uint32_t Reduced = 0;
    uint32_t Native = 0;
    uint64_t RowLength = 0;
    int32_t Dpi = 0;  // WMF size
    // JPEG 2000: whether the data is a JP2 file (else a bare code stream), and the library's workers.
    uint32_t JP2 = 0, Threads = 1;
    uint64_t MemoryLimit = 0;  // bytes; 0: the caller's own limits only
    // JPEG 2000: the finest resolutions left out of the decode, each halving the picture's sides (a
    // thumbnail's); at most the fewest wavelet levels of the code stream.
    uint32_t J2KReduce = 0;
};

struct THDPhotoHeader {
    uint8_t Format[16];  // the library's pixel format of the file
    int32_t Width, Height;
    float ResolutionX, ResolutionY;
    uint32_t Frames;
};

// HDPhotoPixels' output: Height rows of RowLength bytes, then the count of rows written so far (a
// uint64_t, raised after each band), which the caller reads for its progress while the helper runs.
inline uint64_t HDPRowsDoneAt(uint64_t RowLength, int32_t Height) { return RowLength * uint64_t(Height > 0 ? Height : 0); }

struct TWMFSize {
    uint32_t Width, Height;
};

// A JPEG 2000 image as the library decodes it, with the components that carry colour (not opacity):
// how many there are, and the first three of them (those a picture is made of), each at Offset in
// the output as W x H samples, row after row. A sample takes Bytes bytes (1 up to 8 bits, 2 up to
// 16, else 4): its low bits, to be widened with its sign when Sgnd. The other fields are the
// library's own.
struct TJ2KComponent {
    uint32_t Dx, Dy, W, H, X0, Y0, Prec, Sgnd, Bytes;
    uint64_t Offset;
};
struct TJ2KImage {
    int32_t ColorSpace;
    uint32_t X0, Y0, X1, Y1;
    uint32_t Colour;  // colour components decoded; Comps holds the first min(Colour, 3)
    TJ2KComponent Comps[3];
};

// The bytes a sample of Precision bits takes in the output.
inline uint32_t J2KSampleBytes(uint32_t Precision) { return Precision <= 8 ? 1 : Precision <= 16 ? 2 : 4; }

// Writes all of Bytes to Fd (a request file, the reply pipe); false when that failed.
inline bool WriteAll(int Fd, const void* Bytes, size_t Size) {
    const auto* p = static_cast<const uint8_t*>(Bytes);
    while (Size > 0) {
        const ssize_t n = ::write(Fd, p, Size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, Size -= size_t(n);
    }
    return true;
}

// Writes all of Bytes to Fd at Offset (an output written through its descriptor).
inline bool WriteAllAt(int Fd, uint64_t Offset, const void* Bytes, size_t Size) {
    const auto* p = static_cast<const uint8_t*>(Bytes);
    while (Size > 0) {
        const ssize_t n = ::pwrite(Fd, p, Size, off_t(Offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, Size -= size_t(n), Offset += uint64_t(n);
    }
    return true;
}

// Reads exactly Size bytes of Fd at Offset (the data); false at its end or on an error.
inline bool ReadAllAt(int Fd, uint64_t Offset, void* Bytes, size_t Size) {
    auto* p = static_cast<uint8_t*>(Bytes);
    while (Size > 0) {
        const ssize_t n = ::pread(Fd, p, Size, off_t(Offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, Size -= size_t(n), Offset += uint64_t(n);
    }
    return true;
}

} // namespace imaging::decoderhelper
