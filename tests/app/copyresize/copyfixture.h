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
