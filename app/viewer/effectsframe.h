#pragma once
// The viewer's colour panel at the right edge of its window: brightness, contrast and saturation,
// each a slider paired with a number box from -100 to 100. Half a second after the last change the
// picture as it was when the panel opened is put back into the view, adjusted with the three
// values, and fitted; the file itself is never changed.
#include "app/framework/cmframes.h"
#include "platform/graphics/color.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QAction;

namespace imaging {
class TIEBitmap;
}

namespace app {

class TRovodErView;

class TImageEffectsFrame : public TCommonFrame {
public:
    static constexpr int PanelWidth = 320;
    static constexpr int ApplyDelayMs = 500;
    static inline const QString ApplyTimerName = QStringLiteral("TimerContrastChanged");

    // Hidden until Open.
    explicit TImageEffectsFrame(QWidget* Owner = nullptr);
    ~TImageEffectsFrame() override;

    // Takes a copy of the view's picture as the base of every adjustment, sets the three values to
    // 0 (dropping a pending adjustment), and shows the panel at the right edge of its parent.
    void Open(TRovodErView* View);

    // The view's picture was turned by Angle degrees while the panel is open: the base of the
    // adjustments turns with it, so the next adjustment keeps the turn.
    void Rotate(double Angle, platform::TColor Background);
    // The view took back its last change (Undo): when that was a turn, the base turns back, so the
    // next adjustment does not bring the turn again; an adjustment taken back leaves the base.
    void Undone(platform::TColor Background);

    bool Modified() const { return FModified; }

    QToolBar* DockClose = nullptr;
    QAction* miClose = nullptr;  // hides the panel; the view keeps the adjusted picture
    QTabWidget* tcEffects = nullptr;
    QWidget* tiEnhancement = nullptr;
    QWidget* tiEffects = nullptr;
    QGroupBox* gbBrightness = nullptr;
    QLabel* lblBrightness = nullptr;
    QSlider* barBrightness = nullptr;
    QSpinBox* edBrightness = nullptr;
    QLabel* lblContrast = nullptr;
    QSlider* barContrast = nullptr;
    QSpinBox* edContrast = nullptr;
    QLabel* lblSaturation = nullptr;
    QSlider* barSaturation = nullptr;
    QSpinBox* edSaturation = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ApplyTimer(void* Sender);
    // Notes a change the view's undo can take back (see FChanges).
    void Changed(double Angle);

    std::unique_ptr<imaging::TIEBitmap> FSrc;
    QPointer<TRovodErView> FView;
    // The view's changes since Open that its undo can take back, oldest first: the angle of a
    // turn, 0 for an adjustment of this panel. As many as the view keeps undo steps.
    std::vector<double> FChanges;
    bool FModified = false;
};

} // namespace app
