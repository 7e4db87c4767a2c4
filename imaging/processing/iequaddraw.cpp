/*
 * Draws a picture into a four-cornered area by walking over the destination pixels and computing,
 * for each one, which source pixel lands there; this leaves no holes however the area is
 * stretched. The corners follow the source clockwise from its top left, and the functions that
 * make quads keep to that order. One turns a rectangle in space and projects it, the other derives
 * from the result a mirrored quad adjoining its lower edge. Drawing takes the nearest source pixel
 * and either blends it into the destination or stores it together with its alpha.
 */
#include "imaging/processing/iequaddraw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// The source read once into memory: rows are fetched in any order while the destination is written.
struct TSourcePixels {
    int32_t w = 0, h = 0;
    std::vector<TRGB> rgb;
    std::vector<uint8_t> alpha;  // empty: opaque

    explicit TSourcePixels(TIEBitmap* b) : w(b->GetWidth()), h(b->GetHeight()) {
        rgb.resize(size_t(w) * size_t(h));
        const bool is24 = b->GetPixelFormat() == TIEPixelFormat::ie24RGB;
        for (int32_t y = 0; y < h; ++y) {
            TRGB* out = rgb.data() + size_t(y) * size_t(w);
            if (is24) {
                const auto* row = reinterpret_cast<const TRGB*>(b->GetScanLine(y));
                std::copy(row, row + w, out);
            } else {
                // Other formats go through GetPixels, which gives a colour whatever the row
                // layout.
                for (int32_t x = 0; x < w; ++x) out[x] = b->GetPixels(x, y);
            }
        }
        if (TIEBitmap* a = b->AlphaChannelOpt()) {
            alpha.resize(size_t(w) * size_t(h));
            for (int32_t y = 0; y < h; ++y) std::copy_n(a->GetScanLine(y), w, alpha.data() + size_t(y) * size_t(w));
        }
    }
    // There is no range check here: the caller must have tested x and y, as IEPerspectiveDraw does
    // before it converts them.
    TRGB At(int32_t x, int32_t y) const { return rgb[size_t(y) * size_t(w) + size_t(x)]; }
    int32_t AlphaAt(int32_t x, int32_t y) const { return alpha.empty() ? 255 : alpha[size_t(y) * size_t(w) + size_t(x)]; }
};

// The weight k runs from 0 to 255 but is divided by 256, so full weight can stop one short: 0
// towards 255 with k = 255 gives 254.
uint8_t Blend(uint8_t dst, uint8_t src, int64_t k) { return uint8_t(dst + platform::Sar(k * (int64_t(src) - dst), 8)); }

// The lower bound is applied last and wins if the two are crossed: lo = 200 and hi = 100 give 200.
int64_t Limit(int64_t v, int32_t lo, int32_t hi) { return std::max<int64_t>(lo, std::min<int64_t>(hi, v)); }

} // namespace

