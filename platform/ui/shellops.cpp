#include "platform/ui/shellops.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/exception.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/gettext.h"
#include "platform/ui/shellopstrash.h"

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

// Every file system call goes by the name's own bytes (filenamecodec.h): Qt's file classes would
// turn a name that is no UTF-8 into another one.
struct TEntry {
    bool Exists = false;  // the path leads to something (a dangling link does not)
    bool IsLink = false;  // the entry itself is a symbolic link
    bool IsDir = false;   // after links
    bool IsFile = false;  // a regular file, after links
};

TEntry Examine(const QString& path) {
    const QByteArray name = EncodeFileName(path);
    TEntry entry;
    struct stat st;
    entry.IsLink = ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    if (::stat(name.constData(), &st) == 0) {
        entry.Exists = true;
        entry.IsDir = S_ISDIR(st.st_mode);
        entry.IsFile = S_ISREG(st.st_mode);
    }
    return entry;
}

QString CanonicalPath(const QString& path) {
    char* resolved = ::realpath(EncodeFileName(path).constData(), nullptr);
    if (!resolved) return {};
    const QString canonical = DecodeFileName(resolved);
    std::free(resolved);
    return canonical;
}

QStringList FolderEntries(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(EncodeFileName(folder).constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        names << DecodeFileName(name);
    }
    ::closedir(dir);
    return names;
}

bool RemoveFile(const QString& path) { return ::unlink(EncodeFileName(path).constData()) == 0; }

// A descriptor closed when the scope ends.
struct TFd {
    int fd = -1;
    ~TFd() {
        if (fd >= 0) ::close(fd);
    }
};

// Writes all of count bytes; false with errno set when the system refuses.
bool WriteAll(int fd, const char* data, ssize_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= n;
    }
    return true;
}

class Operation {
public:
    Operation(Mode mode, TConfirmReplace confirm) : mode_(mode), confirm_(std::move(confirm)) {}

