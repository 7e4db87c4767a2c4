/*
 * Shows one progress popup at a time and keeps the sending window disabled under it.
 * ShowSendProgress replaces the current popup and passes on the window it had disabled, Open picks
 * and disables the window, and the popup's destructor enables it again. The QPointers turn null by
 * themselves when the popup or that window is destroyed elsewhere.
 */
#include "sharing/sendprogressdlg.h"

#include "sharing/xinfiniteprogress.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace sharing {

namespace {

QPointer<TSendProgressDialog>& ThePopup() {
    static QPointer<TSendProgressDialog> popup;
    return popup;
}

} // namespace

TSendProgressDialog::TSendProgressDialog() {
    setObjectName(QStringLiteral("SendProgressDialog"));
    setWindowTitle(QStringLiteral("SendProgressDialog"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setFixedSize(326, 130);

    pnBkgnd = new QFrame(this);
    pnBkgnd->setObjectName(QStringLiteral("pnBkgnd"));
    pnBkgnd->setStyleSheet(QStringLiteral("#pnBkgnd { background: #333333; }"));
    setCentralWidget(pnBkgnd);
    auto* outer = new QVBoxLayout(pnBkgnd);
    outer->setContentsMargins(16, 16, 16, 16);
    shp1 = new QFrame(pnBkgnd);
    shp1->setObjectName(QStringLiteral("shp1"));
    shp1->setStyleSheet(QStringLiteral("#shp1 { border: 1px solid #5a5a5a; border-radius: 4px; }"));
    outer->addWidget(shp1);
    auto* row = new QHBoxLayout(shp1);
    row->setContentsMargins(12, 8, 12, 8);
    pn1 = new QWidget(shp1);
    pn1->setFixedSize(64, 64);
    row->addWidget(pn1);
    lbl1 = new QLabel(shp1);
    lbl1->setStyleSheet(QStringLiteral("color: white;"));
    lbl1->setWordWrap(true);
    row->addWidget(lbl1, 1);

    // FormCreate: the spinner fills its panel.
    Progress = new TxInfiniteProgress(pn1);
    auto* fill = new QVBoxLayout(pn1);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(Progress);
    // The same grey as the panel's style sheet, so the spinner blends in; change both together.
    Progress->Color = QColor(0x33, 0x33, 0x33);
    Progress->Colors().ActiveStart = 0xFFADD8E6;
    Progress->Colors().ActiveFinish = 0xFFD3D3D3;
    Progress->SetActive(true);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Enabling the window here covers each way the popup can be deleted.
TSendProgressDialog::~TSendProgressDialog() {
    if (FLastForm)
        FLastForm->setEnabled(true);
}

// Without a usable active window, FLastForm keeps what SetLastForm passed in, so the window under
// a replaced popup is disabled again.
void TSendProgressDialog::Open(const QString& Msg, QWidget* Sender) {
    // The popup itself (shown again) or a popup just replaced is not the window to disable.
    QWidget* active = Sender ? Sender->window() : QApplication::activeWindow();
    if (active && !dynamic_cast<TSendProgressDialog*>(active) && active != this)
        FLastForm = active;
    if (!Msg.isEmpty())
        lbl1->setText(Msg);
    // Disabled before the events below are processed, so a waiting click cannot start a second
    // operation.
    if (FLastForm)
        FLastForm->setEnabled(false);
    show();
    // Gives the popup its first paint now, as the caller may block right after this.
    QCoreApplication::processEvents();
}

void ShowSendProgress(const QString& Msg, QWidget* Sender) {
    // A popup still shown is replaced: the window it disabled stays disabled under the new one.
    QPointer<QWidget> last = ThePopup() ? ThePopup()->LastForm() : nullptr;
    HideSendProgress();
    ThePopup() = new TSendProgressDialog();
    ThePopup()->SetLastForm(last);
    ThePopup()->Open(Msg, Sender);
}

// May be called with no popup shown, as deleting a null pointer does nothing.
void HideSendProgress() {
    delete ThePopup().data();
    ThePopup() = nullptr;
}

TSendProgressDialog* SendProgressDialog() { return ThePopup().data(); }

} // namespace sharing
