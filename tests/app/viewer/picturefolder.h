#pragma once
// A test with the image library started and a temporary folder to make pictures in.
#include "app/thumbfixture.h"
#include "app/thumbnails/thumbnailtask.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace apptest {

class TPictureFolder : public ::testing::Test {
protected:
    void SetUp() override {
        app::InitThumbnails();
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override { app::FinalizeThumbnails(); }

    QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }

    // A picture of one colour (alpha below 256: with an alpha channel) in the format of the
    // extension; sub-folders of the name are made.
    QString Picture(const QString& name, int w, int h, uint8_t r = 200, uint8_t g = 100, uint8_t b = 50,
                    int alpha = 256) {
        const QString file = Path(name);
        QDir().mkpath(QFileInfo(file).path());
        EXPECT_TRUE(SaveBitmap(*SolidBitmap(w, h, r, g, b, alpha), file)) << name.toStdString();
        return file;
    }

    QTemporaryDir dir_;
};

} // namespace apptest
