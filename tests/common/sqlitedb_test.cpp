/*
 * Exercises a SQLite wrapper on database files in a temporary folder: text ordering, savepoints
 * and transactions, binding and reading of values, locking between two connections, and errors for
 * bad files. Several tests let the fixture create names.sqb with its table t, change it through
 * Execute or a prepared statement, and check the result with a query. A prepared statement is
 * bound, stepped and then reset before it is used again; Step returns true while there is a row to
 * read. Failures arrive as ESQLite3 exceptions.
 */
#include "Common/queryhistory.h"
#include "Common/sqlitedb.h"

#include "common/qtprinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace common;

namespace {

// Each test gets its own fixture object and so its own folder, which QTemporaryDir deletes at the
// end. The databases are locals of the test bodies and are destroyed before that.
class SQLiteDatabaseTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // A database holding the table t(name text), filled with the given names.
    void MakeNames(TxSQLiteDatabase& db, std::initializer_list<const char16_t*> names) {
        db.SetDatabaseName(Path("names.sqb"));
        db.CreateDatabase();
        db.Execute(QStringLiteral("create table t(name text)"));
        // One statement serves all rows. Step returns false because the insert yields no row, and
        // SQLite accepts new bindings only after the Reset.
        auto insert = db.Prepare16(QStringLiteral("insert into t(name) values (?)"));
        for (const char16_t* name : names) {
            // Parameters count from 1, while the columns read below count from 0.
            insert.Bind_Str16(1, QString::fromUtf16(name));
            EXPECT_FALSE(insert.Step());
            insert.Reset();
        }
    }

    static QStringList Names(TxSQLiteDatabase& db, const QString& sql) {
        QStringList out;
        auto query = db.Prepare16(sql);
        while (query.Step()) out << query.Column_Str16(0);
        return out;
    }

    static int64_t Count(TxSQLiteDatabase& db) {
        auto query = db.Prepare16(QStringLiteral("select count(*) from t"));
        // count(*) gives one row even for an empty table, so a missing row is a failure.
        EXPECT_TRUE(query.Step());
        return query.Column_Int(0);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SQLiteDatabaseTest, CollationOrdersByCodeUnitsAndSurvivesReopening) {
    {
        // Destroyed at the end of this block, so the queries below run on a new connection. SQLite
        // keeps collations per connection and not in the file, so UTF16 has to be registered again
        // there.
        TxSQLiteDatabase db;
        // U+00FF sorts before U+0100 by code unit, although its little-endian bytes sort after.
        MakeNames(db, {u"cherry", u"apple", u"Banana", u"abc", u"ABC", u"\u0100", u"\u00FF", u"\U0001F600"});
    }
    TxSQLiteDatabase db(Path("names.sqb"));
    db.Open();
    // The emoji is the surrogate pair D83D DE00 and comes last because D83D is above 0100.
    // Capitals precede small letters, which puts Banana before abc.
    EXPECT_EQ(Names(db, QStringLiteral("select name from t order by name collate UTF16")),
              (QStringList{"ABC", "Banana", "abc", "apple", "cherry", QString::fromUtf16(u"\u00FF"), QString::fromUtf16(u"\u0100"),
                           QString::fromUtf16(u"\U0001F600")}));
    // Paths differing only in case are different files.
    EXPECT_EQ(Names(db, QStringLiteral("select name from t where name = 'abc' collate UTF16")), QStringList{"abc"});
    EXPECT_EQ(Names(db, QStringLiteral("select name from t where name = 'ABC' collate UTF16")), QStringList{"ABC"});
}

TEST(SQLiteCollation, ComparesCodeUnitsThenLength) {
    struct Case { std::u16string a, b; int result; };
    // In the last pair FFFF meets D800, the first half of a surrogate pair, and is greater,
    // although U+FFFF is the lower code point.
    for (const Case& c : {Case{u"", u"", 0}, Case{u"a", u"", 1}, Case{u"ab", u"abc", -1}, Case{u"B", u"a", -1},
                          Case{u"\u00FF", u"\u0100", -1}, Case{u"x\uFFFF", u"x\U00010000", 1}}) {
        // Lengths are passed in bytes, two for each unit. The swapped call must give the opposite
        // sign, as a sort order requires.
        EXPECT_EQ(CompareUtf16Exact(c.a.data(), int(c.a.size() * 2), c.b.data(), int(c.b.size() * 2)), c.result);
        EXPECT_EQ(CompareUtf16Exact(c.b.data(), int(c.b.size() * 2), c.a.data(), int(c.a.size() * 2)), -c.result);
    }
}

TEST_F(SQLiteDatabaseTest, SavepointsNestAndRollBack) {
    TxSQLiteDatabase db;
    MakeNames(db, {});
    // Outside a transaction a savepoint opens one itself. Without the Release below it would stay
    // open and StartTransaction would fail.
    db.Savepoint(QStringLiteral("sp1"));
    db.Execute(QStringLiteral("insert into t values ('a')"));
    db.RollbackSavepoint(QStringLiteral("sp1"));
    EXPECT_EQ(Count(db), 0);
    db.Release(QStringLiteral("sp1"));  // rolling back kept it open

    db.StartTransaction();
    db.Execute(QStringLiteral("insert into t values ('outer')"));
    db.Savepoint(QStringLiteral("inner"));
    db.Execute(QStringLiteral("insert into t values ('inner')"));
    db.Savepoint(QStringLiteral("deepest"));
    db.Execute(QStringLiteral("insert into t values ('deepest')"));
    db.RollbackSavepoint(QStringLiteral("inner"));  // undoes both nested ones
    EXPECT_EQ(Names(db, QStringLiteral("select name from t")), QStringList{"outer"});
    db.Execute(QStringLiteral("insert into t values ('again')"));
    db.Release(QStringLiteral("inner"));
    db.Commit();
    EXPECT_EQ(Names(db, QStringLiteral("select name from t order by rowid")), (QStringList{"outer", "again"}));

    db.StartTransaction();
    db.Execute(QStringLiteral("insert into t values ('dropped')"));
    db.Rollback();
    EXPECT_EQ(Count(db), 2);

    try {
        // sp1 was released above, so SQLite no longer knows the name.
        db.Release(QStringLiteral("sp1"));
        FAIL() << "released a savepoint that does not exist";
    } catch (const ESQLite3& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_ERROR);
        EXPECT_STREQ(e.what(), "no such savepoint: sp1");
    }
    db.StartTransaction();
    // SQLite does not nest BEGIN. The failed call leaves the first transaction open, so that one
    // still has to be rolled back.
    EXPECT_THROW(db.StartTransaction(), ESQLite3);
    db.Rollback();
}

