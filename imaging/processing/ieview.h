#pragma once
// What the processing and I/O components need of the controls they can be attached to: an image view (the
// viewer's widget implements it), its layered and vector descendants, and a plain image control
// that shows a system bitmap. The image library only sees these abstract classes.
//
// A control that goes away calls Notification on every component that asked for FreeNotification,
// so that no component keeps a pointer into it; a component may cancel its notification (and its
// bitmap-change handler) from inside that call.
#include <array>
#include <cstdint>
#include <functional>

#include "imaging/container/iebase.h"
#include "platform/graphics/color.h"

namespace platform {
class TBitmap;
class TStream;
} // namespace platform

namespace imaging {

class TIEBitmap;
class TIEMask;
class TRovodErProc;

class TIEControl;

// A component that attaches to controls (the processing and the I/O component): it is told when an
// attached control goes away.
class TIEControlUser {
public:
    virtual void Notification(TIEControl* AComponent) = 0;

protected:
    ~TIEControlUser() = default;
};

// Base of every control a component can be attached to.
class TIEControl {
public:
    virtual ~TIEControl() = default;

    // User->Notification(this) is to be called when the control is destroyed.
    virtual void FreeNotification(TIEControlUser* User) = 0;
    virtual void RemoveFreeNotification(TIEControlUser* User) = 0;
};

// An image view.
class TIEView : public TIEControl {
public:
    // Called whenever the view replaces its bitmap, and with destroying true when it goes away
    // (before the free notifications). A handler may remove itself, or be removed, during the call.
    using TBitmapChangeEvent = std::function<void(void* Sender, bool destroying)>;
    using TBitmapChangeHandle = int64_t;  // 0 is never a valid handle

    virtual TBitmapChangeHandle RegisterBitmapChangeEvent(TBitmapChangeEvent Callback) = 0;
    virtual void RemoveBitmapChangeEvent(TBitmapChangeHandle Handle) = 0;

    // The image the view shows: its own TIEBitmap, or nullptr when it holds a system bitmap, which
    // GetBitmap returns.
    virtual TIEBitmap* GetIEBitmap() = 0;
    virtual platform::TBitmap* GetBitmap() = 0;

    // Repaint after a change of the pixels.
    virtual void Update() = 0;
    virtual void ImageChange() = 0;
    // Repaint only the screen square centred on bitmap pixel (x, y) whose half side is HalfSide
    // bitmap pixels at the view's zoom; a view that cannot repaint a part repaints everything.
    virtual void UpdateAround(int32_t x, int32_t y, int32_t HalfSide) {
        (void)x, (void)y, (void)HalfSide;
        Update();
    }

    virtual platform::TColor GetBackground() = 0;
    virtual void SetBackground(platform::TColor Value) = 0;

    // Resolution of the shown image in dots per inch.
    virtual int32_t GetDpiX() = 0;
    virtual int32_t GetDpiY() = 0;
    // Takes the resolution of a loaded image (both at once, the view's updates held meanwhile); a
    // view that keeps no resolution of its own ignores it.
    virtual void SetDpi(int32_t DpiX, int32_t DpiY) { (void)DpiX, (void)DpiY; }
    // A view of several images: the I/O component never changes its background.
    virtual bool IsMultiImageView() { return false; }
};

// A view with layers and a selection.
class TIELayeredView : public TIEView {
public:
    using TLayerIdentifier = std::array<uint8_t, 16>;

    // The selection mask (present even when nothing is selected) and whether a selection exists.
    virtual TIEMask* SelectionMask() = 0;
    virtual bool HasSelection() = 0;
    // The points of a polygonal selection (nullptr and 0 when there are none).
    virtual const TIEPoint* SelectionPolygon(int32_t& Count) = 0;
    virtual void SaveSelectionToStream(platform::TStream& Stream) = 0;
    // With MoveToAdapt a selection saved for another image size is moved to fit.
    virtual void LoadSelectionFromStream(platform::TStream& Stream, bool MoveToAdapt) = 0;

    virtual int32_t GetLayersCurrent() = 0;
    virtual int32_t GetLayersCount() = 0;
    virtual TIEBitmap* LayerBitmap(int32_t Layer) = 0;
    virtual TLayerIdentifier LayerIdentifier(int32_t Layer) = 0;
    // One layer's record: its 32-bit length (the whole record, length included), its 16-byte
    // identifier, then the view's own data; the pixels only with SaveBitmap.
    virtual void LayerSaveInfo(int32_t Layer, platform::TStream& Stream, bool SaveBitmap) = 0;
    virtual void LayerLoadInfo(int32_t Layer, platform::TStream& Stream) = 0;
    // Every layer with its pixels.
    virtual void LayersSaveToStream(platform::TStream& Stream, int32_t CompressionFormat) = 0;
    virtual void LayersLoadFromStream(platform::TStream& Stream) = 0;
};

// A view holding vector objects over its image.
class TIEVectorView : public TIEView {
public:
    // Objects only (hobj -3 means every object).
    virtual void SaveToStreamIEV(platform::TStream& Stream, int32_t hobj) = 0;
    virtual void LoadFromStreamIEV(platform::TStream& Stream, bool AppendObjects) = 0;
    // Objects and image.
    virtual void SaveToStreamAll(platform::TStream& Stream, int32_t ImageCompression) = 0;
    virtual void LoadFromStreamAll(platform::TStream& Stream) = 0;
};

// A plain control that shows a system bitmap.
class TIEImageControl : public TIEControl {
public:
    virtual platform::TBitmap* GetPictureBitmap() = 0;
};

} // namespace imaging
