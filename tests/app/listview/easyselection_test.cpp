// Selection, checks, hot tracking, drag start, wheel and keyboard of the list control, driven by
// simulated mouse and key events.
#include "easyfixture.h"
#include "../guiapp.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace app;
using easytest::AddGroup;
using easytest::AddNumbered;
using easytest::Captions;
using easytest::CentreOf;
using easytest::Prepare;

namespace {

// A 4 x n grid of 100 px thumbnail cells in two groups: items 0-5 in the first, 6-11 in the
// second.
class EasySelection : public ::testing::Test {
protected:
    void SetUp() override {
        Prepare(list_, 400, 300);
        list_.SetView(elsThumbnail);
        list_.CellSizes().Thumbnail.SetSize(100, 100);
        list_.Selection().MultiSelect = true;
        list_.Selection().EnableDragSelect = true;
        TEasyGroup* first = AddGroup(list_, 1, "first");
        TEasyGroup* second = AddGroup(list_, 2, "second");
        AddNumbered(list_, 6, first);
        list_.BeginUpdate();
        for (int i = 6; i < 12; ++i) list_.AddItem(second)->SetCaption(QString::number(i));
        list_.EndUpdate();
        list_.OnItemSelectionsChanged = [this] { ++selectionEvents_; };
    }
    TEasyItem* Item(int i) const { return list_.Items(i); }
    std::string Selected() const { return Captions(list_.Selection().SelectedToArray()); }
    void Click(int i, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(list_.viewport(), button, mods, CentreOf(list_, Item(i)));
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&list_, Qt::Key(key), mods); }

    TEasyListview list_;
    int selectionEvents_ = 0;
};

TEST_F(EasySelection, ClicksWithModifiers) {
    struct Step {
        int item;
        Qt::KeyboardModifiers mods;
        const char* selected;
        int focused;
    };
    // Shift ranges run in display order across groups, from the anchor of the last plain or Ctrl
    // click; Ctrl+Shift adds the range to the selection.
    const Step steps[] = {
        {2, {}, "2", 2},
        {4, Qt::ControlModifier, "2 4", 4},
        {2, Qt::ControlModifier, "4", 2},
        {7, Qt::ShiftModifier, "2 3 4 5 6 7", 7},
        {0, {}, "0", 0},
        {1, Qt::ShiftModifier, "0 1", 1},
        {9, Qt::ControlModifier, "0 1 9", 9},
        {11, Qt::ControlModifier | Qt::ShiftModifier, "0 1 9 10 11", 11},
    };
    for (const Step& step : steps) {
        const int events = selectionEvents_;
        Click(step.item, step.mods);
        EXPECT_EQ(Selected(), step.selected) << "after clicking " << step.item;
        EXPECT_EQ(list_.Selection().FocusedItem(), Item(step.focused));
        EXPECT_EQ(list_.Selection().Count(), int(list_.Selection().SelectedToArray().size()));
        // One event per click, however many items changed.
        EXPECT_EQ(selectionEvents_, events + 1) << "after clicking " << step.item;
    }
    // A plain click on a selected item selects it alone, on release.
    Click(10);
    EXPECT_EQ(Selected(), "10");
    // A right click on a selected item keeps the selection (for its menu or a drag).
    list_.Selection().MouseButton = Qt::LeftButton | Qt::RightButton;
    Click(9, Qt::ControlModifier);
    Click(10, {}, Qt::RightButton);
    EXPECT_EQ(Selected(), "9 10");
    // A click on empty space clears the selection.
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, QPoint(350, 150));
    EXPECT_EQ(Selected(), "");
}

TEST_F(EasySelection, FocusChangesAndTheMenuKey) {
    std::vector<TEasyItem*> focus;
    list_.OnItemFocusChanged = [&](TEasyItem* item) { focus.push_back(item); };
    std::vector<TEasyItem*> menus;
    list_.OnContextMenu = [&](const QPoint&, TEasyItem* item) { menus.push_back(item); };
    Click(3);
    Click(3);  // already focused: no event
    Item(5)->SetFocused(true);
    EXPECT_FALSE(Item(3)->Focused());
    Item(3)->SetFocused(false);  // not focused: nothing changes
    Item(5)->SetFocused(false);
    EXPECT_EQ(focus, (std::vector<TEasyItem*>{Item(3), Item(5), nullptr}));
    Click(7);
    // The menu key asks for the focused item's menu; a right press alone does not.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1), list_.viewport()->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(list_.viewport(), &key);
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(1, 1), list_.viewport()->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(list_.viewport(), &mouse);
    EXPECT_EQ(menus, std::vector<TEasyItem*>{Item(7)});
}

