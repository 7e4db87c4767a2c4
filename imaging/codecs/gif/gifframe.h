#pragma once
// Inside the GIF codec: what the reader and the frame composition share: the file's and a frame's
// parameters, and the decoding of a frame's data into palette indexes through the LZW hook.
#include "imaging/codecs/gif/gifblocks.h"
#include "imaging/container/ierect.h"
#include "imaging/container/ierectset.h"

#include <array>
#include <cstdint>
#include <cstdlib>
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
// memory. With Progress, the library's own decoder reports how far it has come (0 to 100) and ends
// early once Progress's abort flag is set or a stop is asked of the thread's reads.
bool GIFDecodeFrame(TGIFData Data, const TGIFFrame& Frame, TIOParamsVals& IOParams,
                    std::vector<uint8_t>& Indexes, TProgressRec* Progress = nullptr);

// ReadGIFStream (gif.h) after its start: the file read from Start of Stream is Data, mapped as Map
// (nil when it is no GIF). For a caller that holds the file already: it is not read again.
void ReadGIFMapped(platform::TStream& Stream, int64_t Start, TGIFData Data, const TGIFMap* Map, TIEBitmap* Bitmap,
                   int32_t& FrameCount, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
                   std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreTransparency);

// The logical screen once a frame is drawn on Screen: a frame larger than the screen widens it (a
// frame without pixels does not). One rule for the composition and for what callers plan for it.
TSize GIFScreenAfter(TSize Screen, const TGIFFrame& Frame);

// The most pixels a composed screen may have (its size comes from the file): a frame that would
// widen it past them ends the composition. The screen costs only where frames draw, but the picture
// made of it is whole (4 bytes a pixel with its alpha): 16384 x 16384, a GiB, holds the largest
// pictures shown alone (a 12000 x 12000 frame) and keeps a header of a few bytes from asking for
// more.
constexpr int64_t kGIFMostScreenPixels = int64_t{1} << 28;

// The frames of a GIF played onto the logical screen one after another, as a viewer shows them
// (offsets, transparency, disposal): each step draws one more frame onto the screen left by the
// steps before, so playing frames 0 .. K costs K + 1 decodes whoever asks for them. Pixels are kept
// only where some frame draws: the rest of the screen is the background, transparent within the
// screen the first frame lies on and opaque where a larger frame widened it, and costs nothing until
// ToBitmap.
class TGIFPlay {
public:
    // The frame to draw next.
    int32_t Next() const { return fNext; }
    // What becomes of the frame drawn last before the next is drawn (its stored disposal).
    int32_t LastDisposal() const { return fPreviousAction; }

    // Draws frame Next() with the frame's parameters in IOParams (then GIF_Action ioGIF_DrawBackground
    // and GIF_XPos, GIF_YPos 0, as for the composed picture), reporting how far it has come through a
    // vast frame's decode and drawing. False when the frame cannot be decoded, the screen would grow
    // past what a composition holds, a stop is asked or memory runs out: the screen then stays as the
    // last step left it, except after a stop asked while the frame was drawn, which leaves it part
    // drawn (the play is to begin again).
    bool Step(TGIFData Data, const TGIFMap& Map, TIOParamsVals& IOParams, TProgressRec& Progress);

    // The screen as the last step left it.
    TSize Screen() const { return fScreen; }
    // The part of the screen the last step may have changed: the frame's rectangle and the one the
    // disposal of the frame before it cleared or restored, each apart (far apart, they are two small
    // parts, not the screen between them); the whole screen after the first step. Pixels outside it
    // are as the step before left them, also where a step widened the screen: there they are what
    // PartToBitmap gave beyond the screen's edge before.
    const TIERectSet& Changed() const { return fChanged; }
    // Part of the screen as the last step left it (clipped to the largest screen the file's frames
    // widen it to, as far as a play goes: TGIFFrameReader::Screens) into Bitmap, ie24RGB with
    // its alpha channel, the pixels ToBitmap gives there in ie24RGB; beyond the screen as it stands,
    // what a later step that widens it shows there unless it draws there: the background, opaque.
    // Reports how far it has come through a vast part. False without a step drawn, for a part
    // outside that screen, without memory, or once Progress's abort flag is set or a stop is asked of
    // the thread's reads (Bitmap then left empty).
    bool PartToBitmap(const TRect& Part, TIEBitmap& Bitmap, TProgressRec& Progress) const;

