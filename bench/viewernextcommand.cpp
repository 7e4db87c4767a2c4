// glimmerbench viewernext: the viewer window moving to the next photo, timed from the key press to
// the end of the paint that shows it, in a W x H window (offscreen) over the folder of the photos
// given (as many steps as photos, from the first of them), with the program's units started on a
// private data folder.
//   prefetched: every photo of the folder already decoded by the cache; Page Down through them,
//     a quarter of a second apart.
//   not prefetched: a fresh viewer on the first photo, End at once: the last photo is decoded
//     on the spot (after the cache's task finishes the picture it is working on).
#include "bench/benchloop.h"
#include "bench/benchprogram.h"

#include "app/project/dmimageproject.h"
#include "app/viewer/fmimageview.h"
#include "app/viewer/frimageview.h"
#include "app/viewer/imageview.h"
#include "app/viewer/viewercache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

constexpr int IdleBetweenKeysMs = 250;

app::TImageViewForm* OpenViewer(const QString& File, int W, int H) {
    auto* form = new app::TImageViewForm();
    form->setWindowState(Qt::WindowNoState);
    form->resize(W, H);
    form->ViewFile(File);
    form->show();
    app::TImageViewFrame& frame = *form->ImageViewFrame;
    if (!Pump([&] { return frame.FCache && frame.FLastCurrent == frame.FCurrentImage && form->isActiveWindow(); },
              30000))
        Fail("the viewer did not show its first photo within 30 s");
    return form;
}

} // namespace

void ViewerNextCommand(const std::vector<std::string>& a) {
    if (a.size() < 4) Fail("usage: glimmerbench viewernext W H IN.jpg IN.jpg...");
    const int w = std::stoi(a[0]), h = std::stoi(a[1]);
    const TBenchProgram program;

    // The viewer goes through the folder's photos by name: the ones given, in that order.
    QStringList photos;
    for (size_t i = 2; i < a.size(); ++i) photos << QFileInfo(QString::fromStdString(a[i])).absoluteFilePath();
    std::sort(photos.begin(), photos.end(), [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
    const QString folder = QFileInfo(photos.first()).absolutePath();
    {
        app::TImageProjectData project;
        project.Load(folder);
        std::vector<double> prefetched, cold;
        {
            // Freed after the watch on its view.
            const std::unique_ptr<app::TImageViewForm> form(OpenViewer(photos.first(), w, h));
            app::TImageViewFrame& frame = *form->ImageViewFrame;
            // As many steps as photos were given, through the folder's pictures that the cache holds.
            const int steps = std::min({static_cast<int>(photos.size()), static_cast<int>(frame.ImageList.size()), 30});
            const QStringList ahead = frame.ImageList.mid(frame.FCurrentImage, steps);
            if (ahead.size() < 2) Fail("the folder holds fewer than two pictures after the first photo");
            const auto allCached = [&] {
                for (const QString& p : ahead) {
                    const app::TImageCache::TImageInfo* info = frame.FCache->Find(p);
                    if (!info || !info->HasImage()) return false;
                }
                return !frame.FCache->Busy();
            };
            if (!Pump(allCached, 5 * 60 * 1000)) Fail("the photos were not prefetched within 5 minutes");
            QElapsedTimer clock;
            int expected = -1;
            const auto shown = [&] { return frame.FLastCurrent == expected && !frame.View->IsUpdating(); };
            TPaintWatch watch(*frame.View, clock, shown);
            const int start = frame.FCurrentImage;
            for (int i = start + 1; i < start + ahead.size(); ++i) {
                // A person looks at a photo before asking for the next: the viewer has the event
                // loop to itself for a moment, as it would between two key presses.
                Pump([] { return false; }, IdleBetweenKeysMs);
                expected = i;
                watch.Arm();
                clock.start();
                QTest::keyClick(frame.View, Qt::Key_PageDown);
                if (!Pump([&] { return watch.Done; }, 30000))
                    Fail("a prefetched photo was not painted within 30 s: shown " + std::to_string(frame.FLastCurrent) + " current " + std::to_string(frame.FCurrentImage) + " wanted " + std::to_string(i));
                prefetched.push_back(watch.Ms);
            }
        }
        for (int run = 0; run < 5; ++run) {
            // Freed after the watch on its view.
            const std::unique_ptr<app::TImageViewForm> form(OpenViewer(photos.first(), w, h));
            app::TImageViewFrame& frame = *form->ImageViewFrame;
            QElapsedTimer clock;
            const int last = static_cast<int>(frame.ImageList.size()) - 1;
            TPaintWatch watch(*frame.View, clock, [&] { return frame.FLastCurrent == last; });
            clock.start();
            QTest::keyClick(frame.View, Qt::Key_End);
            if (!Pump([&] { return watch.Done; }, 60000)) Fail("the last photo was not painted within 60 s");
            cold.push_back(watch.Ms);
        }
        std::printf("next photo, key to painted frame in a %d x %d viewer: prefetched median %.2f ms, slowest %.2f ms "
                    "(%zu steps); not prefetched (End on a fresh viewer) median %.1f ms (%zu runs)\n",
                    w, h, Median(prefetched), *std::max_element(prefetched.begin(), prefetched.end()),
                    prefetched.size(), Median(cold), cold.size());
    }
}