    void Run(const QStringList& sources, const QString& destFolder, TShellResult& result) {
        const bool destIsFolder = Examine(destFolder).IsDir;
        for (const QString& source : sources) {
            QString error;
            if (!destIsFolder)
                error = QStringLiteral("The destination is not a folder");
            else if (!TopLevel(source, destFolder, error) && error.isEmpty())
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
    bool TopLevel(const QString& source, const QString& destFolder, QString& error) {
        const TEntry from = Examine(source);
        if (!from.Exists) {
            error = QStringLiteral("No such file or folder");
            return false;
        }
        const QFileInfo names(source);  // text only: the name and the absolute path
        const QString dest = QFileInfo(destFolder).absoluteFilePath();
        const QString target = QDir(dest).filePath(names.fileName());
        const QString canonicalSource = CanonicalPath(source);
        const QString canonicalDest = CanonicalPath(dest);
        if (Examine(target).Exists && CanonicalPath(target) == canonicalSource) {
            error = QStringLiteral("The source and the destination are the same");
            return false;
        }
        if (from.IsDir && IsInside(canonicalDest, canonicalSource)) {
            error = QStringLiteral("A folder cannot be put inside itself");
            return false;
        }
        return Entry(names.absoluteFilePath(), target, /*followLink=*/true, error);
    }

    // One file, link or folder to target. A folder that exists at the target is merged.
    bool Entry(const QString& source, const QString& target, bool followLink, QString& error) {
        const TEntry from = Examine(source);
        const TEntry to = Examine(target);
        const bool isLink = from.IsLink && !followLink;
        if (from.IsDir && !isLink) {
            if (to.Exists && !(to.IsDir && !to.IsLink)) {
                error = QStringLiteral("A file of that name exists at the destination");
                return false;
            }
            if (mode_ == Mode::Move && !to.Exists && Rename(source, target)) return true;
            if (!to.Exists && ::mkdir(EncodeFileName(target).constData(), 0777) != 0) {
                error = SystemError();
                return false;
            }
            bool all = true;
            for (const QString& name : FolderEntries(source))
                all = Entry(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name, false, error) && all;
            if (all && mode_ == Mode::Move && ::rmdir(EncodeFileName(source).constData()) != 0) {
                error = SystemError();
                return false;
            }
            return all;
        }
        if (to.Exists || to.IsLink) {
            if (to.IsDir && !to.IsLink) {
                error = QStringLiteral("A folder of that name exists at the destination");
                return false;
            }
            if (!AskReplace(confirm_, source, target)) return false;
        }
        if (mode_ == Mode::Move && Rename(source, target)) return true;
        const bool copied = isLink ? CopyLink(source, target, error) : CopyFile(source, target, error);
        if (copied && mode_ == Mode::Move && !RemoveFile(source)) {
            error = QStringLiteral("Copied, but the original could not be removed");
            return false;
        }
        return copied;
    }

    // rename(2) replaces a file atomically; it fails across file systems (EXDEV), and then the
    // caller copies instead.
    static bool Rename(const QString& source, const QString& target) {
        return ::rename(EncodeFileName(source).constData(), EncodeFileName(target).constData()) == 0;
    }

    // The copy points where the link points, by its absolute path.
    static bool CopyLink(const QString& source, const QString& target, QString& error) {
        const QByteArray link = EncodeFileName(source);
        QByteArray pointsTo(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(link.constData(), pointsTo.data(), static_cast<size_t>(pointsTo.size()));
        if (n < 0 || n >= pointsTo.size()) {
            error = n < 0 ? SystemError() : QStringLiteral("The link is too long");
            return false;
        }
        pointsTo.truncate(n);
        if (!pointsTo.startsWith('/'))
            pointsTo = EncodeFileName(QDir::cleanPath(QFileInfo(source).absolutePath() + QLatin1Char('/') + DecodeFileName(pointsTo)));
        RemoveFile(target);
        if (::symlink(pointsTo.constData(), EncodeFileName(target).constData()) == 0) return true;
        error = SystemError();
        return false;
    }

    // The copy is written beside the target under a temporary name and renamed over it once
    // complete, so a replaced file is never left half written. It keeps the source's permissions
    // and modification time.
    static bool CopyFile(const QString& source, const QString& target, QString& error, bool replace = true,
                         bool durable = false) {
        TFd in{::open(EncodeFileName(source).constData(), O_RDONLY | O_CLOEXEC)};
        struct stat st;
        if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
            error = SystemError();
            return false;
        }
        QByteArray temporary = EncodeFileName(QFileInfo(target).absolutePath()) + "/.copy-XXXXXX";
        TFd out{::mkostemp(temporary.data(), O_CLOEXEC)};
        if (out.fd < 0) {
            error = SystemError();
            return false;
        }
        const auto fail = [&] {
            error = SystemError();
            ::unlink(temporary.constData());
            return false;
        };
        static constexpr size_t kBuffer = 256 * 1024;
        const std::unique_ptr<char[]> buffer(new char[kBuffer]);
        for (;;) {
            const ssize_t n = ::read(in.fd, buffer.get(), kBuffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail();
            if (n == 0) break;
            if (!WriteAll(out.fd, buffer.get(), n)) return fail();
        }
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::fchmod(out.fd, st.st_mode & 07777) != 0 || ::futimens(out.fd, times) != 0) return fail();
        if (durable && ::fdatasync(out.fd) != 0) return fail();
        const int fd = out.fd;
        out.fd = -1;
        if (::close(fd) != 0) return fail();
        const QString written = DecodeFileName(temporary);
        if (replace ? Rename(written, target) : RenameNoReplace(written, target, error)) return true;
        if (replace) error = SystemError();
        ::unlink(temporary.constData());
        return false;
    }

public:
    // renameat2 refuses an existing target in the same step as the rename, so nothing written
    // between a check and the rename can be replaced. File systems without it get a hard link
    // (which also never replaces) and the old name removed.
    // Error stays empty when the two names are on different file systems (the caller copies).
    static bool RenameNoReplace(const QString& source, const QString& target, QString& error) {
        const QByteArray from = EncodeFileName(source), to = EncodeFileName(target);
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
        const TEntry to = Examine(target);
        if (to.Exists || to.IsLink) {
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
    if (!Examine(source).IsFile) {
        error = QStringLiteral("No such file");
        return false;
    }
    return Operation::CopyFileNoReplace(source, target, error, /*durable=*/false);
}

bool ShellMoveFileTo(const QString& source, const QString& target, QString& error) {
    if (!Examine(source).IsFile) {
        error = QStringLiteral("No such file");
        return false;
    }
    if (Operation::RenameNoReplace(source, target, error)) return true;
    if (!error.isEmpty()) return false;
    // The copy is on the disk before the source goes, so a crash leaves at least one whole file.
    if (!Operation::CopyFileNoReplace(source, target, error, /*durable=*/true)) return false;
    if (!RemoveFile(source)) {
        error = QStringLiteral("Copied, but the original could not be removed");
        return false;
    }
    return true;
}

TShellResult ShellDelete(const QStringList& paths) {
    TShellResult result;
    for (const QString& path : paths) {
        const TEntry entry = Examine(path);
        const bool there = entry.Exists || entry.IsLink;
        if (there && MoveToTrash(path)) {
            result.Done << path;
        } else {
            result.Failed << path;
            if (result.Error.isEmpty())
                result.Error = path + QStringLiteral(": ") +
                               (there ? QStringLiteral("Could not be moved to the trash") : QStringLiteral("No such file or folder"));
        }
    }
    return result;
}

bool ShellOpen(const QString& pathOrUrl) {
    QUrl url(pathOrUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (pathOrUrl.startsWith(QLatin1Char('/')) || !url.isValid() || scheme.isEmpty())
        url = FileNameToUrl(QFileInfo(pathOrUrl).absoluteFilePath());
    else if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto") &&
             scheme != QLatin1String("file"))
        return false; // other schemes could start any program registered for them
    return QDesktopServices::openUrl(url);
}

} // namespace platform
