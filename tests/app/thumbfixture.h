#pragma once
// Shared pieces of the thumbnail engine's tests: a project data module in a private data home
// (so the cache database is a fresh "xThumbnails.sqb"), the image library started, pictures made
// on the spot and the cache rows read back.
#include "Common/sqlitedb.h"
#include "app/thumbnails/thumbnailtask.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"

#include "apptestutil.h"
#include "projectfolder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace apptest {

// A w x h picture of one colour (24-bit), with an alpha channel of value Alpha when Alpha < 256.
inline std::unique_ptr<imaging::TIEBitmap> SolidBitmap(int w, int h, uint8_t r, uint8_t g, uint8_t b,
                                                      int Alpha = 256) {
    auto bmp = std::make_unique<imaging::TIEBitmap>(w, h, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<imaging::TRGB*>(bmp->GetScanLine(y));
        for (int x = 0; x < w; ++x) row[x] = imaging::TRGB{b, g, r};
    }
    if (Alpha < 256) {
        imaging::TIEBitmap* alpha = bmp->GetAlphaChannel();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) alpha->GetScanLine(y)[x] = static_cast<uint8_t>(Alpha);
    }
    return bmp;
}

// Writes the bitmap in the format of the file's extension; true when written.
inline bool SaveBitmap(imaging::TIEBitmap& bmp, const QString& FileName) {
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bmp);
    io->SaveToFile(FileName.toStdString());
    return !io->GetAborting();
}

class TThumbnailFixture : public TProjectFolder {
protected:
    void SetUp() override {
        TProjectFolder::SetUp();
        app::InitThumbnails();
        ASSERT_TRUE(pictures_.isValid());
        Project();
    }
    void TearDown() override {
        app::FinalizeThumbnails();
        TProjectFolder::TearDown();
    }

    common::TxSQLiteDatabase& Db() { return Project().ThumbnailDatabase(); }
    QString Pictures() const { return pictures_.path() + QLatin1Char('/'); }

    // Rows of a cache table as (path, fsize, state, thumb).
    struct TRow {
        int64_t id;
        QString path;
        int64_t fsize;
        int64_t state;
        QByteArray thumb;
    };
    std::vector<TRow> Rows(const QString& Table) {
        std::vector<TRow> rows;
        common::TxSQLiteStatement stmt =
            Db().Prepare16(QStringLiteral("select id, path, fsize, state, thumb from ") + Table + QStringLiteral(" order by id"));
        while (stmt.Step())
            rows.push_back({stmt.Column_Int(0), stmt.Column_Str16(1), stmt.Column_Int(2), stmt.Column_Int(3),
                            stmt.Column_Blob(4)});
        return rows;
    }

    QTemporaryDir pictures_;
};

// The size of a PNG held in a byte array (0 x 0 when it does not decode).
inline std::pair<int, int> PngSize(const QByteArray& png, bool* hasAlpha = nullptr) {
    imaging::TIEBitmap bmp;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bmp);
    io->LoadFromBuffer(png.constData(), png.size(), imaging::ieftPNG);
    if (io->GetAborting()) return {0, 0};
    if (hasAlpha) *hasAlpha = bmp.HasAlphaChannel();
    return {bmp.GetWidth(), bmp.GetHeight()};
}

} // namespace apptest
