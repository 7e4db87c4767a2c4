// The effect-preview dialog: the selection's box goes to the dialog installed by the dialog
// target, and its result comes back into the image as one undo step.
#include <algorithm>
#include <memory>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesystem.h"
#include "imaging/processing/iepreviews.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

TIEPreviewDialog& InstalledDialog() {
    static TIEPreviewDialog dialog;
    return dialog;
}

// Result (24 bits) into Image through Mask, Result's pixel (0, 0) on the mask's corner. A result
// of another size than the box (a page that turns or scales) is cut to the box or completed with
// the image's own pixels, so that the mask never reads past it.
void IntoMask(TIEBitmap& Result, TIEMask& Mask, TIEBitmap& Image) {
    const int32_t w = Mask.X2() - Mask.X1() + 1, h = Mask.Y2() - Mask.Y1() + 1;
    TIEBitmap* resultAlpha = Result.AlphaChannelOpt();
    if (Result.GetWidth() == w && Result.GetHeight() == h) {
        Mask.CopyIEBitmap(&Image, &Result, false, true, resultAlpha != nullptr && !resultAlpha->GetFull());
        return;
    }
    TIEBitmap box(w, h, TIEPixelFormat::ie24RGB);
    Image.CopyRectTo(&box, Mask.X1(), Mask.Y1(), 0, 0, w, h);
    Result.CopyRectTo(&box, 0, 0, 0, 0, std::min(w, Result.GetWidth()), std::min(h, Result.GetHeight()));
    const bool alpha = resultAlpha != nullptr && !resultAlpha->GetFull();
    if (alpha) {
        TIEBitmap* boxAlpha = box.GetAlphaChannel();
        if (TIEBitmap* imageAlpha = Image.AlphaChannelOpt()) imageAlpha->CopyRectTo(boxAlpha, Mask.X1(), Mask.Y1(), 0, 0, w, h);
        resultAlpha->CopyRectTo(boxAlpha, 0, 0, 0, 0, std::min(w, Result.GetWidth()), std::min(h, Result.GetHeight()));
        boxAlpha->SyncFull();
    }
    Mask.CopyIEBitmap(&Image, &box, false, true, alpha);
}

} // namespace

void IESetPreviewDialog(TIEPreviewDialog Dialog) { InstalledDialog() = std::move(Dialog); }

const TIEPreviewDialog& IEPreviewDialog() { return InstalledDialog(); }

bool TRovodErProc::DoPreviews(TPreviewEffects pe, bool IsResizeable, int32_t FormWidth, int32_t FormHeight,
                              int32_t FormLeft, int32_t FormTop) {
    struct TFinish {
        TRovodErProc& proc;
        ~TFinish() { proc.NotifyFinishWork(); }
    } finish{*this};
    const TIEPreviewDialog& dialog = IEPreviewDialog();
    if (!dialog || !CheckBitmapFormat({})) return false;
    TIEBitmap* image = GetAttachedIEBitmap();
    if (image->GetWidth() < 2 && image->GetHeight() < 2) return false;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const TIEPoint* poly = nullptr;
    int32_t polyCount = 0;
    TIEMask* mask = nullptr;
    GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
    x2 = std::min(x2, image->GetWidth()), y2 = std::min(y2, image->GetHeight());

    TIEBitmap source(x2 - x1, y2 - y1, image->GetPixelFormat());
    image->CopyPaletteTo(&source);
    image->CopyRectTo(&source, x1, y1, 0, 0, x2 - x1, y2 - y1);
    if (TIEBitmap* alpha = image->AlphaChannelOpt()) {
        alpha->CopyRectTo(source.GetAlphaChannel(), x1, y1, 0, 0, x2 - x1, y2 - y1);
        source.AlphaChannelOpt()->SyncFull();
    }

    TIEPreviewSetup setup;
    setup.Effects = pe;
    setup.Resizeable = IsResizeable;
    // The given size, else the one stored after the last use, else 538 x 435 at the screen's
    // resolution.
    const long double scale = IEScreenPixelsPerInch() / 96.0L;
    auto side = [scale](int32_t given, int32_t stored, int32_t standard) {
        return given >= 1 ? given : stored >= 1 ? stored : platform::Trunc32(scale * standard);
    };
    setup.Width = side(FormWidth, fIPDialogParams.DialogWidth, 538);
    setup.Height = side(FormHeight, fIPDialogParams.DialogHeight, 435);
    setup.Left = FormLeft, setup.Top = FormTop;
    setup.LockPreview = PreviewsParams.Contains(TPreviewsParam::prppDefaultLockPreview);
    setup.ShowResetButton = PreviewsParams.Contains(TPreviewsParam::prppShowResetButton);
    setup.HardReset = PreviewsParams.Contains(TPreviewsParam::prppHardReset);
    setup.ResetSelectedTab = PreviewsParams.Contains(TPreviewsParam::prppResetSelectedTab);
    setup.Background = GetBackground();
    setup.ShowAlpha = image->HasAlphaChannel() && !image->AlphaChannelOpt()->GetFull();
    setup.Font = fPreviewFontEnabled ? &fPreviewFont : &IEGetDefaultDialogFont();
    setup.Source = &source;
    setup.OnProgress = OnProgress;
    setup.Sender = this;
    setup.Params = &fIPDialogParams;
    if (OnPreview) setup.OnPreview = [this](void* d) { OnPreview(this, d); };

    TIEPreviewOutcome outcome;
    dialog(setup, outcome);
    if (outcome.Width >= 1) fIPDialogParams.DialogWidth = outcome.Width;
    if (outcome.Height >= 1) fIPDialogParams.DialogHeight = outcome.Height;
    if (!outcome.Accepted || outcome.Result == nullptr) return false;

    if (outcome.LockPreview) PreviewsParams.Include(TPreviewsParam::prppDefaultLockPreview);
    else PreviewsParams.Exclude(TPreviewsParam::prppDefaultLockPreview);
    if (GetAutoUndo()) SaveUndoCaptioned(outcome.UndoCaption, TIEUndoSource::ieuImage);
    // The attached image may have been replaced while the dialog ran (a view's own reload).
    if (!CheckBitmapFormat({})) return false;
    image = GetAttachedIEBitmap();
    if (image->GetPixelFormat() != TIEPixelFormat::ie24RGB) image->SetPixelFormat(TIEPixelFormat::ie24RGB);
    TIEBitmap& result = *outcome.Result;
    if (result.GetPixelFormat() != TIEPixelFormat::ie24RGB) result.SetPixelFormat(TIEPixelFormat::ie24RGB);
    if (mask == nullptr || mask->IsEmpty()) image->Assign(&result);
    else IntoMask(result, *mask, *image);
    Update();
    return true;
}

} // namespace imaging
