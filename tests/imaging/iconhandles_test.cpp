// Icons of the desktop as icon files and bitmaps (a Qt picture or icon, the theme's icon of a
// file's type), the refusal of 256 x 256 icons that hold only a small one, and icon files written
// in the middle of a stream.
#include "imaging/codecs/ico/iconhandles.h"

#include "guiapp.h"
#include "imaging/codecs/ico/ieico.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/io/params/ioparams.h"
#include "platform/graphics/icon.h"
#include "platform/rtl/streams.h"
#include "rastercodecs.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace imaging;
using namespace imaging_test;

namespace {

// An opaque picture with a gradient, one transparent pixel and one half-transparent one.
QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixelColor(x, y, QColor(x * 255 / w, y * 255 / h, 90, 255));
    image.setPixelColor(1, 0, QColor(0, 0, 0, 0));
    image.setPixelColor(2, 1, QColor(10, 200, 30, 128));
    return image;
}

TEST(IconFiles, AnIconWrittenInTheMiddleOfAStreamReadsBack) {
    RasterCodecRows rows;
    TIEBitmap source(12, 9, TIEPixelFormat::ie24RGB);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) source.SetPixels_ie24RGB(x, y, TRGB{uint8_t(20 * x), uint8_t(25 * y), 77});
    platform::TMemoryStream stream;
    stream.WriteBuffer("leading", 7);
    TIOParamsVals p;
    TestProgress pr;
    const TSize size{12, 9};
    const int32_t bits = 24;
    WriteICOStream(stream, &source, p, pr.rec, std::span(&size, 1), std::span(&bits, 1));
    ASSERT_FALSE(pr.aborting);
    stream.SetPosition(7);
    EXPECT_TRUE(IsICO(stream));
    TIOParamsVals q;
    TIEBitmap back;
    std::unique_ptr<TIEMask> mask;
    ReadICOStream(stream, &back, q, false, pr.rec, mask, false);
    ASSERT_FALSE(pr.aborting);
    EXPECT_TRUE(SamePixels(back, source));
}

TEST(IconFiles, PictureBecomesAnIconFileAndABitmapWithItsAlpha) {
    RasterCodecRows rows;
    const platform::TIcon icon(Picture(5, 4));
    platform::TMemoryStream stream;
    IEIconToStream(stream, icon);
    stream.SetPosition(0);
    EXPECT_TRUE(IsICO(stream));

    TIEBitmap b(1, 1, TIEPixelFormat::ie8g);
    IEIconToBitmap(icon, b, false);
    ASSERT_EQ(b.GetWidth(), 5);
    ASSERT_EQ(b.GetHeight(), 4);
    EXPECT_EQ(b.GetPixels_ie24RGB(3, 2), (TRGB{90, uint8_t(2 * 255 / 4), uint8_t(3 * 255 / 5)}));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetAlpha(1, 0), 0);
    EXPECT_EQ(b.GetAlpha(2, 1), 128);
    EXPECT_EQ(b.GetAlpha(4, 3), 255);

    // No icon: nothing written, the bitmap kept.
    platform::TMemoryStream none;
    IEIconToStream(none, platform::TIcon());
    EXPECT_EQ(none.GetSize(), 0);
    IEIconToBitmap(platform::TIcon(), b, false);
    EXPECT_EQ(b.GetWidth(), 5);
}

// A 256 x 256 icon whose visible pixels all lie above row 66 is a small icon in a large frame.
TEST(IconFiles, Check256RefusesASmallIconInALargeFrame) {
    RasterCodecRows rows;
    for (const int lastVisibleRow : {10, 65, 66, 200}) {
        SCOPED_TRACE(lastVisibleRow);
        QImage image(256, 256, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 0; y <= lastVisibleRow; ++y) image.setPixelColor(40, y, QColor(200, 0, 0, 255));
        const platform::TIcon icon(image);
        TIEBitmap b;
        if (lastVisibleRow < 66) {
            try {
                IEIconToBitmap(icon, b, true);
                ADD_FAILURE() << "not refused";
            } catch (const EIEException& e) {
                EXPECT_EQ(std::string(e.what()), "Not valid 256x256 Icon");
            }
        } else {
            EXPECT_NO_THROW(IEIconToBitmap(icon, b, true));
        }
        TIEBitmap plain;
        IEIconToBitmap(icon, plain, false);  // without the check every such icon reads
        EXPECT_EQ(plain.GetWidth(), 256);
    }
}

