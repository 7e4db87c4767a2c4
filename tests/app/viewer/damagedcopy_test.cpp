// The copy of a damaged photo made for sharing holds what its file held and nothing of what the
// program held before.
#include "app/viewer/preparedphotos.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"

#include "app/viewer/picturefolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

using imaging::TIEBitmap;
using imaging::TRGB;

class DamagedCopies : public apptest::TPictureFolder {
protected:
    std::unique_ptr<TIEBitmap> Load(const QString& File) {
        auto bitmap = std::make_unique<TIEBitmap>();
        auto io = imaging::TRovodErIO::CreateFromBitmap(bitmap.get());
        io->LoadFromFile(File.toStdString());
        return bitmap;
    }
};

// Prepared together with a whole photo of one colour, the copy of an interlaced PNG cut short keeps
// the pixels the file holds and is black wherever the file has none: not one pixel of the photo
// prepared before it.
TEST_F(DamagedCopies, ACutInterlacedPngCarriesNothingOfThePhotoBefore) {
    const TRGB photoColour{177, 77, 7};  // blue, green, red
    const QString photo = Picture(QStringLiteral("photo.png"), 640, 480, photoColour.r, photoColour.g, photoColour.b);
    TIEBitmap pattern(640, 480, imaging::TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            pattern.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 7 + y), uint8_t(x + y * 3), uint8_t(x * y)});
    const QString whole = Path(QStringLiteral("whole.png"));
    {
        auto io = imaging::TRovodErIO::CreateFromBitmap(&pattern);
        io->Params().PNG_Interlaced = true;
        io->SaveToFile(whole.toStdString());
        ASSERT_FALSE(io->GetAborting());
    }
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QFile cut(Path(QStringLiteral("cut.png")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() * 3 / 5));
    cut.close();

    auto prepared = app::PreparePhotos({photo, cut.fileName()}, 1024);
    ASSERT_EQ(prepared->Count(), 2);
    const auto copy = Load(prepared->Strings(1));
    ASSERT_EQ(copy->GetWidth(), 640);
    ASSERT_EQ(copy->GetHeight(), 480);
    int64_t kept = 0, black = 0, photoPixels = 0, other = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            const TRGB c = copy->GetPixels_ie24RGB(x, y);
            if (c == pattern.GetPixels_ie24RGB(x, y)) ++kept;
            else if (c == TRGB{0, 0, 0}) ++black;
            else if (c == photoColour) ++photoPixels;
            else ++other;
        }
    EXPECT_EQ(photoPixels, 0);
    EXPECT_EQ(other, 0);
    EXPECT_GT(kept, 0);
    EXPECT_GT(black, 0);
}

} // namespace
