#pragma once
// Small stream routines of the codecs: checked writes, text lines, copying, values in either byte
// order, padding and searching.
#include <cstdint>
#include <string_view>

#include "platform/rtl/streams.h"

namespace imaging {

// Puts a stream back at the position it had when the keeper was made, also when the code in between
// raises (a walk or a reader that moves the stream on behalf of a caller who expects it unmoved).
class TIEStreamPositionKeeper {
public:
    explicit TIEStreamPositionKeeper(platform::TStream& Stream) : fStream(Stream), fStart(Stream.GetPosition()) {}
    ~TIEStreamPositionKeeper() { fStream.SetPosition(fStart); }
    TIEStreamPositionKeeper(const TIEStreamPositionKeeper&) = delete;
    TIEStreamPositionKeeper& operator=(const TIEStreamPositionKeeper&) = delete;
    int64_t Start() const { return fStart; }

private:
    platform::TStream& fStream;
    int64_t fStart;
};

// Writes Len bytes; sets Aborting (never clears it) when the stream takes fewer.
void IEWriteChecked(platform::TStream& Stream, bool& Aborting, const void* Buffer, int64_t Len);

// Writes S and CR LF in one write; a short write raises EWriteError.
void IEWriteTextLine(platform::TStream& Stream, std::string_view S);
inline void IEStreamWriteLine(platform::TStream& Stream, std::string_view Line) { IEWriteTextLine(Stream, Line); }

// Copies Count bytes (0: the whole source from its beginning), limited to what the source holds
// after its position when it can tell; a short transfer raises EReadError / EWriteError.
int64_t IEStreamCopy(platform::TStream& Dest, platform::TStream& Source, int64_t Count);

// The next 2, 4 or 8 bytes, the first byte most significant when BigEndian; 0 when the stream ends
// before all of them were read.
uint16_t IEReadWord(platform::TStream& Stream, bool BigEndian);
uint32_t IEReadDWord(platform::TStream& Stream, bool BigEndian);
uint64_t IEReadInt64(platform::TStream& Stream, bool BigEndian);

// At an odd position writes one zero byte (setting Aborting when it is not taken); returns the
// position rounded up to even.
int64_t IEStreamPadToWord(platform::TStream& Stream, bool& Aborting);

// Searches from the stream's position for Pattern, starting no later than Limit (an absolute
// position). Returns where the match starts and leaves the stream after it, or -1 (the stream is
// then at Limit or at its end). An empty pattern gives -1.
int64_t IEStreamSearch(platform::TStream& Stream, std::string_view Pattern, int64_t Limit);

} // namespace imaging
