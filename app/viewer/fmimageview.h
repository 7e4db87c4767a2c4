#pragma once
// The viewer window: full screen, borderless and black around the viewer frame. The folder window
// opens it modally for a file; started with a file, the program makes it its main window, and
// "Return to thumbnails" then hands over to a new folder window. It runs the slide show (a picture
// every 3 seconds, closing after the last one) and hosts the colour panel at its right edge and
// the bookmark panel's requests.
#include "app/framework/cmforms.h"
#include "app/framework/imagesnotify.h"

namespace app {

class TImageEffectsFrame;
class TImageViewFrame;

class TImageViewForm : public TViewForm {
public:
    static constexpr int SlideShowMs = 3000;

    explicit TImageViewForm(QWidget* Owner = nullptr);
    ~TImageViewForm() override;

    void ViewFile(const QString& FileName) override;
    QString CurrentFile() const override;

    // Starts the slide show: from the image shown (the timer starts at once), or from the first
    // file of the project's list (the window is shown, the timer starts once that image is up).
    void SlideShow(bool bFromCurrent);
    bool SlideShowRunning() const;

    TImageViewFrame* ImageViewFrame = nullptr;
    TImageEffectsFrame* ImageEffectsFrame = nullptr;

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void RequestImageEffect(common::TMessageBus2* Sender, const TImageEffectNotify& Msg);
    void RequestShowImageBookmarks(common::TMessageBus2* Sender, const TShowImageBookmarks& Msg);
    void SlideShowTimer(void* Sender);
    void StartSlideTimer();

    bool FLaidOut = false;
};

} // namespace app
