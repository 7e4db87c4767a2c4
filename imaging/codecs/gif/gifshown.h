#pragma once
// Inside the GIF codec: the frames of an animation measured against the screen the frames before
// them leave. A scaled frame is written over the rectangle where its colours change, but quantized
// many of its pixels show what the screen holds already: written as the transparent index they
// leave the screen as it is and pack into runs, and a frame cut to the pixels it changes is smaller
// still. What every frame shows stays exactly as it was.
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifencode.h"

#include <cstdint>
#include <vector>

namespace imaging {

// Frame (at GIF_XPos, GIF_YPos of IOParams, with GIF_Action and its transparency) against Shown:
// every pixel whose colour the screen shows there already becomes the transparent index, where the
// frame has one or an entry of its table no pixel takes (the lowest, which then becomes it); then,
// unless its disposal clears its rectangle, the frame is cut to the pixels it draws (one transparent
// pixel when it draws none). Then the frame is drawn onto Shown and disposed of
// (GIFDrawShown). Nothing is changed when Shown is not known. With Progress, a vast frame's steps
// report 0 to 100 every Mi pixels and ask the stop there: false when it is asked, Shown unknown.
bool GIFKeepWhatShows(TGIFEncodedFrame& Frame, TIOParamsVals& IOParams, TGIFScreenShown& Shown,
                      TProgressRec* Progress = nullptr);

// Shown once a frame of Width x Height at (Left, Top) is drawn (Indexes into Palette, rows from the
// top; Transparent the index that leaves the screen as it is, -1 for none) and disposed of by
// Disposal (TIEGIFAction: the background clears the rectangle, the previous screen restores it). A
// frame past the screen widens it. Shown becomes known; without memory it becomes unknown. With
// Progress, a vast screen's widening and drawing report every Mi pixels and ask the stop: a stop
// leaves Shown unknown.
void GIFDrawShown(TGIFScreenShown& Shown, const std::vector<uint8_t>& Indexes, int32_t Left, int32_t Top,
                  int32_t Width, int32_t Height, const std::vector<TRGB>& Palette, int32_t Transparent,
                  int32_t Disposal, TProgressRec* Progress = nullptr);

} // namespace imaging
