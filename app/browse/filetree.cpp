#include "app/browse/filetree.h"

#include "app/browse/filetreelisting.h"
#include "app/browse/naturalcompare.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>

#include <algorithm>
#include <optional>
#include <utility>

namespace app {

namespace {

const QColor kRecentFolderColor(250, 186, 37);
const QColor kExpandButtonColor(192, 192, 192);
constexpr int kRecentDays = 3;
constexpr int kButtonSize = 9;

} // namespace

// ---- TFolderModel -----------------------------------------------------------------------------

struct TFolderNode {
    QString name;  // as shown
    QString path;  // canonical, no "/" at the end but for "/" itself
    TFolderNode* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<TFolderNode>> children;  // in natural order
    bool listed = false;  // the children have been read
    bool shown = false;   // the content is shown, so the folder is watched
    bool extra = false;   // hidden, but asked for by name: kept while it exists
    mutable std::optional<qint64> written;  // seconds since the epoch; 0 when unknown
};

namespace {

QString ChildPath(const QString& Parent, const QString& Name) {
    return Parent.endsWith(u'/') ? Parent + Name : Parent + u'/' + Name;
}

// The order of the rows; names equal but for the case of a letter still differ.
bool NameLess(const QString& A, const QString& B) {
    const int order = NaturalCompare(A, B);
    return order != 0 ? order < 0 : A < B;
}

void Renumber(std::vector<std::unique_ptr<TFolderNode>>& Nodes, size_t From) {
    for (size_t i = From; i < Nodes.size(); ++i)
        Nodes[i]->row = static_cast<int>(i);
}

bool IsUnder(const QString& Path, const QString& Root) {
    if (Root == QDir::rootPath())
        return Path.startsWith(u'/');
    return Path == Root || (Path.startsWith(Root) && Path.at(Root.size()) == u'/');
}

} // namespace

TFolderModel::TFolderModel(const QStringList& Roots, QObject* Parent) : QAbstractItemModel(Parent) {
    for (const QString& root : Roots) {
        auto node = std::make_unique<TFolderNode>();
        node->path = root;
        node->name = root == QDir::rootPath() ? root : QFileInfo(root).fileName();
        node->row = static_cast<int>(roots_.size());
        roots_.push_back(std::move(node));
    }
    folderIcon_ = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &TFolderModel::FolderChanged);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(SettleMs);
    connect(settle_, &QTimer::timeout, this, &TFolderModel::Settle);
}

TFolderModel::~TFolderModel() = default;

QStringList TFolderModel::DefaultRoots() {
    QStringList roots;
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    if (!home.isEmpty() && home != QDir::rootPath())
        roots << home;
    roots << QDir::rootPath();
    return roots;
}

TFolderNode* TFolderModel::NodeOf(const QModelIndex& Index) const {
    return Index.isValid() ? static_cast<TFolderNode*>(Index.internalPointer()) : nullptr;
}

QModelIndex TFolderModel::IndexOfNode(TFolderNode* Node) const {
    return Node ? createIndex(Node->row, 0, Node) : QModelIndex();
}

QModelIndex TFolderModel::IndexOf(const QString& Path) {
    if (Path.isEmpty())
        return {};
    // The root nearest to the path: home before "/".
    TFolderNode* node = nullptr;
    for (const auto& root : roots_)
        if (IsUnder(Path, root->path) && (!node || root->path.size() > node->path.size()))
            node = root.get();
    if (!node)
        return {};
    const QStringList parts = Path.mid(node->path.size()).split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!node->listed)
            List(node);
        auto it = std::find_if(node->children.begin(), node->children.end(),
                               [&](const auto& child) { return child->name == part; });
        if (it != node->children.end()) {
            node = it->get();
            continue;
        }
        // Left out of the listing (hidden): it gets a row when it is a folder.
        if (!IsFolderPath(ChildPath(node->path, part)))
            return {};
        node = AddChild(node, part, true);
    }
    return IndexOfNode(node);
}

QString TFolderModel::FolderPath(const QModelIndex& Index) const {
    const TFolderNode* node = NodeOf(Index);
    return node ? node->path : QString();
}

