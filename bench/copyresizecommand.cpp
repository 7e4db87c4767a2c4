// glimmerbench copyresize: the copy command's resize run over photos, as the program runs it (the
// file task with the resize section on, the copies placed into a folder).
#include "Common/fileutils.h"
#include "app/copyresize/filetasks.h"
#include "app/copyresize/processproperties.h"
#include "app/copyresize/scaledcopy.h"
#include "imaging/container/ielibrary.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// copyresize [--in-place | --as EXT] SIZE OUTDIR IN...: each photo scaled to fit SIZE x SIZE, written as
// OUTDIR/<name>; with --in-place, OUTDIR is the photos' own folder and each is resized where it is,
// as the viewer's Resize does; with --as, each is written as OUTDIR/<base name>.EXT, in that format.
// With --stop-after MS first, the run is asked to stop MS milliseconds after its start, as the copy
// window's Cancel does, and the milliseconds from that stop to the run's end are printed. With
// --quiet-spells first, the run's longest stretch without a message that moves its window's bar (a
// file begun or a picture of one) is printed, and how many such messages it sent.
void CopyResizeCommand(const std::vector<std::string>& Arguments) {
    int stopAfter = -1;
    bool quietSpells = false;
    std::vector<std::string> rest = Arguments;
    if (!rest.empty() && rest[0] == "--quiet-spells") {
        quietSpells = true;
        rest.erase(rest.begin());
    }
    if (rest.size() > 1 && rest[0] == "--stop-after") {
        stopAfter = std::stoi(rest[1]);
        rest.erase(rest.begin(), rest.begin() + 2);
    }
    const bool inPlace = !rest.empty() && rest[0] == "--in-place";
    const bool as = rest.size() > 1 && rest[0] == "--as";
    const std::vector<std::string> a(rest.begin() + (inPlace ? 1 : as ? 2 : 0), rest.end());
    if (a.size() < 3 || (as && stopAfter >= 0))
        throw std::runtime_error(
            "usage: glimmerbench copyresize [--quiet-spells] [--stop-after MS] [--in-place] SIZE OUTDIR IN...\n"
            "       glimmerbench copyresize --as EXT SIZE OUTDIR IN...");
    const int size = std::stoi(a[0]);
    QStringList files;
    for (size_t i = 2; i < a.size(); ++i) files << QString::fromStdString(a[i]);
    // The program's paths are absolute, with "/": the path helpers end a bare name ("out") with "\".
    const QString folder = common::IncludeTrailingSlash(QFileInfo(QString::fromStdString(a[1])).absoluteFilePath());
    imaging::IELibraryStartup();
    if (as) {
        QStringList failures;
        for (const QString& file : files) {
            QString target = folder + QFileInfo(file).completeBaseName() + "." + QString::fromStdString(rest[1]);
            try {
                app::WriteScaledCopy(file, {size, size}, target);
            } catch (const std::exception& e) {
                failures << file + ": " + QString::fromUtf8(e.what());
            }
        }
        imaging::IELibraryShutdown();
        if (!failures.isEmpty()) throw std::runtime_error(failures.join('\n').toStdString());
        return;
    }
    app::TImageProcessProperties options;
    options.Resize().SetActive(true);
    options.Resize().SetSize({size, size});
    options.SetDestination(folder);
    app::TImageProcessTask task(files, options, inPlace ? app::TFilePlacement::ScaleOrCopy : app::TFilePlacement::Copy);
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastMessage = Clock::now();
    Clock::duration longestQuiet{};
    long long messages = 0;
    task.SetNotify([&](const app::TFileTaskMessage& Message) {
        if (!std::holds_alternative<app::TTaskProgressFile>(Message) && !std::holds_alternative<app::TTaskProgressPicture>(Message))
            return;
        const Clock::time_point now = Clock::now();
        longestQuiet = std::max(longestQuiet, now - lastMessage);
        lastMessage = now;
        ++messages;
    });
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    Clock::time_point stoppedAt{};
    std::thread canceller;
    if (stopAfter >= 0)
        canceller = std::thread([&] {
            std::unique_lock<std::mutex> lock(m);
            if (ended.wait_for(lock, std::chrono::milliseconds(stopAfter), [&] { return done; })) return;
            stoppedAt = Clock::now();
            task.Stop();
        });
    task.Execute();
    const Clock::time_point end = Clock::now();
    if (quietSpells)
        std::printf("longest without a progress message: %lld ms (%lld messages)\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::max(longestQuiet, end - lastMessage)).count()),
                    messages);
    if (canceller.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        ended.notify_all();
        canceller.join();
        if (stoppedAt == Clock::time_point{} || stoppedAt > end)
            std::printf("ended before the stop\n");
        else
            std::printf("stop to end: %lld ms\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(end - stoppedAt).count()));
    }
    imaging::IELibraryShutdown();
    if (!task.Failures().isEmpty()) throw std::runtime_error(task.Failures().join('\n').toStdString());
}
