#pragma once
// How much of its source's metadata blocks (JPEG segments, trailers after the picture, Photoshop
// resources) a scaled copy carries. Real photos hold a few hundred such blocks at most, and the
// largest (a long XMP packet over many segments) some tens of megabytes; a source past either bound
// is a crafted file whose copy would cost far more than the file, and its copy is refused: a copy
// carries all of its blocks or none.
#include <cstdint>

namespace app {

inline constexpr int64_t kMaxCarriedBlocks = 8192;
inline constexpr int64_t kMaxCarriedBytes = int64_t{128} << 20;

class TCarriedBudget {
public:
    // One more block of Bytes bytes. Raises platform::Exception, with the reason for the user, once
    // the blocks or their bytes pass their bound.
    void Charge(int64_t Bytes);

private:
    int64_t fBlocks = 0, fBytes = 0;
};

} // namespace app
