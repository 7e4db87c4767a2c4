#pragma once
// Row fragments: when one block for all the rows of an image cannot be had, the rows are spread
// over a few zeroed blocks of whole rows each (top row first), so that no single huge block is
// needed. Shared by every pixel holder that falls back on them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Tries n = 4, 8, 16, ... fragments of ceiling(Height / n) rows of RowLen bytes each (sizes in
// 64 bits). Gives up when a fragment would be below 10 MiB with n > 4, or when n reaches Height.
// On success Fragments holds n zeroed blocks (freed with IEFreeRowFragments) and RowsPerFragment
// their row count; on failure both are empty / 0. Only tried when the settings allow fragments.
bool IEAllocateRowFragments(int32_t Height, int64_t RowLen, std::vector<void*>& Fragments, int32_t& RowsPerFragment);
void IEFreeRowFragments(std::vector<void*>& Fragments, int32_t& RowsPerFragment);

// The address of row Row (0 = top) in the fragments.
inline uint8_t* IEFragmentRow(const std::vector<void*>& Fragments, int32_t RowsPerFragment, int64_t RowLen, int32_t Row) {
    return static_cast<uint8_t*>(Fragments[static_cast<size_t>(Row / RowsPerFragment)]) +
           static_cast<int64_t>(Row % RowsPerFragment) * RowLen;
}

} // namespace imaging
