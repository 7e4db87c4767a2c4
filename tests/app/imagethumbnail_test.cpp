// The image thumbnails end to end, without a window: a folder of real pictures goes through a
// collection into the cache (quick pictures, final pictures, errors, captions), a second run is
// served from the cache alone, and names that differ only in case stay two files.
#include "Common/fileenum.h"
#include "Common/fileutils.h"
#include "app/thumbnails/collagelayout.h"
#include "app/thumbnails/exposuretext.h"
#include "app/thumbnails/folderthumbnail.h"
#include "app/thumbnails/imagehelpers.h"
#include "app/thumbnails/imageinfoloader.h"
#include "app/thumbnails/imagethumbnail.h"
#include "imaging/container/iefit.h"
#include "metadata/exif_data.h"

#include "common/qtprinters.h"
#include "apptestutil.h"
#include "guiapp.h"
#include "testchild.h"
#include "imaging/bytesread.h"
#include "imaging/commentflood.h"
#include "imaging/exifthumbnailfixture.h"
#include "imaging/giffixture.h"
#include "imaging/metafilefixture.h"
#include "thumbfixture.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <map>
#include <tuple>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

using apptest::TThumbnailFixture;
using app::TThumbnailState;

// A photo-like gradient, so that scaled and quick pictures are not all one colour.
std::unique_ptr<imaging::TIEBitmap> Gradient(int w, int h) {
    auto bmp = std::make_unique<imaging::TIEBitmap>(w, h, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<imaging::TRGB*>(bmp->GetScanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = imaging::TRGB{uint8_t(40 + x * 200 / w), uint8_t(40 + y * 200 / h), uint8_t(128)};
    }
    return bmp;
}

bool RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TImageThumbnailTest : public TThumbnailFixture {
protected:
    void SetUp() override {
        TThumbnailFixture::SetUp();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override {
        thumbs_.reset();
        EXPECT_TRUE(apptest::WaitFor([] { return app::ThumbnailTaskManager().Count() == 0; }, 60000));
        QLocale::setDefault(QLocale::system());
        TThumbnailFixture::TearDown();
    }

    // Runs the collection over the files until its run has ended; records each delivery's state.
    void RunOver(const QStringList& files) {
        if (!thumbs_) {
            thumbs_ = std::make_unique<app::TxThumbnails>(&app::TImageThumbnail::Make, &Project());
            thumbs_->Options().Width = 256;
            thumbs_->Options().Height = 256;
            thumbs_->OnUpdate = [this](app::TxThumbnails*, const app::IThumbnailList& list) {
                for (int i = 0; i < list.Count(); ++i) {
                    app::TxThumbnail* t = list.GetItem(i);
                    states_[t->FileName()].push_back(t->State());
                }
            };
            thumbs_->OnUpdateInfo = [this](app::TxThumbnails*, const app::IThumbnailList& list) { infos_ += list.Count(); };
            thumbs_->OnEndUpdateInfo = [this](app::TxThumbnails*) { ++ends_; };
        }
        states_.clear();
        thumbs_->Load(files);
        thumbs_->ReadImages();
        ASSERT_TRUE(apptest::WaitFor([&] { return thumbs_->Task() == nullptr; }, 120000));
    }
    app::TxThumbnail* Thumb(const QString& name) { return thumbs_->GetImage(thumbs_->Find(Pictures() + name)); }
    QString Caption(const QString& name) {
        const app::TxThumbnailInfo* info = Thumb(name)->Info();
        return info ? info->ToString() : QStringLiteral("<none>");
    }
    std::map<QString, TRow> RowsByName() {
        std::map<QString, TRow> rows;
        for (auto& r : Rows(QStringLiteral("images256"))) rows[QFileInfo(r.path).fileName()] = r;
        return rows;
    }

    std::unique_ptr<app::TxThumbnails> thumbs_;
    std::map<QString, std::vector<TThumbnailState>> states_;
    int infos_ = 0;
    int ends_ = 0;
};

TEST_F(TImageThumbnailTest, AFolderOfPicturesEndsInTheCacheWithCaptions) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty()) GTEST_SKIP() << "needs exiftool to make the camera photo";

    // A camera photo: 2400 x 1600 stored, orientation 6 (turned upright it is 1600 x 2400), with a
    // 160 x 120 Exif preview that has black bars at the top and the bottom.
    const QString photo = Pictures() + QStringLiteral("photo.jpg");
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(2400, 1600), photo));
    auto preview = Gradient(160, 120);
    for (int y = 0; y < 120; ++y)
        if (y < 15 || y >= 105) std::memset(preview->GetScanLine(y), 0, 160 * 3);
    const QString previewFile = pictures_.path() + QStringLiteral("/../preview-%1.jpg").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(apptest::SaveBitmap(*preview, previewFile));
    ASSERT_TRUE(RunTool(exiftool, {"-q", "-overwrite_original", "-n", "-Orientation=6", "-FNumber=2.8",
                               "-ExposureTime=0.004", "-ISO=200", "-ModifyDate=2014:08:26 15:30:00",
                               "-ExifImageWidth=2400", "-ExifImageHeight=1600", "-ThumbnailImage<=" + previewFile, photo}));
    QFile::remove(previewFile);

    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(1000, 750), Pictures() + QStringLiteral("small.jpg")));
    ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(600, 400, 200, 30, 30, 128), Pictures() + QStringLiteral("alpha.png")));
    ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(10, 8, 1, 2, 3), Pictures() + QStringLiteral("tiny.png")));
    apptest::MakeFile(Pictures() + QStringLiteral("corrupt.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(3000, '\x5A'));
    QStringList names{"photo.jpg", "small.jpg", "alpha.png", "tiny.png", "corrupt.jpg"};
    const QString jp2 = QStringLiteral(GLIMMER_CORPUS_DIR) + QStringLiteral("/formats/jp2/balloon_eciRGBv2_aware.jp2");
    const bool withJp2 = QFile::exists(jp2) && QFile::copy(jp2, Pictures() + QStringLiteral("balloon.jp2"));
    if (withJp2) names << QStringLiteral("balloon.jp2");
    QStringList files;
    for (const QString& n : names) files << Pictures() + n;

    RunOver(files);

    EXPECT_EQ(ends_, 1);
    EXPECT_EQ(infos_, names.size());
    // JPEG 2000 pictures are made once the library reads the format; until then they are errors.
    bool jp2Reads = false;
    if (withJp2) {
        imaging::TRovodErIO io;
        jp2Reads = io.LoadFromFileAuto(jp2.toStdString());
    }
    auto expected = [&](const QString& n) {
        return n == "corrupt.jpg" || (n == "balloon.jp2" && !jp2Reads) ? TThumbnailState::tsError
                                                                       : TThumbnailState::tsLoaded;
    };
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        EXPECT_EQ(Thumb(n)->State(), expected(n));
    }
    // The photo got a quick picture first (from its preview) and a final one later.
    const auto& photoStates = states_[Pictures() + QStringLiteral("photo.jpg")];
    EXPECT_EQ(photoStates.size(), 2u);
    EXPECT_EQ(photoStates.back(), TThumbnailState::tsLoaded);
    // Small, fitting and alpha files are made in one pass.
    EXPECT_EQ(states_[Pictures() + QStringLiteral("small.jpg")].size(), 1u);
    EXPECT_EQ(states_[Pictures() + QStringLiteral("tiny.png")].size(), 1u);

    const auto rows = RowsByName();
    auto thumbOf = [&](const char* n) {
        const auto it = rows.find(QString::fromUtf8(n));
        return it == rows.end() ? QByteArray() : it->second.thumb;
    };
    EXPECT_EQ(rows.count(QStringLiteral("corrupt.jpg")), 0u);
    if (!jp2Reads) {
        EXPECT_EQ(rows.count(QStringLiteral("balloon.jp2")), 0u);
    }
    bool alpha = false;
    EXPECT_EQ(apptest::PngSize(thumbOf("photo.jpg")), std::make_pair(171, 256));  // upright
    EXPECT_EQ(apptest::PngSize(thumbOf("small.jpg")), std::make_pair(256, 192));
    EXPECT_EQ(apptest::PngSize(thumbOf("tiny.png")), std::make_pair(10, 8));  // never enlarged
    EXPECT_EQ(apptest::PngSize(thumbOf("alpha.png"), &alpha), std::make_pair(256, 171));
    EXPECT_TRUE(alpha);
    for (const auto& [name, row] : rows) EXPECT_EQ(row.state, 2) << name.toStdString();
    if (withJp2 && jp2Reads) {
        EXPECT_GT(apptest::PngSize(thumbOf("balloon.jp2")).first, 0);
    }

    // Captions: size line, then the exposure line of photos; the Exif date sorts the photo.
    auto sizeOf = [&](const char* n) { return common::FileSizeToStr(true, QFileInfo(Pictures() + n).size()); };
    EXPECT_EQ(Caption("photo.jpg"), sizeOf("photo.jpg") + ", 2400x1600\rf/2.8, 1/250 sec, ISO 200");
    EXPECT_DOUBLE_EQ(Thumb("photo.jpg")->Date(), *platform::TryEncodeDateTime({2014, 8, 26}, {15, 30, 0, 0}));
    EXPECT_EQ(Caption("alpha.png"), sizeOf("alpha.png") + ", 600x400");
    EXPECT_EQ(Caption("small.jpg"), sizeOf("small.jpg"));  // a JPEG without Exif: the size only
    EXPECT_DOUBLE_EQ(Thumb("small.jpg")->Date(), common::GetFileDate(Pictures() + "small.jpg"));
    EXPECT_EQ(Caption("corrupt.jpg"), sizeOf("corrupt.jpg"));
    if (withJp2) {
        const platform::TSize jp2Size = app::GetJP2ImageSize(Pictures() + "balloon.jp2");
        EXPECT_GT(jp2Size.cx, 0);
        EXPECT_EQ(Caption("balloon.jp2"), sizeOf("balloon.jp2") + QStringLiteral(", %1x%2").arg(jp2Size.cx).arg(jp2Size.cy));
    }

    // Every file overwritten by junk of the same size and time: a second run can only be served from the
    // cache, and is (the corrupt file, which has no row, stays an error).
    for (const QString& n : names) apptest::OverwriteKeepingSizeAndTime(Pictures() + n);
    RunOver(files);
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        const auto& s = states_[Pictures() + n];
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0], expected(n));
        if (expected(n) == TThumbnailState::tsLoaded) {
            EXPECT_NE(Thumb(n)->Image(), nullptr);
        }
    }
    EXPECT_EQ(RowsByName().size(), rows.size());
}

