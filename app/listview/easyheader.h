#pragma once
// The column header of the grouped list control: the columns (owned), whether the header is
// wanted, and the strip above the viewport that shows it in the report and grid views. The strip
// scrolls sideways with the content; its cells are painted by the list's column view.
#include "app/listview/easyitems.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace app {

class TEasyListview;

class TEasyHeader {
public:
    explicit TEasyHeader(TEasyListview* owner) : owner_(owner) {}

    // Wanted by the owner; shown only in the styles that have columns (HeaderShown of the list).
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    int Height() const { return height_; }
    void SetHeight(int value);

    int ColumnCount() const { return int(columns_.size()); }
    TEasyColumn* Columns(int index) const { return columns_[index].get(); }
    // Takes the column; answers it.
    TEasyColumn* AddColumn(std::unique_ptr<TEasyColumn> column);
    TEasyColumnStored* AddColumn(const QString& caption, int width);
    void ClearColumns();
    // The sum of the visible columns' widths; positions each column (Left).
    int PositionColumns();
    int TotalWidth() const { return totalWidth_; }
    // The column whose part of the row holds content x, or null.
    TEasyColumn* ColumnAt(int x) const;

private:
    TEasyListview* owner_;
    std::vector<std::unique_ptr<TEasyColumn>> columns_;
    bool visible_ = false;
    int height_ = 24;
    int totalWidth_ = 0;
};

// The strip that shows the header above the viewport.
class TEasyHeaderBar : public QWidget {
public:
    explicit TEasyHeaderBar(TEasyListview* owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class TEasyHeader;
    TEasyColumn* ColumnAt(QPoint pos) const;
    void SetHot(TEasyColumn* column);

    TEasyListview* owner_;
    TEasyColumn* hot_ = nullptr;
    TEasyColumn* pressed_ = nullptr;
};

} // namespace app
