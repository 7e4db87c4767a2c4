// The file store: records of a folder list, the information filled in by the background task,
// reloads in the middle of a task (no result on the wrong file), files whose reading throws, a
// large folder, the image columns and their texts.
#include "app/filestore/filestore.h"
#include "app/filestore/imagefilestore.h"
#include "app/framework/filestorenotify.h"
#include "app/thumbnails/thumbnailtask.h"
#include "Common/filelist.h"
#include "platform/rtl/datetime.h"

#include "apptestutil.h"
#include "guiapp.h"
#include "imaging/bytesread.h"
#include "imaging/commentflood.h"

#include <QDir>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

using app::TFileStore;
using app::TImageFileStore;
using app::TMemField;

// Holds the reader while closed.
struct TGate {
    // Guards open. Close, Open and Pass all take it, so a reader cannot miss an opening between
    // its check and its wait.
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    // Number of threads inside Pass. It is atomic because the test polls it from its own thread
    // without taking the lock.
    std::atomic<int> waiting{0};
    // No notification is needed here, since waiters wake only to find the gate open. A reader that
    // has already left Pass is not held back.
    void Close() {
        std::lock_guard g(lock);
        open = false;
    }
    void Open() {
        {
            std::lock_guard g(lock);
            open = true;
        }
        // Notified after the lock is released, so that a woken reader can take the mutex at once.
        changed.notify_all();
    }
    void Pass() {
        std::unique_lock g(lock);
        // Counted before the wait: with the gate closed, a count of 1 tells the test that a reader
        // is held inside ReadFileInfo.
        ++waiting;
        // The condition is tested first and after each wake-up, so an open gate lets the reader
        // straight through and a spurious wake-up does not.
        changed.wait(g, [this] { return open; });
        --waiting;
    }
};

// Carries the path that was asked for, so a test can compare it with the path of the record it
// ended up on and see any mix-up.
class TPathInfo : public app::TFileInfo {
public:
    explicit TPathInfo(QString Path) : Path(std::move(Path)) {}
    QString Path;
};

// Reads "information" that is the path it was asked for; files named "*bad*" throw.
class TFakeStore : public TFileStore {
public:
    // The task calls ReadFileInfo of this class, so it has to be stopped while this part of the
    // object still exists; the base destructor would be too late.
    ~TFakeStore() override { StopUpdate(StopWaitMs); }
    // Null means that reading is never held. Tests set it before the first LoadFileList because
    // the task reads it without a lock. The gate is declared before the store, so it is destroyed
    // after it.
    TGate* Gate = nullptr;
    // Looked up by name on each call and dereferenced unchecked, so CreateFields must have run.
    TMemField& fieldReadPath() const { return *Data().FindField(QStringLiteral("ReadPath")); }

protected:
    // TFileStore::New creates the store from the base class; the friendship opens the protected
    // members of this class to it.
    friend class TFileStore;
    using TFileStore::TFileStore;

    void CreateFields() override {
        TFileStore::CreateFields();
        Data().AddField(QStringLiteral("ReadPath"), app::TMemFieldType::ftWideString, 1024);
    }
    // The gate comes before the throw, so a damaged file is held like the others. The test for
    // "bad" looks at the whole path, so a folder with that word in its name would make its files
    // throw too.
    std::unique_ptr<app::TFileInfo> ReadFileInfo(const QString& FileName, int) const override {
        if (Gate) Gate->Pass();
        if (FileName.contains(QLatin1String("bad"))) throw std::runtime_error("damaged file");
        return std::make_unique<TPathInfo>(FileName);
    }
    // The cast is unchecked. It holds because ReadFileInfo above returns nothing but TPathInfo.
    // SetValue gets no record number here, so the right record must be current before the call.
    void ApplyFileInfo(const app::TFileInfo& Info, int) override {
        Data().SetValue(fieldReadPath(), static_cast<const TPathInfo&>(Info).Path);
    }
};

std::unique_ptr<TFakeStore> MakeStore() { return TFileStore::New<TFakeStore>(QStringLiteral("store")); }

// RecNo counts from 1 while the list counts from 0: item 0 of a freshly loaded list is record 1.
QVariant Value(TFileStore& Store, int RecNo, const TMemField& Field) { return Store.Data().Value(RecNo, Field); }