// Photoshop pictures get their final thumbnails from their pixels, also a document that carries a
// small picture of its own (which only a first, quick pass may take).
TEST_F(TImageThumbnailTest, PhotoshopPicturesGetThumbnails) {
    auto picture = Gradient(1200, 900);
    {
        auto io = imaging::TRovodErIO::CreateFromBitmap(picture.get());
        io->Params().EXIF_Bitmap = Gradient(160, 120);
        io->SaveToFile((Pictures() + QStringLiteral("layered.psd")).toStdString());
        ASSERT_FALSE(io->GetAborting());
    }
    ASSERT_TRUE(apptest::SaveBitmap(*picture, Pictures() + QStringLiteral("plain.psd")));
    const QStringList names{"layered.psd", "plain.psd"};
    QStringList files;
    for (const QString& n : names) files << Pictures() + n;

    RunOver(files);

    const auto rows = RowsByName();
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        EXPECT_EQ(Thumb(n)->State(), TThumbnailState::tsLoaded);
        const auto row = rows.find(n);
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->second.state, 2);
        EXPECT_EQ(apptest::PngSize(row->second.thumb), std::make_pair(256, 192));
    }
}

// Two files whose names differ only in case, with the same size, keep their own pictures; a file
// renamed keeps no picture of the name it left.
// Drawings (WMF through its library's helper process, EMF through our own player) are pictures of
// the list like any other.
TEST_F(TImageThumbnailTest, MetafilesBecomeThumbnails) {
    using imaging_test::ColorRef;
    const auto write = [&](const QString& name, const std::vector<uint8_t>& data) {
        apptest::MakeFile(Pictures() + name, QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
        return Pictures() + name;
    };
    const QStringList files{
        write(QStringLiteral("drawing.emf"),
              imaging_test::TEMFBuilder(300, 200).FilledRect(20, 20, 280, 180, ColorRef(200, 40, 40)).Build()),
        write(QStringLiteral("drawing.wmf"),
              imaging_test::TWMFBuilder(300, 200).FilledRect(0, 0, 300, 200, ColorRef(40, 40, 200)).Build())};
    RunOver(files);
    for (const QString& name : {QStringLiteral("drawing.emf"), QStringLiteral("drawing.wmf")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(Thumb(name)->State(), TThumbnailState::tsLoaded);
    }
    EXPECT_EQ(RowsByName().size(), 2u);
}

TEST_F(TImageThumbnailTest, NamesDifferingInCaseAreTwoPictures) {
    ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(64, 48, 255, 0, 0), Pictures() + QStringLiteral("Pic.png")));
    ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(64, 48, 0, 0, 255), Pictures() + QStringLiteral("pic.png")));
    ASSERT_EQ(QFileInfo(Pictures() + "Pic.png").size(), QFileInfo(Pictures() + "pic.png").size());
    RunOver({Pictures() + "Pic.png", Pictures() + "pic.png"});
    auto redOf = [&](const char* n) {
        imaging::TIEBitmap* bmp = Thumb(n)->Image();
        return bmp ? reinterpret_cast<imaging::TRGB*>(bmp->GetScanLine(0))[0].r : -1;
    };
    EXPECT_EQ(redOf("Pic.png"), 255);
    EXPECT_EQ(redOf("pic.png"), 0);

    ASSERT_TRUE(QFile::rename(Pictures() + "pic.png", Pictures() + "other.png"));
    ASSERT_TRUE(QFile::rename(Pictures() + "Pic.png", Pictures() + "pic.png"));
    RunOver({Pictures() + "pic.png", Pictures() + "other.png"});
    EXPECT_EQ(redOf("other.png"), 0);
}

