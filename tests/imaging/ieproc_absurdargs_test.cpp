// Processing operations given arguments no dialog offers: windows of INT_MAX, coefficients of 1e30,
// offsets at either end of the range, a corner on the eye's plane, empty pictures. None may crash,
// loop for ever or overflow (the sanitizers stop a test at the first overflow). A window reaching
// beyond the picture gives what the smallest such window gives: nothing changes where pixels without
// a full window are left alone.
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ielocalthreshold.h"
#include "imaging/processing/iemedian.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieskew.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

namespace {

constexpr int32_t kW = 26, kH = 21;

std::unique_ptr<TIEBitmap> Picture() {
    auto b = std::make_unique<TIEBitmap>(kW, kH, F::ie24RGB);
    uint32_t seed = 777;
    const auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) b->SetPixels_ie24RGB(x, y, TRGB{next(), uint8_t(x * 9), next()});
    return b;
}

// The pixels only: the padding at the end of a row is never written and may hold anything.
std::vector<uint8_t> Bytes(TIEBitmap& b) {
    std::vector<uint8_t> out;
    const int64_t used = (int64_t{b.GetWidth()} * b.GetBitCount() + 7) / 8;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanLine(y);
        out.insert(out.end(), row, row + used);
    }
    if (TIEBitmap* a = b.AlphaChannelOpt()) {
        const std::vector<uint8_t> alpha = Bytes(*a);
        out.insert(out.end(), alpha.begin(), alpha.end());
    }
    return out;
}

TIEBitmap* DrawnSource() {
    static const std::unique_ptr<TIEBitmap> source = [] {
        auto b = std::make_unique<TIEBitmap>(9, 7, F::ie24RGB);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 9; ++x) b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(20 * x), uint8_t(30 * y), 90});
        return b;
    }();
    return source.get();
}

using Run = std::function<void(TRovodErProc&)>;

struct Case {
    std::string name;
    Run absurd;
    // What the absurd arguments must give: the picture unchanged (empty), or the result of these
    // ordinary arguments.
    Run same;
};

const std::vector<Case>& Cases() {
    using M = TIEMedFilType;
    static const std::vector<Case> cases = {
        {"median window INT_MAX", [](TRovodErProc& p) { p.MedianFilter(INT_MAX, INT_MAX, 50, 50, 9, 0, M::mfMedianFilter); }, {}},
        {"median window INT_MAX wide", [](TRovodErProc& p) { p.MedianFilter(INT_MAX, 3, 50, 50, 9, 40, M::mfSharpen); }, {}},
        {"median edges, window INT_MAX high",
         [](TRovodErProc& p) { p.MedianFilter(3, INT_MAX, 50, 80, 9, 60, M::mfEdgeExtract); },
         [](TRovodErProc& p) { p.MedianFilter(3, kH + 1, 50, 80, 9, 60, M::mfEdgeExtract); }},
        {"Wallis window INT_MAX, deviation and limit INT_MAX",
         [](TRovodErProc& p) { p.WallisFilter(INT_MAX, INT_MAX, 50, INT_MAX, 5, 30, INT_MAX, false); }, {}},
        {"Wallis thresholding, window INT_MAX wide",
         [](TRovodErProc& p) { p.WallisFilter(INT_MAX, 10, INT_MIN, INT_MIN, 5, INT_MIN, INT_MIN, true); },
         [](TRovodErProc& p) { p.WallisFilter(1000, 10, INT_MIN, INT_MIN, 5, INT_MIN, INT_MIN, true); }},
        {"Maximum INT_MAX", [](TRovodErProc& p) { p.Maximum(INT_MAX); }, [](TRovodErProc& p) { p.Maximum(kW - 1); }},
        {"Closing INT_MAX", [](TRovodErProc& p) { p.Closing(INT_MAX); }, [](TRovodErProc& p) { p.Closing(kW - 1); }},
        {"Minimum INT_MIN", [](TRovodErProc& p) { p.Minimum(INT_MIN); }, {}},
        {"motion blur radius INT_MAX", [](TRovodErProc& p) { p.MotionBlur(30, INT_MAX, 2); },
         [](TRovodErProc& p) { p.MotionBlur(30, kW, 2); }},
        {"motion blur radius INT_MIN, sigma INT_MAX", [](TRovodErProc& p) { p.MotionBlur(-45, INT_MIN, INT_MAX); },
         [](TRovodErProc& p) { p.MotionBlur(-45, 1, INT_MAX); }},
        {"local threshold window INT_MAX, offset INT_MIN",
         [](TRovodErProc& p) { p.ConvertToBWLocalThreshold(INT_MAX, TIEThreshMode::ietMedian, INT_MIN); },
         [](TRovodErProc& p) { p.ConvertToBWLocalThreshold(2 * kW, TIEThreshMode::ietMedian, -1000); }},
        {"local threshold offset INT_MAX",
         [](TRovodErProc& p) { p.ConvertToBWLocalThreshold(5, TIEThreshMode::ietMean, INT_MAX); },
         [](TRovodErProc& p) { p.ConvertToBWLocalThreshold(5, TIEThreshMode::ietMean, 1000); }},
        {"reflection percentage INT_MIN", [](TRovodErProc& p) { p.Reflection(0, 255, INT_MIN); },
         [](TRovodErProc& p) { p.Reflection(0, 255, -100000); }},
        {"reflection percentage INT_MAX", [](TRovodErProc& p) { p.Reflection(INT_MIN, INT_MAX, INT_MAX); },
         [](TRovodErProc& p) { p.Reflection(INT_MIN, INT_MAX, 100000); }},
        {"radial stretch by 1e30", [](TRovodErProc& p) { p.RadialStretch(1e30, 0, 0, 1, 1e30, 0, 0, 1, -1e30, 0, 0, 1); },
         [](TRovodErProc& p) { p.RadialStretch(1e6, 0, 0, 1, 1e6, 0, 0, 1, -1e6, 0, 0, 1); }},
        // The reduced copy is 26 div 3 = 8 pixels wide.
        {"automatic enhancement, neighbourhood INT_MAX", [](TRovodErProc& p) { p.AutoRovodErhance1(8, 10, 20, INT_MAX); },
         [](TRovodErProc& p) { p.AutoRovodErhance1(8, 10, 20, 8); }},
        {"automatic enhancement, neighbourhood INT_MIN", [](TRovodErProc& p) { p.AutoRovodErhance1(8, 10, 20, INT_MIN); },
         [](TRovodErProc& p) { p.AutoRovodErhance1(8, 10, 20, -8); }},
        // A radius from about 1,600 up blurs with the same flat kernel; offsets stop at the picture's
        // size plus the blur's reach of 100 (26 + 100, 21 + 100).
        {"soft shadow radius 1e9, offsets INT_MAX and INT_MIN",
         [](TRovodErProc& p) { p.AddSoftShadow(1e9, INT_MAX, INT_MIN, true, 0x102030, 60); },
         [](TRovodErProc& p) { p.AddSoftShadow(2000, kW + 100, -(kH + 100), true, 0x102030, 60); }},
        {"soft shadow radius 10000 in place, offsets INT_MIN and INT_MAX",
         [](TRovodErProc& p) { p.AddSoftShadow(10000, INT_MIN, INT_MAX, false, 0x102030, 100); },
         [](TRovodErProc& p) { p.AddSoftShadow(2000, -kW, kH, false, 0x102030, 100); }},
        {"inner shadow radius 10000, offsets INT_MIN",
         [](TRovodErProc& p) { p.AddInnerShadow(10000, INT_MIN, INT_MIN, 0x405060); },
         [](TRovodErProc& p) { p.AddInnerShadow(5000, -(kW + 500), -(kH + 700), 0x405060); }},
    };
    return cases;
}

} // namespace

