/*
 * Builds the dialog's controls in code and runs it for one photo. Open empties the memo, draws the
 * preview and waits in ShowModal; typing refreshes the counter, and OK passes the text to OnSend
 * while the dialog is still up. When Open returns true, the message has therefore already gone
 * through OnSend, if one is set.
 */
#include "sharing/twitter/twitterdlg.h"

#include "app/thumbnails/imagehelpers.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/streams.h"
#include "platform/ui/gettext.h"
#include "sharing/memolimit.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

namespace sharing {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

constexpr int kMaxLength = 140;

QFont Tahoma(int PixelSize, bool Bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

} // namespace

TTwitterDialog::TTwitterDialog() {
    setObjectName(QStringLiteral("TwitterDialog"));
    setWindowTitle(Tr("Post to Twitter"));
    resize(447, 220 + 41);
    QWidget* client = ClientArea();

    auto* pnImage = new QFrame(client);
    pnImage->setFrameShape(QFrame::Panel);
    pnImage->setGeometry(20, 0, 130, 130);
    img1 = new QLabel(pnImage);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setGeometry(2, 2, 126, 126);
    img1->setAlignment(Qt::AlignCenter);

    lblCaption = new QLabel(Tr("What's happening?"), client);
    lblCaption->setFont(Tahoma(16, true));
    lblCaption->move(168, 2);
    lblCaption->adjustSize();
    mmoMsg = new QPlainTextEdit(client);
    mmoMsg->setObjectName(QStringLiteral("mmoMsg"));
    mmoMsg->setFont(Tahoma(13, false));
    mmoMsg->setGeometry(168, 39, 261, 70);
    LimitMessage(mmoMsg, kMaxLength);
    lblCount = new QLabel(QString::number(kMaxLength), client);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblCount->setGeometry(377, 115, 52, 16);
    lblCount->setFont(Tahoma(13, true));
    lblCount->setStyleSheet(QStringLiteral("color: silver;"));
    QObject::connect(mmoMsg, &QPlainTextEdit::textChanged, this, [this] { mmoMsgChange(); });
    // Removes the connections from OK to this dialog, which could close it before OnSend has
    // answered. This must come before the connect below: that one has the dialog as its context
    // too and would be removed with them.
    QObject::disconnect(btnOK, &QPushButton::clicked, this, nullptr);
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] {
        if (!OnSend || OnSend(mmoMsg->toPlainText()))
            SetModalResult(app::mrOk);
    });
}

bool TTwitterDialog::Open(const QString& FileName, QString& Msg) {
    Msg.clear();
    mmoMsg->clear();
    ShowPreview(FileName);
    // Msg was emptied above, so a cancelled dialog leaves no old text in it.
    if (ShowModal() != app::mrOk)
        return false;
    Msg = mmoMsg->toPlainText();
    return true;
}

void TTwitterDialog::mmoMsgChange() {
    // With "Hi", a line break and "you" typed, the length is 2 + 2 + 3 = 7 and the label shows
    // 133.
    lblCount->setText(QString::number(kMaxLength - MessageLength(mmoMsg->toPlainText())));
}

void TTwitterDialog::ShowPreview(const QString& FileName) {
    const std::unique_ptr<imaging::TIEBitmap> bitmap = app::LoadImageScaled(FileName, 128);
    QPixmap picture;
    if (bitmap && !bitmap->IsEmpty()) {
        platform::TMemoryStream png;
        try {
            // A PNG in memory carries the picture from the imaging library's bitmap to Qt's
            // pixmap, without a file.
            imaging::TRovodErIO::CreateFromBitmap(bitmap.get())->SaveToStreamPNG(png);
            picture.loadFromData(png.Memory(), uint(png.GetSize()), "PNG");
        } catch (const std::exception&) {
            picture = QPixmap();  // no preview; the photo is still posted as chosen
        }
    }
    // Set even when picture is empty, so that the preview of an earlier photo does not stay.
    img1->setPixmap(picture);
}

} // namespace sharing
