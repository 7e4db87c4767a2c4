// A scaled copy of an animation stored as changed regions (what most writers store: each frame only
// the rectangle that changes, transparent where it keeps what is shown) shows at every frame what
// its source shows then, at the copy's scale: no trail behind a moving sprite, no seam between the
// parts of a growing bar. The copy of such an animation into a format of pages holds its frames as
// they are shown, and a copy of more pictures than its format or its file's size allows is refused
// before any picture is decoded. The pixels a copy decodes are charged at their depth as the file
// stores them, and pictures that unpack to more than the file's bytes can hold are refused; a long
// recording is copied however much work composing and scaling its frames makes.
#include "app/copyresize/copybudget.h"
#include "app/copyresize/scaledcopy.h"
#include "app/copyresize/scaledscreen.h"
#include "app/copyresize/transparentscale.h"
#include "copyfixture.h"
#include "imaging/dicomfixture.h"
#include "imaging/giffixture.h"
#include "imaging/j2kfixture.h"
#include "imaging/magickoracle.h"

#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifblocks.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using copytest::Contents;
using imaging::TIEBitmap;
using imaging::TRGB;
using imaging::TRovodErIO;

const TRGB kWhite{255, 255, 255}, kRed{0, 0, 255}, kBlue{255, 0, 0}, kBlack{0, 0, 0};
constexpr uint8_t kWhiteIndex = 0, kRedIndex = 1, kBlueIndex = 2, kBlackIndex = 3, kClear = 4;

void WriteBytes(const QString& Path, const std::string& Bytes) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(Bytes.data(), qint64(Bytes.size())), qint64(Bytes.size()));
}

// A 96 x 48 screen with white, red, blue, black and a fifth entry used as the transparent one, in a
// table of 256 entries (the copy's frames have as many, for the colours of the scaled edges).
gif_test::TFileLayout Screen() {
    gif_test::TFileLayout f;
    f.Width = 96;
    f.Height = 48;
    f.GlobalTable = {kWhite, kRed, kBlue, kBlack};
    f.GlobalTable.resize(256, kWhite);
    f.Loop = 0;
    return f;
}

// A frame of Width x Height at Left, Top whose pixels Pixel(x, y) gives.
gif_test::TFrameLayout Frame(int Left, int Top, int Width, int Height, int Disposal,
                             const std::function<uint8_t(int, int)>& Pixel) {
    gif_test::TFrameLayout frame;
    frame.Left = Left, frame.Top = Top, frame.Width = Width, frame.Height = Height;
    frame.Disposal = Disposal;
    frame.Delay = 5 + Left % 7;
    frame.Transparent = kClear;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) frame.Indexes.push_back(Pixel(x, y));
    return frame;
}

// A red ball moving right over a white page, 6 pixels a frame, as optimising writers store it: each
// frame covers the old and the new place; the part the ball keeps is transparent.
std::string MovingBall() {
    gif_test::TFileLayout f = Screen();
    f.Frames.push_back(Frame(0, 0, 96, 48, 1, [](int x, int y) {
        return x < 12 && y >= 18 && y < 30 ? kRedIndex : kWhiteIndex;
    }));
    for (int i = 1; i < 8; ++i)
        f.Frames.push_back(Frame(6 * (i - 1), 18, 18, 12, 1, [](int x, int) {
            return x < 6 ? kWhiteIndex : x < 12 ? kClear : kRedIndex;
        }));
    return gif_test::Build(f);
}

// A red bar growing over a transparent screen, each frame the new part alone.
std::string GrowingBar() {
    gif_test::TFileLayout f = Screen();
    for (int i = 0; i < 8; ++i) f.Frames.push_back(Frame(12 * i, 8, 12, 32, 1, [](int, int) { return kRedIndex; }));
    return gif_test::Build(f);
}

// A blue square crossing a transparent screen, each frame cleared to the background after it.
std::string ClearedSprite() {
    gif_test::TFileLayout f = Screen();
    for (int i = 0; i < 6; ++i)
        f.Frames.push_back(Frame(16 * i, 16 * (i % 2), 16, 16, 2, [](int x, int) { return x < 12 ? kBlueIndex : kClear; }));
    return gif_test::Build(f);
}

// Red squares drawn over a black page, each taken away again (restore previous) before the next.
std::string RestoredSquares() {
    gif_test::TFileLayout f = Screen();
    f.Frames.push_back(Frame(0, 0, 96, 48, 1, [](int, int) { return kBlackIndex; }));
    for (int i = 0; i < 5; ++i)
        f.Frames.push_back(Frame(18 * i, 4 * i, 16, 16, 3, [](int x, int y) { return x + y < 20 ? kRedIndex : kClear; }));
    return gif_test::Build(f);
}

// Triangles over a checkered page, each in a local table of two entries (a colour and the transparent
// one; black and white in one of them), left in place (disposal none) or taken away again (restore
// previous). The copy's frames show the page's colours as well as the triangle's.
std::string TwoEntryTables() {
    gif_test::TFileLayout f = Screen();
    f.Frames.push_back(Frame(0, 0, 96, 48, 1, [](int x, int y) { return (x / 16 + y / 16) % 2 ? kWhiteIndex : kBlueIndex; }));
    const TRGB yellow{0, 255, 255};
    for (int i = 0; i < 5; ++i) {
        gif_test::TFrameLayout triangle = Frame(16 * i, 4 * i, 20, 20, i % 2 ? 3 : 1, [](int x, int y) { return x + y < 24 ? 0 : 1; });
        triangle.LocalTable = i == 1 ? std::vector<TRGB>{kBlack, kWhite} : std::vector<TRGB>{i % 2 ? kRed : yellow, kBlack};
        triangle.Transparent = 1;
        triangle.Bits = 1;
        f.Frames.push_back(triangle);
    }
    return gif_test::Build(f);
}

// Frames of every disposal (0 to 3) and transparency, touching the screen's edges, over a screen
// that frames larger than it widen twice, in a table of black and white (the composed screen is
// bilevel) or of colours.
std::string EveryDisposal(bool BlackWhite) {
    gif_test::TFileLayout f = Screen();
    f.Width = 60, f.Height = 30;
    if (BlackWhite) f.GlobalTable = {kBlack, kWhite};
    const uint8_t ink = BlackWhite ? 0 : kRedIndex, paper = BlackWhite ? 1 : kWhiteIndex, clear = BlackWhite ? 1 : kClear;
    const auto frame = [&](int Left, int Top, int Width, int Height, int Disposal, bool Transparent) {
        gif_test::TFrameLayout fr = Frame(Left, Top, Width, Height, Disposal, [&](int x, int y) {
            return (x * 3 + y * 5) % 7 < 2 ? clear : (x + y) % 4 == 0 ? ink : x % 3 == 0 && !BlackWhite ? kBlueIndex : paper;
        });
        if (!Transparent) fr.Transparent.reset();
        else if (BlackWhite) fr.Transparent = clear;
        if (BlackWhite) fr.Bits = 1;
        return fr;
    };
    f.Frames.push_back(frame(10, 5, 30, 20, 1, true));   // smaller than the screen: transparent around it
    f.Frames.push_back(frame(0, 0, 12, 9, 0, false));    // at the top left corner
    f.Frames.push_back(frame(48, 21, 12, 9, 2, true));   // at the bottom right corner, cleared after
    f.Frames.push_back(frame(20, 0, 8, 30, 3, false));   // top to bottom, restored after
    f.Frames.push_back(frame(20, 10, 16, 8, 3, true));   // restored again, over what the last restored
    f.Frames.push_back(frame(0, 0, 90, 12, 1, true));    // widens the screen
    f.Frames.push_back(frame(5, 5, 3, 3, 2, false));
    f.Frames.push_back(frame(0, 0, 40, 44, 1, true));    // and again, higher
    f.Frames.push_back(frame(89, 43, 1, 1, 1, false));   // its last pixel
    f.Frames.push_back(frame(30, 20, 10, 10, 0, true));
    return gif_test::Build(f);
}