TEST_F(EasySelection, SingleSelectionKeepsOneItem) {
    list_.Selection().MultiSelect = false;
    Click(1);
    Click(3, Qt::ControlModifier);
    EXPECT_EQ(Selected(), "3");
    Click(6, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), "6");
    Item(8)->SetSelected(true);
    EXPECT_EQ(Selected(), "8");
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selected(), "8");
}

TEST_F(EasySelection, MouseButtonsThatSelectAreConfigurable) {
    Click(1, {}, Qt::RightButton);
    EXPECT_EQ(Selected(), "");
    list_.Selection().MouseButton = Qt::LeftButton | Qt::RightButton;
    Click(1, {}, Qt::RightButton);
    EXPECT_EQ(Selected(), "1");
}

TEST_F(EasySelection, RubberBandSelectsTheCellsItTouches) {
    list_.Selection().AlphaBlendSelRect = true;
    // From empty space right of item 5 (row 2 of group 1) up and left into items 1 and 2.
    QWidget* vp = list_.viewport();
    const QPoint start(250, 150);
    ASSERT_EQ(list_.ItemAtPoint(start), nullptr);
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    QTest::mouseMove(vp, QPoint(150, 60));
    EXPECT_EQ(Selected(), "1 2 5");
    // Shrinking the band gives items back.
    QTest::mouseMove(vp, QPoint(180, 120));
    EXPECT_EQ(Selected(), "5");
    QTest::mouseMove(vp, QPoint(20, 220));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(20, 220));
    // Rows 2 of group 1 and row 1 of group 2 (at y 200 to 300).
    EXPECT_EQ(Selected(), "4 5 6 7 8");

    // With Ctrl the band adds to what was selected.
    Click(11, Qt::ControlModifier);
    QTest::mousePress(vp, Qt::LeftButton, Qt::ControlModifier, start);
    QTest::mouseMove(vp, QPoint(10, 10));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    EXPECT_EQ(Selected(), "0 1 2 4 5 6 7 8 11");

    // Held beyond the viewport's lower edge, the band scrolls the list and takes in what comes
    // into view.
    const int lastRow = list_.Layout().ContentSize().height() - 1;
    list_.resize(400, 150);
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(350, 120));
    QTest::mouseMove(vp, QPoint(340, 140));
    QTest::mouseMove(vp, QPoint(250, 190));
    EXPECT_TRUE(apptest::WaitFor([&] { return list_.ViewRect().bottom() == lastRow; }));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(250, 190));
    EXPECT_EQ(Selected(), "8 9");
    list_.resize(400, 300);
    list_.Scrollbars().SetOffsetY(0);

    // Without drag selection a press on empty space only clears.
    list_.Selection().EnableDragSelect = false;
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    QTest::mouseMove(vp, QPoint(10, 10));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Selected(), "");
}

TEST_F(EasySelection, KeyboardMovesFocusAndSelection) {
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int focused;
        const char* selected;
    };
    // Group 1 has rows 0-3 and 4-5; group 2 rows 6-9 and 10-11. The viewport holds 3 rows.
    const Step steps[] = {
        {Qt::Key_Right, {}, 0, "0"},  // no focus yet: the first item
        {Qt::Key_Right, {}, 1, "1"},
        {Qt::Key_Down, {}, 5, "5"},
        {Qt::Key_Down, {}, 7, "7"},   // same column in the next group's first row
        {Qt::Key_Up, {}, 5, "5"},
        {Qt::Key_Up, {}, 1, "1"},
        {Qt::Key_Down, Qt::ShiftModifier, 5, "1 2 3 4 5"},
        {Qt::Key_Right, Qt::ShiftModifier, 6, "1 2 3 4 5 6"},
        {Qt::Key_Left, Qt::ControlModifier, 5, "1 2 3 4 5 6"},  // Ctrl moves the focus alone
        {Qt::Key_End, {}, 11, "11"},
        {Qt::Key_Home, Qt::ShiftModifier, 0, "0 1 2 3 4 5 6 7 8 9 10 11"},
        {Qt::Key_PageDown, {}, 6, "6"},
        {Qt::Key_PageUp, {}, 0, "0"},
        {Qt::Key_Left, {}, 0, "0"},  // nothing before the first
    };
    list_.setFocus();
    for (const Step& step : steps) {
        Key(step.key, step.mods);
        EXPECT_EQ(list_.Selection().FocusedItem(), Item(step.focused)) << "key " << std::hex << step.key;
        EXPECT_EQ(Selected(), step.selected) << "key " << std::hex << step.key;
    }
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list_.Selection().Count(), 12);
    // The focused item is scrolled into view.
    Key(Qt::Key_End);
    EXPECT_TRUE(list_.ViewRect().contains(Item(11)->DisplayRect()));
}

