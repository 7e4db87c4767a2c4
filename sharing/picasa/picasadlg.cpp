/*
 * Runs the upload of photos into a Picasa web album, on top of the connecting and reporting that
 * TPostDialog provides. After the first show the base calls WMConnect, which signs a new
 * TAdvPicasa in and fills cbAlbum, each item carrying a pointer to the album that FPicasa owns.
 * New and OK both reach MakeAlbum, which keeps FPicasa's list and the box in step. On OK the album
 * is settled first, then UploadEach sends FPhotos at the chosen size.
 */
#include "sharing/picasa/picasadlg.h"

#include "app/browse/thumbnailframe.h"
#include "app/viewer/photosummary.h"
#include "platform/ui/gettext.h"
#include "sharing/picasa/cloudpicasa.h"
#include "sharing/sharingsettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sharing {

namespace {

// Serves both as the key under which the app's keys and tokens are looked up and as the service's
// name in the base's messages, so changing it loses the stored tokens.
const QString kService = QStringLiteral("Picasa");
// The program's client at the service; "Services\Picasa\App" "Key" and "Secret" replace them.
const QString kClientID = QStringLiteral("418306527194.apps.glimmerlook");
const QString kClientSecret = QStringLiteral("Qm7vT2xKp9LcWd4RfYh8Ns3B");

} // namespace

TPicasaDialog::TPicasaDialog(QWidget* Owner) : TPostDialog(kService, Owner) {
    using platform::GetText;
    setWindowTitle(GetText(QStringLiteral("Post to picasa")));
    setObjectName(QStringLiteral("PicasaDialog"));
    resize(537, 347 + 41);

    auto* column = new QVBoxLayout(ClientArea());
    column->setContentsMargins(0, 0, 0, 0);
    pnAlbum = new QWidget(ClientArea());
    pnAlbum->setFixedHeight(49);
    auto* albumRow = new QHBoxLayout(pnAlbum);
    lblAlbum = new QLabel(GetText(QStringLiteral("Upload to Web album:")), pnAlbum);
    cbAlbum = new QComboBox(pnAlbum);
    cbAlbum->setObjectName(QStringLiteral("cbAlbum"));
    // Editable so that a new album's name can be typed. NoInsert keeps Enter from turning that
    // text into an item, which would have no album pointer behind it.
    cbAlbum->setEditable(true);
    cbAlbum->setInsertPolicy(QComboBox::NoInsert);
    cbAlbum->setFixedWidth(313);
    btnNewAlbum = new QPushButton(GetText(QStringLiteral("New")), pnAlbum);
    btnNewAlbum->setObjectName(QStringLiteral("btnNewAlbum"));
    albumRow->addWidget(lblAlbum);
    albumRow->addWidget(cbAlbum);
    albumRow->addWidget(btnNewAlbum);
    albumRow->addStretch(1);
    column->addWidget(pnAlbum);

    auto* body = new QHBoxLayout;
    pnThumbs = new QWidget(ClientArea());
    pnThumbs->setFixedWidth(210);
    auto* thumbsLayout = new QVBoxLayout(pnThumbs);
    thumbsLayout->setContentsMargins(0, 0, 0, 0);
    Thumbs = new app::TThumbnailFrame(pnThumbs);
    thumbsLayout->addWidget(Thumbs);
    body->addWidget(pnThumbs);
    auto* side = new QVBoxLayout;
    lblAlbumDescription = new QLabel(GetText(QStringLiteral("Album description")), ClientArea());
    mmoDesc = new QPlainTextEdit(ClientArea());
    mmoDesc->setReadOnly(true);
    lblImageSize = new QLabel(GetText(QStringLiteral("Image size")), ClientArea());
    cbImageSize = new QComboBox(ClientArea());
    cbImageSize->setObjectName(QStringLiteral("cbImageSize"));
    // The order must match ImageSizes, since the item's index is used to look up the pixels: index
    // 3, the default set below, gives 800.
    cbImageSize->addItems({GetText(QStringLiteral("Original size")), GetText(QStringLiteral("1600 pixels")),
                           GetText(QStringLiteral("1024 pixels")), GetText(QStringLiteral("800 pixels (default)"))});
    cbImageSize->setCurrentIndex(3);
    side->addWidget(lblAlbumDescription);
    side->addWidget(mmoDesc, 1);
    side->addWidget(lblImageSize);
    side->addWidget(cbImageSize);
    body->addLayout(side, 1);
    column->addLayout(body, 1);

    // New is enabled from the start, unlike OK, so the click is checked here: FPicasa is null
    // until WMConnect has run.
    connect(btnNewAlbum, &QPushButton::clicked, this, [this] {
        if (Connected())
            btnNewAlbumClick();
    });
    connect(cbAlbum, &QComboBox::currentIndexChanged, this, [this] { cbAlbumChange(); });
}

TPicasaDialog::~TPicasaDialog() = default;

