#pragma once
// The boxes of a JP2 file, read with their lengths checked: a box never reaches past the range that
// holds it (the file, or the superbox around it), so a walk over one level ends after at most one
// step per eight bytes of that range.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging::j2000 {

struct TJP2Box {
    uint32_t Type = 0;
    int64_t Start = 0;          // the length field
    int64_t Data = 0, End = 0;  // the contents, after the length and type (and the 64-bit length)
};

// The four letters of a box type as the number the file stores.
constexpr uint32_t JP2BoxType(const char (&T)[5]) {
    return uint32_t(uint8_t(T[0])) << 24 | uint32_t(uint8_t(T[1])) << 16 | uint32_t(uint8_t(T[2])) << 8 | uint8_t(T[3]);
}

// The box at At within [At, Limit); false when its header does not fit or its length is impossible.
// A length of 0 (to the end) reaches Limit.
bool ReadJP2Box(platform::TStream& Stream, int64_t At, int64_t Limit, TJP2Box& Box);

// The box's contents; empty when they cannot be read whole.
std::vector<uint8_t> JP2BoxContents(platform::TStream& Stream, const TJP2Box& Box);

// The boxes one after another in [From, Limit), at most MostBoxes of them; the walk ends at the
// first box that does not fit.
std::vector<TJP2Box> ReadJP2Boxes(platform::TStream& Stream, int64_t From, int64_t Limit, int64_t MostBoxes);

// The same walk without keeping the boxes: Visit sees each in turn and ends the walk by returning false.
void WalkJP2Boxes(platform::TStream& Stream, int64_t From, int64_t Limit, const std::function<bool(const TJP2Box&)>& Visit);

} // namespace imaging::j2000
