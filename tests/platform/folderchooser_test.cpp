// The folder chooser lists a folder without opening any file in it: neither its icons nor its
// types look into files, so a file whose read never ends (/proc/kmsg for root, a FIFO, a stalled
// mount) cannot hold the program.
#include "platform/ui/folderchooser.h"

#include "app/openwatch.h"
#include "eventloop.h"

#include <QFile>
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Frees a reader stuck opening or reading one of the FIFOs (the chooser as it must not be), so
// that such a test fails on the opens it saw instead of hanging: once the chooser has not finished
// long after it should, opens and closes each FIFO's writing end until told to stop.
class TFifoRescue {
public:
    explicit TFifoRescue(QStringList Fifos) : fFifos(std::move(Fifos)), fThread([this] { Run(); }) {}
    ~TFifoRescue() {
        {
            std::lock_guard lock(fLock);
            fDone = true;
        }
        fChanged.notify_all();
        fThread.join();
    }

private:
    void Run() {
        std::unique_lock lock(fLock);
        if (fChanged.wait_for(lock, std::chrono::seconds(30), [this] { return fDone; })) return;
        while (!fChanged.wait_for(lock, std::chrono::milliseconds(50), [this] { return fDone; }))
            for (const QString& fifo : fFifos) {
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);  // the reader sees the end of the data
            }
    }

    const QStringList fFifos;
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fDone = false;
    std::thread fThread;
};

TEST(FolderChooser, ListsAFolderWithoutOpeningAnyFileInIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("holiday")));
    // Files whose names do not tell what they hold, which only their contents would, and FIFOs
    // named like pictures.
    static const char kJpeg[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9";
    const QByteArray jpeg(kJpeg, sizeof kJpeg - 1);
    for (const char* name : {"photo", "IMG_0001.JPG", "notes"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
    }
    const QStringList fifos{folder + QStringLiteral("/waiting.jpg"), folder + QStringLiteral("/waiting")};
    for (const QString& fifo : fifos) ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    TOpenWatch watch(folder);
    TFifoRescue rescue(fifos);
    std::unique_ptr<QFileDialog> chooser(platform::NewFolderChooser(nullptr, QStringLiteral("Folder"), folder));
    auto* model = chooser->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    bool loaded = false;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, model,
                     [&](const QString& Path) { loaded = loaded || Path == folder; });
    chooser->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return loaded; }));
    DrainEvents();
    const QModelIndex holiday = model->index(folder + QStringLiteral("/holiday"));
    ASSERT_TRUE(holiday.isValid());
    EXPECT_FALSE(model->data(holiday, Qt::DecorationRole).isNull());
    EXPECT_EQ(model->type(holiday), model->iconProvider()->type(QFileInfo(folder + QStringLiteral("/holiday"))));
    // The files' icons and types as a view that shows files would ask for them.
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QFileInfo entry(folder + u'/' + name);
        model->iconProvider()->icon(entry);
        model->iconProvider()->type(entry);
    }
    chooser->close();
    DrainEvents();
    watch.Drain();
    EXPECT_TRUE(watch.fileOpens.isEmpty()) << watch.fileOpens.join(QStringLiteral(", ")).toStdString();
}

} // namespace
