// The browse page's commands on the marked files and the drag of those files out of the list.
#include "app/browse/dragimage.h"
#include "app/browse/filedropcopy.h"
#include "app/browse/frbrowse.h"
#include "app/browse/sharingcommands.h"

#include "app/application.h"
#include "app/listview/xview.h"
#include "app/project/dmproject.h"
#include "app/thumbnails/checkedthumbnails.h"
#include "platform/ui/fileclipboard.h"
#include "platform/ui/folderchooser.h"
#include "platform/ui/gettext.h"
#include "platform/ui/shellops.h"

#include <QCursor>
#include <QDrag>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>
#include <QToolButton>

namespace app {

namespace {

// The literal is read as UTF-8 before the lookup. Placeholders such as %1 are filled in by the
// caller on the result, so the text looked up keeps them.
QString Tr(const char* Text) {
    return platform::GetText(QString::fromUtf8(Text));
}

} // namespace

void TLayoutBrowseFrame::ConnectCommands() {
    // With the frame as context object, a connection ends when the frame is destroyed, so the
    // captured pointer is not used after that. The handlers take no arguments, which drops the
    // checked flag that clicked carries.
    const auto onClick = [this](QToolButton* Button, auto Handler) {
        QObject::connect(Button, &QToolButton::clicked, this, Handler);
    };
    onClick(btnCopy, [this] { CopyToClipboard(false); });
    onClick(btnCut, [this] { CopyToClipboard(true); });
    onClick(btnCopyTo, [this] { CopyOrMoveTo(false); });
    onClick(btnMoveTo, [this] { CopyOrMoveTo(true); });
    onClick(btnDelete, [this] { miDeleteClick(); });
    onClick(btnSelectAll, [this] { btnSelectAllClick(); });
    onClick(btnCheck, [this] { CheckSelected(true); });
    onClick(btnUncheck, [this] { CheckSelected(false); });
    onClick(btnList, [this] { btnViewStyleClick(true); });
    onClick(btnThumbnails, [this] { btnViewStyleClick(false); });
    onClick(btnShowFolders, [this] { btnShowFoldersClick(); });
    onClick(btnEMail, [this] { btnEMailClick(); });
    QObject::connect(miViewCheck, &QAction::triggered, this, [this] { miViewCheckClick(); });
    QObject::connect(miCopy, &QAction::triggered, this, [this] { CopyToClipboard(false); });
    QObject::connect(miCut, &QAction::triggered, this, [this] { CopyToClipboard(true); });
    QObject::connect(miDelete, &QAction::triggered, this, [this] { miDeleteClick(); });
    // The popup's shortcuts work while the list (not the tree) has the focus.
    for (QAction* action : {miViewCheck, miCopy, miCut, miDelete}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut context is measured from the widgets an action is added to, so the list has
        // to own the action as well.
        View->addAction(action);
    }

    // Both operations are held as replaceable callables. CopyOrMoveTo and ViewOLEDragStart do
    // nothing while theirs is empty, so they have to be set before the commands can work.
    ChooseFolder = platform::ChooseFolder;
    RunDrag = [](QDrag& Drag, Qt::DropActions Allowed) { return Drag.exec(Allowed); };
}

// Handling the first message can run the event loop, because the tree processes events when its
// selection moves. The frame may be destroyed in that time, hence the guarded pointer before the
// second message.
void TLayoutBrowseFrame::FolderContentChanged() {
    FModified = true;
    QPointer<TLayoutBrowseFrame> alive(this);
    common::MessageBus().Send(TShellTreeRefresh{});
    // The tree announces its folder again only when the refresh moved it; the list is to show the
    // change now, not at the next choice of a folder.
    if (alive) common::MessageBus().Send(TShellFolderRefresh{});
}

void TLayoutBrowseFrame::btnEMailClick() {
    if (const auto& send = SharingCommands().SendEMail) send(SelectedFiles());
}

// ---- Clipboard, copy and move -------------------------------------------------------------------

void TLayoutBrowseFrame::CopyToClipboard(bool Cut) {
    const QStringList files = SelectedFiles();
    // With nothing marked the clipboard keeps what it holds.
    if (!files.isEmpty()) platform::CopyFilesToClipboard(files, Cut);
}

// Returns the object of the running operation, or null when no file is marked or the chooser gives
// no folder. The file list is taken before the chooser opens, so marks changed meanwhile do not
// alter it.
QObject* TLayoutBrowseFrame::CopyOrMoveTo(bool Move) {
    const QStringList files = SelectedFiles();
    if (files.isEmpty() || !ChooseFolder) return nullptr;
    // The chooser opens where the user last sent files, else in the folder shown.
    const QString start = QFileInfo(FLastDestination).isDir() ? FLastDestination : QDir::cleanPath(LastFolder());
    const QString folder = ChooseFolder(window(), Tr("Destination folder"), start);
    if (folder.isEmpty()) return nullptr;
    // Remembered before the operation starts, so the next chooser opens here however the operation
    // ends.
    FLastDestination = QDir::cleanPath(folder);
    QObject* run = StartFileDropOperation(Move ? TFileDropOp::Move : TFileDropOp::Copy, files, folder, this);
    // The destruction of the run object marks the end of the move, and only then is the folder
    // read again.
    if (Move) QObject::connect(run, &QObject::destroyed, this, [this] { FolderContentChanged(); });
    return run;
}

// ---- Delete ---------------------------------------------------------------------------------------

void TLayoutBrowseFrame::miDeleteClick() {
    // The files asked about are the files deleted, whatever changes while the question is shown.
    const QStringList files = SelectedFiles();
    if (files.isEmpty()) return;
    // A single file is named, several are counted. The trailing slash goes first because
    // fileName() of "/p/day/" is empty, while that of "/p/day" is "day".
    const QString question = files.size() == 1
                                 ? platform::ShortenLongRuns(Tr("Move \"%1\" to the trash?")
                                                                 .arg(QFileInfo(platform::WithoutTrailingSlash(files[0])).fileName()))
                                 : Tr("Move these %1 files to the trash?").arg(files.size());
    auto* box = new QMessageBox(QMessageBox::Question, ApplicationTitle(), question,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("DeleteConfirm"));
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The list is captured by value because open() returns at once and the answer comes later. Any
    // answer but Yes deletes nothing.
    QObject::connect(box, &QMessageBox::finished, this, [this, box, files] {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) DeleteFiles(files);
    });
    box->open();
}

