// The thumbnail engine as a user meets it, as a whole process: a folder of photos opened in a
// fresh cache (time until every file shows a picture, quick or final, and until every picture is
// final), then the cache closed and the folder opened again (time until every picture is shown).
//   thumbs_bench FOLDER [SIZE [TASKS [CACHE_HOME]]]      (SIZE 256, TASKS the program's default of 2)
// Prints one line: files, seconds to all quick pictures, to all final pictures, warm re-open.
// With CACHE_HOME, the data folder whose cache is kept from one run to the next (made when missing),
// the folder is opened once and the line ends after the final pictures: a run with an empty
// CACHE_HOME is a cold open as a whole process, the next one a warm re-open.
#include "Common/fileenum.h"
#include "bench/benchphoto.h"
#include "app/project/dmimageproject.h"
#include "app/thumbnails/imagethumbnail.h"
#include "app/thumbnails/thumbnailtask.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

struct TTimes {
    double allQuick = -1, allFinal = -1;
};

// Opens the files in a new collection and runs the event loop until its run has ended.
TTimes OpenFolder(app::TImageProjectData& project, const QStringList& files, int size, int tasks) {
    TTimes times;
    QSet<QString> shown, done;
    QElapsedTimer clock;
    app::TxThumbnails thumbs(&app::TImageThumbnail::Make, &project);
    thumbs.Options().Width = size;
    thumbs.Options().Height = size;
    thumbs.SetTaskCount(tasks);
    thumbs.OnUpdate = [&](app::TxThumbnails*, const app::IThumbnailList& list) {
        for (int i = 0; i < list.Count(); ++i) {
            app::TxThumbnail* t = list.GetItem(i);
            shown.insert(t->FileName());
            if (t->State() == app::TThumbnailState::tsLoaded || t->State() == app::TThumbnailState::tsError)
                done.insert(t->FileName());
        }
        const double now = clock.nsecsElapsed() / 1e9;
        if (times.allQuick < 0 && shown.size() == files.size()) times.allQuick = now;
        if (times.allFinal < 0 && done.size() == files.size()) times.allFinal = now;
    };
    clock.start();
    thumbs.Load(files);
    thumbs.ReadImages();
    // The main thread idles in its event loop as the program's does; a light timer notices the end.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (thumbs.Task() == nullptr) loop.quit();
    });
    poll.start(5);
    loop.exec();
    return times;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || QByteArray(argv[1]) == "-h" || QByteArray(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: thumbs_bench FOLDER [SIZE [TASKS [CACHE_HOME]]]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool once = argc > 4;
    QTemporaryDir temporary;
    const QString home = once ? QString::fromLocal8Bit(argv[4]) : temporary.path();
    if (!QDir().mkpath(home)) {
        std::fprintf(stderr, "thumbs_bench: cannot make %s\n", qPrintable(home));
        return 1;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("FernquillGlimmerlook"));
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int size = argc > 2 ? std::atoi(argv[2]) : 256;
    const int tasks = argc > 3 ? std::atoi(argv[3]) : 2;

    UseBenchThreads();
    app::InitThumbnails();
    QStringList files;
    TTimes cold, warm;
    {
        auto project = std::make_unique<app::TImageProjectData>();
        files = common::ListFolderFiles(folder, &project->FileFilter(), {});
        cold = OpenFolder(*project, files, size, tasks);
        if (!once) {
            project.reset();  // closes the cache
            project = std::make_unique<app::TImageProjectData>();
            warm = OpenFolder(*project, files, size, tasks);
        }
    }
    app::FinalizeThumbnails();
    std::printf("%lld %.4f %.4f", static_cast<long long>(files.size()), cold.allQuick, cold.allFinal);
    if (!once) std::printf(" %.4f", warm.allFinal);
    std::printf("\n");
    return 0;
}
