#include "app/viewer/fmimageview.h"

#include "Common/messagebus.h"
#include "app/copyresize/imagecopydialog.h"
#include "app/framework/filenotify.h"
#include "app/framework/shelltreenotify.h"
#include "app/framework/windowmessages.h"
#include "app/project/dmproject.h"
#include "app/startup.h"
#include "app/viewer/bookmarkform.h"
#include "app/viewer/effectsframe.h"
#include "app/viewer/frimageview.h"
#include "app/viewer/imageview.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace app {

namespace {

const QString SlideTimerName = QStringLiteral("SlideShowTimer");

} // namespace

TImageViewForm::TImageViewForm(QWidget* Owner) : TViewForm(Owner) {
    setObjectName(QStringLiteral("ImageViewForm"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    ImageViewFrame = new TImageViewFrame(this);
    setCentralWidget(ImageViewFrame);
    ImageViewFrame->OnSlideShow = [this] { SlideShow(true); };
    ImageViewFrame->OnToggleBookmarks = [] {
        common::MessageBus().Send(TShowImageBookmarks{!TBookmarkForm::Exists()});
    };
    // The colour panel floats over the frame at the window's right edge.
    ImageEffectsFrame = new TImageEffectsFrame(this);
    ImageEffectsFrame->hide();
    // An open panel follows the photo shown, as if opened on it: it adjusts that photo, from 0.
    ImageViewFrame->OnImageShown = [this] {
        if (ImageEffectsFrame->isVisible()) ImageEffectsFrame->Open(ImageViewFrame->View);
    };
    // A turn made while the panel is open stays through the panel's next adjustment.
    ImageViewFrame->OnImageRotated = [this](double Angle) {
        if (ImageEffectsFrame->isVisible()) ImageEffectsFrame->Rotate(Angle, ImageViewFrame->View->GetBackground());
    };
    // And a turn taken back is taken back from the panel's picture too.
    ImageViewFrame->OnImageUndone = [this] {
        if (ImageEffectsFrame->isVisible()) ImageEffectsFrame->Undone(ImageViewFrame->View->GetBackground());
    };

    Subscribe<TImageEffectNotify>(&TImageViewForm::RequestImageEffect);
    Subscribe<TShowImageBookmarks>(&TImageViewForm::RequestShowImageBookmarks);
    setFocusProxy(ImageViewFrame);
    // Maximising is the window manager's business; without one the window would keep a default
    // size, so its normal size is already the whole screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);
}

TImageViewForm::~TImageViewForm() {
    DropClient();
    if (TBookmarkForm::Exists()) TBookmarkForm::DoShow(false);
}

void TImageViewForm::ViewFile(const QString& FileName) { ImageViewFrame->Open(FileName); }

QString TImageViewForm::CurrentFile() const { return ImageViewFrame->CurrentFileName(); }

void TImageViewForm::showEvent(QShowEvent* Event) {
    TViewForm::showEvent(Event);
    PostWindowMessage(this, WM_VIEWERSHOWN);
}

bool TImageViewForm::event(QEvent* Event) {
    if (TWindowMessage* msg = TWindowMessage::From(Event); msg && msg->Msg() == WM_VIEWERSHOWN) {
        // Only now has the window its final size: the frame lays out, makes its cache and shows.
        if (!FLaidOut) {
            FLaidOut = true;
            ImageViewFrame->OnResize = [this] { ImageViewFrame->FrameResize(); };
            ImageViewFrame->FrameResize();
        }
        // The keys act on the window that has the focus.
        activateWindow();
        ImageViewFrame->View->setFocus();
        msg->Result = 1;
        return true;
    }
    return TViewForm::event(Event);
}

void TImageViewForm::closeEvent(QCloseEvent* Event) {
    DelTimer(SlideTimerName);
    TViewForm::closeEvent(Event);
    if (!Event->isAccepted()) return;
    TProjectData* project = ProjectData();
    if (ApplicationMainForm() != this || !ImageViewFrame->FReturnToThumbnails || !project || !project->FFolderView)
        return;
    const QString folder = QFileInfo(ImageViewFrame->FileName()).absolutePath() + u'/';
    QWidget* folderView = project->FFolderView(nullptr);
    SetApplicationMainForm(folderView);
    // Shown at once, so the program does not end with its last window before the message arrives.
    folderView->show();
    PostWindowMessage(folderView, WM_SHOWFORM);
    common::MessageBus().Send(TShellTreePath{folder});
}

void TImageViewForm::SlideShow(bool bFromCurrent) {
    ImageViewFrame->PrepareSlideShow();
    if (!bFromCurrent) {
        if (const QStringList images = ProjectImages(); !images.isEmpty()) ImageViewFrame->Open(images.first());
    }
    ImageViewFrame->FOnImageLoaded = [this] { StartSlideTimer(); };
    if (bFromCurrent) StartSlideTimer();
    else show();
}

bool TImageViewForm::SlideShowRunning() const { return ImageViewFrame->FSlideShow; }

void TImageViewForm::StartSlideTimer() { AddTimer(SlideShowMs, &TImageViewForm::SlideShowTimer, SlideTimerName, common::toReset); }

void TImageViewForm::SlideShowTimer(void*) {
    DelTimer(SlideTimerName);
    ImageViewFrame->NextImage();
}

void TImageViewForm::RequestShowImageBookmarks(common::TMessageBus2*, const TShowImageBookmarks& Msg) {
    if (Msg.Value && ImageEffectsFrame->isVisible()) return;
    TBookmarkForm::DoShow(Msg.Value, this);
    if (!Msg.Value) {
        activateWindow();
        ImageViewFrame->View->setFocus();
    }
}

void TImageViewForm::RequestImageEffect(common::TMessageBus2*, const TImageEffectNotify& Msg) {
    QPointer<TImageViewForm> alive(this);
    ImageViewFrame->View->SetAutoFit(true);
    TBookmarkForm::DoShow(false);
    if (Msg.Value == TImageOperation::tioResize) {
        const QString file = CurrentFile();
        if (file.isEmpty()) return;
        // Into the photo's own folder: a bare name would land wherever the program was started.
        // Scaled in place (atomically) as the browse page's Resize does; a picture that needs no
        // scaling stays as it is. The photo shown, and its size, are then read again; the list
        // behind the viewer reads its entry again once the viewer closes.
        if (ProcessImages(TImageActivePage::iapResize, {file}, QFileInfo(file).absolutePath() + u'/',
                          TFilePlacement::ScaleOrCopy) &&
            alive) {
            common::MessageBus().Send(TFileModifiedNotify{file});
            if (alive) ImageViewFrame->Reload();
        }
    } else if (alive) {
        ImageEffectsFrame->Open(ImageViewFrame->View);
    }
}

} // namespace app
