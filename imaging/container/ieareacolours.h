#pragma once
// The colours that cover areas of a true-colour picture: the flat colours of a chart, a logo or a
// drawing, as against the colours its edges blend from them. A reduced palette keeps these exactly:
// a quantizer left to itself puts two close flat colours (and the edges between them) into one box
// and gives all of them their mean, so that neither flat colour survives.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace imaging {

class TIEBitmap;

// The colours of an ie24RGB picture that a palette of NCol (1..256) entries keeps, most covering
// first. A colour covers a pixel where that pixel's four neighbours (those inside the picture) have
// its colour too; a colour counts when it covers at least a 64th of a palette entry's share of the
// picture (and at least 4 pixels), so that the odd pixels a photo repeats keep no entry. When more
// colours count than NCol, the most covering take half the palette and the other colours the rest;
// else the pixels far from all of them (a white grid's lines between dark cells; not the edges
// that blend close colours) keep up to three times their share of the NCol entries: pairs of close colours
// share an entry first, as many as the room asks (their mean, within kFlatAreaLevels of each, so
// that their areas are still drawn flat), then the least covering colours give way to them.
// StoodFor (when set) receives the picture's colours that a kept colour stands in for (the pairs'
// own): their pixels are served as the kept colours' are.
// Shown (an 8-bit picture of the same size, or nil): only the pixels where it is 255 are the picture;
// the others cover nothing, part no area from its neighbours and take no share (a frame on a wide
// transparent screen keeps the colours of its areas as it would alone).
// Empty for another pixel format.
// GoOn (when set) is asked after each row with the part of the pass done (0 to 1): false ends the pass,
// whose result is then of no use (a caller that stops: a picture of hundreds of megapixels takes a
// good part of a second).
std::vector<TRGB> IEAreaColours(TIEBitmap& Picture, int32_t NCol, TIEBitmap* Shown = nullptr,
                                const std::function<bool(double Done)>& GoOn = nullptr,
                                std::vector<TRGB>* StoodFor = nullptr);

// The pixels of an ie24RGB picture whose colour is none of Kept (and that show, by Shown as above), as
// an ie24RGB picture of the picture's width (the last row filled up with the first of them again); nil
// when there are none. A picture of more than MostPixels pixels is sampled every k-th pixel, so that
// it gives at most MostPixels: what a palette is made from needs no more. GoOn as for IEAreaColours.
std::unique_ptr<TIEBitmap> IEPixelsBesides(TIEBitmap& Picture, const std::vector<TRGB>& Kept, TIEBitmap* Shown = nullptr,
                                           int64_t MostPixels = INT64_MAX,
                                           const std::function<bool(double Done)>& GoOn = nullptr);

} // namespace imaging
