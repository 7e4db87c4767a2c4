#pragma once
// Short video clips made by the test itself with libavcodec: frame i is filled with
// VideoFrameColour(i) in its upper half and black below, so that a frame read back tells its index
// and its row order.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <string>

namespace videotest {

enum class TClipKind {
    Avi,   // MPEG-4 part 2 in AVI
    Mpeg,  // MPEG-1 video in an MPEG program stream, with B-frames
    Wmv,   // Windows Media Video 8 in ASF
    RawAvi,  // uncompressed BGR in AVI (its header gives the frame size the decoder uses)
};

imaging::TRGB VideoFrameColour(int32_t Index);

// Writes Frames frames of Width x Height at 25 frames per second, a key frame every Gop frames;
// raises std::runtime_error.
void WriteClip(const std::string& FileName, TClipKind Kind, int32_t Frames, int32_t Width = 64, int32_t Height = 48,
               int32_t Gop = 3);

// Whether a pixel is within the lossy codecs' tolerance of a colour.
bool NearColour(const imaging::TRGB& Pixel, const imaging::TRGB& Colour);

} // namespace videotest
