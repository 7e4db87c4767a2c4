/*
 * Turns image bytes into ASCII85 text or run-length codes in buffers the caller has sized. The
 * ASCII85 path sends up to four bytes at a time through the group encoder, which moves both
 * pointers on, while the outer loop counts characters and breaks lines. Run-length coding works on
 * its own with offsets from fixed pointers.
 */
#include "imaging/container/ieencoders.h"

#include <initializer_list>

namespace imaging {

int32_t IEEncodeASCII85Group(const uint8_t*& Src, int32_t Count, uint8_t*& Dest) {
    uint32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) value = (value << 8) | (i < Count ? *Src++ : 0u);
    if (value == 0 && Count == 4) {
        *Dest++ = 'z';
        return 1;
    }
    // Digits come out highest first, and a short group, padded with zero bytes, needs just the
    // first Count + 1. A lone byte 0x4D gives 0x4D000000, whose digits 24 and 63 are written as
    // characters 57 and 96.
    static constexpr uint32_t kDivisors[5] = {52200625u, 614125u, 7225u, 85u, 1u};
    for (int32_t i = 0; i <= Count; ++i) *Dest++ = static_cast<uint8_t>(value / kDivisors[i] % 85 + 33);
    return Count + 1;
}

int64_t IEEncodeASCII85(const uint8_t*& Src, int64_t Len, uint8_t*& Dest, int64_t& Counter) {
    int64_t total = 0;
    int64_t line = 0;
    while (Len > 0) {
        const auto count = static_cast<int32_t>(Len < 4 ? Len : 4);
        const int32_t written = IEEncodeASCII85Group(Src, count, Dest);
        Len -= count;
        Counter += written;
        total += written;
        line += written;
        // Checked between groups only, so a broken line holds 75 to 79 characters.
        if (line >= 75) {
            *Dest++ = '\r';
            *Dest++ = '\n';
            total += 2;
            line = 0;
        }
    }
    for (char c : {'~', '>', '\r', '\n'}) *Dest++ = static_cast<uint8_t>(c);
    return total + 4;
}

int64_t IEEncodeRunLength(const uint8_t* Src, int64_t Len, uint8_t* Dest) {
    int64_t out = 0;
    int64_t i = 0;
    while (i < Len) {
        int64_t run = 1;
        while (i + run < Len && run < 128 && Src[i + run] == Src[i]) ++run;
        if (run >= 2) {
            // A run of 3 is stored as 254 and the longest, 128, as 129, so the code 128 stays free
            // for the end mark.
            Dest[out++] = static_cast<uint8_t>(1 - run);
            Dest[out++] = Src[i];
            i += run;
            continue;
        }
        // A literal runs up to the first byte that repeats its predecessor (that predecessor included).
        int64_t literal = 1;
        while (i + literal < Len && literal < 128 && Src[i + literal] != Src[i + literal - 1]) ++literal;
        Dest[out++] = static_cast<uint8_t>(literal - 1);
        for (int64_t k = 0; k < literal; ++k) Dest[out++] = Src[i + k];
        i += literal;
    }
    Dest[out++] = 128;
    return out;
}

} // namespace imaging