// A frame of Width x Height at Left, Top all of one index, without transparency.
gif_test::TFrameLayout Solid(int Left, int Top, int Width, int Height, uint8_t Index) {
    gif_test::TFrameLayout frame;
    frame.Left = Left, frame.Top = Top, frame.Width = Width, frame.Height = Height;
    frame.Indexes.assign(size_t(Width) * Height, Index);
    return frame;
}

// A grey gradient over a screen of Width x Height (Transparent: with a transparent hole), then Dots
// red pixels at its top left and bottom right corners in turn, each of Disposal: after a dot of
// disposal 2 or 3, a frame changes both corners.
std::string CornerDots(int Width, int Height, int Dots, int Disposal, bool Transparent = false) {
    gif_test::TFileLayout f = Screen();
    f.Width = Width, f.Height = Height;
    f.GlobalTable = gif_test::Greys(256);
    f.GlobalTable[255] = kRed;
    gif_test::TFrameLayout gradient = Solid(0, 0, Width, Height, 0);
    gradient.Disposal = 1;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) gradient.Indexes[size_t(y) * Width + x] = uint8_t((x + y) * 253 / (Width + Height - 2));
    if (Transparent) {
        gradient.Transparent = 254;
        for (int y = Height / 3; y < Height / 2; ++y)
            for (int x = Width / 3; x < Width / 2; ++x) gradient.Indexes[size_t(y) * Width + x] = 254;
    }
    f.Frames.push_back(gradient);
    for (int i = 0; i < Dots; ++i) {
        f.Frames.push_back(i % 2 ? Solid(Width - 1, Height - 1, 1, 1, 255) : Solid(0, 0, 1, 1, 255));
        f.Frames.back().Disposal = Disposal;
        f.Frames.back().Delay = 3 + i % 4;
    }
    return gif_test::Build(f);
}

// Count frames of one row across a screen of Width x Height, one pixel longer than the screen it
// finds (Both: rows and columns in turn), so that every frame widens it; the background black.
std::string Widening(int Width, int Height, int Count, bool Both) {
    gif_test::TFileLayout f = Screen();
    f.Width = Width, f.Height = Height;
    f.Background = kBlackIndex;
    for (int i = 0; i < Count; ++i) {
        const auto ink = uint8_t(kRedIndex + i % 2);
        if (Both && i % 2)
            f.Frames.push_back(Solid(97 * i % Width, 0, 1, Height + 1, ink)), ++Height;
        else
            f.Frames.push_back(Solid(0, 53 * i % Height, Width + 1, 1, ink)), ++Width;
        f.Frames.back().Delay = 5;
    }
    return gif_test::Build(f);
}

// The screen of every frame of an animation, kept scaled from frame to frame where each changes
// it, is pixel for pixel (colour and alpha) the frame composed and scaled whole, as copies scaled
// each frame before: shrunk by a half or by other factors, kept at its size, or enlarged. A frame
// that changes a little of the screen is scaled where it changes it alone. Screens that frames
// widen are scaled by one factor, on the largest screen: the frame composed as the screen stood when
// the copy last grew on that side (or the screen reached the largest), the pixels of that edge
// repeated past it, scaled whole and cut to the screen at the copy's scale.
TEST(ScaledScreen, EveryFrameIsItsWholeScreenScaled) {
    const copytest::TImagingInUse imaging;
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"ball", MovingBall()},       {"bar", GrowingBar()},       {"sprite", ClearedSprite()},
        {"restored", RestoredSquares()}, {"twotables", TwoEntryTables()}, {"disposals", EveryDisposal(false)},
        {"bilevel", EveryDisposal(true)}, {"corners2", CornerDots(60, 40, 6, 2)},
        {"corners3", CornerDots(60, 40, 6, 3, true)}, {"widerows", Widening(40, 30, 9, false)},
        {"wideboth", Widening(40, 30, 12, true)},
    };
    for (const auto& c : cases)
        for (const double factor : {0.5, 0.37, 1.0, 1.7}) {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(factor));
            platform::TMemoryStream bytes = gif_test::Stream(c.Bytes), again = gif_test::Stream(c.Bytes);
            imaging::TGIFFrameReader played(bytes), composed(again);
            const auto at = [factor](platform::TSize Size) {
                return platform::TSize{std::max(1, int(Size.cx * factor + 0.5)), std::max(1, int(Size.cy * factor + 0.5))};
            };
            const platform::TSize largest = played.Screens().back(), grid = at(largest);
            app::TScaledScreen screen(played, imaging::TResampleFilter::rfLanczos3, grid);
            TIEBitmap kept;
            kept.Allocate(grid.cx, grid.cy, imaging::TIEPixelFormat::ie24RGB);
            int64_t parts = 0, wholes = 0;
            platform::TSize edge{}, grown{};
            for (int i = 0; i < played.Count(); ++i) {
                SCOPED_TRACE(i);
                imaging::TIOParamsVals params, wholeParams;
                bool aborting = false;
                imaging::TProgressRec progress;
                progress.Aborting = &aborting;
                played.Play(i, params, progress);
                ASSERT_FALSE(aborting);
                const platform::TSize target = at(played.Screen()), screenNow = played.Screen();
                if (target.cx > grown.cx || screenNow.cx >= largest.cx) edge.cx = screenNow.cx;
                if (target.cy > grown.cy || screenNow.cy >= largest.cy) edge.cy = screenNow.cy;
                grown = {std::max(grown.cx, target.cx), std::max(grown.cy, target.cy)};
                std::vector<app::TScreenPart> scaledParts;
                screen.Scale(target, scaledParts);
                for (const app::TScreenPart& p : scaledParts) {
                    const platform::TRect& area = p.Area;
                    TIEBitmap& part = *p.Pixels;
                    ASSERT_LE(area.Right, target.cx);
                    ASSERT_LE(area.Bottom, target.cy);
                    const int64_t pixels = int64_t{area.Right - area.Left} * (area.Bottom - area.Top);
                    (pixels == int64_t{target.cx} * target.cy ? wholes : parts) += pixels;
                    for (int y = area.Top; y < area.Bottom; ++y)
                        for (int x = area.Left; x < area.Right; ++x) {
                            kept.SetPixels_ie24RGB(x, y, part.GetPixels(x - area.Left, y - area.Top));
                            kept.GetAlphaChannel()->GetScanLine(y)[x] = part.GetAlpha(x - area.Left, y - area.Top);
                        }
                }

                TIEBitmap frame, whole;
                composed.Compose(i, frame, wholeParams, progress);
                ASSERT_FALSE(aborting);
                frame.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
                ASSERT_TRUE(frame.HasAlphaChannel());
                whole.Allocate(largest.cx, largest.cy, imaging::TIEPixelFormat::ie24RGB);
                for (int y = 0; y < largest.cy; ++y)
                    for (int x = 0; x < largest.cx; ++x) {
                        const int fx = std::min(x, edge.cx - 1), fy = std::min(y, edge.cy - 1);
                        const bool on = fx < frame.GetWidth() && fy < frame.GetHeight();
                        whole.SetPixels_ie24RGB(x, y, on ? frame.GetPixels(fx, fy) : wholeParams.GIF_Background);
                        whole.GetAlphaChannel()->GetScanLine(y)[x] = on ? frame.GetAlpha(fx, fy) : 255;
                    }
                app::ScaleByWhatShows(whole, grid.cx, grid.cy, imaging::TResampleFilter::rfLanczos3);
                int wrong = 0;
                for (int y = 0; y < target.cy; ++y)
                    for (int x = 0; x < target.cx; ++x)
                        if ((kept.GetPixels(x, y) != whole.GetPixels(x, y) || kept.GetAlpha(x, y) != whole.GetAlpha(x, y)) &&
                            ++wrong <= 3)
                            ADD_FAILURE() << "pixel " << x << "," << y;
                ASSERT_EQ(wrong, 0);
            }
            EXPECT_GT(parts, 0);  // some frames were scaled by parts
        }
}