TEST_F(TImageThumbnailTest, AFileRewrittenSinceTheLastRunIsMadeAgainOnReload) {
    // A picture scaled in place keeps its name: the reload must not go on showing the old picture
    // and pixel size, while an untouched neighbour keeps its entry.
    const QString photo = Pictures() + QStringLiteral("photo.png");
    const QString other = Pictures() + QStringLiteral("other.jpg");
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(1200, 900), photo));
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(640, 480), other));
    RunOver({photo, other});
    app::TxThumbnail* before = Thumb("other.jpg");
    ASSERT_TRUE(Caption("photo.png").contains(QStringLiteral("1200x900"))) << Caption("photo.png").toStdString();

    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(400, 300), photo));
    RunOver({photo, other});
    EXPECT_TRUE(Caption("photo.png").contains(QStringLiteral("400x300"))) << Caption("photo.png").toStdString();
    EXPECT_EQ(states_[photo].back(), TThumbnailState::tsLoaded);
    EXPECT_EQ(Thumb("other.jpg"), before);
}

// The page reads its list again without a reload when the viewer it opened has closed: a photo
// scaled in place meanwhile gets its new picture then, and the next reload (F5) still sees that
// the entry's caption and date are of the old file.
TEST_F(TImageThumbnailTest, AFileRewrittenBeforeARunWithoutReloadIsMadeAgainOnTheNextReload) {
    const QString photo = Pictures() + QStringLiteral("photo.png");
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(1200, 900), photo));
    // Written a year ago: without Exif the file's date is the photo's date.
    const timespec yearAgo[2] = {{::time(nullptr) - 365 * 86400, 0}, {::time(nullptr) - 365 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), yearAgo, 0), 0);
    const platform::TDateTime oldDate = common::GetFileDate(photo);
    RunOver({photo});
    ASSERT_TRUE(Caption("photo.png").contains(QStringLiteral("1200x900"))) << Caption("photo.png").toStdString();
    ASSERT_NEAR(Thumb("photo.png")->Date(), oldDate, 1.0 / 86400);

    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(400, 300), photo));
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return thumbs_->Task() == nullptr; }, 120000));

    RunOver({photo});
    EXPECT_TRUE(Caption("photo.png").contains(QStringLiteral("400x300"))) << Caption("photo.png").toStdString();
    EXPECT_NEAR(Thumb("photo.png")->Date(), common::GetFileDate(photo), 1.0 / 86400);
    EXPECT_GT(Thumb("photo.png")->Date(), oldDate + 300);
}

