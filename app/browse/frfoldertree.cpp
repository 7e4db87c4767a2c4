#include "app/browse/frfoldertree.h"

#include "Common/fileenum.h"
#include "Common/xmlini.h"
#include "app/browse/filedropcopy.h"
#include "app/browse/filetree.h"
#include "app/cmdline.h"
#include "app/framework/filenotify.h"
#include "app/listview/viewcolors.h"
#include "app/listview/viewstylecolors.h"
#include "app/project/dmproject.h"
#include "platform/ui/gettext.h"

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace app {

namespace {

const QString kTreeKey = QStringLiteral("Desktop\\ShellTree");
const QString kPathValue = QStringLiteral("Path");
constexpr int kPathDelayMs = 100;

int gLiveTrees = 0;

QString WithTrailingSlash(const QString& Path) {
    return Path.endsWith(u'/') ? Path : Path + u'/';
}

// The open folders below Parent, parents before their children.
void CollectExpanded(const TFileTree& Tree, const QModelIndex& Parent, QStringList& Paths) {
    const QAbstractItemModel* model = Tree.model();
    for (int row = 0; row < model->rowCount(Parent); ++row) {
        const QModelIndex index = model->index(row, 0, Parent);
        if (Tree.isExpanded(index)) {
            Paths << Tree.PathOf(index);
            CollectExpanded(Tree, index, Paths);
        }
    }
}

} // namespace

TShellTreeFrame::TShellTreeFrame(QWidget* Owner) : TCommonLayoutFrame(Owner) {
    ++gLiveTrees;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    View = new TFileTree(this);
    layout->addWidget(View);
    View->OnSelectionChange = [this] { SelectionChange(); };
    View->OnDropFiles = [this](const QMimeData& Data, const QString& Folder, const QPoint& GlobalPos) {
        return DropFiles(Data, Folder, GlobalPos);
    };
    // The tree takes the colours read from the program's style (the panel fill, white folder names).
    View->setStyleSheet(QStringLiteral("QTreeView { background-color: %1; color: %2; }")
                            .arg(QColor::fromRgba(ColorToGPColor(ViewStyleColors.Color)).name(),
                                 QColor::fromRgba(ColorToGPColor(ViewStyleColors.FontColor)).name()));

    pmTreeDrop = new QMenu(this);
    miDropCopy = pmTreeDrop->addAction(platform::GetText(QStringLiteral("Copy")));
    miDropMove = pmTreeDrop->addAction(platform::GetText(QStringLiteral("Move")));
    QObject::connect(miDropCopy, &QAction::triggered, this, [this] { DropCopy(); });
    QObject::connect(miDropMove, &QAction::triggered, this, [this] { DropMove(); });

    Subscribe<TShellTreePath>(&TShellTreeFrame::HandleShellTreePath);
    Subscribe<TShellTreePathDelay>(&TShellTreeFrame::RequestShellTreePathDelay);
    Subscribe<TShellTreeRefresh>(&TShellTreeFrame::RequestShellTreeRefresh);
    Subscribe<TShellFolderRefresh>(&TShellTreeFrame::RequestShellFolderRefresh);
}

TShellTreeFrame::~TShellTreeFrame() {
    // The tree's selection must not announce anything while the frame goes.
    DropClient();
    View->OnSelectionChange = nullptr;
    View->OnDropFiles = nullptr;
    --gLiveTrees;
}

bool TShellTreeFrame::AnyExists() {
    return gLiveTrees > 0;
}

// ---- Selection --------------------------------------------------------------------------------

void TShellTreeFrame::SelectionChange() {
    if (FRefreshing)
        return;
    // Painting the new selection first runs the event loop, where another selection change may
    // arrive (a held arrow key, a navigation timer). It is not handled inside this one: the loop
    // below runs again for the folder selected last.
    if (FInSelectionChange) {
        FSelectionPending = true;
        return;
    }
    QPointer<TShellTreeFrame> alive(this);
    FInSelectionChange = true;
    do {
        FSelectionPending = false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!alive)
            return;
        LoadSelectedFolder();
    } while (alive && FSelectionPending);
    if (alive)
        FInSelectionChange = false;
}

void TShellTreeFrame::LoadSelectedFolder() {
    const QString path = View->SelectedPath();
    if (path.isEmpty())
        return;
    const QString folder = WithTrailingSlash(path);
    if (TProjectData* project = ProjectData())
        project->LoadItem(folder);
    common::MessageBus().Send(TShellTreeNotify::Create(folder));
}

// ---- Navigation -------------------------------------------------------------------------------

