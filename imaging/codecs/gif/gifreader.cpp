// The GIF reader: one frame into a bitmap, every frame counted and every comment kept.
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifframe.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ieprogresspart.h"
#include "imaging/container/ierectops.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstring>

namespace imaging {

namespace {

// Fills Bitmap (already allocated) from the indexes, and Mask (when given) with 0 on every pixel
// whose index is the transparent one.
// False when a stop was asked on the way.
bool FillPixels(TIEBitmap& Bitmap, const std::vector<uint8_t>& Indexes, int32_t Width, int32_t Height,
                const TGIFPalette& Palette, int32_t TransparentIndex, TIEMask* Mask, TProgressRec& Progress) {
    const TIEPixelFormat format = Bitmap.GetPixelFormat();
    TIEUnreadRows unread(Bitmap);  // rows after a stop are blank
    for (int32_t y = 0; y < Height; ++y) {
        // A stop is asked for on rows 255, 511 and so on, so a picture of fewer than 256 rows is
        // filled without asking. The false return comes before the row is touched.
        if ((y & 255) == 255 && IEAbortingOrStopAsked(Progress)) return false;
        unread.Written(y);
        const uint8_t* src = Indexes.data() + static_cast<int64_t>(y) * Width;
        uint8_t* row = Bitmap.GetScanLine(y);
        // Eight pixels share a byte, the leftmost in the high bit: x = 10 sets 0x20 in byte 1.
        // Bits are only ever set, so the row is cleared first, two bytes for a width of 10. Any
        // index other than 1 stays 0.
        if (format == TIEPixelFormat::ie1g) {
            std::memset(row, 0, static_cast<size_t>((Width + 7) / 8));
            for (int32_t x = 0; x < Width; ++x)
                if (src[x] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else if (format == TIEPixelFormat::ie8p) {
            std::memcpy(row, src, static_cast<size_t>(Width));
        } else {
            for (int32_t x = 0; x < Width; ++x) {
                const TRGB c = Palette.Colors[src[x]];
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
        }
        // Only zeros are written here; the opaque 255 has to be in the mask already, put there by
        // ReadMappedFrame.
        if (Mask != nullptr) {
            uint8_t* m = Mask->GetScanLine(y);
            for (int32_t x = 0; x < Width; ++x)
                if (src[x] == TransparentIndex) m[x] = 0;
        }
    }
    // The loop's last report came before the last row was filled, so the full height is told once
    // more to count that row as written.
    unread.Written(Height);
    return true;
}

// Frame Index of the mapped file (the file's and the frame's parameters too, the comments when
// Comments; Preview: those alone).
void ReadMappedFrame(TGIFData Data, const TGIFMap& Map, int32_t Index, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                     TProgressRec& Progress, bool Preview, std::unique_ptr<TIEMask>& AlphaMask,
                     bool IgnoreTransparency, bool Comments = true) {
    // File parameters are set ahead of every check, so they are there even when the index is out
    // of range or the data holds no frame.
    GIFSetFileParams(Data, Map, IOParams, Comments);
    const int32_t count = static_cast<int32_t>(Map.Frames.size());
    // A global table takes 3 bytes a colour: one at offset 13 with 4 colours ends at 25. Data that
    // stops there or sooner has nothing after its header and aborts.
    const int64_t headerEnd = Map.GlobalTable >= 0 ? Map.GlobalTable + 3 * int64_t{Map.GlobalCount} : kGIFHeaderSize;
    if (static_cast<int64_t>(Data.size()) <= headerEnd) return Progress.SetAborting();
    // An index out of range is no failure here: the bitmap stays as it was and Progress is not
    // aborted, so a caller still gets the frame count and parameters.
    if (Index < 0 || Index >= count) return;
    const TGIFFrame& frame = Map.Frames[static_cast<size_t>(Index)];
    Progress.Report(30);
    const TGIFPalette palette = GIFSetFrameParams(Data, Map, frame, IOParams);
    if (Preview) return;
    std::vector<uint8_t> indexes;
    TProgressRec decoding = IEProgressPart(Progress, 30, 70);
    // A frame without pixels has nothing to show.
    if (frame.Width == 0 || frame.Height == 0 || Bitmap == nullptr ||
        !GIFDecodeFrame(Data, frame, IOParams, indexes, &decoding) ||
        IEAbortingOrStopAsked(Progress))
        return Progress.SetAborting();
    Progress.Report(70);
    // A black and white palette gives one bit a pixel even when the native format was asked for;
    // the palette indexes are kept only for other palettes.
    const bool blackWhite = palette.BlackWhite();
    const TIEPixelFormat format = blackWhite                    ? TIEPixelFormat::ie1g
                                  : IOParams.IsNativePixelFormat ? TIEPixelFormat::ie8p
                                                                 : TIEPixelFormat::ie24RGB;
    if (!Bitmap->Allocate(frame.Width, frame.Height, format)) return Progress.SetAborting();
    if (format == TIEPixelFormat::ie8p) {
        for (int32_t i = 0; i < 256; ++i) Bitmap->SetPalette(i, palette.Colors[static_cast<size_t>(i)]);
        Bitmap->SetPaletteUsed(IOParams.ColorMapCount());
    }
    const bool transparent = !IgnoreTransparency && frame.Values.Transparent();
    // The caller's mask is reused when there is one. For an opaque frame it is released, so a null
    // AlphaMask tells the caller that no pixel is transparent.
    if (transparent) {
        if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
        AlphaMask->AllocateBits(frame.Width, frame.Height, 8);
        AlphaMask->Fill(255);
    } else {
        AlphaMask.reset();
    }
    if (!FillPixels(*Bitmap, indexes, frame.Width, frame.Height, palette, frame.Values.TransparentIndex,
                    transparent ? AlphaMask.get() : nullptr, Progress))
        return Progress.SetAborting();
    // A frame may name a transparent index that none of its pixels use. The mask is then still 255
    // throughout and is dropped, as for an opaque frame.
    if (AlphaMask) {
        AlphaMask->SyncFull();
        if (AlphaMask->GetFull()) AlphaMask.reset();
    }
}

} // namespace

void ReadGIFStream(platform::TStream& Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& IOParams,
                   TProgressRec& Progress, bool Preview, std::unique_ptr<TIEMask>& AlphaMask,
                   bool IgnoreTransparency) {
    FrameCount = 0;
    Progress.Report(0);
    if (Progress.IsAborting()) return;
    // Taken before the rest of the stream is read, since a failed mapping has to return to it.
    const int64_t start = Stream.GetPosition();
    const TGIFBytes bytes = GIFReadRest(Stream);
    const TGIFData data = bytes.View();
    TGIFMap map;
    const bool mapped = MapGIF(data.data(), static_cast<int64_t>(data.size()), map);
    // A failed mapping is passed on as null, which leaves the rewind and the abort to
    // ReadGIFMapped.
    ReadGIFMapped(Stream, start, data, mapped ? &map : nullptr, Bitmap, FrameCount, IOParams, Progress, Preview,
                  AlphaMask, IgnoreTransparency);
}

void ReadGIFMapped(platform::TStream& Stream, int64_t Start, TGIFData Data, const TGIFMap* Map, TIEBitmap* Bitmap,
                   int32_t& FrameCount, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
                   std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreTransparency) {
    FrameCount = 0;
    if (Map == nullptr) {
        Stream.Seek(Start, platform::TSeekOrigin::soBeginning);
        Progress.SetAborting();
        return;
    }
    // Map offsets count from the GIF's first byte: with Start 100 and End 5000 the stream is left
    // at 5100. Position and frame count are settled before decoding, so a frame that fails does
    // not change them.
    Stream.Seek(Start + Map->End, platform::TSeekOrigin::soBeginning);
    FrameCount = static_cast<int32_t>(Map->Frames.size());
    ReadMappedFrame(Data, *Map, IOParams.GIF_ImageIndex(), Bitmap, IOParams, Progress, Preview, AlphaMask,
                    IgnoreTransparency);
    if (!Progress.IsAborting()) Progress.Report(100);
}

struct TGIFFrameReader::TMapped {
    TGIFBytes Bytes;
    TGIFMap Map;
    TGIFPlay Play;  // the screen as Compose left it
    TIERectSet Changed;  // what the last Compose or Play changed of it
};

TGIFFrameReader::TGIFFrameReader(platform::TStream& Stream) : f(std::make_unique<TMapped>()) {
    f->Bytes = GIFReadRest(Stream);
    const TGIFData data = f->Bytes.View();
    // Data that cannot be mapped leaves an empty map, so Count is 0 and Read and Play abort for
    // every index.
    if (!MapGIF(data.data(), static_cast<int64_t>(data.size()), f->Map)) f->Map = TGIFMap{};
}

// Defined here because the unique_ptr needs the complete TMapped to delete it.
TGIFFrameReader::~TGIFFrameReader() = default;

int32_t TGIFFrameReader::Count() const { return static_cast<int32_t>(f->Map.Frames.size()); }

// The screen size is carried from frame to frame. The list ends before the first screen over the
// limit, so it can be shorter than Count.
std::vector<TSize> TGIFFrameReader::Screens() const {
    std::vector<TSize> screens;
    screens.reserve(f->Map.Frames.size());
    TSize screen{f->Map.ScreenWidth, f->Map.ScreenHeight};
    for (const TGIFFrame& frame : f->Map.Frames) {
        screen = GIFScreenAfter(screen, frame);
        // The product is taken in 64 bits: 65535 x 65535 is 4294836225, too much for 32 signed
        // bits.
        if (int64_t{screen.cx} * screen.cy > kGIFMostScreenPixels) break;
        screens.push_back(screen);
    }
    return screens;
}

// Restoring what was before the first frame means going back to an empty screen, so that disposal
// counts as clearing for frame 0 alone.
bool TGIFFrameReader::MayClear() const {
    const std::vector<TGIFFrame>& frames = f->Map.Frames;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int32_t disposal = frames[i].Values.Disposal();
        if (disposal == static_cast<int32_t>(TIEGIFAction::ioGIF_DrawBackground) ||
            (i == 0 && disposal == static_cast<int32_t>(TIEGIFAction::ioGIF_RestorePrev)))
            return true;
    }
    return false;
}

void TGIFFrameReader::Read(int32_t Index, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                           bool Comments) {
    // Unlike ReadMappedFrame, which returns quietly, a bad index aborts here.
    if (Index < 0 || Index >= Count()) return Progress.SetAborting();
    std::unique_ptr<TIEMask> mask;
    IOParams.SetGIF_ImageIndex(Index);
    ReadMappedFrame(f->Bytes.View(), f->Map, Index, &Bitmap, IOParams, Progress, false, mask, false, Comments);
    if (Progress.IsAborting()) return;
    IOParams.FileType = ieftGIF;
    // Alpha left in a reused bitmap is removed first, so an opaque frame ends without any.
    Bitmap.RemoveAlphaChannel(false);
    if (!mask) return;
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y)
        std::memcpy(alpha->GetScanLine(y), mask->GetScanLine(y), static_cast<size_t>(Bitmap.GetWidth()));
    // The mask survives only when some pixel in it is 0, so the alpha is known not to be full.
    alpha->SetFull(false);
}

void TGIFFrameReader::Compose(int32_t Index, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                              bool Comments) {
    // The frames played, then the picture made of the screen (as long on a vast screen).
    TProgressRec playing = IEProgressPart(Progress, 0, 70), picture = IEProgressPart(Progress, 70, 100);
    Play(Index, IOParams, playing, Comments);
    if (Progress.IsAborting()) return;
    Bitmap.RemoveAlphaChannel(false);
    if (!f->Play.ToBitmap(Bitmap, IOParams.IsNativePixelFormat, picture)) return Progress.SetAborting();
}

void TGIFFrameReader::Play(int32_t Index, TIOParamsVals& IOParams, TProgressRec& Progress, bool Comments) {
    if (Index < 0 || Index >= Count()) return Progress.SetAborting();
    const TGIFData data = f->Bytes.View();
    // Frames build on one another, so the screen can only go forward. After frame 4 Next is 5:
    // asking for 7 plays 5, 6 and 7, while asking for 4 again or for less starts over from frame
    // 0.
    if (Index < f->Play.Next()) f->Play = TGIFPlay{};
    GIFSetFileParams(data, f->Map, IOParams, Comments);
    // Frames played on the way change what each changes.
    const bool first = f->Play.Next() == 0;
    TIERectSet changed;
    // Each frame played its share of the reports.
    const int32_t from = f->Play.Next(), frames = Index + 1 - from;
    while (f->Play.Next() <= Index) {
        const int32_t done = f->Play.Next() - from;
        // Three frames to play get 0 to 33, 33 to 66 and 66 to 100. At least one is due here, so
        // the divisor is not zero.
        TProgressRec step = IEProgressPart(Progress, done * 100 / frames, (done + 1) * 100 / frames);
        if (!f->Play.Step(data, f->Map, IOParams, step)) {
            // A screen left halfway through a frame cannot be built on; dropping it makes the next
            // Play begin at frame 0.
            f->Play = TGIFPlay{};
            f->Changed = {};
            return Progress.SetAborting();
        }
        changed.Add(f->Play.Changed());
    }
    const TSize screen = f->Play.Screen();
    // A run from frame 0 has no earlier screen to differ from, so the whole of it counts as
    // changed. Otherwise it is the areas of all the frames stepped through, not just the last.
    f->Changed = first ? TIERectSet(TRect{0, 0, screen.cx, screen.cy}) : std::move(changed);
    IOParams.SetGIF_ImageIndex(Index);
    IOParams.GIF_Action = static_cast<TIEGIFAction>(f->Play.LastDisposal());
    IOParams.FileType = ieftGIF;
    // The size given is that of the whole screen, which may differ from the frame's own.
    IOParams.Width = IOParams.OriginalWidth = screen.cx;
    IOParams.Height = IOParams.OriginalHeight = screen.cy;
}

TSize TGIFFrameReader::Screen() const { return f->Play.Screen(); }

const TIERectSet& TGIFFrameReader::Changed() const { return f->Changed; }

// Draws from the screen the last Play or Compose left, without playing anything. When no Progress
// is given, a local one with its own abort flag stands in for the length of the call.
bool TGIFFrameReader::Part(const TRect& Part, TIEBitmap& Bitmap, TProgressRec* Progress) const {
    bool stopped = false;
    TProgressRec unreported;
    unreported.Aborting = &stopped;
    return f->Play.PartToBitmap(Part, Bitmap, Progress ? *Progress : unreported);
}

// Only the three signature bytes are compared, not the version after them. A shorter stream gives
// false, and the position is put back either way.
bool IsGIF(platform::TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    char magic[3] = {};
    const bool gif = Stream.Read(magic, 3) == 3 && std::memcmp(magic, "GIF", 3) == 0;
    Stream.Seek(start, platform::TSeekOrigin::soBeginning);
    return gif;
}

int32_t IEGetGIFLoopCount(platform::TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    const TGIFBytes bytes = GIFReadRest(Stream);
    const TGIFData data = bytes.View();
    // Put back before mapping, so the position is the same whether a loop count or the -1 for
    // unmappable data is returned.
    Stream.Seek(start, platform::TSeekOrigin::soBeginning);
    TGIFMap map;
    return MapGIF(data.data(), static_cast<int64_t>(data.size()), map) ? map.LoopCount : -1;
}

} // namespace imaging
