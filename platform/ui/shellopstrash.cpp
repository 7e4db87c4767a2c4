#include "platform/ui/shellopstrash.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/gettext.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The whole trash works on the names' bytes: a name that is no UTF-8 keeps them.
using TBytes = QByteArray;

// False with errno set: ENOTDIR for another entry there, EACCES for another user's folder.
bool IsOwnFolder(const TBytes& folder) {
    struct stat st;
    if (::lstat(folder.constData(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) return true;
    errno = S_ISDIR(st.st_mode) ? EACCES : ENOTDIR;
    return false;
}

// Makes a private folder when it is missing; true when a folder of this user stands there.
bool MakeFolder(const TBytes& folder) {
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return false;
    return IsOwnFolder(folder);
}

bool MakeTrash(const TBytes& trash) {
    return MakeFolder(trash) && MakeFolder(trash + "/files") && MakeFolder(trash + "/info");
}

// The file system of an entry (a link's own) or, with Follow, of what it leads to.
dev_t DeviceOf(const TBytes& path, bool Follow = true) {
    struct stat st;
    return (Follow ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) == 0 ? st.st_dev : dev_t(-1);
}

TBytes ParentOf(const TBytes& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? TBytes("/") : path.left(slash);
}

// The folders above path, made when missing (the data folder of a fresh account).
bool MakeParents(const TBytes& path) {
    const TBytes parent = ParentOf(path);
    if (parent == "/" || ::mkdir(parent.constData(), 0700) == 0 || errno == EEXIST) return true;
    return errno == ENOENT && MakeParents(parent) && (::mkdir(parent.constData(), 0700) == 0 || errno == EEXIST);
}

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash; its parent folders are made when missing.
TBytes HomeTrash() {
    TBytes data = qgetenv("XDG_DATA_HOME");
    if (!data.startsWith('/')) data = qgetenv("HOME") + "/.local/share";
    return data + "/Trash";
}

// The top folder of the file system that holds folder (canonical): the highest on its device.
TBytes TopOf(TBytes folder, dev_t device) {
    while (folder != "/") {
        const TBytes parent = ParentOf(folder);
        if (DeviceOf(parent) != device) break;
        folder = parent;
    }
    return folder;
}

// The trash at the top of another file system: a ".Trash" that the administrator made (a sticky
// folder, no link) holds one per user; otherwise the user's own ".Trash-<uid>".
TBytes TopTrash(const TBytes& top) {
    const TBytes uid = TBytes::number(::geteuid());
    const TBytes base = top == "/" ? TBytes() : top;
    struct stat st;
    const TBytes shared = base + "/.Trash";
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        MakeTrash(shared + '/' + uid))
        return shared + '/' + uid;
    const TBytes own = base + "/.Trash-" + uid;
    return MakeTrash(own) ? own : TBytes();
}

constexpr char kRecordEnd[] = ".trashinfo";
constexpr qsizetype kRecordEndSize = qsizetype(sizeof kRecordEnd) - 1;

// The longest name the folder takes (255 bytes on most file systems).
qsizetype NameLimit(const TBytes& folder) {
    const long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return limit > kRecordEndSize + 16 ? qsizetype(limit) : 255;
}

// The entry's name in the trash: "name", "name (2).ext", "name (3).ext"... shortened where its record's
// name would pass limit bytes. The part before the extension is cut, never inside a character of
// UTF-8; the extension and the number stay.
TBytes TrashedName(const TBytes& name, int n, qsizetype limit) {
    const qsizetype dot = name.lastIndexOf('.');
    TBytes extension = dot <= 0 ? TBytes() : name.mid(dot);
    const TBytes number = n == 1 ? TBytes() : " (" + TBytes::number(n) + ')';
    const qsizetype room = limit - kRecordEndSize;
    if (name.size() + number.size() <= room) return name.left(name.size() - extension.size()) + number + extension;
    if (extension.size() > room / 4) extension.clear();  // no extension, but the name's last part
    const TBytes stem = name.left(name.size() - extension.size());
    qsizetype keep = std::max<qsizetype>(1, room - extension.size() - number.size());
    // A character of UTF-8 has at most three bytes after its first.
    for (int back = 0; back < 3 && keep > 1 && (uchar(stem.at(keep)) & 0xC0) == 0x80; ++back) --keep;
    return stem.left(keep) + number + extension;
}

// Why trashing failed, for the user. Where the failure lies decides what the user can do.
QString SystemReason(int error) {
    return QString::fromStdString(SystemErrorMessage(error));
}
QString EntryFailure(int error) {
    switch (error) {
    case ENOENT: return GetText(QStringLiteral("No such file or folder"));
    case EACCES:
    case EPERM: return GetText(QStringLiteral("Its folder is write-protected: ask the folder's owner for permission to change it"));
    case EROFS: return GetText(QStringLiteral("The disk it is on is read-only: nothing on it can be moved or deleted"));
    default: return GetText(QStringLiteral("Could not be moved to the trash (%1)")).arg(SystemReason(error));
    }
}
QString TrashFailure(int error, const TBytes& trash) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return GetText(QStringLiteral("The disk is full: free some space and try again"));
    case EROFS: return EntryFailure(error);
    default:
        return GetText(QStringLiteral("No trash could be made or used at \"%1\" (%2): it must be a folder of yours that you may change"))
            .arg(DecodeFileName(trash), SystemReason(error));
    }
}

