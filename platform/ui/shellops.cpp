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

#include "platform/rtl/atomicstream.h"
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

// The reasons go into the message the user sees: in the user's language.
QString NotRegular() { return GetText(QStringLiteral("Not a regular file (a pipe, socket or device): skipped")); }
QString NoSuchEntry() { return GetText(QStringLiteral("No such file or folder")); }
QString NameTaken() { return GetText(QStringLiteral("A file of that name exists at the destination")); }
QString NotFlushed() { return GetText(QStringLiteral("The copy could not be flushed to the disk; the original was kept")); }
// A failure at the destination (errno): the reason names what could not be written there, so that
// the line of the source it stands on does not read as the source's fault.
QString TargetError(const QString& target) {
    const QString reason = SystemError();
    return GetText(QStringLiteral("Cannot write \"%1\": %2")).arg(target, reason);
}
const QString kCancelled = QStringLiteral("Cancelled");  // a stop asked for: never shown

class Operation {
public:
    Operation(Mode mode, TConfirmReplace confirm, TShellCancel cancel)
        : mode_(mode), confirm_(std::move(confirm)), cancel_(std::move(cancel)) {}

    void Run(const QStringList& sources, const QString& destFolder, TShellResult& result) {
        const bool destIsFolder = Examine(destFolder).IsDir;
        for (const QString& source : sources) {
            const qsizetype before = problems_.size();  // this source's lines follow
            bool done = false;
            if (Cancelled())
                cancelled_ = true;
            else if (!destIsFolder)
                Refuse(source, GetText(QStringLiteral("The destination is not a folder")));
            else
                done = TopLevel(source, destFolder);
            if (done) {
                result.Done << source;
                continue;
            }
            result.Failed << source;
            if (problems_.size() == before && !cancelled_ && result.Error.isEmpty())
                result.Error = source + QStringLiteral(": ") + GetText(QStringLiteral("Skipped"));  // a replace declined: no failure
            if (problems_.size() > before && result.Error.isEmpty()) result.Error = problems_[before];
        }
        result.Errors = problems_;
        result.Cancelled = cancelled_;
        result.Entries = entries_;
    }

    // One file to a target that must not exist yet (see ShellCopyFileTo).
    bool CopyFileNoReplace(const QString& source, const QString& target, QString& error) {
        const TEntry to = Examine(target);
        if (to.Exists || to.IsLink) {
            error = NameTaken();
            return false;
        }
        return CopyFile(source, target, error, /*replace=*/false);
    }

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
        error = errno == EEXIST ? NameTaken() : SystemError();
        return false;
    }

    // A move removes its source only once the copy and the name it has in its folder are on the
    // disk.
    bool RemoveMovedSource(const QString& source, const QString& target, QString& error) {
        if (!Durable(target)) {
            error = NotFlushed();
            return false;
        }
        if (RemoveFile(source)) return true;
        error = GetText(QStringLiteral("Copied, but the original could not be removed"));
        return false;
    }