// Frame Index of a GIF as it is shown (composed on the screen), with its delay.
void Shown(const QString& Path, int Index, TIEBitmap& Bitmap, int& Delay) {
    auto io = TRovodErIO::CreateFromBitmap(&Bitmap);
    io->Params().SetGIF_ImageIndex(Index);
    io->LoadFromFile(Path.toStdString());
    EXPECT_FALSE(io->GetAborting()) << Index;
    Delay = io->Params().GIF_DelayTime;
}

// The pixels of a 48 x 24 copied frame that do not show what the frame scaled shows: seen where
// it is seen (alpha from 128), in about the same colour. The first three are named.
int PixelsNotShownAlike(TIEBitmap& got, TIEBitmap& wanted) {
    int wrong = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool shown = wanted.GetAlpha(x, y) >= 128;
            bool same = (got.GetAlpha(x, y) == 255) == shown;
            if (same && shown) {
                const TRGB a = got.GetPixels(x, y), b = wanted.GetPixels(x, y);
                same = std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
            }
            if (!same && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
        }
    return wrong;
}

class ScaledAnimationTest : public copytest::CopyFolderTest {};

// Every frame of the copy, as a viewer composes it, is the source's composed frame scaled: the same
// pixels shown and transparent, and the same colours but for the palette's rounding.
TEST_F(ScaledAnimationTest, EveryFrameShowsWhatTheSourceShows) {
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"ball.gif", MovingBall()},
        {"bar.gif", GrowingBar()},
        {"sprite.gif", ClearedSprite()},
        {"restored.gif", RestoredSquares()},
        {"twotables.gif", TwoEntryTables()},
        {"corners2.gif", CornerDots(96, 48, 8, 2)},
        {"corners3.gif", CornerDots(96, 48, 8, 3)},
        {"holecorners2.gif", CornerDots(96, 48, 8, 2, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QStringLiteral("src-") + c.Name);
        WriteBytes(source, c.Bytes);
        QString copy = Path(c.Name);
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, copy), app::TScaledCopyResult::Written);

        TIEBitmap probe;
        auto info = TRovodErIO::CreateFromBitmap(&probe);
        info->ParamsFromFile(source.toStdString());
        const int frames = info->Params().ImageCount();
        info->ParamsFromFile(copy.toStdString());
        ASSERT_EQ(info->Params().ImageCount(), frames);
        EXPECT_EQ(std::pair(info->Params().GIF_WinWidth, info->Params().GIF_WinHeight), std::pair(48, 24));
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE(i);
            int sourceDelay = 0, copyDelay = 0;
            TIEBitmap wanted, got;
            Shown(source, i, wanted, sourceDelay);
            // Scaled as the copy scales (the colour nobody sees left out); that scale has a test of its own.
            app::ScaleByWhatShows(wanted, 48, 24, imaging::TResampleFilter::rfLanczos3);
            wanted.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
            Shown(copy, i, got, copyDelay);
            EXPECT_EQ(copyDelay, sourceDelay);
            ASSERT_EQ(std::pair(got.GetWidth(), got.GetHeight()), std::pair(48, 24));
            EXPECT_EQ(PixelsNotShownAlike(got, wanted), 0);
        }
    }
}

// A scaled animation of few colours writes each frame with the table it needs: a frame after the
// first takes the global table when it holds the frame's colours closely or has room for them, or
// else a table of no more entries than its colours need (every frame had a table of 256 entries,
// whatever its few colours). The frames still show what the source's frames scaled show.
TEST_F(ScaledAnimationTest, AFewColourAnimationTakesTheTablesItNeeds) {
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {{"ball.gif", MovingBall()}, {"sprite.gif", ClearedSprite()}, {"restored.gif", RestoredSquares()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QStringLiteral("src-") + c.Name);
        WriteBytes(source, c.Bytes);
        QString copy = Path(c.Name);
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, copy), app::TScaledCopyResult::Written);
        const QByteArray bytes = Contents(copy);
        imaging::TGIFMap map;
        ASSERT_TRUE(imaging::MapGIF(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), map));
        platform::TMemoryStream stream = gif_test::Stream(bytes.toStdString());
        imaging::TGIFFrameReader frames(stream);
        int global = 0;
        for (int i = 0; i < frames.Count(); ++i) {
            SCOPED_TRACE(i);
            const imaging::TGIFFrame& frame = map.Frames[size_t(i)];
            if (i > 0 && frame.LocalTable < 0) ++global;
            if (frame.LocalTable < 0) continue;
            // The colours the frame shows, and its transparent entry.
            TIEBitmap raw;
            imaging::TIOParamsVals params;
            bool aborting = false;
            imaging::TProgressRec progress;
            progress.Aborting = &aborting;
            frames.Read(i, raw, params, progress);
            ASSERT_FALSE(aborting);
            raw.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
            std::vector<uint32_t> colours;
            for (int y = 0; y < raw.GetHeight(); ++y)
                for (int x = 0; x < raw.GetWidth(); ++x)
                    if (!raw.HasAlphaChannel() || raw.GetAlpha(x, y) == 255) {
                        const TRGB p = raw.GetPixels(x, y);
                        colours.push_back(uint32_t(p.r) << 16 | p.g << 8 | p.b);
                    }
            std::sort(colours.begin(), colours.end());
            const size_t needed = size_t(std::unique(colours.begin(), colours.end()) - colours.begin()) + (raw.HasAlphaChannel() ? 1 : 0);
            EXPECT_LE(size_t(imaging::GIFTableEntries(frame.Packed)), std::max<size_t>(2, std::bit_ceil(needed)));
        }
        EXPECT_EQ(global, frames.Count() - 1);  // here every frame after the first takes the global table
        // Every frame shows what the source's frame scaled shows: the same pixels shown and
        // transparent, and about the same colours.
        for (int i = 0; i < frames.Count(); ++i) {
            SCOPED_TRACE(i);
            int delay = 0;
            TIEBitmap wanted, got;
            Shown(source, i, wanted, delay);
            app::ScaleByWhatShows(wanted, 48, 24, imaging::TResampleFilter::rfLanczos3);
            wanted.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
            Shown(copy, i, got, delay);
            EXPECT_EQ(PixelsNotShownAlike(got, wanted), 0);
        }
    }
}