bool WriteAll(int fd, const TBytes& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

bool MoveToTrash(const QString& path, QString* reason) {
    const auto fail = [reason](const QString& why) {
        if (reason) *reason = why;
        return false;
    };
    TBytes given = EncodeFileName(path);
    while (given.size() > 1 && given.endsWith('/')) given.chop(1);  // a folder as the list names it
    const qsizetype slash = given.lastIndexOf('/');
    const TBytes name = given.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") return fail(EntryFailure(EINVAL));
    // The entry's folder with its links resolved; the entry itself stays as it is (a link is
    // trashed as a link).
    char* resolved = ::realpath(slash < 0 ? "." : slash == 0 ? "/" : given.left(slash).constData(), nullptr);
    if (!resolved) return fail(EntryFailure(errno));
    const TBytes folder(resolved);
    std::free(resolved);
    const TBytes source = (folder == "/" ? TBytes() : folder) + '/' + name;
    const dev_t device = DeviceOf(source, /*Follow=*/false);
    if (device == dev_t(-1)) return fail(EntryFailure(errno));

    // The home trash when it is on the entry's file system (its nearest existing folder decides).
    TBytes trash = HomeTrash();
    TBytes existing = trash;
    while (existing != "/" && DeviceOf(existing) == dev_t(-1)) existing = ParentOf(existing);
    TBytes recordedPath = source;
    if (DeviceOf(existing) == device) {
        if (!MakeParents(trash) || !MakeTrash(trash)) return fail(TrashFailure(errno, trash));
    } else {
        const TBytes top = TopOf(folder, device);
        trash = TopTrash(top);
        if (trash.isEmpty()) return fail(TrashFailure(errno, (top == "/" ? TBytes() : top) + "/.Trash-" + TBytes::number(::geteuid())));
        recordedPath = source.mid(top == "/" ? 1 : top.size() + 1);  // relative to the top
    }

    const TBytes record = "[Trash Info]\nPath=" + recordedPath.toPercentEncoding("/") + "\nDeletionDate=" +
                          QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
                          '\n';
    const qsizetype limit = std::min(NameLimit(trash + "/info"), NameLimit(trash + "/files"));
    for (int n = 1; n <= 10000; ++n) {
        const TBytes trashedName = TrashedName(name, n, limit);
        const TBytes info = trash + "/info/" + trashedName + kRecordEnd;
        const TBytes target = trash + "/files/" + trashedName;
        // The record claims the name: made only when no other holds it.
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(TrashFailure(errno, trash));
        }
        bool written = WriteAll(fd, record);
        int error = written ? 0 : errno != 0 ? errno : ENOSPC;  // a write that takes nothing is a full disk
        if (::close(fd) != 0 && written) written = false, error = errno;
        if (!written) {
            ::unlink(info.constData());
            return fail(TrashFailure(error, trash));
        }
        bool taken = false;  // an entry of that name stands in the trash without a record
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
        error = errno;
        taken = error == EEXIST;
        if (error == EINVAL || error == ENOSYS) {  // a file system without the flag
            struct stat st;
            taken = ::lstat(target.constData(), &st) == 0;
            if (!taken && ::rename(source.constData(), target.constData()) == 0) return true;
            error = errno;
        }
        ::unlink(info.constData());
        if (!taken) return fail(EntryFailure(error));
    }
    return fail(EntryFailure(EEXIST));
}

} // namespace platform
