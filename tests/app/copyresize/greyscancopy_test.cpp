// A scaled copy of a grey scan in JPEG pages keeps JPEG pages: made smaller, a scan takes less room,
// never more. Every page of a copy of several (the first written with the file, the others appended)
// and the copy of a single page alike.
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using imaging::TIEBitmap;
using imaging::TRovodErIO;
using PF = imaging::TIEPixelFormat;
using Comp = imaging::TIOTIFFCompression;

// A grey Width x Height page with a smooth ramp and some grain, as a scanned photograph has.
void GreyPage(TIEBitmap& Page, int Width, int Height, int Seed) {
    Page.Allocate(Width, Height, PF::ie8g);
    uint32_t seed = uint32_t(Seed);
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = Page.GetScanLine(y);
        for (int x = 0; x < Width; ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = uint8_t(std::clamp(int((x + y + Seed * 40) % 256) + int(seed >> 29) - 4, 0, 255));
        }
    }
}

// A TIFF of grey JPEG pages of the given sizes.
void GreyJpegScan(const QString& Path, const std::vector<platform::TSize>& Pages) {
    TIEBitmap page;
    auto io = TRovodErIO::CreateFromBitmap(&page);
    for (size_t i = 0; i < Pages.size(); ++i) {
        GreyPage(page, Pages[i].cx, Pages[i].cy, int(i) + 1);
        io->Params().TIFF_Compression = Comp::ioTIFF_JPEG;
        io->Params().TIFF_JPEGQuality = 80;
        if (i == 0) {
            io->SaveToFile(Path.toStdString());
            ASSERT_FALSE(io->GetAborting());
        } else {
            io->Params().SetTIFF_ImageIndex(int32_t(i));
            ASSERT_EQ(io->InsertToFileTIFF(Path.toStdString()), int32_t(i) + 1);
        }
    }
}

// Page Index of a file read as colour, and its parameters.
void ReadPage(const QString& Path, int Index, TIEBitmap& Bitmap, imaging::TIOParamsVals& Params) {
    auto io = TRovodErIO::CreateFromBitmap(&Bitmap);
    io->Params().SetImageIndex(Index);
    io->LoadFromFile(Path.toStdString());
    ASSERT_FALSE(io->GetAborting());
    Params.Assign(io->Params());
}

// How closely Copy shows Source at half its size: the peak signal to noise ratio of each copy pixel
// against the mean of the 2 x 2 source pixels it stands for.
double HalfSizePsnr(TIEBitmap& Source, TIEBitmap& Copy) {
    double se = 0;
    int64_t n = 0;
    for (int y = 1; y < Copy.GetHeight() - 1; ++y)  // away from the edges, where the filter has less to go by
        for (int x = 1; x < Copy.GetWidth() - 1; ++x, ++n) {
            const double mean = (Source.GetPixels(2 * x, 2 * y).r + Source.GetPixels(2 * x + 1, 2 * y).r +
                                 Source.GetPixels(2 * x, 2 * y + 1).r + Source.GetPixels(2 * x + 1, 2 * y + 1).r) / 4.0;
            const double d = Copy.GetPixels(x, y).r - mean;
            se += d * d;
        }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

class GreyScanCopyTest : public copytest::CopyFolderTest {};

TEST_F(GreyScanCopyTest, JpegPagesStayJpegAndTheCopyIsSmaller) {
    const struct {
        const char* Name;
        std::vector<platform::TSize> Pages;
    } cases[] = {
        {"page.tif", {{640, 480}}},
        {"scan.tif", {{640, 480}, {480, 640}, {640, 480}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QStringLiteral("src/") + c.Name);
        QDir().mkpath(Path("src"));
        ASSERT_NO_FATAL_FAILURE(GreyJpegScan(source, c.Pages));
        QDir().mkpath(Path("out"));
        QString copy = Path(QStringLiteral("out/") + c.Name);
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        int64_t rows = 0;  // the bytes of the copy's pages uncompressed
        for (int i = 0; i < int(c.Pages.size()); ++i) {
            SCOPED_TRACE(i);
            TIEBitmap before, after;
            imaging::TIOParamsVals stored, written;
            ASSERT_NO_FATAL_FAILURE(ReadPage(source, i, before, stored));
            ASSERT_NO_FATAL_FAILURE(ReadPage(copy, i, after, written));
            EXPECT_EQ(written.ImageCount(), int32_t(c.Pages.size()));
            ASSERT_EQ(after.GetWidth(), c.Pages[size_t(i)].cx / 2);
            ASSERT_EQ(after.GetHeight(), c.Pages[size_t(i)].cy / 2);
            EXPECT_EQ(written.TIFF_Compression, Comp::ioTIFF_JPEG);
            EXPECT_EQ(written.TIFF_PhotometInterpret, imaging::TIOTIFFPhotometInterpret::ioTIFF_BLACKISZERO);
            EXPECT_EQ(written.SamplesPerPixel, 1);
            EXPECT_EQ(written.BitsPerSample, 8);
            EXPECT_GT(HalfSizePsnr(before, after), 32.0);
            rows += int64_t(after.GetWidth()) * after.GetHeight();
        }
        EXPECT_LT(QFileInfo(copy).size(), rows / 2);
        EXPECT_LT(QFileInfo(copy).size(), QFileInfo(source).size());
    }
}

} // namespace
