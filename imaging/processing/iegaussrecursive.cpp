#include "imaging/processing/iegaussrecursive.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

// Runs a line filter over every row, then every column, of a float plane.
template <typename Filter>
void FilterPlane(const Filter& f, float* data, int32_t w, int32_t h) {
    std::vector<double> line(static_cast<size_t>(std::max(w, h)));
    for (int32_t y = 0; y < h; ++y) {
        float* row = data + int64_t{y} * w;
        std::copy(row, row + w, line.begin());
        f.Line(line.data(), w);
        for (int32_t x = 0; x < w; ++x) row[x] = static_cast<float>(line[size_t(x)]);
    }
    for (int32_t x = 0; x < w; ++x) {
        for (int32_t y = 0; y < h; ++y) line[size_t(y)] = data[int64_t{y} * w + x];
        f.Line(line.data(), h);
        for (int32_t y = 0; y < h; ++y) data[int64_t{y} * w + x] = static_cast<float>(line[size_t(y)]);
    }
}

} // namespace

TIEYoungVanVlietGauss::TIEYoungVanVlietGauss(double Sigma) {
    double q;
    if (Sigma >= 2.5)
        q = 0.98711 * Sigma - 0.96330;
    else if (Sigma >= 0.5)
        q = 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * Sigma);
    else
        q = 0.1147705;
    const double q2 = q * q, q3 = q2 * q;
    fB0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    fB1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
    fB2 = -(1.4281 * q2 + 1.26661 * q3);
    fB3 = 0.422205 * q3;
    fB = 1 - (fB1 + fB2 + fB3) / fB0;
}

void TIEYoungVanVlietGauss::Line(double* Data, int32_t Count) const {
    if (Count <= 0) return;
    const int64_t n = Count;
    fExt.resize(static_cast<size_t>(3 * n));
    double* e = fExt.data();
    for (int64_t k = 0; k < n; ++k) {
        e[k] = Data[n - 1 - k];
        e[n + k] = Data[k];
        e[2 * n + k] = Data[n - 1 - k];
    }
    // forward, from the steady state of the first sample
    double w1 = e[0], w2 = e[0], w3 = e[0];
    for (int64_t k = 0; k < 3 * n; ++k) {
        const double w = fB * e[k] + (fB1 * w1 + fB2 * w2 + fB3 * w3) / fB0;
        w3 = w2, w2 = w1, w1 = w;
        e[k] = w;
    }
    w1 = w2 = w3 = e[3 * n - 1];
    for (int64_t k = 3 * n - 1; k >= 0; --k) {
        const double w = fB * e[k] + (fB1 * w1 + fB2 * w2 + fB3 * w3) / fB0;
        w3 = w2, w2 = w1, w1 = w;
        e[k] = w;
    }
    std::copy(e + n, e + 2 * n, Data);
}

void TIEYoungVanVlietGauss::Plane(float* Data, int32_t Width, int32_t Height) const {
    FilterPlane(*this, Data, Width, Height);
}

TIETriggsGauss::TIETriggsGauss(double Sigma) {
    const double q = Sigma >= 3.556 ? 0.9804 * (Sigma - 3.556) + 2.5091 : 0.0561 * Sigma * Sigma + 0.5784 * Sigma - 0.2568;
    const double scale = (q + 1.1668) * (q * q + 2.21566 * q + 3.2037296485);
    fB1 = -q * (3 * q * q + 6.76492 * q + 5.7889617365) / scale;
    fB2 = q * q * (3 * q + 3.38246) / scale;
    fB3 = -q * q * q / scale;
    fB = 1 + fB1 + fB2 + fB3;
    // The end-of-line matrix: the backward start values that a departure of the causal state from
    // its steady state leads to when the line goes on with its last sample. The filter is linear,
    // so each column is the response to one unit departure with zero input, run until it has died
    // away (the poles lie well inside the unit circle for the sigmas used here; the length grows
    // with sigma for any other).
    const int64_t tail = static_cast<int64_t>(std::ceil(40 * std::max(Sigma, 1.0))) + 64;
    std::vector<double> w(static_cast<size_t>(tail + 3)), y(static_cast<size_t>(tail + 6));
    for (int32_t j = 0; j < 3; ++j) {
        std::fill(w.begin(), w.end(), 0.0);
        std::fill(y.begin(), y.end(), 0.0);
        // w[0], w[1], w[2] stand for the causal values at n-3, n-2, n-1
        w[size_t(2 - j)] = 1;
        for (int64_t k = 3; k < tail + 3; ++k)
            w[size_t(k)] = -(fB1 * w[size_t(k - 1)] + fB2 * w[size_t(k - 2)] + fB3 * w[size_t(k - 3)]);
        for (int64_t k = tail + 2; k >= 2; --k)
            y[size_t(k)] = fB * fB * w[size_t(k)] - (fB1 * y[size_t(k + 1)] + fB2 * y[size_t(k + 2)] + fB3 * y[size_t(k + 3)]);
        // backward values at n-1, n, n+1
        fM[0][j] = y[2], fM[1][j] = y[3], fM[2][j] = y[4];
    }
}

void TIETriggsGauss::Line(double* Data, int32_t Count) const {
    if (Count <= 0) return;
    const int64_t n = Count;
    fW.resize(static_cast<size_t>(n));
    double* w = fW.data();
    const double start = Data[0] / fB;
    double w1 = start, w2 = start, w3 = start;
    for (int64_t k = 0; k < n; ++k) {
        w[k] = Data[k] - (fB1 * w1 + fB2 * w2 + fB3 * w3);
        w3 = w2, w2 = w1, w1 = w[k];
    }
    // steady state of the last sample: causal u, backward v
    const double u = Data[n - 1] / fB, v = Data[n - 1];
    const double d[3] = {w[n - 1] - u, (n >= 2 ? w[n - 2] : start) - u, (n >= 3 ? w[n - 3] : start) - u};
    double y0 = v, y1 = v, y2 = v;  // y[n-1], y[n], y[n+1]
    for (int32_t j = 0; j < 3; ++j) y0 += fM[0][j] * d[j], y1 += fM[1][j] * d[j], y2 += fM[2][j] * d[j];
    Data[n - 1] = y0;
    double a1 = y0, a2 = y1, a3 = y2;
    for (int64_t k = n - 2; k >= 0; --k) {
        const double yk = fB * fB * w[k] - (fB1 * a1 + fB2 * a2 + fB3 * a3);
        a3 = a2, a2 = a1, a1 = yk;
        Data[k] = yk;
    }
}

void TIETriggsGauss::Plane(float* Data, int32_t Width, int32_t Height) const {
    FilterPlane(*this, Data, Width, Height);
}

} // namespace imaging
