#pragma once
// The grouped list control: data-only items in groups, shown in one of several view styles (icons,
// a report with columns, thumbnails, tiles, a film strip...), with selection, check boxes, hot
// tracking, rubber-band selection, keyboard navigation, sorting with automatic regrouping and a
// drag start for the owner. Subclasses change how it looks and sorts through the virtual hooks
// (Do...) and the view classes they return; owners listen to the On... events.
//
// Coordinates: "content" coordinates cover the whole scrollable area (origin at its top left);
// "viewport" coordinates are those of viewport(), below the header when one is shown.
// Only what meets the exposed rectangle is painted, and the layout is computed once per change
// (easylayout.h), never to scroll.
#include "app/listview/easyheader.h"
#include "app/listview/easyitems.h"
#include "app/listview/easylayout.h"
#include "app/listview/easyscroll.h"
#include "app/listview/easyselection.h"
#include "app/listview/easysort.h"
#include "app/listview/easytypes.h"
#include "app/listview/easyviews.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QMouseEvent;

namespace app {

// How items are painted, for every view.
struct TEasyPaintInfoItem {
    bool HideCaption = false;    // pictures only
    bool ShowCheckboxes = false;  // the default views give items a check box
};

class TEasyListview : public QAbstractScrollArea {
public:
    explicit TEasyListview(QWidget* parent = nullptr);
    // Frees items without calling DoItemFreeing (a subclass's override is gone by then): a
    // subclass that frees records there calls ClearItems in its own destructor.
    ~TEasyListview() override;

    // --- Items and groups ---------------------------------------------------------------------

    // Adds an item with Data at the end of the last group (a new TEasyGroupStored when there is
    // no group).
    TEasyItem* AddItem(void* data = nullptr);
    // Adds an item at the end of Group.
    TEasyItem* AddItem(TEasyGroup* group, void* data = nullptr);
    // Frees every item (DoItemFreeing for each); the groups stay.
    void ClearItems();
    // Frees one item.
    void DeleteItem(TEasyItem* item);
    // All items, group by group ("item order"); Items is logarithmic in the number of groups.
    int ItemCount() const;
    TEasyItem* Items(int index) const;
    // The next item in item order (over group boundaries), null after the last.
    TEasyItem* NextItem(const TEasyItem* item) const;

    int GroupCount() const { return int(groups_.size()); }
    TEasyGroup* Groups(int index) const { return groups_[index].get(); }
    // Takes the group and appends it; answers it.
    TEasyGroup* AddGroup(std::unique_ptr<TEasyGroup> group);
    // Frees every group and its items.
    void ClearGroups();
    // The group of Key, or null.
    TEasyGroup* FindGroup(std::int64_t key) const;
    // Numbers the groups and the items in each group by their positions.
    void ReIndexItems();

    // --- Batching, layout, view styles ----------------------------------------------------------

    // Changes between BeginUpdate and EndUpdate lay out and repaint once, at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }
    bool Updating() const { return updateCount_ > 0; }
    // Something that moves cells changed; laid out before the next paint or query.
    void InvalidateLayout();
    // Lays out now if needed (queries call it themselves).
    void EnsureLayout() const;
    const TEasyLayout& Layout() const { return layout_; }

    TEasyListStyle View() const { return view_; }
    void SetView(TEasyListStyle style);
    TEasyCellSizes& CellSizes() { return cellSizes_; }
    const TEasyCellSizes& CellSizes() const { return cellSizes_; }
    QSize CellSize() const { return cellSizes_.Of(view_).Size(); }

    TEasyPaintInfoItem& PaintInfoItem() { return paintInfoItem_; }
    // Changing PaintInfoItem needs a new layout: call this afterwards.
    void PaintInfoChanged();

    // Group bands (top margins) are drawn only when this is on.
    bool ShowGroupMargins() const { return showGroupMargins_; }
    void SetShowGroupMargins(bool value);
    QFont GroupFont() const { return groupFont_; }
    void SetGroupFont(const QFont& font);
    QColor GroupFontColor() const { return groupFontColor_; }
    void SetGroupFontColor(const QColor& color);
    // The list's background.
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    // Hot tracking: the item under the mouse is Hot and repainted as the mouse enters and leaves.
    bool HotTrack() const { return hotTrack_; }
    void SetHotTrack(bool value);
    TEasyItem* HotItem() const { return hotItem_; }

    TEasyHeader& Header() { return header_; }
    const TEasyHeader& Header() const { return header_; }
    // The header is wanted and the current style has one.
    bool HeaderShown() const;

