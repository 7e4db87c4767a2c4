/*
 * Opens files by a checked mode word and puts a memory block between a codec and another stream.
 * On the read side Refill loads a block at the logical position, Read drains it, and Seek only
 * moves the index while the target lies inside the block. On the write side bytes collect until
 * the block is full or Flush is called, and Seek flushes first. Both views keep a reference, so
 * the other stream must outlive them: their destructors still use it.
 */
#include "imaging/container/iestreams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/rtl/exception.h"

namespace imaging {

namespace {

// An empty name, or one that cannot be made absolute, comes back unchanged. The normalising works
// on the text alone: "/a/b/../c" becomes "/a/c" even if b is a symbolic link.
std::string ExpandFileName(const std::string& fileName) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(fileName, ec);
    return ec || fileName.empty() ? fileName : absolute.lexically_normal().string();
}

platform::TFileMode FileModeOf(const std::string& expanded, uint16_t mode) {
    // Tested before the bits are split: 0xFF00 has access 0 and sharing 0 and would otherwise open
    // for reading.
    if (mode == IEfmCreate) return platform::TFileMode::fmCreate;
    const unsigned access = mode & 0x3u;
    const unsigned sharing = (mode >> 4) & 0xFu;
    // 0x0021 splits into access 1 and sharing 2 and passes; 0x0003 and 0x0050 are refused.
    if (access == 3 || sharing > 4)
        throw platform::EFOpenError(expanded, platform::SystemErrorMessage(EINVAL));
    return access == 0 ? platform::TFileMode::fmOpenRead
                       : access == 1 ? platform::TFileMode::fmOpenWrite : platform::TFileMode::fmOpenReadWrite;
}

} // namespace

TIEWideFileStream::TIEWideFileStream(const std::string& FileName, uint16_t Mode)
    : platform::TFileStream(ExpandFileName(FileName), FileModeOf(ExpandFileName(FileName), Mode)),
      FFileName(FileName) {}

// ---------------------------------------------------------------------------------------------

TIEBufferedReadStream::TIEBufferedReadStream(platform::TStream& InputStream, int32_t BufferSize,
                                             bool UseRelativePosition)
    : fStream(InputStream),
      fBufferSize(std::max(BufferSize, 1)),
      fMemory(static_cast<size_t>(fBufferSize)),
      fPosition(std::max<int64_t>(0, InputStream.GetPosition())),
      fSize(std::max<int64_t>(0, InputStream.GetSize())) {
    // Left at 0 otherwise, so that positions equal those of the source.
    if (UseRelativePosition) fRelativePosition = fPosition;
    Refill();
}

// Refill reads ahead, so the source usually stands beyond what was consumed.
TIEBufferedReadStream::~TIEBufferedReadStream() { fStream.SetPosition(fPosition); }

// Starts a new block at fPosition, wherever the source stands now. With size 1000, position 900
// and a buffer of 256 it asks for 100 bytes.
void TIEBufferedReadStream::Refill() {
    fStream.SetPosition(fPosition);
    const int64_t want = std::clamp<int64_t>(fSize - fPosition, 0, fBufferSize);
    const int64_t got = std::clamp<int64_t>(fStream.Read(fMemory.data(), want), 0, want);
    fBufferFilled = static_cast<int32_t>(got);
    // A source that ends sooner than its size said (it shrank, or it is a pipe) ends here: the bytes
    // after it were never read and must not be handed out.
    if (got < want) fSize = fPosition + got;
    fPositionBuf = 0;
}

int64_t TIEBufferedReadStream::Read(void* Buffer, int64_t Count) {
    fOverPosition = false;
    // Asking for exactly what is left does not set the flag. With size 10 and position 8, a Count
    // of 5 returns 2 bytes and sets it.
    if (Count > fSize - fPosition) {
        fOverPosition = true;
        Count = fSize - fPosition;
    }
    if (Count < 1) return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t total = 0;
    while (Count > 0) {
        if (fPositionBuf >= fBufferFilled) {
            Refill();
            if (fBufferFilled == 0) {  // the source ended early
                fOverPosition = true;
                break;
            }
        }
        const int64_t c = std::min<int64_t>(Count, fBufferFilled - fPositionBuf);
        std::memcpy(out + total, fMemory.data() + fPositionBuf, static_cast<size_t>(c));
        // Both positions advance together, so fPosition - fPositionBuf stays the source position
        // of the block's first byte; Seek relies on this.
        fPositionBuf += static_cast<int32_t>(c);
        fPosition += c;
        total += c;
        Count -= c;
    }
    return total;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
    throw platform::Exception("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
    fOverPosition = false;
    int64_t target = fPosition;
    switch (Origin) {
        case platform::TSeekOrigin::soBeginning: target = fRelativePosition + Offset; break;
        case platform::TSeekOrigin::soCurrent: target = fPosition + Offset; break;
        case platform::TSeekOrigin::soEnd: target = fSize + Offset; break;
    }
    if (target < 0) target = 0;
    if (target >= fSize) {
        target = fSize;
        fOverPosition = true;
    }
    // With fPosition 500 and fPositionBuf 20 the block starts at 480, so target 490 gives index 10
    // and needs no read, even though it lies backwards.
    const int64_t index = target - fPosition + fPositionBuf;
    if (index >= 0 && index < fBufferFilled) {
        fPositionBuf = static_cast<int32_t>(index);
        fPosition = target;
    } else {
        fPosition = target;
        Refill();
    }
    return fPosition - fRelativePosition;
}

// ---------------------------------------------------------------------------------------------

TIEBufferedWriteStream::TIEBufferedWriteStream(platform::TStream& InputStream, int32_t BufferSize)
    : fStream(InputStream), fMemory(static_cast<size_t>(std::max(BufferSize, 1))), fBufferSize(std::max(BufferSize, 1)) {}

TIEBufferedWriteStream::~TIEBufferedWriteStream() {
    try {
        Flush();
    } catch (const platform::Exception&) {
        // A destructor cannot raise; callers that must know call Flush themselves.
    }
}

// Writes at the target's current position; with nothing waiting the target is not touched.
void TIEBufferedWriteStream::Flush() {
    if (fBufferPos == 0) return;
    const int64_t waiting = fBufferPos;
    fBufferPos = 0;  // the bytes are given up either way: a retry would write them twice
    if (fStream.Write(fMemory.data(), waiting) != waiting) throw platform::EWriteError("Stream write error");
}

int64_t TIEBufferedWriteStream::Read(void*, int64_t) {
    throw platform::Exception("TIEBufferedWriteStream cannot read!");
}

int64_t TIEBufferedWriteStream::Write(const void* Buffer, int64_t Count) {
    const auto* in = static_cast<const uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        // At least 1, because a full block is flushed at once below. With a buffer of 4 and 3
        // bytes waiting, a write of 6 copies 1, 4 and 1, flushing twice and leaving 1 waiting.
        const int64_t c = std::min<int64_t>(Count - done, fBufferSize - fBufferPos);
        std::memcpy(fMemory.data() + fBufferPos, in + done, static_cast<size_t>(c));
        fBufferPos += static_cast<int32_t>(c);
        done += c;
        if (fBufferPos == fBufferSize) Flush();
    }
    // The last bytes may still be waiting here, so their failure shows only at a later Flush.
    return Count < 0 ? 0 : Count;
}

int64_t TIEBufferedWriteStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
    // The waiting bytes belong at the old position, and an offset from the current position must
    // count them.
    Flush();
    return fStream.Seek(Offset, Origin);
}

} // namespace imaging
