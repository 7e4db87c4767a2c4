#include "app/viewer/videocompanion.h"

#include "Common/fileenum.h"
#include "platform/rtl/filenamecodec.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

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
    const QFileInfo thumb(ThumbnailFile);  // the name's text only
    const QString name = thumb.completeBaseName();
    if (name.isEmpty()) return {};
    // The folder is listed by the names' bytes, which Qt's own listing would lose for a name that
    // is no UTF-8.
    QStringList entries = common::ListFolderFiles(thumb.absolutePath(), nullptr, 0);
    entries.sort();
    for (const QString& path : entries) {
        const QFileInfo entry(path);
        if (entry.completeBaseName().compare(name, Qt::CaseInsensitive) != 0) continue;
        if (!VideoExtensions().contains(entry.suffix().toLower())) continue;
        // A link may lead anywhere; only a plain, non-executable file of the folder is opened.
        const QByteArray bytes = platform::EncodeFileName(path);
        struct stat st {};
        if (::lstat(bytes.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(bytes.constData(), X_OK) == 0)
            continue;
        return path;
    }
    return {};
}

} // namespace app
