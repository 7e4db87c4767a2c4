// The folder collages: which layout a folder's photos get and where each photo goes, the soft
// edges and the fade, and a painted collage in the folder frame.
#include "app/thumbnails/collagelayout.h"
#include "app/thumbnails/folderthumbnail.h"
#include "app/resources/artwork.h"
#include "app/thumbnails/thumbnailtask.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/processing/ieproc.h"

#include "apptestutil.h"
#include "guiapp.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using app::TCollageLayout;
using app::TImageInfo;
using platform::TRect;

constexpr platform::TSize Canvas{843, 643};

std::unique_ptr<TCollageLayout> LayoutOf(const std::vector<platform::TSize>& Sizes) {
    std::vector<TImageInfo> infos;
    for (size_t i = 0; i < Sizes.size(); ++i)
        infos.emplace_back(QStringLiteral("/f/%1.jpg").arg(i), Sizes[i]);
    return TCollageLayout::GetLayout(std::make_unique<app::TImageInfoList>(std::move(infos)), Canvas);
}

constexpr platform::TSize Land{400, 300}, Port{300, 400}, Square{300, 300};

TEST(CollageLayout, ChoiceByNumberAndOrientation) {
    struct Case {
        std::vector<platform::TSize> sizes;
        const char* layout;  // nullptr: none fits
    };
    const Case cases[] = {
        {{}, nullptr},
        {{Land}, "TSingleImageLayout"},
        {{Port}, "TSingleImageLayout"},
        {{Land, Port}, "TSingleImageLayout"},
        {{Land, Land}, "T2HLayout"},
        {{Port, Port}, "T2VLayout"},
        {{Square, Port}, "T2VLayout"},  // a square photo counts as portrait
        {{Land, Land, Land}, nullptr},
        {{Land, Land, Port}, "T2HVLayout"},
        {{Port, Land, Land}, "T2HVLayout"},
        {{Port, Port, Port}, "T3VLayout"},
        {{Port, Port, Port, Port}, "T3VLayout"},
        {{Land, Land, Land, Land}, "T4ImageLayout"},
        {{Land, Land, Land, Land, Land}, "T4ImageLayout"},
        {{{0, 0}, Land}, "TSingleImageLayout"},  // an unreadable photo does not count
    };
    int n = 0;
    for (const Case& c : cases) {
        auto layout = LayoutOf(c.sizes);
        EXPECT_STREQ(layout ? layout->Name() : nullptr, c.layout) << "case " << n;
        ++n;
    }
}

TEST(CollageLayout, RectanglesOnTheFolderCanvas) {
    struct Case {
        std::vector<platform::TSize> sizes;
        std::vector<TRect> rects;
    };
    const Case cases[] = {
        {{Land, Land, Port}, {{0, 0, 506, 386}, {421, 0, 843, 643}, {0, 321, 506, 643}}},
        {{Land, Land, Land, Land}, {{0, 0, 843, 643}, {0, 321, 506, 643}, {421, 0, 843, 321}, {421, 257, 843, 643}}},
        // Never enlarged: a small photo stays its size, centred.
        {{Land}, {{221, 171, 621, 471}}},
        {{{1600, 1200}}, {{0, 5, 843, 637}}},
        // Stacked into boxes of 843 x 429: the first at the top, the second at the bottom.
        {{{1600, 900}, {1600, 900}}, {{40, 0, 802, 429}, {40, 214, 802, 643}}},
        // Side by side (428 wide each), around the centre line at 422: the first reaching 4/5 of its
        // width to the left of it, the second 1/5.
        {{{600, 900}, {600, 900}}, {{80, 0, 508, 643}, {336, 0, 764, 643}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto layout = LayoutOf(c.sizes);
        ASSERT_NE(layout, nullptr) << "case " << n;
        ASSERT_EQ(layout->Count(), static_cast<int>(c.rects.size())) << "case " << n;
        for (int i = 0; i < layout->Count(); ++i) {
            const TRect& r = layout->GetRect(i);
            EXPECT_EQ(r, c.rects[i]) << "case " << n << " rect " << i << ": " << r.Left << "," << r.Top << ","
                                     << r.Right << "," << r.Bottom;
        }
        ++n;
    }
}

} // namespace

namespace {

// The bitmap as a picture with its alpha channel (opaque without one).
QImage ToQImage(imaging::TIEBitmap& Bitmap) {
    QImage image(Bitmap.GetWidth(), Bitmap.GetHeight(), QImage::Format_ARGB32);
    imaging::TIEBitmap* alpha = Bitmap.HasAlphaChannel() ? Bitmap.GetAlphaChannel() : nullptr;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int a = alpha ? alpha->GetPixels_ie8(x, y) : 255;
            image.setPixel(x, y, qRgba(row[3 * x + 2], row[3 * x + 1], row[3 * x], a));
        }
    }
    return image;
}