class DesktopIcons : public GuiAppTest {
protected:
    void SetUp() override {
        GuiAppTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(fThemes.isValid());
        // A theme of our own: a red icon for PNG files, a blue generic one for text.
        const QString folder = fThemes.path() + "/glimmertest";
        ASSERT_TRUE(QDir().mkpath(folder + "/16x16/mimetypes"));
        QFile index(folder + "/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=glimmertest\nDirectories=16x16/mimetypes\n\n"
                    "[16x16/mimetypes]\nSize=16\nType=Fixed\n");
        index.close();
        QImage red(16, 16, QImage::Format_ARGB32), blue(16, 16, QImage::Format_ARGB32);
        red.fill(QColor(255, 0, 0));
        blue.fill(QColor(0, 0, 255));
        ASSERT_TRUE(red.save(folder + "/16x16/mimetypes/image-png.png"));
        ASSERT_TRUE(blue.save(folder + "/16x16/mimetypes/text-x-generic.png"));
        fSearchPaths = QIcon::themeSearchPaths();
        fTheme = QIcon::themeName();
        QIcon::setThemeSearchPaths({fThemes.path()});
        QIcon::setThemeName("glimmertest");
    }
    void TearDown() override {
        if (!IsSkipped()) {
            QIcon::setThemeSearchPaths(fSearchPaths);
            QIcon::setThemeName(fTheme);
        }
        GuiAppTest::TearDown();
    }
    std::string Put(const std::string& Name, const std::string& Bytes) {
        const std::string path = fThemes.path().toStdString() + "/" + Name;
        std::ofstream(path, std::ios::binary) << Bytes;
        return path;
    }
    QTemporaryDir fThemes;
    QStringList fSearchPaths;
    QString fTheme;
};

TEST_F(DesktopIcons, AFilesIconComesFromTheThemeForItsType) {
    RasterCodecRows rows;
    TIEBitmap png;
    IEFileIconToBitmap(Put("photo.png", "\x89PNG\r\n\x1a\n"), png);
    ASSERT_EQ(png.GetWidth(), 16);
    EXPECT_EQ(png.GetPixels_ie24RGB(8, 8), (TRGB{0, 0, 255}));  // red, stored blue first

    // Plain text has no icon of its own in the theme: the generic one of its kind.
    TIEBitmap text;
    IEFileIconToBitmap(Put("notes.txt", "some words\n"), text);
    ASSERT_EQ(text.GetWidth(), 16);
    EXPECT_EQ(text.GetPixels_ie24RGB(8, 8), (TRGB{255, 0, 0}));

    // Nothing in the theme for a folder: the bitmap stays as it was.
    TIEBitmap folder(3, 3, TIEPixelFormat::ie24RGB);
    IEFileIconToBitmap(fThemes.path().toStdString(), folder);
    EXPECT_EQ(folder.GetWidth(), 3);
}

// A Qt icon with several sizes gives its largest picture up to 256 pixels a side.
TEST_F(DesktopIcons, AQtIconGivesItsLargestPictureAnIconFileCanHold) {
    RasterCodecRows rows;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(Picture(16, 16)));
    icon.addPixmap(QPixmap::fromImage(Picture(48, 48)));
    icon.addPixmap(QPixmap::fromImage(Picture(300, 300)));
    TIEBitmap b;
    IEIconToBitmap(platform::TIcon(icon), b, false);
    EXPECT_EQ(b.GetWidth(), 48);
    EXPECT_EQ(b.GetHeight(), 48);
}

} // namespace
