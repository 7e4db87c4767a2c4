// glimmerbench browseopen: opening a folder of photos whose thumbnails are cached. The photos are
// made once in DIR (COUNT JPEGs of 2000 x 1333, each its own picture); the program's units start as
// at start-up with a private data folder, a first page fills the thumbnail cache, then each run
// makes a fresh browse page in a fresh 1920 x 1080 window (offscreen), chooses the folder in its
// tree and times until every item in sight has been painted with its final picture.
#include "bench/benchloop.h"
#include "bench/benchprogram.h"

#include "Common/messagebus.h"
#include "app/browse/frimagebrowse.h"
#include "app/framework/shelltreenotify.h"
#include "app/listview/xview.h"
#include "app/project/dmimageproject.h"
#include "app/thumbnails/thumbnailtask.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Photo N (from 1) as DIR/IMG_NNNN.JPG, made when missing.
QString MakePhoto(const QString& Dir, int N) {
    const QString path = Dir + QStringLiteral("/IMG_%1.JPG").arg(N, 4, 10, QLatin1Char('0'));
    if (QFileInfo(path).size() > 0) return path;
    constexpr int w = 2000, h = 1333;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor::fromHsv((N * 37) % 360, 150, 230));
    g.setColorAt(1, QColor::fromHsv((N * 37 + 140) % 360, 200, 70));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 12));
    for (int i = 0; i < 12; ++i) p.drawEllipse(QPoint((N * 131 + i * 173) % w, (N * 71 + i * 97) % h), 60 + i * 9, 40 + i * 7);
    QFont font = p.font();
    font.setPixelSize(300);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(N));
    p.end();
    imaging::TIEBitmap bitmap(w, h, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* dst = reinterpret_cast<imaging::TRGB*>(bitmap.GetScanLine(y));
        for (int x = 0; x < w; ++x) dst[x] = imaging::TRGB{uint8_t(qBlue(src[x])), uint8_t(qGreen(src[x])), uint8_t(qRed(src[x]))};
    }
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    // Written beside the folder and moved in, so an interrupted run leaves no partial photo in it.
    const QString temporary = Dir + QStringLiteral("-part.jpg");
    io->SaveToFile(temporary.toStdString());
    if (io->GetAborting() || !QFile::rename(temporary, path)) Fail(path.toStdString() + ": cannot be written");
    return path;
}

// Every item in sight has its final picture in memory.
bool AllInSightFinal(app::TxView& View) {
    const std::vector<app::TEasyItem*> items = View.ItemsInView();
    if (items.empty()) return false;
    for (app::TEasyItem* item : items) {
        app::TxThumbnail* thumb = app::TxView::InfoOf(item)->Data;
        if (!thumb || thumb->State() != app::TThumbnailState::tsLoaded || !thumb->Image()) return false;
    }
    return true;
}

// A fresh browse page of the program in its own 1920 x 1080 window, showing the empty folder Start
// (its tree starts at the root, whose sub-folders' pictures would be made meanwhile); a folder is
// chosen as a click in its tree chooses it: the tree browses there, the project lists it, the page
// shows it.
class TBrowseWindow {
public:
    explicit TBrowseWindow(const QString& Start) {
        FPage.resize(1920, 1080);
        FPage.show();
        Pump([this] { return FPage.windowHandle() && FPage.windowHandle()->isExposed(); }, 10000);
        Choose(Start);
        if (!Pump([] { return app::ThumbnailTaskManager().Count() == 0; }, 60000))
            Fail("the thumbnail work of the first folder shown did not end within 60 s");
        QCoreApplication::processEvents();
    }
    void Choose(const QString& Folder) { common::MessageBus().Send(app::TShellTreePath{Folder}); }
    app::TxView& List() { return *FPage.View; }
    app::TxThumbnails& Thumbnails() { return FPage.Thumbnails(); }

private:
    app::TImageBrowseFrame FPage;
};

} // namespace

void BrowseOpenCommand(const std::vector<std::string>& a) {
    if (a.empty() || a.size() > 3) Fail("usage: glimmerbench browseopen DIR [COUNT [RUNS]]");
    const int count = a.size() > 1 ? std::stoi(a[1]) : 1000;
    const int runs = a.size() > 2 ? std::stoi(a[2]) : 7;
    if (count < 1 || runs < 1) Fail("COUNT and RUNS are at least 1");
    // The program's start-up, which also starts the image library that writes the photos.
    const TBenchProgram program;
    const QString dir = QDir(QString::fromStdString(a[0])).absoluteFilePath(QStringLiteral("browseopen-%1").arg(count));
    if (!QDir().mkpath(dir)) Fail(dir.toStdString() + ": cannot be made");
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= count; ++i) MakePhoto(dir, i);
    const QString folder = QFileInfo(dir).canonicalFilePath() + u'/';
    const QString start = QFileInfo(dir).canonicalFilePath() + QStringLiteral("-empty/");
    if (!QDir().mkpath(start)) Fail(start.toStdString() + ": cannot be made");
    std::printf("photos: %d in %s (%.1f s to make the missing ones)\n", count, qPrintable(folder), clock.elapsed() / 1e3);

    std::vector<double> times, chooseTimes;  // to the final paint; the click's own handling
    int inSight = 0;
    {
        app::TImageProjectData project;
        // The cache filled once, by a page of its own.
        clock.restart();
        {
            TBrowseWindow window(start);
            window.Choose(folder);
            if (!Pump([&] { return window.Thumbnails().Task() == nullptr; }, 30 * 60 * 1000)) Fail("the cache was not filled in 30 minutes");
        }
        std::printf("cache filled in %.1f s\n", clock.elapsed() / 1e3);
        Pump([] { return app::ThumbnailTaskManager().Count() == 0; }, 60000);

        for (int r = 0; r < runs; ++r) {
            TBrowseWindow window(start);
            // The list's client area painted with every item in sight final.
            TPaintWatch watch(*window.List().viewport(), clock, [&] { return AllInSightFinal(window.List()); });
            clock.restart();
            window.Choose(folder);
            chooseTimes.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (!Pump([&] { return watch.Done; }, 60000)) Fail("the items in sight were not all painted final within 60 s");
            times.push_back(watch.Ms);
            inSight = static_cast<int>(window.List().ItemsInView().size());
        }
        Pump([] { return app::ThumbnailTaskManager().Count() == 0; }, 60000);
    }
    std::printf("folder chosen -> every item in sight painted with its final picture (%d items in sight):\n", inSight);
    std::printf("median %.1f ms over %d runs (", Median(times), runs);
    for (size_t i = 0; i < times.size(); ++i) std::printf("%s%.1f", i ? ", " : "", times[i]);
    std::printf(")\nof which the click's handling (the folder listed and shown, the pictures asked for): median %.1f ms\n",
                Median(chooseTimes));
}
