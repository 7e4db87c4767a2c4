#include "imaging/processing/ierotatecrop.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/rtl/arith.h"

namespace imaging {

TSize IERotateCropSize(int32_t Width, int32_t Height, double Angle) {
    const double a = std::fabs(Angle) * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    const int64_t n = platform::Trunc(std::sqrt(double(Width) * Width + double(Height) * Height));
    for (int64_t i = 1; i <= n; ++i)
        for (int64_t d = 1; d <= n; ++d) {
            // The ratio is formed and applied as a quotient, as the sizes were always found.
            const double r = double(i) / double(d);
            const int64_t x = platform::Trunc(c * double(i) + s * (double(i) / r));
            const int64_t y = platform::Trunc(c * double(d) + s * (double(d) * r));
            if (std::llabs(x - Width) <= 1 && std::llabs(y - Height) <= 1) return TSize{int32_t(i), int32_t(d)};
        }
    return TSize{};
}

} // namespace imaging
