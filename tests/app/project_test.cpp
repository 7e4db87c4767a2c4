// The project data module: its data folder, settings file and thumbnail cache at start-up (also
// when they are damaged), folder loading into the file list, and the cache tables.
#include "Common/sqlitedb.h"
#include "app/project/thumbnailcache.h"
#include "app/project/viewercommandkeys.h"

#include "common/qtprinters.h"
#include "guiapp.h"
#include "projectfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using apptest::TProjectFolder;

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing with
// non-empty bytes therefore also proves that the file exists.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates, so an existing file is replaced as a whole, and the file is
// closed on return, before the test or the program opens it. A failed ASSERT leaves this helper
// only; the calling test runs on.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The mask keeps the set-id and sticky bits too, so an expected 0700 means exactly that. A path
// that cannot be read gives 0, which matches none of the modes expected below.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QString PragmaText(common::TxSQLiteDatabase& db, const QString& pragma) {
    common::TxSQLiteStatement stmt = db.Prepare16(QStringLiteral("PRAGMA ") + pragma);
    return stmt.Step() ? stmt.Column_Str16(0) : QString();
}

// The type is SQLite's own word, "table" or "index". Bound parameters count from 1, while result
// columns count from 0.
bool TableExists(common::TxSQLiteDatabase& db, const QString& type, const QString& name) {
    common::TxSQLiteStatement stmt = db.Prepare16(QStringLiteral("select 1 from sqlite_master where type=? and name=?"));
    stmt.Bind_Str16(1, type);
    stmt.Bind_Str16(2, name);
    return stmt.Step();
}

TEST_F(TProjectFolder, FirstStartMakesAPrivateDataFolderAndTheCacheButNoSettingsFileYet) {
    Project();
    EXPECT_EQ(Project().DataPath(), DataFolder());
    EXPECT_EQ(ModeOf(home_.path() + QStringLiteral("/Brindleworks")), mode_t(0700));
    EXPECT_EQ(ModeOf(DataFolder()), mode_t(0700));
    EXPECT_TRUE(QFileInfo::exists(DataFolder() + QStringLiteral("xThumbnails.sqb")));
    EXPECT_FALSE(QFileInfo::exists(DataFolder() + QStringLiteral("desktop.xml")));

    // The settings file appears with the first flush, readable by this user only.
    Project().DesktopIni().OpenKey(QStringLiteral("Desktop\\MainForm"), true);
    Project().DesktopIni().WriteBool(QStringLiteral("Maximize"), true);
    ASSERT_TRUE(Project().DesktopIni().Flush());
    EXPECT_EQ(ModeOf(DataFolder() + QStringLiteral("desktop.xml")), mode_t(0600));

    // These settings belong to the connection, not to the file, so they have to be asked of the
    // module's own connection. A negative cache_size is in KiB, so -16384 is 16 MiB; synchronous 0
    // is OFF, where SQLite does not wait for the disk.
    common::TxSQLiteDatabase& db = Project().ThumbnailDatabase();
    EXPECT_EQ(PragmaText(db, QStringLiteral("locking_mode")), QStringLiteral("exclusive"));
    EXPECT_EQ(PragmaText(db, QStringLiteral("cache_size")), QStringLiteral("-16384"));
    EXPECT_EQ(PragmaText(db, QStringLiteral("synchronous")), QStringLiteral("0"));
}

TEST_F(TProjectFolder, AnExistingFolderWithWiderPermissionsIsMadePrivate) {
    ASSERT_TRUE(QDir().mkpath(DataFolder()));
    // The mode that mkpath leaves depends on the umask of the test run, so the wider one is set
    // explicitly.
    ASSERT_EQ(::chmod(QFile::encodeName(DataFolder()).constData(), 0755), 0);
    Project();
    EXPECT_EQ(ModeOf(DataFolder()), mode_t(0700));
}

