#pragma once
// The helpers' tasks (helperprotocol.h). Each runs once in a process that ends right after: nothing
// the libraries allocate is released; except in a helper kept for several decodes (RunKeptTask),
// whose tasks release all they take.
#include "imaging/codecs/decoderhelper/helperprotocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace imaging::decoderhelper {

// The data the caller passed: Size bytes of a descriptor from Offset on.
struct TData {
    int Fd = -1;
    uint64_t Offset = 0, Size = 0;
    // Bytes [At, At + Count) of the data; false beyond its end.
    bool ReadAt(uint64_t At, void* Buffer, size_t Count) const {
        return At <= Size && Count <= Size - At && ReadAllAt(Fd, Offset + At, Buffer, Count);
    }
    // The first Count bytes in a private, writable buffer (the libraries take them writable); empty
    // when they cannot be read.
    std::vector<uint8_t> Read(uint64_t Count) const;
};

// Runs the task of Request when it is one of this helper's (each helper program links one of the
// task files, which defines it): the helper's exit code, 0 when the task succeeded and its reply
// was written, 1 when the library failed, 2 for a request it does not serve. Output is the
// request's output, nullptr when it has none.
int RunTask(const TRequest& Request, const TData& Data, uint8_t* Output);

// What a kept task leaves to release once its reply has gone out (nothing when empty).
using TRelease = std::function<void()>;

// Runs the task of Request in a helper kept for several decodes: 0 when it succeeded, with its reply
// record in Reply and all it took left to Release, 1 when the library failed (all released), 2 for a
// request this helper does not serve kept (only JPEG 2000 decodes are).
int RunKeptTask(const TRequest& Request, const TData& Data, std::vector<uint8_t>& Reply, TRelease& Release);

// The HD Photo tasks check the container and read only what its header declares.
bool HDPhotoHeader(const TData& Data, THDPhotoHeader& Reply);
bool HDPhotoPixels(const TData& Data, const TRequest& Request);
// The WMF tasks take the whole data, which the caller sized.
bool WMFSize(uint8_t* Data, size_t Size, int32_t Dpi, TWMFSize& Reply);
// Draws over Canvas, Width x Height of 0x00RRGGBB: what the drawing leaves keeps its value.
bool WMFDraw(uint8_t* Data, size_t Size, int32_t Width, int32_t Height, uint32_t* Canvas);
// Decodes the JPEG 2000 image of the data (a JP2 file when Request.JP2) with Request.Threads workers,
// without its Request.J2KReduce finest resolutions, and writes its colour components into the output (through its descriptor, Request.OutputSize
// bytes); false when the library refuses the data or they do not fit. Kept (given Release): the
// library's objects are left to Release (released at once on a failure), and the samples' pages stay
// with the allocator for the next decode (else each block's pages go back to the system as soon as
// written, and nothing is released).
bool J2KDecode(const TData& Data, const TRequest& Request, TJ2KImage& Reply, TRelease* Release = nullptr);

} // namespace imaging::decoderhelper
