// The copies made for sharing as a receiver sees them: upright whatever orientation the photo was
// stored in, thin pictures scaled like any other, in the colours of their source's profile, and
// the photos left out named with why, with no copy or reserved name of theirs left in the
// temporary folder.
#include "app/viewer/preparedphotos.h"

#include "imaging/codecs/gif/gif.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/streams.h"

#include "app/colourprofiles.h"
#include "app/viewer/picturefolder.h"
#include "imaging/giffixture.h"
#include "imaging/j2kfixture.h"
#include "imaging/magickoracle.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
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

// Photos that cannot be read are left out, each named with why, in their order, at any size: one
// refused for what decoding it would cost (a few hundred bytes of JPEG 2000 packets that hold a
// decoder for seconds) as such, not as unreadable; the others are prepared, and nothing of those left
// out stays in the temporary folder.
TEST_F(SharedCopies, PhotosLeftOutAreNamedWithWhy) {
    const QString good = Picture(QStringLiteral("good.png"), 300, 200);
    const QString noise = Garbage(QStringLiteral("noise.gif"));
    const QString headless = Cut(Picture(QStringLiteral("whole.tif"), 300, 200), QStringLiteral("headless.tif"), 0.01);
    const QString costly = Path(QStringLiteral("packets.j2k"));
    {
        const std::vector<uint8_t> packets = imaging_test::CostlyPacketsStream();
        QFile out(costly);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(packets.data()), qint64(packets.size()));
    }
    for (const int size : {640, -1}) {
        SCOPED_TRACE(size);
        auto prepared = app::PreparePhotos({noise, good, costly, headless}, size);
        ASSERT_EQ(prepared->Count(), 1);
        ASSERT_EQ(prepared->LeftOut().size(), 3u);
        EXPECT_EQ(prepared->LeftOut()[0].Photo, noise);
        EXPECT_EQ(prepared->LeftOut()[0].Reason, TReason::Unreadable);
        EXPECT_EQ(prepared->LeftOut()[1].Photo, costly);
        EXPECT_EQ(prepared->LeftOut()[1].Reason, TReason::TooCostly);
        EXPECT_EQ(prepared->LeftOut()[2].Photo, headless);
        EXPECT_EQ(prepared->LeftOut()[2].Reason, TReason::Unreadable);
        EXPECT_EQ(FilesInTemporaryFolder(), size < 0 ? QStringList() : QStringList{QStringLiteral("good.png")});
    }
}

