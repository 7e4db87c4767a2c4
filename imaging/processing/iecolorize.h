#pragma once
// Recolouring and channel moves on an image: colorize through the percent HSV scale, grey levels
// mapped through a palette, one channel shifted by an offset, and the channels rearranged.
// The grey level of colorize and of the grey map uses the library's grey weights (iesettings.h).
#include <cstdint>
#include <span>
#include <string_view>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// The colour of one pixel: L = (R x red weight + G x green weight + B x blue weight) shr 8, then
// IEHSVToRGB(hue, saturation, Trunc(L x luminosity)). With the default weights L is 0..99.
TRGB IEColorizeRGB(TRGB c, int32_t hue, int32_t saturation, double luminosity);
// An ie24RGB image: the pixels of columns x1 .. x2-1 and rows y1 .. y2-1, reporting
// Trunc(row x 100 / rows) after each row (row counted from y1). An ie8p image: the palette
// entries instead, the indexes stay and nothing is reported. Other formats are left alone.
void IEColorizeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t hue,
                    int32_t saturation, double luminosity, const TIEProgressEvent& OnProgress, void* Sender);

// Every ie24RGB pixel of the rectangle becomes Map[(weights . RGB) div 100]. An index past the
// end of Map (changed weights, a short map) takes its last entry; an empty map changes nothing.
void IEMapGrayToColorRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          std::span<const TRGB> Map);

// Sample Channel (the stored position: 0..2) of each pixel of an ie24RGB or ie48RGB image comes
// from the pixel (x - OffsetX, y - OffsetY). Outside the image a source takes FillValue (a byte or
// a Word), or with FillValue < 0 the nearest edge pixel. False (no change) for another format or
// a channel outside 0..2. Reports Trunc(y x 100 / height) after each row.
bool IEShiftChannel(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, int32_t Channel, int32_t FillValue,
                    const TIEProgressEvent& OnProgress, void* Sender);

// NewDispo (case ignored) names with its three first characters the sources of the new blue,
// green and red samples: 'R', 'G', 'B' or '0' (a zero sample); "BGR" keeps the image, "RGB" swaps
// red and blue. ie24RGB and ie48RGB images; other formats pass. False (no change) for a string
// shorter than three characters or naming another source. Reports Trunc(100 x y / height).
bool IEDisposeChannels(TIEBitmap* Bitmap, std::string_view NewDispo, const TIEProgressEvent& OnProgress,
                       void* Sender);

} // namespace imaging
