// The viewer's prefetch cache: pictures at screen size, the oldest entry leaving a full cache,
// the answer "not ready" with delay, the error picture, and the task working beside the main
// thread (no deadlock when the oldest entry is being decoded, no second decode of an entry the
// stopped task has just finished).
#include "app/viewer/viewercache.h"

#include "Common/fileutils.h"
#include "app/thumbnails/imagehelpers.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/filenamecodec.h"

#include "app/guiapp.h"
#include "app/viewer/helddecodes.h"
#include "app/viewer/decodeaside.h"
#include "app/viewer/picturefolder.h"
#include "imaging/giffixture.h"
#include "imaging/j2kfixture.h"
#include "platform/ui/gettext.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using app::TImageCache;

class ViewerCache : public apptest::TPictureFolder {
protected:
    QString Bytes(const QString& name, const QByteArray& data) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    }

    // Every entry decoded, and the store holding exactly one picture per entry (a picture that
    // lost its entry would stay in the store for the cache's life).
    static void ExpectSettled(TImageCache& cache) {
        ASSERT_TRUE(apptest::WaitFor([&] { return !cache.Busy(); }, 60000));
        for (const QString& name : cache.FileNames()) {
            TImageCache::TImageInfo* info = cache.Find(name);
            ASSERT_TRUE(info && info->HasImage()) << name.toStdString();
        }
        EXPECT_EQ(cache.StoredPictures(), cache.FileNames().size());
    }

};

imaging::TRGB PixelAt(imaging::TIEBitmap& bmp, int x, int y) {
    return reinterpret_cast<imaging::TRGB*>(bmp.GetScanLine(y))[x];
}

TEST_F(ViewerCache, PicturesFitTheScreenWithoutBeingEnlarged) {
    struct Case {
        const char* name;
        int w, h;
        QSize expected;
    };
    // Target 200 x 150.
    const Case cases[] = {
        {"wide.png", 800, 200, QSize(200, 50)},     {"tall.png", 300, 600, QSize(75, 150)},
        {"small.png", 64, 48, QSize(64, 48)},       {"exact.png", 200, 150, QSize(200, 150)},
        {"photo.jpg", 1600, 1200, QSize(200, 150)}, {"bmpfile.bmp", 400, 100, QSize(200, 50)},
    };
    TImageCache cache(200, 150, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Picture(QString::fromUtf8(c.name), c.w, c.h);
        std::shared_ptr<imaging::TIEBitmap> bmp = cache.Get(file, false);
        ASSERT_TRUE(bmp);
        EXPECT_EQ(QSize(bmp->GetWidth(), bmp->GetHeight()), c.expected);
        const imaging::TRGB centre = PixelAt(*bmp, bmp->GetWidth() / 2, bmp->GetHeight() / 2);
        EXPECT_NEAR(centre.r, 200, 4);
        EXPECT_NEAR(centre.b, 50, 4);
        auto params = cache.Find(file)->Params();
        ASSERT_TRUE(params);
        EXPECT_EQ(params->OriginalWidth, c.w);
        EXPECT_EQ(params->OriginalHeight, c.h);
    }
}

TEST_F(ViewerCache, FilesThatDoNotReadGiveTheErrorPictureOfScreenSize) {
    const QString files[] = {
        Bytes("broken.jpg", QByteArray("\xFF\xD8\xFF\xE0garbage", 11) + QByteArray(200, '\x11')),
        Bytes("empty.png", QByteArray()),
        Path("missing.jpg"),
    };
    TImageCache cache(320, 120, 5);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        std::shared_ptr<imaging::TIEBitmap> bmp = cache.Get(file, false);
        ASSERT_TRUE(bmp);
        ASSERT_EQ(QSize(bmp->GetWidth(), bmp->GetHeight()), QSize(320, 120));
        EXPECT_EQ(PixelAt(*bmp, 0, 0), (imaging::TRGB{0, 0, 0}));
        int red = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 320; ++x) {
                const imaging::TRGB p = PixelAt(*bmp, x, y);
                if (p.r > 128 && p.g < 64 && p.b < 64) ++red;
            }
        EXPECT_GT(red, 0) << "the message is drawn in red";
        auto params = cache.Find(file)->Params();
        ASSERT_TRUE(params);
        EXPECT_EQ(params->OriginalWidth, 0);
        EXPECT_EQ(params->OriginalHeight, 0);
        EXPECT_EQ(params->Width, 0);
    }
}

