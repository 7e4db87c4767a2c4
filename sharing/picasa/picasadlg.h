#pragma once
// The dialog that uploads the user's photos to a web album: the photos in a thumbnail strip, the
// album (chosen from the user's albums, made with New, or typed: a typed name not in the list is
// made on OK), the album's description and the size the photos are sent at.
#include "sharing/postdialog.h"

#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace app {
class TThumbnailFrame;
}

namespace sharing {

class TAdvPicasa;
struct TPicasaAlbum;

class TPicasaDialog : public TPostDialog {
public:
    explicit TPicasaDialog(QWidget* Owner = nullptr);
    ~TPicasaDialog() override;

    // Keeps the list, shows the photos and runs the dialog modally.
    int Open(const QStringList& Photos);

    QWidget* pnAlbum = nullptr;
    QLabel* lblAlbum = nullptr;
    QComboBox* cbAlbum = nullptr;
    QPushButton* btnNewAlbum = nullptr;
    QWidget* pnThumbs = nullptr;
    app::TThumbnailFrame* Thumbs = nullptr;
    QLabel* lblAlbumDescription = nullptr;
    QPlainTextEdit* mmoDesc = nullptr;
    QLabel* lblImageSize = nullptr;
    QComboBox* cbImageSize = nullptr;

    TAdvPicasa* Picasa() const { return FPicasa.get(); }

    // Pixels of the longer side for each item of cbImageSize; -1 keeps the size.
    static constexpr int ImageSizes[] = {-1, 1600, 1024, 800};

protected:
    void WMConnect() override;
    void btnOKClick() override;

private:
    void btnNewAlbumClick();
    void cbAlbumChange();
    // Adds Title as a new album on the service; the album, or nullptr (and a message) when the
    // service did not make it.
    TPicasaAlbum* MakeAlbum(const QString& Title);
    TPicasaAlbum* SelectedAlbum() const;

    QStringList FPhotos;
    std::unique_ptr<TAdvPicasa> FPicasa;
};

// Creates the dialog, runs it on the photos and frees it.
void PostToPicasa(const QStringList& Photos);

} // namespace sharing
