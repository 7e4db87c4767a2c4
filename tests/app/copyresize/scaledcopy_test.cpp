// A scaled copy holds every picture of its source (the frames of an animation with their timing,
// places and loops, the pages of a TIFF in their order) and keeps the source's transparency and
// compression where its format has them. Checked with gifsicle, tiffinfo and ImageMagick beside our
// own reader. A source whose pictures cannot all be written is left exactly as it was and reported.
#include "app/copyresize/filetasks.h"
#include "app/copyresize/processproperties.h"
#include "app/copyresize/scaledcopy.h"
#include "common/pngchunks.h"
#include "copyfixture.h"
#include "imaging/bytesread.h"
#include "imaging/corpusfiles.h"
#include "imaging/dngfixture.h"
#include "imaging/giffixture.h"
#include "imaging/io/ieicc.h"
#include "imaging/magickoracle.h"
#include "imaging/tifffixture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using copytest::Contents;
using copytest::Names;
using imaging::TIEBitmap;
using imaging::TIOParamsVals;
using imaging::TRovodErIO;
using PF = imaging::TIEPixelFormat;

std::string Shell(const QString& Path) { return "'" + Path.toStdString() + "'"; }

// The lines of a tool's output that match Keep, each reduced to its matched groups, joined with
// "; ". Empty when the tool cannot run.
std::string Summary(const std::string& Output, const std::regex& Keep) {
    std::string summary;
    size_t start = 0;
    while (start < Output.size()) {
        size_t end = Output.find('\n', start);
        if (end == std::string::npos) end = Output.size();
        std::smatch m;
        const std::string line = Output.substr(start, end - start);
        if (std::regex_search(line, m, Keep))
            for (size_t i = 1; i < m.size(); ++i)
                if (m[i].matched) summary += (summary.empty() ? "" : "; ") + m[i].str();
        start = end + 1;
    }
    return summary;
}

// gifsicle's view of an animation: frame count, screen, looping, each frame's size, place, delay
// and disposal.
std::string GifsicleInfo(const QString& Path) {
    static const std::regex keep(
        R"(^\*\s+\S+\s+(\d+ images?)|^\s+(logical screen \S+)|^\s+(loop \S+(?: \d+)?)|^\s+\+ (image #\d+ \d+x\d+(?: at \d+,\d+)?)|^\s+((?:disposal \S+ )?delay \S+))");
    return Summary(imaging_test::CommandOutput("gifsicle --info " + Shell(Path) + " 2>/dev/null"), keep);
}

// tiffinfo's view of each page: its size, compression and extra samples.
std::string TiffInfo(const QString& Path) {
    static const std::regex keep(R"(^\s+(Image Width: \d+ Image Length: \d+|Compression Scheme: .*|Extra Samples: .*))");
    return Summary(imaging_test::CommandOutput("tiffinfo " + Shell(Path) + " 2>/dev/null"), keep);
}

// The colour at the middle of picture Index of a file, as ImageMagick decodes it: "r,g,b".
std::string MiddleColour(const QString& Path, int Index) {
    const imaging_test::TRgbImage img = imaging_test::Magick(Path.toStdString(), Index);
    if (img.Empty()) return "(unreadable)";
    const uint8_t* p = img.rgb.data() + (size_t(img.h / 2) * img.w + img.w / 2) * 3;
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

const imaging::TRGB kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// An animation on a 200 x 100 screen: a first frame narrower than the screen (so that the picture is
// judged by the screen), then a frame in the lower right quarter whose left half is transparent.
std::string Animation(std::optional<uint16_t> Loop) {
    gif_test::TFileLayout f;
    f.Width = 200;
    f.Height = 100;
    f.GlobalTable = {kRed, kGreen, kBlue, kWhite};
    f.Loop = Loop;
    gif_test::TFrameLayout first;
    first.Width = 90, first.Height = 100, first.Delay = 10, first.Disposal = 1;
    first.Indexes.assign(90 * 100, 0);
    gif_test::TFrameLayout second;
    second.Left = 100, second.Top = 50, second.Width = 100, second.Height = 50, second.Delay = 30, second.Disposal = 2;
    second.Transparent = 3;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) second.Indexes.push_back(x < 50 ? 3 : 2);
    f.Frames = {first, second};
    return gif_test::Build(f);
}

void WriteBytes(const QString& Path, const std::string& Bytes) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(Bytes.data(), qint64(Bytes.size())), qint64(Bytes.size()));
}

// Where Colour lies between From (0) and To (1): its projection on the line between the two.
double BlendShare(imaging::TRGB Colour, imaging::TRGB From, imaging::TRGB To) {
    const double d[3] = {double(To.r - From.r), double(To.g - From.g), double(To.b - From.b)};
    const double v[3] = {double(Colour.r - From.r), double(Colour.g - From.g), double(Colour.b - From.b)};
    return std::clamp((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0.0, 1.0);
}

// Whether Colour is From, To or a blend of the two (within 3 levels in every channel), not another hue.
bool IsBlend(imaging::TRGB Colour, imaging::TRGB From, imaging::TRGB To) {
    const double t = BlendShare(Colour, From, To);
    const auto near = [t](int Got, int A, int B) { return std::abs(Got - (A + t * (B - A))) <= 3; };
    return near(Colour.r, From.r, To.r) && near(Colour.g, From.g, To.g) && near(Colour.b, From.b, To.b);
}

void Fill(TIEBitmap& Bitmap, int Width, int Height, imaging::TRGB Colour) {
    Bitmap.Allocate(Width, Height, PF::ie24RGB);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) reinterpret_cast<imaging::TRGB*>(Bitmap.GetScanLine(y))[x] = Colour;
}

// A TIFF of two pages: a red 400 x 300 LZW page, then a blue 300 x 600 deflate page.
void TwoPages(const QString& Path) {
    TIEBitmap page;
    Fill(page, 400, 300, kRed);
    auto io = TRovodErIO::CreateFromBitmap(&page);
    io->Params().TIFF_Compression = imaging::TIOTIFFCompression::ioTIFF_LZW;
    io->SaveToFile(Path.toStdString());
    ASSERT_FALSE(io->GetAborting());
    Fill(page, 300, 600, kBlue);
    io->Params().TIFF_Compression = imaging::TIOTIFFCompression::ioTIFF_DEFLATE;
    io->Params().SetTIFF_ImageIndex(1);
    ASSERT_EQ(io->InsertToFileTIFF(Path.toStdString()), 2);
}

// An animated PNG of two 200 x 200 frames: the library's green picture, with an animation control
// chunk and the first frame's control chunk before its image data, and a second frame of the same
// pixels after them.
void AnimatedPng(const QString& Path) {
    TIEBitmap picture;
    Fill(picture, 200, 200, kGreen);
    auto io = TRovodErIO::CreateFromBitmap(&picture);
    platform::TMemoryStream file;
    io->SaveToStream(file, imaging::ieftPNG);
    ASSERT_FALSE(io->GetAborting());
    std::string png(file.Data().begin(), file.Data().end());
    const size_t image = png.find("IDAT") - 4, end = png.size() - 12;
    const uint32_t length = uint32_t(uint8_t(png[image])) << 24 | uint32_t(uint8_t(png[image + 1])) << 16 |
                            uint32_t(uint8_t(png[image + 2])) << 8 | uint8_t(png[image + 3]);
    using namespace testpng;
    png.insert(end, FrameControl(1, 200, 200) + PngChunk("fdAT", Be32(2) + png.substr(image + 8, length)));
    png.insert(image, AnimationControl(2) + FrameControl(0, 200, 200));
    WriteBytes(Path, png);
}

// Pages of 4096 x 4096 grey pixels in deflate strips of 16 rows, every strip of every page reading
// one blob of 84 bytes (64 KB of zeros): each page alone reads, the file cannot hold all of them.
void SharedStripPages(const QString& Path, int Pages) {
    const QByteArray blob = qCompress(QByteArray(4096 * 16, '\0'), 9).mid(4);  // without Qt's length
    const int strips = 256;
    std::string tiff("II*\0\0\0\0\0", 8);
    auto put = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i) tiff += char(v >> (8 * i));
    };
    const auto blobAt = uint32_t(tiff.size());
    tiff += blob.toStdString();
    if (tiff.size() & 1) tiff += '\0';
    const auto offsetsAt = uint32_t(tiff.size());
    for (int i = 0; i < strips; ++i) put(blobAt, 4);
    const auto countsAt = uint32_t(tiff.size());
    for (int i = 0; i < strips; ++i) put(uint32_t(blob.size()), 4);
    for (int p = 0; p < Pages; ++p) {
        const auto at = uint32_t(tiff.size());
        tiff.replace(p == 0 ? 4 : tiff.size() - 4, 4, std::string(reinterpret_cast<const char*>(&at), 4));
        const uint32_t entries[][4] = {{256, 4, 1, 4096}, {257, 4, 1, 4096}, {258, 3, 1, 8}, {259, 3, 1, 8},
                                       {262, 3, 1, 1}, {273, 4, strips, offsetsAt}, {277, 3, 1, 1},
                                       {278, 4, 1, 16}, {279, 4, strips, countsAt}};
        put(std::size(entries), 2);
        for (const auto& e : entries) put(e[0], 2), put(e[1], 2), put(e[2], 4), put(e[3], 4);
        put(0, 4);
    }
    WriteBytes(Path, tiff);
}

class ScaledCopyTest : public copytest::CopyFolderTest {
protected:
    // A file Name made by Make, alone in a folder of its own.
    // Page Page of Copy, read in its own format as Page of Source, is 16-bit grey of half the size,
    // each value the mean of the source's values it was scaled from.
    static void ExpectHalfOfSixteenBitGrey(const QString& Source, const QString& Copy, int Page) {
        const auto read = [&](const QString& File, TIEBitmap& Bitmap) {
            auto io = TRovodErIO::CreateFromBitmap(&Bitmap);
            io->Params().IsNativePixelFormat = true;
            io->Params().SetImageIndex(Page);
            io->LoadFromFile(File.toStdString());
            ASSERT_FALSE(io->GetAborting());
            ASSERT_EQ(Bitmap.GetPixelFormat(), imaging::TIEPixelFormat::ie16g);
        };
        TIEBitmap before, after;
        ASSERT_NO_FATAL_FAILURE(read(Source, before));
        ASSERT_NO_FATAL_FAILURE(read(Copy, after));
        const int W = before.GetWidth(), H = before.GetHeight();
        ASSERT_EQ(after.GetWidth(), W / 2);
        ASSERT_EQ(after.GetHeight(), H / 2);
        const auto at = [](TIEBitmap& b, int x, int y) { return reinterpret_cast<uint16_t*>(b.GetScanLine(y))[x]; };
        for (int y = 1; y < H / 2 - 1; ++y)  // away from the edges, where the filter has less to go by
            for (int x = 1; x < W / 2 - 1; ++x) {
                const double mean = (at(before, 2 * x, 2 * y) + at(before, 2 * x + 1, 2 * y + 1)) / 2.0;
                ASSERT_NEAR(at(after, x, y), mean, 8) << x << ", " << y;
            }
    }
    QString Source(const char* Name, const std::function<void(const QString&)>& Make) {
        const QString folder = Path(QStringLiteral("src-") + Name);
        QDir().mkpath(folder);
        Make(folder + "/" + Name);
        return folder + "/" + Name;
    }
    // Scales Source in place through the resize command's task; its failures.
    QStringList ResizeInPlace(const QString& Source, platform::TSize MaxSize) {
        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize(MaxSize);
        options.SetDestination(QFileInfo(Source).absolutePath());
        app::TImageProcessTask task({Source}, options, app::TFilePlacement::ScaleOrCopy);
        EXPECT_TRUE(task.Execute());
        return task.Failures();
    }
};

