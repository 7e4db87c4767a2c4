// The controls a TRovodErIO can be attached to: an image view, whose image becomes the target and
// which is told of the loaded picture's resolution and asked to repaint, and an image control
// whose system bitmap the target wraps.
#include "imaging/io/ieio.h"

#include "imaging/container/iebitmap.h"

namespace imaging {

void TRovodErIO::DetachControls() {
    if (fRovodErView != nullptr) {
        if (fRovodErViewBitmapChangeHandle != 0) fRovodErView->RemoveBitmapChangeEvent(fRovodErViewBitmapChangeHandle);
        fRovodErView->RemoveFreeNotification(this);
    }
    if (fTImage != nullptr) fTImage->RemoveFreeNotification(this);
    fRovodErViewBitmapChangeHandle = 0;
    fRovodErView = nullptr;
    fTImage = nullptr;
}

void TRovodErIO::SetAttachedRovodEr(TIEView* Value) {
    DetachControls();
    if (Value == nullptr) {
        UseOwnBitmap();  // the view's image is not ours to keep using
        return;
    }
    fRovodErView = Value;
    TakeViewBitmap();
    Value->FreeNotification(this);
    fRovodErViewBitmapChangeHandle = Value->RegisterBitmapChangeEvent(
        [this](void* Sender, bool Destroying) { ViewBitmapChanged(Sender, Destroying); });
}

void TRovodErIO::TakeViewBitmap() {
    if (TIEBitmap* image = fRovodErView->GetIEBitmap()) {
        UseIEBitmap(image);
        return;
    }
    // A view holding a system bitmap: an own image wraps it.
    platform::TBitmap* system = fRovodErView->GetBitmap();
    UseOwnBitmap();
    fBitmap = system;
    if (system != nullptr) fIEBitmap->EncapsulateTBitmap(system, true);
}

void TRovodErIO::ViewBitmapChanged(void*, bool Destroying) {
    if (fRovodErView == nullptr) return;
    if (Destroying) {
        Notification(fRovodErView);
        return;
    }
    TakeViewBitmap();
    fParams->SetDpiX(fRovodErView->GetDpiX());
    fParams->SetDpiY(fRovodErView->GetDpiY());
}

void TRovodErIO::SetAttachedTImage(TIEImageControl* Value) {
    const bool controlImage = fRovodErView != nullptr || fTImage != nullptr;
    DetachControls();
    if (Value == nullptr) {
        // A control's image is not ours to keep using; our own or the caller's loses its pixels.
        if (controlImage || fIEBitmapCreated) UseOwnBitmap();
        else if (fIEBitmap != nullptr) fIEBitmap->FreeImage(true);
        return;
    }
    fTImage = Value;
    UseOwnBitmap();  // a caller's or a view's image never becomes a view of the control's bitmap
    fBitmap = Value->GetPictureBitmap();
    if (fBitmap != nullptr) fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    Value->FreeNotification(this);
}

// The control's image goes with it: the component works on an own empty image from then on.
void TRovodErIO::Notification(TIEControl* AComponent) {
    if (AComponent == nullptr || (AComponent != fRovodErView && AComponent != fTImage)) return;
    DetachControls();
    UseOwnBitmap();
}

platform::TColor TRovodErIO::GetBackground() const {
    return fRovodErView != nullptr ? fRovodErView->GetBackground() : fBackground;
}

void TRovodErIO::SetBackground(platform::TColor Value) {
    if (fRovodErView == nullptr) {
        fBackground = Value;
        return;
    }
    if (!fChangeBackground || fRovodErView->IsMultiImageView()) return;
    WithView([Value](TIEView& View) { View.SetBackground(Value); });
}

void TRovodErIO::Update() {
    if (fBitmap != nullptr && fIEBitmap != nullptr) fIEBitmap->RemoveAlphaChannel(false);
    WithView([](TIEView& View) {
        View.Update();
        View.ImageChange();
    });
}

void TRovodErIO::UpdateViewDPI() {
    const int32_t dpiX = fParams->DpiX(), dpiY = fParams->DpiY();
    WithView([dpiX, dpiY](TIEView& View) { View.SetDpi(dpiX, dpiY); });
}

void TRovodErIO::ParamsDpiXChanged(int32_t Value) {
    WithView([Value](TIEView& View) { View.SetDpi(Value, View.GetDpiY()); });
}

void TRovodErIO::ParamsDpiYChanged(int32_t Value) {
    WithView([Value](TIEView& View) { View.SetDpi(View.GetDpiX(), Value); });
}

} // namespace imaging
