#pragma once
// The frames of a scaled animation as the regions where each changes what is shown. Every frame is
// given whole, as the copy must show it after the frames before (the source's frame composed on its
// screen, then scaled); each is written back as the smallest rectangle holding what it changes, the
// pixels it leaves as they were transparent, and a disposal that clears the screen where the next
// frame shows nothing. Scaling each stored region alone would blur its edges with transparency and
// leave what the source's disposal cleared or restored at another scale behind it.
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/iogifparams.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace app {

struct TRegionFrame {
    // ie24RGB; an alpha channel with 0 on the pixels that stay as shown.
    std::unique_ptr<imaging::TIEBitmap> Bitmap = std::make_unique<imaging::TIEBitmap>();
    int32_t Left = 0, Top = 0;
    imaging::TIEGIFAction Disposal = imaging::TIEGIFAction::ioGIF_DontRemove;
};

class TAnimationRegions {
public:
    // The next frame as shown on the screen (any pixel format; alpha from 128 on is shown, below it
    // the screen is transparent). A frame larger than the ones before widens the screen, anchored at
    // its top left. Gives the frame before it, whose disposal this one decides; none for the first.
    std::optional<TRegionFrame> Add(imaging::TIEBitmap& Shown);
    // The last frame given, with Disposal (what the source does with its last frame: nothing of
    // it shows before the animation starts again); none when there was none.
    std::optional<TRegionFrame> Finish(imaging::TIEGIFAction Disposal);

private:
    struct TRect {
        int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // Right and Bottom past the last pixel
        bool Empty() const { return Right <= Left || Bottom <= Top; }
        void Add(int32_t X, int32_t Y);
        void Add(const TRect& Other);
    };

    void Widen(std::vector<uint32_t>& Pixels, int32_t Width, int32_t Height) const;
    TRect Changed() const;  // where fPending differs from fBefore
    TRegionFrame Region(const TRect& Area, imaging::TIEGIFAction Disposal) const;

    // Pixels as 0 (transparent) or 0xFF000000 | red << 16 | green << 8 | blue.
    int32_t fWidth = 0, fHeight = 0;
    std::vector<uint32_t> fBefore;   // the screen as the pending frame finds it
    std::vector<uint32_t> fPending;  // the frame given last, not written yet
    bool fHasPending = false;
};

} // namespace app