// Every frame and page arrives, scaled, whether the copy goes elsewhere or replaces its source.
TEST_F(ScaledCopyTest, EveryFrameAndPageIsScaled) {
    if (!imaging_test::HaveTool("gifsicle") || !imaging_test::HaveTool("tiffinfo")) GTEST_SKIP() << "no gifsicle or tiffinfo";
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        std::string (*oracle)(const QString&);
        std::string expected;
        std::vector<std::string> colours;  // at the middle of each picture, when it is one colour
    } cases[] = {
        {"looping.gif", [](const QString& p) { WriteBytes(p, Animation(3)); }, GifsicleInfo,
         "2 images; logical screen 100x50; loop count 3; image #0 45x50; disposal asis delay 0.10s; image #1 25x25 at 75,25; "
         "disposal background delay 0.30s",
         {}},
        {"forever.gif", [](const QString& p) { WriteBytes(p, Animation(0)); }, GifsicleInfo,
         "2 images; logical screen 100x50; loop forever; image #0 45x50; disposal asis delay 0.10s; image #1 25x25 at 75,25; "
         "disposal background delay 0.30s",
         {}},
        {"once.gif", [](const QString& p) { WriteBytes(p, Animation(std::nullopt)); }, GifsicleInfo,
         "2 images; logical screen 100x50; image #0 45x50; disposal asis delay 0.10s; image #1 25x25 at 75,25; "
         "disposal background delay 0.30s",
         {}},
        {"pages.tif", TwoPages, TiffInfo,
         "Image Width: 100 Image Length: 75; Compression Scheme: LZW; Image Width: 50 Image Length: 100; "
         "Compression Scheme: Deflate",
         {"255,0,0", "0,0,255"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, c.make), folder = QFileInfo(source).absolutePath();
        const QByteArray original = Contents(source);

        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + c.name);
        EXPECT_EQ(app::WriteScaledCopy(source, {100, 100}, copy), app::TScaledCopyResult::Written);
        EXPECT_EQ(Contents(source), original);
        EXPECT_EQ(ResizeInPlace(source, {100, 100}), QStringList());
        for (const QString& file : {copy, source}) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_EQ(c.oracle(file), c.expected);
            for (size_t i = 0; i < c.colours.size(); ++i) EXPECT_EQ(MiddleColour(file, int(i)), c.colours[i]) << i;
        }
        EXPECT_EQ(Names(folder), QStringList{c.name});
        EXPECT_EQ(Contents(copy), Contents(source));
    }
}

// A copy of an animation reads its source a few times in all, not once a frame: its frames come from
// one read of the file, one after another, and every frame of the copy is there, in order.
TEST_F(ScaledCopyTest, AnAnimationIsReadOnceForAllItsFrames) {
    gif_test::TFileLayout f;
    f.Width = 200;
    f.Height = 100;
    f.GlobalTable = {kRed, kGreen, kBlue, kWhite};
    f.Loop = 0;
    constexpr int kFrames = 400;
    for (int i = 0; i < kFrames; ++i) {
        gif_test::TFrameLayout frame;
        frame.Left = 2 * (i % 100), frame.Top = 2 * (i / 100), frame.Width = 2, frame.Height = 2, frame.Delay = 1;
        frame.Indexes.assign(4, uint8_t(i % 4));
        f.Frames.push_back(frame);
    }
    const std::string bytes = gif_test::Build(f);
    const QString source = Path("many.gif");
    WriteBytes(source, bytes);
    QString copy = Path("many-copy.gif");
    const int64_t before = BytesReadByThisProcess();
    ASSERT_EQ(app::WriteScaledCopy(source, {100, 100}, copy), app::TScaledCopyResult::Written);
    EXPECT_LT(BytesReadByThisProcess() - before, 10 * int64_t(bytes.size()));

    TIEBitmap frame;
    auto io = TRovodErIO::CreateFromBitmap(&frame);
    io->Params().GIF_RAWLoad = true;
    for (const int i : {0, 1, 2, 3, kFrames - 1}) {
        io->Params().SetGIF_ImageIndex(i);
        io->LoadFromFile(copy.toStdString());
        ASSERT_FALSE(io->GetAborting()) << i;
        EXPECT_EQ(io->Params().ImageCount(), kFrames);
        EXPECT_EQ(io->Params().GIF_DelayTime, 1) << i;
    }
    // The last frame as shown: the four rows of blocks drawn, the screen below them transparent.
    io->Params().GIF_RAWLoad = false;
    io->Params().SetGIF_ImageIndex(kFrames - 1);
    io->LoadFromFile(copy.toStdString());
    ASSERT_FALSE(io->GetAborting());
    ASSERT_EQ(std::pair(frame.GetWidth(), frame.GetHeight()), std::pair(100, 50));
    for (const int x : {10, 50, 90}) {
        EXPECT_EQ(frame.GetAlpha(x, 1), 255) << x;
        EXPECT_EQ(frame.GetAlpha(x, 10), 0) << x;
    }
}

// A copy of a TIFF finds each of its pages once: the page chain is walked once for the whole copy,
// and what the copy asks of each page (its layout, then its pixels) goes straight to its directory.
// What the copy reads grows in step with the pages; every page is there, in order.
TEST_F(ScaledCopyTest, ATiffCopyReadsInStepWithItsPages) {
    const bool le = true;
    const auto copied = [&](int Pages, int64_t& Read) {
        std::vector<tifftest::Page> pages;
        for (int i = 0; i < Pages; ++i)
            pages.push_back({tifftest::Basic(le, 2, 2, 8, 1, 1), {tifftest::Bytes(4, uint8_t(i % 251))}});
        const tifftest::Bytes bytes = tifftest::BuildTiff(le, pages);
        const QString source = Path(QString::fromUtf8("pages%1.tif").arg(Pages));
        WriteBytes(source, std::string(bytes.begin(), bytes.end()));
        QString copy = Path(QString::fromUtf8("pages%1-copy.tif").arg(Pages));
        const int64_t before = BytesReadByThisProcess();
        EXPECT_EQ(app::WriteScaledCopy(source, {1, 1}, copy), app::TScaledCopyResult::Written);
        Read = BytesReadByThisProcess() - before;
        return copy;
    };
    int64_t few = 0, twice = 0;
    copied(150, few);
    const QString copy = copied(300, twice);
    // Walked once a page, the chain made twice the pages cost four times the reads.
    EXPECT_LT(twice, 5 * few / 2) << "150 pages: " << few << " bytes read, 300 pages: " << twice;

    TIEBitmap page;
    auto io = TRovodErIO::CreateFromBitmap(&page);
    io->Params().IsNativePixelFormat = true;
    for (const int i : {0, 1, 150, 299}) {
        io->Params().SetImageIndex(i);
        io->LoadFromFile(copy.toStdString());
        ASSERT_FALSE(io->GetAborting()) << i;
        EXPECT_EQ(io->Params().ImageCount(), 300);
        ASSERT_EQ(std::tuple(page.GetWidth(), page.GetHeight(), page.GetPixelFormat()), std::tuple(1, 1, PF::ie8g)) << i;
        EXPECT_EQ(page.GetScanLine(0)[0], i % 251) << i;
    }
}

// The comments of an animation arrive in its copy once each, in their order: not once a frame, and
// not with one frame's parameters only.
TEST_F(ScaledCopyTest, AnAnimationsCommentsArriveOnce) {
    gif_test::TFileLayout f;
    f.Width = 200;
    f.Height = 100;
    f.GlobalTable = {kRed, kGreen, kBlue, kWhite};
    f.Comments = {"first", "second", std::string(255, 'x')};
    for (int i = 0; i < 3; ++i) {
        gif_test::TFrameLayout frame;
        frame.Left = 50 * i, frame.Width = 50, frame.Height = 100;
        frame.Indexes.assign(50 * 100, uint8_t(i));
        f.Frames.push_back(frame);
    }
    const QString source = Path("commented.gif");
    WriteBytes(source, gif_test::Build(f));
    QString copy = Path("commented-copy.gif");
    ASSERT_EQ(app::WriteScaledCopy(source, {100, 100}, copy), app::TScaledCopyResult::Written);
    TIEBitmap frame;
    auto io = TRovodErIO::CreateFromBitmap(&frame);
    io->ParamsFromFile(copy.toStdString());
    EXPECT_EQ(io->Params().ImageCount(), 3);
    EXPECT_EQ(io->Params().GIF_Comments, f.Comments);
}

// The transparent half of the animation's second frame stays transparent at the copy's scale, as
// it is shown over the first, and the pixels of the blurred edges are either transparent or opaque.
TEST_F(ScaledCopyTest, AFrameKeepsItsTransparency) {
    const QString source = Path("anim.gif");
    WriteBytes(source, Animation(0));
    QString copy = Path("copy.gif");
    ASSERT_EQ(app::WriteScaledCopy(source, {100, 100}, copy), app::TScaledCopyResult::Written);
    TIEBitmap frame;
    auto io = TRovodErIO::CreateFromBitmap(&frame);
    io->Params().SetGIF_ImageIndex(1);
    io->LoadFromFile(copy.toStdString());
    ASSERT_FALSE(io->GetAborting());
    ASSERT_EQ(frame.GetWidth(), 100);
    ASSERT_TRUE(frame.HasAlphaChannel());
    for (int x = 0; x < 100; ++x) {
        const uint8_t alpha = frame.GetAlpha(x, 37);
        EXPECT_TRUE(alpha == 0 || alpha == 255) << x;
        if (x < 43) EXPECT_EQ(frame.GetPixels(x, 37), kRed) << x;  // the first frame, red up to 45
        if (x < 43 || x >= 77) EXPECT_EQ(alpha, 255) << x;
        if (x >= 47 && x < 73) EXPECT_EQ(alpha, 0) << x;           // the second frame's transparent half
        if (x >= 77) EXPECT_EQ(frame.GetPixels(x, 37), kBlue) << x;
    }
}

