// The thumbnail cache database: its file (private, schema pinned), the row codes, and the
// statements of a run (lookup, insert or replace, update, reading a picture back), also when two
// threads write at once and when a row is damaged.
#include "app/project/dmimageproject.h"
#include "app/thumbnails/thumbdbconnect.h"
#include "app/thumbnails/thumbnailloader.h"
#include "app/thumbnails/thumbnails.h"
#include "platform/rtl/exception.h"

#include "thumbfixture.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <thread>

namespace {

using apptest::TThumbnailFixture;
using app::TThumbnailState;

class TTestLoader : public app::TxThumbnailLoader {
public:
    using TxThumbnailLoader::TxThumbnailLoader;
    explicit TTestLoader(const QString& FileName) : TxThumbnailLoader(nullptr, FileName) {}
    bool Execute() override { return false; }
    std::unique_ptr<app::TxThumbnailLoader> MakeCopy() const override { return nullptr; }
};

mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ThumbnailRowCodes, StatesMapToRowCodesAndBack) {
    EXPECT_EQ(app::ThumbnailRowState(TThumbnailState::tsLoading), 1);
    EXPECT_EQ(app::ThumbnailRowState(TThumbnailState::tsLowQuality), 1);
    EXPECT_EQ(app::ThumbnailRowState(TThumbnailState::tsLoaded), 2);
    for (TThumbnailState bad : {TThumbnailState::tsWaiting, TThumbnailState::tsError}) {
        try {
            app::ThumbnailRowState(bad);
            ADD_FAILURE() << "no exception";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid thumbnail state");
        }
    }
    EXPECT_EQ(app::ThumbnailStateOfRow(1), TThumbnailState::tsLowQuality);
    EXPECT_EQ(app::ThumbnailStateOfRow(2), TThumbnailState::tsLoaded);
    EXPECT_EQ(app::ThumbnailStateOfRow(0), TThumbnailState::tsLoading);
    EXPECT_EQ(app::ThumbnailStateOfRow(7), TThumbnailState::tsLoading);
}

// The file other programs and older versions read: its columns, their types, the unique index,
// and the extensions the program lists, in their order.
TEST_F(TThumbnailFixture, TheCacheFileFormatAndTheExtensionListArePinned) {
    Project().CreateTable(256);
    common::TxSQLiteStatement cols = Db().Prepare16(QStringLiteral("PRAGMA table_info(images256)"));
    QStringList seen;
    while (cols.Step())
        seen << cols.Column_Str16(1) + QLatin1Char(' ') + cols.Column_Str16(2) + QLatin1Char(' ') +
                    QString::number(cols.Column_Int(5));
    EXPECT_EQ(seen, (QStringList{"id INTEGER 1", "path nvarchar(1024) 0", "fsize INTEGER 0", "thumb BLOB 0",
                                 "state INTEGER 0", "mtime INTEGER 0"}));
    common::TxSQLiteStatement sql =
        Db().Prepare16(QStringLiteral("select sql from sqlite_master where name in ('images256','idxImages256') order by type desc"));
    ASSERT_TRUE(sql.Step());
    EXPECT_EQ(sql.Column_Str16(0), QStringLiteral("CREATE TABLE images256( id integer primary key autoincrement,path "
                                                  "nvarchar(1024) collate UTF16,fsize integer,thumb blob,state integer,"
                                                  "mtime integer)"));
    ASSERT_TRUE(sql.Step());
    EXPECT_EQ(sql.Column_Str16(0), QStringLiteral("CREATE UNIQUE INDEX idxImages256 on images256(path,fsize)"));

    const QStringList exts = app::TImageProjectData::ImageExtensions().split(QLatin1Char(';'));
    ASSERT_EQ(exts.size(), 55);
    EXPECT_EQ(exts.join(QLatin1Char(';')),
              QStringLiteral("crw;cr2;dng;nef;raw;raf;x3f;orf;srf;mrw;dcr;bay;pef;arw;rw2;bmp;jpg;jpeg;ico;tif;tiff;"
                             "png;wmf;emf;pcx;tga;gif;dcx;pxm;ppm;pbm;pgm;pxm;j2k;jp2;jpc;j2c;jpe;fax;g3n;g3f;dib;rle;"
                             "targa;vda;thm;icb;vst;win;hdp;wdp;psd;pdd;pcd;cut"));
}