TEST_F(SQLiteDatabaseTest, OutsideTextNeverChangesAStatement) {
    TxSQLiteDatabase db;
    MakeNames(db, {});
    const QString hostile = QStringLiteral("x'); drop table t; --\"");
    auto insert = db.Prepare16(QStringLiteral("insert into t(name) values (?1)"));
    // Bound text is not parsed as SQL, so the quote and the drop table end up in the row as plain
    // characters.
    insert.Bind_Str16(1, hostile);
    EXPECT_FALSE(insert.Step());
    EXPECT_EQ(Names(db, QStringLiteral("select name from t")), QStringList{hostile});

    // Savepoint names are sent quoted: odd names are just names.
    for (const QString& name : {hostile, QStringLiteral("a b"), QStringLiteral("\"\""), QString()}) {
        db.Savepoint(name);
        // Undone again in each round, so the count stays at the one row inserted before the loop.
        db.Execute(QStringLiteral("insert into t values ('sp')"));
        db.RollbackSavepoint(name);
        db.Release(name);
        EXPECT_EQ(Count(db), 1) << name.toStdString();
    }
    // The name has three characters with a zero in the middle. SQL text normally ends at a zero,
    // so such a name has to raise an error rather than be cut.
    EXPECT_THROW(db.Savepoint(QString(QStringLiteral("a\0b")).left(3)), ESQLite3);
}

TEST_F(SQLiteDatabaseTest, BindsAndReadsIntegersTextAndBlobs) {
    TxSQLiteDatabase db(Path("values.sqb"));
    db.CreateDatabase();
    db.Execute(QStringLiteral("create table v(id integer primary key, n integer, s text, b blob)"));
    // The explicit length keeps the bytes after the first zero.
    const QByteArray blob("\x89PNG\0\0\xff", 7);
    auto insert = db.Prepare16(QStringLiteral("insert into v(n, s, b) values (?, ?, ?)"));
    insert.Bind_Int(1, INT64_MIN);
    insert.Bind_Str16(2, QString::fromUtf16(u"Zo\u00eb \U0001F600"));
    insert.Bind_Blob(3, blob);
    EXPECT_FALSE(insert.Step());
    EXPECT_EQ(db.LastInsertRowID(), 1);
    insert.Reset();
    // Reset keeps the old bindings. Clearing them makes n and s NULL in the second row, where only
    // b is bound.
    insert.Clear_Bindings();
    insert.Bind_Blob(3, QByteArray());
    EXPECT_FALSE(insert.Step());
    EXPECT_EQ(db.LastInsertRowID(), 2);

    auto query = db.Prepare16(QStringLiteral("select n, s, b, typeof(b) from v order by id"));
    ASSERT_TRUE(query.Step());
    EXPECT_EQ(query.Column_Count(), 4);
    EXPECT_EQ(query.Column_Int(0), INT64_MIN);
    EXPECT_EQ(query.Column_Str16(1), QString::fromUtf16(u"Zo\u00eb \U0001F600"));
    EXPECT_EQ(query.Column_Blob(2), blob);
    ASSERT_TRUE(query.Step());
    EXPECT_TRUE(query.Column_IsNull(0));
    EXPECT_TRUE(query.Column_Blob(2).isEmpty());
    EXPECT_EQ(query.Column_Str16(3), QStringLiteral("blob"));  // an empty blob, not NULL
    EXPECT_FALSE(query.Step());

    // The statement is compiled here, so the unknown table is reported before any Step.
    EXPECT_THROW(db.Prepare16(QStringLiteral("select * from missing")), ESQLite3);
    EXPECT_THROW(insert.Bind_Int(4, 1), ESQLite3);  // no such parameter
}