// A file whose pictures cannot all be written is neither copied nor replaced: it stays byte for
// byte as it was, and the run names it among its failures.
TEST_F(ScaledCopyTest, ASourceWhosePicturesCannotAllBeWrittenStaysAsItWas) {
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        const char* reason;
    } cases[] = {
        {"cut-chain.tif",
         [](const QString& p) {
             TwoPages(p);
             // the first page's link to the second leads past the end of the file
             QByteArray tiff = Contents(p);
             const auto at = [&](qsizetype i) { return uint32_t(uint8_t(tiff[i])) | uint32_t(uint8_t(tiff[i + 1])) << 8; };
             const qsizetype ifd = qsizetype(at(4) | at(6) << 16);
             const qsizetype link = ifd + 2 + 12 * at(ifd);
             tiff[link + 3] = char(0x7f);
             WriteBytes(p, tiff.toStdString());
         },
         "The pages of"},
        {"bad-frame.gif",
         [](const QString& p) {
             // the second frame claims far more pixels than its data could ever fill
             std::string gif = Animation(0);
             const size_t second = gif.rfind(std::string("\x2C\x64\x00\x32\x00", 5));
             ASSERT_NE(second, std::string::npos);
             gif[second + 5] = char(0xFF), gif[second + 6] = char(0xFF);
             gif[second + 7] = char(0xFF), gif[second + 8] = char(0xFF);
             WriteBytes(p, gif);
         },
         // its size claims more pixels than the file's bytes hold: refused before any frame is read
         "Its pictures claim more pixels than its data can hold"},
        // pages that the file's bytes cannot all back: the second page is refused
        {"shared-strips.tif", [](const QString& p) { SharedStripPages(p, 2); }, "Cannot read picture 2 of"},
        {"sizes.ico",
         [](const QString& p) {
             TIEBitmap icon;
             Fill(icon, 256, 256, kGreen);
             auto io = TRovodErIO::CreateFromBitmap(&icon);
             io->Params().ICO_Sizes[0] = {256, 256};
             io->Params().ICO_Sizes[1] = {32, 32};
             io->Params().ICO_BitCount[0] = io->Params().ICO_BitCount[1] = 24;
             io->SaveToFile(p.toStdString());
             ASSERT_FALSE(io->GetAborting());
         },
         "holds 2 pictures"},
        // the library reads the first frame of an animation only
        {"animation.png", AnimatedPng, "holds 2 pictures"},
        // the library reads the colour channels of a JPEG 2000 picture, not its opacity
        {"opacity.jp2",
         [](const QString& p) {
             TIEBitmap picture;
             Fill(picture, 200, 200, kGreen);
             for (int y = 0; y < 200; ++y)
                 for (int x = 0; x < 200; ++x) picture.SetAlpha(x, y, x < 100 ? 255 : 0);
             auto io = TRovodErIO::CreateFromBitmap(&picture);
             io->SaveToFile(p.toStdString());
             ASSERT_FALSE(io->GetAborting());
         },
         "transparency or extra channel"},
        // camera-raw files without their sensor data: no picture, never one of a single colour
        {"metadata-only.nef",
         [](const QString& p) {
             QFile file(QStringLiteral(GLIMMER_CORPUS_DIR "/metadata-samples/Nikon.nef"));
             ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the corpus's Nikon file of metadata alone";
             WriteBytes(p, file.readAll().toStdString());
         },
         "Cannot read the picture"},
        {"blank.dng",
         [](const QString& p) {
             std::string dng = dngfixture::MakeDNG(240, 160, 1);
             dng.replace(8, 240 * 160 * 2, std::string(240 * 160 * 2, '\0'));  // the sensor data, zeroed
             WriteBytes(p, dng);
         },
         "Cannot read the picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, c.make), folder = QFileInfo(source).absolutePath();
        const QByteArray original = Contents(source);
        ASSERT_TRUE(app::NeedsScaling(source, {100, 100}));

        const QStringList failures = ResizeInPlace(source, {100, 100});
        EXPECT_EQ(failures.size(), 1);
        const QString failure = failures.value(0);
        EXPECT_TRUE(failure.startsWith(source + QStringLiteral(": "))) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.reason))) << failure.toStdString();
        EXPECT_EQ(Contents(source), original);
        EXPECT_EQ(Names(folder), QStringList{c.name});

        QString copy = Path(QStringLiteral("out/") + c.name);
        QDir().mkpath(Path("out"));
        EXPECT_THROW(app::WriteScaledCopy(source, {100, 100}, copy), platform::Exception);
        EXPECT_EQ(Names(Path("out")), QStringList());
        EXPECT_EQ(Contents(source), original);
    }
}

// A 64 x 32 picture, opaque colours on the left half and fully transparent on the right (or opaque
// all over without Transparent), written by the library with Setup's options.
void SeeThroughPicture(const QString& Path, const std::function<void(TIOParamsVals&)>& Setup, bool Transparent = true) {
    TIEBitmap bitmap;
    bitmap.Allocate(64, 32, PF::ie24RGB);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            reinterpret_cast<imaging::TRGB*>(bitmap.GetScanLine(y))[x] = imaging::TRGB{uint8_t(x * 4), uint8_t(y * 8), 0x60};
            if (Transparent) bitmap.SetAlpha(x, y, x < 32 ? 255 : 0);
        }
    auto io = TRovodErIO::CreateFromBitmap(&bitmap);
    Setup(io->Params());
    io->SaveToFile(Path.toStdString());
    ASSERT_FALSE(io->GetAborting());
}

// A PNG's pictures are those it holds, not those its animation control chunk claims: one that claims
// two billion frames and holds none is a still, and its copy into a format of several pictures (a
// loop over every claimed frame before) is one page.
TEST_F(ScaledCopyTest, APngIsCopiedAsThePicturesItHolds) {
    if (!imaging_test::HaveTool("tiffinfo")) GTEST_SKIP() << "no tiffinfo";
    const QString source = Source("claims.png", [](const QString& p) {
        copytest::MakePicture(p, 200, 200);
        std::string png = Contents(p).toStdString();
        png.insert(33, testpng::AnimationControl(0x7FFFFFFF));  // after the signature and the header chunk
        WriteBytes(p, png);
    });
    QDir().mkpath(Path("out"));
    QString copy = Path("out/claims.tif");
    ASSERT_EQ(app::WriteScaledCopy(source, {100, 100}, copy), app::TScaledCopyResult::Written);
    EXPECT_EQ(TiffInfo(copy), "Image Width: 100 Image Length: 100; Compression Scheme: None");

    // An animation that holds two pictures is refused in a format of several too: the library reads
    // its first picture alone, and every page would be that one.
    const QString animation = Source("animation.png", AnimatedPng);
    const QByteArray original = Contents(animation);
    QString pages = Path("out/animation.tif");
    try {
        app::WriteScaledCopy(animation, {100, 100}, pages);
        ADD_FAILURE() << "an animation's copy into pages was written";
    } catch (const platform::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("holds 2 pictures"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(pages));
    EXPECT_EQ(Contents(animation), original);
}

// ImageMagick's view of a picture that is not a TIFF: whether it has an alpha channel, its
// interlacing and its compression.
std::string MagickInfo(const QString& Path) {
    return imaging_test::CommandOutput("identify -format '%A %[interlace] %C' " + Shell(Path) + " 2>/dev/null");
}

// What the library wrote as the source, its scaled copy keeps: the transparency and the
// compression. Only where the TIFF writer cannot keep both (transparency with deflate) does the
// copy trade the compression for LZW, lossless too.
TEST_F(ScaledCopyTest, TransparencyAndCompressionAreKept) {
    if (!imaging_test::HaveTool("tiffinfo") || !imaging_test::HaveTool("identify")) GTEST_SKIP() << "no tiffinfo or identify";
    using Comp = imaging::TIOTIFFCompression;
    const auto tiff = [](Comp C) { return [C](TIOParamsVals& p) { p.TIFF_Compression = C; }; };
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        bool alpha;
        std::string expected;  // the copy as tiffinfo or ImageMagick describe it
    } cases[] = {
        {"lzw.tif", [&](const QString& p) { SeeThroughPicture(p, tiff(Comp::ioTIFF_LZW)); }, true,
         "Image Width: 32 Image Length: 16; Compression Scheme: LZW; Extra Samples: 1<unassoc-alpha>"},
        {"none.tif", [&](const QString& p) { SeeThroughPicture(p, tiff(Comp::ioTIFF_UNCOMPRESSED)); }, true,
         "Image Width: 32 Image Length: 16; Compression Scheme: None; Extra Samples: 1<unassoc-alpha>"},
        {"packbits.tif", [&](const QString& p) { SeeThroughPicture(p, tiff(Comp::ioTIFF_PACKBITS)); }, true,
         "Image Width: 32 Image Length: 16; Compression Scheme: PackBits; Extra Samples: 1<unassoc-alpha>"},
        {"deflate-alpha.tif",
         [&](const QString& p) {
             SeeThroughPicture(p + "-lzw.tif", tiff(Comp::ioTIFF_LZW));
             ASSERT_EQ(std::system(("tiffcp -c zip " + Shell(p + "-lzw.tif") + " " + Shell(p) + " && rm " + Shell(p + "-lzw.tif")).c_str()), 0);
         },
         true, "Image Width: 32 Image Length: 16; Compression Scheme: LZW; Extra Samples: 1<unassoc-alpha>"},
        {"deflate.tif", [&](const QString& p) { SeeThroughPicture(p, tiff(Comp::ioTIFF_DEFLATE)); }, false,
         "Image Width: 32 Image Length: 16; Compression Scheme: Deflate"},
        {"jpeg.tif", [&](const QString& p) { SeeThroughPicture(p, tiff(Comp::ioTIFF_JPEG)); }, false,
         "Image Width: 32 Image Length: 16; Compression Scheme: JPEG"},
        {"g4.tif",
         [&](const QString& p) {
             SeeThroughPicture(p, [](TIOParamsVals& q) {
                 q.TIFF_Compression = Comp::ioTIFF_G4FAX;
                 q.SamplesPerPixel = q.BitsPerSample = 1;
             });
         },
         false, "Image Width: 32 Image Length: 16; Compression Scheme: CCITT Group 4"},
        {"rgba.png", [&](const QString& p) { SeeThroughPicture(p, [](TIOParamsVals&) {}); }, true, "True None Zip"},
        {"interlaced.png", [&](const QString& p) { SeeThroughPicture(p, [](TIOParamsVals& q) { q.PNG_Interlaced = true; }); },
         true, "True PNG Zip"},
        {"transparent.gif", [&](const QString& p) { SeeThroughPicture(p, [](TIOParamsVals&) {}); }, true, "True None LZW"},
        // the Targa writer codes runs in pictures without transparency only
        {"rle.tga", [&](const QString& p) { SeeThroughPicture(p, [](TIOParamsVals& q) { q.TGA_Compressed = true; }, false); },
         false, "False None RLE"},
        {"plain.tga", [&](const QString& p) { SeeThroughPicture(p, [](TIOParamsVals& q) { q.TGA_Compressed = false; }); },
         true, "True None None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, c.make);
        QString copy = Path(QStringLiteral("out/") + c.name);
        QDir().mkpath(Path("out"));
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        EXPECT_EQ(copy.endsWith(".tif") ? TiffInfo(copy) : MagickInfo(copy), c.expected)
            << "source: " << (copy.endsWith(".tif") ? TiffInfo(source) : MagickInfo(source));
        TIEBitmap read;
        auto io = TRovodErIO::CreateFromBitmap(&read);
        io->LoadFromFile(copy.toStdString());
        ASSERT_FALSE(io->GetAborting());
        ASSERT_EQ(read.GetWidth(), 32);
        EXPECT_EQ(read.HasAlphaChannel(), c.alpha);
        if (c.alpha) {
            EXPECT_EQ(read.GetAlpha(4, 8), 255);
            EXPECT_EQ(read.GetAlpha(27, 8), 0);
        }
    }
}

// An icon's copy is one entry of the scaled picture's size at the depth of the source's entry (the
// writer's default is 64 x 64, to which the scaled picture was stretched again), its transparency
// kept: half-covered edge pixels are decided at half way.
TEST_F(ScaledCopyTest, AnIconIsOneEntryOfTheScaledSizeAtItsSourcesDepth) {
    if (!imaging_test::HaveTool("identify")) GTEST_SKIP() << "no identify";
    for (const int bits : {32, 8, 1}) {
        SCOPED_TRACE(bits);
        const QString name = QStringLiteral("icon%1.ico").arg(bits);
        const QString source = Source(name.toUtf8().constData(), [bits](const QString& p) {
            SeeThroughPicture(p, [bits](TIOParamsVals& q) {
                q.ICO_Sizes.fill(imaging::TSize{});
                q.ICO_Sizes[0] = imaging::TSize{64, 32};
                q.ICO_BitCount[0] = bits;
            });
        });
        QDir().mkpath(Path("out"));
        QString copy = Path("out/" + name);
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        EXPECT_EQ(imaging_test::CommandOutput("identify -format '%w %h %z|' " + Shell(copy) + " 2>/dev/null"),
                  bits == 1 ? "32 16 1|" : "32 16 8|");
        TIEBitmap read;
        auto io = TRovodErIO::CreateFromBitmap(&read);
        io->LoadFromFile(copy.toStdString());
        ASSERT_FALSE(io->GetAborting());
        ASSERT_EQ(read.GetWidth(), 32);
        ASSERT_TRUE(read.HasAlphaChannel());
        // The opaque half stays opaque, the transparent one transparent; a 32-bit entry keeps the
        // soft edge, the AND rows of the others end it at half way.
        for (int x : {0, 15, 16, 31})
            if (bits != 32 || x == 0 || x == 31) EXPECT_EQ(read.GetAlpha(x, 8), x < 16 ? 255 : 0) << x;
    }
}

// tiffinfo's compression and photometric interpretation of each page of a TIFF, and the page
// number of each that has one.
std::string TiffPagesInfo(const QString& Path) {
    static const std::regex keep(R"(^\s+(Page Number: \S+|Compression Scheme: .*|Photometric Interpretation: .*))");
    return Summary(imaging_test::CommandOutput("tiffinfo " + Shell(Path) + " 2>/dev/null"), keep);
}

// A copy of one page keeps the page's number as it was, or has none where the page had none; the
// pages of a copy of several are numbered in their order, of their count. An old-style JPEG page
// is copied as a JPEG page of today, and a JPEG page of RGB data stays RGB.
TEST_F(ScaledCopyTest, TiffPagesAreNumberedAndCodedAsTheRulesAsk) {
    if (!imaging_test::HaveTool("tiffinfo")) GTEST_SKIP() << "no tiffinfo";
    using Comp = imaging::TIOTIFFCompression;
    using Space = imaging::TIOJPEGColorspace;
    const auto page = [](int32_t Number, int32_t Count, Comp C, Space S = Space::ioJPEG_YCbCr) {
        return [=](const QString& p) {
            SeeThroughPicture(
                p,
                [=](TIOParamsVals& q) {
                    q.TIFF_PageNumber = Number;
                    q.TIFF_PageCount = Count;
                    q.TIFF_Compression = C;
                    q.TIFF_JPEGColorSpace = S;
                },
                false);
        };
    };
    const std::string rgb = "Photometric Interpretation: RGB color";
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        std::string expected;  // tiffinfo's view of the copy
    } cases[] = {
        {"numbered.tif", page(0, 1, Comp::ioTIFF_LZW), "Compression Scheme: LZW; " + rgb + "; Page Number: 0-1"},
        {"third-of-five.tif", page(2, 5, Comp::ioTIFF_LZW), "Compression Scheme: LZW; " + rgb + "; Page Number: 2-5"},
        {"unnumbered.tif", page(-1, -1, Comp::ioTIFF_LZW), "Compression Scheme: LZW; " + rgb},
        {"pages.tif", TwoPages,
         "Compression Scheme: LZW; " + rgb + "; Page Number: 0-2; Compression Scheme: Deflate; " + rgb +
             "; Page Number: 1-2"},
        {"old-jpeg.tif", page(-1, -1, Comp::ioTIFF_OLDJPEG), "Compression Scheme: JPEG; Photometric Interpretation: YCbCr"},
        {"rgb-jpeg.tif", page(-1, -1, Comp::ioTIFF_JPEG, Space::ioJPEG_RGB), "Compression Scheme: JPEG; " + rgb},
        {"ycbcr-jpeg.tif", page(-1, -1, Comp::ioTIFF_JPEG), "Compression Scheme: JPEG; Photometric Interpretation: YCbCr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, c.make);
        QString copy = Path(QStringLiteral("out/") + c.name);
        QDir().mkpath(Path("out"));
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        EXPECT_EQ(TiffPagesInfo(copy), c.expected) << "source: " << TiffPagesInfo(source);
    }
}

} // namespace