// A picture refused for what decoding it costs (a few hundred bytes of JPEG 2000 packets that hold a
// decoder for seconds) is not said to be damaged: its picture says why it was not opened and what the
// user may do, in the user's language, wrapped within the screen; a damaged file keeps the general
// message.
TEST_F(ViewerCache, APictureTooCostlyToDecodeSaysWhyItWasNotOpened) {
    const std::vector<uint8_t> packets = imaging_test::CostlyPacketsStream();
    const QString costly = Bytes("packets.j2k", QByteArray(reinterpret_cast<const char*>(packets.data()), qsizetype(packets.size())));
    const QString broken = Bytes("broken.jpg", QByteArray("\xFF\xD8\xFF\xE0garbage", 11) + QByteArray(200, '\x11'));
    const struct {
        const char* Language;
        const char* Costly;
        const char* Broken;
    } cases[] = {
        {"en",
         "This picture was not opened.\n\nIt would take far more work to decode than a file of its size warrants: the file "
         "may be damaged, or made to hold up the programs that read it. You may open or convert it in another program, "
         "which may take a long while.",
         "Error loading image"},
        {"de",
         "Dieses Bild wurde nicht geöffnet.\n\nDas Dekodieren würde weit mehr Arbeit kosten, als eine Datei dieser Größe "
         "rechtfertigt: Die Datei ist vielleicht beschädigt oder darauf angelegt, die Programme aufzuhalten, die sie lesen. "
         "Sie können sie in einem anderen Programm öffnen oder umwandeln; das kann lange dauern.",
         "Fehler beim Laden des Bildes"},
    };
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    const platform::TTranslationOverride translated(gettext);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        gettext.UseLanguage(QString::fromLatin1(c.Language));
        TImageCache cache(640, 480, 5);
        for (const auto& shownFor : {std::pair{costly, c.Costly}, std::pair{broken, c.Broken}}) {
            const QString& file = shownFor.first;
            const char* text = shownFor.second;
            SCOPED_TRACE(file.toStdString());
            std::shared_ptr<imaging::TIEBitmap> shown;
            ASSERT_TRUE(apptest::WaitFor([&] { return (shown = cache.Get(file, true)) != nullptr; }, 60000));
            const std::unique_ptr<imaging::TIEBitmap> expected = app::MakeErrorImage(640, 480, QString::fromUtf8(text));
            ASSERT_EQ(QSize(shown->GetWidth(), shown->GetHeight()), QSize(640, 480));
            bool same = true;
            for (int y = 0; y < 480 && same; ++y) same = std::memcmp(shown->GetScanLine(y), expected->GetScanLine(y), 640 * 3) == 0;
            EXPECT_TRUE(same) << "the picture says: " << text;
        }
    }
}

