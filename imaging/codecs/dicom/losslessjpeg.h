#pragma once
// A decoder for lossless, Huffman-coded JPEG (frame marker SOF3) held in memory, as DICOM files carry
// it. Huffman tables are numbered in the order they appear (their identifiers play no part) and
// component k uses table k (table 1 when fewer were defined).
#include "imaging/codecs/streambytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace imaging {

// The layout of a frame, known once its header is read.
struct TLosslessJpegFrame {
    int32_t Width = 0, Height = 0, Components = 0, Precision = 0;
};

struct TLosslessJpegImage : TLosslessJpegFrame {
    // Width x Components x Height samples, row after row from the top, the components of a pixel
    // next to each other.
    std::vector<uint16_t, TIEUnclearedAllocator<uint16_t>> Samples;
};

// False for data that is not one complete lossless frame (too short, a missing marker, a segment
// longer than the data, a bad table, a second scan, no table, another coding process, a restart
// interval that ends within a row), and when a stop is asked of this thread's reads
// (TIEDecodeStopScope), which every row asks.
bool DecodeLosslessJpeg(const uint8_t* Data, size_t Size, TLosslessJpegImage& Out);

// The same, row by row, with no picture of its own: Start(Frame) once the header is read (false ends
// the decode as a failure), then Row(Y, Samples) for each row from the top with its Width x
// Components samples, the components of a pixel next to each other (valid during the call).
bool DecodeLosslessJpegRows(const uint8_t* Data, size_t Size, const std::function<bool(const TLosslessJpegFrame&)>& Start,
                            const std::function<void(int32_t Y, const uint16_t* Samples)>& Row);

} // namespace imaging