TEST_F(SQLiteDatabaseTest, DeferredTransactionLocksNothingUntilUsed) {
    TxSQLiteDatabase first;
    MakeNames(first, {});
    TxSQLiteDatabase second(Path("names.sqb"));
    second.Open();
    // Takes no lock until the first read or write; a write lock held here would make the immediate
    // transaction of the other connection fail. The view that first has of the data begins with
    // its first read, after the commit, so it counts the new row.
    first.StartTransaction();
    second.StartTransaction(TTransactionType::ttImmediate);
    second.Execute(QStringLiteral("insert into t values ('second')"));
    second.Commit();
    EXPECT_EQ(Count(first), 1);
    first.Commit();
}

TEST_F(SQLiteDatabaseTest, TransactionsAreReportedToTheHistory) {
    TxSQLiteDatabase db;
    MakeNames(db, {});
    // Set after MakeNames, so the setup cannot appear in it. The two rounds report begin, end,
    // begin, end; repeats are merged, which leaves two items with the newest first.
    QueryHistory = std::make_unique<TQueryHistory>();
    db.StartTransaction();
    db.Commit();
    db.StartTransaction();
    db.CommitTran();
    const auto items = QueryHistory->Items();
    // Cleared before the ASSERT, which leaves the test when it fails and would keep the global
    // history set for later tests.
    QueryHistory.reset();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].SQL, QStringLiteral("end transaction"));
    EXPECT_EQ(items[1].SQL, QStringLiteral("begin transaction"));
}

TEST_F(SQLiteDatabaseTest, BadFilesRaiseErrorsNamingTheFile) {
    const QString missing = Path("missing.sqb");
    const QString notDatabase = Path("notes.sqb");
    {
        QFile f(notDatabase);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Stands where a SQLite header should be. SQLite itself puts off reading a file, so Open
        // has to read from it for the error to appear there and not at the first query.
        f.write(QByteArray(4096, 'x'));
    }
    for (const QString& file : {missing, notDatabase}) {
        TxSQLiteDatabase db(file);
        try {
            db.Open();
            FAIL() << "opened " << file.toStdString();
        } catch (const ESQLite3& e) {
            EXPECT_NE(QString::fromStdString(e.what()).indexOf(file), -1) << e.what();
        }
        EXPECT_FALSE(db.Connected());
    }
    EXPECT_FALSE(QFile::exists(missing));  // Open never creates

    // A database whose table pages are overwritten with garbage.
    const QString damaged = Path("damaged.sqb");
    {
        TxSQLiteDatabase db(damaged);
        db.CreateDatabase();
        // 2000 rows need far more than one page, so there are table pages behind the first to
        // damage.
        db.Execute(QStringLiteral("create table t(name text); "
                                  "with recursive c(i) as (select 1 union all select i + 1 from c where i < 2000) "
                                  "insert into t select printf('name %d', i) from c"));
    }
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(f.size(), 8192);
        // The first 4096 bytes hold the file header and the schema. With these kept and the file
        // size unchanged, opening works and the damage is met only when rows are read.
        f.seek(4096);
        f.write(QByteArray(f.size() - 4096, '\xA5'));
    }
    TxSQLiteDatabase db(damaged);
    db.Open();  // the first page is intact
    try {
        Names(db, QStringLiteral("select name from t order by name collate UTF16"));
        FAIL() << "read a damaged table";
    } catch (const ESQLite3& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_CORRUPT);
        EXPECT_NE(QString::fromStdString(e.what()).indexOf(damaged), -1) << e.what();
    }
}

TEST_F(SQLiteDatabaseTest, NamesThatLookLikeUrisAreFiles) {
    const QString previous = QDir::currentPath();
    // The name must be relative to begin with "file:", so the test works from inside the temporary
    // folder.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Read as a URI, this would name an in-memory database and leave no file behind.
    TxSQLiteDatabase db(QStringLiteral("file:cache.sqb?mode=memory"));
    db.CreateDatabase();
    db.Execute(QStringLiteral("create table t(name text)"));
    db.Close();
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow. The check below uses a full path and does not depend on it.
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFile::exists(Path("file:cache.sqb?mode=memory")));
}
