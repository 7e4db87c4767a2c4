#include "imaging/container/iehelpers.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/arith.h"

namespace imaging {

void IEFitIntoBox(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& OutWidth,
                  int32_t& OutHeight) {
    if (Width == 0 || Height == 0) return;
    const long double s = std::min(static_cast<long double>(MaxHeight) / Height, static_cast<long double>(MaxWidth) / Width);
    OutWidth = std::max(1, platform::Trunc32(Width * s));
    OutHeight = std::max(1, platform::Trunc32(Height * s));
}

bool IESameGUID(const void* A, const void* B) { return std::memcmp(A, B, 16) == 0; }

} // namespace imaging
