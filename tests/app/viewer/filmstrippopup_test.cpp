// The viewer's film strip: one window made on first use and shown again, the folder's files in a
// strip along the bottom of the screen, a click or Enter reporting the file, the viewer's commands
// in its menu, and hiding when another window takes the activation.
#include "app/viewer/filmstrippopup.h"

#include "app/browse/thumbnailframe.h"
#include "app/listview/xview.h"

#include "app/guiapp.h"
#include "app/thumbfixture.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using app::TSelectPreviewDialog;

std::vector<TSelectPreviewDialog*> Strips() {
    std::vector<TSelectPreviewDialog*> strips;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* strip = dynamic_cast<TSelectPreviewDialog*>(w)) strips.push_back(strip);
    return strips;
}

class FilmStripPopup : public apptest::TThumbnailFixture {
protected:
    void SetUp() override {
        TThumbnailFixture::SetUp();
        for (const char* name : {"a.png", "b.png", "c.png"})
            ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(60, 40, 200, 50, 50), Pictures() + name));
        apptest::MakeFolder(Pictures() + QStringLiteral("sub"));
        Project().FileOptions().ShowFolders = true;
        Project().LoadItem(Pictures());
        next_.setText(QStringLiteral("Next"));
        close_.setText(QStringLiteral("Close"));
    }
    void TearDown() override {
        app::FreeSelectPreview();
        EXPECT_TRUE(apptest::WaitFor([] { return app::ThumbnailTaskManager().Count() == 0; }, 60000));
        TThumbnailFixture::TearDown();
    }

    // Shows the strip, recording what it reports.
    TSelectPreviewDialog* Show() {
        app::ShowSelectPreview({&next_, &close_}, [this](const QString& file) { chosen_ << file; });
        const auto strips = Strips();
        EXPECT_EQ(strips.size(), 1u);
        return strips.empty() ? nullptr : strips.front();
    }
    static QStringList ShownFiles(TSelectPreviewDialog& strip) {
        QStringList files;
        app::TxView* view = strip.ThumbnailFrame->View;
        for (int i = 0; i < view->ItemCount(); ++i) files << app::TThumbnailFrame::FileOf(view->Items(i));
        return files;
    }
    QStringList Images() {
        QStringList files = apptest::ListedPaths(Project().Files());
        files.removeIf([](const QString& f) { return f.endsWith(QLatin1Char('/')); });
        return files;
    }

    QAction next_, close_;
    QStringList chosen_;
};

// Made once, at the bottom of the screen as a film strip of the folder's images (no folders),
// with the viewer's commands under "View"; hidden and shown again it is the same window.
TEST_F(FilmStripPopup, IsMadeOnceAndShownAgain) {
    EXPECT_FALSE(app::SelectPreviewExists());
    app::HideSelectPreview();  // nothing to hide
    TSelectPreviewDialog* strip = Show();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(app::SelectPreviewExists());
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(strip->windowFlags() & Qt::FramelessWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(strip->geometry(), QRect(0, screen.height() - 128, screen.width(), 128));

    ASSERT_EQ(Images().size(), 3);
    EXPECT_EQ(ShownFiles(*strip), Images());
    EXPECT_EQ(strip->ThumbnailFrame->View->View(), app::elsFilmStrip);
    EXPECT_EQ(strip->ThumbnailFrame->View->ThumbnailSize().height(), 96);
    EXPECT_TRUE(strip->ThumbnailFrame->Autoscroll());
    EXPECT_TRUE(strip->ThumbnailFrame->CanSelect());
    EXPECT_EQ(strip->miView->title(), QStringLiteral("View"));
    EXPECT_EQ(strip->miView->actions(), QList<QAction*>({&next_, &close_}));

    app::HideSelectPreview();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(app::SelectPreviewExists());
    strip->show();
    strip->close();  // its close command hides it too
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(app::SelectPreviewExists());
    EXPECT_EQ(Show(), strip);
    EXPECT_TRUE(strip->isVisible());

    app::FreeSelectPreview();
    EXPECT_FALSE(app::SelectPreviewExists());
    EXPECT_TRUE(Strips().empty());
    // Without a strip these do nothing.
    app::FocusSelectPreview(Images().front());
    app::SelectPreviewSelectCurrentImage();
    app::HideSelectPreview();
    EXPECT_FALSE(app::SelectPreviewActive());
    EXPECT_TRUE(chosen_.isEmpty());
}

// A left click on a thumbnail reports its file; a right click opens the menu and reports nothing.
// Enter in the viewer reports the focused one (FocusSelectPreview follows the viewer's image).
TEST_F(FilmStripPopup, ReportsTheChosenFile) {
    TSelectPreviewDialog* strip = Show();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(strip));
    app::TxView* view = strip->ThumbnailFrame->View;
    const QStringList images = Images();

    app::SelectPreviewSelectCurrentImage();  // nothing focused yet
    EXPECT_TRUE(chosen_.isEmpty());

    const QRect second = view->ItemRectInViewport(view->Items(1));
    ASSERT_FALSE(second.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, second.center());
    EXPECT_TRUE(chosen_.isEmpty());
    strip->pmView->hide();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(chosen_, QStringList{images[1]});

    chosen_.clear();
    app::FocusSelectPreview(images[2]);
    app::SelectPreviewSelectCurrentImage();
    EXPECT_EQ(chosen_, QStringList{images[2]});
}

// Shown, the strip is the active window; another window taking the activation hides it, while its
// own context menu does not.
TEST_F(FilmStripPopup, HidesWhenItLosesTheActivation) {
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    TSelectPreviewDialog* strip = Show();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(apptest::WaitFor([] { return app::SelectPreviewActive(); }));

    strip->pmView->popup(strip->geometry().center());
    ASSERT_TRUE(apptest::WaitFor([&] { return strip->pmView->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip->isVisible());
    strip->pmView->hide();
    strip->activateWindow();
    ASSERT_TRUE(apptest::WaitFor([] { return app::SelectPreviewActive(); }));

    other.activateWindow();
    EXPECT_TRUE(apptest::WaitFor([&] { return !strip->isVisible(); }));
    EXPECT_FALSE(app::SelectPreviewActive());
    EXPECT_TRUE(app::SelectPreviewExists());
}

// Shown again after the viewer moved to another folder, the strip lists that folder.
TEST_F(FilmStripPopup, ShowsTheFolderTheViewerMovedTo) {
    TSelectPreviewDialog* strip = Show();
    ASSERT_NE(strip, nullptr);
    app::HideSelectPreview();
    const QString sub = Pictures() + QStringLiteral("sub/");
    ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(60, 40, 0, 0, 200), sub + "d.png"));
    Project().Load(sub);
    EXPECT_EQ(Show(), strip);
    EXPECT_EQ(ShownFiles(*strip), QStringList{sub + "d.png"});
}

} // namespace
