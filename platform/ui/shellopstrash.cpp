#include "platform/ui/shellopstrash.h"

#include "platform/rtl/filenamecodec.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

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

bool IsOwnFolder(const TBytes& folder) {
    struct stat st;
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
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

// "name", "name (2).ext", "name (3).ext"...
TBytes Numbered(const TBytes& name, int n) {
    if (n == 1) return name;
    const qsizetype dot = name.lastIndexOf('.');
    const TBytes number = " (" + TBytes::number(n) + ')';
    return dot <= 0 ? name + number : name.left(dot) + number + name.mid(dot);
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

bool MoveToTrash(const QString& path) {
    TBytes given = EncodeFileName(path);
    while (given.size() > 1 && given.endsWith('/')) given.chop(1);  // a folder as the list names it
    const qsizetype slash = given.lastIndexOf('/');
    const TBytes name = given.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") return false;
    // The entry's folder with its links resolved; the entry itself stays as it is (a link is
    // trashed as a link).
    char* resolved = ::realpath(slash < 0 ? "." : slash == 0 ? "/" : given.left(slash).constData(), nullptr);
    if (!resolved) return false;
    const TBytes folder(resolved);
    std::free(resolved);
    const TBytes source = (folder == "/" ? TBytes() : folder) + '/' + name;
    const dev_t device = DeviceOf(source, /*Follow=*/false);
    if (device == dev_t(-1)) return false;

    // The home trash when it is on the entry's file system (its nearest existing folder decides).
    TBytes trash = HomeTrash();
    TBytes existing = trash;
    while (existing != "/" && DeviceOf(existing) == dev_t(-1)) existing = ParentOf(existing);
    TBytes recordedPath = source;
    if (DeviceOf(existing) == device) {
        if (!MakeParents(trash) || !MakeTrash(trash)) return false;
    } else {
        const TBytes top = TopOf(folder, device);
        trash = TopTrash(top);
        if (trash.isEmpty()) return false;
        recordedPath = source.mid(top == "/" ? 1 : top.size() + 1);  // relative to the top
    }

    const TBytes record = "[Trash Info]\nPath=" + recordedPath.toPercentEncoding("/") + "\nDeletionDate=" +
                          QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
                          '\n';
    for (int n = 1; n <= 10000; ++n) {
        const TBytes trashedName = Numbered(name, n);
        const TBytes info = trash + "/info/" + trashedName + ".trashinfo";
        const TBytes target = trash + "/files/" + trashedName;
        // The record claims the name: made only when no other holds it.
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = WriteAll(fd, record);
        bool taken = false;  // an entry of that name stands in the trash without a record
        if (::close(fd) == 0 && written) {
            if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
            taken = errno == EEXIST;
            if (errno == EINVAL || errno == ENOSYS) {  // a file system without the flag
                struct stat st;
                taken = ::lstat(target.constData(), &st) == 0;
                if (!taken && ::rename(source.constData(), target.constData()) == 0) return true;
            }
        }
        ::unlink(info.constData());
        if (!taken) return false;
    }
    return false;
}

} // namespace platform
