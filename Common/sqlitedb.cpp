/*
 * Wraps SQLite's C interface so that failures surface as ESQLite3 and handles are released by
 * destructors. A database opens its file, registers the collation, and then runs SQL text directly
 * or hands out prepared statements, which borrow its connection. A statement goes through bind,
 * step, column reads and reset before it is bound again. Transactions and savepoints are plain SQL
 * sent through Execute, so they share its checks and errors.
 */
#include "Common/sqlitedb.h"

#include "Common/queryhistory.h"

#include <QFile>

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace common {

namespace {

bool IsFileError(int rc) {
    // The low byte holds the primary result code; extended codes add detail above it.
    // SQLITE_IOERR_READ is 266, and 266 & 0xff gives 10, which is SQLITE_IOERR.
    switch (rc & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

// SQLite's message for the connection's last error; file errors get the file's name.
ESQLite3 MakeError(sqlite3* db, int rc, const QString& fileName) {
    // The connection keeps only its latest error, so this has to run before another SQLite call on
    // it. Without a connection the text comes from the code alone.
    QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (IsFileError(rc)) message += QStringLiteral(" (database \"%1\")").arg(fileName);
    return ESQLite3(rc, message);
}

// A statement knows only its connection, so the file name for its errors is asked from SQLite. A
// moved-from statement has no connection and gives an empty name.
QString FileNameOf(sqlite3* db) {
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

// Sends a name to SQL as a quoted identifier: a double quote inside it is doubled.
QString QuotedIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// SQLite passes each length before its pointer, while CompareUtf16Exact takes the pointer first.
int Utf16Collation(void*, int aBytes, const void* a, int bBytes, const void* b) {
    return CompareUtf16Exact(a, aBytes, b, bBytes);
}

} // namespace

ESQLite3::ESQLite3(int errorCode, const QString& message)
    : platform::Exception(message.toStdString()), FErrorCode(errorCode) {}

// Units are assembled from bytes, low byte first, so the buffers need no alignment and the result
// does not depend on the machine's byte order. A plain byte comparison would order differently:
// U+0100 is stored as 00 01 and U+00FF as FF 00, yet 0x00FF must come first. When one text is a
// prefix of the other, the shorter comes first.
int CompareUtf16Exact(const void* a, int aBytes, const void* b, int bBytes) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    const int na = aBytes / 2, nb = bBytes / 2;
    const int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        const unsigned ua = pa[2 * i] | (pa[2 * i + 1] << 8);
        const unsigned ub = pb[2 * i] | (pb[2 * i + 1] << 8);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// ---- TxSQLiteStatement -------------------------------------------------------------------------

TxSQLiteStatement::TxSQLiteStatement(TxSQLiteStatement&& other) noexcept
    : FDb(std::exchange(other.FDb, nullptr)), FStmt(std::exchange(other.FStmt, nullptr)) {}

TxSQLiteStatement& TxSQLiteStatement::operator=(TxSQLiteStatement&& other) noexcept {
    // Without this test a self-move would finalize the statement and then keep the dead pointer.
    if (this != &other) {
        sqlite3_finalize(FStmt);
        FDb = std::exchange(other.FDb, nullptr);
        FStmt = std::exchange(other.FStmt, nullptr);
    }
    return *this;
}

TxSQLiteStatement::~TxSQLiteStatement() { sqlite3_finalize(FStmt); }

// SQLite refuses a bind with SQLITE_MISUSE while a statement is between its first Step and Reset,
// so binding too early ends up here as an exception.
void TxSQLiteStatement::Check(int rc) const {
    if (rc != SQLITE_OK) throw MakeError(FDb, rc, FileNameOf(FDb));
}

void TxSQLiteStatement::Bind_Int(int index, int64_t value) { Check(sqlite3_bind_int64(FStmt, index, value)); }

void TxSQLiteStatement::Bind_Str16(int index, const QString& value) {
    // The length is in bytes, two for each code unit. SQLITE_TRANSIENT makes SQLite take its own
    // copy, so the caller's string may go away before Step.
    Check(sqlite3_bind_text16(FStmt, index, value.utf16(), static_cast<int>(value.size() * 2), SQLITE_TRANSIENT));
}

void TxSQLiteStatement::Bind_Blob(int index, const QByteArray& value) {
    // A null pointer would bind NULL; an empty blob stays an empty blob.
    Check(sqlite3_bind_blob64(FStmt, index, value.constData(), static_cast<sqlite3_uint64>(value.size()),
                              SQLITE_TRANSIENT));
}

void TxSQLiteStatement::Bind_Null(int index) { Check(sqlite3_bind_null(FStmt, index)); }

// Sets every parameter to NULL. Reset alone keeps the old values, so a reused statement that binds
// fewer parameters would otherwise run with leftovers.
void TxSQLiteStatement::Clear_Bindings() { Check(sqlite3_clear_bindings(FStmt)); }

bool TxSQLiteStatement::Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw MakeError(FDb, rc, FileNameOf(FDb));
}

void TxSQLiteStatement::Reset() {
    // sqlite3_reset repeats the error of the last step, which Step has reported already.
    sqlite3_reset(FStmt);
}

int TxSQLiteStatement::Column_Count() const { return sqlite3_column_count(FStmt); }

// Ask this before reading the column as another type: SQLite leaves the type undefined once a
// value has been converted.
bool TxSQLiteStatement::Column_IsNull(int index) const { return sqlite3_column_type(FStmt, index) == SQLITE_NULL; }

int64_t TxSQLiteStatement::Column_Int(int index) const { return sqlite3_column_int64(FStmt, index); }

// The pointer is fetched before the size, as SQLite advises, because fetching may convert the
// value. The bytes are copied, since SQLite's buffer lasts only until the next step, reset or
// conversion. NULL and an empty blob both come back empty; Column_IsNull tells them apart.
QByteArray TxSQLiteStatement::Column_Blob(int index) const {
    const void* data = sqlite3_column_blob(FStmt, index);
    const int size = sqlite3_column_bytes(FStmt, index);
    return data && size > 0 ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

QString TxSQLiteStatement::Column_Str16(int index) const {
    const void* data = sqlite3_column_text16(FStmt, index);
    // Asked after the text, so that it counts the bytes of the UTF-16 form. 10 bytes make 5 code
    // units.
    const int bytes = sqlite3_column_bytes16(FStmt, index);
    return data ? QString::fromUtf16(static_cast<const char16_t*>(data), bytes / 2) : QString();
}

// ---- TxSQLiteDatabase --------------------------------------------------------------------------

TxSQLiteDatabase::~TxSQLiteDatabase() { Close(); }

void TxSQLiteDatabase::SetDatabaseName(const QString& Name) {
    // Errors of the open connection are reported under FDatabaseName, so the name must keep
    // matching the handle.
    if (Connected()) throw ESQLite3(SQLITE_MISUSE, QStringLiteral("Cannot change the database of an open connection"));
    FDatabaseName = Name;
}

void TxSQLiteDatabase::CreateDatabase() { DoOpen(true); }

void TxSQLiteDatabase::Open() { DoOpen(false); }

void TxSQLiteDatabase::DoOpen(bool create) {
    Close();
    QByteArray path = QFile::encodeName(FDatabaseName);
    // SQLite reads a name starting with "file:" as a URI with options; a plain path never is one.
    if (path.startsWith("file:")) path.prepend("./");
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message is built first because it belongs to the handle. SQLite usually returns a
        // handle even when opening fails, and that handle still has to be closed.
        const QString message = QStringLiteral("Cannot open database \"%1\". %2")
                                    .arg(FDatabaseName, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_close_v2(db);
        throw ESQLite3(rc, message);
    }
    // Set before the setup steps, which work through FHandle. If one of them throws, Close clears
    // it again and Connected stays false.
    FHandle = db;
    try {
        InitializeConnection();
        // Opening reads nothing yet; reading the schema now makes a file that is no database, or
        // whose header is damaged, fail here rather than at the first statement.
        Execute(QStringLiteral("PRAGMA schema_version"));
    } catch (...) {
        Close();
        throw;
    }
}

void TxSQLiteDatabase::InitializeConnection() {
    // A statement that names the collation "UTF16" fails on a connection where it is not
    // registered, so an override has to call this version to keep it.
    const int rc = sqlite3_create_collation(FHandle, "UTF16", SQLITE_UTF16LE, nullptr, Utf16Collation);
    if (rc != SQLITE_OK) RaiseLastError(rc);
}

void TxSQLiteDatabase::Close() {
    // close_v2 waits for statements that are still alive before it lets the connection go.
    if (FHandle) sqlite3_close_v2(std::exchange(FHandle, nullptr));
}

void TxSQLiteDatabase::RaiseLastError(int rc) const { throw MakeError(FHandle, rc, FDatabaseName); }

// Statements run one after another, and rows they return are discarded. If one fails, the later
// ones are not run and the earlier ones keep their effect unless a surrounding transaction is
// rolled back.
void TxSQLiteDatabase::Execute(const QString& SQL) {
    if (!FHandle) throw ESQLite3(SQLITE_MISUSE, QStringLiteral("Database is not open"));
    const QByteArray text = SQL.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* start = tail;
        // Compiles only the first statement and moves tail past it. For "BEGIN; COMMIT" the first
        // pass handles "BEGIN;" and the second starts at " COMMIT".
        int rc = sqlite3_prepare_v2(FHandle, start, static_cast<int>(end - start), &stmt, &tail);
        if (rc != SQLITE_OK) RaiseLastError(rc);
        if (!stmt) {
            if (tail <= start) break;  // a NUL character ends the text
            continue;                  // blanks or a comment
        }
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            // The error is captured before the statement is finalized, while the connection still
            // describes this failure. Finalizing comes before the throw, or the statement would
            // leak.
            const ESQLite3 error = MakeError(FHandle, rc, FDatabaseName);
            sqlite3_finalize(stmt);
            throw error;
        }
        sqlite3_finalize(stmt);
    }
}

TxSQLiteStatement TxSQLiteDatabase::Prepare16(const QString& SQL) {
    if (!FHandle) throw ESQLite3(SQLITE_MISUSE, QStringLiteral("Database is not open"));
    sqlite3_stmt* stmt = nullptr;
    // The tail is not requested, so only the first statement of the text is compiled and the rest
    // is ignored.
    const int rc = sqlite3_prepare16_v2(FHandle, SQL.utf16(), static_cast<int>(SQL.size() * 2), &stmt, nullptr);
    if (rc != SQLITE_OK) RaiseLastError(rc);
    if (!stmt) throw ESQLite3(SQLITE_MISUSE, QStringLiteral("No statement in the SQL text"));
    return TxSQLiteStatement(FHandle, stmt);
}

// Belongs to the connection, not to a statement, so read it before the next insert.
int64_t TxSQLiteDatabase::LastInsertRowID() const { return FHandle ? sqlite3_last_insert_rowid(FHandle) : 0; }

void TxSQLiteDatabase::StartTransaction() {
    // Recorded before SQLite is asked, so the entry appears even when BEGIN fails. The overload
    // with a type records nothing.
    if (QueryHistory) QueryHistory->Add(QStringLiteral("begin transaction"), QString());
    StartTransaction(TTransactionType::ttDeferred);
}

void TxSQLiteDatabase::StartTransaction(TTransactionType Type) {
    // Deferred takes no lock until the first access, immediate reserves the right to write at
    // once, and exclusive also keeps readers out except in WAL mode.
    switch (Type) {
    case TTransactionType::ttDeferred: Execute(QStringLiteral("BEGIN DEFERRED TRANSACTION")); break;
    case TTransactionType::ttImmediate: Execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION")); break;
    case TTransactionType::ttExclusive: Execute(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION")); break;
    }
}

void TxSQLiteDatabase::Commit() { CommitTran(); }

void TxSQLiteDatabase::CommitTran() {
    if (QueryHistory) QueryHistory->Add(QStringLiteral("end transaction"), QString());
    // A commit refused as busy leaves the transaction open, so it can be tried again or rolled
    // back.
    Execute(QStringLiteral("COMMIT TRANSACTION"));
}

// Raises ESQLite3 when no transaction is active, which can happen after SQLite has rolled back by
// itself, for example on a full disk.
void TxSQLiteDatabase::Rollback() { Execute(QStringLiteral("ROLLBACK TRANSACTION")); }

void TxSQLiteDatabase::Savepoint(const QString& Name) {
    // The name a"b is sent as "a""b". When names repeat, SQLite uses the most recent savepoint
    // that matches.
    Execute(QStringLiteral("savepoint ") + QuotedIdentifier(Name));
}

void TxSQLiteDatabase::Release(const QString& Name) {
    // Savepoints opened after this one end with it. Releasing the outermost one outside a
    // transaction commits.
    Execute(QStringLiteral("release savepoint ") + QuotedIdentifier(Name));
}

void TxSQLiteDatabase::RollbackSavepoint(const QString& Name) {
    // Later savepoints are dropped, but this one still needs a Release.
    Execute(QStringLiteral("rollback transaction to savepoint ") + QuotedIdentifier(Name));
}

} // namespace common
