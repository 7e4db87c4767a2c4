/*
 * Turns the rows of a TIFF strip into raw, PackBits, LZW, deflate or fax code and writes it to the
 * strip's stream. The factory picks a coder by compression; the caller then feeds rows with
 * AddRow, closes the strip with Finish, and only then may point the coder at another stream. Raw
 * and PackBits rows are written out at once, while other coders may hold output back, so a strip's
 * length is known only after Finish. Neither call returns a result: the caller has to look at the
 * shared Aborting flag.
 */
#include "imaging/codecs/tiff/tiffstripcoder.h"

#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/codecs/tiff/tifflzw.h"
#include "imaging/container/iestreamroutines.h"
#include "platform/rtl/streams.h"

#include <zlib.h>

#include <algorithm>

namespace imaging {

// Scans for runs and leaves everything else pending from literalStart. For example AA AA AA AA 01
// 02 becomes FD AA 01 01 02: the run of 4 gives 1 - 4 = -3 (FD), then two literal bytes follow the
// count 2 - 1 = 1.
void IEPackBitsRow(const uint8_t* Row, int64_t Length, std::vector<uint8_t>& Out) {
    int64_t i = 0;
    int64_t literalStart = 0;
    auto flushLiteral = [&](int64_t end) {
        while (literalStart < end) {
            const int64_t n = std::min<int64_t>(128, end - literalStart);
            Out.push_back(static_cast<uint8_t>(n - 1));
            Out.insert(Out.end(), Row + literalStart, Row + literalStart + n);
            literalStart += n;
        }
    };
    while (i < Length) {
        int64_t run = 1;
        while (i + run < Length && run < 128 && Row[i + run] == Row[i]) ++run;
        // Shorter runs leave literalStart alone and so join the pending literal. The literal must
        // go out before the run to keep the bytes in order. As a run stops at 128, the count byte
        // is at lowest -127 (0x81) and never 0x80, which PackBits reserves as a no-op.
        if (run >= 4) {
            flushLiteral(i);
            Out.push_back(static_cast<uint8_t>(1 - run));
            Out.push_back(Row[i]);
            i += run;
            literalStart = i;
        } else {
            i += run;
        }
    }
    flushLiteral(Length);
}

namespace {

class TRawCoder : public TTIFFStripCoder {
public:
    using TTIFFStripCoder::TTIFFStripCoder;
    void AddRow(const uint8_t* Row, int64_t RowBytes) override { IEWriteChecked(Stream(), Aborting(), Row, RowBytes); }
    void Finish() override {}
};

class TPackBitsCoder : public TTIFFStripCoder {
public:
    using TTIFFStripCoder::TTIFFStripCoder;
    void AddRow(const uint8_t* Row, int64_t RowBytes) override {
        fOut.clear();
        // Each row is packed by itself, so no run crosses a row boundary, as TIFF requires.
        IEPackBitsRow(Row, RowBytes, fOut);
        IEWriteChecked(Stream(), Aborting(), fOut.data(), static_cast<int64_t>(fOut.size()));
    }
    void Finish() override {}

private:
    std::vector<uint8_t> fOut;
};

// The library's own LZW coder, kept from strip to strip.
class TLZWCoder : public TTIFFStripCoder {
public:
    using TTIFFStripCoder::TTIFFStripCoder;
    void AddRow(const uint8_t* Row, int64_t RowBytes) override { fEncoder.Add(Row, RowBytes, Stream()); }
    void Finish() override {
        // AddRow has no result to check, so a failure of the encoder reaches Aborting only here,
        // at the end of the strip.
        if (!fEncoder.Finish(Stream())) Aborting() = true;
    }

private:
    TTIFFLZWEncoder fEncoder;
};

// A caller's LZW hook: a new state for every strip, as the hook expects.
class TLZWHookCoder : public TTIFFStripCoder {
public:
    TLZWHookCoder(decltype(TTIFFStripCoderOptions::LZW) F, platform::TStream& S, bool& A)
        : TTIFFStripCoder(S, A), fFunc(F) {}
    ~TLZWHookCoder() override {
        // Closes a strip abandoned between AddRow and Finish, so the hook can release its state.
        // This may still write, so the stream has to outlive the coder.
        if (fState != nullptr) fFunc(nullptr, 0, Stream(), fState);
    }
    void AddRow(const uint8_t* Row, int64_t RowBytes) override {
        fFunc(Row, static_cast<int32_t>(RowBytes), Stream(), fState);
    }
    void Finish() override {
        // Only the hook changes fState: it has to set it back to nil here for the next strip to
        // start with a new state.
        if (fState != nullptr) fFunc(nullptr, 0, Stream(), fState);
    }

private:
    decltype(TTIFFStripCoderOptions::LZW) fFunc;
    void* fState = nullptr;
};

// One zlib stream for every strip: deflateReset between strips costs nothing beside the tables and
// window a new stream would allocate (and clear) each time.
class TDeflateCoder : public TTIFFStripCoder {
public:
    TDeflateCoder(int32_t Level, platform::TStream& S, bool& A) : TTIFFStripCoder(S, A), fLevel(Level) {}
    ~TDeflateCoder() override {
        if (fState != TState::Closed) deflateEnd(&fZ);
    }
    void AddRow(const uint8_t* Row, int64_t RowBytes) override {
        if (fState == TState::Closed) {
            fZ = {};
            // The stream is opened by the first row. On failure the state stays Closed, so neither
            // Finish nor the destructor touches a stream that was never set up.
            if (deflateInit(&fZ, fLevel) != Z_OK) {
                Aborting() = true;
                return;
            }
        }
        fState = TState::InStrip;
        Run(Row, RowBytes, Z_NO_FLUSH);
    }
    void Finish() override {
        if (fState != TState::InStrip) return;
        Run(nullptr, 0, Z_FINISH);
        // The reset keeps the level and the allocated memory but starts a new zlib stream, so each
        // strip can be decoded alone.
        if (deflateReset(&fZ) != Z_OK) Aborting() = true;
        fState = TState::Ready;
    }

private:
    enum class TState { Closed, Ready, InStrip };