// The foreign owner is set on the vendor folder, not on the data folder. Start-up has to refuse
// before it makes anything in there, and a start that throws must leave no process-wide module
// behind.
TEST_F(TProjectFolder, AFolderOfAnotherUserIsRefused) {
    const QString vendor = home_.path() + QStringLiteral("/Brindleworks");
    ASSERT_TRUE(QDir().mkpath(vendor));
    if (::chown(QFile::encodeName(vendor).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "giving a folder to another user needs privileges";
    EXPECT_THROW(Project(), platform::Exception);
    EXPECT_FALSE(QFileInfo::exists(DataFolder()));
    EXPECT_EQ(app::ProjectData(), nullptr);
}

TEST_F(TProjectFolder, TheModuleIsTheProcessWideOneForItsLife) {
    EXPECT_EQ(app::ProjectData(), nullptr);
    Project();
    EXPECT_EQ(app::ProjectData(), &Project());
    EXPECT_EQ(app::Timers(), &Project().Timers());
    EXPECT_EQ(app::ThumbnailDatabase(), &Project().ThumbnailDatabase());
    ASSERT_NE(app::ViewerCommandKeys(), nullptr);
    app::ViewerCommandKeys()->ViewFile = QStringLiteral("/x/a.jpg");
    EXPECT_EQ(Project().ClipboardFormat(), QStringLiteral("application/x-fernquillglimmerlook"));
    // The process-wide accessors go back to null with the module, so a pointer taken from them
    // earlier must not be used after this call.
    CloseProject();
    EXPECT_EQ(app::ProjectData(), nullptr);
    EXPECT_EQ(app::Timers(), nullptr);
    EXPECT_EQ(app::ViewerCommandKeys(), nullptr);
}

TEST_F(TProjectFolder, ADamagedSettingsFileIsKeptAsideAndReplaced) {
    ASSERT_TRUE(QDir().mkpath(DataFolder()));
    // The text breaks off inside an attribute's value, so no XML parser can accept it. It is
    // compared byte for byte below, which shows that the file was moved and not rewritten.
    const QByteArray damaged("<?xml version=\"1.0\"?><Root><Desktop><MainForm Rect=\"[1,2");
    WriteAll(DataFolder() + QStringLiteral("desktop.xml"), damaged);
    Project().DesktopIni().OpenKey(QStringLiteral("Desktop\\ShellTree"), true);
    Project().DesktopIni().WriteString(QStringLiteral("Path"), QStringLiteral("/home"));
    ASSERT_TRUE(Project().DesktopIni().Flush());
    EXPECT_EQ(ReadAll(DataFolder() + QStringLiteral("desktop.xml.damaged")), damaged);
    EXPECT_TRUE(ReadAll(DataFolder() + QStringLiteral("desktop.xml")).contains("ShellTree"));
}

// A cache file that is no database, or a damaged one, is renamed aside and an empty cache takes
// its place; the user's settings file is left as it was. Start-up reads the header and the schema
// only, never the whole file; damage further in is found by the first statement that meets it,
// which then runs again on the new file.
TEST_F(TProjectFolder, ADamagedCacheIsKeptAsideAndMadeAnew) {
    // One kind of damage. foundAtStart tells whether opening the cache already notices it;
    // otherwise the first statement that reads the bad pages does. makeFile is a function because
    // it builds a real database at the cache's path, which has to wait until the loop has made the
    // folder.
    struct Case {
        const char* name;
        std::function<QByteArray()> makeFile;
        bool foundAtStart;
    };
    const QString cache = DataFolder() + QStringLiteral("xThumbnails.sqb");
    // A real cache with a table, then the bytes [From, To) overwritten.
    auto damagedCache = [&](qsizetype From, qsizetype To) {
        // From and To are captured by value because the returned function outlives this call;
        // cache is a local of the test and outlives both.
        return [&cache, From, To] {
            {
                // The inner block ends the connection before the file is read back.
                common::TxSQLiteDatabase db(cache);
                db.CreateDatabase();
                // The closing "begin" puts the 200 inserts into one transaction. Their text alone
                // is 20,000 bytes and the index repeats it, so the file reaches well past byte
                // 8192 and both damaged ranges lie inside it.
                db.Execute(QStringLiteral("create table t(a text); create index ti on t(a); begin"));
                for (int i = 0; i < 200; ++i)
                    db.Execute(QStringLiteral("insert into t values('%1')").arg(QString(100, QLatin1Char('a' + i % 26))));
                db.Execute(QStringLiteral("commit"));
            }
            QByteArray bytes = ReadAll(cache);
            // To is exclusive and is cut to the file's size. SQLite's header is the first 100
            // bytes, so the range from 100 to 4096 leaves a valid header over a broken schema,
            // while the range from 4096 on leaves the start of the file whole.
            for (qsizetype i = From; i < std::min<qsizetype>(bytes.size(), To); ++i) bytes[i] = char(0xA5);
            return bytes;
        };
    };
    const Case cases[] = {
        {"not a database", [] { return QByteArray("this is no database at all, just text").repeated(200); }, true},
        {"damaged schema", damagedCache(100, 4096), true},
        {"damaged pages", damagedCache(4096, 8192), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty folder: with a ".damaged" file left from the case before, the
        // next one would be kept as ".damaged-2" and the checks below would read the wrong file.
        ASSERT_TRUE(QDir(DataFolder()).removeRecursively() || !QFileInfo::exists(DataFolder()));
        ASSERT_TRUE(QDir().mkpath(DataFolder()));
        const QByteArray bytes = c.makeFile();
        WriteAll(cache, bytes);
        const QByteArray settings("<?xml version=\"1.0\"?>\r\n<Root>\r\n  <Desktop/>\r\n</Root>\r\n");
        WriteAll(DataFolder() + QStringLiteral("desktop.xml"), settings);

        Project();
        app::TThumbnailCache& db = Project().ThumbnailDatabase();
        EXPECT_EQ(QFileInfo::exists(cache + QStringLiteral(".damaged")), c.foundAtStart);
        int runs = 0;
        // The work has to bear being run twice. With damaged pages the first run finds table t and
        // fails in the select; the second run meets the new, empty cache, where the check for t
        // skips the select. That makes 2 runs, against 1 when start-up had already replaced the
        // file.
        db.WithRenewal([&] {
            ++runs;
            if (TableExists(db, QStringLiteral("table"), QStringLiteral("t"))) db.Execute(QStringLiteral("select * from t"));
        });
        EXPECT_EQ(runs, c.foundAtStart ? 1 : 2);
        EXPECT_EQ(ReadAll(cache + QStringLiteral(".damaged")), bytes);
        EXPECT_EQ(ReadAll(DataFolder() + QStringLiteral("desktop.xml")), settings);
        Project().CreateTable(128);  // the new cache works
        EXPECT_TRUE(TableExists(db, QStringLiteral("table"), QStringLiteral("images128")));
        EXPECT_EQ(ModeOf(cache), mode_t(0600));
        // The module has to go before the next case removes the folder, and the next Project()
        // must start anew on the file written then.
        CloseProject();
    }
}

TEST_F(TProjectFolder, ASecondDamagedCacheDoesNotOverwriteTheFirstOneKept) {
    ASSERT_TRUE(QDir().mkpath(DataFolder()));
    const QString cache = DataFolder() + QStringLiteral("xThumbnails.sqb");
    // Each with its journal, which goes along: played into the new cache it would bring the damaged
    // pages back.
    WriteAll(cache, QByteArray("first damaged cache").repeated(100));
    WriteAll(cache + QStringLiteral("-journal"), QByteArray("first journal"));
    // The suffix goes between the cache's name and "-journal", so the pair stays matched:
    // ".damaged" with ".damaged-journal", then ".damaged-2" with ".damaged-2-journal".
    EXPECT_EQ(app::MoveAsideDamaged(cache), cache + QStringLiteral(".damaged"));
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("-journal")));
    WriteAll(cache, QByteArray("second damaged cache").repeated(100));
    WriteAll(cache + QStringLiteral("-journal"), QByteArray("second journal"));
    EXPECT_EQ(app::MoveAsideDamaged(cache), cache + QStringLiteral(".damaged-2"));
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("-journal")));
    WriteAll(cache, QByteArray("third damaged cache").repeated(100));
    // The third file is moved by start-up itself, which shows that it numbers the copies in the
    // same way as the direct calls above.
    Project();
    EXPECT_EQ(ReadAll(cache + QStringLiteral(".damaged")), QByteArray("first damaged cache").repeated(100));
    EXPECT_EQ(ReadAll(cache + QStringLiteral(".damaged-journal")), QByteArray("first journal"));
    EXPECT_EQ(ReadAll(cache + QStringLiteral(".damaged-2")), QByteArray("second damaged cache").repeated(100));
    EXPECT_EQ(ReadAll(cache + QStringLiteral(".damaged-2-journal")), QByteArray("second journal"));
    EXPECT_EQ(ReadAll(cache + QStringLiteral(".damaged-3")), QByteArray("third damaged cache").repeated(100));
    // With nothing to move, the result is an empty name and no error.
    EXPECT_EQ(app::MoveAsideDamaged(DataFolder() + QStringLiteral("missing.sqb")), QString());
}

