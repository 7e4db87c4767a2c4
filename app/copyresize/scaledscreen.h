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
// of its own would move). The copy's screen grows a pixel only now and then: until it does, the
// copy shows the screen as it stood when it last grew (its edge), and the filter finds, past that
// edge, the edge's own pixels again, never the background a later widening will show there (a dark
// or pale line along the copy's edge). A growth makes again the pixels whose filter reaches past
// the old edge, a strip of the copy apart from what the frame draws: a frame that draws a row
// across the screen and widens it costs the row and the strip, not the rectangle around both.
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
    // strip by which Target grew with the pixels whose filter read past its old edge. Each part has
    // its pixels (ie24RGB with an alpha channel) as the largest screen, as Frames gives it
    // (TGIFFrameReader::Part) within the edge and the edge's pixels repeated past it, scaled to
    // Scaled by ScaleByWhatShows holds them. The making and scaling of a whole screen report as the copy's
    // scaling (ReportCopyScaled). Raises when a stop is asked of the thread's reads
    // (LeaveWhenStopAsked) or memory runs out.
    void Scale(platform::TSize Target, std::vector<TScreenPart>& Parts);

    // The source pixels read for scaling by every screen so far, the program's whole run (a test
    // sees what a frame costs).
    static int64_t SourcePixelsScaled();

private:
    imaging::TGIFFrameReader& fFrames;
    const imaging::TResampleFilter fFilter;
    // The screen the copy shows (fEdge), the largest one's side where there is none.
    platform::TSize Edge() const;
    // Source pixels Reads (of the largest screen) into Bitmap, those past the edge the pixels of the
    // edge nearest them. False as TGIFFrameReader::Part.
    bool EdgePart(const platform::TRect& Reads, imaging::TIEBitmap& Bitmap, imaging::TProgressRec* Progress = nullptr) const;

    std::unique_ptr<imaging::TIEResamplePart> fScale;  // the largest screen to Scaled; none without frames
    platform::TSize fShown;                            // the Target of the frame before
    platform::TSize fEdge;  // the screen when Target last grew, each side (0: not yet, or a screen without pixels)
};

} // namespace app
