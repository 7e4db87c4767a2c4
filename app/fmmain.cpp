/*
 * Sets up the main window and links its menus, page and viewer through the message bus.
 * Construction builds the menus and the client area first; then FormCreate subscribes, puts the
 * layout into the client area and loads the settings. Menu commands go out as messages, and the
 * thumbnail size comes back as one to set the check marks. Closing the window saves what Load
 * restores, in the same desktop settings of the project.
 */
#include "app/fmmain.h"

#include "Common/xmlini.h"
#include "app/application.h"
#include "app/framework/cmforms.h"
#include "app/framework/cmframes.h"
#include "app/framework/cmlayouts.h"
#include "app/framework/cmplacement.h"
#include "app/framework/filenotify.h"
#include "app/framework/shelltreenotify.h"
#include "app/framework/windowmessages.h"
#include "app/help/dmhelp.h"
#include "app/listview/viewstylecolors.h"
#include "app/project/dmproject.h"
#include "platform/rtl/exception.h"
#include "platform/ui/crashreport.h"
#include "platform/ui/gettext.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace app {

namespace {

constexpr int kDefaultWidth = 760;
constexpr int kDefaultHeight = 590;
const QString kSection = QStringLiteral("Desktop");
const QString kLayout = QStringLiteral("browse");

QString Tr(const char* Text) {
    return platform::GetText(QString::fromUtf8(Text));
}

} // namespace

TMainForm::TMainForm(QWidget* Owner) : TMainForm(Owner, QStringLiteral("MainForm")) {}

// The object name is set first because the placement is stored under it. The menus have to exist
// before FormCreate subscribes, since RequestThumbnailSize goes through the items of miThumbnails.
TMainForm::TMainForm(QWidget* Owner, const QString& ObjectName) : TCommonForm(Owner) {
    setObjectName(ObjectName);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    BuildMenus();
    FClient = new QWidget(this);
    FClient->setObjectName(QStringLiteral("ClientArea"));
    auto* layout = new QVBoxLayout(FClient);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(FClient);
    try {
        FormCreate();
    } catch (const std::exception& E) {
        // The window still opens, without what the creation handler did not reach.
        ShowException(E);
    }
}

// DropClient runs in this body, before the QWidget base destructor deletes the child widgets.
TMainForm::~TMainForm() {
    DropClient();
}

void TMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));

    miFile = bar->addMenu(Tr("&File"));
    miRefresh = miFile->addAction(Tr("Refresh"));
    miRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    miFile->addSeparator();
    miClose = miFile->addAction(Tr("&Close"));
    miClose->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(miRefresh, &QAction::triggered, this, [] {
        // Files may have changed outside the program: the folder shown is read again, not only the
        // tree's folders.
        common::MessageBus().Send(TFileModifiedNotify{});
        common::MessageBus().Send(TShellTreeRefresh{});
        common::MessageBus().Send(TShellFolderRefresh{});
    });
    // Going through close() leads to closeEvent, so this command saves the settings like any other
    // way of closing the window.
    connect(miClose, &QAction::triggered, this, [this] { close(); });

    miThumbnails = bar->addMenu(Tr("&Thumbnails"));
    miThumb64 = AddSizeItem(QStringLiteral("64 x 64"), 64);
    miThumb96 = AddSizeItem(QStringLiteral("96 x 96"), 96);
    miThumb128 = AddSizeItem(QStringLiteral("128 x 128"), 128);
    miThumb256 = AddSizeItem(QStringLiteral("256 x 256"), 256);

    miImage = bar->addMenu(Tr("&Image"));
    miFullScreenPreview = miImage->addAction(Tr("Full screen preview"));
    connect(miFullScreenPreview, &QAction::triggered, this, [] { common::MessageBus().Send(TFullScreenNotify{}); });

    Help = new TDataModuleHelp(this);
    miHelpMenu = Help->pmHelp;
    miHelpMenu->setTitle(Tr("&Help"));
    bar->addMenu(miHelpMenu);

    // The shortcuts work while the menus are closed.
    for (QAction* action : {miRefresh, miClose, miFullScreenPreview, Help->miHelp})
        addAction(action);
}

// The size is kept in the item's data, where RequestThumbnailSize compares it with the size of a
// message. Qt toggles a checkable item before it emits triggered, so the handler first undoes
// that. With 96 checked, a click on 128 checks 128, the handler unchecks it again, and the message
// for 128 then moves the mark. A click on the item already checked leaves its mark in place.
QAction* TMainForm::AddSizeItem(const QString& Caption, int Size) {
    QAction* item = miThumbnails->addAction(Caption);
    item->setCheckable(true);
    item->setData(Size);
    connect(item, &QAction::triggered, this, [item, Size] {
        // The check mark follows the size sent, not the click.
        item->setChecked(!item->isChecked());
        common::MessageBus().Send(TThumbnailSizeNotify{Size});
    });
    return item;
}

