#pragma once
// The program's database connection over SQLite 3: open or create a file, run SQL text, prepare
// statements with positional parameters, deferred transactions and named savepoints. Every opening
// registers the collation "UTF16", which orders text by UTF-16 code units: paths on this system are
// case-sensitive, so two names that differ in case are different, whatever the locale.
// The connection has no lock of its own: its users serialise access.
#include "platform/rtl/exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace common {

// SQLite's error, with its result code. Errors about the database file itself (missing, not a
// database, damaged, unreadable) name the file in the message.
class ESQLite3 : public platform::Exception {
public:
    ESQLite3(int errorCode, const QString& message);
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

enum class TTransactionType { ttDeferred, ttImmediate, ttExclusive };

// One prepared statement. Parameters are numbered from 1, columns from 0. Values are always bound,
// never written into the SQL text.
class TxSQLiteStatement {
public:
    TxSQLiteStatement(TxSQLiteStatement&& other) noexcept;
    TxSQLiteStatement& operator=(TxSQLiteStatement&& other) noexcept;
    TxSQLiteStatement(const TxSQLiteStatement&) = delete;
    TxSQLiteStatement& operator=(const TxSQLiteStatement&) = delete;
    ~TxSQLiteStatement();

    void Bind_Int(int index, int64_t value);
    void Bind_Str16(int index, const QString& value);
    void Bind_Blob(int index, const QByteArray& value);
    void Bind_Null(int index);
    void Clear_Bindings();

    // True when a row is ready to be read; false when the statement has run to its end.
    bool Step();
    // Makes the statement ready to run again; its bindings stay.
    void Reset();

    int Column_Count() const;
    bool Column_IsNull(int index) const;
    int64_t Column_Int(int index) const;
    QByteArray Column_Blob(int index) const;
    QString Column_Str16(int index) const;

private:
    friend class TxSQLiteDatabase;
    TxSQLiteStatement(sqlite3* db, sqlite3_stmt* stmt) : FDb(db), FStmt(stmt) {}
    void Check(int rc) const;

    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
};

class TxSQLiteDatabase {
public:
    TxSQLiteDatabase() = default;
    explicit TxSQLiteDatabase(const QString& DatabaseName) : FDatabaseName(DatabaseName) {}
    TxSQLiteDatabase(const TxSQLiteDatabase&) = delete;
    TxSQLiteDatabase& operator=(const TxSQLiteDatabase&) = delete;
    virtual ~TxSQLiteDatabase();

    const QString& DatabaseName() const { return FDatabaseName; }
    // Only while not connected.
    void SetDatabaseName(const QString& Name);

    // Opens the file, creating an empty database when it is missing.
    void CreateDatabase();
    // Opens an existing file. A missing file, or one that is not an SQLite database, raises ESQLite3.
    void Open();
    void Close();
    bool Connected() const { return FHandle != nullptr; }
    sqlite3* Handle() const { return FHandle; }

    // Runs every statement of a text, each to its end.
    void Execute(const QString& SQL);
    TxSQLiteStatement Prepare16(const QString& SQL);
    int64_t LastInsertRowID() const;

    // A deferred transaction; "begin transaction" goes to the query history when there is one.
    void StartTransaction();
    void StartTransaction(TTransactionType Type);
    void Commit();
    // "end transaction" goes to the query history when there is one.
    void CommitTran();
    void Rollback();

    // Savepoints may nest, inside or outside a transaction. The name is always sent quoted, so any
    // text names a savepoint and none can change the statement.
    void Savepoint(const QString& Name);
    // Ends the savepoint, keeping its changes.
    void Release(const QString& Name);
    // Undoes the changes since the savepoint; the savepoint stays open.
    void RollbackSavepoint(const QString& Name);

protected:
    // Runs right after a connection has been opened, before any statement: registers "UTF16".
    virtual void InitializeConnection();

private:
    void DoOpen(bool create);
    [[noreturn]] void RaiseLastError(int rc) const;

    QString FDatabaseName;
    sqlite3* FHandle = nullptr;
};

// The raw comparison behind the collation "UTF16": two UTF-16LE texts by code units; -1, 0 or 1.
int CompareUtf16Exact(const void* a, int aBytes, const void* b, int bBytes);

} // namespace common
