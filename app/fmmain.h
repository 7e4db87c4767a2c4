#pragma once
// The main window: the folder window of the program. A menu bar on top and the layout "browse"
// filling the rest. It restores and saves its placement ("Desktop\" + its object name) and the
// page's settings in "desktop.xml", turns its menu commands into bus messages, and opens the viewer
// modally when a file is to be shown.
//
// TMainForm (object name "MainForm") is the window of a start without arguments; TImageMainForm
// (object name "ImageMainForm") the one of a start with a folder, so each start mode keeps its own
// placement.
//
// Its "Help" menu is the help module's menu, with F1 for the help file.
#include "app/framework/cmforms.h"
#include "app/framework/filenotify.h"

class QAction;
class QMenu;

namespace app {

class TCommonLayoutFrame;
class TDataModuleHelp;

// A TCommonForm only so that the project can make it through its window class; the window sets up
// its own subscriptions.
class TMainForm : public TCommonForm {
public:
    explicit TMainForm(QWidget* Owner = nullptr);
    ~TMainForm() override;

    // Restores the placement (a first start opens maximised over a 760 x 590 window centred on
    // the screen) and the page's settings.
    void Load();
    // Writes the placement and the page's settings and flushes "desktop.xml"; a failed write is
    // not reported.
    void Save();

    // Opens the viewer modally on the message's file; when it has closed, ViewFile holds the file
    // it showed last.
    void HandleFileNotify(common::TMessageBus2* Sender, TFileNotify& Msg);
    // Checks the size's item of the "Thumbnails" menu and unchecks the others.
    void RequestThumbnailSize(common::TMessageBus2* Sender, const TThumbnailSizeNotify& Msg);

    // The page shown in the client area; nullptr when the window could not be set up.
    TCommonLayoutFrame* CurrentFrame() const;

    QMenu* miFile = nullptr;
    QAction* miRefresh = nullptr;
    QAction* miClose = nullptr;
    QMenu* miThumbnails = nullptr;
    QAction* miThumb64 = nullptr;
    QAction* miThumb96 = nullptr;
    QAction* miThumb128 = nullptr;
    QAction* miThumb256 = nullptr;
    QMenu* miImage = nullptr;
    QAction* miFullScreenPreview = nullptr;
    TDataModuleHelp* Help = nullptr;  // owned by the window
    QMenu* miHelpMenu = nullptr;      // Help->pmHelp

protected:
    // The window of a start mode with its own placement.
    TMainForm(QWidget* Owner, const QString& ObjectName);

    bool event(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void FormCreate();
    void BuildMenus();
    QAction* AddSizeItem(const QString& Caption, int Size);

    QWidget* FClient = nullptr;  // the parent of the layout frame
};

class TImageMainForm : public TMainForm {
public:
    explicit TImageMainForm(QWidget* Owner = nullptr);
};

} // namespace app