    void Run(const uint8_t* Data, int64_t Length, int Flush) {
        fZ.next_in = const_cast<Bytef*>(Data);
        fZ.avail_in = static_cast<uInt>(Length);
        int rc = Z_OK;
        do {
            fZ.next_out = fBuffer;
            fZ.avail_out = sizeof fBuffer;
            rc = deflate(&fZ, Flush);
            const int64_t produced = static_cast<int64_t>(sizeof fBuffer) - fZ.avail_out;
            if (produced > 0) IEWriteChecked(Stream(), Aborting(), fBuffer, produced);
        } while (rc == Z_OK && (fZ.avail_in > 0 || fZ.avail_out == 0 || (Flush == Z_FINISH)));
        if (rc == Z_STREAM_ERROR) Aborting() = true;
    }

    int32_t fLevel;
    TState fState = TState::Closed;
    z_stream fZ{};
    uint8_t fBuffer[65536];
};

// Fax rows. Group 3 one-dimensional rows each start with an EOL that ends on a byte boundary (fill
// bits, T4Options bit 2): readers of compression 3 find the rows by their EOL codes.
class TFaxCoder : public TTIFFStripCoder {
public:
    TFaxCoder(const TTIFFStripCoderOptions& O, platform::TStream& S, bool& A) : TTIFFStripCoder(S, A), fO(O) {}
    ~TFaxCoder() override = default;
    void AddRow(const uint8_t* Row, int64_t) override {
        switch (fO.Compression) {
            case kTIFFCompMH: CCITTEncodeRowMH(Row, fO.Width, Stream(), fO.FillOrder, Aborting()); break;
            case kTIFFCompG3:
                if (fO.TwoDimensional) {
                    CCITTEncodeRow2D(Row, fO.Width, Stream(), fO.FillOrder, Aborting(), fRef, fCount, fByte);
                } else {
                    // The 12-bit EOL (eleven zeros and a one) with four fill bits in front makes
                    // 00 01; in fill order 2 each byte is mirrored, so 01 becomes 80.
                    const uint8_t eol[2] = {0x00, static_cast<uint8_t>(fO.FillOrder == 2 ? 0x80 : 0x01)};
                    IEWriteChecked(Stream(), Aborting(), eol, 2);
                    CCITTEncodeRow1D(Row, fO.Width, Stream(), fO.FillOrder, Aborting(), fCount, fByte);
                    // The nil row ends the coded row at once, because the next EOL is written
                    // straight to the stream, past any bits still held in fCount and fByte.
                    CCITTEncodeRow1D(nullptr, fO.Width, Stream(), fO.FillOrder, Aborting(), fCount, fByte);
                }
                break;
            default: CCITTEncodeRowG4(Row, fO.Width, Stream(), fO.FillOrder, Aborting(), fRef, fCount, fByte); break;
        }
        fPending = true;
    }
    void Finish() override {
        // A strip without rows gets no closing code. MH and one-dimensional Group 3 have nothing
        // left to close here.
        if (!fPending) return;
        fPending = false;
        if (fO.Compression == kTIFFCompG3 && fO.TwoDimensional)
            CCITTEncodeRow2D(nullptr, fO.Width, Stream(), fO.FillOrder, Aborting(), fRef, fCount, fByte);
        else if (fO.Compression == kTIFFCompG4)
            CCITTEncodeRowG4(nullptr, fO.Width, Stream(), fO.FillOrder, Aborting(), fRef, fCount, fByte);
    }

private:
    TTIFFStripCoderOptions fO;
    std::vector<uint8_t> fRef;
    int32_t fCount = 0;
    uint8_t fByte = 0;
    bool fPending = false;
};

} // namespace

bool IETIFFStripsCodeInParallel(const TTIFFStripCoderOptions& Options) {
    switch (Options.Compression) {
        case kTIFFCompNone:
        case kTIFFCompPackBits:
        case kTIFFCompDeflate: return true;
        // The hook's address decides: a caller's function may not stand being run on several
        // threads.
        case kTIFFCompLZW: return Options.LZW == &TIFFLZWCompress;
        default: return false;
    }
}

std::unique_ptr<TTIFFStripCoder> IECreateTIFFStripCoder(const TTIFFStripCoderOptions& Options,
                                                        platform::TStream& Stream, bool& Aborting) {
    switch (Options.Compression) {
        case kTIFFCompNone: return std::make_unique<TRawCoder>(Stream, Aborting);
        case kTIFFCompPackBits: return std::make_unique<TPackBitsCoder>(Stream, Aborting);
        case kTIFFCompLZW:
            // Without a hook there is nothing to call, and the nil coder makes the strip writer
            // return false.
            if (Options.LZW == nullptr) return nullptr;
            // The library's own function serves only as a marker here; the coder made for it uses
            // TTIFFLZWEncoder directly.
            if (Options.LZW == &TIFFLZWCompress) return std::make_unique<TLZWCoder>(Stream, Aborting);
            return std::make_unique<TLZWHookCoder>(Options.LZW, Stream, Aborting);
        case kTIFFCompDeflate: return std::make_unique<TDeflateCoder>(Options.DeflateLevel, Stream, Aborting);
        case kTIFFCompMH:
        case kTIFFCompG3:
        case kTIFFCompG4: return std::make_unique<TFaxCoder>(Options, Stream, Aborting);
        default: return nullptr;
    }
}

} // namespace imaging
