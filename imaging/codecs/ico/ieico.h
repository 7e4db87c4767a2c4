#pragma once
// Windows icon (ICO) and cursor (CUR) files: readers of one image of the directory, the icon writer
// (one entry per size and depth) and the content tests.
#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads entry ICO_ImageIndex: a device-independent bitmap with its transparency (AND) rows, or a
// PNG entry (refused with the abort flag unless its header states the entry's size, 0 meaning
// 256); an icon file that is really a BMP reads as that BMP. ImageCount and ICO_Sizes /
// ICO_BitCount describe the directory. AlphaMask (8 bits, 255 opaque) is given unless IgnoreAlpha
// or every pixel is opaque. An index outside the directory or damaged data sets the abort flag.
// With Check256, a file of 256 x 256 entries only whose 32-bit image leaves rows 66 to 255 fully
// transparent (a small icon drawn in the top corner) raises EIEException "Not valid 256x256 Icon",
// so the caller can take the system's ordinary icon instead.
void ReadICOStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                   TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha,
                   bool Check256 = false);
// The same for entry CUR_ImageIndex of a cursor file: the hot spot goes to CUR_XHotSpot and
// CUR_YHotSpot, transparent pixels show CUR_Background, and the mask is given even when opaque.
void ReadCURStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                   TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Writes an icon file with one entry per element of Sizes, the bitmap resampled to each, at the
// depth of the element of BitCounts at the same place (0: IOParams' own, 1, 4, 8, 24, 32). The
// bitmap's alpha channel gives the transparency rows. A short write sets the abort flag.
void WriteICOStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    std::span<const TSize> Sizes, std::span<const int32_t> BitCounts);

// One picture of WriteMultiICOStream and the parameters it is written with.
struct TIEICOImage {
    TIEBitmap* Bitmap;
    TIOParamsVals* Params;
};
// Writes an icon file with one entry per picture, at its own size (1 to 256 pixels a side). The
// depth comes from its parameters' (SamplesPerPixel, BitsPerSample): (3, 8) 24 bits, (4, 8) 32 bits
// (alpha from the alpha channel), (1, 1) 1 bit, (1, 4) 4 bits, anything else 8 bits; a picture neither
// ie24RGB nor ie8p gets (1, 1) first. 4- and 8-bit entries of an ie8p picture keep its palette, those
// of an ie24RGB picture get 16 or 256 quantized colours; transparency (alpha below 255) goes to the
// AND rows. An empty list, a missing picture or a side beyond 256 sets the abort flag, nothing written.
void WriteMultiICOStream(platform::TStream& Stream, std::span<const TIEICOImage> Images, TProgressRec& Progress);

// Content tests: a header of type 1 (icon) or 2 (cursor) whose directory entries lie in the
// stream; the position is kept.
bool IsICO(platform::TStream& Stream);
bool IsCUR(platform::TStream& Stream);
// The count of the header; the position is kept.
int32_t GetICOImageCount(platform::TStream& Stream);

// Put the icon row (reader, writer of the sizes in ICO_Sizes, test) and the cursor row (reader,
// test) into the codec table.
void IERegisterIcoCodecs();

} // namespace imaging
