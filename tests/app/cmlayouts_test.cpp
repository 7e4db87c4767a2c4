// The layout manager: one frame per parent, replaced only when another layout is chosen.
#include "app/framework/cmframes.h"
#include "app/framework/cmlayouts.h"
#include "platform/rtl/exception.h"

#include "common/qtprinters.h"
#include "guiapp.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The two pages add nothing to their base. Being distinct types, they let dynamic_cast tell which
// factory made the current frame.
class TBrowsePage : public app::TCommonLayoutFrame {
public:
    using TCommonLayoutFrame::TCommonLayoutFrame;
};
class TOtherPage : public app::TCommonLayoutFrame {
public:
    using TCommonLayoutFrame::TCommonLayoutFrame;
};

class LayoutManager : public ::testing::Test {
protected:
    // Each factory hands the parent to its page, so the window owns the frame.
    LayoutManager() {
        manager.Register(QStringLiteral("Browse"), [](QWidget* parent) { return new TBrowsePage(parent); });
        manager.Register(QStringLiteral("Other"), [](QWidget* parent) { return new TOtherPage(parent); });
    }
    app::TLayoutManager manager;
    // Declared after the manager and so destroyed before it, together with any frame it still
    // owns.
    QWidget window;
};

TEST_F(LayoutManager, TheSameNameInAnyCaseKeepsTheFrame) {
    EXPECT_EQ(app::TLayoutManager::CurrentFrame(window), nullptr);
    manager.SwitchLayout(QStringLiteral("browse"), window);
    QPointer<app::TCommonLayoutFrame> first = app::TLayoutManager::CurrentFrame(window);
    ASSERT_NE(dynamic_cast<TBrowsePage*>(first.data()), nullptr);
    // The frame keeps the name as it was asked for, not in the registered spelling "Browse".
    EXPECT_EQ(first->Layout(), QStringLiteral("browse"));
    EXPECT_EQ(first->parentWidget(), &window);

    manager.SwitchLayout(QStringLiteral("BROWSE"), window);
    // Names are compared without regard to case, so the page is not rebuilt and keeps its state.
    EXPECT_EQ(app::TLayoutManager::CurrentFrame(window), first.data());
}

TEST_F(LayoutManager, AnotherLayoutFreesTheOldFrameAndFillsTheParent) {
    manager.SwitchLayout(QStringLiteral("Browse"), window);
    QPointer<app::TCommonLayoutFrame> browse = app::TLayoutManager::CurrentFrame(window);
    manager.SwitchLayout(QStringLiteral("Other"), window);
    // The old frame is gone as soon as the switch returns; no event loop has run in between.
    EXPECT_TRUE(browse.isNull());
    app::TCommonLayoutFrame* other = app::TLayoutManager::CurrentFrame(window);
    ASSERT_NE(dynamic_cast<TOtherPage*>(other), nullptr);

    window.resize(400, 300);
    window.show();
    // The size follows the window through layout events, so the loop has to run before it can be
    // compared.
    EXPECT_TRUE(apptest::WaitFor([&] { return other->size() == window.size(); }));

    // A frame freed by someone else is no longer the current one.
    delete other;
    // The lookup must notice the deletion by itself; a remembered raw pointer would dangle here.
    EXPECT_EQ(app::TLayoutManager::CurrentFrame(window), nullptr);
    manager.SwitchLayout(QStringLiteral("Browse"), window);
    EXPECT_NE(dynamic_cast<TBrowsePage*>(app::TLayoutManager::CurrentFrame(window)), nullptr);
}

TEST_F(LayoutManager, AnUnknownNameRaisesAndLeavesTheFrameShown) {
    manager.SwitchLayout(QStringLiteral("Browse"), window);
    app::TCommonLayoutFrame* browse = app::TLayoutManager::CurrentFrame(window);
    // The name has to be checked before the old frame is freed, or the window would be left empty.
    EXPECT_THROW(manager.SwitchLayout(QStringLiteral("Viewer"), window), platform::Exception);
    EXPECT_EQ(app::TLayoutManager::CurrentFrame(window), browse);
    // A window left with updates disabled would no longer repaint, so a failed switch must end
    // with them enabled.
    EXPECT_TRUE(window.updatesEnabled());
}

} // namespace
