#pragma once
// Inside the GIF codec: what the reader and the frame composition share: the file's and a frame's
// parameters, and the decoding of a frame's data into palette indexes through the LZW hook.
#include "imaging/codecs/gif/gifblocks.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// The colours of a frame: its local table or else the global one, 256 entries (black past the table).
struct TGIFPalette {
    std::array<TRGB, 256> Colors{};
    int32_t Count = 0;  // entries of the table in use
    int32_t Bits = 1;   // its size field + 1
    // Two entries, black then white: the frame is read as a 1-bit image.
    bool BlackWhite() const;
};

// The file's parameters (version, logical screen, aspect, background, resolution, count), and its
// comments when Comments.
void GIFSetFileParams(TGIFData Data, const TGIFMap& Map, TIOParamsVals& IOParams, bool Comments = true);

// The frame's parameters (position, size, delay, transparency, disposal, interlacing, colour map,
// bits per sample) and its palette.
TGIFPalette GIFSetFrameParams(TGIFData Data, const TGIFMap& Map, const TGIFFrame& Frame,
                              TIOParamsVals& IOParams);

// The frame's Width x Height indexes (zeros where the data ends early). False when the frame cannot
// be decoded: no decoder, a decoder that consumed nothing, a size the data could never fill, or no
// memory.
bool GIFDecodeFrame(TGIFData Data, const TGIFFrame& Frame, TIOParamsVals& IOParams,
                    std::vector<uint8_t>& Indexes);

// ReadGIFStream (gif.h) after its start: the file read from Start of Stream is Data, mapped as Map
// (nil when it is no GIF). For a caller that holds the file already: it is not read again.
void ReadGIFMapped(platform::TStream& Stream, int64_t Start, TGIFData Data, const TGIFMap* Map, TIEBitmap* Bitmap,
                   int32_t& FrameCount, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
                   std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreTransparency);

// The frames of a GIF played onto the logical screen one after another, as a viewer shows them
// (offsets, transparency, disposal): each step draws one more frame onto the screen left by the
// steps before, so playing frames 0 .. K costs K + 1 decodes whoever asks for them.
class TGIFPlay {
public:
    // The frame to draw next.
    int32_t Next() const { return fNext; }
    // What becomes of the frame drawn last before the next is drawn (its stored disposal).
    int32_t LastDisposal() const { return fPreviousAction; }

    // Draws frame Next() with the frame's parameters in IOParams (then GIF_Action ioGIF_DrawBackground
    // and GIF_XPos, GIF_YPos 0, as for the composed picture). False when the frame cannot be decoded,
    // the screen would grow past what a composition holds, a stop is asked or memory runs out: the
    // screen then stays as the last step left it.
    bool Step(TGIFData Data, const TGIFMap& Map, TIOParamsVals& IOParams, TProgressRec& Progress);

    // The screen as the last step left it: ie1g when the last frame's table is black then white and
    // the screen holds only those, ie8p when Native and its table holds every colour on the screen,
    // ie24RGB otherwise; the alpha channel is 0 where no frame covers the screen. False without a step
    // drawn, or without memory.
    bool ToBitmap(TIEBitmap& Bitmap, bool Native) const;

private:
    struct TCanvas {
        int32_t Width = 0, Height = 0;
        std::vector<uint8_t> Pixels;  // blue, green, red
        std::vector<uint8_t> Alpha;

        bool Empty() const { return Width == 0 || Height == 0; }
        void Allocate(int32_t W, int32_t H, TRGB Background, uint8_t AlphaValue);
        void Enlarge(int32_t W, int32_t H, TRGB Background);
        void FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, TRGB Color, uint8_t AlphaValue);
        void Draw(const std::vector<uint8_t>& Indexes, const TGIFFrame& Frame, const TGIFPalette& Palette);
    };

    int32_t fNext = 0;
    TCanvas fCanvas;
    std::optional<TCanvas> fSaved;  // the screen before a frame that restores it
    int32_t fPreviousAction = 0;    // TIEGIFAction of the frame drawn last
    std::optional<TGIFFrame> fPrevious;  // the frame drawn last
    TGIFPalette fPalette;           // of the frame drawn last
    std::vector<uint8_t> fIndexes;  // the decode buffer, kept from frame to frame
};

} // namespace imaging
