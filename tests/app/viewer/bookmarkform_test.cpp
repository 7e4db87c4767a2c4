// The bookmark panel: one panel at a time, its slide-in to the right edge of the screen, the tabs'
// colours and shapes on screen, their growth under the mouse, and the operation each tab asks for.
#include "app/viewer/bookmarkform.h"

#include "app/viewer/bookmarkbutton.h"

#include "app/apptestutil.h"
#include "app/guiapp.h"
#include "platform/ui/gettext.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using app::TBookmarkButton;
using app::TBookmarkForm;
using app::TImageOperation;

// The panels still on screen or waiting to be freed.
int Panels() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) count += dynamic_cast<TBookmarkForm*>(w) != nullptr;
    return count;
}

int ScreenWidth() { return QGuiApplication::primaryScreen()->geometry().width(); }

struct BookmarkPanel : ::testing::Test {
    void TearDown() override {
        TBookmarkForm::DoShow(false);
        EXPECT_EQ(Panels(), 0);
    }
    // Shown, with the slide-in finished.
    TBookmarkForm* ShowSlidIn() {
        TBookmarkForm::DoShow(true);
        TBookmarkForm* form = TBookmarkForm::Instance();
        EXPECT_NE(form, nullptr);
        if (!form) return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        EXPECT_TRUE(apptest::WaitFor([&] { return form->SlidIn(); }));
        return form;
    }
};

TEST_F(BookmarkPanel, OnePanelAtATimeAndHidingNoneIsHarmless) {
    EXPECT_FALSE(TBookmarkForm::Exists());
    TBookmarkForm::DoShow(false);
    EXPECT_FALSE(TBookmarkForm::Exists());
    EXPECT_EQ(Panels(), 0);

    TBookmarkForm::DoShow(true);
    TBookmarkForm* first = TBookmarkForm::Instance();
    TBookmarkForm::DoShow(true);
    EXPECT_EQ(TBookmarkForm::Instance(), first);
    EXPECT_EQ(Panels(), 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->windowFlags() & Qt::Tool);
    EXPECT_TRUE(first->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(first->testAttribute(Qt::WA_TranslucentBackground));

    TBookmarkForm::DoShow(false);
    EXPECT_FALSE(TBookmarkForm::Exists());
    EXPECT_EQ(Panels(), 0);
    TBookmarkForm::DoShow(true);
    EXPECT_TRUE(TBookmarkForm::Exists());
    EXPECT_EQ(Panels(), 1);
}

// It appears 80 pixels in from the right edge with the tabs' layout one pixel wide, widens it to
// 80 pixels, then settles 104 wide at the edge with the tabs, one below the other, at the right.
TEST_F(BookmarkPanel, SlidesInAndSettlesAtTheRightEdge) {
    TBookmarkForm::DoShow(true);
    TBookmarkForm* form = TBookmarkForm::Instance();
    ASSERT_NE(form, nullptr);
    const int w = ScreenWidth();
    EXPECT_EQ(form->geometry(), QRect(w - 80, 48, 104, 487));
    EXPECT_FALSE(form->SlidIn());
    EXPECT_LE(form->FlowLayout()->width(), 80);
    EXPECT_EQ(form->FlowLayout()->geometry().right(), 103);

    ASSERT_TRUE(apptest::WaitFor([&] { return form->SlidIn(); }));
    EXPECT_EQ(form->geometry(), QRect(w - 104, 48, 104, 487));
    EXPECT_EQ(form->FlowLayout()->geometry(), QRect(0, 0, 104, 487));
    ASSERT_EQ(form->Tabs().size(), 3u);
    const char* captions[] = {"Enhance", "Effects", "Resize"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form->Tabs()[i]->geometry(), QRect(24, 140 * i, 80, 140)) << i;
        EXPECT_EQ(form->Tabs()[i]->Caption(), QString::fromLatin1(captions[i])) << i;
    }
}

// On screen: each tab's colour, a rounded top-left corner and a square right one, nothing but
// transparency left of and below the tabs, and a caption in the middle of each tab.
TEST_F(BookmarkPanel, ShowsTheTabsInTheirColours) {
    TBookmarkForm* form = ShowSlidIn();
    ASSERT_NE(form, nullptr);
    const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shot.size(), QSize(104, 487));
    const QRgb colours[] = {qRgb(220, 20, 60), qRgb(100, 149, 237), qRgb(60, 179, 113)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int top = 140 * i;
        EXPECT_EQ(shot.pixel(30, top + 70), colours[i]);
        EXPECT_EQ(shot.pixel(103, top), colours[i]);
        EXPECT_EQ(shot.pixel(103, top + 139), colours[i]);
        EXPECT_EQ(qAlpha(shot.pixel(24, top)), 0);
        EXPECT_EQ(qAlpha(shot.pixel(10, top + 70)), 0);
        int other = 0;
        for (int y = top + 20; y < top + 120; ++y)
            for (int x = 44; x < 84; ++x) other += shot.pixel(x, y) != colours[i];
        EXPECT_GT(other, 50);  // the caption
    }
    for (int x = 0; x < 104; x += 7) EXPECT_EQ(qAlpha(shot.pixel(x, 450)), 0) << x;
}

