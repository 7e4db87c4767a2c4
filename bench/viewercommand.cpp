// glimmerbench viewer: the viewer's prefetch cache at work on whole photos.
//   decode: one photo decoded at screen size on this thread, as the viewer does for an image it has
//     not prefetched (scaled JPEG decode, then fitted into the screen), written as a PPM.
//   prefetched: the photos prefetched by the cache's task, then the time the viewer waits for each
//     picture once it is there (reading it back from the cache's store), printed in milliseconds.
#include "bench/benchphoto.h"

#include "app/thumbnails/thumbnailtask.h"
#include "app/viewer/viewercache.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

void ViewerCommand(const std::vector<std::string>& a) {
    if (a.size() < 5 || (a[0] != "decode" && a[0] != "prefetched"))
        throw std::runtime_error("usage: glimmerbench viewer decode W H IN.jpg OUT.ppm | prefetched W H IN.jpg...");
    int argc = 1;
    char name[] = "glimmerbench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);  // the cache's task reports its end through the event loop
    app::InitThumbnails();
    const int width = std::stoi(a[1]), height = std::stoi(a[2]);
    if (a[0] == "decode") {
        app::TImageCache cache(width, height, 1);
        cache.WaitMs = 600000;  // the decode's result, however long it takes
        auto bitmap = cache.Get(QString::fromStdString(a[3]), false);
        if (!bitmap || !cache.Find(QString::fromStdString(a[3]))->Params()->OriginalWidth)
            throw std::runtime_error(a[3] + ": not decoded");
        if (!WritePPM(a[4].c_str(), *bitmap)) throw std::runtime_error(a[4] + ": cannot be written");
        return;
    }
    const std::vector<std::string> photos(a.begin() + 3, a.end());
    app::TImageCache cache(width, height, static_cast<int>(std::min<size_t>(photos.size(), 40)));
    cache.BeginUpdate();
    for (const std::string& photo : photos) cache.Add(QString::fromStdString(photo));
    cache.EndUpdate();
    while (cache.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::vector<double> waits;
    for (const std::string& photo : photos) {
        QElapsedTimer timer;
        timer.start();
        auto bitmap = cache.Get(QString::fromStdString(photo), true);
        waits.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!bitmap) throw std::runtime_error(photo + ": not prefetched");
    }
    std::sort(waits.begin(), waits.end());
    std::printf("prefetched picture handed over: median %.2f ms, slowest %.2f ms (%zu photos)\n",
                waits[waits.size() / 2], waits.back(), waits.size());
}