int LoadedCount(TFileStore& Store) {
    int n = 0;
    // The upper bound is included because records count from 1. A null flag converts to false and
    // counts as not loaded.
    for (int r = 1; r <= Store.Data().RecordCount(); ++r)
        n += Value(Store, r, Store.fieldIsLoaded()).toBool();
    return n;
}

// Also true for an empty store (0 == 0), so waiting on it makes sense only after a list has been
// loaded.
bool AllLoaded(TFileStore& Store) { return LoadedCount(Store) == Store.Data().RecordCount(); }

// Folder must end with a slash. The numbers start at 0, so "/big/", "p" and 10000 end with
// "/big/p9999.jpg". Nothing is created on disk; the fake reader needs only the path.
void FillList(common::TFileList& List, const QString& Folder, const QString& Prefix, int Count) {
    for (int i = 0; i < Count; ++i)
        List.Add(Folder + Prefix + QString::number(i) + QStringLiteral(".jpg"));
}

TEST(FileStore, FolderListGivesFileAndFolderRecordsAndReadsTheFiles) {
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    // The upper-case extension checks that the file type is stored in lower case.
    apptest::MakeFile(root + QStringLiteral("a.JPG"), QByteArray(1536, 'x'));
    apptest::MakeFile(root + QStringLiteral("b.png"));
    apptest::MakeFolder(root + QStringLiteral("sub"));
    common::TFileList list;
    list.Add(root + QStringLiteral("a.JPG"));
    // The trailing slash is what tells a folder from a file in the list.
    list.Add(root + QStringLiteral("sub/"));
    list.Add(root + QStringLiteral("b.png"));
    list.Add(root + QStringLiteral("gone.tif"));

    auto store = MakeStore();
    // The recorder has to exist before the load, as the notification is expected by the time
    // LoadFileList returns.
    apptest::TBusRecorder<app::TFileAddNotify> added;
    store->LoadFileList(list);

    ASSERT_EQ(store->Data().RecordCount(), 4);
    // One notification stands for the whole list, not one for each of the four records.
    ASSERT_EQ(added.Received.size(), 1u);
    EXPECT_EQ(added.Received[0].Value, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.GetInfo(i, QStringLiteral("recno")), i + 1);

    EXPECT_EQ(Value(*store, 1, store->fieldName()).toString(), QStringLiteral("a.JPG"));
    EXPECT_EQ(Value(*store, 1, store->fieldFileType()).toString(), QStringLiteral("jpg"));
    EXPECT_EQ(Value(*store, 1, store->fieldFileSize()).toLongLong(), 1536);
    EXPECT_EQ(Value(*store, 3, store->fieldOrderID()).toInt(), 2);
    EXPECT_EQ(Value(*store, 2, store->fieldName()).toString(), QStringLiteral("sub"));
    EXPECT_EQ(Value(*store, 2, store->fieldFileType()).toString(), QStringLiteral("folder"));
    EXPECT_TRUE(Value(*store, 2, store->fieldIsFolder()).toBool());
    // A folder is loaded from the start, with nothing to read. Otherwise AllLoaded below could
    // never become true.
    EXPECT_TRUE(Value(*store, 2, store->fieldIsLoaded()).toBool());
    // A file missing on disk has no size and no date.
    EXPECT_TRUE(Value(*store, 4, store->fieldFileSize()).isNull());
    EXPECT_TRUE(Value(*store, 4, store->fieldModifyDate()).isNull());

    // Made after the load and still expected to see all results: they are delivered while WaitFor
    // runs, not before.
    apptest::TBusRecorder<app::TFileUpdateNotify> updated;
    ASSERT_TRUE(apptest::WaitFor([&] { return AllLoaded(*store); }));
    // Three files and no folder. The missing file counts as well, since the fake reader does not
    // look at the disk.
    EXPECT_EQ(updated.Received.size(), 3u);
    for (int r : {1, 3, 4})
        EXPECT_EQ(Value(*store, r, store->fieldReadPath()), Value(*store, r, store->fieldFilePath())) << r;
    EXPECT_TRUE(Value(*store, 2, store->fieldReadPath()).isNull());
}

