#pragma once
// Small stateless helpers of the image container.
#include <cstdint>

namespace imaging {

// Scales Width x Height by min(MaxWidth / Width, MaxHeight / Height) (enlarging too), truncating
// each side and keeping it at least 1. Leaves the outputs alone when Width or Height is 0.
void IEFitIntoBox(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& OutWidth,
                  int32_t& OutHeight);

// True when the two 16-byte identifiers are equal.
bool IESameGUID(const void* A, const void* B);

} // namespace imaging
