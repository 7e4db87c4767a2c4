/*
 * Converts a binary stream to base64 text and back in one forward pass, without holding the whole
 * image in memory. Both directions pull single bytes through ChunkReader and work on groups of
 * three bytes or four characters. Output collects in a string that is flushed once it reaches
 * kChunk, with the rest written at the end. A short group can only be the last one, so it also
 * ends the loop.
 */
#include "imaging/container/iebase64.h"

#include <array>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"

namespace imaging {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The "=" character is outside the alphabet and so adds zero bits; the decoder has to test for it
// separately to know how many bytes a group holds.
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
    std::array<uint8_t, 256> t{};  // characters outside the alphabet count as 0
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
    return t;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

constexpr size_t kChunk = 64 * 1024;

// Reads a stream a chunk at a time.
class ChunkReader {
public:
    explicit ChunkReader(platform::TStream& s) : fStream(s), fBuffer(kChunk) {}
    bool Next(uint8_t& b) {
        if (fPos == fFilled) {
            const int64_t got = fStream.Read(fBuffer.data(), static_cast<int64_t>(fBuffer.size()));
            fFilled = got > 0 ? static_cast<size_t>(got) : 0;
            fPos = 0;
            if (fFilled == 0) return false;
        }
        b = fBuffer[fPos++];
        return true;
    }

private:
    platform::TStream& fStream;
    std::vector<uint8_t> fBuffer;
    size_t fPos = 0, fFilled = 0;
};

} // namespace

void IEEncodeBase64Stream(platform::TStream& Source, platform::TStream& Dest, int32_t LineLength) {
    // Rounds up to whole groups: a LineLength of 70 gives 73 / 4 = 18 groups, or 72 characters.
    // Widening to 64 bits first keeps the addition from overflowing.
    const int64_t groupsPerLine = LineLength <= 0 ? 1 : (int64_t{LineLength} + 3) / 4;
    ChunkReader in(Source);
    std::string out;
    int64_t groupsOnLine = 0;
    for (;;) {
        uint8_t bytes[3] = {0, 0, 0};
        int got = 0;
        while (got < 3 && in.Next(bytes[got])) ++got;
        if (got == 0) break;
        // The unread bytes stay 0, so a lone byte 77 gives the indexes 19 and 16, "TQ", and the
        // padding makes it "TQ==".
        const uint32_t v = uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += got >= 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += got == 3 ? kAlphabet[v & 63] : '=';
        if (++groupsOnLine == groupsPerLine) {
            out += "\r\n";
            groupsOnLine = 0;
        }
        if (out.size() >= kChunk) {
            Dest.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
            out.clear();
        }
        if (got < 3) break;
    }
    if (groupsOnLine != 0) out += "\r\n";
    Dest.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void IEDecodeBase64Stream(platform::TStream& Source, platform::TStream& Dest) {
    ChunkReader in(Source);
    std::string out;
    uint8_t last = 0;
    for (;;) {
        uint8_t group[4];
        int got = 0;
        uint8_t c;
        while (got < 4 && in.Next(c)) {
            if (c == 8 || c == 10 || c == 13 || c == 32) continue;
            group[got++] = c;
            last = c;
        }
        if (got == 0) break;
        // Text ending in "TQ=" becomes "TQ==" here and gives one byte.
        for (int i = got; i < 4; ++i) group[i] = last;
        const uint32_t v = uint32_t{kDecode[group[0]]} << 18 | uint32_t{kDecode[group[1]]} << 12 |
                           uint32_t{kDecode[group[2]]} << 6 | kDecode[group[3]];
        const int bytes = group[2] == '=' && group[3] == '=' ? 1 : group[3] == '=' ? 2 : 3;
        out += static_cast<char>(v >> 16);
        if (bytes >= 2) out += static_cast<char>((v >> 8) & 255);
        if (bytes == 3) out += static_cast<char>(v & 255);
        if (out.size() >= kChunk) {
            Dest.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
            out.clear();
        }
        if (got < 4) break;
    }
    Dest.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

} // namespace imaging
