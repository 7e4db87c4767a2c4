#pragma once
// The colour profile of a photo in its scaled copy, where the copy's writer left it out: PNG (an
// iCCP chunk) and GIF (the "ICCRGBG1012" extension) writers store none, and the JPEG and TIFF
// writers store only the profiles the parameter record hands on (RGB ones, and a CMYK JPEG's). Without its profile the copy's
// unconverted pixels would be shown in other colours. A profile goes only into a copy that has none
// and whose pixels are in its colour space: a grey profile into grey pictures, an RGB one into RGB
// and palette pictures.
#include "platform/rtl/streams.h"

#include <cstdint>
#include <span>

namespace imaging {
class TIEBitmap;
class TIOParamsVals;
} // namespace imaging

namespace app {

// A grey profile describes a copy's pixels only when the copy is written grey: a picture of grey
// pixels only, whose source's profile (in Source, as read) is grey, gets a grey JPEG
// (Copy.JPEG_ColorSpace), or a grey PNG or TIFF (8-bit grey where Copy says colour; not for a
// picture with an alpha channel), and the profile then goes in through CarryProfile. Nothing
// happens for other formats (FileType), profiles or pictures.
void WriteGreyForProfile(imaging::TIOParamsVals& Copy, imaging::TIOParamsVals& Source, imaging::TIEBitmap& Bitmap,
                         int32_t FileType);

// Puts Profile (a whole ICC profile; nothing happens when it is empty) into Copy, a PNG, GIF, JPEG or
// TIFF file (the first page of a TIFF), as that format holds it. Copies of other formats and copies
// that hold a profile already stay as they are.
void CarryProfile(platform::TMemoryStream& Copy, std::span<const uint8_t> Profile);

} // namespace app
