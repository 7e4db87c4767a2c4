#pragma once
// The folder tree control of the browse page: folders only, under the home folder and the root of
// the file system, sorted naturally ("2" before "10", letter case ignored), with its own silver
// expand triangles, and the names of folders written to in the last three days drawn bold in amber.
//
// The tree reads a folder when it is opened, from its directory entries alone (no file is opened,
// filetreelisting.h), and watches only the folders whose content it shows: a burst of changes in one
// of them is read once, a moment after it began, and a folder full of other programs' changing
// files costs nothing while its sub-folders stay the same.
#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class QFileSystemWatcher;

namespace app {

struct TFolderNode;

class TFolderModel : public QAbstractItemModel {
public:
    // Roots: the folders at the top of the tree, in order, as canonical paths.
    explicit TFolderModel(const QStringList& Roots, QObject* Parent = nullptr);
    ~TFolderModel() override;

    // The home folder (when it is not "/"), then "/".
    static QStringList DefaultRoots();
    // How long a burst of changes in a watched folder is gathered before the folder is read again.
    static constexpr int SettleMs = 500;

    // The row of Path (canonical), reading the folders on the way down from the root nearest to
    // it; invalid when Path is not an existing folder under a root. A hidden folder asked for by
    // name gets its row.
    QModelIndex IndexOf(const QString& Path);
    QString FolderPath(const QModelIndex& Index) const;
    // The folder's last write (looked up once, when first asked for); invalid when unknown.
    QDateTime WriteTime(const QModelIndex& Index) const;
    // A folder (not "/") whose last write is less than three days before now.
    bool IsRecentFolder(const QModelIndex& Index) const;

    // Whether the folder's content is shown: only such folders are watched. Showing a folder
    // reads it again.
    void SetShown(const QModelIndex& Index, bool Shown);
    bool IsShown(const QModelIndex& Index) const;
    // The folders watched now.
    QStringList WatchedFolders() const;
    // Reads a folder's sub-folders again: new ones get rows, gone ones lose theirs, the others
    // keep their rows and everything below them.
    void Refresh(const QModelIndex& Index);

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& Index) const override;
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    // A folder not read yet may have sub-folders; once read, only when it has.
    bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& Parent) const override;
    void fetchMore(const QModelIndex& Parent) override;

    // Called with a folder's row just before the row goes (the folder is gone from the disk).
    std::function<void(const QModelIndex& Gone)> OnRowGoing;

private:
    TFolderNode* NodeOf(const QModelIndex& Index) const;
    qint64 WrittenSecs(const QModelIndex& Index) const;
    QModelIndex IndexOfNode(TFolderNode* Node) const;
    void List(TFolderNode* Node);
    TFolderNode* AddChild(TFolderNode* Node, const QString& Name, bool Extra);
    void RemoveChild(TFolderNode* Node, int Row);
    void Forget(TFolderNode* Node);
    void Watch(const QString& Path);
    void Unwatch(const QString& Path);
    void FolderChanged(const QString& Path);
    void Settle();

    std::vector<std::unique_ptr<TFolderNode>> roots_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* settle_ = nullptr;
    // The shown folders by path (a folder may stand twice: under home and under "/").
    QMultiHash<QString, TFolderNode*> shown_;
    QSet<QString> changed_;
    QIcon folderIcon_;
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
    explicit TFileTree(QWidget* parent = nullptr, const QStringList& Roots = TFolderModel::DefaultRoots());

    TFolderModel* Model() const { return model_; }
    // The row of Path in the view, invalid when it is not shown.
    QModelIndex IndexOf(const QString& path) const;
    QString PathOf(const QModelIndex& viewIndex) const;
    // Builds a fresh model (the file system is read again); the caller restores the position.
    void ResetModel();

    // The canonical path of the current folder, empty without one.
    QString SelectedPath() const;
    // Expands the tree down to Path, makes it current and scrolls it into view. False (nothing
    // changes) when Path is not an existing folder. Folders that appear around it later push it
    // about: the tree keeps scrolling it back into view as they arrive, until the user scrolls,
    // clicks, types or drags over it, or another folder becomes current.
    bool BrowseTo(const QString& path);
    // Browses to the user's pictures folder (the desktop's, when it exists), else to the home folder.
    bool BrowseToPictures();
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
    // The folder's content is shown or hidden, and with it that of its open sub-folders.
    void ShowContent(const QModelIndex& index, bool shown);
    QString FolderAt(const QPoint& pos) const;
    // setCurrentIndex, with OnSelectionChange called after it has returned.
    void SetCurrent(const QModelIndex& index);
    // The current folder, or one it lies in, is going: the folder above the one going becomes
    // current and is announced once the model has finished.
    void LeaveGoingFolder(const QModelIndex& Gone);
    void ScrollToTarget();
    void ScheduleScroll();

    QStringList roots_;
    TFolderModel* model_ = nullptr;
    // The folder BrowseTo went to, kept in view while the tree is still being read; empty once the
    // user has taken over.
    QString scrollTarget_;
    QTimer* scrollTimer_ = nullptr;
    bool settingCurrent_ = false;
    bool currentChanged_ = false;
};

} // namespace app