TEST(FileStore, PathsAreFoundWithTheirExactLetterCase) {
    auto store = MakeStore();
    store->AddFile(nullptr, QStringLiteral("/p/IMG.jpg"), true);
    // Adding a known path again leaves the record count as it was.
    store->AddFile(nullptr, QStringLiteral("/p/IMG.jpg"), true);
    EXPECT_EQ(store->Data().RecordCount(), 1);
    // Two names of one folder on a case-sensitive file system are two files.
    store->AddFile(nullptr, QStringLiteral("/p/img.jpg"), true);
    EXPECT_EQ(store->Data().RecordCount(), 2);
    store->AddFolder(nullptr, QStringLiteral("/p/sub/"));
    store->AddFolder(nullptr, QStringLiteral("/p/sub/"));
    EXPECT_EQ(store->Data().RecordCount(), 3);
    ASSERT_TRUE(store->Locate(QStringLiteral("/p/img.jpg")));
    // Locate makes the record it found the current one: "img.jpg" was added second, after
    // "IMG.jpg".
    EXPECT_EQ(store->Data().RecNo(), 2);
    EXPECT_FALSE(store->Locate(QStringLiteral("/p/Img.jpg")));
    // From here on AddFolder adds nothing, while the folder record added before stays, so the
    // count remains 3.
    store->AllowFolders = false;
    store->AddFolder(nullptr, QStringLiteral("/p/other/"));
    EXPECT_EQ(store->Data().RecordCount(), 3);
}

TEST(FileStore, ReloadDuringTheTaskNeverPutsAResultOnTheWrongFile) {
    TGate gate;
    auto store = MakeStore();
    store->Gate = &gate;
    gate.Close();
    common::TFileList first, second;
    FillList(first, QStringLiteral("/old/"), QStringLiteral("a"), 20);
    // Folders first: their records get no information of their own.
    for (int i = 0; i < 5; ++i)
        second.Add(QStringLiteral("/new/sub%1/").arg(i));
    FillList(second, QStringLiteral("/new/"), QStringLiteral("b"), 5);

    store->LoadFileList(first);
    // Waits until the reader is held on a file of the first list, so the reload below is sure to
    // fall in the middle of the task.
    ASSERT_TRUE(apptest::WaitFor([&] { return gate.waiting.load() == 1; }));
    // The task is inside the first list; the same record numbers now hold other entries.
    apptest::TBusRecorder<app::TFileUpdateNotify> updated;
    // Must return while the reader is still held, because the gate opens only afterwards.
    store->LoadFileList(second);
    gate.Open();

    ASSERT_TRUE(apptest::WaitFor([&] { return AllLoaded(*store) && updated.Received.size() >= 5; }));
    // Results arrive in the order they were read: anything of the old list came before these.
    EXPECT_EQ(updated.Received.size(), 5u);
    // Records 1 to 5 are folders now. A late "/old/a0.jpg" applied by record number would show up
    // in record 1.
    for (int r = 1; r <= 5; ++r)
        EXPECT_TRUE(Value(*store, r, store->fieldReadPath()).isNull()) << r;
    // Record 6 has to hold "/new/b0.jpg"; a result of the old list would leave "/old/a5.jpg"
    // there.
    for (int r = 6; r <= store->Data().RecordCount(); ++r)
        EXPECT_EQ(Value(*store, r, store->fieldReadPath()), Value(*store, r, store->fieldFilePath())) << r;
}

TEST(FileStore, AFileThatThrowsDoesNotStopTheOthersNorLaterLists) {
    auto store = MakeStore();
    common::TFileList list;
    list.Add(QStringLiteral("/f/one.jpg"));
    list.Add(QStringLiteral("/f/bad.jpg"));
    list.Add(QStringLiteral("/f/two.jpg"));
    store->LoadFileList(list);
    // AllLoaded would never become true here, since the damaged file stays unloaded. The last
    // record is awaited instead, which proves that the task went on past the throw.
    ASSERT_TRUE(apptest::WaitFor([&] { return Value(*store, 3, store->fieldIsLoaded()).toBool(); }));
    EXPECT_TRUE(Value(*store, 1, store->fieldIsLoaded()).toBool());
    EXPECT_FALSE(Value(*store, 2, store->fieldIsLoaded()).toBool());

    common::TFileList next;
    next.Add(QStringLiteral("/g/three.jpg"));
    store->LoadFileList(next);
    ASSERT_TRUE(apptest::WaitFor([&] { return AllLoaded(*store); }));
    EXPECT_EQ(Value(*store, 1, store->fieldReadPath()).toString(), QStringLiteral("/g/three.jpg"));

    // Read on demand: EnsureData marks a file without information loaded, ValidateInfo does not.
    store->AddFile(nullptr, QStringLiteral("/g/bad2.jpg"), true);
    // The read throws again, this time on the test's own thread, and the exception must not come
    // out of the call.
    store->ValidateInfo();
    EXPECT_FALSE(store->Data().Value(store->fieldIsLoaded()).toBool());
    store->EnsureData();
    EXPECT_TRUE(store->Data().Value(store->fieldIsLoaded()).toBool());
}