    // The screen as the last step left it: ie1g when the last frame's table is black then white and
    // the screen holds only those, ie8p when Native and its table holds every colour on the screen,
    // ie24RGB otherwise; the alpha channel is 0 where no frame covers the screen. Reports how far it
    // has come through a vast screen. False without a step drawn, without memory, or once Progress's
    // abort flag is set or a stop is asked of the thread's reads (Bitmap then left empty).
    bool ToBitmap(TIEBitmap& Bitmap, bool Native, TProgressRec& Progress) const;

private:
    // The screen in tiles, made when a frame first draws on them: a screen far larger than its frames
    // costs what they cover. Their memory comes in blocks of kTilesPerBlock (4 MiB, in huge pages):
    // a vast frame makes thousands of tiles, which in small fresh pages would cost a fault every
    // 4 KiB.
    static constexpr int32_t kTile = 128;
    static constexpr size_t kTileBytes = size_t{kTile} * kTile * 4;  // blue, green, red; alpha
    static constexpr size_t kTilesPerBlock = 64;
    // The decode buffer kept from frame to frame, at most (a frame of 4096 x 4096).
    static constexpr size_t kKeptIndexes = size_t{1} << 24;
    struct TTile {
        uint8_t* Pixels = nullptr;  // blue, green, red; none until the tile is made
        uint8_t* Alpha = nullptr;
    };
    struct TFreeBlock {
        void operator()(uint8_t* Block) const { std::free(Block); }
    };
    using TBlock = std::unique_ptr<uint8_t[], TFreeBlock>;
    // A rectangle of the canvas as it was before a frame that restores it.
    // Its pixels are all copied in before any is read: the memory is not cleared first.
    struct TSavedRect {
        TRect Rect;
        TBlock Pixels, Alpha;
    };

    // The pixels of the canvas before anything is drawn there: the background, transparent within
    // fOpen and opaque beyond.
    uint8_t UndrawnAlpha(int32_t X, int32_t Y) const { return X < fOpen.cx && Y < fOpen.cy ? 0 : 255; }
    void Allocate(const TGIFMap& Map);
    TTile* TileAt(int32_t Column, int32_t Row, bool Create);
    // Each row piece of Rect within one tile: Each(Y, Left, Right, pixels, alpha), the pointers at
    // (Left, Y), null for a tile never drawn on unless Create.
    template <typename F>
    void Spans(const TRect& Rect, bool Create, F&& Each);
    template <typename F>
    void Spans(const TRect& Rect, F&& Each) const;
    // Rect in bands of whole tile rows, Each(Band) for each: after the bands of every Mi pixels the
    // part of Rect done is reported and the stop asked. False once it is asked (Rect part done).
    template <typename F>
    static bool InBands(const TRect& Rect, TProgressRec& Progress, F&& Each);
    // Rect clipped to the screen.
    TRect Clip(int32_t X, int32_t Y, int32_t W, int32_t H) const;
    // Each false once a stop is asked (the screen then part changed).
    bool FillRect(const TRect& Rect, TRGB Color, uint8_t AlphaValue, TProgressRec& Progress);
    bool Draw(const std::vector<uint8_t>& Indexes, const TGIFFrame& Frame, const TGIFPalette& Palette,
              TProgressRec& Progress);
    bool Save(const TRect& Rect, TProgressRec& Progress);
    bool Restore(TProgressRec& Progress);

    int32_t fNext = 0;
    TSize fScreen;          // the screen as the steps so far left it
    TIERectSet fChanged;    // what the last step changed of it
    TSize fOpen;            // the screen as the file states it, before any frame widened it
    TSize fLargest;         // the screen as the steps will leave it, at most
    TRGB fBackground{};
    int32_t fColumns = 0, fRows = 0;  // tiles across and down, over the largest screen of the play
    std::vector<TTile> fTiles;
    std::vector<TBlock> fBlocks;          // the tiles' memory
    size_t fPerBlock = kTilesPerBlock;    // tiles a block holds
    size_t fBlockTiles = kTilesPerBlock;  // tiles made in the last block
    bool fAllocated = false;
    std::optional<TSavedRect> fSaved;  // the rectangle of a frame that restores what it covered
    int32_t fPreviousAction = 0;    // TIEGIFAction of the frame drawn last
    std::optional<TGIFFrame> fPrevious;  // the frame drawn last
    TGIFPalette fPalette;           // of the frame drawn last
    std::vector<uint8_t> fIndexes;  // the decode buffer, kept from frame to frame
};

} // namespace imaging
