// Rank filters, isolated-pixel removal and the noise fill filter.
#include "imaging/processing/iemorphology.h"
#include "imaging/processing/ienoisefill.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// '#' is a set (white) bit.
std::unique_ptr<TIEBitmap> Bits(const std::vector<std::string>& rows) {
    auto b = std::make_unique<TIEBitmap>(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()),
                                         TIEPixelFormat::ie1g);
    for (int32_t y = 0; y < b->GetHeight(); ++y)
        for (int32_t x = 0; x < b->GetWidth(); ++x) b->SetPixels_ie1g(x, y, rows[y][x] == '#');
    return b;
}

std::vector<std::string> Rows(TIEBitmap& b) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        std::string r;
        for (int32_t x = 0; x < b.GetWidth(); ++x) r += b.GetPixels_ie1g(x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> Apply(const std::vector<std::string>& in, const std::function<void(TRovodErProc&)>& op) {
    auto b = Bits(in);
    auto proc = TRovodErProc::CreateFromBitmap(b.get());
    op(*proc);
    return Rows(*b);
}

} // namespace

TEST(RankFilters, OneBitTable) {
    const std::vector<std::string> dot = {".....", ".....", "..#..", ".....", "....."};
    const std::vector<std::string> corner = {"#....", ".....", "....."};
    const std::vector<std::string> blobs = {
        "###.....#", "###.....#", "###...#..", ".........",
    };
    struct Case {
        const char* name;
        std::vector<std::string> in;
        std::function<void(TRovodErProc&)> op;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"max 0", dot, [](TRovodErProc& p) { p.Maximum(0); }, dot},
        {"max -3", dot, [](TRovodErProc& p) { p.Maximum(-3); }, dot},
        {"max 1", dot, [](TRovodErProc& p) { p.Maximum(1); }, {".....", ".###.", ".###.", ".###.", "....."}},
        {"max 1 clipped", corner, [](TRovodErProc& p) { p.Maximum(1); }, {"##...", "##...", "....."}},
        {"min 1", {"####", "####", "####"}, [](TRovodErProc& p) { p.Minimum(1); }, {"####", "####", "####"}},
        // Opening keeps only white areas holding a whole 3 x 3 square.
        {"opening", blobs, [](TRovodErProc& p) { p.Opening(1); },
         {"###......", "###......", "###......", "........."}},
        // Closing fills black areas smaller than the square.
        {"closing", {"#########", "##.######", "#########", "###...###", "###...###", "###...###"},
         [](TRovodErProc& p) { p.Closing(1); },
         {"#########", "#########", "#########", "###...###", "###...###", "###...###"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Apply(c.in, c.op), c.out) << c.name;
}

TEST(RankFilters, ColourTiesAndRectangle) {
    // Two neighbours of the same grey level: the first in scan order gives its colour.
    TIEBitmap b(3, 3, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) b.SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
    const TRGB first{0, 0, 100};  // red 100
    b.SetPixels_ie24RGB(2, 0, first);
    const TRGB sameGrey{0, 30, 0};  // green 30
    ASSERT_EQ(IERGBToGray(first), 21);
    ASSERT_EQ(IERGBToGray(sameGrey), 21);
    b.SetPixels_ie24RGB(0, 2, sameGrey);
    b.SetPixels_ie24RGB(2, 2, TRGB{100, 10, 31});  // another colour of grey (31*21+10*71+800)/100 = 21
    ASSERT_EQ(IERGBToGray(b.GetPixels_ie24RGB(2, 2)), 21);
    auto proc = TRovodErProc::CreateFromBitmap(&b);
    proc->SetAutoUndo(true);
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    proc->Maximum(1);
    EXPECT_EQ(proc->GetUndoCaptions(0), "Maximum 1");
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 1), first);
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 2), sameGrey);  // its window starts at row 1: (0, 2) comes first
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports[0], 28);  // Trunc(1 x 100 / 3.5)

    // Only the rectangle is read and written.
    auto wide = Bits({"#....", "....."});
    IEMorphology(wide.get(), 1, TIEMorphOp::Maximum, 2, 0, 5, 2, nullptr, nullptr);
    EXPECT_EQ(Rows(*wide), (std::vector<std::string>{"#....", "....."}));
    IEMorphology(wide.get(), 1, TIEMorphOp::Maximum, 0, 0, 2, 1, nullptr, nullptr);
    EXPECT_EQ(Rows(*wide), (std::vector<std::string>{"##...", "....."}));
}

// Grey weights that sum above 100 give levels above 255: they count as 255, never wrapped to a
// dark level (white would lose to a mid grey).
TEST(RankFilters, GreyLevelsAboveAByteCountAsTheBrightest) {
    TIERovodErGlobalSettings* s = GlobalSettingsInstance();
    const int32_t saved[3] = {s->RedToGrayCoef, s->GreenToGrayCoef, s->BlueToGrayCoef};
    s->RedToGrayCoef = s->GreenToGrayCoef = s->BlueToGrayCoef = 60;
    TIEBitmap b(3, 1, TIEPixelFormat::ie24RGB);
    const TRGB white{255, 255, 255}, grey{122, 122, 122}, black{0, 0, 0};  // 459 (203 wrapped), 219, 0
    b.SetPixels_ie24RGB(0, 0, white);
    b.SetPixels_ie24RGB(1, 0, grey);
    b.SetPixels_ie24RGB(2, 0, black);
    auto proc = TRovodErProc::CreateFromBitmap(&b);
    proc->Maximum(1);
    s->RedToGrayCoef = saved[0], s->GreenToGrayCoef = saved[1], s->BlueToGrayCoef = saved[2];
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), white);
    EXPECT_EQ(b.GetPixels_ie24RGB(2, 0), grey);
}

