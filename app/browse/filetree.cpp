#include "app/browse/filetree.h"

#include "app/browse/naturalcompare.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>

namespace app {

namespace {

const QColor kRecentFolderColor(250, 186, 37);
const QColor kExpandButtonColor(192, 192, 192);
constexpr int kRecentDays = 3;
constexpr int kButtonSize = 9;

} // namespace

// ---- TFolderModel -----------------------------------------------------------------------------

TFolderModel::TFolderModel(QObject* parent) : QFileSystemModel(parent) {
    // Folders only, hidden ones left out as a file manager does; nothing here is renamed or moved.
    setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    setReadOnly(true);
    setRootPath(QDir::rootPath());
}

bool TFolderModel::IsRecentFolder(const QModelIndex& index) const {
    if (!index.isValid() || !isDir(index))
        return false;
    const QString path = filePath(index);
    if (path == QDir::rootPath())
        return false;
    const QDateTime written = lastModified(index);
    return written.isValid() && written > QDateTime::currentDateTime().addDays(-kRecentDays);
}

// ---- TFolderSortModel -------------------------------------------------------------------------

TFolderSortModel::TFolderSortModel(TFolderModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), folders_(source) {
    setSourceModel(source);
    setDynamicSortFilter(true);  // rows read later take their place at once
    sort(0, Qt::AscendingOrder);
}

bool TFolderSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    return NaturalCompare(folders_->fileName(left), folders_->fileName(right)) < 0;
}

// ---- TRecentFolderDelegate --------------------------------------------------------------------

void TRecentFolderDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    auto* model = dynamic_cast<const TFolderSortModel*>(index.model());
    if (model && model->Folders()->IsRecentFolder(model->mapToSource(index))) {
        option->font.setBold(true);
        option->palette.setColor(QPalette::Text, kRecentFolderColor);
        option->palette.setColor(QPalette::HighlightedText, kRecentFolderColor);
    }
}

// ---- TFileTree --------------------------------------------------------------------------------

TFileTree::TFileTree(QWidget* parent) : QTreeView(parent) {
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
    SetModel(new TFolderModel(this));
}

void TFileTree::SetModel(TFolderModel* model) {
    TFolderModel* oldModel = model_;
    TFolderSortModel* oldSorted = sorted_;
    model_ = model;
    sorted_ = new TFolderSortModel(model_, this);
    QItemSelectionModel* oldSelection = selectionModel();
    setModel(sorted_);
    for (int column = 1; column < sorted_->columnCount(); ++column)
        hideColumn(column);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (settingCurrent_)
            currentChanged_ = true;
        else if (OnSelectionChange)
            OnSelectionChange();
    });
    // Folders read later move the rows; the folder browsed to is scrolled back into view.
    connect(sorted_, &QAbstractItemModel::rowsInserted, this, &TFileTree::ScheduleScroll);
    connect(sorted_, &QAbstractItemModel::rowsRemoved, this, &TFileTree::ScheduleScroll);
    connect(sorted_, &QAbstractItemModel::layoutChanged, this, &TFileTree::ScheduleScroll);
    // A refresh may come from a handler of the old models' own signals (the selection handler
    // announces the folder, and a listener asks for a refresh): they go once that has returned.
    for (QObject* old : {static_cast<QObject*>(oldSelection), static_cast<QObject*>(oldSorted),
                         static_cast<QObject*>(oldModel)}) {
        if (old) {
            old->disconnect(this);
            old->deleteLater();
        }
    }
}

void TFileTree::ResetModel() {
    SetModel(new TFolderModel(this));
}

QModelIndex TFileTree::IndexOf(const QString& path) const {
    return sorted_->mapFromSource(model_->index(path));
}

QString TFileTree::PathOf(const QModelIndex& viewIndex) const {
    return viewIndex.isValid() ? model_->filePath(sorted_->mapToSource(viewIndex)) : QString();
}

QString TFileTree::SelectedPath() const {
    return PathOf(currentIndex());
}

bool TFileTree::BrowseTo(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return false;
    const QString canonical = info.canonicalFilePath();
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

void TFileTree::FocusFirstWhenNone() {
    if (currentIndex().isValid())
        return;
    const QModelIndex first = sorted_->index(0, 0, rootIndex());
    if (first.isValid())
        SetCurrent(first);
}

void TFileTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    // An empty folder loses its button once it has been read.
    const bool hasButton = sorted_->hasChildren(index) && (sorted_->canFetchMore(index) || sorted_->rowCount(index) > 0);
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
