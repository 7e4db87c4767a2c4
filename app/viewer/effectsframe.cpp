/*
 * Builds a side panel of paired sliders and number boxes and applies their values to a view's
 * picture after a short delay. Open copies the view's picture into FSrc, and ApplyTimer starts
 * again from that copy, so adjustments replace one another instead of adding up. Turns made in the
 * view have to be reported through Rotate and undo steps through Undone, or the copy and the view
 * drift apart. FChanges records what each step was, so Undone can tell a turn from an adjustment.
 */
#include "app/viewer/effectsframe.h"

#include "app/viewer/imageview.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"
#include "platform/ui/gettext.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

namespace {

// Slider and box share this range, so a value copied from one to the other is never clamped.
constexpr int MinValue = -100, MaxValue = 100;

// The close item's glyph: a triangle pointing right, towards the edge the panel goes to.
QIcon CloseTriangle(const QColor& Colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Colour);
    p.drawPolygon(QPolygonF{QPointF(4, 2), QPointF(13, 8), QPointF(4, 14)});
    return QIcon(pixmap);
}

QString Text(const char* Source) { return platform::GetText(QString::fromUtf8(Source)); }

} // namespace

TImageEffectsFrame::TImageEffectsFrame(QWidget* Owner) : TCommonFrame(Owner) {
    setObjectName(QStringLiteral("ImageEffectsFrame"));
    setFixedWidth(PanelWidth);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    DockClose = new QToolBar(this);
    DockClose->setObjectName(QStringLiteral("DockClose"));
    DockClose->setMovable(false);
    // The expanding spacer takes up the free width and pushes the close action to the right end of
    // the bar.
    auto* spacer = new QWidget(DockClose);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    DockClose->addWidget(spacer);
    miClose = DockClose->addAction(CloseTriangle(palette().color(QPalette::ButtonText)), Text("Close"));
    miClose->setObjectName(QStringLiteral("miClose"));
    connect(miClose, &QAction::triggered, this, [this] { hide(); });
    column->addWidget(DockClose);

    tcEffects = new QTabWidget(this);
    tcEffects->setObjectName(QStringLiteral("tcEffects"));
    tiEnhancement = new QWidget(tcEffects);
    tiEffects = new QWidget(tcEffects);
    tcEffects->addTab(tiEnhancement, Text("Enhancement"));
    tcEffects->addTab(tiEffects, Text("Effects"));
    tcEffects->setCurrentWidget(tiEnhancement);
    column->addWidget(tcEffects, 1);

    auto* page = new QVBoxLayout(tiEnhancement);
    gbBrightness = new QGroupBox(tiEnhancement);
    page->addWidget(gbBrightness);
    page->addStretch(1);
    auto* rows = new QGridLayout(gbBrightness);

    // A slider and its number box follow each other; either one's change (re)starts the wait.
    const auto addRow = [&](int Row, const char* Caption, QLabel*& Label, QSlider*& Bar, QSpinBox*& Edit) {
        Label = new QLabel(Text(Caption), gbBrightness);
        Bar = new QSlider(Qt::Horizontal, gbBrightness);
        Bar->setRange(MinValue, MaxValue);
        Edit = new QSpinBox(gbBrightness);
        Edit->setRange(MinValue, MaxValue);
        Label->setBuddy(Edit);
        rows->addWidget(Label, Row, 0);
        rows->addWidget(Bar, Row, 1);
        rows->addWidget(Edit, Row, 2);
        QSlider* bar = Bar;
        QSpinBox* edit = Edit;
        connect(bar, &QSlider::valueChanged, this, [this, edit](int Value) {
            // Without the blocker the box's own handler would run as well, write back to the
            // slider and arm the timer a second time.
            const QSignalBlocker quiet(edit);
            edit->setValue(Value);
            AddTimer(ApplyDelayMs, &TImageEffectsFrame::ApplyTimer, ApplyTimerName, common::toReset);
        });
        connect(edit, &QSpinBox::valueChanged, this, [this, bar](int Value) {
            const QSignalBlocker quiet(bar);
            bar->setValue(Value);
            AddTimer(ApplyDelayMs, &TImageEffectsFrame::ApplyTimer, ApplyTimerName, common::toReset);
        });
    };
    addRow(0, "Brightness", lblBrightness, barBrightness, edBrightness);
    addRow(1, "Contrast", lblContrast, barContrast, edContrast);
    addRow(2, "Saturation", lblSaturation, barSaturation, edSaturation);

    hide();
    // The panel is in no layout of its owner, so it watches the owner's resize events to stay in
    // place.
    if (Owner) Owner->installEventFilter(this);
}

