#pragma once
// The library's own streams: files opened by UTF-8 path with the library's mode words, and buffered
// views of another stream through which the format readers and writers move single bytes without a
// system call per byte. None of them may be used by two threads at once.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"

namespace imaging {

// Mode words of TIEWideFileStream: create (replacing an existing file), or open an existing file
// with the access in the low two bits (0 read, 1 write, 2 read and write) and sharing in bits 4-7
// (0..4; Linux has no sharing modes, the value is only checked).
inline constexpr uint16_t IEfmCreate = 0xFF00;
inline constexpr uint16_t IEfmOpenRead = 0x0000;
inline constexpr uint16_t IEfmOpenWrite = 0x0001;
inline constexpr uint16_t IEfmOpenReadWrite = 0x0002;
inline constexpr uint16_t IEfmShareDenyWrite = 0x0020;

// Every file the library opens or creates. Failures raise EFCreateError / EFOpenError naming the
// absolute path; an invalid mode word fails like a failed open.
class TIEWideFileStream : public platform::TFileStream {
public:
    TIEWideFileStream(const std::string& FileName, uint16_t Mode);
    const std::string& GetFileName() const { return FFileName; }

private:
    std::string FFileName;
};

// A read-only buffered view of a source stream (not owned). Reading past the end is not an error:
// the read is shortened and OverPosition is set. When freed, the source is positioned after the
// last byte consumed.
class TIEBufferedReadStream : public platform::TStream {
public:
    // Takes the source's position and size and fills the buffer. With UseRelativePosition the
    // source position at creation is this stream's position 0.
    TIEBufferedReadStream(platform::TStream& InputStream, int32_t BufferSize, bool UseRelativePosition = false);
    ~TIEBufferedReadStream() override;
    TIEBufferedReadStream(const TIEBufferedReadStream&) = delete;
    TIEBufferedReadStream& operator=(const TIEBufferedReadStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;  // raises "TIEBufferedReadStream cannot write!"
    // A target at or beyond the end becomes the end and sets OverPosition; below 0 becomes 0.
    int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;

    bool OverPosition() const { return fOverPosition; }
    // The stream read, and the position in it of this stream's position 0.
    platform::TStream& Source() const { return fStream; }
    int64_t SourceOffset() const { return fRelativePosition; }

private:
    void Refill();

    platform::TStream& fStream;
    int32_t fBufferSize;
    std::vector<uint8_t> fMemory;
    int64_t fPosition;          // logical position, absolute in the source
    int32_t fPositionBuf = 0;   // read index inside the buffer
    int32_t fBufferFilled = 0;  // bytes the last refill actually obtained
    int64_t fSize;              // the source's size
    int64_t fRelativePosition = 0;
    bool fOverPosition = false;
};

// A write-only buffered view of a target stream (not owned). A flush that the target does not take
// completely raises EWriteError ("Stream write error"), so a full disk is never reported as a
// successful save. Call Flush before freeing the stream: the destructor flushes too, but cannot
// report a failure.
class TIEBufferedWriteStream : public platform::TStream {
public:
    TIEBufferedWriteStream(platform::TStream& InputStream, int32_t BufferSize);
    ~TIEBufferedWriteStream() override;
    TIEBufferedWriteStream(const TIEBufferedWriteStream&) = delete;
    TIEBufferedWriteStream& operator=(const TIEBufferedWriteStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;  // raises "TIEBufferedWriteStream cannot read!"
    int64_t Write(const void* Buffer, int64_t Count) override;
    // Flushes, then seeks the target and returns its result.
    int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;

    void Flush();

private:
    platform::TStream& fStream;
    std::vector<uint8_t> fMemory;
    int32_t fBufferSize;
    int32_t fBufferPos = 0;  // bytes waiting in the buffer
};

} // namespace imaging
