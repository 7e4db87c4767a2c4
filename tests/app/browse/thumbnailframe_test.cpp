// The thumbnail strip: which entries it shows and how, what a second opening keeps, hover
// selection, the automatic scrolling at the edges, locating a file and the order in which the
// pictures in sight are made.
#include "app/browse/thumbnailframe.h"

#include "app/listview/xview.h"
#include "app/thumbnails/thumbnailtask.h"

#include "common/qtprinters.h"
#include "tests/app/apptestutil.h"
#include "tests/app/guiapp.h"
#include "tests/app/listview/pixelcount.h"
#include "tests/app/scriptedthumbnail.h"
#include "tests/app/thumbfixture.h"

#include <QCursor>
#include <QFile>
#include <QTest>

namespace {

using app::TThumbnailFrame;
using app::TThumbnailState;

using apptest::gGate;
using apptest::TScriptedThumbnail;

class TThumbnailFrameTest : public apptest::TThumbnailFixture {
protected:
    void TearDown() override {
        gate_.Open();
        frame_.reset();
        EXPECT_TRUE(apptest::WaitFor([] { return app::ThumbnailTaskManager().Count() == 0; }, 60000));
        gGate = nullptr;
        TThumbnailFixture::TearDown();
    }

    // A frame of image thumbnails, or of scripted ones.
    void MakeFrame(bool scripted = false) {
        frame_ = std::make_unique<TThumbnailFrame>(nullptr, scripted ? app::TxThumbnailClass(&TScriptedThumbnail::Make)
                                                                      : app::TxThumbnailClass());
    }
    // Shown, with the list filling the frame (the layout may place it after the window is exposed).
    void Show(int w, int h) {
        frame_->resize(w, h);
        frame_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
        ASSERT_TRUE(apptest::WaitFor([&] { return frame_->View->size() == QSize(w, h); }));
    }
    // A 300 x 200 PNG of one colour.
    QString Picture(const QString& name, QRgb colour) {
        const QString path = Pictures() + name;
        EXPECT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(300, 200, qRed(colour), qGreen(colour), qBlue(colour)), path));
        return path;
    }
    // Names of files that are never read (scripted thumbnails, held at the gate while it is set).
    QStringList Numbered(int count) {
        QStringList names;
        for (int i = 0; i < count; ++i) names << Pictures() + QStringLiteral("block%1.png").arg(i, 3, 10, QLatin1Char('0'));
        return names;
    }
    app::TxThumbnails& Thumbs() { return frame_->Thumbnails(); }
    bool RunEnded() { return Thumbs().Task() == nullptr; }
    // The run ended with a final picture for every item shown.
    bool AllLoaded() {
        if (!RunEnded()) return false;
        for (int i = 0; i < frame_->View->ItemCount(); ++i) {
            app::TxThumbnail* thumb = app::TxView::InfoOf(frame_->View->Items(i))->Data;
            if (thumb->State() != TThumbnailState::tsLoaded || !thumb->Image()) return false;
        }
        return true;
    }
    QStringList ShownFiles() {
        QStringList files;
        for (int i = 0; i < frame_->View->ItemCount(); ++i) files << TThumbnailFrame::FileOf(frame_->View->Items(i));
        return files;
    }
    QImage Grab() { return frame_->View->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    int OffsetX() { return frame_->View->Scrollbars().OffsetX(); }

    apptest::TGate gate_;
    std::unique_ptr<TThumbnailFrame> frame_;
};

constexpr QRgb kRed = qRgb(220, 30, 30), kBlue = qRgb(30, 30, 220);
constexpr QRgb kYellow = qRgb(255, 255, 0), kGrey = qRgb(128, 128, 128);

// Folder entries are left out; each picture is drawn at its own size in a grey frame of its own.
TEST_F(TThumbnailFrameTest, ShowsTheFilesOfTheListAsFramedPictures) {
    const QString red = Picture(QStringLiteral("red.png"), kRed);
    const QString blue = Picture(QStringLiteral("blue.png"), kBlue);
    MakeFrame();
    Show(400, 200);
    frame_->Open({red, Pictures() + QStringLiteral("sub/"), blue}, 64);
    EXPECT_EQ(ShownFiles(), QStringList({red, blue}));
    EXPECT_EQ(frame_->View->Items(1)->Caption(), QStringLiteral("blue.png"));
    ASSERT_TRUE(apptest::WaitFor([&] { return AllLoaded(); }, 60000));

    // A 300 x 200 picture in a 96 x 64 box: 96 x 64, with a grey frame as its outermost pixels.
    const QImage shown = Grab();
    for (const QRgb colour : {kRed, kBlue}) {
        EXPECT_GE(apptest::CountNear(shown, colour, 12), 94 * 62 * 9 / 10);
        EXPECT_LE(apptest::CountNear(shown, colour, 12), 94 * 62);
    }
    EXPECT_EQ(apptest::CountNear(shown, kGrey, 2), 2 * (2 * (96 + 64) - 4));
    EXPECT_EQ(apptest::CountNear(shown, kYellow, 40), 0);
}

