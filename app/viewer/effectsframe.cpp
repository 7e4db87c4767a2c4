#include "app/viewer/effectsframe.h"

#include "app/viewer/imageview.h"
#include "imaging/container/iebitmap.h"

namespace app {

TImageEffectsFrame::TImageEffectsFrame(QWidget* Owner) : TCommonFrame(Owner) {
    setFixedWidth(PanelWidth);
    hide();
}

TImageEffectsFrame::~TImageEffectsFrame() = default;

void TImageEffectsFrame::Open(TRovodErView* View) {
    FView = View;
    FModified = false;
    show();
}

bool TImageEffectsFrame::eventFilter(QObject* Watched, QEvent* Event) { return TCommonFrame::eventFilter(Watched, Event); }

void TImageEffectsFrame::ApplyTimer(void*) {}

} // namespace app
