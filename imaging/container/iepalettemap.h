#pragma once
// The palette indexes of a true-colour picture whose colours a palette holds only in part (one a
// quantizer made for it): each pixel takes the nearest entry, and the error of a pixel that changes
// goes on to its neighbours (Floyd and Steinberg's weights, rows walked in turn from either side),
// so that shades between the entries keep their tone as a mix of the entries around them.
//
// Colours the palette holds exactly (the flat areas a quantizer keeps) stay as they are, and the
// error stops at them: a flat area never gets specks of another entry, nor passes a neighbour's
// error on. So do flat areas (a pixel whose four neighbours share its colour) whose colour an entry
// holds within kFlatAreaLevels: their small error, passed on, would gather until a far entry took a
// pixel, a speck in an area that shows one colour. For the same reason a pixel whose colour an entry
// holds within kDiffusedCloseLevels never takes an entry further than kDiffusedReach from its colour
// (it takes the near one), and passes on no more than that reach. The rows are cut into bands of
// kDiffusionBandRows, each diffused on its own, so that the indexes are the same for any number of
// threads.
#include <cstdint>
#include <functional>
#include <span>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;
class TIENearestColour;

inline constexpr int32_t kDiffusionBandRows = 64;
// How far (in levels of any channel) an entry may lie from a flat area's colour to draw it flat.
inline constexpr int32_t kFlatAreaLevels = 3;
// How near an entry lies to a pixel's colour (in levels of any channel) for the pixel to take no
// entry further than kDiffusedReach from its colour, whatever error its neighbours pass on.
inline constexpr int32_t kDiffusedCloseLevels = 8, kDiffusedReach = 24;

// Picture: ie24RGB. Shown: an 8-bit picture of the same size, or nil; pixels where it is not 255 get
// Hidden and pass no error. Palette: 1 to 256 entries. Indexes: Width x Height bytes, rows from the
// top. Bands run on the library's worker threads where the picture's rows stay mapped. GoOn (when
// set) is asked on the calling thread, which then maps bands too, once for each band mapped by
// whichever thread, with the part of the bands mapped (0 to 1, 1 for the last): false leaves the
// bands not begun as they were.
void IEMapToPalette(TIEBitmap& Picture, TIEBitmap* Shown, std::span<const TRGB> Palette, uint8_t Hidden,
                    uint8_t* Indexes, const std::function<bool(double Done)>& GoOn = nullptr);
// The same onto the palette of Nearest, whose cell lists serve every band and stay for the next
// picture mapped onto it (the frames of an animation that share a table), but for its entry Except
// (-1: none; not entry 0), which no pixel that shows takes: a table's transparent entry.
void IEMapToPalette(TIEBitmap& Picture, TIEBitmap* Shown, TIENearestColour& Nearest, int32_t Except, uint8_t Hidden,
                    uint8_t* Indexes, const std::function<bool(double Done)>& GoOn = nullptr);

} // namespace imaging
