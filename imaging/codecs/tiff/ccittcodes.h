#pragma once
// What the fax decoder and encoder share: the run-length code tables, the decoding trees and the
// search for the next pixel of a colour in a packed row.
#include <array>
#include <cstdint>

namespace imaging::ccitt {

// One run-length code: Len bits of Code, most significant first.
struct TCode {
    uint8_t Len;
    uint32_t Code;
    int32_t Run;  // >= 0: pixels; kRunEOL: end of line; kRunSkip: recognised and skipped
};

constexpr int32_t kRunEOL = -3;
constexpr int32_t kRunSkip = -1;

// 128 entries per colour: 0-63 terminating codes, 64-90 make-up codes 64..1728, 91-103 the extended
// make-up codes 1792..2560, 104 EOL, 105-107 the 9-, 10- and 11-bit codes that are skipped, 108-127
// EOL after 1 to 20 extra zero bits.
constexpr int32_t kCodeCount = 128;
constexpr int32_t kFirstMakeUp = 64;
constexpr int32_t kFirstExtMakeUp = 91;
constexpr int32_t kEOLEntry = 104;
constexpr int32_t kNoLeaf = 128;  // what reading a code gives when 32 bits reach no leaf

const std::array<TCode, kCodeCount>& CodeTable(bool Black);

// A node of a decoding tree: Value is kNoLeaf for an inner node, else the table entry ending here;
// Child[bit] is the index of the next node, -1 for none. Node 0 is the root.
struct TNode {
    int32_t Value;
    int32_t Child[2];
};

// The tree of one colour, or nil before CCITTBuildTrees.
const TNode* Tree(bool Black);

// The first x in [From, Width) whose bit (most significant first) equals Bit, or Width.
int32_t FindBit(const uint8_t* Row, int32_t Width, int32_t From, bool Bit);

} // namespace imaging::ccitt
