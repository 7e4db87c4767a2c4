// The copy of a damaged photo made for sharing holds what its file held and nothing of what the
// program held before, within the size asked.
#include "app/viewer/preparedphotos.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"

#include "app/viewer/picturefolder.h"
#include "imaging/damagedfiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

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
    QString Write(const QString& Name, const std::vector<uint8_t>& Bytes) {
        QFile file(Path(Name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(reinterpret_cast<const char*>(Bytes.data()), qint64(Bytes.size())), qint64(Bytes.size()));
        return file.fileName();
    }
};

// The largest difference of a colour byte between two pictures of one size in the rows [From, To).
int RowsDifference(TIEBitmap& A, TIEBitmap& B, int32_t From, int32_t To) {
    int most = 0;
    for (int32_t y = From; y < To; ++y)
        for (int32_t x = 0; x < A.GetWidth(); ++x) {
            const TRGB a = A.GetPixels_ie24RGB(x, y), b = B.GetPixels_ie24RGB(x, y);
            most = std::max({most, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    return most;
}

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

// A damaged picture of every reader, prepared for sharing at 640, comes out within 640 x 640 as the
// whole picture's copy does: the rows its file holds are those of the whole picture's copy, and the
// rows where it holds nothing are blank.
TEST_F(DamagedCopies, ADamagedPictureIsPreparedWithinTheSizeAsked) {
    constexpr int kSize = 640;
    // The files read in the order of their rows, from the top or from the bottom: their copies are
    // held against the whole file's.
    const struct {
        const char* name;
        bool fromTop;
    } inOrder[] = {{"PNG RGB 8-bit", true}, {"PNG palette", true},        {"PNG grey 16-bit", true},
                   {"PNG RGBA 8-bit", true}, {"RLE Targa", true},         {"RLE Targa with alpha", false},
                   {"PCX", true},           {"bilevel PCX", true},        {"text PPM", true},
                   {"JPEG", true}};
    int checked = 0;
    for (const damaged_test::TDamaged& c : damaged_test::DamagedFiles(661, 497)) {
        // Interlacing changes which pixels a read reaches, not the picture that is scaled.
        if (c.Name.ends_with(" interlaced")) continue;
        SCOPED_TRACE(c.Name);
        const auto order = std::find_if(std::begin(inOrder), std::end(inOrder), [&](const auto& o) { return c.Name == o.name; });
        const bool againstWhole = order != std::end(inOrder);
        const QString ext = QString::fromStdString(c.Ext);
        const QString whole = Write(QStringLiteral("whole.") + ext, c.Whole);
        const QString damaged = Write(QStringLiteral("damaged.") + ext, c.Damaged);
        // A file that reads nothing at all is left out: a JPEG 2000 code stream cut before its first
        // tile ends, a TIFF whose directory was at the end of the file.
        if (Load(damaged)->IsEmpty()) {
            EXPECT_EQ(app::PreparePhotos({damaged}, kSize)->Count(), 0);
            continue;
        }
        auto prepared = app::PreparePhotos(againstWhole ? QStringList{damaged, whole} : QStringList{damaged}, kSize);
        ASSERT_EQ(prepared->Count(), againstWhole ? 2 : 1);
        const auto damagedCopy = Load(prepared->Strings(0));
        ASSERT_FALSE(damagedCopy->IsEmpty());
        EXPECT_LE(damagedCopy->GetWidth(), kSize);
        EXPECT_LE(damagedCopy->GetHeight(), kSize);
        if (!againstWhole) continue;
        ++checked;
        const auto wholeCopy = Load(prepared->Strings(1));
        ASSERT_EQ(damagedCopy->GetWidth(), wholeCopy->GetWidth());
        ASSERT_EQ(damagedCopy->GetHeight(), wholeCopy->GetHeight());
        TIEBitmap wholeRGB, damagedRGB, blank(wholeCopy->GetWidth(), wholeCopy->GetHeight(), imaging::TIEPixelFormat::ie24RGB);
        wholeRGB.Assign(wholeCopy.get());
        damagedRGB.Assign(damagedCopy.get());
        wholeRGB.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
        damagedRGB.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
        blank.Fill(0);
        // A sixth of the rows at each end: far from where the file ends (0.4 to 0.6 of it).
        const int32_t h = damagedRGB.GetHeight(), band = h / 6;
        const int32_t readFrom = order->fromTop ? 0 : h - band, unreadFrom = order->fromTop ? h - band : 0;
        EXPECT_LE(RowsDifference(damagedRGB, wholeRGB, readFrom, readFrom + band), 1) << "the rows read";
        EXPECT_GT(RowsDifference(blank, wholeRGB, readFrom, readFrom + band), 64) << "a picture there";
        // One flat colour where nothing was read: blank, or a JPEG decoder's grey.
        TIEBitmap flat(damagedRGB.GetWidth(), h, imaging::TIEPixelFormat::ie24RGB);
        const TRGB first = damagedRGB.GetPixels_ie24RGB(0, unreadFrom);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < flat.GetWidth(); ++x) flat.SetPixels_ie24RGB(x, y, first);
        EXPECT_LE(RowsDifference(damagedRGB, flat, unreadFrom, unreadFrom + band), 2) << "the rows not read";
    }
    EXPECT_EQ(checked, int(std::size(inOrder)));
}

} // namespace