// The pages of a GIF copied into TIFF or DCX are its frames as they are shown, in their order.
TEST_F(ScaledAnimationTest, PagesOfAnAnimationAreItsFramesAsShown) {
    const QString source = Path("bar.gif");
    WriteBytes(source, GrowingBar());
    for (const char* name : {"bar.tif", "bar.dcx"}) {
        SCOPED_TRACE(name);
        QString copy = Path(name);
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, copy), app::TScaledCopyResult::Written);
        for (const int i : {0, 3, 7}) {
            SCOPED_TRACE(i);
            TIEBitmap page;
            auto io = TRovodErIO::CreateFromBitmap(&page);
            io->Params().SetImageIndex(i);
            io->LoadFromFile(copy.toStdString());
            ASSERT_FALSE(io->GetAborting());
            EXPECT_EQ(io->Params().ImageCount(), 8);
            ASSERT_EQ(std::pair(page.GetWidth(), page.GetHeight()), std::pair(48, 24));
            // Row 12 is red from the left edge to the end of the bar so far (6 pixels a frame), and
            // transparent past it (but for the scaled edge).
            for (int x = 0; x < 48; ++x) {
                const bool bar = x < 6 * (i + 1) - 2, beyond = x > 6 * (i + 1) + 1;
                const TRGB c = page.GetPixels(x, 12);
                if (bar) EXPECT_TRUE(c.r >= 250 && c.g <= 5 && c.b <= 5) << x;
                if (bar && page.HasAlphaChannel()) EXPECT_GE(page.GetAlpha(x, 12), 250) << x;
                if (beyond && page.HasAlphaChannel()) EXPECT_LE(page.GetAlpha(x, 12), 5) << x;
            }
        }
    }
}

// A white shape over a screen whose colour where nothing shows is black (the background entry), its
// edges at odd places so that halving blurs them: every pixel the copy shows is white, in every frame
// and in the copy as GIF frames and as TIFF pages. The hidden black is no part of what is scaled; it
// must not darken the edges into a grey rim.
TEST_F(ScaledAnimationTest, EdgesKeepTheColourOfWhatShows) {
    gif_test::TFileLayout f = Screen();
    f.Background = kBlackIndex;
    for (int i = 0; i < 3; ++i)
        f.Frames.push_back(Frame(0, 0, 96, 48, 2, [i](int x, int y) {
            const bool inside = x >= 11 + i && x < 53 + i && y >= 7 && y < 37 && (x + 2 * y) % 23 != 0;
            return inside || (y == 41 && x > 20) ? kWhiteIndex : kClear;
        }));
    const QString source = Path("shape.gif");
    WriteBytes(source, gif_test::Build(f));
    for (const char* name : {"shape-copy.gif", "shape-copy.tif"}) {
        SCOPED_TRACE(name);
        QString copy = Path(name);
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, copy), app::TScaledCopyResult::Written);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            TIEBitmap got;
            auto io = TRovodErIO::CreateFromBitmap(&got);
            io->Params().SetImageIndex(i);
            io->LoadFromFile(copy.toStdString());
            ASSERT_FALSE(io->GetAborting());
            ASSERT_EQ(std::pair(got.GetWidth(), got.GetHeight()), std::pair(48, 24));
            ASSERT_TRUE(got.HasAlphaChannel());
            int shown = 0, grey = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 48; ++x) {
                    if (got.GetAlpha(x, y) < 128) continue;
                    ++shown;
                    const TRGB c = got.GetPixels(x, y);
                    if (std::min({c.r, c.g, c.b}) < 245 && ++grey <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
                }
            EXPECT_GT(shown, 200);  // the shape shows
            EXPECT_EQ(grey, 0);
        }
    }
}

