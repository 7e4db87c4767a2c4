// Scaled copies made for sharing show what their source shows: a transparent GIF's edge where the
// scaling leaves it at least half opaque, in the colours of what shows.
#include "app/viewer/preparedphotos.h"

#include "imaging/container/iebitmap.h"
#include "imaging/giffixture.h"
#include "imaging/io/ieio.h"

#include "app/viewer/picturefolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

using imaging::TIEBitmap;
using imaging::TRGB;

class SharedGifEdge : public apptest::TPictureFolder {};

// A logo on a transparent GIF: a red disc, its ground transparent over a green entry of the table
// (the colour a reader gives the hidden pixels). Shared at half size, the disc keeps the pixels the
// scaling leaves at least half opaque, as a resized copy does, and its edge stays red: the hidden
// green does not bleed into it. Every pixel below full alpha was dropped (a ragged edge, a quarter of the
// disc here), and weighted evenly with the hidden pixels the edge turned greenish.
TEST_F(SharedGifEdge, ATransparentGifKeepsItsEdge) {
    constexpr int32_t W = 96, H = 96;
    const auto inside = [](int32_t x, int32_t y) {
        const double dx = x + 0.5 - 48, dy = y + 0.5 - 48;
        return dx * dx + dy * dy <= 36.0 * 36.0;
    };
    gif_test::TFileLayout f;
    f.Width = W;
    f.Height = H;
    f.GlobalTable = {TRGB{0, 0, 220}, TRGB{0, 255, 0}};  // red, green
    gif_test::TFrameLayout frame;
    frame.Width = W;
    frame.Height = H;
    frame.Bits = 2;
    frame.Transparent = 1;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) frame.Indexes.push_back(inside(x, y) ? 0 : 1);
    f.Frames = {frame};
    const std::string bytes = gif_test::Build(f);
    const QString logo = Path(QStringLiteral("logo.gif"));
    {
        QFile out(logo);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }
    auto prepared = app::PreparePhotos({logo}, 48);
    ASSERT_EQ(prepared->Count(), 1);
    ASSERT_TRUE(prepared->Strings(0).endsWith(QStringLiteral(".gif")));
    TIEBitmap copy;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&copy);
    io->LoadFromFile(prepared->Strings(0).toStdString());
    ASSERT_FALSE(io->GetAborting());
    ASSERT_EQ(std::pair(copy.GetWidth(), copy.GetHeight()), std::pair(48, 48));
    ASSERT_TRUE(copy.HasAlphaChannel());
    copy.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
    // What shows at half size: the pixels whose place in the source lies in the disc (the scaling maps
    // the corner pixels onto each other, each copy pixel onto 95 / 47 times its own place), those
    // well inside or outside the edge without fail.
    int32_t expected = 0, shown = 0, offColour = 0, misplaced = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const double dx = x * 95.0 / 47 + 0.5 - 48, dy = y * 95.0 / 47 + 0.5 - 48;
            const double edge = std::sqrt(dx * dx + dy * dy) - 36;  // in source pixels, inside below 0
            const bool shows = copy.GetAlpha(x, y) == 255;
            expected += edge <= 0;
            shown += shows;
            misplaced += (edge < -1.5 && !shows) || (edge > 1.5 && shows);
            const TRGB c = copy.GetPixels(x, y);  // red rings a little past its level at the edge
            if (shows && (c.r < 200 || c.g > 16 || c.b > 16)) ++offColour;
        }
    EXPECT_EQ(misplaced, 0);
    EXPECT_NEAR(shown, expected, expected / 50) << "of " << expected;
    EXPECT_EQ(offColour, 0);
}

} // namespace