qint64 TFolderModel::WrittenSecs(const QModelIndex& Index) const {
    const TFolderNode* node = NodeOf(Index);
    if (!node)
        return 0;
    if (!node->written) {
        const QDateTime written = FolderWriteTime(node->path);
        node->written = written.isValid() ? written.toSecsSinceEpoch() : 0;
    }
    return *node->written;
}

QDateTime TFolderModel::WriteTime(const QModelIndex& Index) const {
    const qint64 secs = WrittenSecs(Index);
    return secs ? QDateTime::fromSecsSinceEpoch(secs) : QDateTime();
}

bool TFolderModel::IsRecentFolder(const QModelIndex& Index) const {
    const TFolderNode* node = NodeOf(Index);
    if (!node || node->path == QDir::rootPath())
        return false;
    // Asked for every row the tree lays out: plain seconds, no time-zone look-up.
    const qint64 written = WrittenSecs(Index);
    return written && written > QDateTime::currentSecsSinceEpoch() - kRecentDays * qint64(24 * 60 * 60);
}

void TFolderModel::SetShown(const QModelIndex& Index, bool Shown) {
    TFolderNode* node = NodeOf(Index);
    if (!node || node->shown == Shown)
        return;
    node->shown = Shown;
    if (Shown) {
        shown_.insert(node->path, node);
        Watch(node->path);
        // It may have changed while nobody looked.
        List(node);
    } else {
        shown_.remove(node->path, node);
        if (!shown_.contains(node->path))
            Unwatch(node->path);
    }
}

bool TFolderModel::IsShown(const QModelIndex& Index) const {
    const TFolderNode* node = NodeOf(Index);
    return node && node->shown;
}

QStringList TFolderModel::WatchedFolders() const {
    QStringList folders = watcher_->directories();
    folders.sort();
    return folders;
}

void TFolderModel::Refresh(const QModelIndex& Index) {
    if (TFolderNode* node = NodeOf(Index))
        List(node);
}

void TFolderModel::Watch(const QString& Path) {
    if (!watcher_->directories().contains(Path) && QFileInfo(Path).isDir())
        watcher_->addPath(Path);
}

void TFolderModel::Unwatch(const QString& Path) {
    if (watcher_->directories().contains(Path))
        watcher_->removePath(Path);
}

void TFolderModel::FolderChanged(const QString& Path) {
    // Not watched until it is read again: a folder that changes all the time wakes the program
    // once per settling time, not once per change.
    Unwatch(Path);
    changed_.insert(Path);
    if (!settle_->isActive())
        settle_->start();
}

void TFolderModel::Settle() {
    const QSet<QString> changed = std::exchange(changed_, {});
    for (const QString& path : changed) {
        const QList<TFolderNode*> nodes = shown_.values(path);
        if (nodes.isEmpty())
            continue;
        // Watched again before it is read, so that no change falls between the two.
        Watch(path);
        for (TFolderNode* node : nodes)
            List(node);
    }
}

void TFolderModel::List(TFolderNode* Node) {
    const bool first = !Node->listed;
    Node->listed = true;
    std::optional<QStringList> read = ReadSubFolders(Node->path);
    QStringList names = read ? *read : QStringList();
    // Rows asked for by name stay while they are folders.
    for (const auto& child : Node->children)
        if (child->extra && IsFolderPath(child->path))
            names << child->name;
    std::sort(names.begin(), names.end(), NameLess);
    names.erase(std::unique(names.begin(), names.end()), names.end());

    const QModelIndex parent = IndexOfNode(Node);
    if (first && Node->children.empty()) {
        if (!names.isEmpty()) {
            beginInsertRows(parent, 0, static_cast<int>(names.size()) - 1);
            for (const QString& name : names) {
                auto child = std::make_unique<TFolderNode>();
                child->name = name;
                child->path = ChildPath(Node->path, name);
                child->parent = Node;
                child->row = static_cast<int>(Node->children.size());
                Node->children.push_back(std::move(child));
            }
            endInsertRows();
        } else {
            // The expand button goes.
            emit dataChanged(parent, parent);
        }
        return;
    }
    // The rows that are gone, then the new ones; the rest keep their rows.
    const QSet<QString> wanted(names.begin(), names.end());
    for (int row = static_cast<int>(Node->children.size()) - 1; row >= 0; --row)
        if (!wanted.contains(Node->children[row]->name))
            RemoveChild(Node, row);
    for (const QString& name : names) {
        const auto it = std::lower_bound(Node->children.begin(), Node->children.end(), name,
                                         [](const auto& child, const QString& n) { return NameLess(child->name, n); });
        if (it == Node->children.end() || (*it)->name != name)
            AddChild(Node, name, false);
    }
    if (Node->children.empty())
        emit dataChanged(parent, parent);
}