// ---- What a copy shows --------------------------------------------------------------------------

// A Width x Height PNG of ColourType at Depth (one sample a pixel: grey level or palette index,
// Sample(x, y)), with Chunks (PLTE, tRNS) between its header and its data.
std::string PackedPng(int Width, int Height, int Depth, int ColourType, const std::function<int(int, int)>& Sample,
                      const std::string& Chunks) {
    std::string rows;
    for (int y = 0; y < Height; ++y) {
        std::string row((size_t(Width) * Depth + 7) / 8, '\0');
        for (int x = 0; x < Width; ++x) {
            const int bit = x * Depth;
            row[size_t(bit / 8)] = char(uint8_t(row[size_t(bit / 8)]) | Sample(x, y) << (8 - Depth - bit % 8));
        }
        rows += std::string(1, '\0') + row;
    }
    const std::string header = testpng::Be32(uint32_t(Width)) + testpng::Be32(uint32_t(Height)) +
                               std::string{char(Depth), char(ColourType), 0, 0, 0};
    return std::string("\x89PNG\r\n\x1A\n", 8) + testpng::PngChunk("IHDR", header) + Chunks +
           testpng::PngChunk("IDAT", testpng::Deflated(rows)) + testpng::PngChunk("IEND", {});
}

// Four bands of 16 columns across 64 x 32 pixels, whose alpha is 0, 85, 170 and 255.
constexpr int kBandAlpha[] = {0, 85, 170, 255};
int Band(int x) { return x / 16 % 4; }

// ImageMagick's alpha of every pixel of a file, one byte a pixel; empty when it cannot read it.
std::vector<uint8_t> MagickAlpha(const QString& Path, int& Width) {
    const imaging_test::TRgbImage img =
        imaging_test::Ppm("convert " + Shell(Path) + " -alpha extract -depth 8 ppm:- 2>/dev/null");
    Width = img.w;
    std::vector<uint8_t> alpha;
    for (size_t i = 0; i < img.rgb.size(); i += 3) alpha.push_back(img.rgb[i]);
    return alpha;
}

// A half-size copy shows its source's transparency: every alpha level the source has is in the copy
// (the middle of each band, away from the blur of its edges), and as much of it is see-through.
TEST_F(ScaledCopyTest, ACopyKeepsEveryAlphaLevelOfItsSource) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    const auto bands = [](int x, int) { return Band(x); };
    const auto bandsBmp = [](const QString& p) {
        TIEBitmap bitmap;
        Fill(bitmap, 64, 32, imaging::TRGB{0x40, 0x80, 0xC0});
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) bitmap.SetAlpha(x, y, uint8_t(kBandAlpha[Band(x)]));
        auto io = TRovodErIO::CreateFromBitmap(&bitmap);
        io->Params().BMP_HandleTransparency = true;
        io->SaveToFile(p.toStdString());
        ASSERT_FALSE(io->GetAborting());
    };
    // A version 5 header as drawing programs write it: bit fields naming the alpha byte; sRGB, or
    // a profile of its own after the rows (whose copy is written with a version 5 header too).
    const auto v5Bmp = [](bool Profile) {
        return [Profile](const QString& p) {
            const auto dword = [](std::string& s, uint32_t v) {
                for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i) & 0xFF));
            };
            std::string icc;
            if (Profile) {
                imaging::TIEICC adobe;
                adobe.Assign_AdobeRGB1998();
                icc.assign(reinterpret_cast<const char*>(adobe.Raw()), size_t(adobe.RawLength()));
            }
            const uint32_t rows = 64 * 32 * 4;
            std::string info;
            for (const uint32_t v : {124u, 64u, 32u}) dword(info, v);
            info += std::string("\x01\x00\x20\x00", 4);  // one plane, 32 bits
            for (const uint32_t v : {3u, rows, 2835u, 2835u, 0u, 0u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u})
                dword(info, v);
            info += Profile ? "DEBM" : "BGRs";  // 'MBED', 'sRGB'
            info.resize(108, '\0');
            for (const uint32_t v : {4u, Profile ? 124 + rows : 0u, uint32_t(icc.size()), 0u}) dword(info, v);
            std::string file = "BM";
            dword(file, uint32_t(14 + 124 + rows + icc.size()));
            dword(file, 0);
            dword(file, 14 + 124);
            file += info;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 64; ++x) file += {'\xC0', '\x80', '\x40', char(kBandAlpha[Band(x)])};
            WriteBytes(p, file + icc);
        };
    };
    const struct {
        const char* name;
        const char* copyName;  // another extension: a copy into that format
        std::function<void(const QString&)> make;
        std::vector<int> levels;  // the alpha of each band
    } cases[] = {
        // 4-bit grey whose level 15 is transparent: bands of levels 15, 6, 15, 6
        {"grey4-trns.png", "grey4-trns.png",
         [](const QString& p) {
             WriteBytes(p, PackedPng(64, 32, 4, 0, [](int x, int) { return Band(x) % 2 == 0 ? 15 : 6; },
                                     testpng::PngChunk("tRNS", std::string("\0\x0F", 2))));
         },
         {0, 255, 0, 255}},
        {"palette2-alpha.png", "palette2-alpha.png",
         [&](const QString& p) {
             WriteBytes(p, PackedPng(64, 32, 2, 3, bands,
                                     testpng::PngChunk("PLTE", std::string("\xC0\x20\x20\x20\xC0\x20\x20\x20\xC0\xF0\xF0\x20", 12)) +
                                         testpng::PngChunk("tRNS", std::string("\x00\x55\xAA\xFF", 4))));
         },
         {0, 85, 170, 255}},
        {"alpha.bmp", "alpha.bmp", bandsBmp, {0, 85, 170, 255}},
        {"alpha-to-png.bmp", "alpha-to-png.png", bandsBmp, {0, 85, 170, 255}},
        {"v5.bmp", "v5.bmp", v5Bmp(false), {0, 85, 170, 255}},
        {"v5-profile.bmp", "v5-profile.bmp", v5Bmp(true), {0, 85, 170, 255}},
        {"v5-to-png.bmp", "v5-to-png.png", v5Bmp(false), {0, 85, 170, 255}},
        // A GIF's transparent index: see-through in a BMP copy too.
        {"clear-to-bmp.gif", "clear-to-bmp.bmp",
         [](const QString& p) {
             gif_test::TFileLayout f;
             f.Width = 64, f.Height = 32;
             f.GlobalTable = {imaging::TRGB{0x40, 0x80, 0xC0}, imaging::TRGB{0xC0, 0x20, 0x20}};
             gif_test::TFrameLayout frame;
             frame.Width = 64, frame.Height = 32, frame.Bits = 1, frame.Transparent = 0;
             for (int y = 0; y < 32; ++y)
                 for (int x = 0; x < 64; ++x) frame.Indexes.push_back(uint8_t(Band(x) % 2));
             f.Frames = {frame};
             WriteBytes(p, gif_test::Build(f));
         },
         {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, c.make);
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + c.copyName);
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        int sourceWidth = 0, copyWidth = 0;
        const std::vector<uint8_t> before = MagickAlpha(source, sourceWidth), after = MagickAlpha(copy, copyWidth);
        ASSERT_EQ(sourceWidth, 64);
        ASSERT_EQ(copyWidth, 32);
        ASSERT_EQ(after.size(), 32u * 16);
        for (int band = 0; band < 4; ++band)
            EXPECT_NEAR(after[size_t(8 * 32 + band * 8 + 4)], c.levels[size_t(band)], 1) << "band " << band;
        const auto mean = [](const std::vector<uint8_t>& a) {
            double sum = 0;
            for (uint8_t v : a) sum += v;
            return sum / double(a.size()) / 255;
        };
        EXPECT_NEAR(mean(after), mean(before), 0.02);
    }
}

