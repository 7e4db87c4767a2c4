#pragma once
// Shadows shaped by an image's alpha channel (0 = transparent): the drop shadow under the shape and
// the inner shadow along its edges. Both blur with the Gaussian blur of ieblur.h.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// The margin a shadow adds: max(2 * max(|OffsetX|, |OffsetY|) + Trunc(Radius * 5), 1).
int32_t IEShadowGrowth(int32_t OffsetX, int32_t OffsetY, double Radius);

// Drop shadow: the alpha channel (created opaque when missing) is blurred and moved by the offset;
// transparent pixels under the shadow take ShadowColor with the shadow's alpha divided by
// 3 - 2 * Intensity / 100 (Intensity clamped to 0..100). With AdaptSize the canvas first grows by
// IEShadowGrowth, centred. Colours are recombined for ie24RGB and ie1g (where shaded pixels turn
// black); other formats only get the blurred, moved alpha.
// Both shadows first bring each offset down to the picture's size plus the blur's reach (100 pixels)
// in its direction, and grow for a radius of at most 50. Without AdaptSize, and for the inner
// shadow, larger arguments give the same pixels (a shadow moved that far meets none of the
// picture's); with AdaptSize the canvas stops growing there, the shadow lying clear of the shape.
void IEAddSoftShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t Intensity,
                     bool AdaptSize, TRGB ShadowColor, const TIEProgressEvent& OnProgress, void* Sender);
// Inner shadow: ie24RGB pixels are pulled towards ShadowColor where a blurred, moved copy of the
// alpha channel falls off; the alpha values stay as they are (the channel is created when missing).
void IEAddInnerShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, TRGB ShadowColor,
                      const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