TFolderNode* TFolderModel::AddChild(TFolderNode* Node, const QString& Name, bool Extra) {
    const auto it = std::lower_bound(Node->children.begin(), Node->children.end(), Name,
                                     [](const auto& child, const QString& n) { return NameLess(child->name, n); });
    const int row = static_cast<int>(it - Node->children.begin());
    auto child = std::make_unique<TFolderNode>();
    child->name = Name;
    child->path = ChildPath(Node->path, Name);
    child->parent = Node;
    child->extra = Extra;
    TFolderNode* added = child.get();
    beginInsertRows(IndexOfNode(Node), row, row);
    Node->children.insert(Node->children.begin() + row, std::move(child));
    Renumber(Node->children, row);
    endInsertRows();
    return added;
}

void TFolderModel::RemoveChild(TFolderNode* Node, int Row) {
    if (OnRowGoing)
        OnRowGoing(IndexOfNode(Node->children[Row].get()));
    beginRemoveRows(IndexOfNode(Node), Row, Row);
    Forget(Node->children[Row].get());
    Node->children.erase(Node->children.begin() + Row);
    Renumber(Node->children, Row);
    endRemoveRows();
}

void TFolderModel::Forget(TFolderNode* Node) {
    if (Node->shown) {
        shown_.remove(Node->path, Node);
        if (!shown_.contains(Node->path))
            Unwatch(Node->path);
    }
    for (const auto& child : Node->children)
        Forget(child.get());
}

QModelIndex TFolderModel::index(int Row, int Column, const QModelIndex& Parent) const {
    if (Column != 0 || Row < 0)
        return {};
    const auto& nodes = Parent.isValid() ? NodeOf(Parent)->children : roots_;
    return Row < static_cast<int>(nodes.size()) ? createIndex(Row, 0, nodes[Row].get()) : QModelIndex();
}

QModelIndex TFolderModel::parent(const QModelIndex& Index) const {
    const TFolderNode* node = NodeOf(Index);
    return node ? IndexOfNode(node->parent) : QModelIndex();
}

int TFolderModel::rowCount(const QModelIndex& Parent) const {
    if (Parent.column() > 0)
        return 0;
    return static_cast<int>(Parent.isValid() ? NodeOf(Parent)->children.size() : roots_.size());
}

int TFolderModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TFolderModel::data(const QModelIndex& Index, int Role) const {
    const TFolderNode* node = NodeOf(Index);
    if (!node)
        return {};
    switch (Role) {
    case Qt::DisplayRole:
        return node->name;
    case Qt::DecorationRole:
        return folderIcon_;
    case Qt::ToolTipRole:
        return node->path;
    default:
        return {};
    }
}

Qt::ItemFlags TFolderModel::flags(const QModelIndex& Index) const {
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled : Qt::NoItemFlags;
}

bool TFolderModel::hasChildren(const QModelIndex& Parent) const {
    if (!Parent.isValid())
        return !roots_.empty();
    const TFolderNode* node = NodeOf(Parent);
    return !node->listed || !node->children.empty();
}

bool TFolderModel::canFetchMore(const QModelIndex& Parent) const {
    const TFolderNode* node = NodeOf(Parent);
    return node && !node->listed;
}

void TFolderModel::fetchMore(const QModelIndex& Parent) {
    if (TFolderNode* node = NodeOf(Parent); node && !node->listed)
        List(node);
}

