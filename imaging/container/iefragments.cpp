/*
 * Both functions keep the caller's block list and row count in step: a round of allocation either
 * fills the whole list or is released before the next round asks for twice as many, smaller
 * blocks.
 */
#include "imaging/container/iefragments.h"

#include "imaging/container/iememory.h"
#include "imaging/container/iesettings.h"

#include <cstdint>

namespace imaging {

bool IEAllocateRowFragments(int32_t Height, int64_t RowLen, std::vector<void*>& Fragments, int32_t& RowsPerFragment) {
    IEFreeRowFragments(Fragments, RowsPerFragment);
    if (!GlobalSettingsInstance()->AutoFragmentBitmap || Height < 1 || RowLen < 1) return false;
    constexpr int64_t kMinFragmentBytes = 10485760;  // smaller fragments would not help any more
    for (int64_t n = 4;; n *= 2) {
        // Rounded up so that the last rows have a place too: 1001 rows in 4 fragments take 251
        // each, and the last fragment uses 248 of them.
        const int64_t rows = (Height + n - 1) / n;
        int64_t bytes = 0;
        if (__builtin_mul_overflow(rows, RowLen, &bytes)) bytes = INT64_MAX;  // never had: the next, smaller try
        if (bytes < kMinFragmentBytes && n > 4) return false;
        Fragments.assign(static_cast<size_t>(n), nullptr);
        bool complete = true;
        for (void*& fragment : Fragments) {
            fragment = IEGlobalAllocZero(bytes);
            if (fragment == nullptr) {
                complete = false;
                break;
            }
        }
        if (complete) {
            RowsPerFragment = static_cast<int32_t>(rows);
            return true;
        }
        IEFreeRowFragments(Fragments, RowsPerFragment);
        // Stops before there would be as many fragments as rows: with 6 rows, 4 fragments are the
        // only try.
        if (n * 2 >= Height) return false;
    }
}

void IEFreeRowFragments(std::vector<void*>& Fragments, int32_t& RowsPerFragment) {
    for (void*& fragment : Fragments) IEGlobalFreeNil(fragment);
    Fragments.clear();
    RowsPerFragment = 0;
}

} // namespace imaging
