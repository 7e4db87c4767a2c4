#pragma once
// Pictures for the copy tests: JPEG files of a given size, with an Exif date when one is given, in
// a private folder removed after each test; a copy refused.
#include "app/copyresize/scaledcopy.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace copytest {

struct TPictureSize {
    int Width = 0, Height = 0;
    bool Complete = false;  // decoded without the abort flag
};

// Writes a JPEG (or the format of the name's extension) of Width x Height; Exif "YYYY:MM:DD hh:mm:ss".
inline void MakePicture(const QString& FileName, int Width, int Height, const std::string& ExifDate = {}) {
    imaging::TIEBitmap bitmap(Width, Height, imaging::TIEPixelFormat::ie24RGB);
    // A gradient, so that a copy scaled the wrong way round shows.
    for (int y = 0; y < Height; ++y) {
        auto* row = reinterpret_cast<imaging::TRGB*>(bitmap.GetScanLine(y));
        for (int x = 0; x < Width; ++x) row[x] = imaging::TRGB{uint8_t(x), uint8_t(y), 0x5a};
    }
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    if (!ExifDate.empty()) {
        io->Params().EXIF_HasEXIFData = true;
        io->Params().EXIF_DateTime = ExifDate;
    }
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    io->SaveToFile(FileName.toStdString());
    ASSERT_FALSE(io->GetAborting()) << FileName.toStdString();
}

inline TPictureSize ReadPicture(const QString& FileName) {
    imaging::TIEBitmap bitmap;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    io->LoadFromFile(FileName.toStdString());
    return {bitmap.GetWidth(), bitmap.GetHeight(), !io->GetAborting() && !bitmap.IsEmpty()};
}

inline QByteArray Contents(const QString& FileName) {
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteScaledCopy of Source to fit Box into Copy raises platform::Exception with Reason in its text,
// and leaves no file at Copy.
inline void ExpectCopyRefused(const QString& Source, platform::TSize Box, const QString& Copy, const std::string& Reason) {
    QString target = Copy;
    try {
        app::WriteScaledCopy(Source, Box, target);
        ADD_FAILURE() << "copied";
    } catch (const platform::Exception& e) {
        EXPECT_NE(std::string(e.what()).find(Reason), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(Copy));
}

// The text WriteScaledCopy of Source to fit Box into Copy raises (empty when it copies).
inline std::string RefusalText(const QString& Source, platform::TSize Box, const QString& Copy) {
    QString target = Copy;
    try {
        app::WriteScaledCopy(Source, Box, target);
    } catch (const platform::Exception& e) {
        return e.what();
    }
    return {};
}

// A TIFF at Path of Pages pages, each Page (bitonal, or grey when Samples is 1, or colour) in
// Compression.
inline void TIFFPages(const QString& Path, int Pages, imaging::TIEBitmap& Page, imaging::TIOTIFFCompression Compression,
                      int Samples = 3) {
    const bool bitonal = Page.GetPixelFormat() == imaging::TIEPixelFormat::ie1g;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&Page);
    io->Params().TIFF_Compression = Compression;
    io->Params().BitsPerSample = bitonal ? 1 : 8;
    io->Params().SamplesPerPixel = bitonal ? 1 : Samples;
    for (int i = 0; i < Pages; ++i) {
        io->Params().SetTIFF_ImageIndex(i);
        if (i == 0)
            io->SaveToFile(Path.toStdString());
        else
            io->InsertToFileTIFF(Path.toStdString());
        ASSERT_FALSE(io->GetAborting());
    }
}

// A black and white picture of Bands upright bands, band i dithered to the grey BandGrey(i, Bands) by
// a 4 x 4 ordered matrix (Bands up to 8): the tone only its dots make, as in a dithered photo or a
// halftone scan.
inline double BandGrey(int Band, int Bands) { return 255.0 * (2 * Band + 1) / (2 * Bands); }
inline void DitheredBands(imaging::TIEBitmap& Bitmap, int Width, int Height, int Bands) {
    static const int kOrder[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Bitmap.Allocate(Width, Height, imaging::TIEPixelFormat::ie1g);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const int band = x * Bands / Width, whites = 16 * (2 * band + 1) / (2 * Bands);
            Bitmap.SetPixels_ie1g(x, y, kOrder[y % 4][x % 4] < whites);
        }
}

// DitheredBands in two colours: the black dots Ink, the white ones Paper, in an RGB picture.
inline void DitheredBands(imaging::TIEBitmap& Bitmap, int Width, int Height, int Bands, imaging::TRGB Ink,
                          imaging::TRGB Paper) {
    imaging::TIEBitmap dots;
    DitheredBands(dots, Width, Height, Bands);
    Bitmap.Allocate(Width, Height, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) reinterpret_cast<imaging::TRGB*>(Bitmap.GetScanLine(y))[x] = dots.GetPixels_ie1g(x, y) ? Paper : Ink;
}

// How far, in levels, the tone of the worst band of a picture of DitheredBands lies from its band's
// blend of Ink and Paper (black and white: its grey), in the channel furthest off: the mean of each
// band's middle (half its width, half the height), the picture read back by the library.
inline double WorstBandTone(const QString& FileName, int Bands, imaging::TRGB Ink = {0, 0, 0},
                            imaging::TRGB Paper = {255, 255, 255}) {
    imaging::TIEBitmap bitmap;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    io->LoadFromFile(FileName.toStdString());
    if (io->GetAborting() || bitmap.IsEmpty()) return 255;
    bitmap.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    double worst = 0;
    for (int band = 0; band < Bands; ++band) {
        const int left = band * w / Bands, right = (band + 1) * w / Bands, inset = (right - left) / 4;
        double sum[3] = {0, 0, 0};
        int count = 0;
        for (int y = h / 4; y < h - h / 4; ++y)
            for (int x = left + inset; x < right - inset; ++x, ++count) {
                const imaging::TRGB p = bitmap.GetPixels(x, y);
                sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
            }
        const double share = BandGrey(band, Bands) / 255;
        const int ink[3] = {Ink.r, Ink.g, Ink.b}, paper[3] = {Paper.r, Paper.g, Paper.b};
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(sum[c] / std::max(count, 1) - (ink[c] + share * (paper[c] - ink[c]))));
    }
    return worst;
}

// The names in a folder, sorted, hidden ones included.
inline QStringList Names(const QString& Folder) {
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The image library's codecs, for as long as it lives.
struct TImagingInUse {
    TImagingInUse() { imaging::IELibraryStartup(); }
    ~TImagingInUse() { imaging::IELibraryShutdown(); }
    TImagingInUse(const TImagingInUse&) = delete;
    TImagingInUse& operator=(const TImagingInUse&) = delete;
};

class CopyFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fDir.isValid()); }
    TImagingInUse fImaging;
    QString Path(const QString& Name) const { return fDir.filePath(Name); }
    QString Folder() const { return fDir.path() + QLatin1Char('/'); }
    QTemporaryDir fDir;
};

} // namespace copytest
