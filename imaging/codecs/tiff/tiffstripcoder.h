#pragma once
// The coders of the TIFF writer's strips: rows of one strip go in one at a time, and Finish closes
// the strip so the next one starts a fresh code stream. Every coder writes through the checked
// stream writer and only sets Aborting on a short write (or a failure of its library). A coder keeps
// its tables from strip to strip, and each strip may go to a stream of its own (SetStream).
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TTIFFStripCoder {
public:
    TTIFFStripCoder(platform::TStream& Stream, bool& Aborting) : fStream(&Stream), fAborting(Aborting) {}
    virtual ~TTIFFStripCoder() = default;
    // Row holds RowBytes bytes (for the fax coders: ceil(width / 8) bytes, 0 = white).
    virtual void AddRow(const uint8_t* Row, int64_t RowBytes) = 0;
    virtual void Finish() = 0;
    // Where the strip that starts next goes.
    void SetStream(platform::TStream& Stream) { fStream = &Stream; }

protected:
    platform::TStream& Stream() { return *fStream; }
    bool& Aborting() { return fAborting; }

private:
    platform::TStream* fStream;
    bool& fAborting;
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

// True when coders of these options may code strips on several threads at once, one coder per
// thread: the library's own coders, not a caller's LZW hook nor the fax coders.
bool IETIFFStripsCodeInParallel(const TTIFFStripCoderOptions& Options);

// A coder writing to Stream; nil for a compression it does not know (6 and 7 are written whole).
std::unique_ptr<TTIFFStripCoder> IECreateTIFFStripCoder(const TTIFFStripCoderOptions& Options,
                                                        platform::TStream& Stream, bool& Aborting);

// PackBits coding of one row, appended to Out: runs of 4 to 128 equal bytes become 1 - n and the
// byte, other bytes literal runs of up to 128 (n - 1 and the bytes).
void IEPackBitsRow(const uint8_t* Row, int64_t Length, std::vector<uint8_t>& Out);

} // namespace imaging
