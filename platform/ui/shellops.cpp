#include "platform/ui/shellops.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/rtl/exception.h"
#include "platform/ui/gettext.h"

namespace platform {
namespace {

enum class Mode { Copy, Move };

bool AskReplace(const TConfirmReplace& confirm, const QString& source, const QString& target) {
    if (confirm) return confirm(source, target);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const QString question = GetText(QStringLiteral("This folder already contains \"%1\". Replace it?")).arg(QFileInfo(target).fileName());
    return QMessageBox::question(nullptr, GetText(QStringLiteral("Confirm replace")), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QString SystemError() { return QString::fromStdString(SystemErrorMessage(errno)); }

// True when inner is folder itself or lies below it (both canonical).
bool IsInside(const QString& inner, const QString& folder) {
    return inner == folder || inner.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

class Operation {
public:
    Operation(Mode mode, TConfirmReplace confirm) : mode_(mode), confirm_(std::move(confirm)) {}

    void Run(const QStringList& sources, const QString& destFolder, TShellResult& result) {
        const QFileInfo dest(destFolder);
        for (const QString& source : sources) {
            QString error;
            if (!dest.isDir())
                error = QStringLiteral("The destination is not a folder");
            else if (!TopLevel(source, dest, error) && error.isEmpty())
                error = QStringLiteral("Skipped");
            if (error.isEmpty()) {
                result.Done << source;
            } else {
                result.Failed << source;
                if (result.Error.isEmpty()) result.Error = source + QStringLiteral(": ") + error;
            }
        }
    }

private:
    bool TopLevel(const QString& source, const QFileInfo& dest, QString& error) {
        const QFileInfo from(source);
        if (!from.exists()) {
            error = QStringLiteral("No such file or folder");
            return false;
        }
        const QString target = QDir(dest.absoluteFilePath()).filePath(from.fileName());
        const QString canonicalSource = from.canonicalFilePath();
        const QString canonicalDest = dest.canonicalFilePath();
        if (QFileInfo(target).exists() && QFileInfo(target).canonicalFilePath() == canonicalSource) {
            error = QStringLiteral("The source and the destination are the same");
            return false;
        }
        if (from.isDir() && IsInside(canonicalDest, canonicalSource)) {
            error = QStringLiteral("A folder cannot be put inside itself");
            return false;
        }
        return Entry(from.absoluteFilePath(), target, /*followLink=*/true, error);
    }

    // One file, link or folder to target. A folder that exists at the target is merged.
    bool Entry(const QString& source, const QString& target, bool followLink, QString& error) {
        const QFileInfo from(source);
        const QFileInfo to(target);
        const bool isLink = from.isSymLink() && !followLink;
        if (from.isDir() && !isLink) {
            if (to.exists() && !(to.isDir() && !to.isSymLink())) {
                error = QStringLiteral("A file of that name exists at the destination");
                return false;
            }
            if (mode_ == Mode::Move && !to.exists() && Rename(source, target)) return true;
            if (!to.exists() && !QDir().mkdir(target)) {
                error = SystemError();
                return false;
            }
            bool all = true;
            const QDir folder(source);
            for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                all = Entry(folder.filePath(name), QDir(target).filePath(name), false, error) && all;
            if (all && mode_ == Mode::Move && !QDir().rmdir(source)) {
                error = SystemError();
                return false;
            }
            return all;
        }
        if (to.exists() || to.isSymLink()) {
            if (to.isDir() && !to.isSymLink()) {
                error = QStringLiteral("A folder of that name exists at the destination");
                return false;
            }
            if (!AskReplace(confirm_, source, target)) return false;
        }
        if (mode_ == Mode::Move && Rename(source, target)) return true;
        const bool copied = isLink ? CopyLink(source, target, error) : CopyFile(source, target, error);
        if (copied && mode_ == Mode::Move && !QFile::remove(source)) {
            error = QStringLiteral("Copied, but the original could not be removed");
            return false;
        }
        return copied;
    }

    // rename(2) replaces a file atomically; it fails across file systems (EXDEV), and then the
    // caller copies instead.
    static bool Rename(const QString& source, const QString& target) {
        return ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
    }

    static bool CopyLink(const QString& source, const QString& target, QString& error) {
        QFile::remove(target);
        if (QFile::link(QFileInfo(source).symLinkTarget(), target)) return true;
        error = SystemError();
        return false;
    }

    // The copy is written beside the target under a temporary name and renamed over it once
    // complete, so a replaced file is never left half written.
    static bool CopyFile(const QString& source, const QString& target, QString& error, bool replace = true,
                         bool durable = false) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            error = in.errorString();
            return false;
        }
        QTemporaryFile out(QFileInfo(target).absolutePath() + QStringLiteral("/.copy-XXXXXX"));
        if (!out.open()) {
            error = out.errorString();
            return false;
        }
        char buffer[256 * 1024];
        for (;;) {
            const qint64 n = in.read(buffer, sizeof buffer);
            if (n < 0) {
                error = in.errorString();
                return false;
            }
            if (n == 0) break;
            if (out.write(buffer, n) != n) {
                error = out.errorString();
                return false;
            }
        }
        if (!out.flush()) {
            error = out.errorString();
            return false;
        }
        out.setPermissions(in.permissions());
        out.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
        if (durable && ::fdatasync(out.handle()) != 0) {
            error = SystemError();
            return false;
        }
        if (!(replace ? Rename(out.fileName(), target) : RenameNoReplace(out.fileName(), target, error))) {
            if (replace) error = SystemError();
            return false;
        }
        out.setAutoRemove(false); // it is the target now
        return true;
    }

public:
    // renameat2 refuses an existing target in the same step as the rename, so nothing written
    // between a check and the rename can be replaced. File systems without it get a hard link
    // (which also never replaces) and the old name removed.
    // Error stays empty when the two names are on different file systems (the caller copies).
    static bool RenameNoReplace(const QString& source, const QString& target, QString& error) {
        const QByteArray from = QFile::encodeName(source), to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EINVAL || errno == ENOSYS) {
            if (::link(from.constData(), to.constData()) == 0) {
                ::unlink(from.constData());
                return true;
            }
        }
        if (errno == EXDEV) return false;
        error = errno == EEXIST ? QStringLiteral("A file of that name exists at the destination") : SystemError();
        return false;
    }

    static bool CopyFileNoReplace(const QString& source, const QString& target, QString& error, bool durable) {
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            error = QStringLiteral("A file of that name exists at the destination");
            return false;
        }
        return CopyFile(source, target, error, /*replace=*/false, durable);
    }

private:
    Mode mode_;
    TConfirmReplace confirm_;
};

} // namespace

