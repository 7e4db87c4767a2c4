#pragma once
// The dialog that uploads the user's photos, unchanged in size, to the photo stream: the photos in
// a thumbnail strip, OK to send them.
#include "sharing/postdialog.h"

#include <QStringList>

#include <memory>

namespace app {
class TThumbnailFrame;
}

namespace sharing {

class TAdvFlickr;

class TFlickrDialog : public TPostDialog {
public:
    explicit TFlickrDialog(QWidget* Owner = nullptr);
    ~TFlickrDialog() override;

    // Keeps the list, shows the photos and runs the dialog modally.
    int Open(const QStringList& Photos);

    app::TThumbnailFrame* Thumbs = nullptr;
    TAdvFlickr* Flickr() const { return FFlickr.get(); }

protected:
    void WMConnect() override;
    void btnOKClick() override;

private:
    QStringList FPhotos;
    std::unique_ptr<TAdvFlickr> FFlickr;
};

// Creates the dialog, runs it on the photos and frees it.
void PostToFlickr(const QStringList& Photos);

} // namespace sharing
