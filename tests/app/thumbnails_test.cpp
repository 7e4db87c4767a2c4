// The thumbnail collection and its loading runs, with thumbnails whose loaders are scripted by
// their file names: reloads, the picture pool, delivery, stopping and replacing runs, moves in the
// queue and a loader that raises.
#include "app/project/dmimageproject.h"
#include "app/thumbnails/thumbdbconnect.h"
#include "app/thumbnails/thumbnailloader.h"
#include "app/thumbnails/thumbnails.h"
#include "app/thumbnails/thumbnailtask.h"

#include "guiapp.h"
#include "scriptedthumbnail.h"
#include "thumbfixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using apptest::TThumbnailFixture;
using app::TThumbnailState;

using apptest::gExecuted;
using apptest::gGate;
using apptest::TGate;
using apptest::TScriptedThumbnail;

class TCollectionTest : public TThumbnailFixture {
protected:
    void SetUp() override {
        TThumbnailFixture::SetUp();
        gExecuted = 0;
        gGate = &gate_;
        thumbs_ = std::make_unique<app::TxThumbnails>(&TScriptedThumbnail::Make, &Project());
        thumbs_->OnUpdate = [this](app::TxThumbnails*, const app::IThumbnailList& list) {
            for (int i = 0; i < list.Count(); ++i)
                delivered_.push_back({list.GetItem(i)->FileName(), list.GetItem(i)->State()});
        };
    }
    void TearDown() override {
        gate_.Open();
        thumbs_.reset();
        // Every run of the test has ended before the next test starts.
        EXPECT_TRUE(apptest::WaitFor([] { return app::ThumbnailTaskManager().Count() == 0; }, 30000));
        gGate = nullptr;
        TThumbnailFixture::TearDown();
    }
    QStringList Names(std::initializer_list<const char*> names) {
        QStringList list;
        for (const char* n : names) list << Pictures() + QString::fromUtf8(n);
        return list;
    }
    bool RunEnded() { return thumbs_->Task() == nullptr; }
    int IndexOf(const char* name) { return thumbs_->Find(Pictures() + QString::fromUtf8(name)); }
    app::TxThumbnail* Thumb(const char* name) { return thumbs_->GetImage(IndexOf(name)); }

    TGate gate_;
    std::unique_ptr<app::TxThumbnails> thumbs_;
    std::vector<std::pair<QString, TThumbnailState>> delivered_;
};

