/*
 * Serves the decoder's reads and number scans from a window of up to 64 KiB over the host's
 * callbacks. Everything that consumes bytes goes through Fill, which makes the window cover
 * fPosition or reports the end. Seeking only moves fPosition, so a jump within the window costs no
 * host call. The host's own position is set before each refill and not relied on in between.
 */
#include "callbackstream.h"

#include "platform/rtl/numformat.h"

#include <libraw/libraw_const.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace camraw {

namespace {
constexpr size_t kBufferSize = 65536;
// A real file is read past its end a few times at most.
constexpr int64_t kMaxReadsAtEnd = 65536;
}

TCallbackStream::TCallbackStream(const TCallbacks& Callbacks, int64_t ExtraLength) : fCallbacks(Callbacks) {
    const int32_t length = fCallbacks.Length(fCallbacks.UserData);
    // A failed length stays -1; adding an ExtraLength of 1 to it would give 0, which valid()
    // accepts.
    fSize = length < 0 ? -1 : length + ExtraLength;
}

bool TCallbackStream::Fill() {
    // Runs ahead of the window test, so the check also sees reads that need no host call.
    if (fBeforeRead && fBeforeRead()) fBeforeRead = nullptr;
    if (fPosition >= fBufferStart && fPosition < fBufferStart + static_cast<int64_t>(fBuffer.size())) return true;
    if (fPosition < 0 || fPosition >= fSize) {
        if (++fReadsAtEnd > kMaxReadsAtEnd) throw LIBRAW_EXCEPTION_IO_EOF;  // caught inside LibRaw's call
        return false;
    }
    fBuffer.resize(static_cast<size_t>(std::min<int64_t>(kBufferSize, fSize - fPosition)));
    fCallbacks.PositionSet(static_cast<int32_t>(fPosition), fCallbacks.UserData);
    const int32_t got = fCallbacks.Read(fBuffer.data(), static_cast<int32_t>(fBuffer.size()), fCallbacks.UserData);
    // A short read leaves a shorter window, and a negative result an empty one, so stale bytes are
    // not served.
    fBuffer.resize(static_cast<size_t>(std::max(got, 0)));
    fBufferStart = fPosition;
    // Data shorter than its length reads as the end, with the same limit.
    if (fBuffer.empty() && ++fReadsAtEnd > kMaxReadsAtEnd) throw LIBRAW_EXCEPTION_IO_EOF;
    return !fBuffer.empty();
}

int TCallbackStream::read(void* Buffer, size_t Size, size_t Count) {
    if (Size == 0 || Count == 0) return 0;
    if (Count > std::numeric_limits<size_t>::max() / Size) return 0;
    const size_t wanted = Size * Count;
    auto* out = static_cast<uint8_t*>(Buffer);
    size_t done = 0;
    while (done < wanted && Fill()) {
        const size_t at = static_cast<size_t>(fPosition - fBufferStart);
        const size_t n = std::min(wanted - done, fBuffer.size() - at);
        std::memcpy(out + done, fBuffer.data() + at, n);
        done += n;
        fPosition += static_cast<int64_t>(n);
    }
    // Whole items only: 10 bytes read as items of 4 return 2, although fPosition has moved by 10.
    return static_cast<int>(done / Size);
}

int TCallbackStream::seek(INT64 Offset, int Whence) {
    int64_t base = 0;
    if (Whence == SEEK_CUR) base = fPosition;
    else if (Whence == SEEK_END) base = size();
    else if (Whence != SEEK_SET) return -1;
    // Only a positive Offset needs the guard, as base is not negative.
    if ((Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset)) return -1;
    const int64_t target = base + Offset;
    if (target < 0) return -1;
    // A target past the end succeeds and lands on the end.
    fPosition = std::min<int64_t>(target, size());
    return 0;
}

int TCallbackStream::get_char() {
    if (!Fill()) return -1;
    const uint8_t c = fBuffer[static_cast<size_t>(fPosition - fBufferStart)];
    ++fPosition;
    return c;
}

// Keeps the newline, as fgets does. A Size of 1 leaves no room for a character and gives nullptr.
char* TCallbackStream::gets(char* Text, int Size) {
    if (Size <= 0) return nullptr;
    int n = 0;
    while (n < Size - 1) {
        const int c = get_char();
        if (c < 0) break;
        Text[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    Text[n] = '\0';
    return n == 0 ? nullptr : Text;
}

// One number ("%d" or "%f"): blanks skipped, then the characters a number may hold.
int TCallbackStream::scanf_one(const char* Format, void* Value) {
    int c = get_char();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = get_char();
    // -1 means the data ended before a number, 0 that the characters found do not form one.
    if (c < 0) return -1;
    std::string token;
    while (c >= 0 && token.size() < 64 && (std::isdigit(c) || std::strchr("+-.eE", c) != nullptr)) {
        token += static_cast<char>(c);
        c = get_char();
    }
    // Gives back the character that ended the number, so the next read starts with it.
    if (c >= 0) --fPosition;
    // "%d" reads the same in every locale; "%f" (into a float) would take the user's separator.
    if (std::strcmp(Format, "%f") != 0) return std::sscanf(token.c_str(), Format, Value) == 1 ? 1 : 0;
    const auto number = platform::ParseLeadingFloat(token);
    if (!number) return 0;
    *static_cast<float*>(Value) = static_cast<float>(*number);
    return 1;
}

} // namespace camraw
