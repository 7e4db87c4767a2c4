#pragma once
// The browse page the program shows, registered as the layout "Browse": the page with the image
// folder tree and image thumbnails, the status text "N images, M selected" under the list, and the
// image tools on its "Tools" tab: "Resize" and "Rename" run the copy dialog on the marked pictures
// in their folder, "SlideShow" shows the folder's pictures in the viewer. The "Internet" tab's
// buttons hand the marked photos (Twitter: the focused one) to the sharing commands.
#include "app/browse/frbrowse.h"
#include "app/copyresize/imagecopydialog.h"

#include <functional>

class QToolButton;

namespace app {

class TImageBrowseFrame : public TLayoutBrowseFrame {
public:
    explicit TImageBrowseFrame(QWidget* Owner = nullptr);

    // "<items> images", and ", <marked> selected" while any item is selected; the marked count is
    // that of the files the commands act on.
    void UpdateInfo() override;

    // Runs the copy dialog on Page over the marked files, into the folder of the first of them:
    // the rename command moves each file to its new name, the resize command scales the pictures
    // (in place unless a new name or folder is chosen) and copies the rest. After a run the folder
    // is read again. Marked folders are left out; nothing happens when no file is marked.
    void ProcessSelectedImages(TImageActivePage Page);

    void btnRenameClick() { ProcessSelectedImages(TImageActivePage::iapRename); }
    void btnResizeClick() { ProcessSelectedImages(TImageActivePage::iapResize); }
    // A new viewer window runs a slide show over the folder's pictures, from the first.
    void btnSlideShowClick();
    // The focused item's photo to Twitter; nothing without a focused file.
    void btnTwitterClick();

    QToolButton* btnResize = nullptr;
    QToolButton* btnSlideShow = nullptr;
    QToolButton *btnFlickr = nullptr, *btnPicasa = nullptr, *btnFacebook = nullptr, *btnTwitter = nullptr;

    // Registers the page under the layout name "Browse".
    static void Register();

private:
    void FilesChanged();
    void PostMarked(const std::function<void(const QStringList&)>& Post);
};

} // namespace app