// The same list and size again: the pictures stay and the new run finds them final in the cache
// (the files now hold junk of the same size and time, which only the cache can answer). Another size
// starts afresh: no picture of the old height survives, and the new ones fit the new box.
TEST_F(TThumbnailFrameTest, ASecondOpenKeepsThePicturesUnlessTheSizeChanges) {
    const QStringList files{Picture(QStringLiteral("a.png"), kRed), Picture(QStringLiteral("b.png"), kBlue)};
    MakeFrame();
    Show(400, 200);
    frame_->Open(files, 64);
    ASSERT_TRUE(apptest::WaitFor([&] { return AllLoaded(); }, 60000));
    std::vector<imaging::TIEBitmap*> pictures;
    for (int i = 0; i < Thumbs().Count(); ++i) pictures.push_back(Thumbs().GetImage(i)->Image());

    for (const QString& f : files) apptest::OverwriteKeepingSizeAndTime(f);
    frame_->Open(files, 64);
    for (int i = 0; i < Thumbs().Count(); ++i) EXPECT_EQ(Thumbs().GetImage(i)->Image(), pictures[i]) << i;
    ASSERT_TRUE(apptest::WaitFor([&] { return RunEnded(); }, 60000));
    ASSERT_TRUE(AllLoaded());
    EXPECT_EQ(Rows(QStringLiteral("images64")).size(), 2u);

    for (const QString& f : files) ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(300, 200, 0, 200, 0), f));
    frame_->Open(files, 96);
    for (int i = 0; i < Thumbs().Count(); ++i) {
        EXPECT_EQ(Thumbs().GetImage(i)->State(), TThumbnailState::tsWaiting) << i;
        EXPECT_EQ(Thumbs().GetImage(i)->ID(), 0) << i;
    }
    ASSERT_TRUE(apptest::WaitFor([&] { return AllLoaded(); }, 60000));
    for (int i = 0; i < Thumbs().Count(); ++i) {
        imaging::TIEBitmap* image = Thumbs().GetImage(i)->Image();
        EXPECT_EQ(std::make_pair(image->GetWidth(), image->GetHeight()), std::make_pair(144, 96)) << i;
    }
    EXPECT_EQ(Rows(QStringLiteral("images96")).size(), 2u);
    const QImage shown = Grab();
    EXPECT_GT(apptest::CountNear(shown, qRgb(0, 200, 0), 12), 2 * 140 * 90);
}

// With CanSelect the item under the mouse becomes the focused one and gets the yellow frame;
// without it hovering changes nothing on the screen.
TEST_F(TThumbnailFrameTest, HoverFocusesOnlyWithCanSelect) {
    const QStringList files{Picture(QStringLiteral("a.png"), kRed), Picture(QStringLiteral("b.png"), kBlue)};
    for (const bool canSelect : {false, true}) {
        SCOPED_TRACE(canSelect);
        MakeFrame();
        frame_->SetCanSelect(canSelect);
        Show(400, 200);
        frame_->Open(files, 64);
        ASSERT_TRUE(apptest::WaitFor([&] { return AllLoaded(); }, 60000));
        app::TEasyItem* second = frame_->View->Items(1);
        const QRect cell = frame_->View->ItemRectInViewport(second);
        QTest::mouseMove(frame_->View->viewport(), QPoint(5, 5));
        QCoreApplication::processEvents();
        const QImage before = Grab();
        QTest::mouseMove(frame_->View->viewport(), cell.center());
        QCoreApplication::processEvents();
        const QImage after = Grab();
        if (canSelect) {
            EXPECT_EQ(frame_->View->Selection().FocusedItem(), second);
            // Two pixels wide around the blue picture; the red one keeps its grey frame but for the
            // edge next to the blue one, which the yellow pen's outer half covers.
            EXPECT_GE(apptest::CountNear(after, kYellow, 40), 2 * (2 * (96 + 64) - 4) - 8);
            EXPECT_GE(apptest::CountNear(after, kGrey, 2), 2 * (96 + 64) - 4 - 64);
        } else {
            EXPECT_EQ(frame_->View->Selection().FocusedItem(), nullptr);
            EXPECT_TRUE(after == before);
            EXPECT_EQ(apptest::CountNear(after, kYellow, 40), 0);
        }
        frame_.reset();
    }
}