class FolderCollage : public ::testing::Test {
protected:
    void SetUp() override {
        app::InitThumbnails();
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override { app::FinalizeThumbnails(); }
    QString Photo(const QString& Name, int W, int H, QColor Color) {
        QImage image(W, H, QImage::Format_RGB32);
        image.fill(Color);
        const QString path = dir_.path() + u'/' + Name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(FolderCollage, PhotosShowThroughTheWindowAndTheFrameKeepsItsShape) {
    const QStringList photos{Photo(QStringLiteral("a.png"), 320, 240, Qt::red),
                             Photo(QStringLiteral("b.png"), 320, 240, Qt::blue),
                             Photo(QStringLiteral("c.png"), 240, 320, Qt::green)};
    std::unique_ptr<imaging::TIEBitmap> collage = app::DrawCollage(photos);
    const QImage image = ToQImage(*collage);
    ASSERT_EQ(image.size(), QSize(877, 709));
    const QRect window = app::FolderMaskWindow;
    // The middle of the collage is opaque and tinted; its border fades out to the frame's inside.
    EXPECT_GT(qAlpha(image.pixel(window.center())), 200);
    EXPECT_LT(qAlpha(image.pixel(window.left() + 1, window.top() + 1)), 30);
    // Outside the folder shape, beside the tab, the picture is transparent; the frame is solid.
    EXPECT_EQ(qAlpha(image.pixel(870, 5)), 0);
    EXPECT_EQ(qAlpha(image.pixel(5, 400)), 255);

    // Shown on screen: the collage's middle is not the window's background.
    QLabel label;
    label.setAutoFillBackground(true);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, Qt::white);
    label.setPalette(palette);
    label.setPixmap(QPixmap::fromImage(image));
    label.resize(image.size());
    label.show();
    ASSERT_TRUE(apptest::WaitFor([&] { return label.isVisible(); }));
    const QImage shot = label.grab().toImage();
    EXPECT_NE(shot.pixelColor(window.center()), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(870, 5), QColor(Qt::white));
}

TEST_F(FolderCollage, FourLandscapePhotosShowTheFourthBehindTheThirdAndTheFirst) {
    // Gray levels keep apart after the tint.
    const int levels[] = {30, 90, 160, 230};
    QStringList photos;
    for (int i = 0; i < 4; ++i)
        photos << Photo(QStringLiteral("p%1.png").arg(i), 400, 300, QColor(levels[i], levels[i], levels[i]));
    std::unique_ptr<TCollageLayout> layout = TCollageLayout::GetLayout(photos, Canvas);
    ASSERT_NE(layout, nullptr);
    ASSERT_STREQ(layout->Name(), "T4ImageLayout");
    imaging::TIEBitmap canvas(Canvas.cx, Canvas.cy, imaging::TIEPixelFormat::ie24RGB);
    layout->Paint(canvas);
    const QImage image = ToQImage(canvas);

    auto tinted = [&](int Level) {
        imaging::TIEBitmap one(1, 1, imaging::TIEPixelFormat::ie24RGB);
        one.Fill(Level * 0x010101);
        auto proc = imaging::TRovodErProc::CreateFromBitmap(&one);
        proc->Colorize(40, 50, 1.1);
        return ToQImage(one).pixel(0, 0) & 0xFFFFFF;
    };
    EXPECT_EQ(image.pixel(200, 100) & 0xFFFFFF, tinted(levels[3]));  // behind everything
    EXPECT_EQ(image.pixel(838, 4) & 0xFFFFFF, tinted(levels[2]));    // top-right corner
    EXPECT_EQ(image.pixel(4, 638) & 0xFFFFFF, tinted(levels[0]));    // bottom-left corner
    // The second photo has no place: where R3 would hold it, the fourth shows.
    EXPECT_EQ(image.pixel(838, 638) & 0xFFFFFF, tinted(levels[3]));
    // The canvas fades from its opaque middle to its transparent border.
    EXPECT_EQ(qAlpha(image.pixel(421, 321)), 255);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST_F(FolderCollage, FolderWithoutUsablePhotosGetsTheEmptyFolder) {
    const QStringList threeLandscape{Photo(QStringLiteral("a.png"), 320, 240, Qt::red),
                                     Photo(QStringLiteral("b.png"), 320, 240, Qt::blue),
                                     Photo(QStringLiteral("c.png"), 320, 240, Qt::green)};
    const QString broken = dir_.path() + QStringLiteral("/broken.jpg");
    apptest::MakeFile(broken, "not a jpeg");
    for (const QStringList& photos : {QStringList{}, QStringList{broken}, threeLandscape}) {
        std::unique_ptr<imaging::TIEBitmap> picture = app::DrawCollage(photos);
        EXPECT_EQ(picture->GetWidth(), app::FolderEmptyWidth);
        EXPECT_EQ(picture->GetHeight(), app::FolderEmptyHeight);
    }
}

TEST_F(FolderCollage, LoaderStoresTheEmptyFolderFirstThenTheCollageInTheBox) {
    Photo(QStringLiteral("a.png"), 320, 240, Qt::red);
    apptest::MakeFile(dir_.path() + QStringLiteral("/notes.txt"));  // not an image of the filter
    app::TImageFolderThumbnailLoader loader(nullptr, dir_.path() + u'/', QStringLiteral("png;jpg"));
    loader.BoxWidth = loader.BoxHeight = 128;
    ASSERT_TRUE(loader.Execute());
    EXPECT_EQ(loader.FState, app::TThumbnailState::tsLoading);
    ASSERT_TRUE(loader.FImage);
    EXPECT_EQ(loader.FImage->GetWidth(), 128);

    ASSERT_TRUE(loader.Execute());
    EXPECT_EQ(loader.FState, app::TThumbnailState::tsLoaded);
    ASSERT_TRUE(loader.FImage);
    const QImage picture = ToQImage(*loader.FImage);
    EXPECT_EQ(picture.width(), 128);
    EXPECT_EQ(picture.height(), 103);
    // The mask's transparency survives the resample into the box.
    ASSERT_TRUE(loader.FImage->HasAlphaChannel());
    EXPECT_LT(qAlpha(picture.pixel(126, 1)), 10);
    EXPECT_GT(qAlpha(picture.pixel(64, 55)), 200);
}

// A stop asked while a photo is resampled (its thumbnail run stopped: the folder or the program
// closes) ends the collage there: the resample gives up at its next row, the photos left are not
// read, and neither a collage nor a folder thumbnail is made. Asked nothing, the same collage
// resamples every photo to its end and is the collage made outside any stop.
TEST_F(FolderCollage, AStopAskedWhileAPhotoIsResampledEndsTheCollageThere) {
    using app::detail::CollageResampleReports;
    const QStringList photos{Photo(QStringLiteral("a.png"), 800, 600, Qt::red),
                             Photo(QStringLiteral("b.png"), 800, 600, Qt::blue),
                             Photo(QStringLiteral("c.png"), 600, 800, Qt::green)};
    const QImage unscoped = ToQImage(*app::DrawCollage(photos));
    int64_t start = CollageResampleReports();
    {
        const imaging::TIEDecodeStopScope goOn([] { return false; });
        std::unique_ptr<imaging::TIEBitmap> collage = app::DrawCollage(photos);
        ASSERT_NE(collage, nullptr);
        EXPECT_EQ(ToQImage(*collage), unscoped);
    }
    const int64_t whole = CollageResampleReports() - start;
    EXPECT_GT(whole, 3 * 300);  // a report per row of each photo

    // The stop comes at the tenth report, within the first photo's resample: none follows.
    start = CollageResampleReports();
    const imaging::TIEDecodeStopScope stop([&] { return CollageResampleReports() - start >= 10; });
    EXPECT_EQ(app::DrawCollage(photos), nullptr);
    EXPECT_EQ(CollageResampleReports() - start, 10);

    app::TImageFolderThumbnailLoader loader(nullptr, dir_.path() + u'/', QStringLiteral("png"));
    loader.FState = app::TThumbnailState::tsLowQuality;
    EXPECT_FALSE(loader.Execute());
    EXPECT_FALSE(loader.FImage);
    EXPECT_EQ(CollageResampleReports() - start, 10);
}

} // namespace
