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

#include <stdexcept>
#include <string>
#include <vector>

// copyresize [--in-place | --as EXT] SIZE OUTDIR IN...: each photo scaled to fit SIZE x SIZE, written as
// OUTDIR/<name>; with --in-place, OUTDIR is the photos' own folder and each is resized where it is,
// as the viewer's Resize does; with --as, each is written as OUTDIR/<base name>.EXT, in that format.
void CopyResizeCommand(const std::vector<std::string>& Arguments) {
    const bool inPlace = !Arguments.empty() && Arguments[0] == "--in-place";
    const bool as = Arguments.size() > 1 && Arguments[0] == "--as";
    const std::vector<std::string> a(Arguments.begin() + (inPlace ? 1 : as ? 2 : 0), Arguments.end());
    if (a.size() < 3)
        throw std::runtime_error("usage: glimmerbench copyresize [--in-place | --as EXT] SIZE OUTDIR IN...");
    const int size = std::stoi(a[0]);
    QStringList files;
    for (size_t i = 2; i < a.size(); ++i) files << QString::fromStdString(a[i]);
    // The program's paths are absolute, with "/": the path helpers end a bare name ("out") with "\".
    const QString folder = common::IncludeTrailingSlash(QFileInfo(QString::fromStdString(a[1])).absoluteFilePath());
    imaging::IELibraryStartup();
    if (as) {
        QStringList failures;
        for (const QString& file : files) {
            QString target = folder + QFileInfo(file).completeBaseName() + "." + QString::fromStdString(Arguments[1]);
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
    task.SetNotify([](const app::TFileTaskMessage&) {});
    task.Execute();
    imaging::IELibraryShutdown();
    if (!task.Failures().isEmpty()) throw std::runtime_error(task.Failures().join('\n').toStdString());
}
