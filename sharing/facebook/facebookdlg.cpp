/*
 * Lets the user post photos to Facebook, either into one of their albums or with a message on the
 * wall. Prepare picks the first page, ShowPage fills the page that is shown, and btnOKClick
 * uploads the photos one by one through TAdvFacebook. Connect creates the client when it is first
 * needed, and a non-null FFacebook is the mark that the connection works. The album box holds
 * pointers into FFacebook->Profile.Albums, so its entries are valid only as long as that client
 * and its list stay unchanged. The dialog ends with mrOk only when every photo went through.
 */
#include "sharing/facebook/facebookdlg.h"

#include "app/application.h"
#include "app/viewer/photosummary.h"
#include "app/viewer/preparedphotos.h"
#include "platform/ui/gettext.h"
#include "sharing/dialogmessage.h"
#include "sharing/leftoutphotos.h"
#include "sharing/facebook/cloudfacebook.h"
#include "sharing/memolimit.h"
#include "sharing/sendprogressdlg.h"
#include "sharing/sharingerrors.h"
#include "sharing/sharingsettings.h"

#include <QComboBox>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace sharing {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

const QString kService = QStringLiteral("Facebook");

// The Select page's pictures: a stack of photos for the album, lines of text for the wall.
QPixmap ButtonPicture(bool Album) {
    QPixmap picture(128, 128);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x3b, 0x59, 0x98);
    if (Album) {
        // Drawn from back to front: the cards start at (34, 14), (24, 22) and (14, 30), and the
        // last one, tinted, covers the others and carries the mountain shape.
        for (int i = 2; i >= 0; --i) {
            p.setPen(QPen(blue, 3));
            p.setBrush(i == 0 ? QColor(0xdf, 0xe3, 0xee) : Qt::white);
            p.drawRoundedRect(QRectF(14 + i * 10, 30 - i * 8, 84, 70), 6, 6);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawPolygon(QPolygonF({QPointF(24, 92), QPointF(52, 58), QPointF(74, 84), QPointF(86, 72), QPointF(90, 92)}));
    } else {
        p.setPen(QPen(blue, 3));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(16, 16, 96, 96), 8, 8);
        p.setPen(QPen(blue, 6, Qt::SolidLine, Qt::RoundCap));
        // Four lines, at 40, 56, 72 and 88; the last one stops at 70 instead of 96, like the end
        // of a paragraph.
        for (int y = 40; y <= 88; y += 16)
            p.drawLine(32, y, y == 88 ? 70 : 96, y);
    }
    return picture;
}

QToolButton* PageButton(QWidget* Parent, const QString& Caption, bool Album) {
    auto* button = new QToolButton(Parent);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(ButtonPicture(Album));
    button->setIconSize(QSize(128, 128));
    button->setText(Caption);
    button->setGeometry(Album ? 44 : 292, 48, 200, 165);
    return button;
}

// Hides the progress popup on the way out, also when the work raised.
struct THideProgress {
    ~THideProgress() { HideSendProgress(); }
};

} // namespace

TFacebookDialog::TFacebookDialog() {
    setObjectName(QStringLiteral("FacebookDialog"));
    setWindowTitle(Tr("Post to Facebook"));
    // The pages take 347 of the height, which leaves 41 below them.
    resize(537, 347 + 41);

    pg = new QTabWidget(ClientArea());
    pg->setObjectName(QStringLiteral("pg"));
    pg->tabBar()->hide();  // pages change only through the Select page's buttons
    auto* tsSelect = new QWidget;
    auto* tsAlbum = new QWidget;
    auto* tsWall = new QWidget;
    pg->addTab(tsSelect, Tr("Select"));
    pg->addTab(tsAlbum, Tr("Album"));
    pg->addTab(tsWall, Tr("Wall"));
    pg->setGeometry(0, 0, 537, 347);

    btnAlbum = PageButton(tsSelect, Tr("Post to Photo album"), true);
    btnAlbum->setObjectName(QStringLiteral("btnAlbum"));
    btnWall = PageButton(tsSelect, Tr("Post to Wall"), false);
    btnWall->setObjectName(QStringLiteral("btnWall"));

    lblAlbum = new QLabel(Tr("Upload to Web album:"), tsAlbum);
    lblAlbum->move(16, 16);
    lblAlbum->adjustSize();  // the whole caption, in any language
    cbAlbum = new QComboBox(tsAlbum);
    cbAlbum->setObjectName(QStringLiteral("cbAlbum"));
    // Right of the caption, ending where it ends when the caption is short.
    const int albumLeft = std::max(132, lblAlbum->geometry().right() + 7);
    // With the caption's right edge at 100 the box starts at 132 and is 313 wide; at 200 it starts
    // at 207 and is 238 wide. Its end stays at 445 either way.
    cbAlbum->setGeometry(albumLeft, 13, 445 - albumLeft, 23);
    btnNewAlbum = new QToolButton(tsAlbum);
    btnNewAlbum->setText(Tr("New"));
    btnNewAlbum->setGeometry(451, 12, 62, 23);
    btnNewAlbum->hide();
    lblAlbumDescription = new QLabel(Tr("Album description"), tsAlbum);
    lblAlbumDescription->move(16, 52);
    lblAlbumDescription->adjustSize();
    mmoDesc = new QPlainTextEdit(tsAlbum);
    mmoDesc->setObjectName(QStringLiteral("mmoDesc"));
    mmoDesc->setReadOnly(true);
    mmoDesc->setGeometry(16, 76, 497, 61);

    lblFeed = new QLabel(Tr("Feed:"), tsWall);
    lblFeed->move(20, 20);
    lblFeed->adjustSize();
    mmoMsg = new QPlainTextEdit(tsWall);
    mmoMsg->setObjectName(QStringLiteral("mmoMsg"));
    mmoMsg->setGeometry(20, 40, 501, 213);
    QFont font = mmoMsg->font();
    font.setPixelSize(13);
    mmoMsg->setFont(font);
    LimitMessage(mmoMsg, 140);

    // OK does not close the dialog by itself: posting decides.
    btnOK->setEnabled(false);
    // Removes every connection from this signal to the dialog, so it has to come before the
    // connect below, or it would take that one away too.
    QObject::disconnect(btnOK, &QPushButton::clicked, this, nullptr);
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    QObject::connect(btnAlbum, &QToolButton::clicked, this, [this] { ShowPage(pgAlbum); });
    QObject::connect(btnWall, &QToolButton::clicked, this, [this] { ShowPage(pgWall); });
    QObject::connect(cbAlbum, &QComboBox::currentIndexChanged, this, [this] { cbAlbumChange(); });
    QObject::connect(mmoMsg, &QPlainTextEdit::textChanged, this, [this] { mmoMsgChange(); });
    QObject::connect(btnNewAlbum, &QToolButton::clicked, this, [this] { btnNewAlbumClick(); });
}