TEST_F(ViewerCache, PhotosComeUprightWithTheirExifDate) {
    auto bmp = apptest::SolidBitmap(400, 100, 10, 20, 30);
    auto io = imaging::TRovodErIO::CreateFromBitmap(bmp.get());
    io->Params().EXIF_HasEXIFData = true;
    io->Params().SetEXIF_Orientation(6);
    io->Params().EXIF_DateTime = "2014:08:26 15:30:00";
    const QString photo = Path("turned.jpg");
    io->SaveToFile(photo.toStdString());
    ASSERT_FALSE(io->GetAborting());
    const QString plain = Picture("plain.png", 10, 10);

    TImageCache cache(1000, 1000, 4);
    std::shared_ptr<imaging::TIEBitmap> shown = cache.Get(photo, false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(QSize(shown->GetWidth(), shown->GetHeight()), QSize(100, 400));
    EXPECT_DOUBLE_EQ(cache.Find(photo)->Date(), app::ExifStrToDateTime(QStringLiteral("2014:08:26 15:30:00")));

    ASSERT_TRUE(cache.Get(plain, false));
    EXPECT_DOUBLE_EQ(cache.Find(plain)->Date(), common::GetFileDate(plain));
}

// The size the information line gives is that of the picture shown: a photo turned upright by its
// orientation tag gives its sides across, whatever its format and however far it was scaled down.
TEST_F(ViewerCache, TheFullSizeIsThatOfThePictureTurnedUpright) {
    const struct {
        const char* Name;
        int Width, Height, Orientation;
        QSize Full;
    } cases[] = {
        {"quarter.tif", 300, 400, 6, {400, 300}},  {"other-quarter.tif", 300, 400, 8, {400, 300}},
        {"mirrored.tif", 300, 400, 5, {400, 300}}, {"half.tif", 300, 400, 3, {300, 400}},
        {"upright.tif", 300, 400, 1, {300, 400}},  {"quarter.jpg", 1600, 400, 6, {400, 1600}},
        {"upright.jpg", 1600, 400, 1, {1600, 400}},
    };
    TImageCache cache(200, 150, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto bmp = apptest::SolidBitmap(c.Width, c.Height, 10, 20, 30);
        auto io = imaging::TRovodErIO::CreateFromBitmap(bmp.get());
        io->Params().EXIF_HasEXIFData = true;
        io->Params().SetEXIF_Orientation(c.Orientation);
        const QString file = Path(QString::fromUtf8(c.Name));
        io->SaveToFile(file.toStdString());
        ASSERT_FALSE(io->GetAborting());
        std::shared_ptr<imaging::TIEBitmap> shown = cache.Get(file, false);
        ASSERT_TRUE(shown);
        const QSize fitted(shown->GetWidth(), shown->GetHeight());
        EXPECT_EQ(fitted.width() > fitted.height(), c.Full.width() > c.Full.height());
        auto params = cache.Find(file)->Params();
        ASSERT_TRUE(params);
        EXPECT_EQ(QSize(params->OriginalWidth, params->OriginalHeight), c.Full);
    }
}

// An animation whose first frame is smaller than its screen is shown on the screen, and its full
// size is the screen's, not the frame's.
TEST_F(ViewerCache, AnAnimationsFullSizeIsItsScreen) {
    gif_test::TFileLayout layout;
    layout.Width = 240, layout.Height = 160;
    layout.GlobalTable = {{0, 0, 0}, {255, 255, 255}};
    for (const int left : {90, 0}) {
        gif_test::TFrameLayout frame;
        frame.Left = left, frame.Top = 60, frame.Width = 60, frame.Height = 45;
        frame.Indexes.assign(60 * 45, 1);
        layout.Frames.push_back(frame);
    }
    const std::string bytes = gif_test::Build(layout);
    const QString file = Bytes(QStringLiteral("animation.gif"), QByteArray(bytes.data(), qsizetype(bytes.size())));
    TImageCache cache(480, 320, 10);
    std::shared_ptr<imaging::TIEBitmap> shown = cache.Get(file, false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(QSize(shown->GetWidth(), shown->GetHeight()), QSize(240, 160));
    auto params = cache.Find(file)->Params();
    ASSERT_TRUE(params);
    EXPECT_EQ(QSize(params->OriginalWidth, params->OriginalHeight), QSize(240, 160));
}

TEST_F(ViewerCache, FullCacheDropsTheOldestAndKeepsHandedOutPictures) {
    TImageCache cache(100, 100, 3);
    QStringList files;
    for (int i = 0; i < 5; ++i) files << Picture(QStringLiteral("p%1.png").arg(i), 40, 30, uint8_t(40 * i + 10), 0, 0);
    std::shared_ptr<imaging::TIEBitmap> first = cache.Get(files[0], false);
    ASSERT_TRUE(first);
    for (const QString& f : files) cache.Add(f);
    EXPECT_EQ(cache.FileNames(), files.mid(2));
    EXPECT_EQ(cache.Find(files[0]), nullptr);
    ExpectSettled(cache);
    // The entry is gone; the caller's picture is still whole.
    EXPECT_EQ(QSize(first->GetWidth(), first->GetHeight()), QSize(40, 30));
    EXPECT_EQ(PixelAt(*first, 39, 29), (imaging::TRGB{0, 0, 10}));
    for (int i = 2; i < 5; ++i) EXPECT_EQ(PixelAt(*cache.Get(files[i], true), 5, 5).r, 40 * i + 10);

    // Names that differ in letter case are different files.
    EXPECT_EQ(cache.Find(files[4].toUpper()), nullptr);
}

// A picture decoded ahead is handed out only while its file is as it was read: one replaced by
// another picture, one rewritten to the same size at a later time and one deleted are read again,
// with or without delay, and the entry then gives the file's size as it is now.
TEST_F(ViewerCache, APictureOfAFileChangedOrGoneSinceItWasReadIsReadAgain) {
    struct TCase {
        const char* what;
        const char* name;
        std::function<void(const QString&)> change;
        QSize size;  // of the picture read again; 0 x 0: the file is gone
        uint8_t red;
    };
    const auto later = [](const QString& file) {
        struct stat st {};
        ASSERT_EQ(::stat(platform::EncodeFileName(file).constData(), &st), 0);
        const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, st.st_mtim.tv_nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, platform::EncodeFileName(file).constData(), times, 0), 0);
    };
    const TCase cases[] = {
        {"another picture", "swap.png", [&](const QString&) { Picture("swap.png", 80, 60, 30); }, {80, 60}, 30},
        {"the same size, later", "same.bmp",
         [&](const QString& f) {
             Picture("same.bmp", 64, 48, 30);
             later(f);
         },
         {64, 48}, 30},
        {"deleted", "gone.png", [](const QString& f) { ASSERT_TRUE(QFile::remove(f)); }, {0, 0}, 0},
    };
    for (const bool delay : {false, true}) {
        TImageCache cache(100, 100, 5);
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (delay ? ", with delay" : ""));
            const QString file = Picture(QString::fromUtf8(c.name), 64, 48, 200);
            ASSERT_TRUE(cache.Get(file, false));
            EXPECT_TRUE(cache.Current(file));
            c.change(file);
            std::shared_ptr<imaging::TIEBitmap> bmp = cache.Get(file, delay);
            if (delay) {
                EXPECT_FALSE(bmp) << "the picture read before is not handed out";
                ASSERT_TRUE(apptest::WaitFor([&] { return (bmp = cache.Get(file, true)) != nullptr; }, 60000));
            }
            ASSERT_TRUE(bmp);
            TImageCache::TImageInfo& info = *cache.Find(file);
            ASSERT_TRUE(info.Params());
            EXPECT_EQ(QSize(info.Params()->OriginalWidth, info.Params()->OriginalHeight), c.size);
            EXPECT_EQ(info.Stamp().Exists, !c.size.isEmpty());
            if (!c.size.isEmpty()) {
                EXPECT_EQ(QSize(bmp->GetWidth(), bmp->GetHeight()), c.size);
                EXPECT_EQ(PixelAt(*bmp, 5, 5).r, c.red);
                EXPECT_EQ(info.Stamp().Size, common::GetFileSize64(file));
            } else {
                EXPECT_EQ(QSize(bmp->GetWidth(), bmp->GetHeight()), QSize(100, 100)) << "the error picture";
            }
            EXPECT_TRUE(cache.Current(file));
        }
        ExpectSettled(cache);
    }
}

