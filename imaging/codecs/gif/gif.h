#pragma once
// The GIF reader and writer, the composition of animated frames as a viewer shows them, and the
// editing of frames in a GIF file. The LZW coding goes through the parameter record's hooks
// (GIF_LZWDecompFunc / GIF_LZWCompFunc), by default those of giflzw.h.
#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"
#include "imaging/container/ienearestcolour.h"
#include "imaging/container/ierectset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// ---- Reading ------------------------------------------------------------------------------------

// Decodes frame GIF_ImageIndex of the GIF at the stream's position into Bitmap (ie1g for a frame
// whose table is black then white, ie8p with IsNativePixelFormat, else ie24RGB) and counts every
// frame into FrameCount and ImageCount; the comments of the whole file are appended to GIF_Comments.
// AlphaMask receives an 8-bit mask (0 on transparent pixels) when the frame has a transparent pixel
// and IgnoreTransparency is false, otherwise it is reset. Preview reads the parameters only. A
// stream that is not a GIF, ends after the header, or whose frame cannot be decoded or allocated
// sets the abort flag; the stream is left after the trailer.
void ReadGIFStream(platform::TStream& Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& IOParams,
                   TProgressRec& Progress, bool Preview, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreTransparency);

// The frame GIF_ImageIndex as a viewer shows it: frames 0 .. GIF_ImageIndex played onto the logical
// screen (offsets, transparency, disposal), the result in Bitmap with an alpha channel (0 where no
// frame covers the screen). A file with one frame gives that frame alone, its transparency in
// AlphaMask. Returns the frame count. A frame that cannot be read ends the play: Bitmap holds the
// frame before it (or is left alone when it is the first) and the abort flag is set; so is it for a
// file without frames.
int32_t IEComposeGIFFrame(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                          TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask);

// The size of the picture a load of the first frame gives, from the parameters a parameter read of
// it leaves (the file's and the frame's, which are the frame's own size): in a file of several
// frames the screen the frame is composed on (which a larger frame widens), in a file of one the
// frame alone. A caption names what is shown.
TSize GIFShownSize(const TIOParamsVals& IOParams);

// The frames of a GIF read one after another, each alone as a load with GIF_RAWLoad reads it: the
// file is read and mapped once, so a pass over every frame costs the file once, not once a frame.
class TGIFFrameReader {
public:
    // The stream's bytes from its position; no frames when they are not a GIF.
    explicit TGIFFrameReader(platform::TStream& Stream);
    ~TGIFFrameReader();
    TGIFFrameReader(const TGIFFrameReader&) = delete;
    TGIFFrameReader& operator=(const TGIFFrameReader&) = delete;