TEST_F(TCollectionTest, AReloadKeepsWhatStillExistsAndComparesNamesExactly) {
    thumbs_->Load(Names({"a.jpg", "b.jpg", "c.jpg"}));
    app::TxThumbnail* a = Thumb("a.jpg");
    app::TxThumbnail* c = Thumb("c.jpg");
    a->Data = reinterpret_cast<void*>(0x1);
    thumbs_->Load(Names({"c.jpg", "A.jpg", "a.jpg", "d.jpg", "d.jpg"}) << QString());
    // Survivors keep their objects and old order; new names follow in the order given, twice when
    // given twice; "A.jpg" is another file than "a.jpg".
    EXPECT_EQ(thumbs_->Files(), Names({"a.jpg", "c.jpg", "A.jpg", "d.jpg", "d.jpg"}).join(QLatin1Char('\n')));
    EXPECT_EQ(Thumb("a.jpg"), a);
    EXPECT_EQ(Thumb("c.jpg"), c);
    EXPECT_EQ(a->Data, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(thumbs_->Find(Pictures() + QStringLiteral("B.JPG")), -1);
    EXPECT_EQ(IndexOf("A.jpg"), 2);

    // After a folder enumeration (no lookup table) with one file: new names given twice.
    apptest::MakeFile(Pictures() + QStringLiteral("x.png"));
    thumbs_->Load(Pictures(), &Project().FileFilter());
    thumbs_->Load(Names({"x.png", "y.jpg", "y.jpg"}));
    EXPECT_EQ(thumbs_->Files(), Names({"x.png", "y.jpg", "y.jpg"}).join(QLatin1Char('\n')));
}

TEST_F(TCollectionTest, FolderEntriesGetTheFolderClassAndEnumerationSkipsFolders) {
    app::TxThumbnailClass saved = app::FolderThumbnailClass;
    int folders = 0;
    app::FolderThumbnailClass = [&](app::TxThumbnails* owner, const QString& name) {
        ++folders;
        return TScriptedThumbnail::Make(owner, name);
    };
    thumbs_->Load(Names({"sub/", "x.png"}));
    EXPECT_EQ(folders, 1);
    apptest::MakeFolder(Pictures() + QStringLiteral("inner"));
    apptest::MakeFile(Pictures() + QStringLiteral("one.png"));
    apptest::MakeFile(Pictures() + QStringLiteral("two.txt"));
    thumbs_->Load(Pictures(), &Project().FileFilter());
    EXPECT_EQ(thumbs_->Files(), Pictures() + QStringLiteral("one.png"));
    app::FolderThumbnailClass = saved;
}

// Every file gets its picture; a quick one is delivered first as tsLowQuality, then the final one;
// a loader that raises marks its file tsError and the only worker goes on with the queue.
TEST_F(TCollectionTest, ARunDeliversEveryFileAndARaisingLoaderOnlyFailsItsFile) {
    thumbs_->SetTaskCount(1);
    thumbs_->Load(Names({"one.jpg", "throw.jpg", "twopass.jpg", "two.jpg"}));
    int ended = 0;
    thumbs_->OnEndUpdateInfo = [&](app::TxThumbnails*) { ++ended; };
    thumbs_->Options().Height = 96;
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return RunEnded(); }, 30000));
    EXPECT_EQ(Thumb("one.jpg")->State(), TThumbnailState::tsLoaded);
    EXPECT_EQ(Thumb("two.jpg")->State(), TThumbnailState::tsLoaded);
    EXPECT_EQ(Thumb("twopass.jpg")->State(), TThumbnailState::tsLoaded);
    EXPECT_EQ(Thumb("throw.jpg")->State(), TThumbnailState::tsError);
    EXPECT_EQ(Thumb("throw.jpg")->Image(), nullptr);
    ASSERT_NE(Thumb("two.jpg")->Image(), nullptr);
    EXPECT_EQ(Thumb("two.jpg")->Image()->GetWidth(), 4);

    // The quick result and the final one are both delivered (in one batch or two).
    int twopass = 0;
    for (const auto& d : delivered_) twopass += d.first.endsWith(QStringLiteral("twopass.jpg")) ? 1 : 0;
    EXPECT_EQ(twopass, 2);
    // The final passes queue behind the first passes of the other files.
    EXPECT_TRUE(delivered_.back().first.endsWith(QStringLiteral("twopass.jpg")));
    // Only the information task raises the end of information; these thumbnails have none, so
    // it ends with nothing delivered, and still says so once.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(Rows(QStringLiteral("images96")).size(), 3u);

    // A second run finds every final row in the cache and decodes nothing.
    gExecuted = 0;
    delivered_.clear();
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return RunEnded(); }, 30000));
    EXPECT_EQ(gExecuted.load(), 1);  // only the file without a row
    EXPECT_EQ(delivered_.size(), 4u);
}

// A stopped run delivers nothing more and writes nothing more, even from a loader that was inside
// its decode when the stop came and a newer run at another height had started meanwhile.
TEST_F(TCollectionTest, AStoppedRunNeitherDeliversNorWritesIntoTheNewerRunsTable) {
    TGate& gate = gate_;
    thumbs_->SetTaskCount(1);
    thumbs_->Load(Names({"block.jpg"}));
    thumbs_->Options().Height = 256;
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return gate.Waiting() == 1; }));
    thumbs_->Stop(0);  // the main thread does not wait for the worker
    EXPECT_EQ(thumbs_->Task(), nullptr);

    thumbs_->Load(Names({"block.jpg", "free.jpg"}));
    thumbs_->Options().Height = 128;
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return gate.Waiting() == 2; }));
    gate.Open();
    ASSERT_TRUE(apptest::WaitFor([&] { return RunEnded() && app::ThumbnailTaskManager().Count() == 0; }, 30000));

    EXPECT_TRUE(Rows(QStringLiteral("images256")).empty());
    const auto rows = Rows(QStringLiteral("images128"));
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) EXPECT_EQ(apptest::PngSize(row.thumb), std::make_pair(4, 3));
    for (const auto& [name, state] : delivered_) EXPECT_EQ(state, TThumbnailState::tsLoaded) << name.toStdString();
    EXPECT_EQ(Thumb("block.jpg")->State(), TThumbnailState::tsLoaded);
}

// The collection goes away while a worker is inside a loader: the worker finishes on its own and
// nothing reaches the freed collection.
TEST_F(TCollectionTest, FreeingTheCollectionUnderARunningWorkerIsSafe) {
    TGate& gate = gate_;
    thumbs_->Load(Names({"block1.jpg", "block2.jpg", "c.jpg"}));
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return gate.Waiting() == 2; }));
    thumbs_.reset();
    gate.Open();
    EXPECT_TRUE(apptest::WaitFor([] { return app::ThumbnailTaskManager().Count() == 0; }, 30000));
}

