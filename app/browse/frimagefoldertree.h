#pragma once
// The folder tree of the image browse page: besides copying or moving image files dropped on a
// folder, its drop menu copies them there while renaming, resizing or into a new folder, through
// the "Copy images" dialog. These commands copy: the dropped originals stay where they were.
#include "app/browse/frfoldertree.h"
#include "app/copyresize/imagecopydialog.h"

class QAction;

namespace app {

class TImageShellTreeFrame : public TShellTreeFrame {
public:
    explicit TImageShellTreeFrame(QWidget* Owner = nullptr);

    // Runs the copy dialog on Page over the files of the last drop, into the folder it landed on;
    // the result of ProcessImages.
    bool CopyDroppedImages(TImageActivePage Page);

    QAction* miCopyRename = nullptr;
    QAction* miCopyResize = nullptr;
    QAction* miCopyNewFolder = nullptr;

protected:
    // WM_TREEDROPCOPY, posted by the menu so that the dialog opens once the menu has closed.
    bool event(QEvent* Event) override;
};

} // namespace app