private:
    bool Cancelled() const { return cancel_ && cancel_(); }

    // A failure of an entry already counted.
    void Problem(const QString& path, const QString& reason) {
        if (reason == kCancelled)
            cancelled_ = true;
        else
            problems_ << path + QStringLiteral(": ") + reason;
    }
    // A failure of a source or folder as a whole: an entry of its own.
    void Refuse(const QString& path, const QString& reason) {
        ++entries_;
        Problem(path, reason);
    }

    bool TopLevel(const QString& source, const QString& destFolder) {
        const TEntry from = Examine(source);
        if (!from.Exists) {
            Refuse(source, NoSuchEntry());
            return false;
        }
        const QFileInfo names(WithoutTrailingSlash(source));  // text only: the name and the absolute path
        const QString dest = QFileInfo(destFolder).absoluteFilePath();
        const QString target = QDir(dest).filePath(names.fileName());
        const QString canonicalSource = CanonicalPath(source);
        const QString canonicalDest = CanonicalPath(dest);
        if (Examine(target).Exists && CanonicalPath(target) == canonicalSource) {
            Refuse(source, GetText(QStringLiteral("The source and the destination are the same")));
            return false;
        }
        if (from.IsDir && IsInside(canonicalDest, canonicalSource)) {
            Refuse(source, GetText(QStringLiteral("A folder cannot be put inside itself")));
            return false;
        }
        return Entry(names.absoluteFilePath(), target, /*followLink=*/true);
    }

    // One file, link or folder to target. A folder that exists at the target is merged. Each
    // failure is noted with the path it concerns; a declined replace fails without one.
    bool Entry(const QString& source, const QString& target, bool followLink) {
        if (Cancelled()) {
            cancelled_ = true;
            return false;
        }
        const TEntry from = Examine(source);
        const TEntry to = Examine(target);
        const bool isLink = from.IsLink && !followLink;
        if (from.IsDir && !isLink) return Folder(source, target, to);
        ++entries_;
        if (!isLink && !from.IsFile) {
            Problem(source, from.Exists ? NotRegular() : NoSuchEntry());
            return false;
        }
        if (to.Exists || to.IsLink) {
            if (to.IsDir && !to.IsLink) {
                Problem(source, GetText(QStringLiteral("A folder of that name exists at the destination")));
                return false;
            }
            if (!AskReplace(confirm_, source, target)) return false;
        }
        if (mode_ == Mode::Move && Rename(source, target)) return true;
        QString error;
        const bool copied = isLink ? CopyLink(source, target, error) : CopyFile(source, target, error);
        if (copied && mode_ == Mode::Move && !RemoveMovedSource(source, target, error)) {
            Problem(source, error);
            return false;
        }
        if (!copied) Problem(source, error);
        return copied;
    }

    bool Folder(const QString& source, const QString& target, const TEntry& to) {
        if (to.Exists && !(to.IsDir && !to.IsLink)) {
            Refuse(source, NameTaken());
            return false;
        }
        if (mode_ == Mode::Move && !to.Exists && Rename(source, target)) {
            ++entries_;  // moved whole: its contents are not gone through
            return true;
        }
        struct stat st;
        if (::stat(EncodeFileName(source).constData(), &st) != 0) {
            Refuse(source, SystemError());
            return false;
        }
        if (!to.Exists) {
            // Made private, and given the source's mode once its contents are in (a read-only
            // folder could not take them); the umask never opens a private folder to others.
            if (::mkdir(EncodeFileName(target).constData(), S_IRWXU) != 0) {
                Refuse(source, TargetError(target));
                return false;
            }
            // The new folder's own name is on the disk before any source inside it goes.
            if (mode_ == Mode::Move && !Durable(target)) {
                Refuse(source, NotFlushed());
                return false;
            }
        }
        bool all = true;
        for (const QString& name : FolderEntries(source))
            all = Entry(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name, false) && all;
        if (!to.Exists && ::chmod(EncodeFileName(target).constData(), st.st_mode & 07777) != 0) {
            Refuse(source, TargetError(target));
            return false;
        }
        if (all && mode_ == Mode::Move && ::rmdir(EncodeFileName(source).constData()) != 0) {
            Refuse(source, SystemError());
            return false;
        }
        return all;
    }

    // The name in its folder on the disk (the folder synced), and with it what was flushed before
    // the name was given.
    static bool Durable(const QString& path) {
        return SyncFolder(EncodeFileNameStd(QFileInfo(path).absolutePath()));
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
            error = n < 0 ? SystemError() : GetText(QStringLiteral("The link is too long"));
            return false;
        }
        pointsTo.truncate(n);
        if (!pointsTo.startsWith('/'))
            pointsTo = EncodeFileName(QDir::cleanPath(QFileInfo(source).absolutePath() + QLatin1Char('/') + DecodeFileName(pointsTo)));
        RemoveFile(target);
        if (::symlink(pointsTo.constData(), EncodeFileName(target).constData()) == 0) return true;
        error = TargetError(target);
        return false;
    }

    // The copy is written beside the target under a temporary name and renamed over it once
    // complete, so a replaced file is never left half written. It keeps the source's permissions
    // and modification time. A move flushes it before it takes the target's name. Only a regular
    // file is read: the name is opened without waiting (a pipe would block the open) and checked
    // on the descriptor, so nothing put there after an earlier look is read either.
    bool CopyFile(const QString& source, const QString& target, QString& error, bool replace = true) {
        TFd in{::open(EncodeFileName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
        struct stat st;
        if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
            error = SystemError();
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = NotRegular();
            return false;
        }
        QByteArray temporary = EncodeFileName(QFileInfo(target).absolutePath()) + "/.copy-XXXXXX";
        TFd out{::mkostemp(temporary.data(), O_CLOEXEC)};
        if (out.fd < 0) {
            error = TargetError(target);
            return false;
        }
        const auto fail = [&](const QString& reason) {
            error = reason;
            ::unlink(temporary.constData());
            return false;
        };
        static constexpr size_t kBuffer = 256 * 1024;
        const std::unique_ptr<char[]> buffer(new char[kBuffer]);
        for (;;) {
            if (Cancelled()) return fail(kCancelled);
            const ssize_t n = ::read(in.fd, buffer.get(), kBuffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(SystemError());
            if (n == 0) break;
            if (!WriteAll(out.fd, buffer.get(), n)) return fail(TargetError(target));
        }
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::fchmod(out.fd, st.st_mode & 07777) != 0 || ::futimens(out.fd, times) != 0) return fail(TargetError(target));
        if (mode_ == Mode::Move && ::fdatasync(out.fd) != 0) return fail(TargetError(target));
        const int fd = out.fd;
        out.fd = -1;
        if (::close(fd) != 0) return fail(TargetError(target));
        const QString written = DecodeFileName(temporary);
        if (replace ? Rename(written, target) : RenameNoReplace(written, target, error)) return true;
        if (replace) error = TargetError(target);
        ::unlink(temporary.constData());
        return false;
    }

    Mode mode_;
    TConfirmReplace confirm_;
    TShellCancel cancel_;
    QStringList problems_;
    bool cancelled_ = false;
    int entries_ = 0;
};

} // namespace