// ---- TRecentFolderDelegate --------------------------------------------------------------------

void TRecentFolderDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    auto* model = dynamic_cast<const TFolderModel*>(index.model());
    if (model && model->IsRecentFolder(index)) {
        option->font.setBold(true);
        option->palette.setColor(QPalette::Text, kRecentFolderColor);
        option->palette.setColor(QPalette::HighlightedText, kRecentFolderColor);
    }
}

// ---- TFileTree --------------------------------------------------------------------------------

TFileTree::TFileTree(QWidget* parent, const QStringList& Roots) : QTreeView(parent), roots_(Roots) {
    setFrameShape(QFrame::NoFrame);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TRecentFolderDelegate(this));
    // Drops of files from outside; the tree itself drags nothing.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setAutoExpandDelay(700);
    setAutoScroll(true);
    scrollTimer_ = new QTimer(this);
    scrollTimer_->setSingleShot(true);
    scrollTimer_->setInterval(0);
    connect(scrollTimer_, &QTimer::timeout, this, &TFileTree::ScrollToTarget);
    // Scrolling by hand ends the keeping in view.
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { scrollTarget_.clear(); });
    // Only the folders whose content is shown are watched.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { ShowContent(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { ShowContent(index, false); });
    SetModel(new TFolderModel(roots_, this));
}

void TFileTree::ShowContent(const QModelIndex& index, bool shown) {
    model_->SetShown(index, shown);
    // The open folders below it show their content again, or no longer.
    for (int row = 0; row < model_->rowCount(index); ++row) {
        const QModelIndex child = model_->index(row, 0, index);
        if (shown ? isExpanded(child) : model_->IsShown(child))
            ShowContent(child, shown);
    }
}

void TFileTree::SetModel(TFolderModel* model) {
    TFolderModel* oldModel = model_;
    model_ = model;
    QItemSelectionModel* oldSelection = selectionModel();
    setModel(model_);
    model_->OnRowGoing = [this](const QModelIndex& Gone) { LeaveGoingFolder(Gone); };
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (settingCurrent_)
            currentChanged_ = true;
        else if (OnSelectionChange)
            OnSelectionChange();
    });
    // Folders read later move the rows; the folder browsed to is scrolled back into view.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TFileTree::ScheduleScroll);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TFileTree::ScheduleScroll);
    // A refresh may come from a handler of the old models' own signals (the selection handler
    // announces the folder, and a listener asks for a refresh): they go once that has returned.
    for (QObject* old : {static_cast<QObject*>(oldSelection), static_cast<QObject*>(oldModel)}) {
        if (old) {
            old->disconnect(this);
            old->deleteLater();
        }
    }
}

void TFileTree::ResetModel() {
    SetModel(new TFolderModel(roots_, this));
}

QModelIndex TFileTree::IndexOf(const QString& path) const {
    return model_->IndexOf(path);
}

QString TFileTree::PathOf(const QModelIndex& viewIndex) const {
    return model_->FolderPath(viewIndex);
}

QString TFileTree::SelectedPath() const {
    return PathOf(currentIndex());
}

bool TFileTree::BrowseTo(const QString& path) {
    // By the bytes of its name: a folder whose name is no UTF-8 is browsed to as any other.
    const QString canonical = CanonicalFolderPath(path);
    if (canonical.isEmpty())
        return false;
    // Persistent: making it current runs the selection handler, which runs the event loop, where
    // folders read meanwhile reorder the rows under a plain index.
    const QPersistentModelIndex index(IndexOf(canonical));
    if (!index.isValid())
        return false;
    scrollTarget_ = canonical;
    scrollTo(index);  // expands the parents
    SetCurrent(index);
    ScheduleScroll();
    return true;
}

void TFileTree::SetCurrent(const QModelIndex& index) {
    // The selection handler runs the event loop, where folders read meanwhile reorder the rows:
    // Qt's own work with the index, and ours, is done before it is called.
    const bool nested = settingCurrent_;
    settingCurrent_ = true;
    currentChanged_ = false;
    setCurrentIndex(index);
    settingCurrent_ = nested;
    if (currentChanged_ && OnSelectionChange)
        OnSelectionChange();
}

