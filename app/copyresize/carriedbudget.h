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
// Blocks that hold blocks (DICOM sequences: items of elements, and sequences in those) are walked
// and carried element by element. The largest real data sets, the functional groups of a few
// thousand frames, hold some hundred thousand; a flood of millions of small items costs a copy
// seconds and far more memory than its file, and is refused.
inline constexpr int64_t kMaxCarriedInnerBlocks = int64_t{1} << 20;

class TCarriedBudget {
public:
    // One more block of Bytes bytes. Raises platform::Exception, with the reason for the user, once
    // the blocks or their bytes pass their bound.
    void Charge(int64_t Bytes);
    // One more block within a block (its bytes are charged with the block that holds it). Raises
    // platform::Exception, with the reason for the user, once they pass kMaxCarriedInnerBlocks.
    void ChargeInner();

private:
    int64_t fBlocks = 0, fBytes = 0, fInner = 0;
};

} // namespace app
