#pragma once
// A mirror image under the picture that fades out downwards through its alpha channel.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// An ie24RGB Bitmap of height H becomes 2H high: row y is mirrored into row 2H - 1 - y, whose alpha
// is max(minAlpha, min(maxAlpha, min(a, Trunc((y / H - (100 - percentage) / 100) x a)))) with a the
// alpha of row y (the alpha channel is created opaque when missing). Progress Trunc(100 y / H)
// when it changes. Other formats and empty images are left alone.
void IEReflection(TIEBitmap* Bitmap, int32_t minAlpha, int32_t maxAlpha, int32_t percentage,
                  const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