TEST_F(EasySelection, OwnerSeesKeysFirst) {
    int seen = 0;
    list_.OnKeyPress = [&](QKeyEvent* event) {
        ++seen;
        return event->key() == Qt::Key_Down;  // eats Down only
    };
    list_.setFocus();
    Key(Qt::Key_Right);
    Key(Qt::Key_Down);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(list_.Selection().FocusedItem(), Item(0));
}

TEST_F(EasySelection, CheckBoxClicksToggleTheCheckOnly) {
    list_.PaintInfoItem().ShowCheckboxes = true;
    list_.PaintInfoChanged();
    std::vector<TEasyItem*> changes;
    list_.OnItemCheckChange = [&](TEasyItem* item) { changes.push_back(item); };
    Click(1);
    const QRect check = list_.ItemRects(Item(3)).CheckRect;
    ASSERT_FALSE(check.isEmpty());
    ASSERT_TRUE(Item(3)->DisplayRect().contains(check));
    const QPoint at = list_.ContentToViewport(check.center());
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(Item(3)->Checked());
    EXPECT_EQ(Selected(), "1");
    EXPECT_EQ(list_.CheckManager().Count(), 1);
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(Item(3)->Checked());
    EXPECT_EQ(changes, (std::vector<TEasyItem*>{Item(3), Item(3)}));
    // Elsewhere in the cell the click selects.
    Click(3);
    EXPECT_FALSE(Item(3)->Checked());
    EXPECT_EQ(Selected(), "3");

    // Without check boxes the same spot selects.
    list_.PaintInfoItem().ShowCheckboxes = false;
    list_.PaintInfoChanged();
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, list_.ContentToViewport(check.center()));
    EXPECT_FALSE(Item(3)->Checked());

    Item(0)->SetChecked(true);
    Item(7)->SetChecked(true);
    EXPECT_EQ(Captions(list_.CheckManager().CheckedToArray()), "0 7");
}

TEST_F(EasySelection, HotTrackingFollowsTheMouse) {
    std::vector<std::pair<std::string, bool>> events;
    list_.OnItemHotTrack = [&](TEasyItem* item, bool entered) { events.emplace_back(item->Caption().toStdString(), entered); };
    QTest::mouseMove(list_.viewport(), CentreOf(list_, Item(1)));
    EXPECT_EQ(list_.HotItem(), nullptr);  // off by default
    list_.SetHotTrack(true);
    QTest::mouseMove(list_.viewport(), CentreOf(list_, Item(1)) + QPoint(1, 1));
    EXPECT_TRUE(Item(1)->Hot());
    QTest::mouseMove(list_.viewport(), CentreOf(list_, Item(2)));
    EXPECT_FALSE(Item(1)->Hot());
    EXPECT_EQ(list_.HotItem(), Item(2));
    QTest::mouseMove(list_.viewport(), QPoint(350, 150));  // empty space
    EXPECT_EQ(list_.HotItem(), nullptr);
    using E = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(events, (E{{"1", true}, {"1", false}, {"2", true}, {"2", false}}));
}

TEST_F(EasySelection, DragStartsOnASelectedItemBeyondTheDragDistance) {
    std::vector<std::pair<TEasyItem*, Qt::MouseButton>> starts;
    list_.OnItemDragStart = [&](TEasyItem* item, Qt::MouseButton button) { starts.emplace_back(item, button); };
    QWidget* vp = list_.viewport();
    const QPoint at = CentreOf(list_, Item(2));
    const QPoint far = at + QPoint(QApplication::startDragDistance() + 5, 0);
    // Off: the press selects, the move does nothing.
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    QTest::mouseMove(vp, far);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, far);
    EXPECT_TRUE(starts.empty());

    list_.DragManager().Enabled = true;
    list_.DragManager().MouseButton = Qt::LeftButton | Qt::RightButton;
    Click(5, Qt::ControlModifier);
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    QTest::mouseMove(vp, at + QPoint(1, 0));  // within the distance
    EXPECT_TRUE(starts.empty());
    QTest::mouseMove(vp, far);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, far);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].first, Item(2));
    // The whole selection goes with the drag: it was not cut down to the pressed item.
    EXPECT_EQ(Selected(), "2 5");

    // A right-button drag raises the start and no context menu.
    int menus = 0;
    list_.OnContextMenu = [&](const QPoint&, TEasyItem*) { ++menus; };
    QTest::mousePress(vp, Qt::RightButton, {}, at);
    QTest::mouseMove(vp, far);
    QTest::mouseRelease(vp, Qt::RightButton, {}, far);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].second, Qt::RightButton);
    EXPECT_EQ(menus, 0);
    Click(2, {}, Qt::RightButton);
    EXPECT_EQ(menus, 1);
}

