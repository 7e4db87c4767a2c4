// The copies made for sharing as a receiver sees them: upright whatever orientation the photo was
// stored in, thin pictures scaled like any other, and the photos left out named with why, with no
// copy or reserved name of theirs left in the temporary folder.
#include "app/viewer/preparedphotos.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"

#include "app/viewer/picturefolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

using imaging::TIEBitmap;
using imaging::TRGB;
using TReason = app::TPreparedPhotos::TLeftOutReason;

class SharedCopies : public apptest::TPictureFolder {
protected:
    // The copy as any reader takes it: nothing turned on loading, its orientation tag as stored.
    struct TCopy {
        std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
        int32_t ExifOrientation = 0, TIFFOrientation = 0;
    };
    static TCopy Read(const QString& File) {
        TCopy copy;
        auto io = imaging::TRovodErIO::CreateFromBitmap(copy.Bitmap.get());
        io->LoadFromFile(File.toStdString());
        copy.ExifOrientation = io->Params().EXIF_Orientation();
        copy.TIFFOrientation = io->Params().TIFF_Orientation();
        return copy;
    }
    // A photo stored W x H with the given orientation tag: its left third red, the rest blue.
    QString Stored(const QString& Name, int32_t W, int32_t H, int32_t Orientation) {
        TIEBitmap bitmap(W, H, imaging::TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                bitmap.SetPixels_ie24RGB(x, y, x < W / 3 ? TRGB{0, 0, 255} : TRGB{255, 0, 0});
        auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
        io->Params().EXIF_HasEXIFData = true;
        io->Params().SetEXIF_Orientation(Orientation);
        const QString file = Path(Name);
        io->SaveToFile(file.toStdString());
        EXPECT_FALSE(io->GetAborting()) << Name.toStdString();
        return file;
    }
    // File cut to Fraction of its bytes, under a new name.
    QString Cut(const QString& File, const QString& Name, double Fraction) {
        QFile in(File);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        QFile out(Path(Name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(qsizetype(bytes.size() * Fraction)));
        return out.fileName();
    }
    // A picture of noise, which its file cannot hold in a few bytes.
    QString Noise(const QString& Name, int32_t W, int32_t H) {
        TIEBitmap bitmap(W, H, imaging::TIEPixelFormat::ie24RGB);
        uint32_t state = 12345;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                state = state * 1103515245u + 12345u;
                bitmap.SetPixels_ie24RGB(x, y, TRGB{uint8_t(state >> 8), uint8_t(state >> 16), uint8_t(state >> 24)});
            }
        const QString file = Path(Name);
        EXPECT_TRUE(apptest::SaveBitmap(bitmap, file)) << Name.toStdString();
        return file;
    }
    QString Garbage(const QString& Name) {
        QFile out(Path(Name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        for (int i = 0; i < 64; ++i) out.putChar(char(i * 73 + 11));
        return out.fileName();
    }
    static QStringList FilesInTemporaryFolder() {
        return QDir(app::PreparedPhotosFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    static bool IsRed(const TRGB& C) { return C.r > 200 && C.b < 60; }
    static bool IsBlue(const TRGB& C) { return C.b > 200 && C.r < 60; }
};

// A phone's portrait photo (stored across, tagged to be turned) arrives upright and without a tag
// that would turn it again, scaled or re-encoded, whole or cut short, from a JPEG or a TIFF.
TEST_F(SharedCopies, PhotosArriveUpright) {
    const struct {
        const char* name;
        int32_t w, h, orientation;
        double cut;  // the part of the file kept
        int size;
        int32_t copyW, copyH;
        bool redOnTop;  // where the stored left third shows
    } cases[] = {
        {"phone.jpg", 300, 100, 6, 1, 640, 100, 300, true},
        {"other-hand.jpg", 300, 100, 8, 1, 640, 100, 300, false},
        {"large.jpg", 3000, 1000, 6, 1, 640, 213, 640, true},
        {"scan.tif", 300, 100, 6, 1, 640, 100, 300, true},
        {"scan-original.tif", 300, 100, 6, 1, -1, 100, 300, true},
        {"large-scan.tif", 1200, 400, 8, 1, 320, 107, 320, false},
        // The rows a cut file holds are the right-hand side once upright (orientation 6).
        {"cut.jpg", 300, 100, 6, 0.6, 640, 100, 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        QString photo = Stored(QStringLiteral("whole-") + name, c.w, c.h, c.orientation);
        if (c.cut < 1) photo = Cut(photo, name, c.cut);
        auto prepared = app::PreparePhotos({photo}, c.size);
        ASSERT_EQ(prepared->Count(), 1);
        ASSERT_TRUE(prepared->IsTemp(0));
        const TCopy copy = Read(prepared->Strings(0));
        ASSERT_EQ(copy.Bitmap->GetWidth(), c.copyW);
        ASSERT_EQ(copy.Bitmap->GetHeight(), c.copyH);
        EXPECT_LE(copy.ExifOrientation, 1);
        EXPECT_EQ(copy.TIFFOrientation, 1);
        const int32_t x = c.copyW * 9 / 10;
        const TRGB top = copy.Bitmap->GetPixels_ie24RGB(x, c.copyH / 10), bottom = copy.Bitmap->GetPixels_ie24RGB(x, c.copyH * 9 / 10);
        EXPECT_TRUE(c.redOnTop ? IsRed(top) : IsBlue(top)) << int(top.r) << "," << int(top.g) << "," << int(top.b);
        EXPECT_TRUE(c.redOnTop ? IsBlue(bottom) : IsRed(bottom)) << int(bottom.r) << "," << int(bottom.g) << "," << int(bottom.b);
    }
}

// Pictures one pixel wide or tall, whole or cut short, are prepared like any other beside the rest
// of the photos, and nothing of the run stays in the temporary folder once the list is freed.
TEST_F(SharedCopies, ThinPicturesArePreparedLikeAnyOther) {
    const QString before = Picture(QStringLiteral("before.png"), 800, 600);
    const QString after = Picture(QStringLiteral("after.jpg"), 600, 800);
    const struct {
        const char* name;
        int32_t w, h;
        bool cut;
        int32_t copyW, copyH;
    } cases[] = {
        {"line.png", 1, 2000, false, 1, 640},   {"row.png", 2000, 1, false, 640, 1},
        {"line.jpg", 1, 2000, false, 1, 640},   {"row.tif", 3000, 1, false, 640, 1},
        {"cut-line.png", 1, 4000, true, 1, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        QString thin = c.cut ? Cut(Noise(QStringLiteral("whole-") + name, c.w, c.h), name, 0.5)
                             : Picture(QStringLiteral("whole-") + name, c.w, c.h, 10, 200, 30);
        std::unique_ptr<app::TPreparedPhotos> prepared;
        ASSERT_NO_THROW(prepared = app::PreparePhotos({before, thin, after}, 640));
        ASSERT_EQ(prepared->Count(), 3);
        EXPECT_TRUE(prepared->LeftOut().empty());
        const TCopy copy = Read(prepared->Strings(1));
        EXPECT_EQ(copy.Bitmap->GetWidth(), c.copyW);
        EXPECT_EQ(copy.Bitmap->GetHeight(), c.copyH);
        prepared.reset();
        EXPECT_EQ(FilesInTemporaryFolder(), QStringList());
    }
}

// Photos that cannot be read are left out, each named with why, in their order, at any size; the
// others are prepared, and nothing of those left out stays in the temporary folder.
TEST_F(SharedCopies, PhotosLeftOutAreNamedWithWhy) {
    const QString good = Picture(QStringLiteral("good.png"), 300, 200);
    const QString noise = Garbage(QStringLiteral("noise.gif"));
    const QString headless = Cut(Picture(QStringLiteral("whole.tif"), 300, 200), QStringLiteral("headless.tif"), 0.01);
    for (const int size : {640, -1}) {
        SCOPED_TRACE(size);
        auto prepared = app::PreparePhotos({noise, good, headless}, size);
        ASSERT_EQ(prepared->Count(), 1);
        ASSERT_EQ(prepared->LeftOut().size(), 2u);
        EXPECT_EQ(prepared->LeftOut()[0].Photo, noise);
        EXPECT_EQ(prepared->LeftOut()[0].Reason, TReason::Unreadable);
        EXPECT_EQ(prepared->LeftOut()[1].Photo, headless);
        EXPECT_EQ(prepared->LeftOut()[1].Reason, TReason::Unreadable);
        EXPECT_EQ(FilesInTemporaryFolder(), size < 0 ? QStringList() : QStringList{QStringLiteral("good.png")});
    }
}

} // namespace
