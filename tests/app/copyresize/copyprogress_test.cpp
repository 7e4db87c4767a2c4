// How far a copy has come within its file: a copy of several pictures (pages, frames, entries)
// reports each as it begins it, and a long picture how far its reading and scaling have come; the
// file task passes these on beside the file's name, as steps of the whole run.
#include "app/copyresize/copyprogress.h"
#include "app/copyresize/filetasks.h"
#include "app/copyresize/processproperties.h"
#include "app/copyresize/scaledcopy.h"
#include "app/copyresize/transparentscale.h"
#include "copyfixture.h"
#include "heldcopyrun.h"
#include "imaging/giffixture.h"
#include "imaging/icofixture.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>
#include <utility>
#include <vector>

namespace {

class CopyProgressTest : public copytest::CopyFolderTest {
protected:
    void Write(const QString& File, const std::string& Bytes) {
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(Bytes.data(), qint64(Bytes.size())), qint64(Bytes.size()));
    }
};

// The reports of the copies made on this thread while it lives, in order.
struct TReports {
    std::vector<std::pair<double, int32_t>> Seen;
    const app::TCopyProgressScope Scope{[this](double Done, int32_t Total) { Seen.emplace_back(Done, Total); }};

    // Every report counts Total pictures and none goes back.
    void ExpectRising(int32_t Total) const {
        ASSERT_FALSE(Seen.empty());
        for (size_t i = 0; i < Seen.size(); ++i) {
            EXPECT_EQ(Seen[i].second, Total) << i;
            EXPECT_GE(Seen[i].first, 0) << i;
            EXPECT_LE(Seen[i].first, Total) << i;
            if (i > 0) EXPECT_GE(Seen[i].first, Seen[i - 1].first) << i;
        }
    }
    bool Has(double Done) const {
        for (const auto& [done, total] : Seen)
            if (done == Done) return true;
        return false;
    }
};