// A cache that is locked by another connection is not damaged: the error reaches the caller and
// the file stays where it is.
TEST_F(TProjectFolder, ALockedCacheRaisesAndIsLeftInPlace) {
    ASSERT_TRUE(QDir().mkpath(DataFolder()));
    const QString cache = DataFolder() + QStringLiteral("xThumbnails.sqb");
    // The holder has to stay open to the end of the test, because its open exclusive transaction
    // is what keeps the lock.
    common::TxSQLiteDatabase holder(cache);
    holder.CreateDatabase();
    holder.Execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE; create table t(a); begin exclusive"));
    EXPECT_THROW(app::OpenThumbnailCache(cache), common::ESQLite3);
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral(".damaged")));
    EXPECT_TRUE(QFileInfo::exists(cache));
    EXPECT_EQ(app::ProjectData(), nullptr);
}

TEST_F(TProjectFolder, CacheTablesArePerHeightAndMadeOnce) {
    EXPECT_EQ(Project().GetImageTable(), QString());
    common::TxSQLiteDatabase& db = Project().ThumbnailDatabase();
    Project().CreateTable(256);
    EXPECT_EQ(Project().GetImageTable(), QStringLiteral("images256"));
    // The insert at the end repeats this path and size with another state and must fail, so the
    // state is no part of the unique key.
    db.Execute(QStringLiteral("insert into images256(path,fsize,state) values('/a/b.jpg',10,2)"));
    Project().CreateTable(128);
    // Making a table also selects it, even when it exists already: the current table goes from
    // images256 to images128 and back.
    Project().CreateTable(256);  // exists already: kept with its rows
    EXPECT_EQ(Project().GetImageTable(), QStringLiteral("images256"));
    EXPECT_TRUE(TableExists(db, QStringLiteral("table"), QStringLiteral("images128")));
    EXPECT_TRUE(TableExists(db, QStringLiteral("index"), QStringLiteral("idxImages128")));
    common::TxSQLiteStatement rows = db.Prepare16(QStringLiteral("select path from images256"));
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.Column_Str16(0), QStringLiteral("/a/b.jpg"));
    // (path, fsize) is unique.
    EXPECT_THROW(db.Execute(QStringLiteral("insert into images256(path,fsize,state) values('/a/b.jpg',10,1)")),
                 common::ESQLite3);
}