void IEPerspectiveDraw(TIEBitmap* Dest, TIEBitmap* Source, const TIEQuadCoords& Quad, int32_t alphaMin,
                       int32_t alphaMax, bool mergeAlpha) {
    if (Dest == nullptr || Source == nullptr || Dest->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t dw = Dest->GetWidth(), dh = Dest->GetHeight();
    if (dw < 1 || dh < 1 || Source->GetWidth() < 1 || Source->GetHeight() < 1) return;
    const int32_t xs[4] = {Quad.x0, Quad.x1, Quad.x2, Quad.x3}, ys[4] = {Quad.y0, Quad.y1, Quad.y2, Quad.y3};
    const int32_t minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const int32_t minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    // A largest coordinate of -1 would make the divisor nx or ny below zero.
    if (maxX == -1 || maxY == -1 || Quad.x0 == Quad.x1 || Quad.y0 == Quad.y2) return;

    // The mapping of the unit square onto the quad, in coordinates normalised by the quad's extent.
    const double nx = double(maxX) + 1, ny = double(maxY) + 1;
    const double x0 = xs[0] / nx, x1 = xs[1] / nx, x2 = xs[2] / nx, x3 = xs[3] / nx;
    const double y0 = ys[0] / ny, y1 = ys[1] / ny, y2 = ys[2] / ny, y3 = ys[3] / ny;
    // Both sums are zero exactly when the corners form a parallelogram; the mapping is then affine
    // and needs no perspective terms g and h.
    const double sumX = x0 - x1 + x2 - x3, sumY = y0 - y1 + y2 - y3;
    double a, b, d, e, g, h;
    if (sumX == 0 && sumY == 0) {
        a = x1 - x0, b = x2 - x1, d = y1 - y0, e = y2 - y1, g = 0, h = 0;
    } else {
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double det = dx1 * dy2 - dy1 * dx2;
        if (det == 0) return;  // three corners on a line: no mapping
        g = (sumX * dy2 - sumY * dx2) / det;
        h = (sumY * dx1 - sumX * dy1) / det;
        a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, d = y1 - y0 + g * y1, e = y3 - y0 + h * y3;
    }
    const double c = x0, f = y0;
    // Its inverse, the adjugate.
    const double A = e - f * h, B = c * h - b, C = b * f - c * e;
    const double D = f * g - d, E = a - c * g, F = c * d - a * f;
    // The adjugate is the inverse times the determinant. That factor appears in numerator and
    // denominator alike and cancels in the division by den, so it is never computed.
    const double G = d * h - e * g, H = b * g - a * h, I = a * e - b * d;

    // Taken before the first write, so drawing cannot alter what is read, even if Dest and Source
    // are one bitmap.
    const TSourcePixels src(Source);
    // One negative bound switches off both the vertical fade and the limits.
    const bool ramp = alphaMin >= 0 && alphaMax >= 0;
    const bool topDown = Quad.y0 < Quad.y3;  // the source's first row is the upper one
    TIEBitmap* destAlpha = mergeAlpha ? nullptr : Dest->GetAlphaChannel();
    const int32_t fromX = std::max(minX, 0), toX = std::min(maxX, dw - 1);
    const int32_t fromY = std::max(minY, 0), toY = std::min(maxY, dh - 1);
    std::vector<uint8_t> alphaRow;
    for (int32_t y = fromY; y <= toY; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Dest->GetScanLine(y));
        // The buffer starts with the row's present alpha, so pixels that the quad misses keep
        // theirs when the row is written back.
        if (destAlpha != nullptr) alphaRow.assign(destAlpha->GetScanLine(y), destAlpha->GetScanLine(y) + dw);
        const double yn = y / ny;
        for (int32_t x = fromX; x <= toX; ++x) {
            const double xn = x / nx;
            double den = G * xn + H * yn + I;
            if (den == 0) den = 1;
            // The added half rounds to the nearest source index: 0.37 of 10 columns gives 4.2, so
            // column 4.
            const double fx = src.w * ((A * xn + B * yn + C) / den) + 0.5;
            const double fy = src.h * ((D * xn + E * yn + F) / den) + 0.5;
            // The negated comparisons also turn away NaN, and the test precedes the conversion to
            // int32_t, which is undefined for values out of range.
            if (!(fx >= 0) || !(fy >= 0) || fx >= src.w || fy >= src.h) continue;
            const auto sx = int32_t(fx), sy = int32_t(fy);
            const TRGB s = src.At(sx, sy);
            const int32_t sa = src.AlphaAt(sx, sy);
            TRGB& t = row[x];
            if (mergeAlpha) {
                int64_t k = std::min(255, sa);
                if (ramp) {
                    // Row 25 of 100 gives 63, or 192 when the source's first row is the upper one.
                    // The source alpha then caps the weight, and the limits come last, so alphaMin
                    // can lift it above the source alpha.
                    k = int64_t(sy) * 255 / src.h;
                    if (topDown) k = 255 - k;
                    k = Limit(std::min<int64_t>({k, sa, 255}), alphaMin, alphaMax);
                }
                t = TRGB{Blend(t.b, s.b, k), Blend(t.g, s.g, k), Blend(t.r, s.r, k)};
            } else {
                t = s;
                int64_t av = std::min(sa, 255);
                if (ramp) {
                    // Here the fade multiplies the source alpha instead of capping it: row 25 of
                    // 100 with topDown gives 0.75, and an alpha of 200 becomes 150.
                    double r = double(sy) / src.h;
                    if (topDown) r = 1 - r;
                    av = Limit(std::min<int64_t>({platform::Trunc(r * sa), sa, 255}), alphaMin, alphaMax);
                }
                alphaRow[size_t(x)] = platform::ClampByte(av);
            }
        }
        if (destAlpha != nullptr) std::copy(alphaRow.begin(), alphaRow.end(), destAlpha->GetScanLine(y));
    }
    // The channel may now hold values below 255, so it must not stay marked as full.
    if (destAlpha != nullptr) destAlpha->SetFull(false);
}

// Turns the rectangle about the vertical axis, then the horizontal one, and projects it with the
// eye at distance depth. Width 200, depth 500 and rotateY 60 put the right edge at 60 and the left
// at -42 from the centre, as the right side comes nearer. The translation is added before turning
// and taken off after projecting, so it moves the pivot and not the picture.
TIEQuadCoords IEProjectQuad(int32_t centerDestX, int32_t centerDestY, int32_t DrawWidth, int32_t DrawHeight,
                            double depth, int32_t translateX, int32_t translateY, double rotateX, double rotateY) {
    const double ry = rotateY * std::numbers::pi / 180, rx = rotateX * std::numbers::pi / 180;
    const double hw = DrawWidth / 2.0, hh = DrawHeight / 2.0;
    const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    int32_t out[4][2];
    for (int i = 0; i < 4; ++i) {
        double x = corners[i][0] + translateX, y = corners[i][1] + translateY, z = 0;
        // Held in xr because the next line still needs the old x; yr does the same for y.
        const double xr = std::sin(ry) * z + std::cos(ry) * x;
        z = std::cos(ry) * z - std::sin(ry) * x;
        x = xr;
        const double yr = std::cos(rx) * y - std::sin(rx) * z;
        z = std::sin(rx) * y + std::cos(rx) * z;
        y = yr;
        // A corner on the eye's plane has no projection: Trunc32 saturates what the division gives.
        const double px = x * depth / (depth + z), py = y * depth / (depth + z);
        out[i][0] = platform::Trunc32(centerDestX + px - translateX);
        out[i][1] = platform::Trunc32(centerDestY + py - translateY);
    }
    return TIEQuadCoords{out[0][0], out[0][1], out[1][0], out[1][1], out[2][0], out[2][1], out[3][0], out[3][1]};
}

// Mirrors the quad below its lower edge, each side by its own height. A left side from y0 = 0 to
// y3 = 100 becomes y0 = 200 and y3 = 100. Since y0 now lies below y3, IEPerspectiveDraw fades the
// picture away from the shared edge.
TIEQuadCoords IEReflectionQuad(const TIEQuadCoords& q) {
    // A projected corner may lie at either end of the range (on the eye's plane): the sums saturate.
    const auto sum = [](int64_t a, int64_t b) { return int32_t(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); };
    const int64_t t = std::abs(int64_t{q.y3} - q.y0), v = std::abs(int64_t{q.y2} - q.y1);
    return TIEQuadCoords{q.x0, sum(q.y3, t), q.x1, sum(q.y2, v), q.x2, sum(q.y1, v), q.x3, sum(q.y0, t)};
}

} // namespace imaging