void TFileTree::LeaveGoingFolder(const QModelIndex& Gone) {
    // Left to itself, the selection would move to a neighbour of the row (a folder the user never
    // chose), or to nothing when the current folder lay deeper, and the page would go on showing
    // files that are gone. The nearest folder still there is the one above the row.
    for (QModelIndex index = currentIndex(); index.isValid(); index = index.parent()) {
        if (index != Gone)
            continue;
        // The model is between two states: the folder is announced (which runs the event loop)
        // once it has finished.
        const bool nested = settingCurrent_;
        settingCurrent_ = true;
        setCurrentIndex(Gone.parent());
        settingCurrent_ = nested;
        QMetaObject::invokeMethod(
            this, [this] {
                if (OnSelectionChange)
                    OnSelectionChange();
            },
            Qt::QueuedConnection);
        return;
    }
}

void TFileTree::ScheduleScroll() {
    if (!scrollTarget_.isEmpty())
        scrollTimer_->start();
}

void TFileTree::ScrollToTarget() {
    if (scrollTarget_.isEmpty())
        return;
    const QModelIndex index = IndexOf(scrollTarget_);
    if (!index.isValid() || index != currentIndex()) {
        scrollTarget_.clear();  // another folder is current now
        return;
    }
    scrollTo(index);
}

bool TFileTree::BrowseToPictures() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return (!pictures.isEmpty() && QFileInfo(pictures).isDir() && BrowseTo(pictures)) || BrowseTo(QDir::homePath());
}

void TFileTree::FocusFirstWhenNone() {
    if (currentIndex().isValid())
        return;
    const QModelIndex first = model_->index(0, 0, rootIndex());
    if (first.isValid())
        SetCurrent(first);
}

void TFileTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    // An empty folder loses its button once it has been read.
    const bool hasButton = model_->hasChildren(index);
    if (!hasButton)
        return;
    const int indent = indentation();
    const int left = rect.right() + 1 - indent + (indent - kButtonSize) / 2;
    const int top = rect.top() + (rect.height() - kButtonSize) / 2;
    QPolygon triangle;
    if (isExpanded(index))
        triangle << QPoint(0, 2) << QPoint(8, 2) << QPoint(4, 6);
    else
        triangle << QPoint(2, 0) << QPoint(6, 4) << QPoint(2, 8);
    triangle.translate(left, top);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(kExpandButtonColor);
    painter->setBrush(kExpandButtonColor);
    painter->drawPolygon(triangle);
    painter->restore();
}

QString TFileTree::FolderAt(const QPoint& pos) const {
    QString folder = PathOf(indexAt(pos));
    if (folder.isEmpty())
        return {};
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

void TFileTree::dragEnterEvent(QDragEnterEvent* event) {
    scrollTarget_.clear();  // the drag scrolls the tree now
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileTree::dragMoveEvent(QDragMoveEvent* event) {
    QTreeView::dragMoveEvent(event);  // scrolls and expands under the pointer
    if (event->mimeData()->hasUrls() && !FolderAt(event->position().toPoint()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileTree::mousePressEvent(QMouseEvent* event) {
    scrollTarget_.clear();
    QTreeView::mousePressEvent(event);
}

void TFileTree::wheelEvent(QWheelEvent* event) {
    scrollTarget_.clear();
    QTreeView::wheelEvent(event);
}

void TFileTree::keyPressEvent(QKeyEvent* event) {
    scrollTarget_.clear();
    QTreeView::keyPressEvent(event);
}

void TFileTree::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    ScheduleScroll();
}

void TFileTree::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    ScheduleScroll();
}

void TFileTree::dropEvent(QDropEvent* event) {
    const QString folder = FolderAt(event->position().toPoint());
    if (folder.isEmpty() || !OnDropFiles) {
        event->ignore();
        return;
    }
    if (OnDropFiles(*event->mimeData(), folder, mapToGlobal(event->position().toPoint()))) {
        // The files are copied or moved from the menu, never by the drag source: a "move" answer
        // would make the source delete its files.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace app
