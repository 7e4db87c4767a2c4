/*
 * Implements the streams on two primitives: Read and Write report how much they moved, and
 * ReadBuffer and WriteBuffer turn a shortfall into an exception. Copying, loading and saving go
 * through the raising pair, so a partial transfer cannot pass unnoticed. Each stream keeps one
 * position shared by reading and writing: the kernel's file offset for descriptors, fPosition for
 * memory.
 */
#include "platform/rtl/streams.h"

#include "platform/rtl/exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Measures by seeking to the end and back, so the position moves for a moment even though the
// caller finds it unchanged.
int64_t TStream::GetSize() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t) { throw Exception("Stream does not support changing its size"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A count of zero or less does nothing, which lets empty streams pass a null buffer. After a
    // short read, the bytes that did arrive have been consumed.
    if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// Works in pieces of at most 1 MiB, so 2.5 MiB goes as 1, 1 and 0.5. If the source runs short, the
// pieces before the failing one are already in this stream.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------

THandleStream::~THandleStream() {
    if (fOwnsHandle && fHandle >= 0) ::close(fHandle);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // One read may deliver less than asked, for instance from a pipe, so the loop goes on
        // until the count is met. A signal only causes a retry; the end of the data or an error
        // stops it, and the caller sees a smaller count.
        const ssize_t n = ::read(fHandle, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fHandle, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(fHandle, offset, whence);
}

void THandleStream::SetSize(int64_t newSize) {
    if (::ftruncate(fHandle, newSize) != 0) throw EWriteError("Stream write error: " + SystemErrorMessage(errno));
    // ftruncate leaves the file offset alone. Without this, a write after shrinking would start
    // past the end and leave a gap of zeros.
    if (GetPosition() > newSize) SetPosition(newSize);
}

void THandleStream::Sync() {
    if (::fsync(fHandle) != 0) throw EWriteError("Stream write error: " + SystemErrorMessage(errno));
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode, unsigned permissions) : fFileName(fileName) {
    // The base destructor closes the descriptor, so the file stays open exactly as long as this
    // object lives.
    fOwnsHandle = true;
    // Keeps the descriptor from leaking into programs started with exec.
    int flags = O_CLOEXEC;
    switch (mode) {
        case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
        case TFileMode::fmOpenWrite: flags |= O_WRONLY; break;
        case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    }
    // Opening for reading never waits: a FIFO or device carrying a file's name (say "x.jpg" in a
    // browsed folder) would block the reader forever, so only regular files are read.
    const bool readOnly = mode == TFileMode::fmOpenRead;
    fHandle = ::open(fileName.c_str(), flags | (readOnly ? O_NONBLOCK : 0), permissions);
    if (fHandle < 0) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        if (mode == TFileMode::fmCreate) throw EFCreateError(fileName, SystemErrorMessage(error));
        throw EFOpenError(fileName, SystemErrorMessage(error));
    }
    if (readOnly) {
        struct stat st {};
        // Examines the open descriptor, not the path, so the answer holds for the very file that
        // will be read. Directories can be opened for reading too and are turned away here.
        if (::fstat(fHandle, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fHandle);
            // The base part is already constructed, so its destructor runs when this throws; -1
            // keeps it from closing the descriptor a second time.
            fHandle = -1;
            throw EFOpenError(fileName, "Not a regular file");
        }
        ::fcntl(fHandle, F_SETFL, ::fcntl(fHandle, F_GETFL) & ~O_NONBLOCK);
    }
}

// ---------------------------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = GetSize();
    // The position may lie past the end after a seek, which reads as the end of the data.
    if (count <= 0 || fPosition >= size) return 0;
    const int64_t n = std::min(count, size - fPosition);
    std::memcpy(buffer, fData.data() + fPosition, static_cast<size_t>(n));
    fPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (fPosition > GetSize()) fData.resize(static_cast<size_t>(fPosition));  // the gap reads as zeros
    // Bytes past the end are appended, never cleared first and then copied over: writers build
    // whole files in memory through here.
    const int64_t inside = std::min(count, GetSize() - fPosition);
    // With 10 bytes held, position 8 and count 5, two bytes are overwritten here and three
    // appended below. The resize above ensures that inside is never negative.
    if (inside > 0) std::memcpy(fData.data() + fPosition, bytes, static_cast<size_t>(inside));
    if (inside < count) fData.insert(fData.end(), bytes + inside, bytes + count);
    fPosition += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? fPosition : GetSize();
    const int64_t target = base + offset;
    // A refused seek leaves the position where it was.
    if (target < 0) return -1;
    fPosition = target;  // beyond the end is allowed; the next write fills the gap with zeros
    return fPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    // Growing adds zeros, and a negative size empties the stream.
    fData.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
    fPosition = std::min(fPosition, GetSize());
}

void TMemoryStream::Reserve(int64_t bytes) {
    if (bytes <= static_cast<int64_t>(fData.capacity())) return;
    // With room for 100, a request for 110 reserves 200.
    fData.reserve(std::max(static_cast<size_t>(bytes), 2 * fData.capacity()));
}

void TMemoryStream::Clear() {
    // The vector keeps its capacity, so refilling needs no new memory up to the old size.
    fData.clear();
    fPosition = 0;
}

// Reads the source from its start wherever it stood, and leaves this stream at position 0. If the
// read falls short, EReadError is raised after the old contents have been resized and perhaps
// overwritten.
void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.GetSize();
    fData.resize(static_cast<size_t>(size));
    fPosition = 0;
    source.ReadBuffer(fData.data(), size);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

// Writes everything held, whatever the current position, and does not move it.
void TMemoryStream::SaveToStream(TStream& target) const {
    target.WriteBuffer(fData.data(), static_cast<int64_t>(fData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    // An existing file is emptied before the first byte is written, so a failed write leaves it
    // incomplete.
    TFileStream file(fileName, TFileMode::fmCreate);
    SaveToStream(file);
}

} // namespace platform
