#include "imaging/container/iesort.h"

namespace imaging {

namespace {
void SortRange(int32_t L, int32_t R, const TIEQuickSortSwapFunc& Swap, const TIEQuickSortCompareFunc& Compare) {
    // Recursion takes the left part and the loop the right one, as the classic form does.
    int32_t I;
    do {
        I = L;
        int32_t J = R;
        int32_t P = L + ((R - L) >> 1);
        do {
            while (Compare(I, P) < 0) ++I;
            while (Compare(J, P) > 0) --J;
            if (I <= J) {
                // The pivot index follows the element it names.
                if (I == P)
                    P = J;
                else if (J == P)
                    P = I;
                Swap(I, J);
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J) SortRange(L, J, Swap, Compare);
        L = I;
    } while (I < R);
}
} // namespace

void IEQuickSort(int32_t Count, const TIEQuickSortSwapFunc& Swap, const TIEQuickSortCompareFunc& Compare) {
    if (Count <= 0) return;
    SortRange(0, Count - 1, Swap, Compare);
}

} // namespace imaging
