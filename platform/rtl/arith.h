#pragma once
// The arithmetic words used throughout: "rounded" is halves to even, "truncated" is toward zero.
// NaN and infinity never reach an integer cast: they saturate (NaN gives 0).
#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

namespace detail {
template <typename Int>
constexpr Int SaturatingCast(long double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<long double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    if (v <= static_cast<long double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    return static_cast<Int>(v);
}
} // namespace detail

// Round half to even (banker's rounding), as the runtime's Round does.
inline int64_t RoundHalfEven(long double v) {
    return detail::SaturatingCast<int64_t>(std::nearbyintl(v));  // default FE_TONEAREST mode
}

// Drop the fraction toward zero.
inline int64_t Trunc(long double v) {
    return detail::SaturatingCast<int64_t>(std::truncl(v));
}

inline int32_t RoundHalfEven32(long double v) { return detail::SaturatingCast<int32_t>(std::nearbyintl(v)); }
inline int32_t Trunc32(long double v) { return detail::SaturatingCast<int32_t>(std::truncl(v)); }

template <typename T>
constexpr T Clamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

constexpr uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
constexpr uint16_t ClampWord(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

// Arithmetic right shift of a signed value (rounds toward minus infinity).
constexpr int64_t Sar(int64_t v, unsigned bits) { return v >= 0 ? (v >> bits) : ~((~v) >> bits); }

} // namespace platform