TEST_F(ViewerCache, WithDelayAnUndecodedFileIsNotReadyAndWithoutItIsDecodedAtOnce) {
    const QString a = Picture("a.png", 50, 50), b = Picture("b.png", 60, 60);
    TImageCache cache(100, 100, 5);
    cache.BeginUpdate();  // no task runs while a batch is open
    cache.Add(a);
    cache.Add(b);
    EXPECT_FALSE(cache.Busy());
    EXPECT_EQ(cache.Get(a, true), nullptr);
    EXPECT_EQ(cache.Get(Path("c.png"), true), nullptr);
    std::shared_ptr<imaging::TIEBitmap> bmp = cache.Get(b, false);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->GetWidth(), 60);
    EXPECT_FALSE(cache.Find(a)->HasImage());
    cache.EndUpdate();
    // The batch's end starts the task, which decodes what is left.
    ASSERT_TRUE(apptest::WaitFor([&] { return cache.Find(a)->HasImage(); }, 60000));
    EXPECT_EQ(cache.Get(a, true)->GetWidth(), 50);
    ExpectSettled(cache);
}

// The task tells the main thread about every entry it finishes, a picture or the error picture,
// and each one told of can be had at once.
TEST_F(ViewerCache, EveryFinishedEntryIsAnnouncedOnTheMainThread) {
    const QStringList files = {Picture("a.png", 50, 50), Bytes("broken.png", "not a picture"), Picture("c.png", 70, 70)};
    TImageCache cache(100, 100, 5);
    int told = 0;
    cache.OnDecoded = [&] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++told;
        int ready = 0;
        for (const QString& name : files) ready += cache.Find(name)->HasImage() ? 1 : 0;
        EXPECT_GE(ready, told);
    };
    cache.BeginUpdate();
    for (const QString& name : files) cache.Add(name);
    cache.EndUpdate();
    ASSERT_TRUE(apptest::WaitFor([&] { return told == 3; }, 60000));
    for (const QString& name : files) EXPECT_TRUE(cache.Get(name, true)) << name.toStdString();
    ExpectSettled(cache);
    EXPECT_EQ(told, 3);
}