// The cache holds pictures of the user's files: like the settings file, for the user only, also
// when an older version left it readable by others.
TEST_F(TThumbnailFixture, TheCacheFileIsPrivate) {
    const QString cache = DataFolder() + QStringLiteral("xThumbnails.sqb");
    EXPECT_EQ(ModeOf(cache), 0600u);
    CloseProject();
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0644), 0);
    Project();
    EXPECT_EQ(ModeOf(cache), 0600u);
}

TEST_F(TThumbnailFixture, PostInsertsThenUpdatesAndGetFindsTheRow) {
    Project().CreateTable(128);
    app::TxThumbnailDBConnect connect(&Project());
    connect.UpdateStmt();
    const QString file = Pictures() + QStringLiteral("a.jpg");
    apptest::MakeFile(file, QByteArray(1000, 'x'));

    TTestLoader first(file);
    connect.Get(first);
    EXPECT_EQ(first.FID, 0);
    EXPECT_EQ(first.FState, TThumbnailState::tsWaiting);

    auto quick = apptest::SolidBitmap(40, 30, 255, 0, 0);
    connect.Post(first, *quick, TThumbnailState::tsLoading);
    ASSERT_NE(first.FID, 0);
    auto rows = Rows(QStringLiteral("images128"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, file);
    EXPECT_EQ(rows[0].fsize, 1000);
    EXPECT_EQ(rows[0].state, 1);
    EXPECT_EQ(apptest::PngSize(rows[0].thumb), std::make_pair(40, 30));

    auto final = apptest::SolidBitmap(128, 96, 0, 255, 0, 128);
    connect.Post(first, *final, TThumbnailState::tsLoaded);
    rows = Rows(QStringLiteral("images128"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, 2);

    TTestLoader again(file);
    connect.Get(again);
    EXPECT_EQ(again.FID, first.FID);
    EXPECT_EQ(again.FState, TThumbnailState::tsLoaded);
    TThumbnailState state = TThumbnailState::tsWaiting;
    std::unique_ptr<imaging::TIEBitmap> back = connect.GetImage(first.FID, state);
    ASSERT_TRUE(back);
    EXPECT_EQ(state, TThumbnailState::tsLoaded);
    EXPECT_EQ(back->GetWidth(), 128);
    EXPECT_TRUE(back->HasAlphaChannel());
    EXPECT_EQ(back->GetAlphaChannel()->GetScanLine(5)[5], 128);

    state = TThumbnailState::tsWaiting;
    EXPECT_FALSE(connect.GetImage(first.FID + 100, state));
    EXPECT_EQ(state, TThumbnailState::tsWaiting);
    EXPECT_THROW(connect.Post(first, *final, TThumbnailState::tsError), platform::Exception);

    // The row disappears while the loader still knows its id: the next picture makes it again and
    // the loader learns the new row's id. Deleted alone, or with its table made anew, where the
    // numbering starts again and the old id may already name another file's row.
    const QString other = Pictures() + QStringLiteral("b.jpg");
    apptest::MakeFile(other, QByteArray(2000, 'y'));
    for (const bool tableMadeAnew : {true, false}) {
        SCOPED_TRACE(tableMadeAnew ? "table made anew" : "row deleted");
        if (tableMadeAnew) {
            Db().Execute(QStringLiteral("drop table images128"));
            Project().CreateTable(128);
        } else {
            Db().Execute(QStringLiteral("delete from images128"));
        }
        TTestLoader newcomer(other);
        connect.Post(newcomer, *quick, TThumbnailState::tsLoading);
        const int64_t oldId = first.FID;
        connect.Post(first, *final, TThumbnailState::tsLoaded);
        rows = Rows(QStringLiteral("images128"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].path, other);
        EXPECT_EQ(apptest::PngSize(rows[0].thumb), std::make_pair(40, 30));
        EXPECT_EQ(rows[1].path, file);
        EXPECT_EQ(rows[1].state, 2);
        EXPECT_EQ(apptest::PngSize(rows[1].thumb), std::make_pair(128, 96));
        EXPECT_EQ(first.FID, rows[1].id);
        if (!tableMadeAnew) {
            EXPECT_NE(first.FID, oldId);
        }
    }
}

// Keys: the exact path and the low 32 bits of the size. Two names differing only in case are two
// files; a changed size is a new row; a second insert of the same key replaces the picture.
TEST_F(TThumbnailFixture, RowsAreKeyedByExactPathAndSize) {
    Project().CreateTable(128);
    app::TxThumbnailDBConnect connect(&Project());
    connect.UpdateStmt();
    const QString lower = Pictures() + QStringLiteral("img.png"), upper = Pictures() + QStringLiteral("IMG.png");
    apptest::MakeFile(lower, QByteArray(10, 'a'));
    apptest::MakeFile(upper, QByteArray(10, 'b'));
    auto red = apptest::SolidBitmap(8, 8, 255, 0, 0), blue = apptest::SolidBitmap(8, 8, 0, 0, 255);

    TTestLoader l1(lower), l2(upper);
    connect.Post(l1, *red, TThumbnailState::tsLoaded);
    connect.Post(l2, *blue, TThumbnailState::tsLoaded);
    EXPECT_NE(l1.FID, l2.FID);

    // Two loaders of one file that both missed the lookup: one row, the last picture, same id.
    TTestLoader twin(lower);
    connect.Post(twin, *blue, TThumbnailState::tsLowQuality);
    EXPECT_EQ(twin.FID, l1.FID);
    EXPECT_EQ(Rows(QStringLiteral("images128")).size(), 2u);

    apptest::MakeFile(lower, QByteArray(11, 'a'));
    TTestLoader grown(lower);
    connect.Get(grown);
    EXPECT_EQ(grown.FID, 0);
    connect.Post(grown, *red, TThumbnailState::tsLoaded);
    EXPECT_NE(grown.FID, l1.FID);
    EXPECT_EQ(Rows(QStringLiteral("images128")).size(), 3u);

    // Sizes beyond 4 GiB are keyed by their low 32 bits, like the stored files.
    EXPECT_EQ(app::ThumbnailFileSizeKey(Pictures() + QStringLiteral("missing.jpg")), -1);
}

// A row is taken only for the file's path, size and write time: a file written again keeping its
// size finds no picture until one is made for it, which takes over the row.
TEST_F(TThumbnailFixture, RowsAreTakenOnlyForTheWriteTimeTheyWereMadeFor) {
    Project().CreateTable(128);
    app::TxThumbnailDBConnect connect(&Project());
    connect.UpdateStmt();
    const QString file = Pictures() + QStringLiteral("a.jpg");
    apptest::MakeFile(file, QByteArray(100, 'a'));
    auto red = apptest::SolidBitmap(8, 8, 255, 0, 0);
    TTestLoader made(file);
    connect.Post(made, *red, TThumbnailState::tsLoaded);
    const int64_t written = app::FileWriteTime(file);
    ASSERT_NE(written, -1);

    apptest::MakeFile(file, QByteArray(100, 'b'));
    const timespec earlier[2] = {{written / 1000000000 - 10, 0}, {written / 1000000000 - 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), earlier, 0), 0);
    ASSERT_NE(app::FileWriteTime(file), written);
    TTestLoader changed(file);
    connect.Get(changed);
    EXPECT_EQ(changed.FID, 0);
    EXPECT_EQ(changed.FWriteTime, app::FileWriteTime(file));
    connect.Post(changed, *red, TThumbnailState::tsLoaded);
    EXPECT_EQ(changed.FID, made.FID);
    TTestLoader again(file);
    connect.Get(again);
    EXPECT_EQ(again.FID, made.FID);
    EXPECT_EQ(Rows(QStringLiteral("images128")).size(), 1u);

    // The time the loader found before reading the file is the one stored, not a later one.
    TTestLoader early(file);
    early.FWriteTime = written;
    connect.Post(early, *red, TThumbnailState::tsLoaded);
    TTestLoader now(file);
    connect.Get(now);
    EXPECT_EQ(now.FID, 0);
}

// A cache written before write times were kept: it opens with every row, and a row is taken again
// only once its picture has been made for the file as it is now; the next start finds it.
TEST_F(TThumbnailFixture, ACacheWrittenWithoutWriteTimesOpensAndFillsAgain) {
    const QString file = Pictures() + QStringLiteral("a.jpg");
    apptest::MakeFile(file, QByteArray(1000, 'x'));
    const QString cache = DataFolder() + QStringLiteral("xThumbnails.sqb");
    CloseProject();
    ASSERT_TRUE(QFile::remove(cache));
    {
        common::TxSQLiteDatabase old(cache);
        old.CreateDatabase();
        for (int height : {128, 256}) {
            old.Execute(QStringLiteral("create table images%1( id integer primary key autoincrement,path nvarchar(1024) "
                                       "collate UTF16,fsize integer,thumb blob,state integer)")
                            .arg(height));
            old.Execute(QStringLiteral("create unique index idxImages%1 on images%1(path,fsize)").arg(height));
            for (const QString& path : {file, QStringLiteral("/elsewhere/b.jpg")}) {
                common::TxSQLiteStatement insert = old.Prepare16(
                    QStringLiteral("insert into images%1(path,fsize,state,thumb) values(?,1000,2,x'00')").arg(height));
                insert.Bind_Str16(1, path);
                insert.Step();
            }
        }
    }

    Project().CreateTable(128);
    {
        app::TxThumbnailDBConnect connect(&Project());
        connect.UpdateStmt();
        TTestLoader stale(file);
        connect.Get(stale);
        EXPECT_EQ(stale.FID, 0);
        auto blue = apptest::SolidBitmap(8, 8, 0, 0, 255);
        connect.Post(stale, *blue, TThumbnailState::tsLoaded);
        EXPECT_EQ(stale.FID, 1);  // the row of the file, now with its picture and time
        const auto rows = Rows(QStringLiteral("images128"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(apptest::PngSize(rows[0].thumb), std::make_pair(8, 8));
        EXPECT_EQ(rows[1].path, QStringLiteral("/elsewhere/b.jpg"));
        EXPECT_EQ(rows[1].thumb, QByteArray(1, '\0'));
    }

    CloseProject();
    Project().CreateTable(256);
    Project().CreateTable(128);  // the table of the statements below
    app::TxThumbnailDBConnect reopened(&Project());
    reopened.UpdateStmt();
    TTestLoader found(file);
    reopened.Get(found);
    EXPECT_EQ(found.FID, 1);
    EXPECT_EQ(found.FState, TThumbnailState::tsLoaded);
    EXPECT_EQ(Rows(QStringLiteral("images256")).size(), 2u);
}

// Two runs (two collections) write through one connection from two threads: every loader learns
// the id of its own row, never another thread's.
TEST_F(TThumbnailFixture, ConcurrentInsertsLearnTheirOwnRowIds) {
    Project().CreateTable(64);
    auto a = std::make_shared<app::TxThumbnailDBConnect>(&Project());
    a->UpdateStmt();
    auto b = a->NewRunConnect();
    auto tiny = apptest::SolidBitmap(2, 2, 1, 2, 3);
    constexpr int kFiles = 150;
    std::vector<std::unique_ptr<TTestLoader>> la, lb;
    for (int i = 0; i < kFiles; ++i) {
        la.push_back(std::make_unique<TTestLoader>(Pictures() + QStringLiteral("a%1.jpg").arg(i)));
        lb.push_back(std::make_unique<TTestLoader>(Pictures() + QStringLiteral("b%1.jpg").arg(i)));
    }
    auto work = [&](app::TxThumbnailDBConnect& c, std::vector<std::unique_ptr<TTestLoader>>& loaders) {
        imaging::TIEBitmap own(tiny.get());
        for (auto& l : loaders) c.Post(*l, own, TThumbnailState::tsLoaded);
    };
    std::thread t1(work, std::ref(*a), std::ref(la)), t2(work, std::ref(*b), std::ref(lb));
    t1.join();
    t2.join();
    std::map<int64_t, QString> byId;
    for (const auto& row : Rows(QStringLiteral("images64"))) byId[row.id] = row.path;
    for (auto* list : {&la, &lb})
        for (const auto& l : *list) EXPECT_EQ(byId[l->FID], l->FileName());
}

// A stopped run may still be inside its store: the veto is asked under the cache lock.
TEST_F(TThumbnailFixture, AVetoedPostWritesNothing) {
    Project().CreateTable(32);
    app::TxThumbnailDBConnect connect(&Project());
    connect.UpdateStmt();
    TTestLoader l(Pictures() + QStringLiteral("x.jpg"));
    auto tiny = apptest::SolidBitmap(2, 2, 1, 2, 3);
    connect.Post(l, *tiny, TThumbnailState::tsLoaded, [] { return false; });
    EXPECT_EQ(l.FID, 0);
    EXPECT_TRUE(Rows(QStringLiteral("images32")).empty());
}

// A row whose picture is damaged (or empty) reads back as no picture with its state, never as a
// crash or an exception.
TEST_F(TThumbnailFixture, ADamagedPictureRowReadsAsNoPicture) {
    Project().CreateTable(128);
    app::TxThumbnailDBConnect connect(&Project());
    connect.UpdateStmt();
    auto tiny = apptest::SolidBitmap(16, 16, 9, 9, 9);
    TTestLoader l(Pictures() + QStringLiteral("x.jpg"));
    connect.Post(l, *tiny, TThumbnailState::tsLoaded);
    QByteArray png = Rows(QStringLiteral("images128"))[0].thumb;
    const QByteArray cases[] = {png.left(png.size() / 2), QByteArray("\x89PNG\r\n\x1a\n garbage"), QByteArray(),
                                QByteArray(5000, '\xff')};
    for (const QByteArray& blob : cases) {
        common::TxSQLiteStatement upd = Db().Prepare16(QStringLiteral("update images128 set thumb=? where id=?"));
        upd.Bind_Blob(1, blob);
        upd.Bind_Int(2, l.FID);
        upd.Step();
        TThumbnailState state = TThumbnailState::tsWaiting;
        EXPECT_FALSE(connect.GetImage(l.FID, state)) << blob.size();
        EXPECT_EQ(state, TThumbnailState::tsLoaded);
    }
}

// A row's picture is at most its table's box: as tall as the table's height, and (cells being wider
// than high by the view's ratio) up to four heights wide. A row that states more reads as no picture
// with its state, before anything is decoded; the run then makes it again.
TEST_F(TThumbnailFixture, APictureLargerThanItsTableReadsAsNoPicture) {
    EXPECT_EQ(app::ThumbnailTableHeight(QStringLiteral("images128")), 128);
    EXPECT_EQ(app::ThumbnailTableHeight(QStringLiteral("images")), 0);
    EXPECT_EQ(app::ThumbnailTableHeight(QStringLiteral("other128")), 0);
    Project().CreateTable(128);
    app::TxThumbnailDBConnect connect(&Project());
    connect.UpdateStmt();
    struct Case {
        int w, h;
        bool read;
    } cases[] = {{128, 128, true}, {512, 128, true}, {192, 128, true}, {1, 1, true},
                 {128, 129, false}, {513, 100, false}, {2000, 2000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        TTestLoader l(Pictures() + QStringLiteral("p%1x%2.jpg").arg(c.w).arg(c.h));
        connect.Post(l, *apptest::SolidBitmap(c.w, c.h, 9, 9, 9), TThumbnailState::tsLoaded);
        TThumbnailState state = TThumbnailState::tsWaiting;
        const auto picture = connect.GetImage(l.FID, state);
        EXPECT_EQ(picture != nullptr, c.read);
        if (picture) EXPECT_EQ(picture->GetWidth(), c.w);
        EXPECT_EQ(state, TThumbnailState::tsLoaded);
    }
}

// The cache file is damaged on the disk while the program runs. Whichever statement meets the
// damage first (a lookup, a picture read, a store), the file is kept aside, a new one with the
// table takes its place and the statement runs again there; the statements of another run follow
// to the new file, and ids kept from the old file never name a row of the new one.
TEST_F(TThumbnailFixture, ACacheFoundDamagedWhileRunningIsMadeAnewAndWorkGoesOn) {
    const QString cache = DataFolder() + QStringLiteral("xThumbnails.sqb");
    Project().CreateTable(128);
    auto connect = std::make_shared<app::TxThumbnailDBConnect>(&Project());
    connect->UpdateStmt();
    auto otherRun = connect->NewRunConnect();
    auto picture = apptest::SolidBitmap(40, 30, 200, 10, 10);
    const QString file = Pictures() + QStringLiteral("a.jpg");
    apptest::MakeFile(file, QByteArray(1000, 'x'));

    struct Case {
        const char* name;
        std::function<void(app::TxThumbnailDBConnect&, TTestLoader&, int64_t lastId)> meetDamage;
    };
    const Case cases[] = {
        {"lookup",
         [](app::TxThumbnailDBConnect& c, TTestLoader& l, int64_t) {
             c.Get(l);
             EXPECT_EQ(l.FID, 0);
         }},
        {"picture read",
         [](app::TxThumbnailDBConnect& c, TTestLoader&, int64_t lastId) {
             TThumbnailState state = TThumbnailState::tsWaiting;
             EXPECT_FALSE(c.GetImage(lastId, state));
             EXPECT_EQ(state, TThumbnailState::tsWaiting);
         }},
        {"store",
         [&picture](app::TxThumbnailDBConnect& c, TTestLoader& l, int64_t) {
             c.Post(l, *picture, TThumbnailState::tsLoaded);
         }},
    };
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A few rows, then the table's pages damaged on the disk and dropped from SQLite's memory.
        std::vector<std::unique_ptr<TTestLoader>> loaders;
        for (int i = 0; i < 5; ++i) {
            loaders.push_back(std::make_unique<TTestLoader>(i == 0 ? file : Pictures() + QStringLiteral("%1.jpg").arg(i)));
            otherRun->Post(*loaders.back(), *picture, TThumbnailState::tsLoaded);
        }
        const int64_t lastId = loaders.back()->FID;
        common::TxSQLiteStatement layout = Db().Prepare16(
            QStringLiteral("select rootpage, (select page_size from pragma_page_size) from sqlite_master where name='images128'"));
        ASSERT_TRUE(layout.Step());
        const qint64 pageSize = layout.Column_Int(1), root = layout.Column_Int(0);
        layout.Reset();
        Db().Execute(QStringLiteral("PRAGMA shrink_memory"));
        {
            QFile f(cache);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek((root - 1) * pageSize));
            ASSERT_EQ(f.write(QByteArray(pageSize, '\xa5')), pageSize);
        }

        c.meetDamage(*connect, *loaders[0], lastId);
        ++kept;
        EXPECT_TRUE(QFileInfo::exists(cache + (kept == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(kept))));
        EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral(".damaged-%1").arg(kept + 1)));

        // The other run goes on in the new file: the old id names no row, a stored picture gets a
        // new id above every old one and reads back.
        TThumbnailState state = TThumbnailState::tsWaiting;
        EXPECT_FALSE(otherRun->GetImage(loaders[1]->FID, state));
        otherRun->Post(*loaders[1], *picture, TThumbnailState::tsLoaded);
        EXPECT_GT(loaders[1]->FID, lastId);
        EXPECT_TRUE(otherRun->GetImage(loaders[1]->FID, state));
        TTestLoader again(loaders[1]->FileName());
        connect->Get(again);
        EXPECT_EQ(again.FID, loaders[1]->FID);
        std::vector<TRow> rows = Rows(QStringLiteral("images128"));
        EXPECT_EQ(rows.size(), std::string(c.name) == "store" ? 2u : 1u);
        Db().Execute(QStringLiteral("delete from images128"));
    }
}

} // namespace
