#pragma once
// The row of buttons on a tab of the browse page's tool strip. Controls sit left to right at their
// preferred sizes (never smaller than their minimum), centred on the row's height; a control that
// does not fit beside the others starts a new row (a label together with the control it names),
// so a narrow window shows every control whole and the strip grows by a row instead of cutting or
// overlapping them.
#include <QLayout>
#include <QList>

namespace app {

class TToolRowLayout : public QLayout {
public:
    explicit TToolRowLayout(QWidget* Parent = nullptr);
    ~TToolRowLayout() override;

    void addItem(QLayoutItem* Item) override;
    int count() const override;
    QLayoutItem* itemAt(int Index) const override;
    QLayoutItem* takeAt(int Index) override;
    // Puts Widget at Index (a negative index appends).
    void insertWidget(int Index, QWidget* Widget);

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int Width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& Rect) override;

private:
    // Lays the items out in Rect (moving them only when Apply); the height used.
    int DoLayout(const QRect& Rect, bool Apply) const;

    QList<QLayoutItem*> FItems;
};

} // namespace app
