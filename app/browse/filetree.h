#pragma once
// The folder tree control of the browse page: the file system as a tree of folders only, sorted
// naturally ("2" before "10", letter case ignored), with its own silver expand triangles, and the
// names of folders written to in the last three days drawn bold in amber.
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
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
    // Expands the tree down to Path and makes it current. False (nothing changes) when Path is
    // not an existing folder.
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

private:
    void SetModel(TFolderModel* model);
    QString FolderAt(const QPoint& pos) const;

    TFolderModel* model_ = nullptr;
    TFolderSortModel* sorted_ = nullptr;
};

} // namespace app