// A photo that is gone since it was chosen, one that cannot be read as a file (a folder named as a
// photo, also as the browser's list gives it, with a "/" at its end), and files whose content is not
// of the format their name says (bytes named as a photo, a PNG named ".jpg") are left out as not
// read and named at every size, the original size too, where JPEG and PNG files otherwise go as they
// are; the others go.
TEST_F(SharedCopies, PhotosGoneOrNotOfTheirFormatAreLeftOutAtEverySize) {
    const QString jpeg = Picture(QStringLiteral("good.jpg"), 300, 200);
    const QString png = Picture(QStringLiteral("good.png"), 300, 200);
    const QString gone = Picture(QStringLiteral("gone.jpg"), 300, 200);
    ASSERT_TRUE(QFile::remove(gone));
    const QString noiseJpeg = Garbage(QStringLiteral("noise.jpg"));
    const QString noisePng = Garbage(QStringLiteral("noise.png"));
    const QString folder = Path(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString folderEntry = folder + QLatin1Char('/');
    const QString misnamed = Path(QStringLiteral("drawing.jpg"));
    ASSERT_TRUE(QFile::copy(png, misnamed));
    for (const int size : {-1, 640}) {
        SCOPED_TRACE(size);
        auto prepared = app::PreparePhotos({jpeg, gone, noiseJpeg, png, noisePng, folder, folderEntry, misnamed}, size);
        ASSERT_EQ(prepared->Count(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(prepared->IsTemp(i), size >= 0);
            EXPECT_EQ(Read(prepared->Strings(i)).Bitmap->GetWidth(), 300);
        }
        if (size < 0) EXPECT_EQ(prepared->Paths(), (QStringList{jpeg, png}));
        const QStringList leftOut{gone, noiseJpeg, noisePng, folder, folderEntry, misnamed};
        ASSERT_EQ(prepared->LeftOut().size(), size_t(leftOut.size()));
        for (int i = 0; i < leftOut.size(); ++i) {
            EXPECT_EQ(prepared->LeftOut()[size_t(i)].Photo, leftOut[i]);
            EXPECT_EQ(prepared->LeftOut()[size_t(i)].Reason, TReason::Unreadable);
        }
        prepared.reset();
        EXPECT_EQ(FilesInTemporaryFolder(), QStringList());
    }
}

// A copy of a photo in a wide-gamut colour space shows the photo's colours in a colour-managed
// reader: its pixels stay in the source's colours and its profile goes with them, scaled or
// re-encoded at the original size.
TEST_F(SharedCopies, CopiesShowTheColoursOfTheirSourcesProfile) {
    const QColorSpace wide(QColorSpace::AdobeRgb);
    const QByteArray profile = wide.iccProfile();
    ASSERT_FALSE(profile.isEmpty());
    const QColor left(40, 160, 90), right(200, 60, 230);
    // The photo's left half and right half, stored in the wide colour space.
    const auto photo = [&](const QString& Name, bool ByQt) {
        const QString file = Path(Name);
        const int32_t w = 800, h = 600;
        if (ByQt) {
            QImage image(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) image.setPixelColor(x, y, x < w / 2 ? left : right);
            image.setColorSpace(wide);
            EXPECT_TRUE(image.save(file));
            EXPECT_EQ(QImage(file).colorSpace(), wide) << "the source holds its profile";
            return file;
        }
        TIEBitmap bitmap(w, h, imaging::TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const QColor c = x < w / 2 ? left : right;
                bitmap.SetPixels_ie24RGB(x, y, TRGB{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())});
            }
        auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
        io->Params().JPEG_Quality = 95;
        io->Params().InputICCProfile()->LoadFromBuffer(profile.constData(), int32_t(profile.size()));
        io->SaveToFile(file.toStdString());
        EXPECT_FALSE(io->GetAborting()) << Name.toStdString();
        return file;
    };
    const struct {
        const char* name;
        bool byQt;  // written by Qt (its PNG holds the profile); else by the library
        int size;
        const char* copyExt;
    } cases[] = {
        {"photo.jpg", false, 640, ".jpg"},
        {"drawing.png", true, 640, ".png"},
        {"scan.tif", false, -1, ".jpg"},
    };
    const QColorTransform toScreen = wide.transformationToColorSpace(QColorSpace::SRgb);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = photo(QString::fromLatin1(c.name), c.byQt);
        auto prepared = app::PreparePhotos({source}, c.size);
        ASSERT_EQ(prepared->Count(), 1);
        ASSERT_TRUE(prepared->Strings(0).endsWith(QLatin1String(c.copyExt))) << prepared->Strings(0).toStdString();
        // As a colour-managed reader shows it: a file without a profile is taken as sRGB.
        QImage copy(prepared->Strings(0));
        ASSERT_FALSE(copy.isNull());
        if (copy.colorSpace().isValid()) copy.convertToColorSpace(QColorSpace::SRgb);
        for (const auto& [x, colour] : {std::pair{copy.width() / 4, left}, std::pair{copy.width() * 3 / 4, right}}) {
            const QColor shown = copy.pixelColor(x, copy.height() / 2), meant = toScreen.map(colour);
            EXPECT_NEAR(shown.red(), meant.red(), 4) << x;
            EXPECT_NEAR(shown.green(), meant.green(), 4) << x;
            EXPECT_NEAR(shown.blue(), meant.blue(), 4) << x;
        }
    }
}

// A photo whose profile is of CMYK or grey samples (a press profile other than the library's own; a
// grey of dot gain, which shows 128 as 188) arrives in the colours the profile gives it: shown
// through its profile onto sRGB, as a colour-managed reader shows it, the copy is the source shown
// the same way, scaled or re-encoded at the original size.
TEST_F(SharedCopies, CmykAndGreyPhotosKeepTheColoursOfTheirProfiles) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::vector<uint8_t> cmyk = apptest::DarkPressProfile();
    const std::vector<uint8_t> grey = apptest::LinearGreyProfile();
    const QString srgb = Path(QStringLiteral("srgb.icc"));
    ASSERT_TRUE(apptest::WriteSrgbProfile(srgb));
    const auto shown = [&](const QString& File, int Width, int Height) {
        return apptest::ShownInSrgb(File, srgb, Width, Height);
    };
    const struct {
        const char* name;
        bool grey;  // else CMYK
        int size;
    } cases[] = {
        {"press.jpg", false, 200}, {"scan.jpg", true, 200}, {"press-small.jpg", false, 2000},
        {"press.tif", false, -1},  {"scan.tif", true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Path(QString::fromLatin1(c.name));
        ASSERT_TRUE(apptest::WriteProfiledPhoto(source, c.grey, c.grey ? grey : cmyk));
        {
            TIEBitmap back;
            auto reader = imaging::TRovodErIO::CreateFromBitmap(&back);
            reader->ParamsFromFile(source.toStdString());
            imaging::TIOParamsVals& r = reader->Params();
            ASSERT_TRUE(r.HasInputICCProfile() && r.InputICCProfile()->IsValid()) << "the source holds its profile";
            ASSERT_EQ(r.InputICCProfile()->InputColorSpace(), c.grey ? "GRAY" : "CMYK");
            ASSERT_EQ(r.SamplesPerPixel, c.grey ? 1 : 4);
        }

        auto prepared = app::PreparePhotos({source}, c.size);
        ASSERT_EQ(prepared->Count(), 1);
        ASSERT_TRUE(prepared->IsTemp(0));
        const TCopy copy = Read(prepared->Strings(0));
        const int32_t copyW = copy.Bitmap->GetWidth(), copyH = copy.Bitmap->GetHeight();
        const int32_t w = 400;  // the photo's width
        ASSERT_EQ(copyW, c.size >= 0 && c.size < w ? c.size : w);
        const imaging_test::TRgbImage meant = shown(source, copyW, copyH);
        ASSERT_FALSE(meant.Empty());
        EXPECT_LT(apptest::Rmse(shown(prepared->Strings(0), copyW, copyH), meant), 0.03);
    }
}

