/*
 * Puts memory between callers that take small steps and a stream where each step would cost a
 * seek. The read window answers from the bytes of its last refill and refills from the position
 * asked for when they do not cover the request. The write stream keeps one run of adjoining bytes
 * together with a position of its own, and sets the target's position just before it uses the
 * target. A writer has to end with Flush, since a run still held is otherwise lost.
 */
#include "metadata/streamwindow.h"

#include "platform/rtl/exception.h"

#include <algorithm>
#include <cstring>

namespace metadata {

using platform::TSeekOrigin;

namespace {

// All `count` bytes at `position`, or false.
bool ReadAt(TStream& stream, int64_t position, uint8_t* buffer, int64_t count) {
    if (stream.Seek(position, TSeekOrigin::soBeginning) != position) return false;
    int64_t done = 0;
    // Read may deliver less than asked, so it is repeated until all bytes are there; zero or less
    // means the end.
    while (done < count) {
        const int64_t n = stream.Read(buffer + done, count - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

} // namespace

bool TStreamReadWindow::TryRead(int64_t position, void* buffer, int64_t count) {
    if (count <= 0) return count == 0;
    // Written as a subtraction so that position + count below cannot overflow.
    if (position < 0 || count > INT64_MAX - position) return false;
    auto* dest = static_cast<uint8_t*>(buffer);
    const int64_t held = static_cast<int64_t>(fBytes.size());
    // The request must lie wholly inside the window. With fStart 1000 and 16384 bytes held, 12
    // bytes at 17372 end exactly at 17384 and are served; at 17373 they cause a refill.
    if (position >= fStart && position + count <= fStart + held) {
        std::memcpy(dest, fBytes.data() + (position - fStart), static_cast<size_t>(count));
        return true;
    }
    if (count > fSize) return ReadAt(fStream, position, dest, count);
    fBytes.resize(static_cast<size_t>(fSize));
    fStart = position;
    int64_t filled = 0;
    if (fStream.Seek(position, TSeekOrigin::soBeginning) == position) {
        while (filled < fSize) {
            const int64_t n = fStream.Read(fBytes.data() + filled, fSize - filled);
            if (n <= 0) break;
            filled += n;
        }
    }
    // Near the end of the stream the window is shorter than fSize, and after a failed seek it is
    // empty, so stale bytes are never served.
    fBytes.resize(static_cast<size_t>(filled));
    if (filled < count) return false;
    std::memcpy(dest, fBytes.data(), static_cast<size_t>(count));
    return true;
}

void TStreamReadWindow::Read(int64_t position, void* buffer, int64_t count) {
    if (!TryRead(position, buffer, count)) throw platform::EReadError("Stream read error");
}

// ---------------------------------------------------------------------------------------------

TGatheringWriteStream::TGatheringWriteStream(TStream& target, int64_t size)
    : fTarget(target), fSize(size), fPosition(target.GetPosition()) {}

int64_t TGatheringWriteStream::Read(void* buffer, int64_t count) {
    // The bytes asked for may still be waiting in the run, so the target gets them first.
    PassRun();
    if (fTarget.Seek(fPosition, TSeekOrigin::soBeginning) != fPosition) return 0;
    const int64_t n = fTarget.Read(buffer, count);
    if (n > 0) fPosition += n;
    return n;
}

int64_t TGatheringWriteStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t held = static_cast<int64_t>(fRun.size());
    // A run goes out when the new bytes do not continue it or would not fit. With a size of 65536
    // and 65000 held, 600 more make 65600, so the 65000 go out and the 600 start a new run.
    if (held > 0 && (fPosition != fRunStart + held || held + count > fSize)) PassRun();
    // No run is waiting here: held + count exceeded fSize above, so earlier bytes reach the target
    // before these.
    if (count >= fSize) {
        if (fTarget.Seek(fPosition, TSeekOrigin::soBeginning) != fPosition) return 0;
        const int64_t n = fTarget.Write(buffer, count);
        if (n > 0) fPosition += n;
        return n;
    }
    if (fRun.empty()) {
        fRun.reserve(static_cast<size_t>(fSize));
        fRunStart = fPosition;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    fRun.insert(fRun.end(), bytes, bytes + count);
    fPosition += count;
    return count;
}

int64_t TGatheringWriteStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = fPosition;
    else if (origin == TSeekOrigin::soEnd)
        base = GetSize();
    // A refused seek leaves the position as it was. An accepted one does not pass the run on; the
    // next write finds out whether it still continues the run.
    if (base + offset < 0) return -1;
    fPosition = base + offset;
    return fPosition;
}

int64_t TGatheringWriteStream::GetSize() {
    // The run may reach past the target's end: a target of 100 bytes with 50 waiting at 80 has
    // size 130.
    return std::max(fTarget.GetSize(), fRunStart + static_cast<int64_t>(fRun.size()));
}

void TGatheringWriteStream::SetSize(int64_t newSize) {
    // Passed on later, the run could make the target grow again after it was cut.
    PassRun();
    fTarget.SetSize(newSize);
}

void TGatheringWriteStream::PassRun() {
    if (fRun.empty()) return;
    // the run is dropped when the target refuses it; its capacity stays for the next run
    struct TEmptyAfter {
        std::vector<uint8_t>& Run;
        ~TEmptyAfter() { Run.clear(); }
    } emptyAfter{fRun};
    if (fTarget.Seek(fRunStart, TSeekOrigin::soBeginning) != fRunStart)
        throw platform::EWriteError("Stream write error");
    fTarget.WriteBuffer(fRun.data(), static_cast<int64_t>(fRun.size()));
}

void TGatheringWriteStream::Flush() {
    PassRun();
    // PassRun leaves the target at the end of the run, while a Seek may have moved fPosition
    // elsewhere.
    fTarget.Seek(fPosition, TSeekOrigin::soBeginning);
}

} // namespace metadata
