#include "app/viewer/filmstrippopup.h"

#include "app/browse/thumbnailframe.h"
#include "app/listview/xview.h"
#include "app/project/dmproject.h"
#include "platform/ui/gettext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace app {

namespace {

TSelectPreviewDialog* gSelectPreview = nullptr;

// Full paths of the project's file list, in its order.
QStringList ProjectFiles() {
    QStringList files;
    if (TProjectData* project = ProjectData()) {
        const common::TFileList& list = project->Files();
        files.reserve(list.Count());
        for (int i = 0; i < list.Count(); ++i) files << list.GetPath(i);
    }
    return files;
}

} // namespace

TSelectPreviewDialog::TSelectPreviewDialog(QWidget* Owner) : TCommonForm(Owner) {
    // A strip without a border or a taskbar entry of its own.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("SelectPreviewDialog"));

    ThumbnailFrame = new TThumbnailFrame(this);
    setCentralWidget(ThumbnailFrame);
    TxView* view = ThumbnailFrame->View;
    view->SetView(elsFilmStrip);
    ThumbnailFrame->SetAutoscroll(true);
    ThumbnailFrame->SetCanSelect(true);
    view->OnItemClick = [this](TEasyItem* Item, Qt::MouseButton Button) {
        if (Button == Qt::LeftButton && Item && FOnSelectImage) FOnSelectImage(TThumbnailFrame::FileOf(Item));
    };

    pmView = new QMenu(this);
    miView = pmView->addMenu(platform::GetText(QStringLiteral("View")));
    view->OnContextMenu = [this](const QPoint& GlobalPos, TEasyItem*) { pmView->popup(GlobalPos); };

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setGeometry(screen.left(), screen.bottom() + 1 - PreviewHeight, screen.width(), PreviewHeight);
    Refresh();
}

TSelectPreviewDialog::~TSelectPreviewDialog() {
    if (gSelectPreview == this) gSelectPreview = nullptr;
    // The list's handlers point to this window.
    ThumbnailFrame->View->OnItemClick = nullptr;
    ThumbnailFrame->View->OnContextMenu = nullptr;
}

void TSelectPreviewDialog::Refresh() {
    QStringList files = ProjectFiles();
    if (files == FFiles && ThumbnailFrame->View->ItemCount() > 0) return;
    FFiles = std::move(files);
    ThumbnailFrame->Open(FFiles, ThumbnailSize);
}

void TSelectPreviewDialog::LinkViewItems(const QList<QAction*>& ViewItems) {
    miView->clear();
    miView->addActions(ViewItems);
}

void TSelectPreviewDialog::SelectCurrentImage() {
    TEasyItem* item = ThumbnailFrame->View->Selection().FocusedItem();
    if (item && FOnSelectImage) FOnSelectImage(TThumbnailFrame::FileOf(item));
}

bool TSelectPreviewDialog::event(QEvent* Event) {
    // Another window took the activation: the strip gets out of the way (its own menus are popups,
    // which leave the activation where it is).
    if (Event->type() == QEvent::WindowDeactivate) hide();
    return TCommonForm::event(Event);
}

void TSelectPreviewDialog::closeEvent(QCloseEvent* Event) {
    // The strip is kept for the next time: closing only hides it.
    Event->ignore();
    hide();
}

void ShowSelectPreview(const QList<QAction*>& ViewItems, std::function<void(const QString& FileName)> OnSelectImage) {
    if (!gSelectPreview) {
        gSelectPreview = new TSelectPreviewDialog();
        gSelectPreview->FOnSelectImage = std::move(OnSelectImage);
        gSelectPreview->LinkViewItems(ViewItems);
    } else {
        // The viewer may have moved to another folder since the strip was made.
        gSelectPreview->Refresh();
    }
    gSelectPreview->show();
    gSelectPreview->raise();
    gSelectPreview->activateWindow();
}

void HideSelectPreview() {
    if (gSelectPreview) gSelectPreview->hide();
}

bool SelectPreviewExists() { return gSelectPreview != nullptr; }

bool SelectPreviewActive() { return gSelectPreview && gSelectPreview->isActiveWindow(); }

void FocusSelectPreview(const QString& FileName) {
    if (gSelectPreview) gSelectPreview->ThumbnailFrame->Locate(FileName);
}

void FreeSelectPreview() { delete gSelectPreview; }

void SelectPreviewSelectCurrentImage() {
    if (gSelectPreview) gSelectPreview->SelectCurrentImage();
}

} // namespace app
