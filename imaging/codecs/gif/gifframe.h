#pragma once
// Inside the GIF codec: what the reader and the frame composition share: the file's and a frame's
// parameters, and the decoding of a frame's data into palette indexes through the LZW hook.
#include "imaging/codecs/gif/gifblocks.h"

#include <array>
#include <cstdint>
#include <vector>

namespace imaging {

class TIOParamsVals;

// The colours of a frame: its local table or else the global one, 256 entries (black past the table).
struct TGIFPalette {
    std::array<TRGB, 256> Colors{};
    int32_t Count = 0;  // entries of the table in use
    int32_t Bits = 1;   // its size field + 1
    // Two entries, black then white: the frame is read as a 1-bit image.
    bool BlackWhite() const;
};

// The file's parameters (version, logical screen, aspect, background, resolution, count), and its
// comments when Comments.
void GIFSetFileParams(TGIFData Data, const TGIFMap& Map, TIOParamsVals& IOParams, bool Comments = true);

// The frame's parameters (position, size, delay, transparency, disposal, interlacing, colour map,
// bits per sample) and its palette.
TGIFPalette GIFSetFrameParams(TGIFData Data, const TGIFMap& Map, const TGIFFrame& Frame,
                              TIOParamsVals& IOParams);

// The frame's Width x Height indexes (zeros where the data ends early). False when the frame cannot
// be decoded: no decoder, a decoder that consumed nothing, a size the data could never fill, or no
// memory.
bool GIFDecodeFrame(TGIFData Data, const TGIFFrame& Frame, TIOParamsVals& IOParams,
                    std::vector<uint8_t>& Indexes);

} // namespace imaging
