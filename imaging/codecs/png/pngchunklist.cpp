#include "imaging/codecs/png/pngchunklist.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace imaging {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

} // namespace

bool TPngChunkView::ChecksumHolds() const {
    // The checksum covers the type and the data: the whole chunk but its length and checksum.
    const std::span<const uint8_t> covered = Whole.subspan(4, Whole.size() - 8);
    uLong crc = crc32(0, nullptr, 0);
    // zlib takes at most 4 GiB at a time; a chunk's length is below 2 GiB.
    crc = crc32(crc, covered.data(), static_cast<uInt>(covered.size()));
    return crc == BigEndian32(Whole.data() + Whole.size() - 4);
}

bool WalkPngChunks(std::span<const uint8_t> File, const std::function<bool(const TPngChunkView&)>& Visit) {
    if (File.size() < sizeof kSignature || std::memcmp(File.data(), kSignature, sizeof kSignature) != 0) return false;
    size_t at = sizeof kSignature;
    while (File.size() - at >= 12) {
        const uint32_t length = BigEndian32(File.data() + at);
        // A length of 2^31 or more is not allowed; a chunk must end within the file.
        if (length > 0x7FFFFFFFu || length > File.size() - at - 12) break;
        TPngChunkView chunk;
        chunk.Type = std::string_view(reinterpret_cast<const char*>(File.data() + at + 4), 4);
        chunk.Data = File.subspan(at + 8, length);
        chunk.Whole = File.subspan(at, size_t{length} + 12);
        chunk.Offset = at;
        if (!Visit(chunk) || chunk.Is("IEND")) break;
        at += chunk.Whole.size();
    }
    return true;
}

int32_t PNGPictureCount(std::span<const uint8_t> File) {
    bool animated = false, imageSeen = false, imageIsFrame = false;
    int64_t frames = 0;
    WalkPngChunks(File, [&](const TPngChunkView& chunk) {
        if (chunk.Is("IDAT")) {
            imageSeen = true;
        } else if (chunk.Is("acTL") && !imageSeen && chunk.Data.size() >= 4) {
            animated = true;
        } else if (chunk.Is("fcTL")) {
            imageIsFrame = imageIsFrame || !imageSeen;
            ++frames;
        }
        return true;
    });
    if (!animated) return 1;
    const int64_t pictures = frames + (imageIsFrame ? 0 : 1);
    return static_cast<int32_t>(std::clamp<int64_t>(pictures, 1, INT32_MAX));
}

} // namespace imaging
