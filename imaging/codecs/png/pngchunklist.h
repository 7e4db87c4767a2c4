#pragma once
// The chunks of a whole PNG file in memory, walked in order without decoding anything: for the
// steps that look at a file's structure (how many pictures it shows, which chunks a copy keeps).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace imaging {

// One chunk as it lies in the file.
struct TPngChunkView {
    std::string_view Type;            // four bytes
    std::span<const uint8_t> Data;    // the chunk's data
    std::span<const uint8_t> Whole;   // length, type, data and checksum
    size_t Offset = 0;                // of Whole in the file

    bool Is(std::string_view T) const { return Type == T; }
    // The checksum stored matches the type and data.
    bool ChecksumHolds() const;
};

// Calls Visit for each chunk of File from the signature on, up to and including IEND, while Visit
// returns true. Every length is checked against what the file holds: the walk ends at the first
// chunk that does not fit. False when File does not start with the PNG signature.
bool WalkPngChunks(std::span<const uint8_t> File, const std::function<bool(const TPngChunkView&)>& Visit);

// The pictures a PNG file shows: 1 for a still; for an animated PNG (an animation control chunk
// before the image data) its frames, plus the image data when no frame control chunk comes before
// it (a default picture outside the animation). Frames are those the file holds (its frame control
// chunks), never those the control chunk declares: a file may claim two billion frames in a few
// bytes.
int32_t PNGPictureCount(std::span<const uint8_t> File);

} // namespace imaging