TImageEffectsFrame::~TImageEffectsFrame() = default;

void TImageEffectsFrame::Open(TRovodErView* View) {
    FView = View;
    FSrc.reset();
    if (View) {
        FSrc = std::make_unique<imaging::TIEBitmap>();
        FSrc->Assign(View->IEBitmap());
    }
    FModified = false;
    FChanges.clear();
    // Only the boxes are set: a box whose value changes moves its slider through the handler
    // above, and one already at 0 emits nothing.
    for (QSpinBox* edit : {edBrightness, edContrast, edSaturation}) edit->setValue(0);
    // Setting the boxes armed the timer: nothing is to be applied to a freshly opened picture.
    DelTimer(ApplyTimerName);
    // Placed anew at each opening, since resizes are ignored while the panel is hidden. In a
    // parent 1200 wide it starts at x = 880.
    if (QWidget* parent = parentWidget()) setGeometry(parent->width() - PanelWidth, 0, PanelWidth, parent->height());
    show();
    raise();
}

void TImageEffectsFrame::Rotate(double Angle, platform::TColor Background) {
    // Noted before the check for a base picture, so the list stays in step with the view's undo
    // even when there is nothing to turn.
    Changed(Angle);
    if (!FSrc || FSrc->IsEmpty()) return;
    imaging::TRovodErProc proc;
    proc.SetAttachedIEBitmap(FSrc.get());
    proc.Rotate(Angle, imaging::TIEAntialiasMode::ierFast, Background);
}

void TImageEffectsFrame::Undone(platform::TColor Background) {
    if (FChanges.empty()) return;
    const double angle = FChanges.back();
    FChanges.pop_back();
    // The entry is already removed by now: an adjustment (0) uses up its undo step too, but leaves
    // the base as it is.
    if (angle == 0 || !FSrc || FSrc->IsEmpty()) return;
    imaging::TRovodErProc proc;
    proc.SetAttachedIEBitmap(FSrc.get());
    proc.Rotate(-angle, imaging::TIEAntialiasMode::ierFast, Background);
}

void TImageEffectsFrame::Changed(double Angle) {
    FChanges.push_back(Angle);
    // A negative limit counts as 0, and without a view nothing is kept. With a limit of 3, the
    // list 90, 0, 0, -90 loses its oldest entry and becomes 0, 0, -90.
    const std::size_t kept = FView ? static_cast<std::size_t>(std::max(0, FView->Proc().GetUndoLimit())) : 0;
    if (FChanges.size() > kept) FChanges.erase(FChanges.begin(), FChanges.end() - static_cast<std::ptrdiff_t>(kept));
}

bool TImageEffectsFrame::eventFilter(QObject* Watched, QEvent* Event) {
    // Kept at the right edge of the window, its full height, as the window changes size.
    if (Watched == parentWidget() && Event->type() == QEvent::Resize && isVisible()) {
        const QWidget* parent = parentWidget();
        setGeometry(parent->width() - PanelWidth, 0, PanelWidth, parent->height());
    }
    return TCommonFrame::eventFilter(Watched, Event);
}

void TImageEffectsFrame::ApplyTimer(void*) {
    // FView turns null by itself when the view is destroyed, so a late timer does nothing.
    if (!FView || !FSrc) return;
    // The base goes back first because the values are relative to it: brightness 20 followed by 30
    // gives 30, not 50.
    FView->Assign(FSrc.get());
    FView->Proc().AdjustBrightnessContrastSaturation(barBrightness->value(), barContrast->value(),
                                                     barSaturation->value());
    FView->Fit();
    FModified = true;
    Changed(0);
}

} // namespace app