// More pictures than the copy's format holds, or than a file of the source's size pays for however
// small each is, are refused before any is read: the second frame here cannot be decoded, and the
// refusal says what is wrong in the user's words, without naming the file (the run's failure line
// does) or byte counts.
TEST_F(ScaledAnimationTest, TooManyPicturesAreRefusedBeforeAnyIsRead) {
    const auto frames = [](int Count) {
        gif_test::TFileLayout f = Screen();
        for (int i = 0; i < Count; ++i) f.Frames.push_back(Frame(i % 96, 0, 1, 1, 1, [](int, int) { return kRedIndex; }));
        std::string gif = gif_test::Build(f);
        // the second frame claims far more pixels than its data could ever fill
        const size_t second = gif.find(std::string("\x2C\x01\x00\x00\x00\x01\x00\x01\x00", 9));
        EXPECT_NE(second, std::string::npos);
        for (size_t i = 5; i < 9; ++i) gif[second + i] = char(0xFF);
        return gif;
    };
    const struct {
        const char* Name;
        int Count;
        const char* Reason;
    } cases[] = {
        // the second frame's size claims more pixels than the file's bytes hold
        {"frames.gif", 20,
         "Its pictures claim more pixels than its data can hold: pages or frames share their data, or the file is "
         "damaged or was made to mislead"},
        {"frames.dcx", 1025, "It holds 1025 pictures, more than the 1024 a DCX file holds"},
        // a share for each picture, however small: no file's size pays for these
        {"frames.tif", 17000,
         "It claims 17000 pictures, more than a file of its size can hold: the file is damaged or was made to mislead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QStringLiteral("src-%1.gif").arg(c.Count));
        WriteBytes(source, frames(c.Count));
        const QByteArray original = Contents(source);
        EXPECT_EQ(copytest::RefusalText(source, {48, 48}, Path(c.Name)), c.Reason);
        EXPECT_FALSE(QFile::exists(Path(c.Name)));
        EXPECT_EQ(Contents(source), original);
    }
}

// Pages of 300 dpi A4 (2480 x 3508), blank and bitonal, in G4: a few kilobytes each.
void BitonalA4Pages(const QString& Path, int Pages) {
    TIEBitmap page(2480, 3508, imaging::TIEPixelFormat::ie1g);
    page.Fill(1);
    copytest::TIFFPages(Path, Pages, page, imaging::TIOTIFFCompression::ioTIFF_G4FAX);
}

// A document of bitonal pages as scanners make them every day is copied: each page costs what its
// decode costs, a 24th of a colour page of its size (counted as colour pixels, 16 pages of 8.7
// million pixels were more than a file of their few kilobytes was allowed).
TEST_F(ScaledAnimationTest, BitonalPagesCostWhatTheirDecodeCosts) {
    const QString source = Path("scan.tif");
    BitonalA4Pages(source, 16);
    QString copy = Path("scan-copy.tif");
    ASSERT_EQ(app::WriteScaledCopy(source, {100, 100}, copy), app::TScaledCopyResult::Written);
    TIEBitmap probe;
    auto io = TRovodErIO::CreateFromBitmap(&probe);
    io->ParamsFromFile(copy.toStdString());
    EXPECT_EQ(io->Params().ImageCount(), 16);
}

// Lowers the bytes of packed pixels any file may hold beyond its size, for as long as it lives.
struct TLoweredSpare {
    explicit TLoweredSpare(int64_t Bytes) : Old(app::SetSparePackedBytes(Bytes)) {}
    ~TLoweredSpare() { app::SetSparePackedBytes(Old); }
    int64_t Old;
};

// A page of text as a scanner reads it, bitonal or in grey: lines of short dark strokes on white.
void TextPage(TIEBitmap& Page, int Width, int Height, bool Bitonal) {
    Page.Allocate(Width, Height, Bitonal ? imaging::TIEPixelFormat::ie1g : imaging::TIEPixelFormat::ie24RGB);
    Page.Fill(Bitonal ? 1 : 255);
    uint32_t seed = 12345;
    for (int y = 12; y + 12 < Height; y += 16)
        for (int x = 8; x + 16 < Width;) {
            seed = seed * 1103515245u + 12345u;
            const int stroke = 2 + int(seed >> 16) % 7, gap = 1 + int(seed >> 24) % 4;
            const uint8_t ink = uint8_t(20 + (seed >> 8) % 60);
            for (int dy = 0; dy < 9; ++dy)
                for (int dx = 0; dx < stroke; ++dx)
                    if (Bitonal)
                        Page.SetPixels_ie1g(x + dx, y + dy, false);
                    else
                        Page.SetPixels_ie24RGB(x + dx, y + dy, TRGB{ink, ink, ink});
            x += stroke + gap;
        }
}

// Documents are copied whatever their number of pages: a page costs what its file pays for, and
// a long document pays for its length (grey pages were charged as colour and bitonal ones scaled
// into colour against one cap for the file, which refused a scan of a few dozen pages). Pages
// that unpack to more than their bytes can hold are refused, naming why. The spare bytes any file
// has whatever its size are lowered here, so that a cap on them would show on small pages.
TEST_F(ScaledAnimationTest, DocumentsAreCopiedAndFloodsOfPixelsRefused) {
    const TLoweredSpare spare(1 << 10);
    TIEBitmap grey, bitonal;
    TextPage(grey, 400, 560, false);
    TextPage(bitonal, 800, 1100, true);
    TIEBitmap flat(1000, 1000, imaging::TIEPixelFormat::ie24RGB), blank(4000, 4000, imaging::TIEPixelFormat::ie1g);
    flat.Fill(128);
    blank.Fill(1);
    using C = imaging::TIOTIFFCompression;
    const struct {
        const char* Name;
        TIEBitmap& Page;
        int Pages;
        C Compression;
        int Samples;
        int Side;
        const char* Reason;  // nullptr: copied
    } cases[] = {
        {"grey.tif", grey, 30, C::ioTIFF_LZW, 1, 80, nullptr},
        {"bitonal.tif", bitonal, 60, C::ioTIFF_G4FAX, 1, 550, nullptr},
        {"flat.tif", flat, 2, C::ioTIFF_DEFLATE, 3, 100, "claim more pixels than its data can hold"},
        {"blank.tif", blank, 3, C::ioTIFF_DEFLATE, 1, 100, "claim more pixels than its data can hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QStringLiteral("src-") + c.Name);
        copytest::TIFFPages(source, c.Pages, c.Page, c.Compression, c.Samples);
        const QByteArray original = Contents(source);
        QString copy = Path(c.Name);
        if (!c.Reason) {
            ASSERT_EQ(app::WriteScaledCopy(source, {c.Side, c.Side}, copy), app::TScaledCopyResult::Written);
            TIEBitmap probe;
            auto io = TRovodErIO::CreateFromBitmap(&probe);
            io->ParamsFromFile(copy.toStdString());
            EXPECT_EQ(io->Params().ImageCount(), c.Pages);
            continue;
        }
        copytest::ExpectCopyRefused(source, {c.Side, c.Side}, copy, c.Reason);
        EXPECT_EQ(Contents(source), original);
    }
}

// A DICOM file of Frames frames of Side x Side samples of 8 bits allocated, Stored of them used, each
// in its own fragment: RLE frames all of value 1, or (Packed) JPEG 2000 code streams of a tile without
// coefficients, a hundred bytes whatever the side.
std::vector<uint8_t> DicomFrames(int Side, int Frames, int Stored, bool Packed) {
    std::vector<uint8_t> packed;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; x += 128) packed.insert(packed.end(), {uint8_t(257 - std::min(128, Side - x)), 1});
    const std::vector<uint8_t> frame = Packed ? imaging_test::TileGridStream(Side, Side, Side, Side, 1, true)
                                              : dicom_test::RleFrame(packed);
    dicom_test::TDataSet d;
    d.Preamble(Packed ? "1.2.840.10008.1.2.4.90" : "1.2.840.10008.1.2.5")
        .Text(0x0028, 0x0008, "IS", std::to_string(Frames))
        .Grey(Side, Side, 8, Stored);
    dicom_test::EncapsulatedFrames(d, std::vector<std::vector<uint8_t>>(size_t(Frames), frame), true);
    return d.Bytes;
}

// A DICOM frame is charged at the bits allocated to its samples, as its data holds them, not at the
// bits its values use: frames of one significant bit in bytes, each packed into a hundred bytes, are
// refused as those of 8 bits are (as one-bit pictures they were let through, each frame decoded and
// scaled from a few bytes). Frames that their data can hold are copied.
TEST_F(ScaledAnimationTest, DicomFramesAreChargedAtTheirAllocatedBits) {
    const TLoweredSpare spare(0);
    const struct {
        const char* Name;
        int Stored;
        bool Packed;
        bool Refused;
    } cases[] = {
        {"packed-1.dcm", 1, true, true},
        {"packed-8.dcm", 8, true, true},
        {"own-1.dcm", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QString::fromUtf8(c.Name));
        const std::vector<uint8_t> bytes = DicomFrames(256, 40, c.Stored, c.Packed);
        WriteBytes(source, std::string(bytes.begin(), bytes.end()));
        QString copy = Path(QStringLiteral("copy-%1.tif").arg(c.Name));
        if (c.Refused)
            copytest::ExpectCopyRefused(source, {64, 64}, copy, "Its pictures claim more pixels than its data can hold");
        else
            EXPECT_EQ(app::WriteScaledCopy(source, {64, 64}, copy), app::TScaledCopyResult::Written);
    }
}

// The size a file shows: a GIF's screen (on which every frame of a copy lies), the picture's
// otherwise; every page of the file fits within it.
std::pair<int, int> ShownSize(const QString& Path) {
    TIEBitmap probe;
    auto io = TRovodErIO::CreateFromBitmap(&probe);
    io->ParamsFromFile(Path.toStdString());
    const imaging::TIOParamsVals& p = io->Params();
    if (p.FileType == imaging::ieftGIF) return {p.GIF_WinWidth, p.GIF_WinHeight};
    int width = 0, height = 0;
    for (int i = 0; i < std::max(p.ImageCount(), 1); ++i) {
        TIEBitmap page;
        auto read = TRovodErIO::CreateFromBitmap(&page);
        read->Params().SetImageIndex(i);
        read->LoadFromFile(Path.toStdString());
        EXPECT_FALSE(read->GetAborting()) << i;
        width = std::max(width, page.GetWidth());
        height = std::max(height, page.GetHeight());
    }
    return {width, height};
}

// A copy of a GIF is its screen scaled to the box, whatever its frames cover: a single frame smaller
// than its screen is shown in its place on it (not copied alone at its own size), and frames larger
// than the screen widen it (the copy still fits the box), in every format of copy.
TEST_F(ScaledAnimationTest, ACopyIsTheScreenScaledToTheBox) {
    gif_test::TFileLayout small = Screen();
    small.Width = 200, small.Height = 120;
    small.Frames = {Solid(70, 40, 60, 40, kRedIndex)};
    gif_test::TFileLayout wide = Screen();
    wide.Width = wide.Height = 16;
    wide.Frames = {Solid(0, 0, 400, 10, kRedIndex)};
    gif_test::TFileLayout cross = wide;
    cross.Frames = {Solid(0, 0, 400, 1, kRedIndex), Solid(0, 0, 1, 400, kBlueIndex)};
    const struct {
        const char* Name;
        const gif_test::TFileLayout& Layout;
        platform::TSize Box;
        std::pair<int, int> Size;
        std::vector<const char*> Formats;  // a PNG holds one picture
    } cases[] = {
        {"small", small, {100, 100}, {100, 60}, {"gif", "png", "tif"}},
        // 16 x 16 fits the box; the screen its frame widens to (400 x 16) does not
        {"wide", wide, {100, 100}, {100, 4}, {"gif", "png", "tif"}},
        {"cross", cross, {10, 10}, {10, 10}, {"gif", "tif"}},
    };
    for (const auto& c : cases)
        for (const char* format : c.Formats) {
            SCOPED_TRACE(std::string(c.Name) + "." + format);
            const QString source = Path(QStringLiteral("src-%1.gif").arg(c.Name));
            WriteBytes(source, gif_test::Build(c.Layout));
            QString copy = Path(QStringLiteral("%1.%2").arg(c.Name, format));
            ASSERT_EQ(app::WriteScaledCopy(source, c.Box, copy), app::TScaledCopyResult::Written);
            EXPECT_EQ(ShownSize(copy), c.Size);
        }
    // The single frame lies where it lay, at the copy's scale, the rest of the screen see-through.
    TIEBitmap shown;
    auto io = TRovodErIO::CreateFromBitmap(&shown);
    io->LoadFromFile(Path("small.png").toStdString());
    ASSERT_TRUE(shown.HasAlphaChannel());
    EXPECT_EQ(shown.GetAlpha(50, 30), 255);
    EXPECT_EQ(shown.GetPixels(50, 30), kRed);
    for (const auto& [x, y] : {std::pair(10, 10), std::pair(30, 30), std::pair(70, 30), std::pair(50, 10), std::pair(50, 50)})
        EXPECT_EQ(shown.GetAlpha(x, y), 0) << x << "," << y;
}

// Animations are copied whatever their length and whatever composing and scaling their frames
// makes: a recording whose frames change a small part of its screen (each frame composed and scaled
// whole makes thousands of times what its bytes hold: a long one was refused for its work), and
// one-pixel frames on a screen hundreds of times larger. What such a copy costs is shown and can be
// stopped. The same full frame of one colour over and over unpacks to more than its bytes can hold
// and is refused, saying why.
TEST_F(ScaledAnimationTest, AnimationsAreCopiedAndFloodsOfFramesRefused) {
    const TLoweredSpare spare(1 << 10);
    // 300 frames of 8 x 8 moving over a screen of 200 x 200: 160 KB composed each, 48 MB in all.
    gif_test::TFileLayout recording = Screen();
    recording.Width = recording.Height = 200;
    recording.Frames.push_back(Solid(0, 0, 200, 200, kWhiteIndex));
    for (int i = 0; i < 300; ++i) recording.Frames.push_back(Solid(i % 192, (i * 7) % 192, 8, 8, uint8_t(1 + i % 3)));
    // A pointer of one pixel moving over a screen of 300 x 300 for 30 frames of 15 bytes each: 360 KB
    // composed each, twenty thousand times what its bytes hold.
    gif_test::TFileLayout pointer = Screen();
    pointer.Width = pointer.Height = 300;
    pointer.GlobalTable.resize(4);
    for (int i = 0; i < 30; ++i) {
        pointer.Frames.push_back(Solid(9 * i, 5 * i, 1, 1, uint8_t(1 + i % 3)));
        pointer.Frames.back().Control = false;
    }
    // Four one-pixel frames on a screen of 1000 x 1000: 4 MB composed each.
    gif_test::TFileLayout dots = Screen();
    dots.Width = dots.Height = 1000;
    for (int i = 0; i < 4; ++i) dots.Frames.push_back(Solid(100 * i, 0, 1, 1, kBlackIndex));
    // Ten full frames of 1000 x 1000 of one colour, in a few kilobytes each.
    gif_test::TFileLayout flat = Screen();
    flat.Width = flat.Height = 1000;
    for (int i = 0; i < 10; ++i) {
        flat.Frames.push_back(Solid(0, 0, 1000, 1000, kRedIndex));
        flat.Frames.back().DeferClear = true;
    }
    const struct {
        const char* Name;
        const gif_test::TFileLayout& Layout;
        const char* Reason;  // nullptr: copied
    } cases[] = {
        {"recording", recording, nullptr},
        {"pointer", pointer, nullptr},
        {"dots", dots, nullptr},
        {"flat", flat, "Its pictures claim more pixels than its data can hold"},
    };
    for (const auto& c : cases)
        for (const char* format : {"gif", "tif"}) {
            SCOPED_TRACE(std::string(c.Name) + "." + format);
            const QString source = Path(QStringLiteral("src-%1.gif").arg(c.Name));
            WriteBytes(source, gif_test::Build(c.Layout));
            QString copy = Path(QStringLiteral("%1.%2").arg(c.Name, format));
            if (!c.Reason) {
                EXPECT_EQ(app::WriteScaledCopy(source, {100, 100}, copy), app::TScaledCopyResult::Written);
                continue;
            }
            copytest::ExpectCopyRefused(source, {100, 100}, copy, c.Reason);
        }
}

// One-pixel frames on a screen of 2000 x 2000 (a screen recording's small changes, or a flood of
// them): after the first frame, which is the whole screen, each frame's copy scales the few source
// pixels around its pixel that the filter reaches, and copies of N and 2N frames differ by N such
// frames. Each frame, when composed and scaled whole, scaled the 4 million pixels of the screen. A
// dot cleared (disposal 2) or taken away (3) before the next, far from it, changes two places: each
// costs its own reach (the rectangle around both was the screen).
TEST_F(ScaledAnimationTest, AFrameScalesWhatItChangesOfTheScreen) {
    for (const int disposal : {0, 2, 3}) {
        SCOPED_TRACE(disposal);
        const auto dots = [disposal](int Count) {
            gif_test::TFileLayout f = Screen();
            f.Width = f.Height = 2000;
            // Every other dot in the far half of the screen.
            for (int i = 0; i < Count; ++i) {
                const int x = 37 * i % 1000, y = 53 * i % 1000;
                f.Frames.push_back(Solid(i % 2 ? 1999 - x : x, i % 2 ? 1999 - y : y, 1, 1, uint8_t(1 + i % 3)));
                f.Frames.back().Disposal = disposal;
            }
            return gif_test::Build(f);
        };
        int64_t scaled[2] = {};
        for (const int n : {0, 1}) {
            const int frames = 30 << n;
            const QString source = Path(QStringLiteral("dots-%1-%2.gif").arg(frames).arg(disposal));
            WriteBytes(source, dots(frames));
            QString copy = Path(QStringLiteral("dots-%1-%2-copy.gif").arg(frames).arg(disposal));
            const int64_t before = app::TScaledScreen::SourcePixelsScaled();
            ASSERT_EQ(app::WriteScaledCopy(source, {100, 100}, copy), app::TScaledCopyResult::Written);
            scaled[n] = app::TScaledScreen::SourcePixelsScaled() - before;
            // The copy shows each dot where it lies (a dot of 1/20 of a pixel is faint, but there).
            TIEBitmap last;
            int delay = 0;
            Shown(copy, frames - 1, last, delay);
            ASSERT_EQ(std::pair(last.GetWidth(), last.GetHeight()), std::pair(100, 100));
        }
        const int64_t screen = int64_t{2000} * 2000;
        // The filter reaches 3 target pixels, 60 source pixels, on each side of a pixel shrunk 20
        // times; a frame changes one place, or two with a disposal.
        const int64_t reach = int64_t{7 * 20 + 1} * (7 * 20 + 1) * (disposal == 0 ? 1 : 2);
        EXPECT_GE(scaled[0], screen);
        EXPECT_LE(scaled[0], screen + 30 * reach);
        EXPECT_LE(scaled[1] - scaled[0], 30 * reach);
    }
}

// Frames that each widen the screen by a column and draw a band across it (a few kilobytes of them
// on a screen of 2000 x 4000 took 15-24 s to copy): the screen is scaled by one factor, that of the
// largest screen, so a frame costs the reach of its band and, where the screen grows a column at the
// copy's scale, of that column; 30 frames more cost 30 bands, not 30 screens (each widening frame
// scaled the screen whole). What each frame shows is EveryFrameIsItsWholeScreenScaled's.
TEST_F(ScaledAnimationTest, FramesThatWidenTheScreenScaleWhatTheyDraw) {
    const auto bands = [](int Count) {
        gif_test::TFileLayout f = Screen();
        f.Width = 300, f.Height = 2000;
        for (int i = 0; i < Count; ++i) f.Frames.push_back(Solid(0, 20 * (7 * i % 100), 301 + i, 20, kRedIndex));
        return gif_test::Build(f);
    };
    int64_t scaled[2] = {};
    for (const int n : {0, 1}) {
        const int frames = 30 << n;
        SCOPED_TRACE(frames);
        const QString source = Path(QStringLiteral("bands-%1.gif").arg(frames));
        WriteBytes(source, bands(frames));
        QString copy = Path(QStringLiteral("bands-%1-copy.gif").arg(frames));
        const int64_t before = app::TScaledScreen::SourcePixelsScaled();
        ASSERT_EQ(app::WriteScaledCopy(source, {100, 100}, copy), app::TScaledCopyResult::Written);
        scaled[n] = app::TScaledScreen::SourcePixelsScaled() - before;
        // The copy keeps the largest screen scaled by the box's factor.
        TIEBitmap last;
        int delay = 0;
        Shown(copy, frames - 1, last, delay);
        EXPECT_EQ(std::pair(last.GetWidth(), last.GetHeight()), std::pair((300 + frames + 10) / 20, 100));
    }
    // Shrunk 20 times, the filter reaches 3 target pixels on each side: a band (one target row)
    // changes 7 target rows, which read 13, 260 source rows of the screen's width (at most 360; 280
    // with rounding), and a column of the copy 7 columns of its height (141 source columns); the
    // copy of 60 frames grows by three columns.
    const int64_t band = int64_t{280} * 360, column = int64_t{141} * 2000;
    EXPECT_LE(scaled[1] - scaled[0], 30 * band + 3 * column);
}

// Rows across the screen that each widen it by a column (a 10 KB file of 100 such on a screen of
// 2000 x 4000 took 11-22 s to copy at half size), and rows and columns in turn that widen it both
// ways (2000 of them, 10 s at 400 x 400): at half size and below, a frame costs the reach of what
// it draws and, where the copy grows, of the strip it grows by with the pixels whose filter reached
// past its old edge; not the rectangle around the row and the strip, which is the screen, scaled
// for every frame. Copies of N and 2N frames differ by N such frames.
TEST_F(ScaledAnimationTest, FramesThatWidenTheScreenCostWhatTheyDrawAtEverySize) {
    const struct {
        const char* Name;
        int Width, Height;
        bool Both;
    } shapes[] = {{"rows", 200, 400, false}, {"both", 200, 200, true}};
    for (const auto& shape : shapes)
        for (const double factor : {0.5, 0.37}) {
            int64_t scaled[2] = {}, bound = 0;
            for (const int n : {0, 1}) {
                const int frames = 20 << n;
                SCOPED_TRACE(std::string(shape.Name) + " at " + std::to_string(factor) + ", frames " + std::to_string(frames));
                const int width = shape.Width + (shape.Both ? (frames + 1) / 2 : frames);
                const int height = shape.Height + (shape.Both ? frames / 2 : 0);
                const QString source = Path(QStringLiteral("%1-%2.gif").arg(shape.Name).arg(frames));
                WriteBytes(source, Widening(shape.Width, shape.Height, frames, shape.Both));
                QString copy = Path(QStringLiteral("%1-%2-%3-copy.gif").arg(shape.Name).arg(frames).arg(factor));
                const int64_t before = app::TScaledScreen::SourcePixelsScaled();
                ASSERT_EQ(app::WriteScaledCopy(source, {int(width * factor + 0.5), int(height * factor + 0.5)}, copy),
                          app::TScaledCopyResult::Written);
                scaled[n] = app::TScaledScreen::SourcePixelsScaled() - before;
                // The filter reaches 3 target pixels on each side: what a row changes reads about 13
                // target rows across the screen (6.5 / factor source rows), and a strip of the copy's
                // growth, the new column and the 4 whose filter read past the old edge, about 11
                // target columns down the screen, once every 1 / factor frames (11 source columns a
                // frame); scaled whole, a frame read the screen.
                bound = int64_t(10 / factor) * (width + height);
            }
            EXPECT_LE(scaled[1] - scaled[0], 20 * bound) << shape.Name << " at " << factor;
        }
}

// A white page on a screen that its last frame widens, over a black background (and a black page
// over a white one): until the screen widens, every pixel of the copy's edge shows the page's own
// colour, not a blend with the background a later frame shows past it (a dark line 37 levels off,
// at 0.37 a row 65 levels dark; a pale one over white).
TEST_F(ScaledAnimationTest, TheCopysEdgeTakesNoColourFromPastTheScreen) {
    const struct {
        const char* Name;
        uint8_t Page, Background;
        TRGB Colour;
    } pages[] = {{"white", kWhiteIndex, kBlackIndex, kWhite}, {"black", kBlackIndex, kWhiteIndex, kBlack}};
    for (const auto& page : pages)
        for (const int box : {50, 37}) {
            SCOPED_TRACE(std::string(page.Name) + " in " + std::to_string(box));
            gif_test::TFileLayout f = Screen();
            f.Width = 80, f.Height = 40;
            f.Background = page.Background;
            f.Frames.push_back(Solid(0, 0, 80, 40, page.Page));
            f.Frames.back().Disposal = 1;
            f.Frames.push_back(Solid(30, 10, 4, 4, kRedIndex));  // drawn within: scaled by its parts
            // Larger than the screen, it widens it both ways; it draws its last pixel.
            f.Frames.push_back(Frame(0, 0, 100, 50, 1, [&](int x, int y) { return x == 99 && y == 49 ? page.Page : kClear; }));
            const QString source = Path(QStringLiteral("page-%1-%2.gif").arg(page.Name).arg(box));
            WriteBytes(source, gif_test::Build(f));
            QString copy = Path(QStringLiteral("page-%1-%2-copy.gif").arg(page.Name).arg(box));
            ASSERT_EQ(app::WriteScaledCopy(source, {box, box}, copy), app::TScaledCopyResult::Written);
            for (const int frame : {0, 1}) {
                SCOPED_TRACE(frame);
                TIEBitmap shown;
                int delay = 0;
                Shown(copy, frame, shown, delay);
                // The edge: the pixels shown beside one that is not, or at the copy's border.
                const auto seen = [&](int x, int y) {
                    return x < shown.GetWidth() && y < shown.GetHeight() && shown.GetAlpha(x, y) >= 128;
                };
                int edge = 0, wrong = 0;
                for (int y = 0; y < shown.GetHeight(); ++y)
                    for (int x = 0; x < shown.GetWidth(); ++x) {
                        if (!seen(x, y) || (seen(x + 1, y) && seen(x, y + 1))) continue;
                        ++edge;
                        const TRGB c = shown.GetPixels(x, y);
                        const int off = std::max({std::abs(c.r - page.Colour.r), std::abs(c.g - page.Colour.g),
                                                  std::abs(c.b - page.Colour.b)});
                        if (off > 8 && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " " << off << " levels off";
                    }
                EXPECT_GT(edge, 0);
                EXPECT_EQ(wrong, 0);
            }
        }
}

// A frame whose changes lie far apart, one of them where the next frame shows nothing (a dot cleared
// or taken away at one corner, the next drawn at the other), is written as small as one that changes
// one place: the frame's disposal does not clear the screen between them, which the next frame would
// draw again whole. Every frame still shows what the source's frame scaled shows (see
// EveryFrameShowsWhatTheSourceShows).
TEST_F(ScaledAnimationTest, ChangesFarApartWriteSmallFrames) {
    qint64 bytes[4] = {};
    for (const int disposal : {1, 2, 3}) {
        SCOPED_TRACE(disposal);
        const QString source = Path(QStringLiteral("corners-%1.gif").arg(disposal));
        WriteBytes(source, CornerDots(400, 300, 30, disposal));
        QString copy = Path(QStringLiteral("corners-%1-copy.gif").arg(disposal));
        ASSERT_EQ(app::WriteScaledCopy(source, {200, 200}, copy), app::TScaledCopyResult::Written);
        bytes[disposal] = Contents(copy).size();
    }
    // The gradient's frame is most of the copy of dots left in place (1). Dots taken away (3) cost
    // as little: each frame's screen is restored, so the next draws its own dot alone (each drew
    // both corners and the screen between them, transparent). Where a dot is cleared (2), the first
    // clearing of a corner takes the gradient with it, drawn again by the next frame; then too the
    // frames restore the screen (each frame drew the whole gradient again).
    EXPECT_LE(bytes[2], 2 * bytes[1]) << bytes[1];
    EXPECT_LE(bytes[3], bytes[1] * 5 / 4) << bytes[1];
}

// The alpha of every frame of a GIF as Qt's own reader (QImageReader) plays the animation.
imaging_test::TAlphaFrames QtAlpha(const QString& Path) {
    imaging_test::TAlphaFrames a;
    QImageReader reader(Path);
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
        frame = frame.convertToFormat(QImage::Format_ARGB32);
        a.w = frame.width(), a.h = frame.height();
        std::vector<uint8_t>& alpha = a.frames.emplace_back();
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) alpha.push_back(uint8_t(qAlpha(frame.pixel(x, y))));
    }
    return a;
}

