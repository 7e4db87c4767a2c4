#pragma once
// The frames of a scaled animation as the regions where each changes what is shown. Every frame is
// given as the copy must show it after the frames before (the source's frame composed on its
// screen, then scaled), by the parts where it differs from the frame before; each is written back as
// the smallest rectangle holding what it changes, the pixels it leaves as they were transparent, and
// a disposal that leaves the screen for the next frame. Where the next frame shows wherever this one
// does: none, or the screen as it was before the frame (restore previous) when the next frame
// differs far less from that (a dot that moves on). Else the background, cleared; or restored, where
// the screen before was transparent wherever the next frame is and what the frame changes lies apart
// from where the next frame shows nothing: clearing the rectangle around both would take what lies
// between them, which the next frame would draw again. Scaling each stored region alone
// would blur its edges with transparency and leave what the source's disposal cleared or restored at
// another scale behind it. The work of a frame is in step with the parts given and the rectangle
// written (at the copy's scale), not with the screen.
#include "app/copyresize/screenpart.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/ierectset.h"
#include "imaging/io/params/iogifparams.h"
#include "platform/rtl/geometry.h"

#include <cstdint>
#include <functional>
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
    // Beat, when set, is told every Mi pixels of the work on a frame how far the call has come, in
    // percent: the first frame of a vast screen costs seconds. It may raise to end the work.
    // Largest: the largest screen the frames will give, when known: the screen is kept that large
    // from the first frame, so that a frame that widens it costs what it changes, not the screen.
    explicit TAnimationRegions(std::function<void(int32_t Percent)> Beat = {}, platform::TSize Largest = {});

    // The next frame as shown on a screen of Screen: the frame before but within the areas of Parts
    // (which do not overlap), whose pixels they hold (each its area's size, any pixel format; alpha
    // from 128 on is shown, below it the screen is transparent). The first frame is transparent
    // outside its parts. A screen larger than the one before widens it, anchored at its top left, the
    // new part transparent but within the parts. Gives the frame before it, whose disposal this one
    // decides; none for the first.
    std::optional<TRegionFrame> Add(platform::TSize Screen, std::vector<TScreenPart>& Parts);
    // The last frame given, with Disposal (what the source does with its last frame: nothing of
    // it shows before the animation starts again); none when there was none.
    std::optional<TRegionFrame> Finish(imaging::TIEGIFAction Disposal);

private:
    void Widen(std::vector<uint32_t>& Pixels, int32_t Width, int32_t Height);
    imaging::TIERectSet Changed();  // where fShown differs from fBefore
    TRegionFrame Region(const platform::TRect& Area, imaging::TIEGIFAction Disposal);
    std::vector<uint32_t> Packed(imaging::TIEBitmap& Part);
    // The work of the call begun: about Pixels pixels gone through; Did tells Beat of those done.
    void Begin(int64_t Pixels);
    void Did(int64_t Pixels);

    std::function<void(int32_t)> fBeat;
    int64_t fWork = 0, fDone = 0, fNextBeat = 0;

    // Pixels as 0 (transparent) or 0xFF000000 | red << 16 | green << 8 | blue.
    int32_t fWidth = 0, fHeight = 0;
    platform::TSize fLargest;
    std::vector<uint32_t> fBefore;  // the screen as the copy shows it when the pending frame comes
    std::vector<uint32_t> fShown;   // the frame given last, not written yet
    imaging::TIERectSet fDiffers;   // the parts where fShown may differ from fBefore
    bool fHasPending = false;
};

} // namespace app
