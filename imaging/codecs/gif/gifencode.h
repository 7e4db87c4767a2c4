#pragma once
// Inside the GIF codec: a bitmap made ready for writing as one GIF frame (depth, palette, indexes,
// transparency), and the blocks the writer and the frame insertion both emit.
#include "imaging/codecs/gif/gif.h"
#include "imaging/container/iebase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

struct TGIFEncodedFrame {
    int32_t Depth = 8;           // bits per index, 1..8
    std::vector<TRGB> Palette;   // 2^Depth entries, blue-green-red
    std::vector<uint8_t> Indexes;  // Width x Height, rows from the top
    int32_t Width = 0, Height = 0;
    int32_t TransparentIndex = 0;
    int32_t BackgroundIndex = 0;
    bool LocalTable = true;  // false: the frame takes the file's global table (Palette)
};

// Depth from BitsPerSample (outside 1..8: 8). True colours are reduced by the library's quantizer;
// an alpha channel takes the last palette entry as the transparent index (and sets
// GIF_FlagTranspColor, which a picture without one clears), and the pixels that do not show
// (GIFShows: a soft alpha decided at half way) take it. At 1 bit, a picture whose pixels that show have at most two colours keeps
// them as its table (2 bits when two colours and a transparent index need room); one of more
// colours is cut to black and white by the writer (2 bits with an alpha channel), and kept at 8 bits
// with ForInsert. False when the bitmap is empty.
// With Progress, a vast picture's steps (its indexes' zeros, its colours, the mapping, the
// transparent pixels) report 0 to 100 every Mi pixels and ask the stop there
// (IEAbortingOrStopAsked): false when it is asked.
bool GIFEncodeBitmap(TIEBitmap& Bitmap, TIOParamsVals& IOParams, bool ForInsert, TGIFEncodedFrame& Frame,
                     TProgressRec* Progress = nullptr);

// A frame of an animation (AppendGIFImage with TGIFTablesInUse), its table chosen as that function
// says. Added: the global entries it gave colours to (Tables.Global holds them; the file's table
// must be given them too). Tables.Last becomes the frame's local table. False when the bitmap is
// empty. Progress as for GIFEncodeBitmap; a stop leaves Tables as they were.
bool GIFEncodeAnimationFrame(TIEBitmap& Bitmap, TIOParamsVals& IOParams, TGIFTablesInUse& Tables,
                             TGIFEncodedFrame& Frame, std::vector<int32_t>& Added, TProgressRec* Progress = nullptr);

// Appends little-endian 16-bit Value.
void GIFPutWord(std::vector<uint8_t>& Out, int32_t Value);
// The palette as red, green, blue bytes.
void GIFPutTable(std::vector<uint8_t>& Out, const std::vector<TRGB>& Palette);
// 21 F9 04, disposal and transparency flag, delay, transparent index, 00.
void GIFPutGraphicControl(std::vector<uint8_t>& Out, const TIOParamsVals& IOParams, int32_t TransparentIndex);
// One comment extension per line (lines of more than 255 bytes in several sub-blocks); an empty
// comment extension when there are no lines.
void GIFPutComments(std::vector<uint8_t>& Out, const std::vector<std::string>& Lines);
// The frame's LZW data through the parameter record's encoder, at the bits its largest index needs
// (at most Depth); false without an encoder or when it fails. With Progress, the library's own
// encoder reports 0 to 100 every Mi pixels and asks the stop there: false when it is asked.
bool GIFPutImageData(std::vector<uint8_t>& Out, const TGIFEncodedFrame& Frame, const TIOParamsVals& IOParams,
                     TProgressRec* Progress = nullptr);

} // namespace imaging
