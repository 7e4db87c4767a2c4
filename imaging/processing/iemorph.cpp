/*
 * Warps the source by inverse mapping: each pixel of a new frame is located relative to the
 * control lines, and the weighted mean of their answers picks one source pixel to copy. Lines and
 * source pixels are gathered once; each frame then interpolates its own lines and compares them
 * with the source lines. The input bitmap is only read, and finished frames pass into the caller's
 * vector.
 */
#include "imaging/processing/iemorph.h"

#include <algorithm>
#include <cmath>

#include "imaging/container/iebitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

struct TVec {
    double x = 0, y = 0;
};
TVec operator+(TVec a, TVec b) { return {a.x + b.x, a.y + b.y}; }
TVec operator-(TVec a, TVec b) { return {a.x - b.x, a.y - b.y}; }
TVec operator*(TVec a, double k) { return {a.x * k, a.y * k}; }
double Dot(TVec a, TVec b) { return a.x * b.x + a.y * b.y; }
// A quarter turn that keeps the length, so a dot product with the result must be divided by that
// length to give pixels.
TVec Perp(TVec a) { return {-a.y, a.x}; }

// A source line with its direction, squared length and length.
struct TLine {
    TVec p, q, d;
    double length2 = 0, length = 0;
    TLine(TVec P, TVec Q) : p(P), q(Q), d(Q - P), length2(Dot(d, d)), length(std::sqrt(length2)) {}
};

} // namespace

void IEMorphSequence(TIEBitmap* Bitmap, std::span<const TIEMorphLine> SourceLines,
                     std::span<const TIEMorphLine> TargetLines, int32_t LineCount, int32_t Steps,
                     std::vector<std::unique_ptr<TIEBitmap>>& Frames) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (Steps < 2 || w < 1 || h < 1 || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    // A negative LineCount is raised to 0 before the cast; as size_t it would turn huge and let
    // all the given lines through.
    const size_t count = std::min({size_t(std::max(LineCount, 0)), SourceLines.size(), TargetLines.size()});
    std::vector<TLine> source, target;
    for (size_t i = 0; i < count; ++i) {
        const TIEMorphLine& s = SourceLines[i];
        const TIEMorphLine& t = TargetLines[i];
        source.emplace_back(TVec{double(s.x1), double(s.y1)}, TVec{double(s.x2), double(s.y2)});
        target.emplace_back(TVec{double(t.x1), double(t.y1)}, TVec{double(t.x2), double(t.y2)});
    }
    // The source pixels, read once: every frame samples any of them.
    std::vector<TRGB> pixels(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(y));
        std::copy(row, row + w, pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(w)));
    }

    for (int32_t k = 1; k < Steps; ++k) {
        // t stays strictly between 0 and 1: Steps = 4 gives 0.25, 0.5 and 0.75, so neither end
        // position gets a frame.
        const double t = double(k) / Steps;
        std::vector<TLine> lines;
        for (size_t i = 0; i < count; ++i)
            lines.emplace_back(source[i].p + (target[i].p - source[i].p) * t, source[i].q + (target[i].q - source[i].q) * t);
        auto frame = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<TRGB*>(frame->GetScanLine(y));
            for (int32_t x = 0; x < w; ++x) {
                const TVec X{double(x), double(y)};
                TVec sum;
                double weights = 0;
                for (size_t i = 0; i < count; ++i) {
                    const TLine& l = lines[i];
                    const TLine& s = source[i];
                    // A line whose ends meet has no direction to measure along.
                    if (l.length2 == 0 || s.length == 0) continue;
                    // u is the fraction along the line, v the signed distance from it. For line
                    // (0,0)-(10,0) and X = (5,2), u = 0.5 and v = 2; a source line (0,0)-(20,0)
                    // maps that to (10,2), so u stretches with the line and v does not.
                    const double u = Dot(X - l.p, l.d) / l.length2;
                    const double v = Dot(X - l.p, Perp(l.d)) / l.length;
                    const double dist = u <= 0 ? std::sqrt(Dot(X - l.p, X - l.p))
                                        : u >= 1 ? std::sqrt(Dot(X - l.q, X - l.q))
                                                 : std::fabs(v);
                    const TVec mapped = s.p + s.d * u + Perp(s.d) * (v / s.length);
                    // Longer and nearer lines pull harder; 0.001 keeps the weight finite for a
                    // pixel lying on the line.
                    const double weight = std::pow(std::pow(l.length, 0.75) / (0.001 + dist), 2);
                    sum = sum + (mapped - X) * weight;
                    weights += weight;
                }
                // With no usable line the displacement is zero and the pixel copies its own
                // position.
                const TVec d = weights > 0 ? TVec{sum.x / weights, sum.y / weights} : TVec{};
                // Adding 0.5 before truncating picks the nearest pixel; clamping before the
                // narrowing cast gives points outside the image an edge pixel.
                const int32_t sx = int32_t(std::clamp<int64_t>(platform::Trunc(x + d.x + 0.5), 0, w - 1));
                const int32_t sy = int32_t(std::clamp<int64_t>(platform::Trunc(y + d.y + 0.5), 0, h - 1));
                out[x] = pixels[size_t(sy) * size_t(w) + size_t(sx)];
            }
        }
        Frames.push_back(std::move(frame));
    }
}

} // namespace imaging
