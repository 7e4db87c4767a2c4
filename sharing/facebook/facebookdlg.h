#pragma once
// The "Post to Facebook" dialog: the user picks between uploading into one of their albums and
// posting onto their own photos with a message ("Wall"); the dialog connects with the stored token
// or a new sign-in, prepares copies no larger than 2048 pixels and uploads them one after another
// behind the progress popup. A photo the service refuses is reported and the dialog stays open;
// so does a failure after OK, keeping the user's message. A connection that fails while the Album
// page is being filled closes the dialog after its message.
#include "app/framework/cmforms.h"

#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;

namespace sharing {

class TAdvFacebook;
struct TFacebookAlbum;

class TFacebookDialog : public app::TCommonDialog {
public:
    enum TPage { pgSelect = 0, pgAlbum = 1, pgWall = 2 };

    TFacebookDialog();
    ~TFacebookDialog() override;

    // Starts on the Album page (connected, albums listed) for several photos, on the Select page
    // for one; runs modally; the modal result.
    int Open(const QStringList& Photos);
    // Open without the modal run: the photos and the first page (not yet shown).
    void Prepare(const QStringList& Photos);
    // Makes Page current and does what showing it does (Album: connect and list the albums; Wall:
    // the generated subject as message).
    void ShowPage(int Page);

    // The client, once connected.
    TAdvFacebook* Facebook() const { return FFacebook.get(); }

    QTabWidget* pg = nullptr;
    QToolButton* btnAlbum = nullptr;
    QToolButton* btnWall = nullptr;
    QLabel* lblAlbum = nullptr;
    QComboBox* cbAlbum = nullptr;
    QToolButton* btnNewAlbum = nullptr;
    QLabel* lblAlbumDescription = nullptr;
    QPlainTextEdit* mmoDesc = nullptr;
    QLabel* lblFeed = nullptr;
    QPlainTextEdit* mmoMsg = nullptr;

private:
    void cbAlbumChange();
    void mmoMsgChange();
    void btnNewAlbumClick();
    void btnOKClick();
    // Signs in when needed; empty when connected, else what to tell the user (the callers tell
    // it and decide whether the dialog closes).
    QString Connect();
    // A message box over the dialog, which stays open.
    void Tell(const QString& ObjectName, const QString& Text);
    void FacebookReceivedAccessToken();
    TFacebookAlbum* SelectedAlbum() const;

    QStringList FPhotos;
    std::unique_ptr<TAdvFacebook> FFacebook;
};

// Runs the dialog for the photos.
void PostToFacebook(const QStringList& Photos);

} // namespace sharing