    int32_t Count() const;
    // The logical screen as Compose leaves it after each frame (frames larger than the screen widen
    // it), up to a frame that would widen it past what a composition holds, where composing stops:
    // what composing and scaling each frame will cost is known before any is decoded.
    std::vector<TSize> Screens() const;
    // Whether a frame's disposal may leave the screen transparent where the frame stood, however
    // the first frame covers it: a frame cleared to the background, or the first frame restored
    // to the screen before it.
    bool MayClear() const;
    // Frame Index into Bitmap, its transparency as the bitmap's alpha channel, with the file's and
    // the frame's parameters (FileType and GIF_ImageIndex too). The file's comments are appended
    // to GIF_Comments only when Comments: a pass over every frame that needs them once asks for them
    // once, or it would copy them for every frame. Sets the abort flag when the frame is not there
    // or cannot be decoded.
    void Read(int32_t Index, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
              bool Comments = true);
    // Frame Index as IEComposeGIFFrame shows it, on the whole logical screen even in a file of one
    // frame, with the file's parameters, the frame's delay and its own disposal (GIF_Action),
    // GIF_XPos and GIF_YPos 0, and GIF_ImageIndex. The screen is played on
    // from where the last call left it: a pass over the frames in order decodes each frame once (an
    // earlier Index plays again from the first). Sets the abort flag when a frame up to Index cannot
    // be decoded or a stop is asked; the next call then plays again from the first.
    void Compose(int32_t Index, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool Comments = true);
    // Compose without the picture: the screen is played up to frame Index and the parameters set
    // as Compose sets them (Width and Height the screen's). What the frame shows is then read by
    // parts: a frame that changes a little of a large screen costs what it changes.
    void Play(int32_t Index, TIOParamsVals& IOParams, TProgressRec& Progress, bool Comments = true);
    // The screen as the last Play or Compose left it (none before).
    TSize Screen() const;
    // The part of the screen that may differ from what the call before the last Play or Compose
    // left, as the rectangles the frames' drawing and disposals changed: the whole screen after a
    // first frame or a play started again. A frame that widens the screen changes what it draws:
    // the rest of the new part shows what Part gave there before.
    const TIERectSet& Changed() const;
    // Part of the screen as played, clipped to the largest screen (Screens().back()), not to the
    // screen as it stands: ie24RGB with an alpha channel, 0 where no frame covers the screen; beyond
    // the screen as it stands, the opaque background a frame that widens it shows there. A vast part
    // takes a while: how far it has come goes to Progress when given. False for a part outside the
    // largest screen, before a play, without memory, or once Progress's abort flag is set or a stop
    // is asked of the thread's reads (TIEDecodeStopScope).
    bool Part(const TRect& Part, TIEBitmap& Bitmap, TProgressRec* Progress = nullptr) const;

private:
    struct TMapped;
    std::unique_ptr<TMapped> f;
};

// The stream starts with "GIF"; the position is kept.
bool IsGIF(platform::TStream& Stream);

// The loop count of the file's looping block, -1 when it has none or is not a GIF; the position is kept.
int32_t IEGetGIFLoopCount(platform::TStream& Stream);

// ---- Writing -------------------------------------------------------------------------------------

// A GIF pixel shows or is transparent, nothing between: a pixel of a soft alpha channel (the scaled
// edge of a logo, a drop shadow) shows from half way on, in its own colour. Every writer of GIF
// pixels and every step that makes a picture ready for one decides so.
constexpr uint8_t kGIFShownAlpha = 128;
constexpr bool GIFShows(uint8_t Alpha) { return Alpha >= kGIFShownAlpha; }
// Alpha (an 8-bit alpha channel) made 0 or 255 pixel by pixel by GIFShows; whether some pixel is
// then transparent.
bool GIFDecideAlpha(TIEBitmap& Alpha);

// Writes Bitmap as a one-frame GIF of BitsPerSample bits (1 to 8; others count as 8), true colours
// reduced by the library's quantizer; an alpha channel makes the last palette entry transparent
// (1-bit images with alpha are written with 2 bits: black, white, transparent) and the pixels that
// do not show (GIFShows) take it. A picture without an alpha channel is written opaque, whatever
// transparent colour GIF_FlagTranspColor and GIF_TranspColor name (a load leaves the file's there:
// a colour of the picture is no transparent pixel), and GIF_FlagTranspColor is cleared. Every comment line
// becomes a comment extension (longer lines in several sub-blocks). Failures set the abort flag.
void WriteGIFStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// ---- Editing -------------------------------------------------------------------------------------
// The editing routines build the new file in memory; the file forms replace the file atomically, so a
// failure leaves it as it was. Streams are rewritten from their position.