TShellResult ShellCopy(const QStringList& sources, const QString& destFolder, TConfirmReplace confirm) {
    TShellResult result;
    Operation(Mode::Copy, std::move(confirm)).Run(sources, destFolder, result);
    return result;
}

TShellResult ShellMove(const QStringList& sources, const QString& destFolder, TConfirmReplace confirm) {
    TShellResult result;
    Operation(Mode::Move, std::move(confirm)).Run(sources, destFolder, result);
    return result;
}

bool ShellCopyFileTo(const QString& source, const QString& target, QString& error) {
    if (!QFileInfo(source).isFile()) {
        error = QStringLiteral("No such file");
        return false;
    }
    return Operation::CopyFileNoReplace(source, target, error, /*durable=*/false);
}

bool ShellMoveFileTo(const QString& source, const QString& target, QString& error) {
    if (!QFileInfo(source).isFile()) {
        error = QStringLiteral("No such file");
        return false;
    }
    if (Operation::RenameNoReplace(source, target, error)) return true;
    if (!error.isEmpty()) return false;
    // The copy is on the disk before the source goes, so a crash leaves at least one whole file.
    if (!Operation::CopyFileNoReplace(source, target, error, /*durable=*/true)) return false;
    if (!QFile::remove(source)) {
        error = QStringLiteral("Copied, but the original could not be removed");
        return false;
    }
    return true;
}

TShellResult ShellDelete(const QStringList& paths) {
    TShellResult result;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if ((info.exists() || info.isSymLink()) && QFile::moveToTrash(path)) {
            result.Done << path;
        } else {
            result.Failed << path;
            if (result.Error.isEmpty())
                result.Error = path + QStringLiteral(": ") +
                               (info.exists() || info.isSymLink() ? QStringLiteral("Could not be moved to the trash")
                                                                  : QStringLiteral("No such file or folder"));
        }
    }
    return result;
}

bool ShellOpen(const QString& pathOrUrl) {
    QUrl url(pathOrUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (pathOrUrl.startsWith(QLatin1Char('/')) || !url.isValid() || scheme.isEmpty())
        url = QUrl::fromLocalFile(QFileInfo(pathOrUrl).absoluteFilePath());
    else if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto") &&
             scheme != QLatin1String("file"))
        return false; // other schemes could start any program registered for them
    return QDesktopServices::openUrl(url);
}

} // namespace platform
