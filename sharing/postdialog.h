#pragma once
// The base of the dialogs that post photos to a service: once shown, they connect (stored tokens,
// a token test, a refresh, the sign-in window), keep the user's tokens in the settings when the
// service hands out new ones, and report uploads that failed instead of closing as if all went.
// OK stays disabled while the dialog connects. When the service could not be reached the dialog
// says why and stays: OK then connects again.
#include "app/framework/cmforms.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace sharing {

class TCloudBase;

class TPostDialog : public app::TCommonDialog {
public:
    // Service names the service in messages and its settings ("Services\<Service>").
    explicit TPostDialog(const QString& Service, QWidget* Owner = nullptr);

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
    // exception is told in the user's words ("ServiceFailed") and leaves the dialog as it is.
    void WithProgress(const QString& Msg, const std::function<void()>& Work);
    // Prepares the photos at Size (PreparePhotos) one at a time and hands each prepared file to
    // Upload (true when the service took it); its copy is deleted once it went. Then closes with
    // OK when every photo went; otherwise tells the user how many did not, names each photo the
    // service did not take and each one that could not be prepared, and stays open.
    void UploadEach(const QStringList& Photos, int Size, const std::function<bool(const QString& File)>& Upload);
    // A message box of this dialog that does not wait (tests find it by ObjectName).
    void Message(const QString& ObjectName, const QString& Text);

    void showEvent(QShowEvent* Event) override;

private:
    // WMConnect behind the popup; OK enabled again afterwards unless the dialog closes.
    void Connect();

    QString FService;
    bool FConnectPosted = false;
    bool FConnected = false;
};

} // namespace sharing