// A photo changed in place by another program keeping its size (its orientation flag turned,
// another photo of that size put in its place) gets its new picture at the next start, from a
// cache that holds the old one, and at a reload (F5) in a running list. The times of the writes
// are a nanosecond apart where the file system keeps nanoseconds.
TEST_F(TImageThumbnailTest, APhotoChangedInPlaceKeepingItsSizeShowsItsNewPicture) {
    // What a thumbnail shows: its size and the red of its first pixel.
    using TLook = std::tuple<int, int, int>;
    const auto writeJpeg = [](const QString& file, int orientation) {
        auto bmp = Gradient(600, 400);
        auto io = imaging::TRovodErIO::CreateFromBitmap(bmp.get());
        io->Params().EXIF_HasEXIFData = true;
        io->Params().SetEXIF_Orientation(orientation);
        io->SaveToFile(file.toStdString());
        return !io->GetAborting();
    };
    const auto writePng = [](const QString& file, uint8_t red) {
        return apptest::SaveBitmap(*apptest::SolidBitmap(90, 60, red, 0, 255 - red), file);
    };
    const struct {
        const char* name;
        std::function<bool(const QString&)> before, after;
        TLook lookBefore, lookAfter;
    } cases[] = {
        {"turned.jpg", [&](const QString& f) { return writeJpeg(f, 1); }, [&](const QString& f) { return writeJpeg(f, 6); },
         {256, 171, -1}, {171, 256, -1}},
        {"replaced.png", [&](const QString& f) { return writePng(f, 255); }, [&](const QString& f) { return writePng(f, 0); },
         {90, 60, 255}, {90, 60, 0}},
    };
    const auto lookOf = [&](const char* name, bool withRed) -> TLook {
        imaging::TIEBitmap* bmp = Thumb(QString::fromUtf8(name))->Image();
        if (!bmp) return {0, 0, 0};
        return {bmp->GetWidth(), bmp->GetHeight(), withRed ? reinterpret_cast<imaging::TRGB*>(bmp->GetScanLine(0))[0].r : -1};
    };
    // Sets the file's write time to Base + Step nanoseconds (seconds where the file system keeps
    // no finer time).
    const timespec base{::time(nullptr) - 3600, 0};
    const auto setTime = [&](const QString& file, int step) {
        const QByteArray name = QFile::encodeName(file);
        timespec times[2] = {{base.tv_sec, step}, {base.tv_sec, step}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        struct stat st {};
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        if (st.st_mtim.tv_nsec == step) return;
        times[0] = times[1] = {base.tv_sec + step, 0};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    };

    QStringList files;
    std::map<QString, qint64> sizes;
    for (const auto& c : cases) {
        const QString file = Pictures() + QString::fromUtf8(c.name);
        ASSERT_TRUE(c.before(file));
        sizes[file] = QFileInfo(file).size();
        setTime(file, 0);
        files << file;
    }
    RunOver(files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookOf(c.name, std::get<2>(c.lookBefore) >= 0), c.lookBefore);
    }

    // Changed while the program is not running: the next start opens the cache the last run filled.
    for (const auto& c : cases) {
        const QString file = Pictures() + QString::fromUtf8(c.name);
        ASSERT_TRUE(c.after(file));
        ASSERT_EQ(QFileInfo(file).size(), sizes[file]) << c.name;
        setTime(file, 1);
    }
    thumbs_.reset();
    ASSERT_TRUE(apptest::WaitFor([] { return app::ThumbnailTaskManager().Count() == 0; }, 60000));
    CloseProject();
    Project();
    RunOver(files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookOf(c.name, std::get<2>(c.lookAfter) >= 0), c.lookAfter);
    }

    // Changed back while the list shows it: a reload of the list.
    for (const auto& c : cases) {
        const QString file = Pictures() + QString::fromUtf8(c.name);
        ASSERT_TRUE(c.before(file));
        setTime(file, 2);
    }
    RunOver(files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookOf(c.name, std::get<2>(c.lookBefore) >= 0), c.lookBefore);
        EXPECT_EQ(states_[Pictures() + QString::fromUtf8(c.name)].back(), TThumbnailState::tsLoaded);
    }
}

