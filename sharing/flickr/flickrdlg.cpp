/*
 * Shows a modal dialog with thumbnails of the chosen photos and uploads them to the user's stream.
 * Connecting creates the client and signs in, and OK then sends the files kept by Open through
 * that client, so WMConnect has to run before btnOKClick.
 */
#include "sharing/flickr/flickrdlg.h"

#include "app/browse/thumbnailframe.h"
#include "platform/ui/gettext.h"
#include "sharing/flickr/cloudflickr.h"
#include "sharing/sharingsettings.h"

#include <QVBoxLayout>

namespace sharing {

namespace {

const QString kService = QStringLiteral("Flickr");
// The program's key at the service; "Services\Flickr\App" "Key" and "Secret" replace them.
const QString kApiKey = QStringLiteral("5c87d8219347df11c7864c7069272080");
const QString kApiSecret = QStringLiteral("9ea285125b5c5d21");

} // namespace

TFlickrDialog::TFlickrDialog(QWidget* Owner) : TPostDialog(kService, Owner) {
    setWindowTitle(platform::GetText(QStringLiteral("Post to Flickr")));
    setObjectName(QStringLiteral("FlickrDialog"));
    auto* layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(16, 16, 16, 16);
    Thumbs = new app::TThumbnailFrame(ClientArea());
    layout->addWidget(Thumbs);
}

// Defined here, where TAdvFlickr is a complete type, as deleting the client through its unique_ptr
// requires.
TFlickrDialog::~TFlickrDialog() = default;

int TFlickrDialog::Open(const QStringList& Photos) {
    FPhotos = Photos;
    // Six photos still get 96; a seventh drops the size to 64.
    Thumbs->Open(Photos, Photos.size() > 6 ? 64 : 96);
    return ShowModal();
}

void TFlickrDialog::WMConnect() {
    FFlickr = std::make_unique<TAdvFlickr>();
    // Set before SignIn, so the sign-in already uses this key; the client's own App.Name is kept.
    FFlickr->App = ServiceApp(kService, {FFlickr->App.Name, kApiKey, kApiSecret});
    SignIn(*FFlickr, kService, platform::GetText(QStringLiteral("Can not connect to Flickr")));
}

void TFlickrDialog::btnOKClick() {
    WithProgress(QString(), [this] {
        UploadEach(FPhotos, -1, [this](const QString& File) {
            // Title and description go empty; a null photo reports that file as failed.
            return FFlickr->UploadPhotoToStream(File, QString(), QString()) != nullptr;
        });
    });
}

void PostToFlickr(const QStringList& Photos) {
    TFlickrDialog dialog;
    dialog.Open(Photos);
}

} // namespace sharing
