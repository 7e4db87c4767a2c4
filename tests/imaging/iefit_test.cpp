#include "imaging/container/iefit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

TEST(Fit, FitSizeShrinksEnlargesAndFills) {
    struct Case { int sw, sh, bw, bh; bool enlarge, fill; TSize out; };
    for (const Case c : {Case{4000, 3000, 200, 200, false, false, {200, 150}},
                         Case{4000, 3000, 200, 200, false, true, {267, 200}},
                         Case{100, 50, 200, 200, false, false, {100, 50}},
                         Case{100, 50, 200, 200, true, false, {200, 100}},
                         Case{0, 0, 200, 200, true, false, {0, 0}},
                         Case{300, 300, 200, 200, false, false, {200, 200}},  // equal ratios: fit to the height
                         Case{3000, 4000, 150, 100, false, false, {75, 100}},
                         Case{5, 3, 4, 4, false, false, {4, 2}}}) {  // 2.4 rounds to 2
        EXPECT_EQ(IEFitSize(c.sw, c.sh, c.bw, c.bh, c.enlarge, c.fill), c.out) << c.sw << "x" << c.sh;
    }
}

TEST(Fit, FitRectCentresAndHonoursPercent) {
    EXPECT_EQ(IEFitRect(400, 100, 200, 200, 0, 0, false, true, false, true, 0, false), (TRect{0, 75, 200, 125}));
    EXPECT_EQ(IEFitRect(400, 100, 200, 200, 10, 20, false, true, true, true, 0, false), (TRect{10, 95, 210, 145}));
    // Fill makes the picture wider than the box: the negative offset is truncated toward zero.
    EXPECT_EQ(IEFitRect(301, 100, 100, 100, 0, 0, false, true, true, false, 0, true), (TRect{-100, 0, 201, 100}));
    // Zero sizes keep the corner and give an empty rectangle at the origin.
    EXPECT_EQ(IEFitRect(0, 10, 100, 100, 7, 8, true, true, true, true, 0, false), (TRect{7, 8, 0, 0}));
    // CanShrink false keeps an oversized picture as it is.
    EXPECT_EQ(IEFitRect(400, 100, 200, 200, 0, 0, false, false, false, false, 0, false), (TRect{0, 0, 400, 100}));
    // Percent 20: the width may exceed the box by 100/80 while the height still fits.
    EXPECT_EQ(IEFitRect(400, 100, 200, 200, 0, 0, false, true, false, false, 20, false), (TRect{0, 0, 250, 62}));  // 62.5 rounds to even
    // ... but not when the other side would then overflow its box: the height limits the scale.
    EXPECT_EQ(IEFitRect(400, 380, 200, 200, 0, 0, false, true, false, false, 20, false), (TRect{0, 0, 211, 200}));
}

TEST(Fit, AspectCoverRectCoversTheBoxCentred) {
    EXPECT_EQ(IEAspectCoverRect(TRect{0, 0, 200, 100}, 1, 1, 1000, 1000), (TRect{0, -50, 200, 150}));
    EXPECT_EQ(IEAspectCoverRect(TRect{10, 10, 110, 310}, 4, 3, 1000, 1000), (TRect{-140, 10, 260, 310}));
    // Negative edges are cut to 0 and the width to MaxWidth before covering.
    EXPECT_EQ(IEAspectCoverRect(TRect{-5, 0, 200, 100}, 2, 1, 100, 1000), (TRect{-50, 0, 150, 100}));
}