// The first pass takes an Exif thumbnail only of a thumbnail's size; for any larger one, however
// large it claims to be, the photo itself (grey 60) is scaled down.
TEST_F(TImageThumbnailTest, TheFirstPassTakesOnlyAnExifThumbnailOfAThumbnailsSize) {
    const struct {
        const char* name;
        std::vector<uint8_t> thumbnail;
        int grey;
    } cases[] = {
        {"small.jpg", imaging_test::GreyJpeg(160, 120, 200), 200},
        {"wide.jpg", imaging_test::GreyJpeg(1025, 1024, 200), 60},
        {"progressive.jpg", imaging_test::ProgressiveThumbnailBomb(), 60},
        {"baseline.jpg", imaging_test::BaselineThumbnailBomb(), 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> photo = imaging_test::PhotoWithExifThumbnail(c.thumbnail, 1200, 900);
        const QString path = Pictures() + QLatin1String(c.name);
        apptest::MakeFile(path, QByteArray(reinterpret_cast<const char*>(photo.data()), qsizetype(photo.size())));
        app::TImageThumbnailLoader loader(nullptr, path);
        ASSERT_TRUE(loader.Execute());
        ASSERT_TRUE(loader.FImage);
        EXPECT_EQ(loader.OriginalSize().cx, 1200);
        imaging::TIEBitmap& picture = *loader.FImage;
        const imaging::TRGB middle = picture.GetPixels_ie24RGB(picture.GetWidth() / 2, picture.GetHeight() / 2);
        EXPECT_NEAR(middle.g, c.grey, 6);
    }
}

TEST(ThumbnailCaptions, ExposureTimesReadAsPeopleExpect) {
    QLocale::setDefault(QLocale::c());
    const std::pair<double, const char*> cases[] = {
        {0.004, "1/250 sec"}, {1.0 / 3, "1/3 sec"}, {0.8, "1/1 sec"}, {1.0, "1 sec"}, {1.5, "1.5 sec"}, {2.0, "2 sec"}, {2.5, "2.5 sec"},
        {30.0, "30 sec"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(app::ExposureTimeText(seconds), QString::fromUtf8(text)) << seconds;
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(app::ExposureTimeText(2.5), QStringLiteral("2,5 sec"));
    QLocale::setDefault(QLocale::system());
}

TEST(ThumbnailCaptions, ExifDateTextParsesOrGivesZero) {
    EXPECT_DOUBLE_EQ(app::ExifStrToDateTime(QStringLiteral(" 2014:08:26 15:30:00 ")),
                     *platform::TryEncodeDateTime({2014, 8, 26}, {15, 30, 0, 0}));
    EXPECT_DOUBLE_EQ(app::ExifStrToDateTime(QStringLiteral("2014:08:26")), *platform::TryEncodeDate(2014, 8, 26));
    for (const char* bad : {"0000:00:00 00:00:00", "", "2014-08-26 15:30:00", "2014:02:30 10:00:00", "2014:08:26 25:00:00",
                            "2014:08:26 15:30:00 junk"})
        EXPECT_EQ(app::ExifStrToDateTime(QString::fromUtf8(bad)), 0.0) << bad;
}

// The JPEG 2000 header search reads only what the file holds: a header box too near the end, or
// none, gives 0 x 0.
TEST(ThumbnailCaptions, Jpeg2000SizeComesFromTheHeaderBoxWithinTheBytesRead) {
    QTemporaryDir dir;
    auto box = [](int at, int fileSize) {
        QByteArray bytes(fileSize, '\0');
        const char header[] = {'j', 'p', '2', 'h', 0, 0, 0, 22, 'i', 'h', 'd', 'r', 0, 0, 0x0B, (char)0xB8, 0, 0, 0x0F, (char)0xA0};
        for (int i = 0; i < 20 && at + i < fileSize; ++i) bytes[at + i] = header[i];
        return bytes;
    };
    const struct {
        int at, size;
        platform::TSize expect;
    } cases[] = {{40, 2000, {4000, 3000}}, {1003, 2000, {4000, 3000}}, {1004, 2000, {0, 0}}, {90, 100, {0, 0}},
                 {10, 30, {4000, 3000}}};
    for (const auto& c : cases) {
        const QString file = dir.path() + QStringLiteral("/x.jp2");
        apptest::MakeFile(file, box(c.at, c.size));
        EXPECT_EQ(app::GetJP2ImageSize(file), c.expect) << c.at << " " << c.size;
    }
    EXPECT_EQ(app::GetJP2ImageSize(dir.path() + QStringLiteral("/missing.jp2")), (platform::TSize{0, 0}));
}

// A GIF's caption names the size of what its thumbnail shows: an animation's screen, however
// small its first frame (or wider, when that frame widens it), and a picture of one frame that
// frame alone.
TEST_F(TImageThumbnailTest, AGifIsNamedByThePictureItShows) {
    const auto frame = [](int Left, int Top, int Width, int Height) {
        gif_test::TFrameLayout f;
        f.Left = Left, f.Top = Top, f.Width = Width, f.Height = Height;
        f.Indexes.assign(size_t(Width) * Height, 1);
        return f;
    };
    const struct {
        const char* Name;
        std::vector<gif_test::TFrameLayout> Frames;
        const char* Size;
    } cases[] = {
        {"animation", {frame(90, 60, 60, 45), frame(0, 0, 10, 10)}, "240x160"},
        {"widened", {frame(0, 0, 300, 45), frame(0, 0, 10, 10)}, "300x160"},
        {"still", {frame(90, 60, 60, 45)}, "60x45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        gif_test::TFileLayout layout;
        layout.Width = 240, layout.Height = 160;
        layout.GlobalTable = {{0, 0, 0}, {255, 255, 255}};
        layout.Frames = c.Frames;
        const std::string bytes = gif_test::Build(layout);
        const QString file = Pictures() + QStringLiteral("%1.gif").arg(QString::fromUtf8(c.Name));
        apptest::MakeFile(file, QByteArray(bytes.data(), qsizetype(bytes.size())));
        app::TImageInfoLoader loader(nullptr, file);
        loader.Execute();
        ASSERT_TRUE(loader.FInfo);
        const QString caption = loader.FInfo->ToString();
        EXPECT_TRUE(caption.endsWith(QStringLiteral(", ") + QString::fromUtf8(c.Size))) << caption.toStdString();
    }
}

TEST_F(TImageThumbnailTest, ScaledLoadingAndSaving) {
    const QString big = Pictures() + QStringLiteral("big.jpg");
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(4000, 3000), big));
    auto scaled = app::LoadImageScaled(big, 1024);
    EXPECT_EQ(scaled->GetWidth(), 1024);
    EXPECT_EQ(scaled->GetHeight(), 768);
    const QString mid = Pictures() + QStringLiteral("mid.png");
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(800, 600), mid));
    EXPECT_EQ(app::LoadImageScaled(mid, 1024)->GetWidth(), 800);

    // A format that cannot be written: the copy becomes a JPEG under a ".jpg" name.
    QString dest = Pictures() + QStringLiteral("copy.crw");
    EXPECT_TRUE(app::SaveImageScaled(big, 500, dest));
    EXPECT_EQ(dest, Pictures() + QStringLiteral("copy.jpg"));
    EXPECT_TRUE(ReadAll(dest).startsWith("\xFF\xD8"));
    EXPECT_FALSE(QFile::exists(Pictures() + QStringLiteral("copy.crw")));

    // ".thm" camera thumbnails are read as JPEG.
    EXPECT_EQ(imaging::IEFormatRegistryFindByExt("thm"), imaging::IEFormatRegistryFindByExt("jpg"));
    QFile::copy(big, Pictures() + QStringLiteral("IMG.THM"));
    EXPECT_EQ(app::LoadImageScaled(Pictures() + QStringLiteral("IMG.THM"), 100)->GetWidth(), 100);
}

} // namespace