TFacebookDialog::~TFacebookDialog() = default;

void TFacebookDialog::Prepare(const QStringList& Photos) {
    FPhotos = Photos;
    // Several photos go straight to the album page; with a single one the user chooses between
    // album and wall.
    pg->setCurrentIndex(Photos.size() > 1 ? pgAlbum : pgSelect);
}

int TFacebookDialog::Open(const QStringList& Photos) {
    Prepare(Photos);
    // The Album page connects once the dialog runs, so that a failed connection can close it.
    if (pg->currentIndex() == pgAlbum)
        QTimer::singleShot(0, this, [this] { ShowPage(pgAlbum); });
    return ShowModal();
}

void TFacebookDialog::ShowPage(int Page) {
    pg->setCurrentIndex(Page);
    if (Page == pgWall) {
        // Setting the text fires mmoMsgChange, so OK is already enabled when the generated subject
        // is not blank.
        mmoMsg->setPlainText(app::GenerateSubject(FPhotos));
    } else if (Page == pgAlbum) {
        // Nothing typed yet: a page that cannot be filled closes the dialog after its message.
        QString failure = Connect();
        if (failure.isEmpty()) {
            try {
                FFacebook->GetAlbums(FFacebook->Profile);
            } catch (const std::exception& e) {
                failure = ServiceFailureText(kService, e);
            }
        }
        if (!failure.isEmpty()) {
            CancelWithMessage(*this, QStringLiteral("FacebookConnectFailed"), failure);
            return;
        }
        // Clearing and filling the box would run cbAlbumChange on a half-filled list. With the
        // signals blocked, the call after the loop brings the description and the OK button up to
        // date once.
        const QSignalBlocker quiet(cbAlbum);
        cbAlbum->clear();
        const TFacebookAlbumList& albums = FFacebook->Profile.Albums;
        // The entries point at the records themselves and do not own them, which is why the box is
        // refilled whenever GetAlbums has replaced the list.
        for (int i = 0; i < albums.Count(); ++i)
            cbAlbum->addItem(albums[i].Title, QVariant::fromValue(static_cast<void*>(&albums[i])));
        cbAlbum->setCurrentIndex(cbAlbum->count() > 0 ? 0 : -1);
        cbAlbumChange();
    }
}

TFacebookAlbum* TFacebookDialog::SelectedAlbum() const {
    return cbAlbum->currentIndex() < 0 ? nullptr : static_cast<TFacebookAlbum*>(cbAlbum->currentData().value<void*>());
}

void TFacebookDialog::cbAlbumChange() {
    const TFacebookAlbum* album = SelectedAlbum();
    mmoDesc->setPlainText(album ? album->Description : QString());
    // No selection, as with an account without albums, leaves OK disabled, so posting from this
    // page has an album to go to.
    btnOK->setEnabled(album != nullptr);
}

// The wall page's counterpart to cbAlbumChange: both set the same OK button, each for its own
// page. A message of blanks alone does not enable it.
void TFacebookDialog::mmoMsgChange() { btnOK->setEnabled(!mmoMsg->toPlainText().trimmed().isEmpty()); }

