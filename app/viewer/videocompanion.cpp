#include "app/viewer/videocompanion.h"

#include <QDir>
#include <QFileInfo>

namespace app {

namespace {

// Container formats cameras and phones record into.
const QStringList& VideoExtensions() {
    static const QStringList extensions{
        QStringLiteral("3g2"), QStringLiteral("3gp"),  QStringLiteral("avi"), QStringLiteral("m2t"),
        QStringLiteral("m2ts"), QStringLiteral("m4v"), QStringLiteral("mkv"), QStringLiteral("mod"),
        QStringLiteral("mov"), QStringLiteral("mp4"),  QStringLiteral("mpeg"), QStringLiteral("mpg"),
        QStringLiteral("mts"), QStringLiteral("tod"),  QStringLiteral("webm"), QStringLiteral("wmv")};
    return extensions;
}

} // namespace

bool IsVideoThumbnail(const QString& FileName) {
    return QFileInfo(FileName).suffix().compare(QLatin1String("thm"), Qt::CaseInsensitive) == 0;
}

QString FindCompanionVideo(const QString& ThumbnailFile) {
    const QFileInfo thumb(ThumbnailFile);
    const QString name = thumb.completeBaseName();
    if (name.isEmpty()) return {};
    const QDir folder = thumb.absoluteDir();
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.completeBaseName().compare(name, Qt::CaseInsensitive) != 0) continue;
        if (!VideoExtensions().contains(entry.suffix().toLower())) continue;
        // A link may lead anywhere; only a plain, non-executable file of the folder is opened.
        if (entry.isSymLink() || !entry.isFile() || entry.isExecutable()) continue;
        return entry.absoluteFilePath();
    }
    return {};
}

} // namespace app
