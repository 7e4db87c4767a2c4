// Transition bitmaps: both pictures brought to one 24-bit size on the background, then the
// slide show's own transition engine gives the frames.
#include <algorithm>
#include <memory>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iefit.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieresample.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/transitionengine.h"
#include "platform/rtl/rtlerrors.h"

namespace imaging {

namespace {

// Bitmap made 24-bit of Width x Height: as it is when it already has that size (and is not
// 1-bit), else its picture fitted, centred, on Background.
void BringToSize(platform::TBitmap& Bitmap, int32_t Width, int32_t Height, bool StretchSmall, TRGB Background,
                 TResampleFilter Filter) {
    // A bitmap that already fits only changes its pixel format, so its pixels are not resampled.
    if (Bitmap.Width() == Width && Bitmap.Height() == Height && Bitmap.PixelFormat() != platform::TPixelFormat::pf1bit) {
        Bitmap.SetPixelFormat(platform::TPixelFormat::pf24bit);
        return;
    }
    TIEBitmap picture;
    picture.CopyFromTBitmap(&Bitmap);
    if (picture.GetPixelFormat() != TIEPixelFormat::ie24RGB) picture.SetPixelFormat(TIEPixelFormat::ie24RGB);
    TIEBitmap result(Width, Height, TIEPixelFormat::ie24RGB);
    // The ground is laid on the whole result first, because the picture may cover only the part
    // inside the fitted rectangle; what it leaves free stays Background.
    for (int32_t y = 0; y < Height; ++y) std::fill_n(reinterpret_cast<TRGB*>(result.GetScanLine(y)), Width, Background);
    const TRect r = IEFitRect(picture.GetWidth(), picture.GetHeight(), Width, Height, 0, 0, StretchSmall, true, true,
                              true, 0, false);
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    // An empty fitted rectangle draws nothing, and the result stays plain background.
    if (w > 0 && h > 0) {
        if (w != picture.GetWidth() || h != picture.GetHeight()) {
            TIEBitmap scaled(w, h, TIEPixelFormat::ie24RGB);
            IEResampleTo(&picture, &scaled, Filter, nullptr, nullptr);
            // The format is tested again after resampling, so that the copy below runs between two
            // ie24RGB bitmaps.
            if (scaled.GetPixelFormat() != TIEPixelFormat::ie24RGB) scaled.SetPixelFormat(TIEPixelFormat::ie24RGB);
            scaled.CopyRectTo(&result, 0, 0, r.Left, r.Top, w, h);
        } else {
            picture.CopyRectTo(&result, 0, 0, r.Left, r.Top, w, h);
        }
    }
    // The result replaces the contents of the caller's own bitmap: a caller who still needs the
    // original picture must keep a copy.
    result.CopyToTBitmap(&Bitmap);
    Bitmap.SetPixelFormat(platform::TPixelFormat::pf24bit);
}

} // namespace

// The two empty rectangles stand for the whole picture in a pan and zoom; small pictures are not
// stretched and the timing is linear.
void TRovodErProc::PrepareTransitionBitmaps(platform::TBitmap* StartBitmap, platform::TBitmap* EndBitmap,
                                            int32_t Effect, int32_t iWidth, int32_t iHeight,
                                            platform::TColor BackgroundColor, TResampleFilter ResamplingFilter) {
    PrepareTransitionBitmapsEx(StartBitmap, EndBitmap, Effect, TRect{}, TRect{}, true, iWidth, iHeight, false,
                               BackgroundColor, ResamplingFilter, platform::TIETransitionTiming::iettLinear);
}

// Sets up the engine that CreateTransitionBitmap draws its frames from. Timing and background are
// set first and Prepare comes last, once the pictures have their common size. The bitmaps are
// changed in place, except that a pan and zoom leaves EndBitmap alone, though it must still not be
// null.
void TRovodErProc::PrepareTransitionBitmapsEx(platform::TBitmap* StartBitmap, platform::TBitmap* EndBitmap,
                                              int32_t Effect, const TRect& StartRect, const TRect& EndRect,
                                              bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                                              bool bStretchSmall, platform::TColor BackgroundColor,
                                              TResampleFilter ResamplingFilter, platform::TIETransitionTiming Timing) {
    // A null bitmap returns before the engine is touched, so an earlier preparation stays as it
    // was.
    if (StartBitmap == nullptr || EndBitmap == nullptr) return;
    // The engine is made at the first preparation and reused by later ones, which is why timing
    // and background are set anew at each call.
    if (!fTransition) fTransition = std::make_shared<platform::TTransitionEngine>();
    fTransition->SetTiming(Timing);
    // kTransitionBackground is a marker for the component's own background colour; the resolved
    // colour goes both to the engine and to the bars that BringToSize leaves.
    const platform::TColor backgroundColor =
        BackgroundColor == kTransitionBackground ? GetBackground() : BackgroundColor;
    fTransition->SetBackground(backgroundColor);
    const TRGB background = IETColorToRGB(backgroundColor);
    const bool panZoom = Effect == platform::iettPanZoom;
    // One negative size replaces both: with 300 x -1 and pictures of 640 x 480 and 800 x 400 the
    // frames become 800 x 480, and the 300 is dropped. A pan and zoom takes the start picture's
    // size alone. Zero is not negative and is kept.
    if (iWidth < 0 || iHeight < 0) {
        iWidth = panZoom ? StartBitmap->Width() : std::max(StartBitmap->Width(), EndBitmap->Width());
        iHeight = panZoom ? StartBitmap->Height() : std::max(StartBitmap->Height(), EndBitmap->Height());
    }
    if (panZoom) {
        // The engine copies the full-size picture the frames move over before the start bitmap is
        // brought to size.
        const int32_t w = StartBitmap->Width(), h = StartBitmap->Height();
        // An empty or inverted rectangle becomes the whole picture. The fit to the frame's
        // proportions needs both frame sizes above zero, otherwise the rectangle is used as given.
        auto fitted = [&](const TRect& r) {
            const TRect whole{0, 0, w, h};
            const TRect given = r.Right <= r.Left || r.Bottom <= r.Top ? whole : r;
            return RectMaintainAspectRatio && iWidth > 0 && iHeight > 0 ? IEAspectCoverRect(given, iWidth, iHeight, w, h)
                                                                        : given;
        };
        fTransition->SetPanZoom(*StartBitmap, fitted(StartRect), fitted(EndRect));
        BringToSize(*StartBitmap, iWidth, iHeight, bStretchSmall, background, ResamplingFilter);
        // The start bitmap serves as both ends here, since the movement comes from the two
        // rectangles given to SetPanZoom.
        fTransition->Prepare(*StartBitmap, *StartBitmap, Effect);
        return;
    }
    BringToSize(*StartBitmap, iWidth, iHeight, bStretchSmall, background, ResamplingFilter);
    BringToSize(*EndBitmap, iWidth, iHeight, bStretchSmall, background, ResamplingFilter);
    fTransition->Prepare(*StartBitmap, *EndBitmap, Effect);
}

void TRovodErProc::CreateTransitionBitmap(float TransitionProgress, platform::TBitmap* DestBitmap) {
    // This test comes before the one for a null destination, so a call without preparation throws
    // even when DestBitmap is null.
    if (!fTransition || !fTransition->Prepared()) throw EIEException("Transition has not been prepared!");
    if (DestBitmap != nullptr) fTransition->Frame(TransitionProgress, *DestBitmap);
}

} // namespace imaging
