#pragma once
// The kernel filters of the resampler and the contributor lists built from them.
//
// A kernel is evaluated only while the lists are built: once per target column and once per
// target row. Each list holds the source indices (mirrored at the edges) and integer weights
// (kernel value x 256, rounded half to even) of the pixels that make one target pixel, so the
// passes over the pixels are integer multiply-adds.
#include <cstdint>
#include <vector>

#include "imaging/processing/resample.h"

namespace imaging {

// The kernels; each computes in extended precision.
double IETriangleFilter(double x);
double IEHermiteFilter(double x);
double IEBellFilter(double x);
double IEBSplineFilter(double x);
double IELanczos3Filter(double x);
double IEMitchellFilter(double x);
double IENearestFilter(double x);
double IELinearFilter(double x);
// sin(pi x) / (pi x), 1 at 0.
double IESinc(double x);

struct TIEResampleFilterRow {
    double (*Filter)(double x);
    double Support;
};

// The kernel and support radius of rfTriangle .. rfLinear; nullptr for every other filter.
const TIEResampleFilterRow* IEResampleFilterTable(TResampleFilter FilterType);

// The contributor lists of one axis, one list per target index, kept in one array: list i is
// Pixel/Weight[Start[i] .. Start[i + 1]). WeightSum[i] is the sum of the weights of list i.
struct TIEContributorLists {
    std::vector<int32_t> Start;
    std::vector<int32_t> Pixel;   // source index, mirrored at the edges and clamped to the axis
    std::vector<int32_t> Weight;  // kernel value x 256, rounded; zero weights are not stored
    std::vector<int32_t> WeightSum;

    int32_t Count(int32_t i) const { return Start[i + 1] - Start[i]; }
};

// The scale of an axis: (DstSize - 1) / (SrcSize - 1), so that the first and last pixels line up,
// or DstSize / SrcSize when either size is 1.
double IEResampleScale(int32_t SrcSize, int32_t DstSize);

// The lists for DstSize target indices over SrcSize source indices at Scale. Target index i is
// centred on source position i / Scale; when shrinking the kernel is widened by 1 / Scale and its
// weights scaled by Scale.
TIEContributorLists IEBuildContributors(const TIEResampleFilterRow& Kernel, int32_t SrcSize, int32_t DstSize,
                                        double Scale);

} // namespace imaging
