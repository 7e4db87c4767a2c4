// Construction, attachment to images and controls, the operation frame and Fill.
#include "imaging/processing/ieproc.h"

#include <cstdio>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iefill.h"
#include "imaging/processing/iepixmath.h"

namespace imaging {

// ---- Construction ---------------------------------------------------------------------------------

TRovodErProc::TRovodErProc(void* Owner) : fOwner(Owner), fAutoUndo(Owner != nullptr) {
    // Leaves fIEBitmap pointing at a real, empty image, so operations can run before anything is
    // attached.
    ResetToOwnBitmap();
}

std::unique_ptr<TRovodErProc> TRovodErProc::CreateFromBitmap(TIEBitmap* Bitmap) {
    auto proc = std::make_unique<TRovodErProc>();
    proc->SetAutoUndo(false);
    // Attaching also frees the empty image the constructor made; from here Bitmap must outlive its
    // use by the component.
    proc->SetAttachedIEBitmap(Bitmap);
    return proc;
}

std::unique_ptr<TRovodErProc> TRovodErProc::CreateFromBitmap(platform::TBitmap* Bitmap) {
    auto proc = std::make_unique<TRovodErProc>();
    proc->SetAutoUndo(false);
    // Here the constructor's own image is kept and becomes the wrapper around Bitmap.
    proc->SetAttachedBitmap(Bitmap);
    return proc;
}

TRovodErProc::~TRovodErProc() {
    // The registered handler captures this, so it and both free notifications are cancelled while
    // the controls are still known; otherwise a control could call into a destroyed component.
    // Borrowed images are left alone, own ones go with their unique_ptr.
    UnregisterViewHandler();
    if (fRovodErView != nullptr) fRovodErView->RemoveFreeNotification(this);
    if (fTImage != nullptr) fTImage->RemoveFreeNotification(this);
    ClearAllUndo();
    ClearAllRedo();
}

// ---- Attachment -----------------------------------------------------------------------------------

void TRovodErProc::ResetToOwnBitmap() {
    // The assignment frees the former own image, which fIEBitmap may still point at, so the
    // pointer is renewed at once. A borrowed image is merely let go.
    fOwnBitmap = std::make_unique<TIEBitmap>();
    fIEBitmap = fOwnBitmap.get();
}

void TRovodErProc::FreeOwnBitmap() {
    // Compared before the reset: only a pointer to the own image is cleared, a borrowed one
    // survives.
    if (fOwnBitmap != nullptr && fIEBitmap == fOwnBitmap.get()) fIEBitmap = nullptr;
    fOwnBitmap.reset();
}

void TRovodErProc::UnregisterViewHandler() {
    // Handle 0 means nothing is registered, so repeated calls do nothing.
    if (fRovodErView != nullptr && fRovodErViewBitmapChangeHandle != 0)
        fRovodErView->RemoveBitmapChangeEvent(fRovodErViewBitmapChangeHandle);
    fRovodErViewBitmapChangeHandle = 0;
}

void TRovodErProc::ForgetControls() {
    // Must run before fRovodErView is cleared, because the handler is removed through that
    // pointer.
    UnregisterViewHandler();
    if (fRovodErView != nullptr) fRovodErView->RemoveFreeNotification(this);
    if (fTImage != nullptr) fTImage->RemoveFreeNotification(this);
    fRovodErView = nullptr;
    fTImage = nullptr;
}

// A nullptr is ignored while a control is attached, so that the component keeps following it.
void TRovodErProc::SetAttachedIEBitmap(TIEBitmap* Value) {
    if (Value == nullptr && (fRovodErView != nullptr || fTImage != nullptr)) return;
    ForgetControls();
    fBitmap = nullptr;
    FreeOwnBitmap();
    fIEBitmap = Value;
}

void TRovodErProc::SetAttachedBitmap(platform::TBitmap* Value) {
    if (Value == nullptr && (fRovodErView != nullptr || fTImage != nullptr)) return;
    // Wrapping replaces the pixels of the current image: never those of a view's own image.
    if (fIEBitmap == nullptr || (fRovodErView != nullptr && fOwnBitmap == nullptr)) ResetToOwnBitmap();
    // Comes after the test above, which needs fRovodErView to tell a view's image from others.
    ForgetControls();
    fBitmap = Value;
    // An image borrowed through SetAttachedIEBitmap is not replaced: it becomes the wrapper
    // itself.
    fIEBitmap->EncapsulateTBitmap(Value, true);
}

void TRovodErProc::SetAttachedRovodEr(TIEView* Value) {
    // Read now, since ForgetControls clears the pointer.
    const bool hadView = fRovodErView != nullptr;
    ForgetControls();
    if (Value == nullptr) {
        // The bitmap taken from a view is not ours to keep using.
        if (hadView) fBitmap = nullptr;
        ResetToOwnBitmap();
        return;
    }
    fRovodErView = Value;
    // Reads fRovodErView, so the pointer has to be set first.
    TakeViewBitmap();
    Value->FreeNotification(this);
    // The handle is kept so that the handler can be removed before the view or this component
    // goes.
    fRovodErViewBitmapChangeHandle =
        Value->RegisterBitmapChangeEvent([this](void* Sender, bool destroying) { OnViewBitmapChange(Sender, destroying); });
}

void TRovodErProc::TakeViewBitmap() {
    // An own image left from an earlier wrap is dropped first. A null fOwnBitmap beside an
    // attached view then marks fIEBitmap as the view's, which the attach methods test before
    // wrapping.
    FreeOwnBitmap();
    fIEBitmap = fRovodErView->GetIEBitmap();
    if (fIEBitmap != nullptr) {
        fBitmap = nullptr;
        return;
    }
    // A view without a TIEBitmap offers its system bitmap, which a fresh own image wraps.
    fBitmap = fRovodErView->GetBitmap();
    ResetToOwnBitmap();
    fIEBitmap->EncapsulateTBitmap(fBitmap, true);
}

// The view replaced its image: take the new one the same way as when attaching.
void TRovodErProc::OnViewBitmapChange(void*, bool destroying) {
    if (fRovodErView == nullptr) return;
    if (destroying) {
        // A dying view takes the same path as a free notification: it is forgotten and an own
        // empty image takes over.
        Notification(fRovodErView);
        return;
    }
    TakeViewBitmap();
}

void TRovodErProc::SetAttachedTImage(TIEImageControl* Value) {
    // ForgetControls is not used here because the ownership test further down still needs
    // fRovodErView; the handler can go already.
    UnregisterViewHandler();
    if (fTImage != nullptr) fTImage->RemoveFreeNotification(this);
    fTImage = Value;
    if (Value == nullptr) {
        if (fIEBitmap != nullptr) fIEBitmap->FreeImage(true);
        fBitmap = nullptr;
        return;
    }
    // Wrapping replaces the pixels of the current image: never those of a view's own image.
    if (fIEBitmap == nullptr || (fRovodErView != nullptr && fOwnBitmap == nullptr)) ResetToOwnBitmap();
    if (fRovodErView != nullptr) fRovodErView->RemoveFreeNotification(this);
    fRovodErView = nullptr;
    fBitmap = Value->GetPictureBitmap();
    fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    Value->FreeNotification(this);
}

void TRovodErProc::Notification(TIEControl* AComponent) {
    if (AComponent == nullptr) return;
    if (AComponent == fRovodErView) {
        // Needs the view pointer, so it runs before the pointer is cleared.
        UnregisterViewHandler();
        fRovodErView = nullptr;
        fBitmap = nullptr;
        ResetToOwnBitmap();
    } else if (AComponent == fTImage) {
        fTImage = nullptr;
        // Only the pixels are released; the TIEBitmap object stays attached for later use.
        if (fIEBitmap != nullptr) fIEBitmap->FreeImage(true);
        fBitmap = nullptr;
    }
}

platform::TColor TRovodErProc::GetBackground() const {
    // While a view is attached fBackground is neither read nor written, so the component's former
    // colour returns after detaching.
    return fRovodErView != nullptr ? fRovodErView->GetBackground() : fBackground;
}

void TRovodErProc::SetBackground(platform::TColor Value) {
    if (fRovodErView != nullptr) fRovodErView->SetBackground(Value);
    else fBackground = Value;
}

int32_t TRovodErProc::GetDpiX() const {
    return fRovodErView != nullptr ? fRovodErView->GetDpiX() : GlobalSettingsInstance()->DefaultDPIX;
}

int32_t TRovodErProc::GetDpiY() const {
    return fRovodErView != nullptr ? fRovodErView->GetDpiY() : GlobalSettingsInstance()->DefaultDPIY;
}

// ---- Operation frame ------------------------------------------------------------------------------

bool TRovodErProc::CheckBitmapFormat(TIEPixelFormatSet AllowedFormats) {
    if (fIEBitmap == nullptr) return false;
    // Wrapped again before each check, so the format is judged on the system bitmap as it is now.
    if (fBitmap != nullptr) fIEBitmap->EncapsulateTBitmap(fBitmap, false);
    return fIEBitmap->CheckFormat(AllowedFormats, fAutoConvertFormat);
}

bool TRovodErProc::GetReSel(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const TIEPoint*& PolySel,
                            int32_t& PolySelCount, TIEMask*& mask) {
    if (fBitmap != nullptr && fIEBitmap != nullptr) fIEBitmap->EncapsulateTBitmap(fBitmap, false);
    PolySel = nullptr;
    PolySelCount = 0;
    mask = nullptr;
    // The whole image is set up first, so both early returns below leave a valid rectangle.
    x1 = 0;
    y1 = 0;
    x2 = fIEBitmap != nullptr ? fIEBitmap->GetWidth() : 0;
    y2 = fIEBitmap != nullptr ? fIEBitmap->GetHeight() : 0;
    // The cast gives nullptr for a missing view as well as for one without layers.
    auto* view = dynamic_cast<TIELayeredView*>(fRovodErView);
    if (view == nullptr) return false;
    // Handed out even when false is returned next, so callers must test the mask itself and not
    // rely on the result.
    mask = view->SelectionMask();
    if (!view->HasSelection()) return false;
    if (mask != nullptr && !mask->IsEmpty()) {
        x1 = mask->X1();
        y1 = mask->Y1();
        // The mask's X2 and Y2 are inclusive: columns 10 to 19 give x1 = 10 and x2 = 20.
        x2 = mask->X2() + 1;
        y2 = mask->Y2() + 1;
    }
    PolySel = view->SelectionPolygon(PolySelCount);
    return true;
}

bool TRovodErProc::BeginFrame(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                              const std::string* OpName, bool CopyAlpha, TIEBitmap*& ProcBitmap, TIEMask*& mask) {
    ProcBitmap = nullptr;
    mask = nullptr;
    // Taken before any format conversion, so that undo brings the former format back.
    if (OpName != nullptr && fAutoUndo) SaveUndoCaptioned(*OpName, TIEUndoSource::ieuImage);
    if (!CheckBitmapFormat(allowedFormats)) return false;
    const TIEPoint* poly = nullptr;
    int32_t polyCount = 0;
    // The result is ignored: the mask alone decides between working in place and on a copy.
    GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
    if (mask == nullptr || mask->IsEmpty()) {
        ProcBitmap = fIEBitmap;
        return true;
    }
    // Both ends count: columns 10 to 19 make a width of 10.
    const int32_t w = mask->X2() - mask->X1() + 1;
    const int32_t h = mask->Y2() - mask->Y1() + 1;
    auto work = std::make_unique<TIEBitmap>();
    // On failure the copy frees itself and no frame is open, but an undo entry saved above
    // remains.
    if (!work->Allocate(w, h, fIEBitmap->GetPixelFormat())) return false;
    fIEBitmap->CopyPaletteTo(work.get());
    fIEBitmap->CopyRectTo(work.get(), mask->X1(), mask->Y1(), 0, 0, w, h);
    if (CopyAlpha && fIEBitmap->HasAlphaChannel())
        fIEBitmap->AlphaChannelOpt()->CopyRectTo(work->GetAlphaChannel(), mask->X1(), mask->Y1(), 0, 0, w, h);
    // The rectangle now counts from the copy's corner while the mask keeps image coordinates: with
    // X1() = 10, image column 12 is column 2 of the copy.
    x1 = 0;
    y1 = 0;
    x2 = w;
    y2 = h;
    // Replaces any earlier copy, so opening a second frame with a selection invalidates the
    // ProcBitmap of the first.
    fWorkBitmap = std::move(work);
    ProcBitmap = fWorkBitmap.get();
    return true;
}

bool TRovodErProc::BeginImageProcessing(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                        int32_t& y2, const std::string& OpName, TIEBitmap*& ProcBitmap,
                                        TIEMask*& mask) {
    return BeginFrame(allowedFormats, x1, y1, x2, y2, &OpName, true, ProcBitmap, mask);
}

void TRovodErProc::EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* mask) {
    // Without a selection ProcBitmap is the image itself and its pixels are already in place.
    if (ProcBitmap != nullptr && ProcBitmap != fIEBitmap) {
        if (mask != nullptr) {
            mask->CopyIEBitmap(fIEBitmap, ProcBitmap, false, true, false);
            TIEBitmap* alpha = ProcBitmap->AlphaChannelOpt();
            // Alpha is written back only when the copy has a channel not marked full; otherwise
            // the image keeps its own.
            if (alpha != nullptr && !alpha->GetFull()) mask->CopyIEBitmapAlpha(fIEBitmap, ProcBitmap, false, true);
        }
        // Freed only after the write-back; the caller's ProcBitmap must not be used from here on.
        if (ProcBitmap == fWorkBitmap.get()) fWorkBitmap.reset();
    }
    Update();
}

