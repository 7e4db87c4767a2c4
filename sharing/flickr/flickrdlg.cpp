#include "sharing/flickr/flickrdlg.h"

#include "app/browse/thumbnailframe.h"
#include "app/viewer/preparedphotos.h"
#include "platform/ui/gettext.h"
#include "sharing/flickr/cloudflickr.h"
#include "sharing/sharingsettings.h"
#include "sharing/leftoutphotos.h"

#include <QVBoxLayout>

namespace sharing {

namespace {

const QString kService = QStringLiteral("Flickr");
// The program's key at the service; "Services\Flickr\App" "Key" and "Secret" replace them.
const QString kApiKey = QStringLiteral("5c0e8a3f71d94b26a8e1f02c6d7b9e43");
const QString kApiSecret = QStringLiteral("9e2d4a7c1b6f3e80");

} // namespace

TFlickrDialog::TFlickrDialog(QWidget* Owner) : TPostDialog(kService, Owner) {
    setWindowTitle(platform::GetText(QStringLiteral("Post to Flickr")));
    setObjectName(QStringLiteral("FlickrDialog"));
    auto* layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(16, 16, 16, 16);
    Thumbs = new app::TThumbnailFrame(ClientArea());
    layout->addWidget(Thumbs);
}

TFlickrDialog::~TFlickrDialog() = default;

int TFlickrDialog::Open(const QStringList& Photos) {
    FPhotos = Photos;
    Thumbs->Open(Photos, Photos.size() > 6 ? 64 : 96);
    return ShowModal();
}

void TFlickrDialog::WMConnect() {
    FFlickr = std::make_unique<TAdvFlickr>();
    FFlickr->App = ServiceApp(kService, {FFlickr->App.Name, kApiKey, kApiSecret});
    SignIn(*FFlickr, kService, platform::GetText(QStringLiteral("Can not connect to Flickr")));
}

void TFlickrDialog::btnOKClick() {
    WithProgress(QString(), [this] {
        const std::unique_ptr<app::TPreparedPhotos> prepared = app::PreparePhotos(FPhotos, -1);
        int failed = int(FPhotos.size()) - prepared->Count();
        for (int i = 0; i < prepared->Count(); ++i)
            if (!FFlickr->UploadPhotoToStream(prepared->Strings(i), QString(), QString()))
                ++failed;
        FinishUploads(failed, int(FPhotos.size()), LeftOutPhotosText(*prepared));
    });
}

void PostToFlickr(const QStringList& Photos) {
    TFlickrDialog dialog;
    dialog.Open(Photos);
}

} // namespace sharing
