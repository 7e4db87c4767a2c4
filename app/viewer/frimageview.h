#pragma once
// The viewer's frame: one picture of the current folder at a time, on black, at 100 % of a picture
// the prefetch cache has already fitted to the screen. It writes the information over the picture,
// offers floating buttons and a context menu whose keys move through the folder (on to the folder
// beside it at either end), rotate the picture on screen, check and delete files, and runs the
// slide show's steps with a random transition.
//
// Moving on never decodes on this thread while the picture is still being prefetched: the frame
// shows what is ready and looks again 300 ms later ("NextImageTimer"), or as soon as the cache has
// it; until then the view is empty under the new file's name, never another file's picture. Home
// and End move so too. A resize, a deletion and a slide show's step show their picture at once
// (decoding it when it is not cached, waiting for the decode no longer than the cache's WaitMs).
#include "app/framework/cmframes.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPainter;

namespace imaging {
class TIEBitmap;
}

namespace app {

class TImageCache;
class TRovodErView;
class TViewForm;
class TxImageButton;

// The pictures of the project's file list as the viewer goes through them: in the list's order (the
// browse page's display order), folder entries left out.
QStringList ProjectImages();

class TImageViewFrame : public TCommonViewFrame {
public:
    explicit TImageViewFrame(QWidget* Owner = nullptr);
    ~TImageViewFrame() override;

    // Takes the file list of the project as it is now and makes FileName the current image. A
    // file the list does not hold brings its own folder's files (the project's list stays).
    void Open(const QString& FileName) override;
    // Places the buttons for the frame's size, makes a cache for it and shows the current image.
    void FrameResize();
    // Reads the pictures again from their files (the current one was changed on the disk): a new
    // cache, the current image shown at once with its information read anew.
    void Reload();
    // The date, file size and pixel size the information shows for the current image; empty until
    // they are known.
    QString PhotoLine() const;
    // The path of the current image; empty when there is none.
    QString CurrentFileName() const;
    // Hides the rotate and navigation buttons and the information: the slide show runs.
    void PrepareSlideShow();
    // The slide show's step: closes the viewer after the last image, else shows the next one.
    void NextImage();

    // The commands of the menu, keys and buttons.
    void Next();
    void Previous();
    void First();
    void Last();
    void Rotate(bool Clockwise);
    void ToggleChecked();
    void DeleteCurrent();
    void Play();
    void CloseViewer();
    void ReturnToThumbnails();

    TRovodErView* View = nullptr;
    QStringList ImageList;   // full paths, in the order of the project's list
    int FCurrentImage = -1;
    int FLastCurrent = -1;   // the image last put on screen
    std::unique_ptr<TImageCache> FCache;
    // The neighbours' pictures read out of the cache while the viewer was idle, and converted for
    // the screen, so that the next key press finds the picture in hand: reading one back from the
    // cache's store and converting it costs tens of ms while the cache's task is decoding.
    struct TReadAhead {
        QString FileName;
        std::shared_ptr<imaging::TIEBitmap> Picture;
        QImage Converted;
    };
    TReadAhead FAhead[2];
    TxImageButton *FBtnRotateCCW = nullptr, *FBtnRotateCW = nullptr, *FBtnPrev = nullptr, *FBtnNext = nullptr;
    TxImageButton *FBtnCheck = nullptr, *FBtnChecked = nullptr, *FBtnPlay = nullptr;
    bool FSlideShow = false;
    bool FReturnToThumbnails = false;
    // After every attempt to show the current image.
    std::function<void()> FOnImageLoaded;
    // After a picture was put into the view: another photo, or the same one read again.
    std::function<void()> OnImageShown;
    // After the shown picture was turned by Angle degrees (counter-clockwise, as the processing
    // component counts).
    std::function<void(double Angle)> OnImageRotated;
    // After Undo took back the last change of the shown picture.
    std::function<void()> OnImageUndone;
    // The window's part: F11, the size change once it listens, the bookmark panel's key.
    std::function<void()> OnSlideShow;
    std::function<void()> OnResize;
    std::function<void()> OnToggleBookmarks;

    QMenu* pmView = nullptr;
    QAction *miInvertSelection, *miDelete, *miNext, *miNext2, *miPrev, *miPrev2, *miFirstImage, *miLastImage;
    QAction *miRotateCW, *miRotateCCW, *miUndo, *miClose, *miThumbnails, *miSlideShow, *miBookmarks;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;

private:
    // An action of the view's keys (and of its menu when InMenu).
    QAction* AddCommand(const QString& Caption, const QKeySequence& Key, std::function<void()> Command,
                        bool InMenu = true);
    // A cache for the view's size (none before the frame is opened), the current image shown.
    void MakeCache();
    void ChangeImage(int Index, bool bDelay);
    void ShowCurrentImage(bool bDelay);
    void Prefetch();
    void UpdateCheckButtons();
    void PlacePlayButton();
    void GoToSibling(bool Next);
    void NextImageTimer(void* Sender);
    // The read-ahead of the file, taken out of its slot; an empty one when there is none.
    TReadAhead TakeReadAhead(const QString& FileName);
    void ReadAhead();
    void DropReadAhead();
    void DrawInfo(QPainter& Painter);
    void ViewMouseMove(const QPoint& Position);
    // The film strip's choice.
    void SelectImage(const QString& FileName);
    TViewForm* Form() const;

    bool FOpened = false;
    QString FPhotoLineFile, FPhotoLine, FExposureLine;  // the current file's information, once known
};

} // namespace app
