#pragma once
// The effect-preview dialog as the processing component sees it. The dialog itself is a window
// (imaging/previews/, a target of its own that links Qt Widgets); it installs itself here with
// IESetPreviewDialog, and TRovodErProc::DoPreviews reaches it through IEPreviewDialog. Without an
// installed dialog DoPreviews does nothing and returns false.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/container/iebase.h"
#include "imaging/processing/ietext.h"
#include "platform/graphics/color.h"

namespace imaging {

class TIEBitmap;
class TIPDialogParams;

// The pages a dialog may show (peAll: every page the dialog has).
enum class TPreviewEffect : uint8_t {
    peAll, peContrast, peHSV, peHSL, peRGB, peUserFilt, peEqualize, peBumpMap, peLens, peWave, peMorph, peRotate,
    peFFT, peGamma, peSharpen, peResize, peSoftShadow
};
using TPreviewEffects = TIEEnumSet<TPreviewEffect, uint32_t>;

enum class TPreviewsParam : uint8_t { prppDefaultLockPreview, prppShowResetButton, prppHardReset, prppResetSelectedTab };
using TPreviewsParams = TIEEnumSet<TPreviewsParam, uint8_t>;

// What the component hands the dialog.
struct TIEPreviewSetup {
    TPreviewEffects Effects;
    bool Resizeable = true;
    // The window's size (below 1: the dialog's own default) and place (both negative: centred).
    int32_t Width = 0, Height = 0, Left = -1, Top = -1;
    bool LockPreview = false;       // the results follow every change of a control
    bool ShowResetButton = false;
    bool HardReset = false;         // reset also brings the lock-preview check back to its default
    bool ResetSelectedTab = false;  // reset only the page shown (else every page)
    platform::TColor Background = 0;
    bool ShowAlpha = false;
    const TFont* Font = nullptr;    // nullptr: the desktop's dialog font
    // The picture to work on (the selection's box of the image, alpha included); the dialog
    // works on a 24-bit copy of it.
    TIEBitmap* Source = nullptr;
    TIEProgressEvent OnProgress;
    void* Sender = nullptr;
    // Called with the dialog (a QDialog*) once it is made, before it is shown.
    std::function<void(void* Dialog)> OnPreview;
    // The component's record of the pages' last values: the pages start from it and OK writes
    // them back (nullptr: the record's defaults, nothing written).
    TIPDialogParams* Params = nullptr;
};

// What the dialog gives back.
struct TIEPreviewOutcome {
    bool Accepted = false;
    // On OK: the result shown, and the caption its undo entry takes.
    std::unique_ptr<TIEBitmap> Result;
    std::string UndoCaption;
    bool LockPreview = false;
    // The window's final size.
    int32_t Width = 0, Height = 0;
};

using TIEPreviewDialog = std::function<void(const TIEPreviewSetup& Setup, TIEPreviewOutcome& Outcome)>;

// Installs the dialog (an empty function removes it).
void IESetPreviewDialog(TIEPreviewDialog Dialog);
const TIEPreviewDialog& IEPreviewDialog();

} // namespace imaging