// The soft edge of a shape over see-through pixels keeps the shape's colour in a copy, whatever
// colour the see-through pixels hold: counted by what shows, the hidden black of the surroundings
// neither darkens the edge of a red disc nor of a light grey one.
TEST_F(ScaledCopyTest, SoftEdgesKeepTheColourOfWhatShows) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    const auto disc = [](const char* Fill, const char* Options) {
        return [=](const QString& p) {
            const int status = std::system((std::string("convert -size 64x64 xc:'rgba(0,0,0,0)' -fill '") + Fill +
                                            "' -draw 'circle 32,32 32,12' " + Options + " " + Shell(p))
                                               .c_str());
            ASSERT_EQ(status, 0);
        };
    };
    const struct {
        const char* name;
        const char* copyName;
        std::function<void(const QString&)> make;
        int red, green, blue;
    } cases[] = {
        {"disc.png", "disc.png", disc("rgb(255,0,0)", "-define png:color-type=6"), 255, 0, 0},
        {"disc-to-bmp.png", "disc-to-bmp.bmp", disc("rgb(255,0,0)", "-define png:color-type=6"), 255, 0, 0},
        {"grey-disc.png", "grey-disc.png", disc("rgb(200,200,200)", "-define png:color-type=4"), 200, 200, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, c.make);
        QDir().mkpath(Path("edges"));
        QString copy = Path(QStringLiteral("edges/") + c.copyName);
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        TIEBitmap got;
        auto io = TRovodErIO::CreateFromBitmap(&got);
        io->Params().BMP_HandleTransparency = true;
        io->LoadFromFile(copy.toStdString());
        ASSERT_FALSE(io->GetAborting());
        ASSERT_EQ(got.GetWidth(), 32);
        ASSERT_TRUE(got.HasAlphaChannel());
        int edge = 0, off = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // the edge, where the surroundings mix in (the filter's ringing moves a level by a few)
                const int a = got.GetAlpha(x, y);
                if (a < 32 || a >= 224) continue;
                ++edge;
                const imaging::TRGB p = got.GetPixels(x, y);
                if (std::max({std::abs(p.r - c.red), std::abs(p.g - c.green), std::abs(p.b - c.blue)}) > 16 && ++off <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " alpha " << a << ": " << int(p.r) << "," << int(p.g) << ","
                                  << int(p.b);
            }
        EXPECT_GT(edge, 10);  // the edge is soft
        EXPECT_EQ(off, 0);
    }
}

// A 1-bit picture of two colours other than black and white keeps them: every pixel of the copy is one
// of the two or a blend of them where scaling blended them (never black and white), and each covers
// about as much of the copy, by tone, as of its source; in each format that stores it with a
// two-colour palette. A copy of nearly one of the colours alone keeps it.
TEST_F(ScaledCopyTest, ATwoColourPictureKeepsItsColours) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    const imaging::TRGB blue{0x40, 0x40, 0xFF}, cream{0xF0, 0xE8, 0xC0};
    const auto bands = [](int x, int) { return x / 3 % 2 == 0; };  // bands of 3 pixels: none falls on the copy's grid
    const auto dot = [](int x, int y) { return x != 40 || y != 30; };  // blue but for one dot, gone at half size
    const struct {
        const char* name;
        std::function<bool(int, int)> blue;
        double blues;  // how much of the copy is blue
    } cases[] = {
        {"twocolour.bmp", bands, 0.5},
        {"twocolour.png", bands, 0.5},
        {"onecolour.bmp", dot, 1},
        {"onecolour.png", dot, 1},
    };
    for (const auto& c : cases) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        const QString source = Source(name, [&](const QString& p) {
            TIEBitmap bitmap;
            Fill(bitmap, 96, 64, cream);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 96; ++x)
                    if (c.blue(x, y)) reinterpret_cast<imaging::TRGB*>(bitmap.GetScanLine(y))[x] = blue;
            auto io = TRovodErIO::CreateFromBitmap(&bitmap);
            io->Params().BitsPerSample = 1;
            io->Params().SamplesPerPixel = 1;
            io->SaveToFile(p.toStdString());
            ASSERT_FALSE(io->GetAborting());
        });
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + QString::fromUtf8(name));
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, copy), app::TScaledCopyResult::Written);
        const imaging_test::TRgbImage img = imaging_test::Magick(copy.toStdString());
        ASSERT_EQ(img.w, 48);
        double blues = 0;
        size_t others = 0;
        for (size_t i = 0; i + 2 < img.rgb.size(); i += 3) {
            const imaging::TRGB c{img.rgb[i + 2], img.rgb[i + 1], img.rgb[i]};  // blue first
            blues += 1 - BlendShare(c, blue, cream);
            others += !IsBlend(c, blue, cream);
        }
        EXPECT_EQ(others, 0u);
        EXPECT_NEAR(blues / double(img.rgb.size() / 3), c.blues, 0.1);
    }
}

// A 4-bit BMP whose areas are dithered from its 16 colours, as such files are: scaled, the dots blend
// into shades the 16 colours do not hold, and the copy is written at 8 bits (run-length coded as its
// source), showing what a lossless copy shows, where 16 entries would posterise it.
TEST_F(ScaledCopyTest, AFourBitPictureScaledKeepsTheShadesItsDotsBlend) {
    for (const auto compression : {imaging::TIOBMPCompression::ioBMP_RLE, imaging::TIOBMPCompression::ioBMP_UNCOMPRESSED}) {
        const bool rle = compression == imaging::TIOBMPCompression::ioBMP_RLE;
        SCOPED_TRACE(rle);
        const char* name = rle ? "dots-rle.bmp" : "dots.bmp";
        const QString source = Source(name, [&](const QString& p) {
            // 16 bands of 6 columns, each a checkerboard of colour i and colour i + 1.
            const auto colour = [](int i) {
                return imaging::TRGB{uint8_t(i * 17), uint8_t(255 - i * 13), uint8_t(i % 2 ? 200 : 40)};
            };
            TIEBitmap bitmap;
            Fill(bitmap, 96, 64, {});
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 96; ++x)
                    reinterpret_cast<imaging::TRGB*>(bitmap.GetScanLine(y))[x] = colour((x / 6 + (x + y) % 2) % 16);
            auto io = TRovodErIO::CreateFromBitmap(&bitmap);
            io->Params().BitsPerSample = 4;
            io->Params().SamplesPerPixel = 1;
            io->Params().BMP_Compression = compression;
            io->SaveToFile(p.toStdString());
            ASSERT_FALSE(io->GetAborting());
        });
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + name), lossless = copy + ".png";
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, copy), app::TScaledCopyResult::Written);
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, lossless), app::TScaledCopyResult::Written);
        TIEBitmap got, wanted;
        auto read = TRovodErIO::CreateFromBitmap(&got);
        read->LoadFromFile(copy.toStdString());
        TRovodErIO::CreateFromBitmap(&wanted)->LoadFromFile(lossless.toStdString());
        EXPECT_EQ(read->Params().BitsPerSample, 8);
        EXPECT_EQ(read->Params().BMP_Compression, compression);
        ASSERT_EQ(std::pair(got.GetWidth(), got.GetHeight()), std::pair(48, 32));
        ASSERT_EQ(std::pair(wanted.GetWidth(), wanted.GetHeight()), std::pair(48, 32));
        int off = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                const imaging::TRGB a = got.GetPixels(x, y), b = wanted.GetPixels(x, y);
                if (std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 4) ++off;
            }
        EXPECT_EQ(off, 0);
    }
}

// A 1-bit BMP of 96 x 64 whose colour table holds the one colour Colour (the header says one is used),
// every pixel of it.
std::string OneColourBmp(imaging::TRGB Colour) {
    const auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char(uint8_t(v >> (8 * i)));
        return s;
    };
    const uint32_t rows = 12 * 64, offset = 14 + 40 + 4;
    std::string bmp = "BM" + le(offset + rows, 4) + le(0, 4) + le(offset, 4);
    bmp += le(40, 4) + le(96, 4) + le(64, 4) + le(1, 2) + le(1, 2) + le(0, 4) + le(rows, 4) + le(2835, 4) +
           le(2835, 4) + le(1, 4) + le(1, 4);
    bmp += std::string{char(Colour.b), char(Colour.g), char(Colour.r), 0};
    return bmp + std::string(rows, '\0');
}

// A 1-bit palette of one entry, and a 1-bit palette with a transparent entry: the copy shows the
// colour and the transparency its source shows (neither turns white).
TEST_F(ScaledCopyTest, AOneBitPaletteKeepsItsOnlyColourAndItsTransparency) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    const imaging::TRGB blue{0xFF, 0x40, 0x40}, cream{0xC0, 0xE8, 0xF0};  // blue, green, red
    const std::string plte2 = testpng::PngChunk("PLTE", std::string("\x40\x40\xFF\xF0\xE8\xC0", 6));
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        bool bands;  // bands of 16 columns: see-through blue, then cream; else all blue
    } cases[] = {
        {"one-entry.png",
         [](const QString& p) {
             WriteBytes(p, PackedPng(96, 64, 1, 3, [](int, int) { return 0; },
                                     testpng::PngChunk("PLTE", std::string("\x40\x40\xFF", 3))));
         },
         false},
        {"one-used.bmp", [&](const QString& p) { WriteBytes(p, OneColourBmp(blue)); }, false},
        {"one-bit-trns.png",
         [&](const QString& p) {
             WriteBytes(p, PackedPng(96, 64, 1, 3, [](int x, int) { return x / 16 % 2; },
                                     plte2 + testpng::PngChunk("tRNS", std::string("\0", 1))));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, c.make);
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + QString::fromUtf8(c.name));
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, copy), app::TScaledCopyResult::Written);
        const imaging_test::TRgbImage img = imaging_test::Magick(copy.toStdString());
        int width = 0;
        const std::vector<uint8_t> alpha = MagickAlpha(copy, width);
        ASSERT_EQ(img.w, 48);
        ASSERT_EQ(alpha.size(), size_t(img.w) * size_t(img.h));
        int wrong = 0;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                // the middle of each band of 8 columns, away from the edges the scaling blurred
                if (c.bands && (x % 8 < 2 || x % 8 > 5)) continue;
                const size_t i = size_t(y * img.w + x);
                const bool clear = c.bands && x / 8 % 2 == 0;
                const imaging::TRGB got{img.rgb[3 * i + 2], img.rgb[3 * i + 1], img.rgb[3 * i]};
                // the scaling filter's ringing moves a level by a few
                const imaging::TRGB want = c.bands ? cream : blue;
                const bool near = std::abs(got.r - want.r) <= 4 && std::abs(got.g - want.g) <= 4 &&
                                  std::abs(got.b - want.b) <= 4;
                if (clear ? alpha[i] > 8 : alpha[i] < 247 || !near) {
                    if (++wrong <= 3)
                        ADD_FAILURE() << x << "," << y << " alpha " << int(alpha[i]) << " colour " << int(got.r) << ","
                                      << int(got.g) << "," << int(got.b);
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A GIF of two colours other than black and white, copied as a GIF, keeps them and their blends (it
// was written black and white), and a one-colour logo keeps its colour and its transparent ground,
// its edges decided for the one or the other; each colour covers about as much of the copy, by tone,
// as of its source.
TEST_F(ScaledCopyTest, ATwoColourGifKeepsItsColours) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    const imaging::TRGB darkGrey{0x50, 0x50, 0x50}, lightGrey{0x9E, 0x9E, 0x9E};
    const auto bands = [](int x, int) { return x / 3 % 2 == 0 ? 1 : 0; };  // bands off the copy's grid
    const auto logo = [](int x, int y) { return x >= 24 && x < 72 && y >= 16 && y < 48 ? 0 : 1; };
    const struct {
        const char* name;
        imaging::TRGB first, second;
        std::function<uint8_t(int, int)> index;
        bool secondClear;  // the second entry is the transparent one
        double firsts;     // how much of the copy shows the first colour
    } cases[] = {
        {"redblue.gif", kRed, kBlue, bands, false, 0.5},
        {"greys.gif", darkGrey, lightGrey, bands, false, 0.5},
        {"logo.gif", kRed, imaging::TRGB{0, 0, 0}, logo, true, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, [&](const QString& p) {
            gif_test::TFileLayout f;
            f.Width = 96, f.Height = 64;
            f.GlobalTable = {c.first, c.second};
            gif_test::TFrameLayout frame;
            frame.Width = 96, frame.Height = 64, frame.Bits = 1;
            if (c.secondClear) frame.Transparent = 1;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 96; ++x) frame.Indexes.push_back(c.index(x, y));
            f.Frames = {frame};
            WriteBytes(p, gif_test::Build(f));
        });
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + QString::fromUtf8(c.name));
        ASSERT_EQ(app::WriteScaledCopy(source, {48, 48}, copy), app::TScaledCopyResult::Written);
        const imaging_test::TRgbImage img = imaging_test::Magick(copy.toStdString());
        const imaging_test::TRgbImage alpha = imaging_test::Ppm("convert " + Shell(copy) + " -alpha extract -depth 8 ppm:- 2>/dev/null");
        ASSERT_EQ(img.w, 48);
        ASSERT_EQ(alpha.rgb.size(), img.rgb.size());
        double firsts = 0;
        size_t wrong = 0;
        for (size_t i = 0; i + 2 < img.rgb.size(); i += 3) {
            const imaging::TRGB p{img.rgb[i + 2], img.rgb[i + 1], img.rgb[i]};  // blue first
            const bool shows = alpha.rgb[i] == 255;
            if (!shows) {
                wrong += c.secondClear && alpha.rgb[i] == 0 ? 0 : 1;
                continue;
            }
            if (c.secondClear) {
                firsts += p == c.first;
                wrong += p != c.first;
            } else {
                firsts += 1 - BlendShare(p, c.first, c.second);
                wrong += !IsBlend(p, c.first, c.second);
            }
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_NEAR(firsts / double(img.rgb.size() / 3), c.firsts, 0.1);
    }
}

