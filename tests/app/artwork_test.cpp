// The program's own pictures: every name has one of the size its users expect, with the
// transparency they rely on.
#include "app/resources/artwork.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(Artwork, EveryNamedPictureHasItsSize) {
    struct Case {
        const char* name;
        QSize size;
    };
    // Eleven rows, one for each name; a picture added to the program needs its row here, or the
    // count compared after the loop no longer matches.
    const Case cases[] = {
        {"FOLDERMASK", {877, 709}},     {"FOLDEREMPTY", {303, 224}},   {"IMAGECHECK", {48, 48}},
        {"IMAGEBUTTONCHECK", {48, 48}}, {"IMAGEBUTTONNEXT", {48, 48}}, {"IMAGEBUTTONPREV", {48, 48}},
        {"IMAGEBUTTONCW", {48, 48}},    {"IMAGEBUTTONCCW", {48, 48}},  {"IMAGEPLAY", {48, 48}},
        {"IMAGECONSTRAIN", {14, 36}},   {"CAT_DRAG_COPY", {32, 32}},
    };
    for (const Case& c : cases) {
        const QImage image = app::Artwork(QString::fromLatin1(c.name));
        EXPECT_EQ(image.size(), c.size) << c.name;
        EXPECT_TRUE(image.hasAlphaChannel()) << c.name;
        // Decodes back from its PNG bytes to the same picture.
        QImage decoded;
        // ASSERT leaves the whole test at the first name whose bytes don't decode, since comparing
        // an empty image would tell nothing; the EXPECT checks let the loop go on.
        ASSERT_TRUE(decoded.loadFromData(app::ArtworkPng(QString::fromLatin1(c.name)), "PNG")) << c.name;
        // QImage equality also compares the pixel format, and the PNG reader picks its own, so the
        // decoded copy is converted first. Artwork must therefore return Format_ARGB32 itself.
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), image) << c.name;
    }
    EXPECT_EQ(app::ArtworkNames().size(), static_cast<qsizetype>(std::size(cases)));
    // An unknown name yields a null image and empty bytes, not a substitute picture.
    EXPECT_TRUE(app::Artwork(QStringLiteral("NOSUCHPICTURE")).isNull());
    EXPECT_TRUE(app::ArtworkPng(QStringLiteral("NOSUCHPICTURE")).isEmpty());
}

TEST(Artwork, FolderMaskIsOpenInsideItsWindowAndOutsideTheFolder) {
    const QImage mask = app::Artwork(QStringLiteral("FOLDERMASK"));
    const QRect window = app::FolderMaskWindow;
    EXPECT_EQ(qAlpha(mask.pixel(window.center())), 0);
    // Three pixels in from two opposite corners, so the window must be clear nearly to its edges,
    // not just at its centre.
    EXPECT_EQ(qAlpha(mask.pixel(window.left() + 3, window.top() + 3)), 0);
    EXPECT_EQ(qAlpha(mask.pixel(window.right() - 3, window.bottom() - 3)), 0);
    // The frame around the window is solid.
    EXPECT_EQ(qAlpha(mask.pixel(window.left() / 2, window.center().y())), 255);
    // Halfway between the window's bottom and the mask's lower edge.
    EXPECT_EQ(qAlpha(mask.pixel(window.center().x(), (window.bottom() + mask.height()) / 2)), 255);
    // Beside the folder's tab there is nothing.
    EXPECT_EQ(qAlpha(mask.pixel(mask.width() - 5, 5)), 0);

    const QImage empty = app::Artwork(QStringLiteral("FOLDEREMPTY"));
    EXPECT_EQ(qAlpha(empty.pixel(empty.width() / 2, empty.height() / 2)), 255);
    // Pixel (300, 3) of the 303 wide picture, near its top right corner.
    EXPECT_EQ(qAlpha(empty.pixel(empty.width() - 3, 3)), 0);
}

TEST(Artwork, LanguageFlagsHaveOneSize) {
    // The empty code must also give a 16 x 11 picture.
    for (const char* code : {"en", "de", "pt_BR", ""})
        EXPECT_EQ(app::LanguageFlag(QString::fromLatin1(code)).size(), QSize(16, 11)) << code;
    EXPECT_NE(app::LanguageFlag(QStringLiteral("en")), app::LanguageFlag(QStringLiteral("fr")));
}

} // namespace
