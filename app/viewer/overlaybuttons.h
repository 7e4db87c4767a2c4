#pragma once
// The viewer's buttons that float over the picture (rotate, previous, next, check, play): each
// shows a semi-transparent picture that grows more opaque in a few quick steps while the mouse is
// over it and fades back when it leaves. A press and release inside the button is a click.
#include "Common/timers.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace app {

class TxImageButton : public QWidget {
public:
    // Fades run on Timers (the program's timer service when none is given; a private one when
    // the program has none).
    explicit TxImageButton(QWidget* Parent = nullptr, common::ITimers* Timers = nullptr);
    ~TxImageButton() override;

    // The program's picture of that name (app/resources/artwork.h); false for an unknown name.
    bool LoadRes(const QString& Name);
    // A PNG file; false when it cannot be read or decoded.
    bool LoadPicture(const QString& FileName);
    // PNG bytes: sizes the button to the picture and builds the fade frames.
    bool LoadFromStream(QIODevice& Stream);
    bool LoadFromData(const QByteArray& Png);

    // Number of fade frames, used by the next load (4 by default).
    int Steps() const { return FSteps; }
    void SetSteps(int Value) { FSteps = Value > 0 ? Value : 1; }
    int FrameCount() const { return static_cast<int>(FImages.size()); }
    // Frame Index: 0 the most opaque, FrameCount() - 1 the most transparent.
    const QImage& FrameImage(int Index) const { return FImages.at(static_cast<size_t>(Index)); }
    // The frame on screen (-1 only before the first load).
    int Shown() const { return FShown; }

    std::function<void(TxImageButton& Sender)> OnClick;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void FadeIn(void* Sender);
    void FadeOut(void* Sender);
    void Show(int Index);
    QString TimerName() const;

    std::unique_ptr<common::TTimers> FOwnTimers;
    common::ITimers* FTimers;
    std::vector<QImage> FImages;
    int FIdx = -1;
    int FShown = -1;
    int FSteps = 4;
    int FNumber;
    bool FPressed = false;
};

} // namespace app