TEST_F(TCollectionTest, MovesPutAWaitingLoaderWhereAsked) {
    TGate& gate = gate_;
    thumbs_->SetTaskCount(1);
    thumbs_->Load(Names({"block.jpg", "a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return gate.Waiting() == 1; }));
    app::TxThumbnailTask* run = thumbs_->Task();
    thumbs_->MoveFirst(*Thumb("d.jpg"));
    thumbs_->MoveIndex(*Thumb("a.jpg"), 2);
    thumbs_->MoveIndex(*Thumb("b.jpg"), 99);
    thumbs_->MoveFirst(*Thumb("block.jpg"));  // already taken: nothing moves
    // d to the front: d a b c; a to position 2: d b a c; b past the end: d a c b.
    EXPECT_EQ(run->QueuedFiles(), Names({"d.jpg", "a.jpg", "c.jpg", "b.jpg"}));
    gate.Open();
    ASSERT_TRUE(apptest::WaitFor([&] { return RunEnded(); }, 30000));
    QStringList order;
    for (const auto& d : delivered_) order << d.first;
    EXPECT_EQ(order, Names({"block.jpg", "d.jpg", "a.jpg", "c.jpg", "b.jpg"}));
}

// At most 500 pictures stay decoded; the oldest goes first and is read back from the cache, in the
// background, when it is asked for again: the list hears of it through OnUpdate. A thumbnail
// without a row has no picture.
TEST_F(TCollectionTest, ThePoolKeepsAtMost500PicturesAndReadsEvictedOnesBack) {
    QStringList names;
    for (int i = 0; i < 501; ++i) names << Pictures() + QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    thumbs_->SetTaskCount(1);
    thumbs_->Load(names);
    EXPECT_EQ(thumbs_->GetImage(0)->Image(), nullptr);  // no row yet
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return RunEnded(); }, 60000));
    EXPECT_EQ(thumbs_->Pool().Count(), 500);
    app::TxThumbnail* first = thumbs_->GetImage(0);
    app::TxThumbnail* second = thumbs_->GetImage(1);
    ASSERT_NE(first->ID(), 0);
    ASSERT_NE(second->Image(), nullptr);
    delivered_.clear();
    EXPECT_EQ(first->Image(), nullptr);  // asked for; it arrives later
    ASSERT_TRUE(apptest::WaitFor([&] { return !delivered_.empty(); }));
    EXPECT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].first, first->FileName());
    ASSERT_NE(first->Image(), nullptr);
    EXPECT_EQ(first->Image()->GetWidth(), 4);
    EXPECT_EQ(first->State(), TThumbnailState::tsLoaded);
    // Reading the first one back pushed out the next oldest.
    EXPECT_EQ(thumbs_->Pool().Count(), 500);
    EXPECT_EQ(second->Image(), nullptr);
}

// A final row whose picture no longer reads (a damaged cache), or that holds a picture larger than
// its table's box (never decoded: it may claim gigabytes), is made again into that row.
TEST_F(TCollectionTest, AFinalRowWithADamagedOrOversizePictureIsMadeAgain) {
    thumbs_->Load(Names({"a.jpg", "b.jpg"}));
    thumbs_->ReadImages();
    ASSERT_TRUE(apptest::WaitFor([&] { return RunEnded(); }, 30000));
    const auto png = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const struct {
        const char* what;
        QByteArray blob;
    } cases[] = {
        {"damaged", QByteArray::fromHex("89504e470d0a1a0a00")},
        {"taller than the table", png(100, 129)},
        {"wider than four heights", png(513, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            common::TxSQLiteStatement plant =
                Db().Prepare16(QStringLiteral("update images128 set thumb=? where path like '%a.jpg'"));
            plant.Bind_Blob(1, c.blob);
            plant.Step();
        }
        gExecuted = 0;
        thumbs_->ReadImages();
        ASSERT_TRUE(apptest::WaitFor([&] { return RunEnded(); }, 30000));
        EXPECT_EQ(gExecuted.load(), 1);
        ASSERT_NE(Thumb("a.jpg")->Image(), nullptr);
        EXPECT_EQ(Thumb("a.jpg")->Image()->GetWidth(), 4);
        EXPECT_EQ(Rows(QStringLiteral("images128")).size(), 2u);
        for (const auto& row : Rows(QStringLiteral("images128")))
            EXPECT_EQ(apptest::PngSize(row.thumb), std::make_pair(4, 3));
    }
}

} // namespace