// A black and white picture keeps its ink: the copy is black where the scaled source is clearly
// dark and white where it is clearly light, or, dithered again at one bit for a fax compression,
// holds as much ink. Decided at the picture's mean grey instead, the light edges of a white page's
// strokes turned black (text grew bold) and a page all black turned white.
TEST_F(ScaledCopyTest, ABlackAndWhitePictureKeepsItsInk) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    const struct {
        const char* name;
        std::function<bool(int, int)> ink;
    } pictures[] = {
        {"strokes", [](int x, int y) { return x % 6 == 0 || (y % 9 < 2 && x > 48 && x < 90); }},
        {"black", [](int, int) { return true; }},
    };
    const struct {
        const char* extension;
        bool fax;
    } formats[] = {{"tif", true}, {"tif", false}, {"bmp", false}, {"png", false}};
    for (const auto& picture : pictures) {
        for (const auto& format : formats) {
            const std::string name = std::string(picture.name) + (format.fax ? "-fax." : ".") + format.extension;
            SCOPED_TRACE(name);
            const QString source = Source(name.c_str(), [&](const QString& p) {
                TIEBitmap bitmap(96, 64, PF::ie1g);
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 96; ++x) bitmap.SetPixels_ie1g(x, y, !picture.ink(x, y));
                auto io = TRovodErIO::CreateFromBitmap(&bitmap);
                io->Params().BitsPerSample = 1;
                io->Params().SamplesPerPixel = 1;
                if (format.fax) io->Params().TIFF_Compression = imaging::TIOTIFFCompression::ioTIFF_G4FAX;
                io->SaveToFile(p.toStdString());
                ASSERT_FALSE(io->GetAborting());
            });
            QDir().mkpath(Path("out"));
            QString copy = Path(QString::fromStdString("out/" + name));
            ASSERT_EQ(app::WriteScaledCopy(source, {40, 40}, copy), app::TScaledCopyResult::Written);
            const imaging_test::TRgbImage img = imaging_test::Magick(copy.toStdString());
            ASSERT_EQ(img.w, 40);
            const imaging_test::TRgbImage scaled = imaging_test::Ppm(
                "convert " + Shell(source) + " -filter Triangle -resize " + std::to_string(img.w) + "x" +
                std::to_string(img.h) + "! -depth 8 ppm:- 2>/dev/null");
            ASSERT_EQ(scaled.rgb.size(), img.rgb.size());
            int wrong = 0;
            for (size_t i = 0; i < img.rgb.size(); i += 3)
                wrong += (scaled.rgb[i] < 80 && img.rgb[i] >= 128) || (scaled.rgb[i] > 176 && img.rgb[i] < 128);
            if (!format.fax) {
                EXPECT_EQ(wrong, 0);
                continue;
            }
            // A fax page stays black and white, dithered: its dots may stand a pixel off, and it holds
            // as much ink as the source scaled in true colour.
            QString colour = copy + ".png";
            ASSERT_EQ(app::WriteScaledCopy(source, {40, 40}, colour), app::TScaledCopyResult::Written);
            const imaging_test::TRgbImage grey = imaging_test::Magick(colour.toStdString());
            ASSERT_EQ(grey.rgb.size(), img.rgb.size());
            double ink = 0, greyInk = 0;
            for (size_t i = 0; i < img.rgb.size(); i += 3) {
                ink += 255 - img.rgb[i];
                greyInk += 255 - grey.rgb[i];
            }
            EXPECT_NEAR(ink / double(img.rgb.size() / 3), greyInk / double(img.rgb.size() / 3), 3.0);
        }
    }
}

// A dithered black and white picture (bands of four greys made of dots) copied at half size keeps
// the tone of each band: in 8-bit grey where the format holds it, dithered again at one bit where its
// compression or form codes black and white alone (CCITT fax, the netpbm bitmap, WBMP). Cut at one grey
// level, every band turned near black or white: 32 levels off and more.
TEST_F(ScaledCopyTest, ADitheredBlackAndWhitePictureKeepsItsTone) {
    using Comp = imaging::TIOTIFFCompression;
    constexpr int kBands = 4;
    const struct {
        const char* name;
        Comp compression;
        int bits;  // of the copy as read back; 0: any above one (a GIF's table holds the greys it has)
    } cases[] = {
        {"bands.png", Comp::ioTIFF_UNCOMPRESSED, 8},  {"bands.bmp", Comp::ioTIFF_UNCOMPRESSED, 8},
        {"bands.gif", Comp::ioTIFF_UNCOMPRESSED, 0},  {"bands.pcx", Comp::ioTIFF_UNCOMPRESSED, 8},
        {"bands.tif", Comp::ioTIFF_LZW, 8},           {"bands-packbits.tif", Comp::ioTIFF_PACKBITS, 8},
        {"bands-g4.tif", Comp::ioTIFF_G4FAX, 1},      {"bands-g3.tif", Comp::ioTIFF_G3FAX2D, 1},
        {"bands.pbm", Comp::ioTIFF_UNCOMPRESSED, 1},  {"bands.wbmp", Comp::ioTIFF_UNCOMPRESSED, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, [&](const QString& p) {
            TIEBitmap bitmap;
            copytest::DitheredBands(bitmap, 192, 96, kBands);
            auto io = TRovodErIO::CreateFromBitmap(&bitmap);
            io->Params().BitsPerSample = 1;
            io->Params().SamplesPerPixel = 1;
            io->Params().TIFF_Compression = c.compression;
            io->SaveToFile(p.toStdString());
            ASSERT_FALSE(io->GetAborting());
        });
        ASSERT_LE(copytest::WorstBandTone(source, kBands), 1.0);
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + QString::fromUtf8(c.name));
        ASSERT_EQ(app::WriteScaledCopy(source, {96, 96}, copy), app::TScaledCopyResult::Written);
        TIEBitmap read;
        auto io = TRovodErIO::CreateFromBitmap(&read);
        io->LoadFromFile(copy.toStdString());
        ASSERT_FALSE(io->GetAborting());
        ASSERT_EQ(std::pair(read.GetWidth(), read.GetHeight()), std::pair(96, 48));
        if (c.bits != 0) EXPECT_EQ(io->Params().BitsPerSample, c.bits);
        else EXPECT_GT(io->Params().BitsPerSample, 1);
        if (copy.endsWith(QStringLiteral(".tif"))) EXPECT_EQ(io->Params().TIFF_Compression, c.compression);
        EXPECT_LE(copytest::WorstBandTone(copy, kBands), 8.0);
    }
}

// A dithered picture of two colours other than black and white (dark blue dots on cream, 1 bit with a
// palette of the two) copied at half size keeps the tone of each band, as a black and white one
// does: written with the blends of the two, each pixel a step between them. Decided for the nearer
// colour, every band turned solid blue or cream. A page that fits is copied at its size as it was:
// one bit of the two colours.
TEST_F(ScaledCopyTest, ADitheredTwoColourPictureKeepsItsTone) {
    constexpr int kBands = 4;
    const imaging::TRGB ink{0x80, 0x30, 0x20}, paper{0xC0, 0xE8, 0xF0};  // blue, green, red
    TIEBitmap drawn, small;
    copytest::DitheredBands(drawn, 192, 96, kBands, ink, paper);
    copytest::DitheredBands(small, 48, 24, kBands, ink, paper);
    // The TIFF writer writes one bit in black and white: the TIFF pages are laid out here, a palette
    // of the two colours (entry 1 the paper) and a strip of packed rows.
    const auto tiffPage = [&](TIEBitmap& Picture) {
        const bool le = true;
        const int w = Picture.GetWidth(), h = Picture.GetHeight();
        std::vector<tifftest::Entry> e = tifftest::Basic(le, uint32_t(w), uint32_t(h), 1, 1, 3);
        e.push_back(tifftest::Shorts(le, 320, {uint16_t(ink.r * 257), uint16_t(paper.r * 257), uint16_t(ink.g * 257),
                                               uint16_t(paper.g * 257), uint16_t(ink.b * 257), uint16_t(paper.b * 257)}));
        tifftest::Bytes strip(size_t((w + 7) / 8) * size_t(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (Picture.GetPixels(x, y) == paper) strip[size_t(y * ((w + 7) / 8) + x / 8)] |= uint8_t(0x80 >> (x % 8));
        return tifftest::Page{e, {strip}};
    };
    // The picture alone in each format; in pages.tif with a second page that fits the box as it is.
    for (const char* name : {"two.png", "two.bmp", "two.gif", "two.tif", "pages.tif"}) {
        SCOPED_TRACE(name);
        const bool tiff = QString::fromLatin1(name).endsWith(QStringLiteral(".tif")), pages = std::string(name) == "pages.tif";
        const QString source = Source(name, [&](const QString& p) {
            if (tiff) {
                std::vector<tifftest::Page> layout{tiffPage(drawn)};
                if (pages) layout.push_back(tiffPage(small));
                const tifftest::Bytes bytes = tifftest::BuildTiff(true, layout);
                WriteBytes(p, std::string(bytes.begin(), bytes.end()));
                return;
            }
            TIEBitmap bitmap;
            bitmap.Assign(&drawn);
            auto io = TRovodErIO::CreateFromBitmap(&bitmap);
            io->Params().BitsPerSample = 1;
            io->Params().SamplesPerPixel = 1;
            io->SaveToFile(p.toStdString());
            ASSERT_FALSE(io->GetAborting());
        });
        ASSERT_LE(copytest::WorstBandTone(source, kBands, ink, paper), 1.0);
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + QString::fromLatin1(name));
        ASSERT_EQ(app::WriteScaledCopy(source, {96, 96}, copy), app::TScaledCopyResult::Written);
        EXPECT_LE(copytest::WorstBandTone(copy, kBands, ink, paper), 8.0);
        TIEBitmap read;
        auto io = TRovodErIO::CreateFromBitmap(&read);
        io->LoadFromFile(copy.toStdString());
        ASSERT_FALSE(io->GetAborting());
        ASSERT_EQ(std::pair(read.GetWidth(), read.GetHeight()), std::pair(96, 48));
        EXPECT_GT(io->Params().BitsPerSample, 1);
        read.SetPixelFormat(PF::ie24RGB);
        int off = 0;  // pixels that are no blend of the two colours
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 96; ++x) off += !IsBlend(read.GetPixels(x, y), ink, paper);
        EXPECT_EQ(off, 0);
        if (!pages) continue;
        io->Params().SetImageIndex(1);
        io->LoadFromFile(copy.toStdString());
        ASSERT_FALSE(io->GetAborting());
        EXPECT_EQ(io->Params().BitsPerSample, 1);
        read.SetPixelFormat(PF::ie24RGB);
        ASSERT_EQ(std::pair(read.GetWidth(), read.GetHeight()), std::pair(48, 24));
        int changed = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 48; ++x) changed += !(read.GetPixels(x, y) == small.GetPixels(x, y));
        EXPECT_EQ(changed, 0);
    }
}

