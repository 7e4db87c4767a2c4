#pragma once
// Rectangles as sets of pixels (Right and Bottom exclusive): whether one holds none, the smallest
// holding two, the pixels two share.
#include "imaging/container/ierect.h"

#include <algorithm>
#include <cstdint>

namespace imaging {

inline bool IERectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

inline int64_t IERectPixels(const TRect& R) {
    return IERectEmpty(R) ? 0 : int64_t{R.Right - R.Left} * (R.Bottom - R.Top);
}

// The smallest rectangle holding both (an empty one adds nothing).
inline TRect IERectUnion(const TRect& A, const TRect& B) {
    if (IERectEmpty(A)) return IERectEmpty(B) ? TRect{} : B;
    if (IERectEmpty(B)) return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

// The pixels both hold; an empty rectangle (all zero) when none.
inline TRect IERectIntersect(const TRect& A, const TRect& B) {
    const TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    return IERectEmpty(r) ? TRect{} : r;
}

} // namespace imaging