// An animation arrives as it plays: at the original size the file itself, scaled with every frame,
// its timing and its loop, and as it is where it fits the size asked.
TEST_F(SharedCopies, AnimationsArriveWithEveryFrame) {
    gif_test::TFileLayout f;
    f.Width = 200, f.Height = 100;
    f.GlobalTable = {TRGB{255, 0, 0}, TRGB{0, 255, 0}, TRGB{0, 0, 255}, TRGB{255, 255, 255}};  // blue, green, red, white
    f.Loop = 0;
    const int32_t delays[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        // A growing bar: each frame draws one more third of the screen.
        gif_test::TFrameLayout frame;
        frame.Left = i * 66, frame.Width = 66, frame.Height = 100, frame.Delay = delays[i];
        frame.Indexes.assign(66 * 100, uint8_t(i));
        f.Frames.push_back(frame);
    }
    const std::string bytes = gif_test::Build(f);
    const QString source = Path(QStringLiteral("chart.gif"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    const struct {
        int size;
        bool asItIs;  // the user's own file handed on
        int32_t width;
    } cases[] = {{-1, true, 200}, {100, false, 100}, {640, false, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto prepared = app::PreparePhotos({source}, c.size);
        ASSERT_EQ(prepared->Count(), 1);
        EXPECT_EQ(prepared->IsTemp(0), !c.asItIs);
        if (c.asItIs) EXPECT_EQ(prepared->Strings(0), source);
        const std::string copy = prepared->Strings(0).toStdString();
        ASSERT_TRUE(prepared->Strings(0).endsWith(QLatin1String(".gif"))) << copy;
        TIEBitmap frame;
        auto io = imaging::TRovodErIO::CreateFromBitmap(&frame);
        for (int i = 0; i < 3; ++i) {
            io->Params().SetGIF_ImageIndex(i);
            io->LoadFromFile(copy);
            ASSERT_FALSE(io->GetAborting()) << i;
            EXPECT_EQ(io->Params().ImageCount(), 3);
            EXPECT_EQ(io->Params().GIF_DelayTime, delays[i]) << i;
            EXPECT_EQ(frame.GetWidth(), c.width) << i;
        }
        // The last frame as shown: the bar full, red at its end.
        const TRGB end = frame.GetPixels_ie24RGB(frame.GetWidth() * 9 / 10, frame.GetHeight() / 2);
        EXPECT_TRUE(IsRed(end)) << int(end.r) << "," << int(end.g) << "," << int(end.b);
        platform::TFileStream stream(copy, platform::TFileMode::fmOpenRead);
        EXPECT_EQ(imaging::IEGetGIFLoopCount(stream), 0);
    }
}

// A WBMP holds no side over 255, and its writer cuts a larger picture's right and bottom away: a
// copy of a larger WBMP is the whole picture scaled to fit 255 whatever the size asked, and one of
// a size within that is scaled to it. The photo (600 x 300) is white, its right quarter black.
TEST_F(SharedCopies, AWbmpIsCopiedWholeWithinItsLargestSide) {
    const QString photo = Path(QStringLiteral("wide.wbmp"));
    {
        QByteArray bytes("\0\0", 2);
        bytes += QByteArray::fromHex("8458822c");  // 600, 300 in the format's 7-bit groups
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 600; x += 8) bytes += char(x >= 450 ? 0x00 : 0xff);  // 1 is white
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    const struct {
        int size;
        int32_t width, height;
    } cases[] = {{640, 255, 127}, {200, 200, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto prepared = app::PreparePhotos({photo}, c.size);
        ASSERT_EQ(prepared->Count(), 1);
        ASSERT_TRUE(prepared->Strings(0).endsWith(QLatin1String(".wbmp"))) << prepared->Strings(0).toStdString();
        const TCopy copy = Read(prepared->Strings(0));
        ASSERT_EQ(copy.Bitmap->GetWidth(), c.width);
        ASSERT_EQ(copy.Bitmap->GetHeight(), c.height);
        ASSERT_EQ(copy.Bitmap->GetPixelFormat(), imaging::TIEPixelFormat::ie1g);
        // The black quarter begins three quarters across; the white is left of it.
        for (const int32_t y : {c.height / 10, c.height / 2, c.height * 9 / 10}) {
            EXPECT_TRUE(copy.Bitmap->GetPixels_ie1g(c.width * 6 / 10, y)) << y;
            EXPECT_FALSE(copy.Bitmap->GetPixels_ie1g(c.width * 9 / 10, y)) << y;
        }
    }
}

} // namespace