// A TIFF page whose orientation tag turns it is copied upright once: the copy shows what its source
// shows, in the same place, not turned a second time by the tag it kept.
TEST_F(ScaledCopyTest, ATurnedTiffPageIsCopiedUprightOnce) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    for (const char* orientation : {"BottomRight", "LeftTop", "RightTop", "LeftBottom"}) {
        SCOPED_TRACE(orientation);
        const std::string name = std::string(orientation) + ".tif";
        const QString source = Source(name.c_str(), [&](const QString& p) {
            ASSERT_EQ(std::system(("convert -size 64x32 xc:white -fill red -draw 'rectangle 0,0 15,15' -orient " +
                                   std::string(orientation) + " -compress lzw " + Shell(p) + " >/dev/null 2>&1").c_str()),
                      0);
        });
        QDir().mkpath(Path("out"));
        QString copy = Path(QString::fromStdString("out/" + name));
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        const imaging_test::TRgbImage before = imaging_test::Magick(source.toStdString()),
                                      after = imaging_test::Magick(copy.toStdString());
        ASSERT_EQ(after.w * 2, before.w);
        ASSERT_EQ(after.h * 2, before.h);
        int wrong = 0;
        for (int y = 0; y < after.h; ++y)
            for (int x = 0; x < after.w; ++x) {
                const bool red = after.rgb[(size_t(y) * after.w + x) * 3 + 1] < 128;
                const bool wasRed = before.rgb[(size_t(2 * y + 1) * before.w + 2 * x + 1) * 3 + 1] < 128;
                wrong += red != wasRed;
            }
        EXPECT_LE(wrong, after.w * after.h / 20);
    }
}

// A TIFF page with alpha whose orientation tag turns it is copied with its alpha turned as its colours
// are: its see-through part stays where the upright page has it, and what shows keeps its colour, on
// the first page as on a later one.
TEST_F(ScaledCopyTest, ATurnedTiffPageKeepsItsAlphaInPlace) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    constexpr int W = 64, H = 32;
    const bool le = true;
    // Stored: the first 16 columns see-through over blue, the rest opaque red.
    tifftest::Bytes samples;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool clear = x < 16;
            for (uint8_t v : {uint8_t(clear ? 0 : 255), uint8_t(0), uint8_t(clear ? 255 : 0), uint8_t(clear ? 0 : 255)})
                samples.push_back(v);
        }
    const auto page = [&](uint16_t Orientation) {
        std::vector<tifftest::Entry> e = tifftest::Basic(le, W, H, 8, 4, 2);
        e.push_back(tifftest::Shorts(le, 338, {2}));
        e.push_back(tifftest::Shorts(le, 274, {Orientation}));
        return tifftest::Page{e, {samples}};
    };
    const struct {
        const char* Name;
        std::vector<uint16_t> Orientations;  // of each page
    } cases[] = {{"right-top.tif", {6}}, {"pages.tif", {1, 8}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<tifftest::Page> pages;
        for (uint16_t o : c.Orientations) pages.push_back(page(o));
        const tifftest::Bytes file = tifftest::BuildTiff(le, pages);
        const QString source = Source(c.Name, [&](const QString& p) { WriteBytes(p, std::string(file.begin(), file.end())); });
        QDir().mkpath(Path("out"));
        QString copy = Path(QString::fromUtf8("out/") + c.Name);
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        for (size_t i = 0; i < c.Orientations.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const int orientation = c.Orientations[i];
            const bool across = orientation >= 5;
            const int cw = across ? H / 2 : W / 2, ch = across ? W / 2 : H / 2;
            int width = 0;
            const QString pagePath = copy + "[" + QString::number(i) + "]";
            const std::vector<uint8_t> alpha = MagickAlpha(pagePath, width);
            const imaging_test::TRgbImage colours = imaging_test::Magick(copy.toStdString(), int(i));
            ASSERT_EQ(width, cw);
            ASSERT_EQ(alpha.size(), size_t(cw) * ch);
            ASSERT_EQ(colours.w, cw);
            int wrong = 0;
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    // Where the copy's pixel lies on the stored page: see-through in its first 16 columns.
                    const int ux = 2 * x + 1, uy = 2 * y + 1;
                    const int storedX = orientation == 6 ? uy : orientation == 8 ? W - 1 - uy : ux;
                    if (std::abs(storedX - 16) <= 3) continue;  // the blurred edge
                    const bool clear = storedX < 16;
                    const uint8_t a = alpha[size_t(y) * cw + x];
                    const uint8_t* rgb = colours.rgb.data() + (size_t(y) * cw + x) * 3;
                    wrong += clear ? a > 8 : (a < 247 || rgb[0] < 200 || rgb[2] > 55);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A TIFF of 16-bit grey is scaled at its depth, every page of it: a dark picture (levels below 1/256 of
// the range, as a sensor's noise frame holds) keeps its levels instead of turning 0 all over on its way
// through 8 bits. White at 0 stays so, and signed values stay signed: each value of the copy means
// what the values it was scaled from meant.
TEST_F(ScaledCopyTest, SixteenBitGreyKeepsItsValues) {
    if (!imaging_test::HaveTool("tiffinfo")) GTEST_SKIP() << "no tiffinfo";
    constexpr int W = 64, H = 32;
    const struct {
        const char* Name;
        int Pages;
        uint16_t Photometric;  // 1 black at 0, 0 white at 0
        bool Signed;
    } cases[] = {
        {"dark.tif", 1, 1, false},          {"two-dark-pages.tif", 2, 1, false}, {"min-is-white.tif", 1, 0, false},
        {"signed.tif", 1, 1, true},         {"two-signed-pages.tif", 2, 1, true},
        {"signed-min-is-white.tif", 2, 0, true},
    };
    // The value of a page's pixel: about 600 levels above the page's least.
    const auto value = [](bool Signed, int Page, int x, int y) {
        return (Signed ? -20000 : 100) + 200 * Page + 8 * x + 4 * y;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool le = true;
        std::vector<tifftest::Page> pages;
        for (int page = 0; page < c.Pages; ++page) {
            tifftest::Bytes samples;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) tifftest::PutN(samples, uint16_t(value(c.Signed, page, x, y)), 2, le);
            std::vector<tifftest::Entry> e = tifftest::Basic(le, W, H, 16, 1, c.Photometric);
            if (c.Signed) e.push_back(tifftest::Shorts(le, 339, {2}));
            pages.push_back({e, {samples}});
        }
        const tifftest::Bytes file = tifftest::BuildTiff(le, pages);
        const QString source = Source(c.Name, [&](const QString& p) { WriteBytes(p, std::string(file.begin(), file.end())); });
        QDir().mkpath(Path("out"));
        QString copy = Path(QString::fromUtf8("out/") + c.Name);
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);

        // Every page says what its source page said about its values.
        static const std::regex layout(R"(^\s+(Bits/Sample: \d+|Photometric Interpretation: .*|Sample Format: .*))");
        const std::string pageLayout = std::string("Bits/Sample: 16; ") + (c.Signed ? "Sample Format: signed integer; " : "") +
                                       "Photometric Interpretation: " + (c.Photometric == 0 ? "min-is-white" : "min-is-black");
        std::string expected;
        for (int page = 0; page < c.Pages; ++page) expected += (page ? "; " : "") + pageLayout;
        EXPECT_EQ(Summary(imaging_test::CommandOutput("tiffinfo " + Shell(copy) + " 2>/dev/null"), layout), expected);

        // And its values, read as the source's are, are the source's scaled.
        for (int page = 0; page < c.Pages; ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            ExpectHalfOfSixteenBitGrey(source, copy, page);
        }
    }
}

// PNG, PSD and PGM grey of 16 bits is copied at its depth as well: a dark picture keeps its levels.
TEST_F(ScaledCopyTest, SixteenBitGreyOfEveryFormatThatHoldsItKeepsItsValues) {
    constexpr int W = 64, H = 32;
    TIEBitmap dark(W, H, PF::ie16g);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) dark.SetPixels_ie16g(x, y, uint16_t(100 + 8 * x + 4 * y));
    for (const char* name : {"dark.png", "dark.psd", "dark.pgm"}) {
        SCOPED_TRACE(name);
        const QString source = Source(name, [&](const QString& p) {
            auto io = TRovodErIO::CreateFromBitmap(&dark);
            io->Params().BitsPerSample = 16;
            io->Params().SamplesPerPixel = 1;
            io->SaveToFile(p.toStdString());
            ASSERT_FALSE(io->GetAborting());
        });
        QDir().mkpath(Path("out"));
        QString copy = Path(QString::fromUtf8("out/") + name);
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        ExpectHalfOfSixteenBitGrey(source, copy, 0);
        // Resized in place, the same.
        const QString original = Path(QString::fromUtf8("kept-") + name);
        ASSERT_TRUE(QFile::copy(source, original));
        EXPECT_TRUE(ResizeInPlace(source, {32, 32}).isEmpty());
        ExpectHalfOfSixteenBitGrey(original, source, 0);
    }
}

// A GIF copy's palette is made anew for the scaled picture's colours: the white of a page stays
// white (not the nearest level of a coarser grid), at the source's depth.
TEST_F(ScaledCopyTest, AGifCopyKeepsThePagesWhite) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    for (const int depth : {4, 8}) {
        SCOPED_TRACE(std::to_string(depth) + " bits");
        const std::string name = "page" + std::to_string(depth) + ".gif";
        const QString source = Source(name.c_str(), [depth](const QString& p) {
            TIEBitmap bitmap;
            Fill(bitmap, 128, 64, kWhite);
            for (int y = 16; y < 48; ++y)
                for (int x = 16; x < 112; ++x)  // text in black and seven colours
                    reinterpret_cast<imaging::TRGB*>(bitmap.GetScanLine(y))[x] =
                        x % 8 < 4 ? imaging::TRGB{0, 0, 0} : imaging::TRGB{uint8_t(x % 7 * 40), 30, 0x60};
            auto io = TRovodErIO::CreateFromBitmap(&bitmap);
            io->Params().BitsPerSample = depth;
            io->SaveToFile(p.toStdString());
            ASSERT_FALSE(io->GetAborting());
        });
        QDir().mkpath(Path("out"));
        QString copy = Path(QString::fromStdString("out/" + name));
        ASSERT_EQ(app::WriteScaledCopy(source, {64, 64}, copy), app::TScaledCopyResult::Written);
        const imaging_test::TRgbImage img = imaging_test::Magick(copy.toStdString());
        ASSERT_EQ(img.w, 64);
        const auto at = [&](int x, int y) {
            const uint8_t* p = img.rgb.data() + (size_t(y) * img.w + x) * 3;
            return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        };
        EXPECT_EQ(at(2, 2), "255,255,255");
        EXPECT_EQ(at(60, 30), "255,255,255");
    }
}

