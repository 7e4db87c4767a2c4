/*
 * Extends the inherited drop menu with copy commands and carries them out through a posted window
 * message. A chosen entry posts its page number to the frame itself; the event handler later turns
 * that number back into a page and runs the copy dialog over the files of the last drop. Other
 * events go on to the base class.
 */
#include "app/browse/frimagefoldertree.h"

#include "app/framework/windowmessages.h"
#include "platform/ui/gettext.h"

#include <QAction>
#include <QMenu>

namespace app {

TImageShellTreeFrame::TImageShellTreeFrame(QWidget* Owner) : TShellTreeFrame(Owner) {
    pmTreeDrop->addSeparator();
    const auto add = [this](const char* Caption, TImageActivePage Page) {
        QAction* item = pmTreeDrop->addAction(platform::GetText(QString::fromUtf8(Caption)));
        QObject::connect(item, &QAction::triggered, this,
                         [this, Page] { PostWindowMessage(this, WM_TREEDROPCOPY, static_cast<int>(Page)); });
        return item;
    };
    miCopyRename = add("Copy and rename", TImageActivePage::iapRename);
    miCopyResize = add("Copy and resize", TImageActivePage::iapResize);
    miCopyNewFolder = add("Copy to new folder", TImageActivePage::iapNewFolder);
}

bool TImageShellTreeFrame::CopyDroppedImages(TImageActivePage Page) {
    // The dialog is modal: a drop while it is open must not change the files of this run.
    const QStringList files = DroppedFiles();
    const QString folder = DroppedPath();
    return ProcessImages(Page, files, folder, TFilePlacement::Copy);
}

bool TImageShellTreeFrame::event(QEvent* Event) {
    if (TWindowMessage* msg = TWindowMessage::From(Event); msg && msg->Msg() == WM_TREEDROPCOPY) {
        // The page travels as a plain number, so its range is checked before the cast. A number
        // outside it opens no dialog, yet the message still counts as handled.
        const int page = msg->WParam();
        if (page >= static_cast<int>(TImageActivePage::iapResize) && page <= static_cast<int>(TImageActivePage::iapNewFolder))
            CopyDroppedImages(static_cast<TImageActivePage>(page));
        msg->Result = 1;
        return true;
    }
    return TShellTreeFrame::event(Event);
}

} // namespace app
