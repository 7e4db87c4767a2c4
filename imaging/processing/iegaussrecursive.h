#pragma once
// Recursive (IIR) Gaussian filters of float planes: a fixed cost per sample whatever sigma.
//
// Both start each line from the steady state of its edge sample rather than from rest, so a
// constant line stays constant and the ends of a line do not fade towards 0 when sigma is large
// against the line's length.
#include <cstdint>
#include <vector>

namespace imaging {

// Young and van Vliet, on lines extended on both sides by themselves reversed: a forward pass over
// the 3n samples, a backward pass over its results, the middle n kept.
class TIEYoungVanVlietGauss {
public:
    explicit TIEYoungVanVlietGauss(double Sigma);
    // Filters the Width x Height plane in place: every row, then every column.
    void Plane(float* Data, int32_t Width, int32_t Height) const;
    void Line(double* Data, int32_t Count) const;

private:
    double fB = 1, fB1 = 0, fB2 = 0, fB3 = 0, fB0 = 1;
    mutable std::vector<double> fExt;
};

// Young, van Vliet and van Ginkel with the end-of-line rule of Triggs and Sdika (the backward pass
// starts as if the line went on with its last sample for ever).
class TIETriggsGauss {
public:
    explicit TIETriggsGauss(double Sigma);
    void Plane(float* Data, int32_t Width, int32_t Height) const;
    void Line(double* Data, int32_t Count) const;

private:
    double fB = 1, fB1 = 0, fB2 = 0, fB3 = 0;
    double fM[3][3]{};  // backward start values from the causal state's departure from steady state
    mutable std::vector<double> fW;
};

} // namespace imaging
