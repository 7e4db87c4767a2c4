#pragma once
// The base of the dialogs that post photos to a service: once shown, they connect (stored tokens,
// a token test, a refresh, the sign-in window), keep the user's tokens in the settings when the
// service hands out new ones, and report uploads that failed instead of closing as if all went.
// OK stays disabled until the dialog is connected.
#include "app/framework/cmforms.h"

#include <QString>

#include <functional>

namespace sharing {

class TCloudBase;

class TPostDialog : public app::TCommonDialog {
public:
    explicit TPostDialog(QWidget* Owner = nullptr);

    bool Connected() const { return FConnected; }

protected:
    // Runs once, from the event loop after the window was first shown.
    virtual void WMConnect() = 0;
    // OK pressed on a connected dialog.
    virtual void btnOKClick() = 0;

    // Signs Client in for the settings key "Services\<Service>": from the stored token string when
    // its tokens pass the test, else through a refresh, else through the sign-in window. New
    // tokens are stored when the client receives them (and after a refresh). When the client still
    // fails its test, shows FailText and closes the dialog with Cancel. True when connected.
    bool SignIn(TCloudBase& Client, const QString& Service, const QString& FailText);
    // Runs Work with the progress popup showing Msg (the popup's own label when empty); an
    // exception is shown as a message and leaves the dialog as it is.
    void WithProgress(const QString& Msg, const std::function<void()>& Work);
    // After the uploads: closes with OK when none failed; otherwise tells the user how many of
    // Total failed and stays open.
    void FinishUploads(int Failed, int Total);
    // A message box of this dialog that does not wait (tests find it by ObjectName).
    void Message(const QString& ObjectName, const QString& Text);

    void showEvent(QShowEvent* Event) override;

private:
    bool FConnectPosted = false;
    bool FConnected = false;
};

} // namespace sharing