TEST(FileStore, LargeFolderListsAtOnceAndFillsInTheBackground) {
    TGate gate;
    auto store = MakeStore();
    store->Gate = &gate;
    // Closed before the load, so that no file can be finished when the loaded records are counted
    // below.
    gate.Close();
    common::TFileList list;
    FillList(list, QStringLiteral("/big/"), QStringLiteral("p"), 10000);

    store->LoadFileList(list);
    // Listed while the reader has not finished one file.
    ASSERT_EQ(store->Data().RecordCount(), 10000);
    EXPECT_EQ(LoadedCount(*store), 0);
    EXPECT_EQ(Value(*store, 10000, store->fieldName()).toString(), QStringLiteral("p9999.jpg"));

    // Set up while the gate is still closed, so that no update is missed.
    apptest::TBusRecorder<app::TFileUpdateNotify> updated;
    gate.Open();
    ASSERT_TRUE(apptest::WaitFor([&] { return AllLoaded(*store); }, 60000));
    EXPECT_EQ(updated.Received.size(), 10000u);
    // Record 5000 is item 4999, as the names count from 0.
    EXPECT_EQ(Value(*store, 5000, store->fieldReadPath()).toString(), QStringLiteral("/big/p4999.jpg"));
}

TEST(FileStore, ModifyDateIsTheLocalTimeOfTheFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/dated.jpg");
    apptest::MakeFile(path);
    // Given in UTC, so the expected local time follows the time zone of the machine the test runs
    // on.
    const QDateTime when(QDate(2014, 8, 26), QTime(15, 30, 12), Qt::UTC);
    {
        // The block closes the file before the store looks at its date. setFileTime needs the file
        // to be open.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    auto store = MakeStore();
    store->AddFile(nullptr, path, false);
    const QDateTime local = when.toLocalTime();
    const auto expected = platform::TryEncodeDateTime(
        {local.date().year(), local.date().month(), local.date().day()},
        {local.time().hour(), local.time().minute(), local.time().second()});
    ASSERT_TRUE(expected);
    // The stored date is a count of days, so 0.5 / 86400 allows a difference of half a second.
    EXPECT_NEAR(store->Data().Value(store->fieldModifyDate()).toDouble(), *expected, 0.5 / 86400);
}

TEST(ImageFileStore, ColumnTexts) {
    auto store = TImageFileStore::Make(QStringLiteral("store"));
    const QLocale locale;
    const TMemField& size = store->fieldFileSize();
    // Small sizes are shown as plain bytes with the separators of the locale; the larger one below
    // is divided by 1024: 5242880 / 1024 = 5120 KB.
    EXPECT_EQ(size.Text(QVariant(qlonglong(1536))), locale.toString(1536));
    EXPECT_EQ(size.Text(QVariant(qlonglong(5242880))), locale.toString(5120.0, 'f', 2) + QStringLiteral(" KB"));
    EXPECT_EQ(size.Text(QVariant()), QString());
    // A date column reads as a date and time, not as the stored day count.
    const TMemField& date = store->fieldModifyDate();
    const platform::TDateTime when = *platform::TryEncodeDateTime({2014, 8, 26}, {15, 30, 5});
    const QString text = date.Text(QVariant(when));
    EXPECT_TRUE(text.startsWith(locale.toString(QDate(2014, 8, 26), QLocale::ShortFormat) + u' ')) << text.toStdString();
    // Only minutes and seconds are checked, as the hour may read 15 or 3 depending on the locale.
    EXPECT_TRUE(text.contains(QStringLiteral("30:05"))) << text.toStdString();
    EXPECT_EQ(date.Text(QVariant()), QString());

    struct Case {
        QVariant value;
        QString text;
    };
    // Times below one second are shown as a fraction with the reciprocal below the line: 1 / 0.004
    // = 250 gives "1/250". Zero has no reciprocal and gives an empty text, as null does. From one
    // second on the plain number is shown.
    const Case exposures[] = {{0.004, QStringLiteral("1/250")}, {0.0, QString()}, {QVariant(), QString()},
                              {1.0 / 3, QStringLiteral("1/3")}, {1.0, QStringLiteral("1")}, {2.0, QStringLiteral("2")}};
    // Make hands out the base type; the cast gives access to the image columns.
    auto& image = static_cast<TImageFileStore&>(*store);
    for (const Case& c : exposures)
        EXPECT_EQ(image.fieldExposureTime().Text(c.value), c.text) << c.value.toString().toStdString();
    EXPECT_EQ(image.fieldFNumber().Text(QVariant(4.0)), QStringLiteral("f/4"));
    EXPECT_EQ(image.fieldFNumber().Text(QVariant()), QString());
    EXPECT_EQ(image.fieldFNumber().Title(), QStringLiteral("F-number"));
    EXPECT_FALSE(store->fieldFilePath().Visible);
}

TEST(ImageFileStore, ReadsThePixelSizeOfImagesAndLeavesOtherFilesEmpty) {
    QTemporaryDir dir;
    const QString image = dir.path() + QStringLiteral("/shot.png");
    const QString text = dir.path() + QStringLiteral("/notes.png");
    // Width and height differ, so swapped values would be noticed.
    ASSERT_TRUE(QImage(37, 21, QImage::Format_RGB32).save(image));
    apptest::MakeFile(text, "not a picture at all");
    common::TFileList list;
    list.Add(image);
    list.Add(text);
    app::InitThumbnails();  // starts the image library
    auto store = TImageFileStore::Make(QStringLiteral("store"));
    auto& images = static_cast<TImageFileStore&>(*store);
    store->LoadFileList(list);
    // The file that is no picture must become loaded too, with its columns left null; otherwise
    // this wait would run out.
    ASSERT_TRUE(apptest::WaitFor([&] { return AllLoaded(*store); }));
    EXPECT_EQ(Value(*store, 1, images.fieldResolution()).toString(), QStringLiteral("37 x 21"));
    EXPECT_TRUE(Value(*store, 2, images.fieldResolution()).isNull());
    EXPECT_TRUE(Value(*store, 1, images.fieldISO()).isNull());
    // The store goes first, since its task uses the image library that the next call shuts down.
    store.reset();
    app::FinalizeThumbnails();
}

// Closing the store while its task walks the markers of a large JPEG ends that walk at its next
// marker: the store does not wait for the file to be read to its end. The file is a JFIF header and
// 64 MB of empty comment segments; the store goes as soon as the task has read a megabyte of it.
TEST(ImageFileStore, ClosingGivesUpTheFileBeingRead) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/comments.jpg");
    constexpr int64_t kSize = int64_t{64} << 20;
    ASSERT_TRUE(WriteCommentFloodJpeg(QFile::encodeName(path).toStdString(), kSize));
    common::TFileList list;
    list.Add(path);
    app::InitThumbnails();  // starts the image library
    auto store = TImageFileStore::Make(QStringLiteral("store"));
    // Taken after the file has been written and the library started, so that the difference counts
    // what is read from the load on.
    const int64_t before = BytesReadByThisProcess();
    store->LoadFileList(list);
    // More than 1048576 bytes read means that the task is already inside the file when the store
    // is closed.
    ASSERT_TRUE(apptest::WaitFor([&] { return BytesReadByThisProcess() - before > (int64_t{1} << 20); }, 60000));
    store.reset();  // stops the task, and the walk with it
    // Half the size, 33554432 bytes, leaves room for what is read between the check above and the
    // stop, yet is far below the 64 MB of a full walk.
    EXPECT_LT(BytesReadByThisProcess() - before, kSize / 2);
    app::FinalizeThumbnails();
}

} // namespace