TEST_F(TProjectFolder, LoadingAFolderListsImagesAndSubFoldersOnlyWhenAsked) {
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const QString folder = pictures.path() + QLatin1Char('/');
    // Each file holds a single "x", so the choice can only come from the extension, whatever its
    // case: "B.PNG" is listed and "notes.txt" is not.
    for (const char* name : {"a.jpg", "B.PNG", "notes.txt", "c.pxm"}) WriteAll(folder + QLatin1String(name), "x");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("sub")));

    struct Case {
        const char* name;
        bool showFolders;
        bool byItem;
        bool expectFolder;
    };
    // Sub-folders need both an item load and the option; a path load leaves them out even when the
    // option is on.
    const Case cases[] = {
        {"item, folders shown", true, true, true},
        {"item, folders hidden", false, true, false},
        {"path, folders shown", true, false, false},
        {"path, folders hidden", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An entry from elsewhere is put in first, to show that a load replaces the list and does
        // not add to it.
        Project().Files().Add(QStringLiteral("/left/over.jpg"));
        Project().FileOptions().ShowFolders = c.showFolders;
        if (c.byItem) Project().LoadItem(folder);
        else Project().Load(pictures.path());  // without the trailing "/"
        QStringList listed;
        for (int i = 0; i < Project().Files().Count(); ++i) listed << Project().Files().GetPath(i);
        // A path load is what a viewer started with a file goes through: by name, ignoring case.
        if (!c.byItem)
            EXPECT_EQ(listed, QStringList({folder + QStringLiteral("a.jpg"), folder + QStringLiteral("B.PNG"),
                                           folder + QStringLiteral("c.pxm")}));
        // Both lists are sorted by the same case-sensitive rule, which puts "B.PNG" before
        // "a.jpg". For an item load only the content is therefore checked, not the order.
        listed.sort();
        QStringList expected{folder + QStringLiteral("B.PNG"), folder + QStringLiteral("a.jpg"),
                             folder + QStringLiteral("c.pxm")};
        if (c.expectFolder) expected << folder + QStringLiteral("sub/");
        expected.sort();
        EXPECT_EQ(listed, expected);
    }
}

} // namespace