void TLayoutBrowseFrame::DeleteFiles(const QStringList& Files) {
    FThumbnails->Stop(0);
    FChecked->Stop();
    const platform::TShellResult result = platform::ShellDelete(Files);
    if (!result.Ok()) {
        const QString text = platform::ShellDeleteFailureText(result, Files.size());
        qWarning("%s", qUtf8Printable(text));
        OpenMessageBox(QMessageBox::Warning, QStringLiteral("DeleteFailed"), text, this);
    }
    // Runs after a failure too, since some of the files may have gone before it.
    FolderContentChanged();
}

// ---- Checks, selection and view -----------------------------------------------------------------

void TLayoutBrowseFrame::CheckSelected(bool Checked) {
    View->BeginUpdate();
    for (TEasyItem* item : View->Selection().SelectedToArray()) item->SetChecked(Checked);
    View->EndUpdate();
    // The information is updated once for the whole selection, not per item.
    UpdateInfo();
}

// The first selected item decides for all: if it is checked and the second is not, both end
// unchecked. An empty selection changes nothing.
void TLayoutBrowseFrame::miViewCheckClick() {
    if (const TEasyItem* first = View->Selection().First()) CheckSelected(!first->Checked());
}

void TLayoutBrowseFrame::btnSelectAllClick() {
    View->Selection().SelectAll();
}