bool TRovodErProc::BeginImageAnalysis(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                      int32_t& y2, TIEBitmap*& ProcBitmap, TIEMask*& mask) {
    // The null caption is what suppresses the undo entry.
    return BeginFrame(allowedFormats, x1, y1, x2, y2, nullptr, false, ProcBitmap, mask);
}

void TRovodErProc::EndImageAnalysis(TIEBitmap* ProcBitmap) {
    // Nothing is written back, and an image used in place is left alone.
    if (ProcBitmap != nullptr && ProcBitmap != fIEBitmap && ProcBitmap == fWorkBitmap.get()) fWorkBitmap.reset();
}

void TRovodErProc::Update() {
    // While a system bitmap is wrapped, alpha that an operation added does not stay on the image.
    if (fBitmap != nullptr && fIEBitmap != nullptr) fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    if (fRovodErView != nullptr) {
        fRovodErView->Update();
        fRovodErView->ImageChange();
    }
}

void TRovodErProc::NotifyFinishWork() {
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

// ---- Fill -----------------------------------------------------------------------------------------

void TRovodErProc::Fill(TRGB FillColor) {
    char caption[48];
    // The longest caption, "Fill (255, 255, 255)", takes 21 bytes with its terminator, so 48
    // suffice.
    std::snprintf(caption, sizeof caption, "Fill (%d, %d, %d)", FillColor.r, FillColor.g, FillColor.b);
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* proc = nullptr;
    TIEMask* mask = nullptr;
    // The empty set accepts every pixel format, so nothing is converted. When the frame does not
    // open, no finish notification is sent.
    if (!BeginImageProcessing({}, x1, y1, x2, y2, caption, proc, mask)) return;
    IEFillRectRGB(proc, x1, y1, x2, y2, FillColor, OnProgress, this);
    EndImageProcessing(proc, mask);
    NotifyFinishWork();
}

// Resolved before the frame opens, so the caption shows the real channels: colour number 0xFF
// gives "Fill (255, 0, 0)".
void TRovodErProc::Fill(platform::TColor FillColor) { Fill(IETColorToRGB(FillColor)); }

} // namespace imaging