QString WithoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

TShellResult ShellCopy(const QStringList& sources, const QString& destFolder, TConfirmReplace confirm,
                       TShellCancel cancel) {
    TShellResult result;
    Operation(Mode::Copy, std::move(confirm), std::move(cancel)).Run(sources, destFolder, result);
    return result;
}

TShellResult ShellMove(const QStringList& sources, const QString& destFolder, TConfirmReplace confirm,
                       TShellCancel cancel) {
    TShellResult result;
    Operation(Mode::Move, std::move(confirm), std::move(cancel)).Run(sources, destFolder, result);
    return result;
}

bool ShellCopyFileTo(const QString& source, const QString& target, QString& error, TShellCancel cancel) {
    if (!Examine(source).IsFile) {
        error = Examine(source).Exists ? NotRegular() : GetText(QStringLiteral("No such file"));
        return false;
    }
    return Operation(Mode::Copy, {}, std::move(cancel)).CopyFileNoReplace(source, target, error);
}

bool ShellMoveFileTo(const QString& source, const QString& target, QString& error, TShellCancel cancel) {
    if (!Examine(source).IsFile) {
        error = Examine(source).Exists ? NotRegular() : GetText(QStringLiteral("No such file"));
        return false;
    }
    if (Operation::RenameNoReplace(source, target, error)) return true;
    if (!error.isEmpty()) return false;
    Operation move(Mode::Move, {}, std::move(cancel));
    return move.CopyFileNoReplace(source, target, error) && move.RemoveMovedSource(source, target, error);
}

TShellResult ShellDelete(const QStringList& paths) {
    TShellResult result;
    for (const QString& path : paths) {
        const TEntry entry = Examine(path);
        const bool there = entry.Exists || entry.IsLink;
        QString reason;
        if (there && MoveToTrash(path, &reason)) {
            result.Done << path;
        } else {
            result.Failed << path;
            if (!there) reason = NoSuchEntry();
            result.Errors << path + QStringLiteral(": ") + reason;
            if (result.Error.isEmpty()) result.Error = result.Errors.last();
        }
    }
    return result;
}

QString ShortenLongRuns(const QString& text) {
    // A message box wraps its text at spaces: a run longer than a line (a name of 255 bytes, a deep
    // path without spaces) keeps its start and its end.
    constexpr qsizetype kLongest = 72, kHead = 40;
    QString line;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace()) continue;
        QStringView run = QStringView(text).mid(start, i - start);
        if (run.size() > kLongest) {
            // Never between the halves of a character outside the basic plane.
            qsizetype head = kHead, tail = run.size() - (kLongest - kHead - 1);
            if (run.at(head).isLowSurrogate()) --head;
            if (run.at(tail).isLowSurrogate()) ++tail;
            line += run.left(head);
            line += QChar(0x2026);
            line += run.mid(tail);
        } else {
            line += run;
        }
        if (i < text.size()) line += text.at(i);
        start = i + 1;
    }
    return line;
}

QString ShellDeleteFailureText(const TShellResult& result, qsizetype total) {
    const auto failed = result.Failed.size();
    const QString counted = NGetText(QStringLiteral("%1 file of %2 could not be moved to the trash."),
                                     QStringLiteral("%1 files of %2 could not be moved to the trash."), uint64_t(failed))
                                .arg(failed)
                                .arg(total);
    return counted + u'\n' + ShortenLongRuns(result.Error);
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
