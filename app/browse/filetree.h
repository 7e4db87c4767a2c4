#pragma once
// The folder tree control of the browse page: the file system as a tree of folders only, sorted
// naturally ("2" before "10", letter case ignored), with its own silver expand triangles, and the
// names of folders written to in the last three days drawn bold in amber.
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace app {

// Folders only.
class TFolderModel : public QFileSystemModel {
public:
    explicit TFolderModel(QObject* parent = nullptr);
    // A folder (not "/") whose last write is less than three days before now.
    bool IsRecentFolder(const QModelIndex& index) const;
};

// The folders in natural order (naturalcompare.h).
class TFolderSortModel : public QSortFilterProxyModel {
public:
    explicit TFolderSortModel(TFolderModel* source, QObject* parent = nullptr);
    TFolderModel* Folders() const { return folders_; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    TFolderModel* folders_;
};

// Draws the names of recent folders bold in amber.
class TRecentFolderDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class TFileTree : public QTreeView {
public:
    explicit TFileTree(QWidget* parent = nullptr);

    TFolderModel* Model() const { return model_; }
    // The row of Path in the view, invalid when it is not shown.
    QModelIndex IndexOf(const QString& path) const;
    QString PathOf(const QModelIndex& viewIndex) const;
    // Builds a fresh model (the file system is read again); the caller restores the position.
    void ResetModel();

    // The canonical path of the current folder, empty without one.
    QString SelectedPath() const;
    // Expands the tree down to Path, makes it current and scrolls it into view. False (nothing
    // changes) when Path is not an existing folder. The folders around it are read later, by a
    // thread, and push it about: the tree keeps scrolling it back into view as they arrive, until
    // the user scrolls, clicks, types or drags over it, or another folder becomes current.
    bool BrowseTo(const QString& path);
    // Makes the first node current when no node is.
    void FocusFirstWhenNone();

    // Called when the current folder changed.
    std::function<void()> OnSelectionChange;
    // Called for a drop of local files on a folder (the folder's path, with "/" at the end); the
    // handler accepts or refuses it. The drag is accepted only over a folder.
    std::function<bool(const QMimeData& data, const QString& folder, const QPoint& globalPos)> OnDropFiles;

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetModel(TFolderModel* model);
    QString FolderAt(const QPoint& pos) const;
    // setCurrentIndex, with OnSelectionChange called after it has returned.
    void SetCurrent(const QModelIndex& index);
    void ScrollToTarget();
    void ScheduleScroll();

    TFolderModel* model_ = nullptr;
    TFolderSortModel* sorted_ = nullptr;
    // The folder BrowseTo went to, kept in view while the tree is still being read; empty once the
    // user has taken over.
    QString scrollTarget_;
    QTimer* scrollTimer_ = nullptr;
    bool settingCurrent_ = false;
    bool currentChanged_ = false;
};

} // namespace app