// The pages of a TIFF, the frames of a GIF and the entries of an icon are each reported as the copy
// begins them, in order.
TEST_F(CopyProgressTest, ACopyReportsEachPictureAsItBeginsIt) {
    copytest::GreyPages(Path("pages.tif"), 7);
    gif_test::TFileLayout animation;
    animation.Width = 120, animation.Height = 90;
    animation.GlobalTable = {{255, 255, 255}, {0, 0, 255}};
    for (int i = 0; i < 9; ++i) {
        gif_test::TFrameLayout frame;
        frame.Left = 10 * i, frame.Width = 10, frame.Height = 10;
        frame.Indexes.assign(100, uint8_t(i % 2));
        animation.Frames.push_back(frame);
    }
    Write(Path("frames.gif"), gif_test::Build(animation));
    const std::vector<uint8_t> icon = ico_test::Build(1, 11);
    Write(Path("entries.ico"), std::string(icon.begin(), icon.end()));
    const struct {
        const char* Source;
        const char* Copy;
        platform::TSize Box;
        int32_t Pictures;
    } cases[] = {
        {"pages.tif", "pages-copy.tif", {100, 100}, 7},
        {"frames.gif", "frames-copy.gif", {60, 60}, 9},
        {"entries.ico", "entries-copy.tif", {1, 1}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        TReports reports;
        QString copy = Path(c.Copy);
        ASSERT_EQ(app::WriteScaledCopy(Path(c.Source), c.Box, copy), app::TScaledCopyResult::Written);
        reports.ExpectRising(c.Pictures);
        for (int32_t i = 0; i < c.Pictures; ++i) EXPECT_TRUE(reports.Has(i)) << i;
    }
}

// A single long picture moves on within itself: its scaling reports its rows (a grey picture's on
// the copy's own thread).
TEST_F(CopyProgressTest, ALongPictureReportsItsWayThroughIt) {
    imaging::TIEBitmap picture(2400, 1800, imaging::TIEPixelFormat::ie8g);
    for (int y = 0; y < 1800; ++y)
        for (int x = 0; x < 2400; ++x) picture.GetScanLine(y)[x] = uint8_t(x ^ y);
    auto io = imaging::TRovodErIO::CreateFromBitmap(&picture);
    io->Params().BitsPerSample = 8;
    io->Params().SamplesPerPixel = 1;
    io->SaveToFile(Path("grey.tif").toStdString());
    ASSERT_FALSE(io->GetAborting());
    TReports reports;
    QString copy = Path("grey-copy.tif");
    ASSERT_EQ(app::WriteScaledCopy(Path("grey.tif"), {300, 300}, copy), app::TScaledCopyResult::Written);
    reports.ExpectRising(1);
    int within = 0;
    for (const auto& [done, total] : reports.Seen) within += done > 0 && done < 1 ? 1 : 0;
    EXPECT_GT(within, 1);
}

// A copy writes its picture in the last third of the picture's way (copyprogress.h), reporting the
// writer's rows and then its bytes going into the file. A stop asked as late as the copy's last
// report (its last bytes written) still ends the copy, which then fails as any stopped copy does: the source byte for byte as it was and nothing
// beside it (no copy, no JPEG in its place).
TEST_F(CopyProgressTest, AStopWhileTheCopyIsWrittenEndsItCleanly) {
    imaging::TIEBitmap picture(800, 600, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) picture.SetPixels_ie24RGB(x, y, imaging::TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
    auto io = imaging::TRovodErIO::CreateFromBitmap(&picture);
    io->SaveToFile(Path("big.tga").toStdString());
    ASSERT_FALSE(io->GetAborting());
    QFile source(Path("big.tga"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray before = source.readAll();
    source.close();
    int32_t written = 0;  // reports within the writing
    double last = 0;
    {
        const app::TCopyProgressScope scope([&](double Done, int32_t) {
            if (Done > 2.0 / 3) ++written;
            last = Done;
        });
        QString copy = Path("whole.tga");
        ASSERT_EQ(app::WriteScaledCopy(Path("big.tga"), {700, 700}, copy), app::TScaledCopyResult::Written);
        ASSERT_TRUE(QFile::remove(copy));
    }
    EXPECT_GT(written, 10);
    EXPECT_EQ(last, 1.0);  // the last report is the copy's end
    for (const char* target : {"copy.tga", "big.tga"}) {
        SCOPED_TRACE(target);
        bool stop = false;
        const app::TCopyProgressScope scope([&](double Done, int32_t) { stop = Done >= 1; });
        const imaging::TIEDecodeStopScope stopScope([&stop] { return stop; });
        QString copy = Path(target);
        EXPECT_THROW(app::WriteScaledCopy(Path("big.tga"), {700, 700}, copy), platform::Exception);
        EXPECT_TRUE(stop);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_TRUE(source.readAll() == before) << "the source changed";
        source.close();
        EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"big.tga"});
    }
}

// A copy of megabytes goes into its file a part at a time after its rows, reporting each part (the
// last part of the picture's writing), and a stop asked meanwhile ends the copy cleanly: nothing
// beside the source, not even the file being written.
TEST_F(CopyProgressTest, TheCopysBytesGoIntoItsFileReported) {
    imaging::TIEBitmap picture(1800, 1800, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < 1800; ++y)
        for (int x = 0; x < 1800; ++x) picture.SetPixels_ie24RGB(x, y, imaging::TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
    auto io = imaging::TRovodErIO::CreateFromBitmap(&picture);
    io->SaveToFile(Path("large.tga").toStdString());  // its copy of 1700 x 1700 takes more than 8 MB
    ASSERT_FALSE(io->GetAborting());
    // Whether the copy's file is being written: a hidden file beside the source.
    const auto beingWritten = [this] {
        return QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System).size() > 1;
    };
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        int32_t whileWritten = 0;
        double last = 0;
        const app::TCopyProgressScope scope([&](double Done, int32_t) {
            if (beingWritten()) ++whileWritten;
            last = Done;
        });
        const imaging::TIEDecodeStopScope stopScope([&] { return stop && whileWritten > 0; });
        QString copy = Path("copy.tga");
        if (!stop) {
            ASSERT_EQ(app::WriteScaledCopy(Path("large.tga"), {1700, 1700}, copy), app::TScaledCopyResult::Written);
            EXPECT_GE(whileWritten, 2);
            EXPECT_EQ(last, 1.0);
            ASSERT_TRUE(QFile::remove(copy));
        } else {
            EXPECT_THROW(app::WriteScaledCopy(Path("large.tga"), {1700, 1700}, copy), platform::Exception);
            EXPECT_EQ(whileWritten, 1);
            EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"large.tga"});
        }
    }
}

