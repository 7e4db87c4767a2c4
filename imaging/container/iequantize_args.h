#pragma once
// The checks every quantizer makes on its arguments before it touches a table: NCol within the
// 256-entry tables and the caller's colour map, an image with pixels, ie24RGB where the pixels are read.
#include <cstdint>
#include <span>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Raises EIEException naming Who when a check fails.
void IECheckQuantizeArgs(const char* Who, TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol,
                         bool Need24RGB);

} // namespace imaging
