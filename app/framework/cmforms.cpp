/*
 * Gives the windows their shared life cycle: appearance at first show, modal running, and release
 * of subscriptions and timers before the widgets go. ShowModal waits in a local event loop;
 * SetModalResult stores a value and closes the window, the hide event then calls EndModal, and
 * that hands the result over and ends the loop. View forms and dialogs build on this, the former
 * driven by bus messages, the latter by buttons and keys.
 */
#include "app/framework/cmforms.h"

#include "app/framework/windowmessages.h"
#include "app/project/dmproject.h"
#include "platform/ui/gettext.h"

#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace app {

// ---- TCommonForm ----------------------------------------------------------------------------

TCommonForm::TCommonForm(QWidget* Owner) : QMainWindow(Owner) {}

TCommonForm::~TCommonForm() {
    // Dropped before the child widgets go, so nothing reaches a half-destroyed window.
    DropClient();
    // Deleting the window during a modal run must also end the loop, or ShowModal would wait on.
    // The result goes to a local of ShowModal, which outlives this object.
    EndModal();
}

void TCommonForm::ApplyButtonAppearance() {
    if (const TProjectData* project = ProjectData()) project->SetButtonAppearance(*this);
}

int TCommonForm::ShowModal() {
    QPointer<TCommonForm> self(this);
    // Kept here rather than in the form, so the result can still be read after the form is gone.
    int outcome = mrNone;
    QEventLoop loop;
    FModalResult = mrNone;
    FModalLoop = &loop;
    FModalOutcome = &outcome;
    setWindowModality(Qt::ApplicationModal);
    show();
    // A window hidden again during show() has already ended the run; exit() has no effect on a
    // loop not yet started, so exec would wait for nothing.
    if (FModalLoop) loop.exec(QEventLoop::DialogExec);
    // The window may have freed itself on closing.
    if (self) {
        FModalLoop = nullptr;
        FModalOutcome = nullptr;
        setWindowModality(Qt::NonModal);
    }
    return outcome == mrNone ? mrCancel : outcome;
}

void TCommonForm::SetModalResult(int Value) {
    // Stored before close(), because closing hides the window and EndModal copies the value then:
    // mrOk (1) set here makes ShowModal return 1, while a plain close leaves 0, which is returned
    // as mrCancel (2).
    FModalResult = Value;
    if (Value != mrNone && FModalLoop) close();
}

void TCommonForm::EndModal() {
    if (!FModalLoop) return;
    *FModalOutcome = FModalResult;
    FModalLoop->exit();
    // Cleared so that a later hide or the destructor finds no run to end.
    FModalLoop = nullptr;
    FModalOutcome = nullptr;
}

void TCommonForm::showEvent(QShowEvent* Event) {
    if (!FAppearanceApplied) {
        FAppearanceApplied = true;
        ApplyButtonAppearance();
    }
    QMainWindow::showEvent(Event);
}

bool TCommonForm::event(QEvent* Event) {
    if (TWindowMessage* msg = TWindowMessage::From(Event); msg && msg->Msg() == WM_SHOWFORM) {
        show();
        msg->Result = 1;
        return true;
    }
    return QMainWindow::event(Event);
}

void TCommonForm::hideEvent(QHideEvent* Event) {
    QMainWindow::hideEvent(Event);
    // Minimising hides the window too; only a real hide or close ends a modal run.
    if (!Event->spontaneous()) EndModal();
}

// ---- TViewForm ------------------------------------------------------------------------------

TViewForm::TViewForm(QWidget* Owner) : TCommonForm(Owner) {
    Subscribe<TFileNotify>(&TViewForm::HandleFileNotify);
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowState(Qt::WindowMaximized);
    // Closing deletes the object, so a view form has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
}

void TViewForm::HandleFileNotify(common::TMessageBus2*, TFileNotify& Msg) {
    // The list is replaced first so that ViewFile already sees the new checks.
    FCheckedFiles.SetText(Msg.CheckedFiles);
    ViewFile(Msg.ViewFile);
}

// ---- TCommonDialog --------------------------------------------------------------------------

TCommonDialog::TCommonDialog(QWidget* Owner) : TCommonForm(Owner) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    FClientArea = new QWidget(central);
    column->addWidget(FClientArea, 1);

    pnControl = new QFrame(central);
    pnControl->setObjectName(QStringLiteral("pnControl"));
    pnControl->setFixedHeight(41);
    auto* row = new QHBoxLayout(pnControl);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    pnBtns = new QFrame(pnControl);
    pnBtns->setObjectName(QStringLiteral("pnBtns"));
    pnBtns->setFixedWidth(191);
    row->addWidget(pnBtns);
    column->addWidget(pnControl);

    auto* buttons = new QHBoxLayout(pnBtns);
    btnOK = new QPushButton(platform::GetText(QStringLiteral("&Ok")), pnBtns);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(platform::GetText(QStringLiteral("&Cancel")), pnBtns);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    setCentralWidget(central);
}

// QMainWindow does not act on Escape or press a default button as QDialog does, so both are done
// here.
void TCommonDialog::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
    case Qt::Key_Escape:
        Event->accept();
        SetModalResult(mrCancel);
        // Outside a modal run SetModalResult only stores the value.
        if (!FModalLoop) close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (btnOK->isEnabled() && btnOK->isVisible()) {
            Event->accept();
            btnOK->click();
            return;
        }
        break;
    default:
        break;
    }
    TCommonForm::keyPressEvent(Event);
}

void TCommonDialog::showEvent(QShowEvent* Event) {
    TCommonForm::showEvent(Event);
    if (FCentred) return;
    FCentred = true;
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // With an available area of 1920 by 1040 at the origin, whose centre is (959, 519), a 400
        // by 300 dialog goes to (759, 369).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

QCursor DragCopyCursor() { return QCursor(Qt::DragCopyCursor); }

} // namespace app