TEST(RemoveIsolatedPixels, CountsTable) {
    const std::vector<std::string> in = {"#.....", "......", "..##..", "......", ".....#"};
    struct Case {
        int32_t noise, count;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {1, 1, {"......", "......", "..##..", "......", "......"}},
        {1, 2, {"......", "......", "......", "......", "......"}},
        {1, 9, {"......", "......", "......", "......", "......"}},
        {1, -1, in},
        {1, 0, in},
        // Black noise: every black pixel has black neighbours.
        {0, 1, in},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Apply(in, [&](TRovodErProc& p) { p.RemoveIsolatedPixels(c.noise, c.count); }), c.out)
            << c.noise << " " << c.count;
    // With 9 every black pixel turns white.
    EXPECT_EQ(Apply(in, [](TRovodErProc& p) { p.RemoveIsolatedPixels(0, 9); }),
              (std::vector<std::string>(5, "######")));
}

TEST(NoiseFill, DecisionTables) {
    // A full ring fills either way; an empty ring fills neither; the ON table needs n > 5 or n = 5
    // with two corners; a ring of two separate groups never fills with the connectivity check.
    EXPECT_TRUE(IENoiseFillDecision(0xFF, 3, true, true, true));
    EXPECT_TRUE(IENoiseFillDecision(0x00, 3, false, true, true));  // OFF: all clear
    EXPECT_FALSE(IENoiseFillDecision(0x01, 3, false, true, true));
    EXPECT_FALSE(IENoiseFillDecision(0x00, 3, true, true, true));
    EXPECT_TRUE(IENoiseFillDecision(0b00111111, 3, true, true, true));   // six in a row
    EXPECT_FALSE(IENoiseFillDecision(0b00011111, 3, true, true, true));  // five, but three corners
    EXPECT_FALSE(IENoiseFillDecision(0b00001111, 3, true, true, true));  // four
    // Five set, two corners (0 and 2 of 0, 2, 4, 6): positions 7, 0, 1, 2, 3.
    EXPECT_TRUE(IENoiseFillDecision(0b10001111, 3, true, true, true));
    EXPECT_FALSE(IENoiseFillDecision(0b01110111, 3, true, true, true));  // two groups
    EXPECT_TRUE(IENoiseFillDecision(0b01110111, 3, true, false, true));
    // Strict OFF fill: all clear, or five clear with two clear corners... as counted on the clear bits.
    EXPECT_FALSE(IENoiseFillDecision(0b00000011, 3, false, true, true));
    EXPECT_TRUE(IENoiseFillDecision(0b00000011, 3, false, true, false));
}

TEST(NoiseFill, SpecksHolesAndBorder) {
    const std::vector<std::string> speck = {".......", ".......", "...#...", ".......", "#......"};
    EXPECT_EQ(Apply(speck, [](TRovodErProc& p) { p.RemoveNoise(1, false); }),
              (std::vector<std::string>{".......", ".......", ".......", ".......", "#......"}));
    const std::vector<std::string> hole = {"#######", "#######", "###.###", "#######", "#######"};
    // One pass is an OFF pass only: the hole stays.
    EXPECT_EQ(Apply(hole, [](TRovodErProc& p) { p.RemoveNoise(1, false); }), hole);
    EXPECT_EQ(Apply(hole, [](TRovodErProc& p) { p.RemoveNoise(2, false); }), (std::vector<std::string>(5, "#######")));
    // A hole with six set neighbours in one group fills; a thin stroke survives.
    const std::vector<std::string> notch = {".......", "..###..", "..#.#..", "...#...", "......."};
    EXPECT_EQ(Apply(notch, [](TRovodErProc& p) { p.RemoveNoise(2, false); })[2], "..###..");
    const std::vector<std::string> stroke = {"........", ".######.", "........"};
    EXPECT_EQ(Apply(stroke, [](TRovodErProc& p) { p.RemoveNoise(5, false); }), stroke);
    // Inverted: black specks go.
    const std::vector<std::string> dark = {"#######", "#######", "###.###", "#######", "######."};
    EXPECT_EQ(Apply(dark, [](TRovodErProc& p) { p.RemoveNoise(1, true); }),
              (std::vector<std::string>{"#######", "#######", "#######", "#######", "######."}));
    // Zero iterations: nothing, not even an undo entry.
    auto b = Bits(speck);
    auto proc = TRovodErProc::CreateFromBitmap(b.get());
    proc->SetAutoUndo(true);
    proc->RemoveNoise(0, false);
    EXPECT_EQ(proc->GetUndoCount(), 0);
    EXPECT_EQ(Rows(*b), speck);
    proc->RemoveNoise(3, false);
    EXPECT_EQ(proc->GetUndoCaptions(0), "RemoveNoise");
    // Tiny pictures have no interior.
    auto tiny = Bits({"#.", ".#"});
    IENoiseFillFilter(tiny.get(), true, true, 5, 3, true);
    EXPECT_EQ(Rows(*tiny), (std::vector<std::string>{"#.", ".#"}));
}