// A GIF of one frame of 60 x 40 (red, blue and a yellow area of a tenth) with a table of four
// entries, its half-size copy: on a 200 x 120 screen as on a screen of its own size, the middle of
// each area keeps its colour. On the larger screen yellow became orange-red and blue moved: the
// transparent screen around the frame was taken for a picture of red.
TEST_F(ScaledCopyTest, AFrameOnALargerScreenKeepsItsColours) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    const imaging::TRGB yellow{0, 0xE0, 0xFF};
    const auto index = [](int x, int y) { return x >= 8 && x < 20 && y >= 10 && y < 30 ? 2 : x < 30 ? 0 : 1; };
    const struct {
        const char* name;
        int screenWidth, screenHeight, left, top;
        platform::TSize box;
    } cases[] = {
        {"onscreen.gif", 200, 120, 70, 40, {100, 100}},
        {"fullscreen.gif", 60, 40, 0, 0, {30, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, [&](const QString& p) {
            gif_test::TFileLayout f;
            f.Width = c.screenWidth, f.Height = c.screenHeight;
            f.GlobalTable = {kRed, kBlue, yellow, imaging::TRGB{0, 0, 0}};
            gif_test::TFrameLayout frame;
            frame.Left = c.left, frame.Top = c.top, frame.Width = 60, frame.Height = 40, frame.Bits = 2;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 60; ++x) frame.Indexes.push_back(uint8_t(index(x, y)));
            f.Frames = {frame};
            WriteBytes(p, gif_test::Build(f));
        });
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + QString::fromUtf8(c.name));
        ASSERT_EQ(app::WriteScaledCopy(source, c.box, copy), app::TScaledCopyResult::Written);
        const imaging_test::TRgbImage img = imaging_test::Magick(copy.toStdString());
        ASSERT_EQ(img.w, c.screenWidth / 2);
        // The middle of each area, in the source frame's pixels.
        const struct {
            int x, y;
            imaging::TRGB want;
        } middles[] = {{14, 20, yellow}, {24, 6, kRed}, {45, 20, kBlue}};
        for (const auto& m : middles) {
            const uint8_t* p = img.rgb.data() + (size_t((c.top + m.y) / 2) * img.w + size_t((c.left + m.x) / 2)) * 3;
            // the scaling filter's ringing moves a level by a few
            EXPECT_TRUE(std::abs(p[0] - m.want.r) <= 4 && std::abs(p[1] - m.want.g) <= 4 && std::abs(p[2] - m.want.b) <= 4)
                << m.x << "," << m.y << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        }
    }
}

// The root of the mean of the squared differences between two pictures of one size, on a scale of
// 0 to 1; -1 when their sizes differ or one is missing.
double Rmse(const imaging_test::TRgbImage& A, const imaging_test::TRgbImage& B) {
    if (A.Empty() || A.w != B.w || A.h != B.h || A.rgb.size() != B.rgb.size()) return -1;
    double sum = 0;
    for (size_t i = 0; i < A.rgb.size(); ++i) {
        const double d = (double(A.rgb[i]) - double(B.rgb[i])) / 255;
        sum += d * d;
    }
    return std::sqrt(sum / double(A.rgb.size()));
}

// GIFs of few colours that mix them into shades by dithering: the half-size copy has the shades the
// dots blend into, far more than the source's table holds. It takes a larger table and keeps the
// tone a viewer sees: lightly blurred, it is about as near the source scaled in true colour as
// ImageMagick's resize saved as GIF (at the source's own table size, without dithering, it was
// several times farther off).
TEST_F(ScaledCopyTest, AFewColourGifScaledKeepsItsTone) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    // The 4 x 4 ordered-dither thresholds, in sixteenths.
    constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const struct {
        const char* name;
        int levels;  // per channel: 2 for the 8 corners of the colour cube, 4 for 64 colours
    } cases[] = {{"eight.gif", 2}, {"sixtyfour.gif", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, [&](const QString& p) {
            gif_test::TFileLayout f;
            f.Width = 256, f.Height = 192;
            const int steps = c.levels - 1;
            for (int i = 0; i < c.levels * c.levels * c.levels; ++i)
                f.GlobalTable.push_back(imaging::TRGB{uint8_t(i % c.levels * 255 / steps),
                                                      uint8_t(i / c.levels % c.levels * 255 / steps),
                                                      uint8_t(i / c.levels / c.levels * 255 / steps)});
            gif_test::TFrameLayout frame;
            frame.Width = 256, frame.Height = 192, frame.Bits = gif_test::TableBits(f.GlobalTable.size());
            for (int y = 0; y < 192; ++y)
                for (int x = 0; x < 256; ++x) {
                    // A smooth picture: shades of red across, of green down, a blue ring.
                    const double ring = std::abs(std::hypot(x - 128.0, y - 96.0) - 60) / 60;
                    const double shades[3] = {std::max(0.0, 1 - ring), y / 191.0, x / 255.0};  // blue, green, red
                    int level[3];
                    for (int k = 0; k < 3; ++k) {
                        const double v = shades[k] * steps;
                        const int low = std::min(int(v), steps - 1);
                        level[k] = low + ((v - low) * 16 > bayer[y % 4][x % 4] + 0.5 ? 1 : 0);
                    }
                    frame.Indexes.push_back(uint8_t(level[0] + c.levels * (level[1] + c.levels * level[2])));
                }
            f.Frames = {frame};
            WriteBytes(p, gif_test::Build(f));
        });
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + QString::fromUtf8(c.name));
        ASSERT_EQ(app::WriteScaledCopy(source, {128, 128}, copy), app::TScaledCopyResult::Written);
        const std::vector<uint8_t> bytes = imaging_test::ReadFileBytes(copy.toStdString());
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_GT(2 << (bytes[10] & 7), c.levels * c.levels * c.levels);  // the global table's entries
        const imaging_test::TRgbImage reference =
            imaging_test::Ppm("convert " + Shell(source) + " -resize 128x96! -blur 0x1 -depth 8 ppm:- 2>/dev/null");
        const imaging_test::TRgbImage ours = imaging_test::Ppm("convert " + Shell(copy) + " -blur 0x1 -depth 8 ppm:- 2>/dev/null");
        // ImageMagick's resize saved as GIF, measured the same way: the copy may be off by half as much
        // again and a little (the rule of the project's tone check).
        const imaging_test::TRgbImage theirs = imaging_test::Ppm(
            "convert " + Shell(source) + " -resize 128x96! gif:- | convert gif:- -blur 0x1 -depth 8 ppm:- 2>/dev/null");
        const double error = Rmse(reference, ours), peer = Rmse(reference, theirs);
        ASSERT_GE(error, 0);
        ASSERT_GE(peer, 0);
        EXPECT_LE(error, 1.5 * peer + 0.003);
    }
}

// A GIF of 32 flat colours keeps every one of them exactly in its half-size copy, from a table of 32
// entries as from one of 256: close colours (#30607B and #365A61) were merged into their mean, and
// the colours that the scaled edges blend take what room the palette has left.
TEST_F(ScaledCopyTest, TheFlatColoursOfAGifStayExact) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    std::vector<imaging::TRGB> flats = {{0x7B, 0x60, 0x30}, {0x61, 0x5A, 0x36}};  // blue, green, red
    for (int i = 2; i < 32; ++i)
        flats.push_back(imaging::TRGB{uint8_t(0x58 + i / 16 * 0x20), uint8_t(0x50 + i / 4 % 4 * 6), uint8_t(0x28 + i % 4 * 8)});
    for (const size_t entries : {size_t{32}, size_t{256}}) {
        const std::string name = "flat" + std::to_string(entries) + ".gif";
        SCOPED_TRACE(name);
        const QString source = Source(name.c_str(), [&](const QString& p) {
            gif_test::TFileLayout f;
            f.Width = 192, f.Height = 96;
            f.GlobalTable = flats;
            f.GlobalTable.resize(entries, imaging::TRGB{0, 0, 0});
            gif_test::TFrameLayout frame;
            frame.Width = 192, frame.Height = 96, frame.Bits = gif_test::TableBits(entries);
            for (int y = 0; y < 96; ++y)
                for (int x = 0; x < 192; ++x) frame.Indexes.push_back(uint8_t(x / 24 + 8 * (y / 24)));
            f.Frames = {frame};
            WriteBytes(p, gif_test::Build(f));
        });
        QDir().mkpath(Path("out"));
        QString copy = Path(QString::fromStdString("out/" + name));
        ASSERT_EQ(app::WriteScaledCopy(source, {96, 96}, copy), app::TScaledCopyResult::Written);
        const imaging_test::TRgbImage img = imaging_test::Magick(copy.toStdString());
        ASSERT_EQ(img.w, 96);
        ASSERT_EQ(img.h, 48);
        // The middle of each block, 4 x 4 pixels of the copy, away from what its edges blend.
        for (int block = 0; block < 32; ++block) {
            const imaging::TRGB want = flats[size_t(block)];
            int wrong = 0;
            for (int y = 12 * (block / 8) + 4; y < 12 * (block / 8) + 8; ++y)
                for (int x = 12 * (block % 8) + 4; x < 12 * (block % 8) + 8; ++x) {
                    const uint8_t* p = img.rgb.data() + (size_t(y) * img.w + x) * 3;
                    wrong += imaging::TRGB{p[2], p[1], p[0]} != want;
                }
            EXPECT_EQ(wrong, 0) << "block " << block;
        }
    }
}

// A WBMP holds no side over 255, and its writer cuts a larger picture's right and bottom away: a copy
// into a larger box is the whole picture scaled to 255, whether its source is a WBMP or another
// format. The source (600 x 300, its right quarter black) is cut there to a white copy.
TEST_F(ScaledCopyTest, AWbmpCopyIsTheWholePictureWithinItsLargestSide) {
    const auto ink = [](int x, int) { return x >= 450; };
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
    } sources[] = {
        // Written by hand: the library's writer cuts any side over 255.
        {"wide.wbmp",
         [&](const QString& p) {
             QByteArray bytes("\0\0", 2);
             bytes += QByteArray::fromHex("8458822c");  // 600, 300 in the format's 7-bit groups
             for (int y = 0; y < 300; ++y)
                 for (int x = 0; x < 600; x += 8) {
                     uint8_t byte = 0;
                     for (int b = 0; b < 8; ++b) byte |= uint8_t(!ink(x + b, y)) << (7 - b);  // 1 is white
                     bytes += char(byte);
                 }
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_EQ(file.write(bytes), bytes.size());
         }},
        {"wide.png",
         [&](const QString& p) {
             TIEBitmap bitmap(600, 300, PF::ie1g);
             for (int y = 0; y < 300; ++y)
                 for (int x = 0; x < 600; ++x) bitmap.SetPixels_ie1g(x, y, !ink(x, y));
             auto io = TRovodErIO::CreateFromBitmap(&bitmap);
             io->SaveToFile(p.toStdString());
             ASSERT_FALSE(io->GetAborting());
         }},
    };
    for (const auto& c : sources) {
        SCOPED_TRACE(c.name);
        const QString source = Source(c.name, c.make);
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/%1.wbmp").arg(QString::fromUtf8(c.name).replace('.', '-')));
        ASSERT_EQ(app::WriteScaledCopy(source, {400, 400}, copy), app::TScaledCopyResult::Written);
        TIEBitmap read;
        auto io = TRovodErIO::CreateFromBitmap(&read);
        io->LoadFromFile(copy.toStdString());
        ASSERT_FALSE(io->GetAborting());
        ASSERT_EQ(std::pair(read.GetWidth(), read.GetHeight()), std::pair(255, 127));
        ASSERT_EQ(read.GetPixelFormat(), PF::ie1g);
        // The black quarter begins at 191 of 255; the white is left of it.
        for (const int y : {10, 63, 120}) {
            EXPECT_TRUE(read.GetPixels_ie1g(150, y)) << y;
            EXPECT_FALSE(read.GetPixels_ie1g(240, y)) << y;
        }
    }
}