TEST(Fit, RectRelations) {
    EXPECT_EQ(IERectContainment(0, 0, 100, 100, 10, 10, 20, 20), 2);      // wholly inside
    EXPECT_EQ(IERectContainment(0, 0, 100, 100, -10, -10, 200, 200), 0);  // around it
    EXPECT_EQ(IERectContainment(0, 0, 100, 100, 200, 200, 300, 300), 0);  // outside
    EXPECT_EQ(IERectContainment(0, 0, 100, 100, 50, 50, 150, 60), 1);     // crosses the right edge
    EXPECT_EQ(IERectContainment(0, 0, 100, 100, 0, 0, 100, 100), 2);      // edges included
    EXPECT_TRUE(IERectsOverlap(150, 150, 100, 100, 0, 0, 100, 100));      // corners in any order, edges touch
    EXPECT_TRUE(IERectsOverlap(-10, -10, 200, 200, 0, 0, 100, 100));
    EXPECT_FALSE(IERectsOverlap(101, 0, 150, 50, 0, 0, 100, 100));
}

TEST(Fit, BezierPointsStartOneStepAlong) {
    const auto line = IEBezierCurvePoints({0, 0}, {10, 0}, {20, 0}, {30, 0}, 3);
    EXPECT_EQ(line, (std::vector<TIEPoint>{{10, 0}, {20, 0}, {30, 0}}));
    const auto curve = IEBezierCurvePoints({0, 0}, {0, 100}, {100, 100}, {100, 0}, 2);
    EXPECT_EQ(curve, (std::vector<TIEPoint>{{50, 75}, {100, 0}}));
    EXPECT_TRUE(IEBezierCurvePoints({0, 0}, {1, 1}, {2, 2}, {3, 3}, 0).empty());
}

TEST(Fit, FloorRoundsDown) {
    struct Case { long double in; int out; };
    for (const Case c : {Case{-0.5, -1}, Case{2.0, 2}, Case{2.7, 2}, Case{-2.0, -2}, Case{-2.1, -3}, Case{0, 0}})
        EXPECT_EQ(IEFloor(c.in), c.out) << static_cast<double>(c.in);
}

namespace {

// A picture as rows of letters; the operations below are the plain definitions of a turn and a mirror.
using Grid = std::vector<std::string>;

Grid MirrorLeftRight(Grid g) {
    for (auto& row : g) row = std::string(row.rbegin(), row.rend());
    return g;
}
Grid MirrorTopBottom(Grid g) { return Grid(g.rbegin(), g.rend()); }
Grid Rotate(const Grid& g, int degrees) {  // +90 counter-clockwise, -90 clockwise
    if (degrees == 0) return g;
    const size_t h = g.size(), w = g[0].size();
    Grid out(w, std::string(h, ' '));
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            if (degrees == 90) out[w - 1 - x][y] = g[y][x];
            else out[x][h - 1 - y] = g[y][x];
        }
    return out;
}
Grid Transpose(const Grid& g) { return MirrorLeftRight(Rotate(g, -90)); }

} // namespace

TEST(Fit, ExifOrientationStepsTurnEveryStoredFormUpright) {
    const Grid upright = {"abc", "def"};  // 3 x 2, as the viewer must show it
    // How a camera stores the upright picture for each orientation value.
    struct Case { int orientation; Grid stored; };
    const Case cases[] = {
        {1, upright},
        {2, MirrorLeftRight(upright)},
        {3, Rotate(Rotate(upright, 90), 90)},
        {4, MirrorTopBottom(upright)},
        {5, Transpose(upright)},
        {6, Rotate(upright, 90)},   // the camera was turned clockwise: the stored picture lies on its side
        {7, Rotate(Rotate(Transpose(upright), 90), 90)},
        {8, Rotate(upright, -90)},
        {0, upright},
        {9, upright},
    };
    for (const auto& c : cases) {
        const auto steps = IEExifOrientationSteps(c.orientation);
        Grid g = c.stored;
        if (steps.FlipVertical) g = MirrorTopBottom(g);
        g = Rotate(g, steps.RotateDegrees);
        if (steps.FlipHorizontal) g = MirrorLeftRight(g);
        EXPECT_EQ(g, upright) << "orientation " << c.orientation;
    }
    // Orientation 6 turns a 300 x 200 picture into 200 x 300: a quarter turn.
    EXPECT_EQ(IEExifOrientationSteps(6), (TIEExifOrientationSteps{false, -90, false}));
}
