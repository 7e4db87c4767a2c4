#pragma once
// The TIFF variant of LZW (compression 5): codes packed most significant bit first, clear code 256,
// end-of-information 257, codes 9 to 12 bits wide, each width change one code early. These are the
// library's default TIFF LZW hooks (TTIFFLZWDecompFunc / TTIFFLZWCompFunc of iesettings.h).
#include <cstdint>
#include <memory>

namespace platform {
class TStream;
}

namespace imaging {

// Decodes a strip or tile line by line. With Id nil: creates the state over CompBuf (CompLen bytes,
// kept by the caller until the state is released) and decodes the first line; with Id set and
// CompBuf not nil: the next line of the same data. Returns the state's buffer holding LineSize bytes
// (valid until the next call), or nil on corrupt data (a string table overflow, a bad code right
// after a clear code). A line cut short by end-of-information, a code beyond the table or the end
// of the data is completed with zero bytes. Nothing is ever read past CompBuf + CompLen.
// With CompBuf nil: frees the state, sets Id nil and returns nil.
uint8_t* TIFFLZWDecompress(const uint8_t* CompBuf, int64_t CompLen, int32_t LineSize, void*& Id, int32_t FillOrder);

// Encodes data handed over in pieces. With id nil: creates the state, writes a clear code and
// encodes indata; with id set and indata not nil: continues with this piece; with indata nil:
// writes the pending code and end-of-information, flushes, frees the state and sets id nil.
void TIFFLZWCompress(const uint8_t* indata, int32_t inputlen, platform::TStream& outstream, void*& id);

// The coder behind TIFFLZWCompress, for a writer that codes strip after strip: it keeps its string
// table and output buffer from one strip to the next instead of making them anew. One thread at a time.
class TTIFFLZWEncoder {
public:
    TTIFFLZWEncoder();
    ~TTIFFLZWEncoder();
    TTIFFLZWEncoder(const TTIFFLZWEncoder&) = delete;
    TTIFFLZWEncoder& operator=(const TTIFFLZWEncoder&) = delete;

    // Codes Len bytes of the current strip into Stream; the first piece of a strip starts it with a
    // clear code.
    void Add(const uint8_t* Data, int64_t Len, platform::TStream& Stream);
    // Ends the strip (pending code, end-of-information, last bits) and makes ready for the next one;
    // false when a write to the stream fell short since the strip began.
    bool Finish(platform::TStream& Stream);

private:
    struct TState;
    std::unique_ptr<TState> f;
};

} // namespace imaging