    TEasySelectionManager& Selection() { return selection_; }
    const TEasySelectionManager& Selection() const { return selection_; }
    TEasyCheckManager& CheckManager() { return checks_; }
    const TEasyCheckManager& CheckManager() const { return checks_; }
    TEasyDragManager& DragManager() { return drag_; }
    TEasySortManager& Sort() { return sort_; }
    TEasyScrollbarManager& Scrollbars() { return scrollbars_; }
    const TEasyScrollbarManager& Scrollbars() const { return scrollbars_; }

    // --- Geometry and scrolling -----------------------------------------------------------------

    // The part of the content in view, in content coordinates.
    QRect ViewRect() const { return scrollbars_.ViewRect(); }
    QPoint ViewportToContent(QPoint viewport) const;
    QPoint ContentToViewport(QPoint content) const;
    // The item whose cell holds the viewport point, or null.
    TEasyItem* ItemAtPoint(QPoint viewport) const;
    TEasyGroup* GroupAtPoint(QPoint viewport) const;
    // The item's cell in viewport coordinates (empty when not shown).
    QRect ItemRectInViewport(const TEasyItem* item) const;
    // The items whose cells meet the content rectangle, in display order.
    std::vector<TEasyItem*> ItemsInRect(const QRect& content) const;
    // The items in view, in display order.
    std::vector<TEasyItem*> ItemsInView() const { return ItemsInRect(ViewRect()); }
    void ScrollIntoView(TEasyItem* item, TEasyMakeVisiblePos pos = emvAuto);
    // The rectangles of the item in the current style (Column only for the report view).
    TEasyRectArrayObject ItemRects(TEasyItem* item, TEasyColumn* column = nullptr);

    // --- Views ----------------------------------------------------------------------------------

    // The views the hooks gave, made on first use and kept.
    TEasyViewItem* ItemView(TEasyListStyle style);
    TEasyViewItem* ItemView() { return ItemView(view_); }
    TEasyViewColumn* ColumnView();
    TEasyViewGroup* GroupView();
    // Forgets the kept views so the hooks are asked again.
    void ResetViews();

    // --- Hooks (each has a working default) -----------------------------------------------------

    virtual std::unique_ptr<TEasyViewItem> DoItemCustomView(TEasyListStyle style);
    virtual std::unique_ptr<TEasyViewColumn> DoColumnCustomView();
    virtual std::unique_ptr<TEasyViewGroup> DoGroupCustomView();
    // Negative when A sorts before B. Default: captions of the sort column, ignoring case,
    // following that column's sort direction.
    virtual int DoItemCompare(TEasyColumn* column, TEasyGroup* group, TEasyItem* a, TEasyItem* b);
    // The caption of Item in Column. Default: the item's stored caption.
    virtual QString DoItemGetCaption(const TEasyItem* item, int column) const;
    // The key the automatic grouping proposes for Item (Column is the sort column). Default 0.
    virtual std::int64_t DoAutoGroupGetKey(TEasyItem* item, int column);
    // The item's group key given the proposed Key. Default: Key.
    virtual std::int64_t DoItemGetGroupKey(TEasyItem* item, int column, std::int64_t key);
    // A new group for Key while regrouping, or null for a plain TEasyGroupStored.
    virtual std::unique_ptr<TEasyGroup> DoAutoSortGroupCreate(std::int64_t key);
    // The order of groups after a regrouping sort. Default: ascending keys.
    virtual int DoGroupCompare(const TEasyGroup* a, const TEasyGroup* b);
    // The item is about to be freed (the owner frees what Data points to).
    virtual void DoItemFreeing(TEasyItem* item);
    // The header's background over Rect; answer true when painted. Default: nothing, false.
    virtual bool DoPaintHeaderBkGnd(QPainter* painter, const QRect& rect);
    // The header strip was shown, hidden or changed its height (HeaderShown, Header().Height()).
    virtual void DoHeaderChanged();
    // After the items of each paint; the painter is in content coordinates, Rect the exposed
    // part of the content.
    virtual void DoAfterPaint(QPainter* painter, const QRect& rect);
    // The list's own key handling; answers true when it used the key.
    virtual bool DoKeyAction(QKeyEvent* event);

    // --- Events for the owner -------------------------------------------------------------------