// Sprites over a transparent screen: the first a solid square (its transparent index unused, the
// rectangle around what it shows holds no transparent pixel), the others with holes, of every
// disposal.
std::string SpritesOnNothing() {
    gif_test::TFileLayout f = Screen();
    f.Frames.push_back(Solid(8, 8, 16, 16, kRedIndex));
    f.Frames.back().Transparent = kClear;
    f.Frames.back().Disposal = 1;
    for (int i = 0; i < 8; ++i)
        f.Frames.push_back(Frame(10 * i + 4, 3 * (i % 5) + 10, 14, 12, i % 4, [i](int x, int y) {
            return (x + y) % 5 == 0 ? kClear : i % 2 ? kBlueIndex : kBlackIndex;
        }));
    return gif_test::Build(f);
}

// A card sliding over a transparent screen in frames as large as the screen, each cleared to the
// background after it, the background index the transparent one.
std::string SlidingCard() {
    gif_test::TFileLayout f = Screen();
    f.Background = kClear;
    for (int i = 0; i < 8; ++i)
        f.Frames.push_back(Frame(0, 0, 96, 48, 2, [i](int x, int y) {
            return x < 8 * i || x >= 8 * i + 28 || y < 10 || y >= 38 ? kClear : (x / 7 + y / 7) % 2 ? kRedIndex : kBlueIndex;
        }));
    return gif_test::Build(f);
}

