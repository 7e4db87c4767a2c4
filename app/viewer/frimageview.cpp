#include "app/viewer/frimageview.h"

#include "Common/fileutils.h"
#include "Common/messagebus.h"
#include "app/application.h"
#include "app/browse/frbrowsepicture.h"
#include "app/browse/frfoldertree.h"
#include "app/framework/cmforms.h"
#include "app/framework/filenotify.h"
#include "app/framework/shelltreenotify.h"
#include "app/project/dmproject.h"
#include "app/startup.h"
#include "app/viewer/filmstrippopup.h"
#include "app/viewer/imageview.h"
#include "app/viewer/overlaybuttons.h"
#include "app/viewer/photosummary.h"
#include "app/viewer/siblingfolder.h"
#include "app/viewer/videocompanion.h"
#include "app/viewer/viewercache.h"
#include "app/viewer/viewerinfo.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/gettext.h"
#include "platform/ui/shellops.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

#include <sys/stat.h>

namespace app {

namespace {

constexpr int MaxCacheImages = 40;
constexpr int PrefetchImages = 30;  // the current image and the 29 after it
constexpr int RetryMs = 300;
constexpr int TransitionMs = 600;
constexpr int ButtonEdge = 2;
constexpr int CheckEdge = 11;
constexpr int PlayBelowImage = 32;
// The film strip comes up in the bottom band of the view, away from the check button's corner, and
// goes once the pointer is well above it.
constexpr int StripShowBand = 48;
constexpr int StripCornerWidth = 96;
constexpr int StripHideHeight = 160;

// A folder entry of the project's list ends with "/": it is no picture.
bool IsFolderEntry(const QString& Path) { return Path.endsWith(u'/'); }

int IndexIgnoringCase(const QStringList& List, const QString& FileName) {
    if (const qsizetype exact = List.indexOf(FileName); exact >= 0) return static_cast<int>(exact);
    for (qsizetype i = 0; i < List.size(); ++i)
        if (List.at(i).compare(FileName, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

} // namespace

QStringList ProjectImages() {
    QStringList images;
    if (TProjectData* project = ProjectData()) {
        const common::TFileList& files = project->Files();
        for (int i = 0; i < files.Count(); ++i)
            if (QString path = files.GetPath(i); !IsFolderEntry(path)) images << path;
    }
    // In the project's order: the browse page's display order, or by name when no page loaded it.
    return images;
}

TImageViewFrame::TImageViewFrame(QWidget* Owner) : TCommonViewFrame(Owner) {
    setObjectName(QStringLiteral("ImageViewFrame"));
    setFrameShape(QFrame::NoFrame);

    View = new TRovodErView(this);
    View->setObjectName(QStringLiteral("View"));
    View->setCursor(Qt::ArrowCursor);
    View->SetBackgroundColor(Qt::black);
    View->OnDrawBackBuffer = [this](TRovodErView&, QPainter& Painter) { DrawInfo(Painter); };
    View->OnMouseMove = [this](TRovodErView&, QPoint Position) { ViewMouseMove(Position); };
    View->Clear();

    auto button = [this](const QString& Name, std::function<void()> Command) {
        auto* b = new TxImageButton(View);
        b->setObjectName(Name);
        b->LoadRes(Name);
        b->OnClick = [Command = std::move(Command)](TxImageButton&) { Command(); };
        return b;
    };
    FBtnRotateCCW = button(QStringLiteral("IMAGEBUTTONCCW"), [this] { Rotate(false); });
    FBtnRotateCW = button(QStringLiteral("IMAGEBUTTONCW"), [this] { Rotate(true); });
    FBtnNext = button(QStringLiteral("IMAGEBUTTONNEXT"), [this] { Next(); });
    FBtnPrev = button(QStringLiteral("IMAGEBUTTONPREV"), [this] { Previous(); });
    FBtnCheck = button(QStringLiteral("IMAGEBUTTONCHECK"), [this] { ToggleChecked(); });
    FBtnChecked = button(QStringLiteral("IMAGECHECK"), [this] { ToggleChecked(); });
    FBtnChecked->hide();
    FBtnPlay = button(QStringLiteral("IMAGEPLAY"), [this] { Play(); });
    FBtnPlay->hide();

    pmView = new QMenu(this);
    pmView->setObjectName(QStringLiteral("pmView"));
    miInvertSelection = AddCommand(QStringLiteral("Select / Unselect"), Qt::Key_Space, [this] { ToggleChecked(); });
    miDelete = AddCommand(QStringLiteral("Delete"), Qt::Key_Delete, [this] { DeleteCurrent(); });
    pmView->addSeparator();
    miNext = AddCommand(QStringLiteral("Next"), Qt::Key_PageDown, [this] { Next(); });
    miNext2 = AddCommand(QStringLiteral("Next2"), Qt::Key_Right, [this] { Next(); }, false);
    miPrev = AddCommand(QStringLiteral("Previous"), Qt::Key_PageUp, [this] { Previous(); });
    miPrev2 = AddCommand(QStringLiteral("Prev2"), Qt::Key_Left, [this] { Previous(); }, false);
    miFirstImage = AddCommand(QStringLiteral("First"), Qt::Key_Home, [this] { First(); });
    miLastImage = AddCommand(QStringLiteral("Last"), Qt::Key_End, [this] { Last(); });
    pmView->addSeparator();
    miRotateCW = AddCommand(QStringLiteral("Rotate 90° CW"), {}, [this] { Rotate(true); });
    miRotateCCW = AddCommand(QStringLiteral("Rotate 90° CCW"), {}, [this] { Rotate(false); });
    miUndo = AddCommand(QStringLiteral("Undo"), QKeySequence(Qt::ALT | Qt::Key_Backspace), [this] {
        if (!View->Proc().GetCanUndo()) return;
        View->Proc().Undo();
        if (OnImageUndone) OnImageUndone();
        View->Fit();
    }, false);
    pmView->addSeparator();
    miClose = AddCommand(QStringLiteral("Close"), Qt::Key_Escape, [this] { CloseViewer(); });
    miThumbnails = AddCommand(QStringLiteral("Return to thumbnails"), Qt::Key_Return, [this] { ReturnToThumbnails(); });
    miThumbnails->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    miThumbnails->setVisible(false);
    pmView->addSeparator();
    miSlideShow = AddCommand(QStringLiteral("SlideShow"), Qt::Key_F11, [this] {
        if (OnSlideShow) OnSlideShow();
    });
    miBookmarks = AddCommand(QStringLiteral("Tools"), Qt::Key_T, [this] {
        if (OnToggleBookmarks) OnToggleBookmarks();
    });

    View->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(View, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { pmView->popup(View->mapToGlobal(At)); });
    setFocusProxy(View);
}

TImageViewFrame::~TImageViewFrame() {
    DropClient();
    FreeSelectPreview();
    FCache.reset();  // its task ends before the frame's members go
}

QAction* TImageViewFrame::AddCommand(const QString& Caption, const QKeySequence& Key, std::function<void()> Command,
                                     bool InMenu) {
    auto* action = new QAction(platform::GetText(Caption), this);
    action->setShortcut(Key);
    // The keys work wherever the focus is inside the viewer, the menu need not be open.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    if (InMenu) pmView->addAction(action);
    connect(action, &QAction::triggered, this, std::move(Command));
    return action;
}

TViewForm* TImageViewFrame::Form() const { return dynamic_cast<TViewForm*>(window()); }

void TImageViewFrame::Open(const QString& FileName) {
    TCommonViewFrame::Open(FileName);
    miThumbnails->setVisible(ApplicationMainForm() != nullptr && ApplicationMainForm() == window());
    ImageList = ProjectImages();
    FCurrentImage = IndexIgnoringCase(ImageList, FileName);
    struct stat st {};
    if (FCurrentImage < 0 && ::stat(platform::EncodeFileName(FileName).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Not in the project's list (another folder, or one not loaded yet): the file's own folder.
        const TProjectData* project = ProjectData();
        ImageList = project ? project->FolderFiles(QFileInfo(FileName).absolutePath()) : QStringList();
        FCurrentImage = IndexIgnoringCase(ImageList, FileName);
        if (FCurrentImage < 0) {
            ImageList << QFileInfo(FileName).absoluteFilePath();
            FCurrentImage = static_cast<int>(ImageList.size()) - 1;
        }
    }
    FOpened = true;
    UpdateCheckButtons();
    // Opened again while on screen (a file handed over, a move to the folder beside): shown now, not
    // at the next change of size.
    if (FCache) {
        ShowCurrentImage(false);
        Prefetch();
    }
}

QString TImageViewFrame::CurrentFileName() const {
    return FCurrentImage >= 0 && FCurrentImage < ImageList.size() ? ImageList.at(FCurrentImage) : QString();
}

void TImageViewFrame::resizeEvent(QResizeEvent* Event) {
    TCommonViewFrame::resizeEvent(Event);
    View->setGeometry(contentsRect());
    if (OnResize) OnResize();
}

void TImageViewFrame::FrameResize() {
    const int w = View->width(), h = View->height();
    FBtnRotateCCW->move(w / 2, ButtonEdge);
    FBtnRotateCW->move(w / 2 - FBtnRotateCW->width(), ButtonEdge);
    FBtnPrev->move(ButtonEdge, (h - FBtnPrev->height()) / 2);
    FBtnNext->move(w - ButtonEdge - FBtnNext->width(), (h - FBtnNext->height()) / 2);
    FBtnCheck->move(w - CheckEdge - FBtnCheck->width(), h - CheckEdge - FBtnCheck->height());
    FBtnChecked->move(w - CheckEdge - FBtnChecked->width(), h - CheckEdge - FBtnChecked->height());
    MakeCache();
}

void TImageViewFrame::Reload() {
    if (FCache) MakeCache();  // none yet: the first layout reads them
}

QString TImageViewFrame::PhotoLine() const {
    return FPhotoLineFile == CurrentFileName() ? FPhotoLine : QString();
}

void TImageViewFrame::MakeCache() {
    DropReadAhead();
    FCache.reset();
    FPhotoLineFile.clear();
    if (!FOpened) return;
    FCache = std::make_unique<TImageCache>(View->width(), View->height(),
                                           std::clamp(static_cast<int>(ImageList.size()), 1, MaxCacheImages));
    // A neighbour finished after the last paint is put in hand at once, not at the next key; the
    // current picture, when it is the one finished, is shown at once.
    FCache->OnDecoded = [this] {
        if (FLastCurrent != FCurrentImage) {
            const TImageCache::TImageInfo* info = FCache->Find(CurrentFileName());
            if (info && info->HasImage()) return ShowCurrentImage(true);
        }
        ReadAhead();
    };
    ShowCurrentImage(false);
    Prefetch();
}

void TImageViewFrame::PrepareSlideShow() {
    for (TxImageButton* b : {FBtnRotateCCW, FBtnRotateCW, FBtnPrev, FBtnNext}) b->hide();
    FSlideShow = true;
    View->update();
}

void TImageViewFrame::ShowCurrentImage(bool bDelay) {
    const QString fileName = CurrentFileName();
    if (!FCache || fileName.isEmpty()) {
        View->update();
        if (FOnImageLoaded) FOnImageLoaded();
        return;
    }
    // Queued for the task first, so that asking with delay never waits for it.
    if (SelectPreviewExists()) FocusSelectPreview(fileName);
    if (bDelay) FCache->Add(fileName);
    TReadAhead ahead = TakeReadAhead(fileName);
    // A picture read ahead of a file changed or gone since is read again.
    if (ahead.Picture && !FCache->Current(fileName)) ahead = {};
    std::shared_ptr<imaging::TIEBitmap> picture = std::move(ahead.Picture);
    if (!picture) picture = FCache->Get(fileName, bDelay);
    if (picture) {
        DelTimer(QStringLiteral("NextImageTimer"));
        View->BeginUpdate();
        View->SetAutoFit(false);
        View->SetZoom(100);
        FLastCurrent = FCurrentImage;
        if (FSlideShow) {
            const auto effect = static_cast<TIETransitionType>(QRandomGenerator::global()->bounded(1, 250));
            View->PrepareTransition();
            View->Assign(picture.get(), std::move(ahead.Converted));
            View->RunTransition(effect, TransitionMs);
        } else {
            View->Assign(picture.get(), std::move(ahead.Converted));
        }
        View->Proc().ClearAllUndo();
        FPhotoLineFile.clear();  // the information of the picture shown, read anew
        View->EndUpdate(!FSlideShow);
        PlacePlayButton();
        if (OnImageShown) OnImageShown();
        // Once this picture is painted and the event loop is idle.
        QTimer::singleShot(0, this, [this] { ReadAhead(); });
    } else {
        // The information names the current file: no other file's picture stays under it (the keys
        // act on the file named). A slide show keeps the last picture for its transition.
        if (!FSlideShow && FLastCurrent != FCurrentImage) {
            View->Clear();
            FLastCurrent = -1;
        }
        View->update();
        AddTimer(RetryMs, &TImageViewFrame::NextImageTimer, QStringLiteral("NextImageTimer"), common::toReset);
    }
    if (FOnImageLoaded) FOnImageLoaded();
}

// Asked again with delay: the cache decodes the picture asked for next, and the main thread never
// waits for a decode (one that cannot stop would hold the window for seconds).
void TImageViewFrame::NextImageTimer(void*) { ShowCurrentImage(true); }

TImageViewFrame::TReadAhead TImageViewFrame::TakeReadAhead(const QString& FileName) {
    for (TReadAhead& ahead : FAhead)
        if (ahead.Picture && ahead.FileName == FileName) return std::exchange(ahead, {});
    return {};
}

void TImageViewFrame::ReadAhead() {
    if (!FCache || FCurrentImage < 0) return;
    const int neighbours[2] = {FCurrentImage + 1, FCurrentImage - 1};
    for (int i = 0; i < 2; ++i) {
        TReadAhead& ahead = FAhead[i];
        const int index = neighbours[i];
        const QString fileName = index >= 0 && index < ImageList.size() ? ImageList.at(index) : QString();
        if (ahead.FileName == fileName && ahead.Picture) continue;
        ahead = {};
        // Only a picture the cache has finished: an unknown file would stop its task, an unfinished
        // one would be waited for.
        const TImageCache::TImageInfo* info = fileName.isEmpty() ? nullptr : FCache->Find(fileName);
        if (!info || !info->HasImage()) continue;
        if (std::shared_ptr<imaging::TIEBitmap> picture = FCache->Get(fileName, true)) {
            QImage converted = PictureToImage(*picture);
            ahead = {fileName, std::move(picture), std::move(converted)};
        }
    }
}

void TImageViewFrame::DropReadAhead() {
    for (TReadAhead& ahead : FAhead) ahead = {};
}

void TImageViewFrame::PlacePlayButton() {
    const bool video = IsVideoThumbnail(CurrentFileName());
    if (video) {
        const QRect image = View->ImageRect();
        FBtnPlay->move((View->width() - FBtnPlay->width()) / 2, image.bottom() + 1 + PlayBelowImage);
    }
    FBtnPlay->setVisible(video);
}

void TImageViewFrame::Prefetch() {
    if (!FCache || FCurrentImage < 0) return;
    const int last = std::min(static_cast<int>(ImageList.size()), FCurrentImage + PrefetchImages);
    FCache->BeginUpdate();
    for (int i = FCurrentImage; i < last; ++i) FCache->Add(ImageList.at(i));
    FCache->EndUpdate();
}

void TImageViewFrame::ChangeImage(int Index, bool bDelay) {
    FCurrentImage = Index;
    UpdateCheckButtons();
    ShowCurrentImage(bDelay);
    Prefetch();
}

void TImageViewFrame::UpdateCheckButtons() {
    TViewForm* form = Form();
    const bool checked = form && !CurrentFileName().isEmpty() && form->CheckedFiles().Contains(CurrentFileName());
    FBtnCheck->setVisible(!checked);
    FBtnChecked->setVisible(checked);
}

void TImageViewFrame::Next() {
    if (ImageList.isEmpty()) return;
    if (FCurrentImage >= ImageList.size() - 1) GoToSibling(true);
    else ChangeImage(FCurrentImage + 1, true);
}

void TImageViewFrame::Previous() {
    if (ImageList.isEmpty()) return;
    if (FCurrentImage <= 0) GoToSibling(false);
    else ChangeImage(FCurrentImage - 1, true);
}

// A key never waits for a decode: a picture not prefetched yet is decoded next and shown once ready
// (each press waiting up to the cache's WaitMs would hold the window for as long as the key repeats).
void TImageViewFrame::First() {
    if (!ImageList.isEmpty()) ChangeImage(0, true);
}

void TImageViewFrame::Last() {
    if (!ImageList.isEmpty()) ChangeImage(static_cast<int>(ImageList.size()) - 1, true);
}

void TImageViewFrame::NextImage() {
    if (FSlideShow && FCurrentImage >= ImageList.size() - 1) {
        CloseViewer();
        return;
    }
    // The wheel moves on as the keys do; a slide show's step shows its picture before its transition.
    if (!ImageList.isEmpty())
        ChangeImage(std::min(FCurrentImage + 1, static_cast<int>(ImageList.size()) - 1), !FSlideShow);
}

void TImageViewFrame::wheelEvent(QWheelEvent* Event) {
    const int delta = Event->angleDelta().y();
    if (delta > 0) Previous();
    else if (delta < 0) NextImage();
    Event->accept();
}

void TImageViewFrame::GoToSibling(bool Next) {
    if (FSlideShow) {
        CloseViewer();
        return;
    }
    const QString current = CurrentFileName();
    if (current.isEmpty()) return;
    const QString target = SiblingFolder(QFileInfo(current).absolutePath(), Next);
    if (target.isEmpty()) return;

    const QString question = platform::GetText(QStringLiteral("This is a last photo in this folder")) + u'\n' +
                             platform::GetText(Next ? QStringLiteral("Do you want to go to next folder?")
                                                    : QStringLiteral("Do you want to go to previous folder?"));
    QPointer<TImageViewFrame> alive(this);
    QMessageBox box(QMessageBox::Question, ApplicationTitle(), question, QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("SiblingFolderQuestion"));
    const int answer = box.exec();
    if (!alive) return;
    window()->activateWindow();  // the keys go on acting on the viewer
    if (answer != QMessageBox::Ok) return;

    // A viewer without a folder tree (started with a file) loads the folder itself.
    TProjectData* project = ProjectData();
    if (project && !TShellTreeFrame::AnyExists()) project->Load(target);
    common::MessageBus().Send(TShellTreePath{target});
    if (!alive || !project) return;
    const QStringList images = ProjectImages();
    if (images.isEmpty()) return;
    Open(images.first());
}

void TImageViewFrame::Rotate(bool Clockwise) {
    if (View->IEBitmap()->IsEmpty()) return;
    const double angle = Clockwise ? -90 : 90;
    View->Proc().Rotate(angle, imaging::TIEAntialiasMode::ierFast, View->GetBackground());
    if (OnImageRotated) OnImageRotated(angle);
    // The picture was scaled for the screen as it lay: turned, a wide one would be cut at the top
    // and bottom. It is shrunk to fit again (a picture that fits stays at its size).
    View->Fit();
}

void TImageViewFrame::ToggleChecked() {
    TViewForm* form = Form();
    const QString fileName = CurrentFileName();
    if (!form || fileName.isEmpty()) return;
    form->CheckedFiles().Invert(fileName);
    UpdateCheckButtons();
    View->update();
}

void TImageViewFrame::DeleteCurrent() {
    const QString fileName = CurrentFileName();
    if (fileName.isEmpty()) return;
    struct stat st {};
    if (::lstat(platform::EncodeFileName(fileName).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return;  // files only, no link
    // A failure (a file gone meanwhile among them) changes nothing, and is told.
    if (const platform::TShellResult result = platform::ShellDelete({fileName}); !result.Ok()) {
        OpenMessageBox(QMessageBox::Warning, QStringLiteral("DeleteFailed"), platform::ShellDeleteFailureText(result, 1), this);
        return;
    }
    ImageList.removeAt(FCurrentImage);
    if (ImageList.isEmpty()) {
        CloseViewer();
    } else {
        ChangeImage(std::min(FCurrentImage, static_cast<int>(ImageList.size()) - 1), false);
    }
    common::MessageBus().Send(TFileModifiedNotify{fileName});
}

void TImageViewFrame::Play() {
    const QString fileName = CurrentFileName();
    if (!IsVideoThumbnail(fileName)) return;
    if (const QString video = FindCompanionVideo(fileName); !video.isEmpty()) platform::ShellOpen(video);
}

void TImageViewFrame::CloseViewer() {
    DelTimer(QStringLiteral("NextImageTimer"));
    DropReadAhead();
    FCache.reset();
    window()->close();
}

void TImageViewFrame::ReturnToThumbnails() {
    if (SelectPreviewActive()) {
        SelectPreviewSelectCurrentImage();
        return;
    }
    FReturnToThumbnails = true;
    CloseViewer();
}

void TImageViewFrame::ViewMouseMove(const QPoint& Position) {
    const int h = View->height();
    if (Position.y() >= h - StripShowBand && Position.x() < View->width() - StripCornerWidth) {
        QPointer<TImageViewFrame> self(this);
        ShowSelectPreview(pmView->actions(), [self](const QString& FileName) {
            if (self) self->SelectImage(FileName);
        });
        FocusSelectPreview(CurrentFileName());
    } else if (Position.y() < h - StripHideHeight && SelectPreviewExists()) {
        HideSelectPreview();
    }
}

void TImageViewFrame::SelectImage(const QString& FileName) {
    if (const int index = IndexIgnoringCase(ImageList, FileName); index >= 0) ChangeImage(index, false);
}

void TImageViewFrame::DrawInfo(QPainter& Painter) {
    if (FSlideShow) return;
    TViewerInfo info;
    info.FileName = CurrentFileName();
    info.Position = FCurrentImage + 1;
    info.Count = static_cast<int>(ImageList.size());
    if (FCache && !info.FileName.isEmpty() && FPhotoLineFile != info.FileName) {
        const TImageCache::TImageInfo* cached = FCache->Find(info.FileName);
        if (const auto params = cached ? cached->Params() : nullptr) {
            // The size of the file as it was read, beside its picture.
            const TFileStamp stamp = cached->Stamp();
            FPhotoLineFile = info.FileName;
            FPhotoLine = stamp.Exists ? ViewerPhotoLine(cached->Date(), stamp.Size, params->OriginalWidth, params->OriginalHeight)
                                      : platform::GetText(QStringLiteral("Deleted or moved: the file is no longer there"));
            FExposureLine = ParamsInfo(*params);
        }
    }
    if (FPhotoLineFile == info.FileName) {
        info.PhotoLine = FPhotoLine;
        info.ExposureLine = FExposureLine;
    }
    info.VideoNote = FBtnPlay->isVisible();
    info.ImageRect = View->ImageRect();
    for (const TxImageButton* button : {FBtnRotateCW, FBtnRotateCCW})
        if (!button->isHidden()) info.TopButtons |= button->geometry();
    DrawViewerInfo(Painter, View->size(), info);
}

} // namespace app