namespace {

// A file whose metadata raises while being parsed still gets its caption from the image
// parameters, and the files after it in the run get theirs.
TEST_F(TImageThumbnailTest, DamagedMetadataOnlyCostsThatFilesExposureLine) {
    const QString bad = Pictures() + QStringLiteral("bad.tif");
    apptest::MakeFile(bad, QByteArray("II*\0\x08\0", 6));
    const QString jpegBad = Pictures() + QStringLiteral("badapp1.jpg");
    apptest::MakeFile(jpegBad, QByteArray("\xFF\xD8\xFF\xE1\x40\x00Exif\0\0II*\0", 16));
    {
        metadata::TExifData exif;
        EXPECT_ANY_THROW(exif.LoadFromGraphic(bad.toStdString()));  // what the loader must survive
    }
    // An Exif block whose first-directory offset is cut short: the image reader takes it as Exif data
    // without a date, the metadata library refuses it.
    const QString jpegCut = Pictures() + QStringLiteral("cutexif.jpg");
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(30, 20), jpegCut));
    QByteArray cut = ReadAll(jpegCut);
    cut.insert(2, QByteArray("\xFF\xE1\x00\x0F" "Exif\0\0MM\0*\0\0\0", 17));
    apptest::MakeFile(jpegCut, cut);
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(300, 200), Pictures() + QStringLiteral("after.png")));
    RunOver({bad, jpegBad, jpegCut, Pictures() + QStringLiteral("after.png")});
    EXPECT_EQ(Caption("bad.tif"), common::FileSizeToStr(true, 6));
    EXPECT_EQ(Caption("badapp1.jpg"), common::FileSizeToStr(true, 16));
    EXPECT_EQ(Caption("after.png"), common::FileSizeToStr(true, QFileInfo(Pictures() + "after.png").size()) + ", 300x200");
    EXPECT_EQ(ends_, 1);
    // Without a readable date in the damaged block they are dated by their files, never 0 (which a list
    // by date shows among the folders).
    for (const QString& file : {bad, jpegBad, jpegCut})
        EXPECT_DOUBLE_EQ(Thumb(QFileInfo(file).fileName())->Date(), common::GetFileDate(file)) << file.toStdString();
}

