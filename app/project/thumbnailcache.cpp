#include "app/project/thumbnailcache.h"

#include "Common/sqlitedb.h"
#include "platform/rtl/exception.h"

#include <QFile>
#include <QtGlobal>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

// The file is not a database, or a database that fails its check.
class EDamagedCache : public platform::Exception {
public:
    using Exception::Exception;
};

bool IsDamage(int errorCode) {
    const int primary = errorCode & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// The cache holds pictures of the user's files: private to the user, like the settings file.
// SQLite gives its journal the permissions of the database file.
void MakePrivateFile(const QString& FileName) {
    const std::string path = QFile::encodeName(FileName).toStdString();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) return;  // SQLite reports why it cannot open the file
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

std::unique_ptr<common::TxSQLiteDatabase> Connect(const QString& FileName) {
    MakePrivateFile(FileName);
    auto db = std::make_unique<common::TxSQLiteDatabase>(FileName);
    db->CreateDatabase();
    // The process keeps the file locked for its whole run; a page cache of 400000 pages; no waiting
    // for the disk on commit, which at worst costs decoding some pictures again.
    db->Execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
    db->Execute(QStringLiteral("PRAGMA cache_size=400000"));
    db->Execute(QStringLiteral("PRAGMA synchronous=OFF"));
    common::TxSQLiteStatement check = db->Prepare16(QStringLiteral("PRAGMA quick_check(1)"));
    const QString verdict = check.Step() ? check.Column_Str16(0) : QString();
    if (verdict != QLatin1String("ok"))
        throw EDamagedCache("Thumbnail cache \"" + FileName.toStdString() + "\" fails its check: " + verdict.toStdString());
    return db;
}

// Renames without replacing anything; false with errno EEXIST when To exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: our own folder, so a check before the rename is enough.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

QString MoveAsideDamaged(const QString& FileName) {
    const std::string path = QFile::encodeName(FileName).toStdString();
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate =
            FileName + QStringLiteral(".damaged") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (RenameNoReplace(path, QFile::encodeName(candidate).toStdString())) return candidate;
        if (errno == ENOENT) return {};
        if (errno != EEXIST) break;
    }
    throw platform::Exception("Cannot move the damaged file \"" + path + "\" aside: " +
                              platform::SystemErrorMessage(errno));
}

std::unique_ptr<common::TxSQLiteDatabase> OpenThumbnailCache(const QString& FileName) {
    try {
        return Connect(FileName);
    } catch (const common::ESQLite3& e) {
        if (!IsDamage(e.ErrorCode())) throw;
        qWarning("%s", e.what());
    } catch (const EDamagedCache& e) {
        qWarning("%s", e.what());
    }
    // The connection is closed by now (SQLite has already dealt with any journal of the file).
    const QString keptAs = MoveAsideDamaged(FileName);
    if (!keptAs.isEmpty()) qWarning("The damaged thumbnail cache is kept as \"%s\"", qPrintable(keptAs));
    return Connect(FileName);
}

} // namespace app