// Inserts Bitmap as frame GIF_ImageIndex (at the end when beyond the last) of the GIF in Stream and
// returns the new frame count; 0 and nothing changed when the stream holds no GIF or the abort flag
// is set.
int32_t InsertGIFImage(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// The same on a file. Raises EFOpenError when the file cannot be read, EWriteError / EFCreateError
// when it cannot be replaced.
int32_t InsertGIFImageToFile(const std::string& FileName, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                             TProgressRec& Progress);
// Appends Bitmap as the last frame of the GIF in Stream, which must end with its trailer (as the
// writer and this function leave it): the frame's bytes are written over the trailer and a trailer
// after them, so an animation built frame by frame costs its own bytes once. The same frame as
// InsertGIFImage writes; the header is left alone (UpdateGIFHeader makes it 89a). False, with the
// abort flag, when the stream does not end with a trailer or the frame cannot be encoded.
bool AppendGIFImage(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// The screen as the frames of an animation written so far leave it for the next: each pixel's
// colour as 0xFF000000 | red << 16 | green << 8 | blue, 0 where none shows (cleared or never drawn).
// Unknown (a first frame that could not be decoded, or no memory for it): no frame is measured
// against it.
struct TGIFScreenShown {
    bool Known = false;
    int32_t Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

// The colour tables an animation appended frame by frame has written: the file's global table and
// which of its entries some frame shows (read from the stream's start, the first frame decoded, at
// the first frame appended), and the local table of the frame appended last (none when it took the
// global one); and the screen its frames leave. Starts empty.
struct TGIFTablesInUse {
    bool Read = false;
    std::vector<TRGB> Global;  // none when the file has none
    std::vector<bool> Taken;
    std::vector<TRGB> Last;
    TGIFScreenShown Shown;
    TIENearestColours Nearest;  // the tables' cell lists, kept from frame to frame
};
// AppendGIFImage for the frames of an animation, whose tables weigh more than their pixels when each
// frame has a table of 256 entries. A frame takes the global table when each of its colours lies
// within a few levels of an entry some frame shows, or the entries no frame shows yet hold its other
// colours (they are written into the global table then), or, without room, each lies within a
// quarter of the range of an entry and the frame keeps its tone on it; and one entry it does not
// show is left for its transparent index. Its colours held only closely or loosely take the nearest
// entry, their error passed on to their neighbours; the table is taken so only where the frame,
// blurred as a viewer sees a dither, stays within a couple of levels of its pixels, each place about
// as well as on a table of its own, and its flat areas keep their colours (a table of greys or of other hues holds pastel colours within a quarter of the
// range, and shows them grey). Another frame takes a local table of no more entries than its colours need (a
// power of two), or, past 255 colours, the table of the frame before when it holds them so, or
// one of 256 made for it. An ie24RGB bitmap with or without an alpha channel is taken (other formats
// are made ie24RGB); pixels that do not show (GIFShows) are transparent. Then the frame is measured against
// the screen the frames before leave (GIFKeepWhatShows, gifshown.h): what it draws as the screen
// shows it already is written transparent, and its rectangle cut to what it changes where its
// disposal allows; what each frame shows stays as it was.
bool AppendGIFImage(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    TGIFTablesInUse& Tables);

// Removes frame Index (with its graphic control extension) and returns the number of frames kept;
// Index -1 removes nothing and counts. 0, unchanged, for a stream that is not a GIF.
int32_t DeleteGIFImage(platform::TStream& Stream, int32_t Index);
// The file form: with Save the copy without the frame replaces the file.
int32_t DeleteGIFImage(const std::string& FileName, int32_t Index, bool Save);

// Rewrites the header as "GIF89a", widens the logical screen to at least Width x Height and puts a
// looping block with LoopCount after the global colour table, in place of one already there.
// Nothing for a stream that is not a GIF.
void UpdateGIFHeader(platform::TStream& Stream, uint16_t LoopCount, int32_t Width, int32_t Height);
void UpdateGIFHeader(const std::string& FileName, uint16_t LoopCount, int32_t Width, int32_t Height);
// The same header and screen, the looping blocks left as they are: a file without one still plays
// once.
void UpdateGIFScreen(platform::TStream& Stream, int32_t Width, int32_t Height);

// Puts the GIF row (reader, writer, content test) into the codec table.
void IERegisterGifCodec();

} // namespace imaging