void TLayoutBrowseFrame::btnViewStyleClick(bool List) {
    View->SetView(List ? elsReport : elsThumbnail);
    // Each style has its own order (List by name within a day): the items are sorted anew for it.
    SortEntries();
    if (List) View->FitColumnsToText();
    // Both buttons are set from List, so exactly one shows as down even when the active style is
    // clicked again. setChecked does not emit clicked, so this does not call the handler again.
    btnList->setChecked(List);
    btnThumbnails->setChecked(!List);
}

void TLayoutBrowseFrame::btnShowFoldersClick() {
    // The button has already toggled when clicked arrives, so this is the new state.
    if (TProjectData* project = ProjectData()) project->FileOptions().ShowFolders = btnShowFolders->isChecked();
    FolderContentChanged();
}

// ---- Drag out -------------------------------------------------------------------------------------

QMimeData* TLayoutBrowseFrame::NewDragMimeData() const {
    return platform::NewFileListMimeData(SelectedFiles());
}

Qt::DropActions TLayoutBrowseFrame::DragActions(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers) {
    // A plain left drag offers only a move. The right button, or Ctrl with either button, offers
    // copy, move and link.
    if (Button == Qt::RightButton || (Modifiers & Qt::ControlModifier))
        return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    return Qt::MoveAction;
}

TDragImage TLayoutBrowseFrame::DragImage(QPoint P, QRandomGenerator& Random) const {
    // The picture shows what the drag carries: the marked items.
    const std::vector<TEasyItem*> marked = MarkedItems();
    // Yields null for an item without data or without a picture yet.
    const auto pictureOf = [](const TEasyItem* Item) -> imaging::TIEBitmap* {
        const TxViewInfo* info = TxView::InfoOf(Item);
        return info && info->Data ? info->Data->Image() : nullptr;
    };
    if (marked.size() == 1) {
        imaging::TIEBitmap* picture = pictureOf(marked.front());
        if (!picture) return {};
        const QSize box = View->ThumbnailSize();
        // The longer side of the thumbnail box, capped at DragImageSide: a 160 by 120 box gives
        // 160 unless the cap is lower.
        return MakeSingleDragImage(*picture, std::min(DragImageSide, std::max(box.width(), box.height())), P);
    }
    std::vector<imaging::TIEBitmap*> pictures;
    // At most MaxDragCards pictures are collected, null ones included, while the full number of
    // marked items is passed separately.
    for (size_t i = 0; i < marked.size() && i < size_t(MaxDragCards); ++i) pictures.push_back(pictureOf(marked[i]));
    return MakeCardsDragImage(pictures, static_cast<int>(marked.size()), P, Random);
}

void TLayoutBrowseFrame::ViewOLEDragStart(TEasyItem*, Qt::MouseButton Button) {
    if (MarkedItems().empty() || !RunDrag) return;
    // Asks for the keys held now, not those of the last event handled.
    const Qt::DropActions allowed = DragActions(Button, QGuiApplication::queryKeyboardModifiers());
    // The drag is a child of the list and may be destroyed with it while the drag runs; the
    // pointer then turns null.
    QPointer<QDrag> drag = new QDrag(View);
    drag->setMimeData(NewDragMimeData());
    const TDragImage image = DragImage(View->viewport()->mapFromGlobal(QCursor::pos()), *QRandomGenerator::global());
    // Without a picture the drag still runs, with no pixmap of its own.
    if (!image.Bitmap.isNull()) {
        drag->setPixmap(DragPixmap(image));
        drag->setHotSpot(image.HotSpot);
    }
    QPointer<TLayoutBrowseFrame> alive(this);
    RunDrag(*drag, allowed);
    if (drag) drag->deleteLater();
    // The target may have moved or changed the files.
    if (!alive) return;
    FModified = true;
    // Sent whatever the drag returned, a cancelled one included. Unlike FolderContentChanged, this
    // does not have the tree rebuilt.
    common::MessageBus().Send(TShellFolderRefresh{});
}

} // namespace app