int TPicasaDialog::Open(const QStringList& Photos) {
    FPhotos = Photos;
    if (Photos.size() < 2)
        pnThumbs->setFixedWidth(pnThumbs->width() - 16);
    // Seven or more photos get 64 as the thumbnail size, up to six get 128.
    Thumbs->Open(Photos, Photos.size() > 6 ? 64 : 128);
    return ShowModal();
}

void TPicasaDialog::WMConnect() {
    // A retry after a failed connection starts again from a fresh client. The box holds no album
    // pointers yet then, because it is filled after a successful sign-in.
    FPicasa = std::make_unique<TAdvPicasa>();
    FPicasa->App = ServiceApp(kService, {FPicasa->App.Name, kClientID, kClientSecret});
    if (!SignIn(*FPicasa, kService, platform::GetText(QStringLiteral("Can not connect to Picasa"))))
        return;
    FPicasa->GetAlbums(QString());
    // clear and addItem would fire currentIndexChanged on a half-filled list, so signals are held
    // back and cbAlbumChange is called by hand at the end.
    const QSignalBlocker block(cbAlbum);
    cbAlbum->clear();
    for (const auto& album : FPicasa->Albums())
        cbAlbum->addItem(album->Title, QVariant::fromValue(static_cast<void*>(album.get())));
    // Without albums the index is -1: SelectedAlbum then gives nullptr and OK goes by the typed
    // name.
    cbAlbum->setCurrentIndex(cbAlbum->count() > 0 ? 0 : -1);
    cbAlbumChange();
}

void TPicasaDialog::cbAlbumChange() {
    const TPicasaAlbum* album = SelectedAlbum();
    mmoDesc->setPlainText(album ? album->Summary : QString());
}

// Typing into the box leaves currentIndex on the item chosen before, so the item's text must also
// equal the shown text. With "Rome" chosen and "Rome 2" typed the index still points at "Rome",
// but the result is nullptr. The pointer belongs to FPicasa's list.
TPicasaAlbum* TPicasaDialog::SelectedAlbum() const {
    const int i = cbAlbum->currentIndex();
    if (i < 0 || cbAlbum->itemText(i) != cbAlbum->currentText())
        return nullptr;
    return static_cast<TPicasaAlbum*>(cbAlbum->itemData(i).value<void*>());
}

// The album joins the list first because CreateAlbum fills in the entry it is given; on failure it
// is taken out again, so no album without a counterpart at the service remains. Call it within
// WithProgress, as both callers do, since the request may raise.
TPicasaAlbum* TPicasaDialog::MakeAlbum(const QString& Title) {
    TPicasaAlbum* album = FPicasa->Albums().Add();
    album->Title = Title;
    if (!FPicasa->CreateAlbum(album)) {
        FPicasa->Albums().Remove(album);
        Message(QStringLiteral("AlbumFailed"),
                platform::GetText(QStringLiteral("The album \"%1\" could not be made.")).arg(Title));
        return nullptr;
    }
    const QSignalBlocker block(cbAlbum);
    // Title is read back from the album, as the service's reply may have changed it.
    cbAlbum->addItem(album->Title, QVariant::fromValue(static_cast<void*>(album)));
    cbAlbum->setCurrentIndex(cbAlbum->count() - 1);
    return album;
}

// The question is asked before WithProgress starts, because the popup disables this dialog while
// it is shown.
void TPicasaDialog::btnNewAlbumClick() {
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("NewAlbumInput"));
    ask.setWindowTitle(QStringLiteral("New album"));
    ask.setLabelText(QStringLiteral("Album title"));
    ask.setTextValue(app::GenerateSubject(FPhotos));
    if (ask.exec() != QDialog::Accepted || ask.textValue().trimmed().isEmpty())
        return;
    const QString title = ask.textValue();
    WithProgress(QString(), [this, title] { MakeAlbum(title); });
}

void TPicasaDialog::btnOKClick() {
    WithProgress(QString(), [this] {
        TPicasaAlbum* album = SelectedAlbum();
        if (!album) {
            // A name typed into the box that is not one of the albums: that album is made.
            const QString typed = cbAlbum->currentText();
            if (typed.trimmed().isEmpty()) {
                Message(QStringLiteral("NoAlbum"), platform::GetText(QStringLiteral("Choose an album or type a new album's name.")));
                return;
            }
            // The typed text may still name a listed album while the index stands on another item;
            // that album is used rather than a second one made with the same title.
            album = FPicasa->FindAlbumByTitle(typed);
            // MakeAlbum has already told the user why, so the dialog just stays open.
            if (!album && !(album = MakeAlbum(typed)))
                return;
        }
        // The clamp keeps the index inside ImageSizes even when nothing is selected: -1 becomes 0,
        // the original size.
        const int size = ImageSizes[std::clamp(cbImageSize->currentIndex(), 0, 3)];
        UploadEach(FPhotos, size, [this, album](const QString& File) {
            // No summary or tags are sent, and -1 for both coordinates means no location.
            return FPicasa->UploadPhoto(album, File, QString(), QString(), -1, -1) != nullptr;
        });
    });
}

void PostToPicasa(const QStringList& Photos) {
    TPicasaDialog dialog;
    dialog.Open(Photos);
}

} // namespace sharing