TEST_F(ViewerCache, GetWithoutDelayTakesThePictureTheStoppedTaskFinished) {
    const QString big = Picture("big.png", 2400, 1800);
    TImageCache cache(640, 480, 4);
    cache.Add(big);
    TImageCache::TImageInfo* info = cache.Find(big);
    ASSERT_TRUE(info);
    ASSERT_TRUE(apptest::WaitFor([&] { return info->Loading(); }, 60000));
    // The task is on it: Get stops that decode and decodes the picture once more, or takes it when
    // the decode had finished it; never both. (Whatever a loaded test machine takes, it is at once.)
    cache.WaitMs = 600000;
    std::shared_ptr<imaging::TIEBitmap> bmp = cache.Get(big, false);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(QSize(bmp->GetWidth(), bmp->GetHeight()), QSize(640, 480));
    EXPECT_EQ(cache.StoredPictures(), 1);
}

// The main thread adds past the capacity and asks for pictures without delay while the task
// decodes: removing the entry the task is on must wait for it without holding the list's lock, and
// an entry the stopped task has just finished must not be decoded a second time.
TEST_F(ViewerCache, MainThreadAndTaskNeverDeadlockNorDecodeTwice) {
    QStringList files;
    // Pictures that take the task a while, so that the main thread often meets it mid-decode.
    for (int i = 0; i < 12; ++i) files << Picture(QStringLiteral("f%1.png").arg(i), 1200, 900, uint8_t(20 * i), 0, 0);
    for (const int capacity : {1, 2, 5}) {
        SCOPED_TRACE(capacity);
        TImageCache cache(320, 240, capacity);
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < files.size(); ++i) {
                cache.BeginUpdate();
                for (int k = i; k < std::min<int>(files.size(), i + capacity); ++k) cache.Add(files[k]);
                cache.EndUpdate();
                std::shared_ptr<imaging::TIEBitmap> bmp = cache.Get(files[i], (i + round) % 2 == 0);
                if (bmp) {
                    EXPECT_NEAR(PixelAt(*bmp, 10, 10).r, 20 * i, 4);
                }
            }
        // A Get without delay stops the task; the viewer's next prefetch starts it again.
        cache.BeginUpdate();
        cache.EndUpdate();
        ExpectSettled(cache);
    }
}

// Stopping the task reaches the decode it is in: a Get without delay and the cache's end (the
// viewer closing, the program ending) ask it to stop, and the entry the stopped decode leaves is
// decoded again, never shown as a file that does not read.
TEST_F(ViewerCache, StoppingTheTaskEndsTheDecodeItIsIn) {
    const QString held = Picture("held.pcx", 64, 48);
    apptest::THeldDecodes decodes;
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "the cache ends" : "Get without delay");
        auto cache = std::make_unique<TImageCache>(200, 150, 4);
        decodes.EndedByStop = false;
        decodes.Holding = true;
        cache->Add(held);
        ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Held.load(); }, 60000));
        if (destroy) {
            cache.reset();
        } else {
            cache->WaitMs = 600000;
            std::shared_ptr<imaging::TIEBitmap> bmp = cache->Get(held, false);
            ASSERT_TRUE(bmp);
            EXPECT_EQ(QSize(bmp->GetWidth(), bmp->GetHeight()), QSize(64, 48));
            EXPECT_NEAR(PixelAt(*bmp, 10, 10).r, 200, 4);
            EXPECT_EQ(cache->StoredPictures(), 1);
        }
        // The cache's end does not wait for the decode: it ends by the stop on its own.
        app::WaitForDecodesAside();
        EXPECT_FALSE(decodes.Held);
        EXPECT_TRUE(decodes.EndedByStop);
    }
}

