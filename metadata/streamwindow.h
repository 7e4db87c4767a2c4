#pragma once
// Buffers in front of a stream for walks that take many small steps (a TIFF file of many small
// directories): a read window that serves the bytes at any position from one larger read, and a write
// stream that gathers writes continuing each other into one. Neither holds more than its size.
#include "platform/rtl/streams.h"

#include <cstdint>
#include <vector>

namespace metadata {

using platform::TStream;

// Reads at given positions through a window of `size` bytes; a read the window does not hold refills
// it from that position (one seek and one read). Reads larger than the window go to the stream
// directly. The stream must not change while the window is used; its position after a read is not
// specified (readers of the stream set their own position).
class TStreamReadWindow {
public:
    static constexpr int64_t kDefaultSize = 16 * 1024;

    explicit TStreamReadWindow(TStream& stream, int64_t size = kDefaultSize) : fStream(stream), fSize(size) {}
    TStreamReadWindow(const TStreamReadWindow&) = delete;
    TStreamReadWindow& operator=(const TStreamReadWindow&) = delete;

    // Copies the `count` bytes at `position` into `buffer`; false when the stream ends before them.
    bool TryRead(int64_t position, void* buffer, int64_t count);
    // As TryRead; platform::EReadError "Stream read error" when the stream ends before them.
    void Read(int64_t position, void* buffer, int64_t count);

private:
    TStream& fStream;
    const int64_t fSize;
    std::vector<uint8_t> fBytes;  // the stream's bytes from fStart on
    int64_t fStart = 0;
};

// Writes to `target` gathered into runs: a write that continues the run waits in memory (up to `size`
// bytes); any other write, a read, a size change or Flush passes the run on first. Writes of `size`
// bytes or more go to the target directly. Flush raises platform::EWriteError when the target refuses
// the run; a stream freed without Flush drops what it holds (the output of a writer that failed).
class TGatheringWriteStream : public TStream {
public:
    static constexpr int64_t kDefaultSize = 64 * 1024;

    explicit TGatheringWriteStream(TStream& target, int64_t size = kDefaultSize);
    TGatheringWriteStream(const TGatheringWriteStream&) = delete;
    TGatheringWriteStream& operator=(const TGatheringWriteStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    // Passes the run on; the target's position is then this stream's.
    void Flush();

private:
    void PassRun();  // writes the run out and empties it

    TStream& fTarget;
    const int64_t fSize;
    int64_t fPosition = 0;
    int64_t fRunStart = 0;
    std::vector<uint8_t> fRun;
};

} // namespace metadata