    std::function<void(TEasyItem* item, Qt::MouseButton button)> OnItemClick;
    // Item may be null (a double click on empty space).
    std::function<void(TEasyItem* item, Qt::MouseButton button)> OnDblClick;
    // Once per user action or programmatic change that changed the selection.
    std::function<void()> OnItemSelectionsChanged;
    std::function<void(TEasyItem* item)> OnItemCheckChange;
    std::function<void(TEasyItem* item)> OnItemFocusChanged;
    // The item under the mouse changed: Item lost (Entered false) or got (true) the hot state.
    std::function<void(TEasyItem* item, bool entered)> OnItemHotTrack;
    // The content moved by (dx, dy) pixels.
    std::function<void(int dx, int dy)> OnScroll;
    // A scroll through a bar ended, or a wheel turn scrolled (esdBoth).
    std::function<void(TEasyScrollbarDir dir)> OnScrollEnd;
    // A context menu was asked for at the global position; Item is under it or null.
    std::function<void(const QPoint& globalPos, TEasyItem* item)> OnContextMenu;
    // Items are being dragged out of the list, started on Item with Button; the owner builds the
    // drag (the selection is what is dragged).
    std::function<void(TEasyItem* item, Qt::MouseButton button)> OnItemDragStart;
    // A key press; answer true to stop the list's own handling.
    std::function<bool(QKeyEvent* event)> OnKeyPress;
    std::function<void(QMouseEvent* event)> OnMouseMove;
    std::function<void(TEasyColumn* column, Qt::MouseButton button)> OnColumnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class TEasyItem;
    friend class TEasyGroup;
    friend class TEasyColumn;
    friend class TEasyColumnStored;
    friend class TEasyGroupStored;
    friend class TEasyCellSize;
    friend class TEasyHeader;
    friend class TEasyHeaderBar;
    friend class TEasySelectionManager;
    friend class TEasyCheckManager;
    friend class TEasySortManager;
    friend class TEasyLayout;
    friend class TEasyScrollbarManager;

    void Changed();  // layout or paint after a change, unless inside BeginUpdate
    void UpdateScrollbars();
    void UpdateHeaderGeometry();
    void InvalidateItem(const TEasyItem* item);
    void SetHotItem(TEasyItem* item);
    void FreeItem(std::unique_ptr<TEasyItem>& item);
    void ItemCheckChanged(TEasyItem* item);
    void ItemFocusChanged(TEasyItem* item);
    void PaintContent(QPainter& painter, const QRect& exposed);
    void PaintRubberBand(QPainter& painter);
    void UpdateRubberBand(QPoint pos);
    void FinishMouseAction();
    void RaiseScrollEnd(TEasyScrollbarDir dir);
    bool ToggleExpandAt(QPoint content);
    bool ToggleCheckAt(TEasyItem* item, QPoint content);
    void ItemOffsetsChanged() { itemOffsetsValid_ = false; }

    std::vector<std::unique_ptr<TEasyGroup>> groups_;
    mutable std::vector<int> itemOffsets_;  // first item-order index of each group
    mutable bool itemOffsetsValid_ = false;
    mutable TEasyLayout layout_;
    TEasyCellSizes cellSizes_;
    TEasyHeader header_;
    TEasyHeaderBar* headerBar_;
    TEasySelectionManager selection_;
    TEasyCheckManager checks_;
    TEasyDragManager drag_;
    TEasySortManager sort_;
    TEasyScrollbarManager scrollbars_;
    TEasyPaintInfoItem paintInfoItem_;
    std::array<std::unique_ptr<TEasyViewItem>, kEasyListStyleCount> itemViews_;
    std::unique_ptr<TEasyViewColumn> columnView_;
    std::unique_ptr<TEasyViewGroup> groupView_;
    TEasyListStyle view_ = elsIcon;
    int updateCount_ = 0;
    bool updatePending_ = false;
    bool layoutPosted_ = false;
    bool showGroupMargins_ = false;
    QFont groupFont_;
    QColor groupFontColor_;
    QColor color_;
    bool hotTrack_ = false;
    TEasyItem* hotItem_ = nullptr;

    // The mouse action in progress.
    enum class TMouseAction { None, Pending, RubberBand, Dragged };
    TMouseAction action_ = TMouseAction::None;
    Qt::MouseButton actionButton_ = Qt::NoButton;
    TEasyItem* pressItem_ = nullptr;
    bool pendingSelectOnly_ = false;  // a plain click on a selected item: select it alone on release
    QPoint pressContent_;
    QPoint pressViewport_;
    QRect rubberBand_;  // content coordinates
    std::vector<TEasyItem*> bandBase_;  // the selection kept under a Ctrl rubber band
    bool suppressContextMenu_ = false;
    bool wheelScrolled_ = false;
    QTimer autoScroll_;
    QPoint lastMouse_;  // viewport coordinates of the last move, for the rubber band's scrolling
    int shownHeaderHeight_ = 0;  // 0 while no header is shown
    // Counts freed items: an event handler may free items, and the code that raised the event
    // must not touch the items it held after that.
    unsigned freedItems_ = 0;
};

} // namespace app