// Asks the quit from another thread once the held decode has begun, as the signal does while the
// main thread waits for a decode.
class TQuitWhenHeld {
public:
    TQuitWhenHeld(apptest::THeldDecodes& Decodes, std::atomic<bool>& Quit)
        : fThread([&Decodes, &Quit] {
              while (!Decodes.Held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              Quit = true;
          }) {}
    ~TQuitWhenHeld() { fThread.join(); }

private:
    std::thread fThread;
};

// The program's quit asked while the main thread decodes without delay: the decode is asked to stop
// and given up, and the entry it leaves is not decoded again: no task starts for the viewer's next
// prefetch, and asking for the picture decodes nothing. A quit refused (a window stays open) decodes
// it when it is asked for again.
TEST_F(ViewerCache, AQuitGivesUpTheDecodeAndNothingDecodesItAgain) {
    const QString held = Picture("held.pcx", 64, 48);
    const QString next = Picture("next.png", 64, 48);
    apptest::THeldDecodes decodes;
    std::atomic<bool> quit{false};
    TImageCache cache(200, 150, 4);
    cache.QuitAsked = [&quit] { return quit.load(); };
    decodes.Holding = true;
    {
        TQuitWhenHeld quitter(decodes, quit);
        EXPECT_FALSE(cache.Get(held, false));
    }
    app::WaitForDecodesAside();
    EXPECT_TRUE(decodes.EndedByStop);
    cache.BeginUpdate();
    cache.Add(held);
    cache.Add(next);
    cache.EndUpdate();
    // Once the stopped decode's end has reached the main thread, nothing runs.
    EXPECT_TRUE(apptest::WaitFor([&] { return !cache.Busy(); }));
    EXPECT_FALSE(cache.Get(held, false));
    EXPECT_EQ(decodes.Reads, 1);
    EXPECT_FALSE(cache.Find(next)->Loading());

    quit = false;
    std::shared_ptr<imaging::TIEBitmap> bmp = cache.Get(held, false);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(QSize(bmp->GetWidth(), bmp->GetHeight()), QSize(64, 48));
    EXPECT_EQ(decodes.Reads, 2);
}

// The task hears the quit: the decode it is in is asked to stop, and it ends without starting on the
// entries after it.
TEST_F(ViewerCache, TheTaskHearsTheQuit) {
    const QString held = Picture("held.pcx", 64, 48);
    apptest::THeldDecodes decodes;
    std::atomic<bool> quit{false};
    TImageCache cache(200, 150, 4);
    cache.QuitAsked = [&quit] { return quit.load(); };
    decodes.Holding = true;
    cache.BeginUpdate();
    cache.Add(held);
    cache.Add(Picture("a.pcx", 8, 8));
    cache.Add(Picture("b.pcx", 8, 8));
    cache.EndUpdate();
    ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Held.load(); }, 60000));
    quit = true;
    EXPECT_TRUE(apptest::WaitFor([&] { return !cache.Busy(); }));
    app::WaitForDecodesAside();
    EXPECT_TRUE(decodes.EndedByStop);
    EXPECT_EQ(decodes.Reads, 1);
}

// A decode that cannot hear the stop holds neither a Get without delay nor the cache's end once the
// quit is asked: it is left to end alone, and the program can tell that one still runs.
TEST_F(ViewerCache, ADecodeThatCannotStopIsLeftToEndAloneAtTheQuit) {
    const QString held = Picture("held.pcx", 64, 48);
    apptest::THeldDecodes decodes;
    decodes.Deaf = true;
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "the cache ends" : "Get without delay");
        std::atomic<bool> quit{false};
        decodes.Release = false;
        decodes.Holding = true;
        auto cache = std::make_unique<TImageCache>(200, 150, 4);
        cache->QuitAsked = [&quit] { return quit.load(); };
        if (destroy) {
            cache->Add(held);
            ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Held.load(); }, 60000));
            quit = true;
            cache.reset();
        } else {
            TQuitWhenHeld quitter(decodes, quit);
            EXPECT_FALSE(cache->Get(held, false));
        }
        EXPECT_TRUE(decodes.Held);
        EXPECT_EQ(app::DecodesAsideRunning(), 1);
        decodes.Release = true;
        app::WaitForDecodesAside();
        EXPECT_FALSE(decodes.Held);
    }
}