void TShellTreeFrame::HandleShellTreePath(common::TMessageBus2*, const TShellTreePath& Msg) {
    View->BrowseTo(Msg.Value);
    View->FocusFirstWhenNone();
}

void TShellTreeFrame::RequestShellTreePathDelay(common::TMessageBus2*, const TShellTreePathDelay& Msg) {
    FDelayPath = Msg.Value;
    FDelayPending = true;
    AddTimer(kPathDelayMs, &TShellTreeFrame::PathDelayTimer);
}

void TShellTreeFrame::PathDelayTimer(void*) {
    FDelayPending = false;
    HandleShellTreePath(&common::MessageBus(), TShellTreePath{FDelayPath});
}

void TShellTreeFrame::RequestShellTreeRefresh(common::TMessageBus2*) {
    const QString selected = View->SelectedPath();
    QStringList expanded;
    CollectExpanded(*View, View->rootIndex(), expanded);
    FRefreshing = true;
    View->ResetModel();
    for (const QString& path : expanded)
        View->expand(View->IndexOf(path));
    // The selected folder may be gone: the nearest folder above it that is still there takes its
    // place.
    QString folder = selected;
    while (!folder.isEmpty() && !View->BrowseTo(folder))
        folder = folder == u"/" ? QString() : folder.left(std::max<qsizetype>(1, folder.lastIndexOf(u'/')));
    FRefreshing = false;
    // Then the tree has moved and says so.
    if (View->SelectedPath() != selected)
        SelectionChange();
}

void TShellTreeFrame::RequestShellFolderRefresh(common::TMessageBus2*) {
    SelectionChange();
}

// ---- Settings ---------------------------------------------------------------------------------

QString TShellTreeFrame::CutToUtf8Bytes(const QString& Path, int MaxBytes) {
    QByteArray bytes = Path.toUtf8();
    if (bytes.size() <= MaxBytes)
        return Path;
    qsizetype end = MaxBytes;
    // Back over continuation bytes to the start of the character that does not fit whole.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

void TShellTreeFrame::Save(common::IXMLIni& Ini) {
    TCommonLayoutFrame::Save(Ini);
    // A tree without a current folder has nothing to remember: the stored one is kept. A folder the
    // tree was sent to but has not reached yet (the program ends within the delay) is the one the
    // user was shown last.
    QString selected = View->SelectedPath();
    if (FDelayPending && QFileInfo(FDelayPath).isDir())
        selected = QFileInfo(FDelayPath).canonicalFilePath();
    if (selected.isEmpty() || !Ini.OpenKey(kTreeKey, true))
        return;
    Ini.WriteString(kPathValue, CutToUtf8Bytes(selected, MaxStoredPathBytes));
}

void TShellTreeFrame::Load(common::IXMLIni& Ini) {
    TCommonLayoutFrame::Load(Ini);
    if (StartedWithArguments())
        return;
    if (!Ini.OpenKey(kTreeKey, false)) {
        // A first start: the user's pictures are the place to begin.
        View->BrowseToPictures();
        View->FocusFirstWhenNone();
        return;
    }
    View->BrowseTo(Ini.ReadString(kPathValue, QString()));
    View->FocusFirstWhenNone();
}

// ---- Dropped files ----------------------------------------------------------------------------

bool TShellTreeFrame::DropFiles(const QMimeData& Data, const QString& Folder, const QPoint& GlobalPos) {
    FDroppedFiles.clear();
    TProjectData* project = ProjectData();
    const common::TFileFilter* filter = project ? &project->FileOptions().FFilter : nullptr;
    common::EnumDataObjectFiles(
        Data,
        [this](common::IFileEnum&, const QString& Name, bool IsFolder) {
            if (!IsFolder)
                FDroppedFiles << Name;
        },
        filter);
    if (FDroppedFiles.isEmpty())
        return false;
    FDroppedPath = Folder;
    pmTreeDrop->popup(GlobalPos);
    return true;
}

QObject* TShellTreeFrame::DropCopy() {
    return StartFileDropOperation(TFileDropOp::Copy, FDroppedFiles, FDroppedPath, this);
}

QObject* TShellTreeFrame::DropMove() {
    QObject* run = StartFileDropOperation(TFileDropOp::Move, FDroppedFiles, FDroppedPath, this);
    // As after "Move to...": the files moved leave the folder shown, which is read again.
    QObject::connect(run, &QObject::destroyed, this, [] {
        common::MessageBus().Send(TFileModifiedNotify{});
        common::MessageBus().Send(TShellTreeRefresh{});
        common::MessageBus().Send(TShellFolderRefresh{});
    });
    return run;
}

} // namespace app