// An exception here skips all later steps: if a crash reporter check fails, the window has no
// subscriptions and no page, and CurrentFrame has nothing to return.
void TMainForm::FormCreate() {
    if (!platform::TCrashReporter::Active())
        throw platform::Exception("Crash reporter not installed");
    if (!platform::TCrashReporter::Configured())
        throw platform::Exception("Crash reporter has no report folder");
    setWindowTitle(ApplicationTitle());
    // The style is chosen by now: the folder tree of the page made below takes its colours.
    ViewStyleColors = GetStyleFillColor();
    // Subscribing before the layout is switched lets messages sent while the page is being made
    // reach this window.
    Subscribe<TFileNotify>(&TMainForm::HandleFileNotify);
    Subscribe<TThumbnailSizeNotify>(&TMainForm::RequestThumbnailSize);
    LayoutManager().SwitchLayout(kLayout, *FClient);
    // Load comes last because it also hands the settings to the page, which SwitchLayout has just
    // made.
    Load();
}

TCommonLayoutFrame* TMainForm::CurrentFrame() const {
    return TLayoutManager::CurrentFrame(*FClient);
}

void TMainForm::Load() {
    TProjectData* project = ProjectData();
    if (!project)
        return;
    const QRect screenArea = screen()->geometry();
    // Left, top, width and height: a screen of 1920 x 1080 gives 580, 245, 760 and 590.
    const common::TRect defaultRect{(screenArea.width() - kDefaultWidth) / 2, (screenArea.height() - kDefaultHeight) / 2,
                                    kDefaultWidth, kDefaultHeight};
    LoadFormPlacement(*this, defaultRect, project->DesktopIni(), true, kSection);
    if (TCommonLayoutFrame* frame = CurrentFrame())
        frame->Load(project->DesktopIni());
}

void TMainForm::Save() {
    TProjectData* project = ProjectData();
    if (!project)
        return;
    SaveFormPlacement(*this, project->DesktopIni(), kSection);
    if (TCommonLayoutFrame* frame = CurrentFrame())
        frame->Save(project->DesktopIni());
    // The flush follows both writers, so the placement and the page's settings reach the file
    // together.
    project->DesktopIni().Flush();
}

void TMainForm::HandleFileNotify(common::TMessageBus2*, TFileNotify& Msg) {
    TProjectData* project = ProjectData();
    if (!project || !project->FFileView)
        return;  // no viewer window class
    // A viewer already open shows the file itself (it takes the same notice): a second start
    // handing over a file while one is open must not stack another viewer over it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<TViewForm*>(w) && w->isVisible())
            return;
    // The project's window class may return any form, but only a TViewForm can show the file;
    // another kind is deleted unused.
    TCommonForm* form = project->FFileView(nullptr);
    auto* viewer = dynamic_cast<TViewForm*>(form);
    if (!viewer) {
        delete form;
        return;
    }
    // The QPointer turns null when the viewer is deleted. In that case ViewFile keeps the file
    // that was asked for; otherwise the sender finds the last file shown in its own message.
    QPointer<TViewForm> alive(viewer);
    viewer->CheckedFiles().SetText(Msg.CheckedFiles);
    viewer->ViewFile(Msg.ViewFile);
    viewer->ShowModal();
    // The viewer frees itself once closed; what it showed last is read while it still exists.
    if (alive)
        Msg.ViewFile = alive->CurrentFile();
}

// Exactly the items whose size equals the message's are checked, so a size without an item, such
// as 100, leaves the whole menu unchecked.
void TMainForm::RequestThumbnailSize(common::TMessageBus2*, const TThumbnailSizeNotify& Msg) {
    for (QAction* item : miThumbnails->actions())
        item->setChecked(item->data().toInt() == Msg.Value);
}

bool TMainForm::event(QEvent* Event) {
    // From gives null for events that are not window messages, and these go on to the base class.
    // For WM_SHOWFORM, the Result of 1 is the answer to the sender, and returning true ends the
    // handling here.
    if (TWindowMessage* msg = TWindowMessage::From(Event); msg && msg->Msg() == WM_SHOWFORM) {
        show();
        raise();
        activateWindow();
        msg->Result = 1;
        return true;
    }
    return TCommonForm::event(Event);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    // Saving comes first, while the window and its page still exist to be read.
    Save();
    QMainWindow::closeEvent(Event);
}

TImageMainForm::TImageMainForm(QWidget* Owner) : TMainForm(Owner, QStringLiteral("ImageMainForm")) {}

} // namespace app