// Grown under the mouse: 90 wide, a fifth higher, still at the right edge, caption 18 points in
// its stop colour; the tabs below move down. Halfway, halfway. The mouse leaving takes it back.
TEST_F(BookmarkPanel, TabsGrowUnderTheMouse) {
    TBookmarkForm* form = ShowSlidIn();
    ASSERT_NE(form, nullptr);
    TBookmarkButton* tab = form->Tabs()[0];
    tab->SetHoverProgress(0.5);
    EXPECT_EQ(tab->geometry(), QRect(19, 0, 85, 154));
    EXPECT_DOUBLE_EQ(tab->CaptionPoints(), 16);
    EXPECT_EQ(tab->CaptionColour(), QColor(128, 128, 128));
    EXPECT_EQ(form->Tabs()[1]->geometry(), QRect(24, 154, 80, 140));
    tab->SetHoverProgress(0);

    QEnterEvent enter(QPointF(40, 40), QPointF(40, 40), QPointF(40, 40));
    QCoreApplication::sendEvent(tab, &enter);
    ASSERT_TRUE(apptest::WaitFor([&] { return tab->HoverProgress() == 1; }));
    EXPECT_EQ(tab->geometry(), QRect(14, 0, 90, 168));
    EXPECT_DOUBLE_EQ(tab->CaptionPoints(), 18);
    EXPECT_EQ(tab->CaptionColour(), TBookmarkButton::CaptionStopColour);
    EXPECT_EQ(form->Tabs()[1]->geometry(), QRect(24, 168, 80, 140));
    EXPECT_EQ(form->Tabs()[2]->geometry(), QRect(24, 308, 80, 140));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tab, &leave);
    ASSERT_TRUE(apptest::WaitFor([&] { return tab->HoverProgress() == 0; }));
    EXPECT_EQ(tab->geometry(), QRect(24, 0, 80, 140));
    EXPECT_EQ(form->Tabs()[1]->geometry(), QRect(24, 140, 80, 140));
    EXPECT_EQ(tab->CaptionColour(), TBookmarkButton::CaptionStartColour);
}

// In every language each caption stands whole on its tab, at rest and grown under the mouse: the
// ends of the tab show nothing but its colour. The panel holds the tabs with any one grown.
TEST_F(BookmarkPanel, CaptionsInEveryLanguageStandWholeOnTheirTabs) {
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    const platform::TTranslationOverride translated(gettext);
    for (const char* language : {"en", "de", "fr"}) {
        SCOPED_TRACE(language);
        gettext.UseLanguage(QString::fromLatin1(language));
        TBookmarkForm* form = ShowSlidIn();
        ASSERT_NE(form, nullptr);
        for (TBookmarkButton* tab : form->Tabs()) {
            SCOPED_TRACE(tab->Caption().toStdString());
            for (qreal hover : {0.0, 1.0}) {
                tab->SetHoverProgress(hover);
                const QImage shot = tab->grab().toImage().convertToFormat(QImage::Format_ARGB32);
                int caption = 0;
                for (int y : {0, 1, 2, shot.height() - 3, shot.height() - 2, shot.height() - 1})
                    for (int x = TBookmarkButton::CornerRadius + 1; x < shot.width(); ++x)
                        caption += shot.pixel(x, y) != tab->Color().rgb();
                EXPECT_EQ(caption, 0) << "grown " << hover;
                EXPECT_LE(form->Tabs().back()->geometry().bottom(), form->height() - 1) << "grown " << hover;
            }
            tab->SetHoverProgress(0);
        }
        TBookmarkForm::DoShow(false);
        EXPECT_EQ(Panels(), 0);
    }
}

// A click on a tab sends its operation; a press released outside the tab sends nothing.
TEST_F(BookmarkPanel, TabClicksSendTheirOperation) {
    TBookmarkForm* form = ShowSlidIn();
    ASSERT_NE(form, nullptr);
    apptest::TBusRecorder<app::TImageEffectNotify> sent;
    QTest::mouseClick(form->Tabs()[2], Qt::LeftButton, {}, QPoint(40, 70));
    ASSERT_EQ(sent.Received.size(), 1u);
    EXPECT_EQ(sent.Received[0].Value, TImageOperation::tioResize);

    QTest::mouseClick(form->Tabs()[0], Qt::LeftButton, {}, QPoint(40, 70));
    QTest::mouseClick(form->Tabs()[1], Qt::LeftButton, {}, QPoint(40, 70));
    QTest::mousePress(form->Tabs()[1], Qt::LeftButton, {}, QPoint(40, 70));
    QTest::mouseRelease(form->Tabs()[1], Qt::LeftButton, {}, QPoint(40, 300));
    ASSERT_EQ(sent.Received.size(), 3u);
    EXPECT_EQ(sent.Received[1].Value, TImageOperation::tioEnhance);
    EXPECT_EQ(sent.Received[2].Value, TImageOperation::tioEffects);
}

// A tab's click that hides the panel (as the viewer does) frees it safely afterwards.
TEST_F(BookmarkPanel, ATabsClickMayHideThePanel) {
    TBookmarkForm* form = ShowSlidIn();
    ASSERT_NE(form, nullptr);
    struct THider {
        void Handle(common::TMessageBus2*, const app::TImageEffectNotify&) { TBookmarkForm::DoShow(false); }
    } hider;
    common::MessageBus().Subscribe<app::TImageEffectNotify>(&hider, &THider::Handle);
    QTest::mouseClick(form->Tabs()[1], Qt::LeftButton, {}, QPoint(40, 70));
    common::MessageBus().Unsubscribe(&hider);
    EXPECT_FALSE(TBookmarkForm::Exists());
    EXPECT_EQ(Panels(), 0);
}

} // namespace