// A copy that carries its source's metadata is rewritten for it after its rows, each kind of metadata
// moving every page's image data again: these moves are reported (after the rows of the last page,
// before its bytes go into the file), and a stop asked during them ends the copy, leaving nothing
// beside the source.
TEST_F(CopyProgressTest, RewritingTheCopyForItsMetadataIsReportedAndStops) {
    imaging::TIEBitmap page(1500, 1500, imaging::TIEPixelFormat::ie8g);
    for (int y = 0; y < 1500; ++y)
        for (int x = 0; x < 1500; ++x) page.GetScanLine(y)[x] = uint8_t(x ^ y);
    auto io = imaging::TRovodErIO::CreateFromBitmap(&page);
    io->Params().TIFF_Compression = imaging::TIOTIFFCompression::ioTIFF_UNCOMPRESSED;
    io->Params().BitsPerSample = 8;
    io->Params().SamplesPerPixel = 1;
    io->Params().EXIF_HasEXIFData = true;
    io->Params().EXIF_Make = "Maker";
    io->Params().EXIF_Artist = "Someone";
    constexpr int kPages = 6;
    for (int i = 0; i < kPages; ++i) {
        io->Params().SetTIFF_ImageIndex(i);
        if (i == 0)
            io->SaveToFile(Path("scan.tif").toStdString());
        else
            io->InsertToFileTIFF(Path("scan.tif").toStdString());
        ASSERT_FALSE(io->GetAborting());
    }
    // The last page's bytes' share begins past its rows (4 of 4 + 6 of its writing third) and the
    // rewrites fill the first half of it.
    const double bytesBegin = kPages - 1 + (200 + 100 * 0.4) / 300, placedBegin = bytesBegin + 0.6 * 50 / 300;
    const auto carried = [&](double Done) { return Done > bytesBegin && Done < placedBegin; };
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        int32_t whileCarried = 0;
        const app::TCopyProgressScope scope([&](double Done, int32_t) { whileCarried += carried(Done) ? 1 : 0; });
        const imaging::TIEDecodeStopScope stopScope([&] { return stop && whileCarried > 0; });
        QString copy = Path("copy.tif");
        if (!stop) {
            ASSERT_EQ(app::WriteScaledCopy(Path("scan.tif"), {1400, 1400}, copy), app::TScaledCopyResult::Written);
            EXPECT_GE(whileCarried, 2);
            ASSERT_TRUE(QFile::remove(copy));
        } else {
            EXPECT_THROW(app::WriteScaledCopy(Path("scan.tif"), {1400, 1400}, copy), platform::Exception);
            EXPECT_EQ(whileCarried, 1);
            EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"scan.tif"});
        }
    }
}

// The file task passes a long file's pictures on beside its name, each when it moves the run on:
// the steps of the run rise through the file, from where the file begins to near its end.
TEST_F(CopyProgressTest, TheTaskPassesTheFilesPicturesOn) {
    QStringList files{Path("src/a.jpg"), Path("src/pages.tif")};
    copytest::MakePicture(files[0], 300, 200);
    copytest::GreyPages(files[1], 8);
    app::TImageProcessProperties options;
    options.Resize().SetActive(true);
    options.Resize().SetSize({100, 100});
    options.SetDestination(Path("out"));
    app::TImageProcessTask task(files, options, app::TFilePlacement::Copy);
    int fileIndex = -1;
    std::vector<std::pair<int, app::TTaskProgressPicture>> pictures;  // with the file they came with
    task.SetNotify([&](const app::TFileTaskMessage& m) {
        if (std::holds_alternative<app::TTaskProgressFile>(m)) ++fileIndex;
        if (const auto* p = std::get_if<app::TTaskProgressPicture>(&m)) pictures.emplace_back(fileIndex, *p);
    });
    EXPECT_TRUE(task.Execute());
    EXPECT_TRUE(task.Failures().isEmpty()) << task.Failures().join('\n').toStdString();
    int last = -1, ofPages = 0;
    for (const auto& [file, p] : pictures) {
        const int step = app::RunProgressStep(file, 2, p.Done, p.Total);
        EXPECT_GT(step, last) << p.Done << " of " << p.Total;
        last = step;
        if (file == 1) {
            EXPECT_EQ(p.Total, 8);
            ++ofPages;
        }
    }
    EXPECT_GE(ofPages, 8);
    EXPECT_GE(last, app::RunProgressStep(1, 2, 7, 8));
    EXPECT_LE(last, app::kRunProgressSteps);
}

// A picture whose colours are weighted by what shows is divided back after it is scaled, a pass over
// the scaled picture: its reports, the last tenth of the scaling's, come as it goes (the picture is
// already at its new size), and the last one ends the scaling.
TEST_F(CopyProgressTest, DividingAScaledPictureBackReportsAsItGoes) {
    imaging::TIEBitmap picture(1000, 550, imaging::TIEPixelFormat::ie24RGB);
    picture.Fill(0x646464);  // grey 100
    picture.GetAlphaChannel()->Fill(128);
    const double dividing = (100 + 90) / 300.0, scaled = 200 / 300.0;  // ReportCopyScaled's 90 and 100
    int32_t within = 0;
    const app::TCopyProgressScope scope([&](double Done, int32_t) {
        if (Done <= dividing || Done >= scaled) return;
        ++within;
        EXPECT_EQ(picture.GetWidth(), 2048);
        EXPECT_EQ(picture.GetHeight(), 1100);
    });
    app::ScaleByWhatShows(picture, 2048, 1100, imaging::TResampleFilter::rfLanczos3);
    EXPECT_GT(within, 1);
    const imaging::TRGB middle = picture.GetPixels(1024, 550);
    EXPECT_EQ(std::vector<int>({middle.r, middle.g, middle.b}), std::vector<int>({100, 100, 100}));
}

} // namespace
