#pragma once
// The popup shown while a sharing dialog talks to a service or an e-mail is sent: a message and a
// turning spinner, borderless, with the window that was active disabled so that no second
// operation starts. One popup exists at a time; callers pair ShowSendProgress with
// HideSendProgress (on every path, also when the work raised).
#include "app/framework/cmforms.h"

#include <QPointer>
#include <QString>

class QFrame;
class QLabel;

namespace sharing {

class TxInfiniteProgress;

class TSendProgressDialog : public app::TCommonForm {
public:
    TSendProgressDialog();
    ~TSendProgressDialog() override;

    // Remembers and disables Sender's window, or without a Sender the active window (another
    // popup is never it), shows Msg (the label stays when Msg is empty), shows the popup and paints
    // it before returning.
    void Open(const QString& Msg, QWidget* Sender = nullptr);

    QFrame* pnBkgnd = nullptr;
    QFrame* shp1 = nullptr;
    QLabel* lbl1 = nullptr;
    QWidget* pn1 = nullptr;
    TxInfiniteProgress* Progress = nullptr;

    // The window disabled while the popup is shown.
    QWidget* LastForm() const { return FLastForm; }
    void SetLastForm(QWidget* Form) { FLastForm = Form; }

private:
    QPointer<QWidget> FLastForm;
};

// Shows the popup with Msg; a popup still shown is closed first. The window disabled is Sender's
// (the dialog that sends: the active window may be a message box just closed), else the active one.
void ShowSendProgress(const QString& Msg, QWidget* Sender = nullptr);
// Closes the popup and enables the window it disabled; nothing when none is shown.
void HideSendProgress();
// The popup being shown, or nullptr.
TSendProgressDialog* SendProgressDialog();

} // namespace sharing
