#pragma once
// The screen of an animation kept scaled from frame to frame. Each frame's screen is the picture a
// copy scales (ScaleByWhatShows of the screen as composed), but a frame changes only a part of it:
// the target pixels whose filter reaches a changed source pixel are made again, from the composed
// screen, and no other. A frame of one pixel on a vast screen costs a few pixels, a screen recording
// what its changes cover, and changes far apart each what it covers, not the screen between them;
// the screen is scaled whole only for the first frame and for changes that cover most of it. Every
// screen is scaled on the grid of the largest one the frames widen it to, by one factor: a frame
// that widens the screen keeps what the copy shows of the screen before it, and costs what it
// draws and the strip it adds at the copy's scale, not the whole screen (whose every pixel a scale
// of its own would move).
#include "app/copyresize/screenpart.h"

#include "imaging/codecs/gif/gif.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieresamplepart.h"
#include "platform/rtl/geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace app {

class TScaledScreen {
public:
    // Scaled: the largest screen of Frames (Screens().back()) at the copy's scale.
    TScaledScreen(imaging::TGIFFrameReader& Frames, imaging::TResampleFilter Filter, platform::TSize Scaled);

    // Once Frames has played a frame: the parts of its screen at the copy's scale, Target (within
    // Scaled, never smaller than the Target before), that the frame may have changed (none when it
    // changed nothing shown there; apart from each other, one for each place it changed), and the
    // strip by which Target grew. Each part has its pixels (ie24RGB with an alpha channel) as the
    // largest screen, as Frames gives it (TGIFFrameReader::Part), scaled to Scaled by
    // ScaleByWhatShows holds them. The making and scaling of a whole screen report as the copy's
    // scaling (ReportCopyScaled). Raises when a stop is asked of the thread's reads
    // (LeaveWhenStopAsked) or memory runs out.
    void Scale(platform::TSize Target, std::vector<TScreenPart>& Parts);

    // The source pixels read for scaling by every screen so far, the program's whole run (a test
    // sees what a frame costs).
    static int64_t SourcePixelsScaled();

private:
    imaging::TGIFFrameReader& fFrames;
    const imaging::TResampleFilter fFilter;
    std::unique_ptr<imaging::TIEResamplePart> fScale;  // the largest screen to Scaled; none without frames
    platform::TSize fShown;                            // the Target of the frame before
};

} // namespace app
