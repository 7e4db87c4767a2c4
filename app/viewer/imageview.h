#pragma once
// The viewer's image display: a widget showing one TIEBitmap on a background colour, centred,
// fitted to the window or at a zoom (100 % by default). Painting never converts or scales the
// picture: that is done once into a back buffer of the widget's size whenever the picture, the
// zoom, the size or the background change, and a paint only copies the back buffer and lets the
// owner draw over it (OnDrawBackBuffer: information texts and marks).
//
// BeginUpdate / EndUpdate freeze repainting while the owner replaces the picture and sets the
// zoom, so the screen never shows a state in between. PrepareTransition / RunTransition show the
// change from the picture on screen to the next one as a timed effect (platform/graphics/transitions.h).
//
// The view's processing component (Proc) works on the shown bitmap in place (rotation, colour
// adjustments) with undo; the view repaints when it reports a change.
#include "platform/graphics/transitions.h"
#include "imaging/processing/ieview.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QVariantAnimation;

namespace imaging {
class TIEBitmap;
class TRovodErProc;
} // namespace imaging

namespace app {

using platform::TIETransitionType;
using platform::TTransitionEffect;

class TRovodErView : public QWidget, public imaging::TIEView {
public:
    explicit TRovodErView(QWidget* Parent = nullptr);
    ~TRovodErView() override;
    TRovodErView(const TRovodErView&) = delete;
    TRovodErView& operator=(const TRovodErView&) = delete;

    // The shown picture, the view's own: change it in place, then call Update (pixels) or
    // ImageChange (size too). Never null.
    imaging::TIEBitmap* IEBitmap() { return FBitmap.get(); }
    // Shows a copy of Picture (the caller keeps it); nullptr clears the view.
    void Assign(imaging::TIEBitmap* Picture);
    // The same, with Picture already converted for the screen (PictureToImage of it, made ahead
    // while the view was idle): painting it then only places it in the back buffer.
    void Assign(imaging::TIEBitmap* Picture, QImage Converted);
    // No picture: only the background.
    void Clear();
    // The processing component working on the shown picture, with undo.
    imaging::TRovodErProc& Proc();

    // Fitting: with AutoFit on, every change of the picture or of the size fits the picture into
    // the window (shrunk, never enlarged). Setting a zoom turns AutoFit off.
    bool AutoFit() const { return FAutoFit; }
    void SetAutoFit(bool Value);
    // Zoom in percent (100 = one screen pixel per picture pixel).
    double Zoom() const { return FZoom; }
    void SetZoom(double Percent);
    // Fits once, whatever AutoFit says.
    void Fit();
    // Where the picture lies on the widget (empty without picture).
    QRect ImageRect() const;

    QColor BackgroundColor() const { return FBackground; }
    void SetBackgroundColor(const QColor& Value);

    // Repainting is frozen while the depth is above 0; the last EndUpdate repaints once: when the
    // window system next asks for a frame, or at once with PaintNow (a picture the user asked for by
    // a key goes on screen without waiting for the next frame's turn).
    void BeginUpdate();
    void EndUpdate(bool PaintNow = false);
    bool IsUpdating() const { return FUpdateDepth > 0; }

    // Draws over the picture after it was put on screen, for every paint.
    std::function<void(TRovodErView& Sender, QPainter& Painter)> OnDrawBackBuffer;
    // Called for every mouse move over the view (mouse tracking is on).
    std::function<void(TRovodErView& Sender, QPoint Position)> OnMouseMove;

    // Remembers what is on screen now as the start of the next transition.
    void PrepareTransition();
    // Shows the change from the prepared screen to the current picture as Effect (1 .. 249) over
    // Milliseconds; without a prepared screen, or for an effect out of range, shows it at once.
    void RunTransition(TIETransitionType Effect, int Milliseconds);
    bool TransitionRunning() const;
    // Ends a running transition on the current picture.
    void AbortTransition();

    // What the view shows now, as a picture of the widget's size (the back buffer or the current
    // transition frame, without the overlay).
    QImage Frame();

    // ---- TIEView ----------------------------------------------------------------------------
    void FreeNotification(imaging::TIEControlUser* User) override;
    void RemoveFreeNotification(imaging::TIEControlUser* User) override;
    TBitmapChangeHandle RegisterBitmapChangeEvent(TBitmapChangeEvent Callback) override;
    void RemoveBitmapChangeEvent(TBitmapChangeHandle Handle) override;
    imaging::TIEBitmap* GetIEBitmap() override { return FBitmap.get(); }
    platform::TBitmap* GetBitmap() override { return nullptr; }
    void Update() override;
    void ImageChange() override;
    platform::TColor GetBackground() override;
    void SetBackground(platform::TColor Value) override;
    // The resolution of the shown picture as its loader gave it (96 until then); it does not change
    // what is drawn.
    int32_t GetDpiX() override { return FDpiX; }
    int32_t GetDpiY() override { return FDpiY; }
    void SetDpi(int32_t DpiX, int32_t DpiY) override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    // The pixels or the size of the picture changed: convert again, refit, repaint.
    void PictureChanged();
    void Repaint();
    void EnsureBackBuffer();
    void RebuildBackBuffer();
    void FitNow();
    void StopAnimation();

    std::unique_ptr<imaging::TIEBitmap> FBitmap;
    std::unique_ptr<imaging::TRovodErProc> FProc;
    QImage FPicture;       // FBitmap converted, made again only when its pixels change
    QImage FBackBuffer;    // background and picture at the widget's size and zoom
    bool FPictureDirty = true, FBufferDirty = true;
    bool FAutoFit = false;
    double FZoom = 100;
    QColor FBackground = Qt::black;
    int FUpdateDepth = 0;
    bool FRepaintPending = false;

    QImage FTransitionFrom;
    TTransitionEffect FTransitionEffect;
    QVariantAnimation* FAnimation = nullptr;

    int32_t FDpiX = 96, FDpiY = 96;

    std::vector<imaging::TIEControlUser*> FNotified;
    std::map<TBitmapChangeHandle, TBitmapChangeEvent> FBitmapChange;
    TBitmapChangeHandle FNextHandle = 1;
};

} // namespace app