TEST_F(EasySelection, DoubleClickReportsTheItem) {
    std::vector<TEasyItem*> clicked;
    list_.OnDblClick = [&](TEasyItem* item, Qt::MouseButton) { clicked.push_back(item); };
    QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, CentreOf(list_, Item(4)));
    QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, QPoint(350, 150));
    EXPECT_EQ(clicked, (std::vector<TEasyItem*>{Item(4), nullptr}));
}

TEST_F(EasySelection, HandlersMayFreeItemsWhileTheListWorks) {
    // An owner that reloads on a selection, focus or hot change: the press, the move and the
    // key that raised it carry on without the items they held (the sanitizer checks).
    list_.SetHotTrack(true);
    list_.ClearItems();
    list_.OnItemSelectionsChanged = [this] { list_.ClearItems(); };
    std::vector<QString> touched;
    list_.OnItemClick = [&](TEasyItem* item, Qt::MouseButton) { touched.push_back(item->Caption()); };
    list_.OnItemDragStart = [&](TEasyItem* item, Qt::MouseButton) { touched.push_back(item->Caption()); };
    for (const bool drag : {false, true}) {
        AddNumbered(list_, 12);
        list_.DragManager().Enabled = drag;
        QTest::mousePress(list_.viewport(), Qt::LeftButton, {}, CentreOf(list_, Item(2)));
        QTest::mouseMove(list_.viewport(), QPoint(300, 250));
        QTest::mouseRelease(list_.viewport(), Qt::LeftButton, {}, QPoint(300, 250));
        EXPECT_EQ(list_.ItemCount(), 0);
    }
    EXPECT_TRUE(touched.empty());

    AddNumbered(list_, 12);
    list_.setFocus();
    Key(Qt::Key_End);
    EXPECT_EQ(list_.ItemCount(), 0);

    list_.OnItemSelectionsChanged = nullptr;
    AddNumbered(list_, 12);
    list_.OnItemHotTrack = [this](TEasyItem*, bool entered) {
        if (!entered) list_.ClearItems();
    };
    QTest::mouseMove(list_.viewport(), CentreOf(list_, Item(0)));
    QTest::mouseMove(list_.viewport(), CentreOf(list_, Item(1)));
    EXPECT_EQ(list_.ItemCount(), 0);
    EXPECT_EQ(list_.HotItem(), nullptr);
}

TEST(EasyScrolling, WheelTurnAndBarsRaiseScrollEnd) {
    TEasyListview list;
    list.setFrameShape(QFrame::NoFrame);
    list.resize(400, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.SetView(elsThumbnail);
    list.CellSizes().Thumbnail.SetSize(100, 100);
    AddNumbered(list, 400);
    std::vector<TEasyScrollbarDir> ends;
    list.OnScrollEnd = [&](TEasyScrollbarDir dir) { ends.push_back(dir); };
    int scrolled = 0;
    list.OnScroll = [&](int, int dy) { scrolled += dy; };

    const QPoint at(50, 50);
    QWheelEvent down(at, list.viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &down);
    EXPECT_GT(list.Scrollbars().OffsetY(), 0);
    EXPECT_EQ(scrolled, -list.Scrollbars().OffsetY());
    EXPECT_EQ(ends, std::vector<TEasyScrollbarDir>{esdBoth});

    // A wheel turn that cannot scroll any further raises nothing.
    list.Scrollbars().SetOffsetY(0);
    ends.clear();
    QWheelEvent up(at, list.viewport()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &up);
    EXPECT_TRUE(ends.empty());

    // The film strip turns the wheel into sideways scrolling.
    list.SetView(elsFilmStrip);
    list.CellSizes().FilmStrip.SetSize(100, 100);
    QApplication::sendEvent(list.viewport(), &down);
    EXPECT_GT(list.Scrollbars().OffsetX(), 0);
    EXPECT_EQ(ends, std::vector<TEasyScrollbarDir>{esdBoth});
    list.SetView(elsThumbnail);
    ends.clear();

    // A click on the bar's arrow ends a scroll of the vertical bar.
    list.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_TRUE(apptest::WaitFor([&] { return !ends.empty(); }));
    EXPECT_EQ(ends, std::vector<TEasyScrollbarDir>{esdVertical});
}

} // namespace