// Closing the folder while the run's tasks walk the markers of a large JPEG ends those walks at their
// next marker: neither the picture nor the caption reads the file to its end. The file is 64 MB of
// empty comment segments behind a JFIF header, which starts a few bytes in (as the image library
// allows), so that the caption's metadata read leaves it to the image library at once.
TEST_F(TImageThumbnailTest, ClosingTheFolderGivesUpTheFileBeingRead) {
    const QString path = Pictures() + QStringLiteral("comments.jpg");
    constexpr int64_t kSize = int64_t{64} << 20;
    ASSERT_TRUE(WriteCommentFloodJpeg(QFile::encodeName(path).toStdString(), kSize, std::string(16, ' ') + kJfifHead));
    thumbs_ = std::make_unique<app::TxThumbnails>(&app::TImageThumbnail::Make, &Project());
    thumbs_->Options().Width = 256;
    thumbs_->Options().Height = 256;
    const int64_t before = BytesReadByThisProcess();
    thumbs_->Load({path});
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return BytesReadByThisProcess() - before > (int64_t{2} << 20); }, 60000));
    thumbs_.reset();  // stops the run, and the walks with it
    ASSERT_TRUE(apptest::WaitFor([] { return app::ThumbnailTaskManager().Count() == 0; }, 120000));
    EXPECT_LT(BytesReadByThisProcess() - before, kSize / 2);
}