// A decode that cannot hear the stop (the JPEG 2000 library's one call) holds none of the cache's
// callers when no quit is asked either: a Get without delay of another file or of that very file,
// and the cache's end, return while it still runs. It ends alone; its picture still reaches its
// entry once (nothing decodes that file again), or nothing at all once the cache has gone.
TEST_F(ViewerCache, ADecodeThatCannotStopHoldsNoCaller) {
    const QString held = Picture("held.pcx", 64, 48);
    const QString next = Picture("next.png", 50, 40);
    apptest::THeldDecodes decodes;
    decodes.Deaf = true;
    for (const char* caller : {"Get of another file", "Get of that file", "the cache ends"}) {
        SCOPED_TRACE(caller);
        const std::string how = caller;
        decodes.Release = false;
        decodes.Reads = 0;
        decodes.Holding = true;
        auto cache = std::make_unique<TImageCache>(200, 150, 4);
        int told = 0;
        cache->OnDecoded = [&told] { ++told; };
        cache->BeginUpdate();
        cache->Add(held);
        cache->Add(next);
        cache->EndUpdate();
        ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Held.load(); }, 60000));
        if (how == "the cache ends") {
            cache.reset();
            EXPECT_TRUE(decodes.Held);
        } else if (how == "Get of another file") {
            cache->WaitMs = 600000;
            std::shared_ptr<imaging::TIEBitmap> bmp = cache->Get(next, false);
            ASSERT_TRUE(bmp);
            EXPECT_EQ(bmp->GetWidth(), 50);
            EXPECT_TRUE(decodes.Held);
        } else {
            cache->WaitMs = 0;  // what a long decode finds once the wait is over
            EXPECT_EQ(cache->Get(held, false), nullptr);
            EXPECT_TRUE(decodes.Held);
        }
        EXPECT_TRUE(apptest::WaitFor([] { return app::DecodesAsideRunning() == 1; }));
        if (cache) {
            EXPECT_EQ(cache->Get(held, true), nullptr);
            decodes.Release = true;
            ASSERT_TRUE(apptest::WaitFor([&] { return cache->Find(held)->HasImage(); }, 60000));
            EXPECT_EQ(cache->Get(held, true)->GetWidth(), 64);
            ExpectSettled(*cache);
            EXPECT_EQ(told, 2);
        }
        decodes.Release = true;
        app::WaitForDecodesAside();
        EXPECT_FALSE(decodes.Held);
        EXPECT_EQ(decodes.Reads, 1);
    }
}

// Decodes that cannot stop (left to end alone) hold every slot: a Get without delay starts no decode
// beyond the bound, gives up at its deadline, and the task decodes the file once a slot frees, telling
// the main thread as for any other.
TEST_F(ViewerCache, AGetWithoutDelayStartsNoDecodeBeyondTheBound) {
    static_assert(app::kMaxDecodesAside == 2, "the test holds two decodes");
    const QString first = Picture("first.pcx", 64, 48), second = Picture("second.pcx", 64, 48);
    const QString wanted = Picture("wanted.pcx", 50, 40);
    apptest::THeldDecodes decodes;
    decodes.Deaf = true;
    decodes.HoldEvery = true;
    {
        TImageCache cache(200, 150, 8);
        int told = 0;
        cache.OnDecoded = [&told] { ++told; };
        cache.Add(first);
        ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Running == 1; }, 60000));
        // Moving on leaves the first to end alone and starts the second.
        EXPECT_EQ(cache.Get(second, true), nullptr);
        ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Running == 2; }, 60000));

        cache.WaitMs = 0;
        EXPECT_EQ(cache.Get(wanted, false), nullptr);
        EXPECT_FALSE(cache.Find(wanted)->Loading());
        // The task waits for a slot to start it.
        EXPECT_TRUE(apptest::WaitFor([] { return app::DecodesAsideWaiting() == 1; }));
        EXPECT_EQ(app::DecodesAsideRunning(), 2);
        EXPECT_EQ(decodes.Reads, 2);

        decodes.Release = true;
        ASSERT_TRUE(apptest::WaitFor([&] { return cache.Find(wanted)->HasImage(); }, 60000));
        EXPECT_EQ(cache.Get(wanted, true)->GetWidth(), 50);
        ExpectSettled(cache);
        EXPECT_EQ(told, 3);
    }
    app::WaitForDecodesAside();
    EXPECT_EQ(decodes.MostRunning, 2);
    EXPECT_EQ(decodes.Reads, 3);
}

} // namespace