void TFacebookDialog::btnNewAlbumClick() {
    bool ok = false;
    const QString title =
        QInputDialog::getText(this, Tr("New album"), Tr("Album title"), QLineEdit::Normal, app::GenerateSubject(FPhotos), &ok);
    if (!ok || title.trimmed().isEmpty() || !FFacebook)
        return;
    TFacebookAlbum& album = FFacebook->Profile.Albums.Add();
    album.Title = title;
    cbAlbum->addItem(title, QVariant::fromValue(static_cast<void*>(&album)));
    cbAlbum->setCurrentIndex(cbAlbum->count() - 1);
    cbAlbumChange();
}

// Does nothing once connected, so ShowPage and btnOKClick can both call it first. An empty result
// means connected.
QString TFacebookDialog::Connect() {
    if (FFacebook)
        return {};
    QString failure;
    {
        ShowSendProgress(Tr("Connecting"), this);
        // Ends with the inner block, so the popup is gone before the caller shows a failure
        // message.
        THideProgress hide;
        FFacebook = std::make_unique<TAdvFacebook>();
        FFacebook->App = TAdvFacebook::DefaultApp();
        // The handler reads FFacebook, so the client has to be assigned to the member before a
        // sign-in can fire the event.
        FFacebook->OnReceivedAccessToken = [this](TCloudBase*) { FacebookReceivedAccessToken(); };
        const QString stored = StoredTokens(kService);
        if (!stored.isEmpty())
            FFacebook->SetTokensAsString(stored);
        try {
            // The stored token is tried first, and the sign-in window appears only when the
            // service does not accept it. The second test is needed because DoAuth also returns
            // when the user closed the window without agreeing.
            if (!FFacebook->TestTokens()) {
                FFacebook->RefreshAccess();
                FFacebook->DoAuth();
                if (!FFacebook->TestTokens())
                    failure = WithAppKeyNote(kService, Tr("Can not connect to Facebook"));
            }
        } catch (const std::exception& e) {
            failure = ServiceFailureText(kService, e);
        }
    }
    // A client left in place would make the next Connect report success at once.
    if (!failure.isEmpty())
        FFacebook.reset();  // a later attempt starts anew (a new sign-in)
    return failure;
}

void TFacebookDialog::Tell(const QString& ObjectName, const QString& Text) {
    app::OpenMessageBox(QMessageBox::Warning, ObjectName, Text, this);
}

// Runs inside DoAuth, as soon as the token has arrived, so a later start can sign in with the
// stored token.
void TFacebookDialog::FacebookReceivedAccessToken() { StoreTokens(kService, FFacebook->TokensAsString()); }

void TFacebookDialog::btnOKClick() {
    // A failure keeps the dialog open with the user's message and choice for another try.
    if (const QString failure = Connect(); !failure.isEmpty()) {
        Tell(QStringLiteral("FacebookConnectFailed"), failure);
        return;
    }
    const bool toAlbum = pg->currentIndex() == pgAlbum;
    // On the wall page this stays null, and PostImage then uploads to the user's own photos with
    // the typed message. Album uploads go without a message.
    const TFacebookAlbum* album = toAlbum ? SelectedAlbum() : nullptr;
    const QString message = toAlbum ? QString() : mmoMsg->toPlainText().trimmed();
    QStringList refused;
    QString leftOut;
    try {
        ShowSendProgress(QString(), this);
        THideProgress hide;
        // Kept for the whole block, because both the uploads and LeftOutPhotosText read from it.
        const std::unique_ptr<app::TPreparedPhotos> photos = app::PreparePhotos(FPhotos, 2048);
        for (int i = 0; i < photos->Count(); ++i) {
            // An empty id means refused. The loop goes on, so when the second of three photos is
            // refused, the first and third are still posted and just the second is listed.
            if (FFacebook->PostImage(message, photos->Strings(i), album).isEmpty())
                refused << QFileInfo(photos->Strings(i)).fileName() + QStringLiteral(": ") + FFacebook->LastReplyError();
        }
        leftOut = LeftOutPhotosText(*photos);
    } catch (const std::exception& e) {
        Tell(QStringLiteral("FacebookPostFailed"), ServiceFailureText(kService, e));
        return;
    }
    if (!refused.isEmpty() || !leftOut.isEmpty()) {
        // Nothing is reported as posted that was not: the dialog stays open.
        QStringList parts;
        if (!refused.isEmpty()) parts << Tr("Facebook did not accept these photos:") + QLatin1Char('\n') + refused.join(QLatin1Char('\n'));
        if (!leftOut.isEmpty()) parts << leftOut;
        app::OpenMessageBox(QMessageBox::Warning, QStringLiteral("FacebookPostFailed"), parts.join(QStringLiteral("\n\n")), this)
            ->setTextFormat(Qt::PlainText);
        return;
    }
    // Reached only when no photo was refused or left out.
    SetModalResult(app::mrOk);
}

void PostToFacebook(const QStringList& Photos) {
    // The dialog owns the client, so the connection ends with this function; the stored token is
    // what carries over to the next call.
    TFacebookDialog dialog;
    dialog.Open(Photos);
}

} // namespace sharing