// An opaque page covering the screen, then squares on it each cleared to the background after it:
// the page shows a transparent hole wherever a square stood.
std::string HolesInAPage() {
    gif_test::TFileLayout f = Screen();
    f.Frames.push_back(Solid(0, 0, 96, 48, kWhiteIndex));
    f.Frames.back().Disposal = 1;
    for (int i = 0; i < 5; ++i) {
        f.Frames.push_back(Solid(18 * i, 6 * (i % 3), 16, 16, kRedIndex));
        f.Frames.back().Disposal = 2;
    }
    f.Frames.push_back(Solid(0, 40, 4, 4, kBlueIndex));
    return gif_test::Build(f);
}

// Wherever the source's frame shows nothing, the copy's frame shows nothing in other readers too,
// frame by frame: a first frame that leaves the screen uncovered without a transparent pixel of its
// own, frames cleared to the background, an opaque page with holes cleared in it. Other readers
// painted such places in the colour of the background index (a trail of squares behind a card, a
// screen of solid colour around a sprite).
TEST_F(ScaledAnimationTest, WhatShowsNothingStaysTransparentInOtherReaders) {
    const bool magick = imaging_test::HaveTool("convert");
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"sprites.gif", SpritesOnNothing()},
        {"card.gif", SlidingCard()},
        {"holes.gif", HolesInAPage()},
        {"disposals.gif", EveryDisposal(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QStringLiteral("src-") + c.Name);
        WriteBytes(source, c.Bytes);
        QString copy = Path(c.Name);
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, copy), app::TScaledCopyResult::Written);
        std::vector<std::pair<const char*, imaging_test::TAlphaFrames>> readers{{"Qt", QtAlpha(copy)}};
        if (magick) readers.emplace_back("ImageMagick", imaging_test::MagickCoalescedAlpha(copy.toStdString()));
        for (const auto& [reader, shown] : readers) {
            SCOPED_TRACE(reader);
            TIEBitmap probe;
            auto info = TRovodErIO::CreateFromBitmap(&probe);
            info->ParamsFromFile(source.toStdString());
            const int frames = info->Params().ImageCount();
            ASSERT_EQ(int(shown.frames.size()), frames);
            // The copy's screen is the source's last screen scaled; an earlier, narrower one shows
            // nothing beyond it.
            TIEBitmap wanted;
            int delay = 0;
            Shown(source, frames - 1, wanted, delay);
            const double scale = double(shown.w) / wanted.GetWidth();
            for (int i = 0; i < frames; ++i) {
                SCOPED_TRACE(i);
                Shown(source, i, wanted, delay);
                const int w = std::max(1, int(wanted.GetWidth() * scale + 0.5)), h = std::max(1, int(wanted.GetHeight() * scale + 0.5));
                app::ScaleByWhatShows(wanted, w, h, imaging::TResampleFilter::rfLanczos3);
                int differing = 0;
                for (int y = 0; y < shown.h; ++y)
                    for (int x = 0; x < shown.w; ++x) {
                        const bool shows = x < w && y < h && wanted.GetAlpha(x, y) >= 128;
                        differing += shows != (shown.frames[size_t(i)][size_t(y) * shown.w + x] >= 128);
                    }
                EXPECT_LE(differing * 100, shown.w * shown.h) << differing << " pixels";
            }
        }
    }
}

// A DCX whose entries lead to one page would read that page's data as every page: it is refused
// before any is read, naming why, and stays as it was.
TEST_F(ScaledAnimationTest, EntriesSharingOnePageAreRefused) {
    gif_test::TFileLayout f = Screen();
    f.Frames = {Solid(0, 0, 96, 48, kRedIndex), Solid(0, 0, 96, 48, kBlueIndex)};
    const QString gif = Path("two.gif"), dcx = Path("two.dcx"), shared = Path("shared.dcx");
    WriteBytes(gif, gif_test::Build(f));
    QString made = dcx;
    ASSERT_EQ(app::WriteScaledCopy(gif, {48, 48}, made), app::TScaledCopyResult::Written);
    QByteArray table = Contents(dcx);
    ASSERT_GE(table.size(), 12);
    table.replace(8, 4, table.mid(4, 4));  // the second entry leads to the first page
    WriteBytes(shared, table.toStdString());
    copytest::ExpectCopyRefused(shared, {24, 24}, Path("copy.tif"), "lists one page as several");
    EXPECT_EQ(Contents(shared), table);
}

} // namespace