// Closing the folder while a folder's collage resamples its photos gives the collage up: the photo's
// resample ends at its next row and the photos left are not read, so the run ends without waiting
// for them. Each report of those resamples asks the stop: once the run is stopped at most the one
// under way is made.
TEST_F(TImageThumbnailTest, ClosingTheFolderGivesUpTheCollageBeingMade) {
    using app::detail::CollageResampleReports;
    const QString folder = Pictures() + QStringLiteral("sub/");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(1200, 900), folder + QStringLiteral("a.png")));
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(1200, 900), folder + QStringLiteral("b.png")));
    ASSERT_TRUE(apptest::SaveBitmap(*Gradient(900, 1200), folder + QStringLiteral("c.png")));
    const app::TxThumbnailClass saved = app::FolderThumbnailClass;
    app::FolderThumbnailClass = &app::TImageFolderThumbnail::Make;
    thumbs_ = std::make_unique<app::TxThumbnails>(&app::TImageThumbnail::Make, &Project());
    thumbs_->Load({folder});
    app::FolderThumbnailClass = saved;
    const int64_t before = CollageResampleReports();
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return CollageResampleReports() - before >= 10; }, 120000));
    thumbs_.reset();  // stops the run
    const int64_t atStop = CollageResampleReports();
    ASSERT_TRUE(apptest::WaitFor([] { return app::ThumbnailTaskManager().Count() == 0; }, 120000));
    EXPECT_LE(CollageResampleReports() - atStop, 1);
}

} // namespace

namespace {

// The child half of the kill test: makes thumbnails of the folder named by the environment until
// it is killed. Skipped in ordinary runs.
TEST(ThumbnailKillChild, MakesThumbnailsUntilKilled) {
    const QString folder = qEnvironmentVariable("GLIMMER_THUMB_KILL_FOLDER");
    if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of the kill test";
    QCoreApplication::setApplicationName(QStringLiteral("FernquillGlimmerlook"));
    app::InitThumbnails();
    {
        app::TImageProjectData project;
        app::TxThumbnails thumbs(&app::TImageThumbnail::Make, &project);
        thumbs.Options().Width = 256;
        thumbs.Options().Height = 256;
        bool announced = false;
        thumbs.OnUpdate = [&](app::TxThumbnails*, const app::IThumbnailList&) {
            if (announced) return;
            announced = true;
            std::printf("RUNNING\n");
            std::fflush(stdout);
        };
        thumbs.Load(common::ListFolderFiles(folder, &project.FileFilter(), {}));
        thumbs.ReadImages();
        apptest::WaitFor([&] { return thumbs.Task() == nullptr; }, 300000);
    }
    app::FinalizeThumbnails();
}

// A program killed in the middle of a run leaves a cache that opens (not moved aside as damaged),
// and the next run completes the missing pictures.
TEST_F(TImageThumbnailTest, AKilledRunLeavesAnOpenableCacheThatTheNextRunCompletes) {
    constexpr int kFiles = 40;
    QStringList files;
    auto picture = Gradient(1600, 1200);
    for (int i = 0; i < kFiles; ++i) {
        files << Pictures() + QStringLiteral("k%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(apptest::SaveBitmap(*picture, files.back()));
    }
    CloseProject();  // the child takes the cache's exclusive lock

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GLIMMER_THUMB_KILL_FOLDER"), pictures_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path());
    apptest::StartTestChild(child, QStringLiteral("ThumbnailKillChild.MakesThumbnailsUntilKilled"), env);
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray out;
    const bool running = apptest::WaitFor(
        [&] {
            child.waitForReadyRead(10);
            out += child.readAllStandardOutput();
            return out.contains("RUNNING") || child.state() == QProcess::NotRunning;
        },
        120000);
    ASSERT_TRUE(running && out.contains("RUNNING")) << out.toStdString() << child.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const QString cache = DataFolder() + QStringLiteral("xThumbnails.sqb");
    Project();
    EXPECT_FALSE(QFile::exists(cache + QStringLiteral(".damaged")));
    common::TxSQLiteStatement check = Db().Prepare16(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.Column_Str16(0), QStringLiteral("ok"));

    RunOver(files);
    for (const QString& f : files) EXPECT_EQ(thumbs_->GetImage(thumbs_->Find(f))->State(), TThumbnailState::tsLoaded);
    const auto rows = Rows(QStringLiteral("images256"));
    EXPECT_EQ(rows.size(), static_cast<size_t>(kFiles));
    for (const auto& row : rows) EXPECT_EQ(row.state, 2);
}

} // namespace
