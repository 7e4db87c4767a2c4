#pragma once
// The GIF variant of LZW: codes packed least significant bit first, a clear code 2^s and an end code
// 2^s + 1 for a minimum code size s, codes growing from s + 1 to 12 bits. These are the library's
// default GIF LZW hooks (TGIFLZWDecompFunc / TGIFLZWCompFunc of iesettings.h).
#include <cstdint>
#include <functional>

namespace platform {
class TStream;
}

namespace imaging {

// Decodes the image data at the stream's position (the minimum code size byte, then the data
// sub-blocks up to the zero-length one) into FData: Width x Height palette indexes, row 0 first, the
// rows of an interlaced image put back in place from the four passes. Pixels the data does not
// reach keep their bytes. A full code table is used as it is until a clear code (writers may defer
// the clear). Leaves the stream after the data, or where it started when the data cannot be decoded
// (a code size outside 2..9, a code outside the table, an end code right after a clear code with
// data left).
void GIFLZWDecompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData);

// Asked by the decoder every Mi pixels with the pixels decoded so far: true ends the output there,
// as data that ends early does. The plain decoder asks the thread's stop (TIEDecodeStopScope).
using TGIFDecodeAsk = std::function<bool(int64_t Decoded)>;
// GIFLZWDecompress asking Ask in place of the thread's stop: a caller that shows how far a vast
// frame's decode has come.
void GIFLZWDecompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData,
                      const TGIFDecodeAsk& Ask);

// Encodes Width x Height indexes of BitsPerPixel bits (rows taken in pass order when Interlaced): the
// minimum code size byte (BitsPerPixel, at least 2), sub-blocks of 254 bytes and the zero-length
// block. The data is written in one piece; a short write raises the stream's write error.
void GIFLZWCompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* FData,
                    int32_t BitsPerPixel);

// Asked by the encoder every Mi pixels with the pixels encoded so far: true stops it.
using TGIFEncodeAsk = std::function<bool(int64_t Encoded)>;
// GIFLZWCompress asking Ask as it goes: a caller that shows how far a vast frame's coding has come.
// False when Ask stopped it; nothing is written then.
bool GIFLZWCompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* FData,
                    int32_t BitsPerPixel, const TGIFEncodeAsk& Ask);

// The rows of an interlaced image in the order they are stored: 0, 8, 16, ..., 4, 12, ..., 2, 6,
// ..., 1, 3, ... Row(i) for stored row i.
class TGIFRowOrder {
public:
    TGIFRowOrder(int32_t Height, bool Interlaced) : fHeight(Height), fInterlaced(Interlaced) {}
    // The image row of the next stored row, or -1 when every row was given.
    int32_t Next();

private:
    int32_t fHeight;
    bool fInterlaced;
    int32_t fRow = -1;
    int32_t fPass = 0;
};

} // namespace imaging
