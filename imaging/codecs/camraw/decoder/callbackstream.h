#pragma once
// The decoder's input over the host's stream callbacks, with a buffer of its own: the decoder reads
// byte by byte in places, and each callback crosses into the host. The decoder never opens a file.
#include "imaging/io/ieplugabi.h"

#include <libraw/libraw_datastream.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace camraw {

struct TCallbacks {
    TIEX_Read Read = nullptr;
    TIEX_PositionSet PositionSet = nullptr;
    TIEX_Length Length = nullptr;
    void* UserData = nullptr;
};

class TCallbackStream : public LibRaw_abstract_datastream {
public:
    // ExtraLength is added to the length the host tells (bytes beyond the data read as missing).
    explicit TCallbackStream(const TCallbacks& Callbacks, int64_t ExtraLength = 0);

    // False when the host could not tell the stream's length (beyond 2 GiB or unreadable).
    int valid() override { return fSize >= 0; }
    int read(void* Buffer, size_t Size, size_t Count) override;
    int seek(INT64 Offset, int Whence) override;
    INT64 tell() override { return fPosition; }
    INT64 size() override { return fSize < 0 ? 0 : fSize; }
    int get_char() override;
    char* gets(char* Text, int Size) override;
    int scanf_one(const char* Format, void* Value) override;
    int eof() override { return fPosition >= fSize; }
    void* make_jas_stream() override { return nullptr; }

    // Check runs before each read from the stream until it returns true (or is replaced): the
    // decoder's moment between allocating a buffer and filling it from the file.
    void CheckBeforeReads(std::function<bool()> Check) { fBeforeRead = std::move(Check); }
    // How often a read found the stream at its end (or the data shorter than its length) so far.
    int64_t ReadsAtEnd() const { return fReadsAtEnd; }

private:
    // Makes the byte at fPosition available in the buffer; false at the end or on a failed read.
    // Reads past the end beyond a limit throw LibRaw's end-of-file exception, which ends the
    // decoder's call: damaged directories can claim billions of entries, each read after the end.
    bool Fill();

    TCallbacks fCallbacks;
    int64_t fSize = -1;
    int64_t fPosition = 0;
    std::vector<uint8_t> fBuffer;
    int64_t fBufferStart = 0;  // stream position of fBuffer[0]
    std::function<bool()> fBeforeRead;
    int64_t fReadsAtEnd = 0;
};

} // namespace camraw
