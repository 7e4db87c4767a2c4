#pragma once
// The marker segments of a code stream as the library reads them, so that what we estimate from them
// is what the library will act on. The library knows a fixed set of markers, each in its own headers.
// In the main header a marker it does not know carries no length for it (markers 0xFF30 to 0xFF3F
// have none at all): it reads on two bytes at a time up to the next marker it knows, which may lie
// inside what a length would have skipped. In a tile-part header such a marker fails the decode. The
// library reads a JP2 file's code stream on past the end of its box, up to the end of the file.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging::j2000 {

struct TJ2KHeader;

struct TJ2KSegment {
    uint16_t Marker = 0;
    bool Main = true;              // of the main header; else of a tile-part header
    std::vector<uint8_t> Contents; // after the length, at most the first 64 bytes
};

// Whether the library knows Marker (of a header, other than SOC, SOD and EOC) and reads its length.
bool LibraryKnowsMarker(uint16_t Marker);

// Walks the code stream of Header (SIZ read) from the segment after SIZ through every tile-part header
// up to where the library's reading of headers ends: the end of the data, its EOC, or the point where
// the library fails. Visit sees every segment the library reads there, in order, and each tile-part
// (with Marker 0xFF90, its SOT fields as Contents) as it begins. The position is kept.
void WalkCodeStream(platform::TStream& Stream, const TJ2KHeader& Header,
                    const std::function<void(const TJ2KSegment&)>& Visit);

} // namespace imaging::j2000
