#pragma once
// Index-based quicksort through callbacks: the caller's data stay where they are, the sort only
// compares and swaps by index.
#include <cstdint>
#include <functional>

namespace imaging {

using TIEQuickSortSwapFunc = std::function<void(int32_t Index1, int32_t Index2)>;
// Below, equal to or above 0 as item Index1 sorts before, with or after item Index2.
using TIEQuickSortCompareFunc = std::function<int32_t(int32_t Index1, int32_t Index2)>;

// Sorts items 0 .. Count - 1; nothing for Count <= 0. Not stable.
void IEQuickSort(int32_t Count, const TIEQuickSortSwapFunc& Swap, const TIEQuickSortCompareFunc& Compare);

} // namespace imaging
