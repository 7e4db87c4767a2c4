#include "imaging/codecs/tiff/ccitt.h"

#include <cstring>

namespace imaging {

void CCITTBuildTrees() {}
void CCITTFreeTrees() {}

int64_t CCITTDecodeRow1D(uint8_t* OutRow, const uint8_t*, int64_t, int32_t, int64_t StartBit, int32_t Width) {
    std::memset(OutRow, 0xFF, static_cast<size_t>((Width + 7) / 8));
    return StartBit;
}
int64_t CCITTDecodeRowMH(uint8_t* OutRow, const uint8_t*, int64_t, int32_t, int32_t Width) {
    std::memset(OutRow, 0xFF, static_cast<size_t>((Width + 7) / 8));
    return 0;
}
int64_t CCITTDecodeRow2D(uint8_t* OutRow, const uint8_t*, int64_t, bool, int32_t, int64_t StartBit, uint8_t*,
                         int32_t Width) {
    std::memset(OutRow, 0xFF, static_cast<size_t>((Width + 7) / 8));
    return StartBit;
}
void CCITTEncodeRowMH(const uint8_t*, int32_t, platform::TStream&, int32_t, bool&) {}
void CCITTEncodeRow1D(const uint8_t*, int32_t, platform::TStream&, int32_t, bool&, int32_t&, uint8_t&) {}
void CCITTEncodeRow2D(const uint8_t*, int32_t, platform::TStream&, int32_t, bool&, std::vector<uint8_t>&, int32_t&,
                      uint8_t&) {}
void CCITTEncodeRowG4(const uint8_t*, int32_t, platform::TStream&, int32_t, bool&, std::vector<uint8_t>&, int32_t&,
                      uint8_t&) {}

} // namespace imaging
