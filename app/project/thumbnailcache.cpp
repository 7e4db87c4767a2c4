#include "app/project/thumbnailcache.h"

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

bool IsCacheDamage(const common::ESQLite3& Error) {
    const int primary = Error.ErrorCode() & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

QString MoveAsideDamaged(const QString& FileName) {
    const std::string path = QFile::encodeName(FileName).toStdString();
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate =
            FileName + QStringLiteral(".damaged") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (RenameNoReplace(path, QFile::encodeName(candidate).toStdString())) {
            // A journal left beside the file belongs to it: played into the new file it would
            // bring the damaged pages back.
            RenameNoReplace(path + "-journal", QFile::encodeName(candidate + QStringLiteral("-journal")).toStdString());
            return candidate;
        }
        if (errno == ENOENT) return {};
        if (errno != EEXIST) break;
    }
    throw platform::Exception("Cannot move the damaged file \"" + path + "\" aside: " +
                              platform::SystemErrorMessage(errno));
}

TThumbnailCache::TThumbnailCache(const QString& FileName)
    : TxSQLiteDatabase(FileName), FLink(std::make_shared<TThumbnailCacheLink>(TThumbnailCacheLink{this})) {}

TThumbnailCache::~TThumbnailCache() {
    std::lock_guard guard(Lock());
    FLink->Cache = nullptr;
    Close();
}

std::recursive_mutex& TThumbnailCache::Lock() {
    static std::recursive_mutex lock;
    return lock;
}

void TThumbnailCache::Connect() {
    MakePrivateFile(DatabaseName());
    CreateDatabase();
    // The process keeps the file locked for its whole run. The page cache is bounded: the pictures
    // a list shows are held decoded by the thumbnail pool, so the cache needs the index and the
    // pages in use, not every page written (a full cache would grow with the file). No waiting
    // for the disk on commit, which at worst costs decoding some pictures again.
    Execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
    Execute(QStringLiteral("PRAGMA cache_size=-16384"));
    Execute(QStringLiteral("PRAGMA synchronous=OFF"));
    // Reading the schema takes the lock kept for the run and finds a damaged header or schema
    // now; it reads the first pages only, never the whole file, so start-up does not grow with
    // the cache. Damage further in shows where a statement meets it.
    Execute(QStringLiteral("select count(*) from sqlite_master"));
}

void TThumbnailCache::Renew(uint64_t SeenGeneration, const std::exception& Cause) {
    std::lock_guard guard(Lock());
    if (FGeneration != SeenGeneration) return;  // another thread has made the file anew already
    qWarning("%s", Cause.what());
    // Statements still prepared on the old connection keep it (and the file moved aside) open
    // until their owners let them go; the new generation tells them to prepare again.
    Close();
    ++FGeneration;
    const QString keptAs = MoveAsideDamaged(DatabaseName());
    if (!keptAs.isEmpty()) qWarning("The damaged thumbnail cache is kept as \"%s\"", qPrintable(keptAs));
    Connect();
    for (int height : FHeights) {
        ExecuteTableStatements(height);
        if (FMaxRowId > 0) {
            common::TxSQLiteStatement seq =
                Prepare16(QStringLiteral("insert into sqlite_sequence(name, seq) values(?, ?)"));
            seq.Bind_Str16(1, QStringLiteral("images%1").arg(height));
            seq.Bind_Int(2, FMaxRowId);
            seq.Step();
        }
    }
}

void TThumbnailCache::ExecuteTableStatements(int Height) {
    // The height is a number, so the table name cannot carry anything else into the statement.
    Execute(QStringLiteral("create table if not exists images%1( id integer primary key autoincrement,path "
                           "nvarchar(1024) collate UTF16,fsize integer,thumb blob,state integer,mtime integer)")
                .arg(Height));
    Execute(QStringLiteral("create unique index if not exists idxImages%1 on images%1(path,fsize)").arg(Height));
    // A table written before the file's write time was kept gets the column; its rows have none,
    // match no lookup and are made again as their files are shown.
    bool hasWriteTime = false;
    {
        common::TxSQLiteStatement column = Prepare16(
            QStringLiteral("select count(*) from pragma_table_info('images%1') where name='mtime'").arg(Height));
        hasWriteTime = column.Step() && column.Column_Int(0) > 0;
    }
    if (!hasWriteTime) Execute(QStringLiteral("alter table images%1 add column mtime integer").arg(Height));
}

void TThumbnailCache::CreateImageTable(int Height) {
    WithRenewal([&] {
        ExecuteTableStatements(Height);
        FHeights.insert(Height);
    });
}

void TThumbnailCache::NoteRowId(int64_t Id) {
    std::lock_guard guard(Lock());
    if (Id > FMaxRowId) FMaxRowId = Id;
}

std::unique_ptr<TThumbnailCache> OpenThumbnailCache(const QString& FileName) {
    auto cache = std::make_unique<TThumbnailCache>(FileName);
    try {
        cache->Connect();
    } catch (const common::ESQLite3& e) {
        if (!IsCacheDamage(e)) throw;
        // The connection is closed by now (SQLite has already dealt with any journal of the file).
        cache->Renew(cache->Generation(), e);
    }
    return cache;
}

} // namespace app
