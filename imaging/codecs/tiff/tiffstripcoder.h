#pragma once
// The coders of the TIFF writer's strips: rows of one strip go in one at a time, and Finish closes
// the strip so the next one starts a fresh code stream. Every coder writes through the checked
// stream writer and only sets Aborting on a short write.
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TTIFFStripCoder {
public:
    virtual ~TTIFFStripCoder() = default;
    // Row holds RowBytes bytes (for the fax coders: ceil(width / 8) bytes, 0 = white).
    virtual void AddRow(const uint8_t* Row, int64_t RowBytes) = 0;
    virtual void Finish() = 0;
};

// The TIFF compression codes the coders write.
enum : int32_t {
    kTIFFCompNone = 1, kTIFFCompMH = 2, kTIFFCompG3 = 3, kTIFFCompG4 = 4, kTIFFCompLZW = 5, kTIFFCompOJPEG = 6,
    kTIFFCompJPEG = 7, kTIFFCompPackBits = 32773, kTIFFCompDeflate = 32946,
};

struct TTIFFStripCoderOptions {
    int32_t Compression = kTIFFCompNone;
    int32_t Width = 0;        // pixels, for the fax coders
    int32_t FillOrder = 1;    // fax coders
    bool TwoDimensional = false;  // Group 3: T.4 two-dimensional coding
    int32_t DeflateLevel = 6;     // zlib level
    // LZW hook: (row, length, stream, state); nil rows finish the strip.
    void (*LZW)(const uint8_t*, int32_t, platform::TStream&, void*&) = nullptr;
};

// A coder writing to Stream; nil for a compression it does not know (6 and 7 are written whole).
std::unique_ptr<TTIFFStripCoder> IECreateTIFFStripCoder(const TTIFFStripCoderOptions& Options,
                                                        platform::TStream& Stream, bool& Aborting);

// PackBits coding of one row, appended to Out: runs of 4 to 128 equal bytes become 1 - n and the
// byte, other bytes literal runs of up to 128 (n - 1 and the bytes).
void IEPackBitsRow(const uint8_t* Row, int64_t Length, std::vector<uint8_t>& Out);

} // namespace imaging