// A film strip scrolled to its end, the mouse resting 10 pixels from the left edge: nothing for
// 500 ms, then 15 lines to the left every 150 ms until the start; the mouse moving away stops it.
TEST_F(TThumbnailFrameTest, AutoscrollNearTheLeftEdge) {
    MakeFrame(true);
    frame_->View->SetView(app::elsFilmStrip);
    Show(400, 120);
    frame_->Open(Numbered(40), 64);
    app::TxView& view = *frame_->View;
    ASSERT_TRUE(view.Scrollbars().HorzBarVisible());
    const int step = 15 * view.Scrollbars().Line();
    const int end = view.Scrollbars().MaxOffsetX();
    ASSERT_GT(end, 3 * step);
    QWidget* client = view.viewport();
    const auto rest = [&](int x) {
        QCursor::setPos(client->mapToGlobal(QPoint(x, client->height() / 2)));
        QTest::mouseMove(client, QPoint(x, client->height() / 2));
        QCoreApplication::processEvents();
    };

    // Off, nothing moves.
    view.Scrollbars().SetOffsetX(end);
    rest(10);
    clock_->Advance(2000);
    EXPECT_EQ(OffsetX(), end);

    frame_->SetAutoscroll(true);
    rest(200);
    rest(10);
    clock_->Advance(499);
    EXPECT_EQ(OffsetX(), end);
    rest(11);  // a further move does not restart the wait
    clock_->Advance(1);
    EXPECT_EQ(OffsetX(), end - step);
    clock_->Advance(150);
    EXPECT_EQ(OffsetX(), end - 2 * step);
    clock_->Advance(150 * (end / step + 2));
    EXPECT_EQ(OffsetX(), 0);

    // From the end again; the mouse leaves the edge after the first step.
    view.Scrollbars().SetOffsetX(end);
    rest(10);
    clock_->Advance(500);
    EXPECT_EQ(OffsetX(), end - step);
    rest(200);
    clock_->Advance(1500);
    EXPECT_EQ(OffsetX(), end - step);
}

// Locate compares names exactly ("blockPic.png" and "blockpic.png" are two files), focuses the item and
// brings it into the middle; the items then in sight are the next ones made, in display order.
TEST_F(TThumbnailFrameTest, LocateFindsTheExactNameAndPutsTheItemsInSightFirst) {
    gGate = &gate_;
    QStringList files = Numbered(60);
    files[40] = Pictures() + QStringLiteral("blockPic.png");
    files[41] = Pictures() + QStringLiteral("blockpic.png");
    MakeFrame(true);
    Thumbs().SetTaskCount(1);
    Show(300, 200);
    frame_->Open(files, 64);
    app::TxView& view = *frame_->View;
    ASSERT_TRUE(apptest::WaitFor([&] { return gate_.Waiting() == 1; }));
    ASSERT_NE(Thumbs().Task(), nullptr);
    // The one file the worker holds: it may have taken any of the first items in sight while they
    // were being moved to the front.
    QStringList taken = files;
    for (const QString& queued : Thumbs().Task()->QueuedFiles()) taken.removeOne(queued);
    ASSERT_EQ(taken.size(), 1);

    struct Case {
        QString name;
        int focused;  // -1: none
    };
    const Case cases[] = {
        {QStringLiteral("BLOCKPIC.PNG"), -1},
        {QStringLiteral("blockpic.png"), 41},
        {QStringLiteral("blockPic.png"), 40},
        {QStringLiteral("missing.png"), 40},
        {QStringLiteral("block005.png"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        frame_->Locate(Pictures() + c.name);
        SCOPED_TRACE(QStringLiteral("viewport %1 x %2 at offset %3 of %4")
                         .arg(view.viewport()->width())
                         .arg(view.viewport()->height())
                         .arg(view.Scrollbars().OffsetY())
                         .arg(view.Scrollbars().MaxOffsetY())
                         .toStdString());
        app::TEasyItem* focused = view.Selection().FocusedItem();
        if (c.focused < 0) {
            EXPECT_EQ(focused, nullptr);
            continue;
        }
        ASSERT_EQ(focused, view.Items(c.focused));
        const QRect cell = view.ItemRectInViewport(focused);
        if (view.Scrollbars().MaxOffsetY() > view.Scrollbars().OffsetY() && view.Scrollbars().OffsetY() > 0) {
            EXPECT_LE(std::abs(cell.center().y() - view.viewport()->height() / 2), cell.height() / 2);
        }
        EXPECT_TRUE(view.viewport()->rect().contains(cell));

        QStringList inSight;
        for (app::TEasyItem* item : view.ItemsInView()) inSight << TThumbnailFrame::FileOf(item);
        inSight.removeAll(taken[0]);
        ASSERT_GE(inSight.size(), 6);
        EXPECT_EQ(Thumbs().Task()->QueuedFiles().mid(0, inSight.size()), inSight);
    }
}

} // namespace
