// The image folder tree: its drop menu's copy commands run the copy dialog on their page over the
// dropped pictures into the dropped-on folder, and leave the originals where they were.
#include "app/browse/frimagefoldertree.h"

#include "app/apptestutil.h"
#include "app/copyresize/copydialogstep.h"
#include "app/copyresize/copyfixture.h"
#include "app/copyresize/heldcopyrun.h"
#include "app/treedrop.h"
#include "app/windowfixture.h"

#include <QAction>
#include <QMenu>
#include <QSpinBox>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using apptest::MakeFolder;
using apptest::WaitFor;
using copytest::Contents;
using copytest::Names;

QStringList MenuTexts(const QMenu& Menu) {
    QStringList texts;
    for (const QAction* a : Menu.actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

TEST(ImageShellTreeFrame, OnlyTheImageTreeOffersTheCopyCommands) {
    app::TShellTreeFrame plain;
    EXPECT_EQ(MenuTexts(*plain.pmTreeDrop), (QStringList{"Copy", "Move"}));
    app::TImageShellTreeFrame image;
    EXPECT_EQ(MenuTexts(*image.pmTreeDrop),
              (QStringList{"Copy", "Move", "-", "Copy and rename", "Copy and resize", "Copy to new folder"}));
}

class ImageTreeDropTest : public apptest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        frame_ = std::make_unique<app::TImageShellTreeFrame>();
        frame_->resize(300, 500);
    }
    void TearDown() override {
        frame_.reset();
        TWindowTest::TearDown();
    }
    copytest::TImagingInUse imaging_;
    std::unique_ptr<app::TImageShellTreeFrame> frame_;
};

// Each command opens the dialog on its own page; OK copies the dropped pictures as the page says.
TEST_F(ImageTreeDropTest, EachCommandCopiesWithItsPage) {
    struct Case {
        QAction* app::TImageShellTreeFrame::*Item;
        int Page;
        QStringList Made;  // below the target folder
    } cases[] = {
        {&app::TImageShellTreeFrame::miCopyResize, 0, {"IMG_0001.JPG", "wide.jpg"}},
        {&app::TImageShellTreeFrame::miCopyRename, 1,
         {"IMG_0001 - 2014-08-26-10-30 (1).JPG", "wide - 2014-08-27-09-00 (2).jpg"}},
        {&app::TImageShellTreeFrame::miCopyNewFolder, 2, {"2014-08-26/IMG_0001.JPG", "2014-08-26/wide.jpg"}},
    };
    const QString source = MakeFolder(root_ + "/source");
    const QStringList files{source + "/IMG_0001.JPG", source + "/wide.jpg"};
    copytest::MakePicture(files[0], 80, 60, "2014:08:26 10:30:00");
    copytest::MakePicture(files[1], 200, 20, "2014:08:27 09:00:00");
    const QByteArray before[] = {Contents(files[0]), Contents(files[1])};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Page);
        const QString target = MakeFolder(root_ + QStringLiteral("/target%1").arg(c.Page));
        ASSERT_TRUE(apptest::DropOnTree(*frame_, files, target));
        EXPECT_EQ(frame_->DroppedPath(), target + "/");
        int shownPage = -1;
        copytest::TWhenShown step([&](app::TImageCopyDialog& d) {
            shownPage = d.pg->currentIndex();
            // The resize page scales the first picture to 40 x 30 (the proportions are kept).
            if (shownPage == 0) d.edWidth->setValue(40);
            d.btnOK->click();
        });
        (frame_.get()->*c.Item)->trigger();
        frame_->pmTreeDrop->hide();
        for (const QString& made : c.Made)
            ASSERT_TRUE(WaitFor([&] { return QFile::exists(target + "/" + made); })) << made.toStdString();
        EXPECT_EQ(shownPage, c.Page);
        EXPECT_EQ(Names(source), (QStringList{"IMG_0001.JPG", "wide.jpg"}));
        EXPECT_EQ(Contents(files[0]), before[0]);
        EXPECT_EQ(Contents(files[1]), before[1]);
        const int width = copytest::ReadPicture(target + "/" + c.Made[0]).Width;
        EXPECT_EQ(width, c.Page == 0 ? 40 : 80);
    }
}

TEST_F(ImageTreeDropTest, CancelCopiesNothing) {
    const QString source = MakeFolder(root_ + "/source");
    const QString target = MakeFolder(root_ + "/target");
    copytest::MakePicture(source + "/a.jpg", 20, 20);
    ASSERT_TRUE(apptest::DropOnTree(*frame_, {source + "/a.jpg"}, target));
    frame_->pmTreeDrop->hide();
    copytest::TWhenShown step([](app::TImageCopyDialog& d) { d.btnCancel->click(); });
    EXPECT_FALSE(frame_->CopyDroppedImages(app::TImageActivePage::iapRename));
    EXPECT_TRUE(step.Shown());
    EXPECT_TRUE(Names(target).isEmpty());
    EXPECT_EQ(Names(source), QStringList{"a.jpg"});
}

// A copy dropped on the tree shows the pages of a long file going by in the run's window, and Cancel
// there ends it within the file: nothing is left in the target folder and the source is as it was.
TEST_F(ImageTreeDropTest, ACopyShowsItsWayThroughALongFileAndCancelLeavesNothing) {
    const QString source = MakeFolder(root_ + "/source");
    const QString target = MakeFolder(root_ + "/target");
    copytest::GreyPages(source + "/pages.tif", 6);
    const QByteArray before = Contents(source + "/pages.tif");
    ASSERT_TRUE(apptest::DropOnTree(*frame_, {source + "/pages.tif"}, target));
    frame_->pmTreeDrop->hide();
    copytest::TCancelInsideFile run(3, 200, QStringLiteral("\"pages.tif\", picture 4 of 6"));
    EXPECT_TRUE(frame_->CopyDroppedImages(app::TImageActivePage::iapResize));
    copytest::ExpectCancelledAtPage(run, 3, 6);
    EXPECT_TRUE(Names(target).isEmpty()) << Names(target).join(", ").toStdString();
    EXPECT_EQ(Names(source), QStringList{"pages.tif"});
    EXPECT_EQ(Contents(source + "/pages.tif"), before);
}

} // namespace