TEST(ProcAbsurdArguments, GiveWhatTheNearestSensibleArgumentsGive) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto image = Picture();
        auto expected = std::make_unique<TIEBitmap>(image.get());
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        c.absurd(*proc);
        if (c.same) {
            auto reference = TRovodErProc::CreateFromBitmap(expected.get());
            c.same(*reference);
        }
        EXPECT_EQ(image->GetPixelFormat(), expected->GetPixelFormat());
        EXPECT_EQ(Bytes(*image), Bytes(*expected));
    }
}

// A corner of the turned picture on the eye's plane projects to no point: the drawing and its
// reflection below must still stay within the numbers (what is drawn is not settled).
TEST(ProcAbsurdArguments, ProjectionWithACornerOnTheEyesPlane) {
    auto image = Picture();
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    // Turned by 90 degrees about the vertical axis, the right corners come forward by half the
    // drawn width (9 x 1.5 = 13 pixels): the depth of 6.5 puts them on the eye's plane.
    proc->ProjectDraw(DrawnSource(), 12, 6, 1.5, 6.5, 0, 0, 0, 90, 0, 200, false);
    proc->ProjectDraw(DrawnSource(), 12, 6, 1.5, 6.5, 0, 0, 0, 90, 0, 200, true);
    EXPECT_EQ(image->GetWidth(), kW);
}

// Every case on an empty picture, and the skew detection (which divided by the width): nothing
// happens, and the picture stays empty.
TEST(ProcAbsurdArguments, EmptyPicturesStayEmpty) {
    for (const F format : {F::ie24RGB, F::ie1g}) {
        TIEBitmap empty(0, 0, format);
        auto proc = TRovodErProc::CreateFromBitmap(&empty);
        for (const bool edges : {false, true})
            for (const int32_t resample : {0, 100}) {
                proc->SkewDetection(resample, 20, 0.5, edges);
                IESkewDetect(&empty, resample, 20, nullptr, nullptr, edges, 0.5);
            }
        for (const Case& c : Cases()) {
            SCOPED_TRACE(c.name);
            c.absurd(*proc);
            if (c.same) c.same(*proc);
            EXPECT_EQ(empty.GetWidth(), 0);
            EXPECT_EQ(empty.GetHeight(), 0);
        }
    }
}
