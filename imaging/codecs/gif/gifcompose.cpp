// The frames of an animated GIF played onto the logical screen, as a viewer shows them. The file is
// mapped once and the frames are decoded in order straight onto the canvas (blue-green-red bytes and
// an alpha plane), so frame K costs K + 1 decodes and one copy into the target.
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifframe.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace imaging {

namespace {

// A canvas larger than this is refused: the logical screen size comes from the file.
constexpr int64_t kMaxCanvasPixels = int64_t{1} << 27;

struct TCanvas {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;  // blue, green, red
    std::vector<uint8_t> Alpha;

    bool Empty() const { return Width == 0 || Height == 0; }

    void Allocate(int32_t W, int32_t H, TRGB Background, uint8_t AlphaValue) {
        Width = W;
        Height = H;
        Pixels.resize(static_cast<size_t>(W) * H * 3);
        Alpha.assign(static_cast<size_t>(W) * H, AlphaValue);
        for (size_t i = 0; i < Pixels.size(); i += 3) {
            Pixels[i] = Background.b;
            Pixels[i + 1] = Background.g;
            Pixels[i + 2] = Background.r;
        }
    }

    // Anchored at the top left; the new area takes Background at full opacity.
    void Enlarge(int32_t W, int32_t H, TRGB Background) {
        TCanvas bigger;
        bigger.Allocate(W, H, Background, 255);
        for (int32_t y = 0; y < Height; ++y) {
            std::memcpy(&bigger.Pixels[static_cast<size_t>(y) * W * 3], &Pixels[static_cast<size_t>(y) * Width * 3],
                        static_cast<size_t>(Width) * 3);
            std::memcpy(&bigger.Alpha[static_cast<size_t>(y) * W], &Alpha[static_cast<size_t>(y) * Width],
                        static_cast<size_t>(Width));
        }
        *this = std::move(bigger);
    }

    void FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, TRGB Color, uint8_t AlphaValue) {
        const int32_t x0 = std::max(X, 0), y0 = std::max(Y, 0);
        const int32_t x1 = std::min<int64_t>(int64_t{X} + W, Width), y1 = std::min<int64_t>(int64_t{Y} + H, Height);
        // A span outside the canvas (or a canvas without pixels) has no row to point into.
        if (x1 <= x0) return;
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* p = &Pixels[(static_cast<size_t>(y) * Width + x0) * 3];
            for (int32_t x = x0; x < x1; ++x, p += 3) {
                p[0] = Color.b;
                p[1] = Color.g;
                p[2] = Color.r;
            }
            std::memset(&Alpha[static_cast<size_t>(y) * Width + x0], AlphaValue, static_cast<size_t>(x1 - x0));
        }
    }

    // The frame's opaque pixels replace the canvas's; its transparent ones leave them as they are.
    void Draw(const std::vector<uint8_t>& Indexes, const TGIFFrame& Frame, const TGIFPalette& Palette) {
        const bool transparent = Frame.Values.Transparent();
        const uint8_t ti = Frame.Values.TransparentIndex;
        const int32_t x0 = std::max(Frame.Left, 0);
        const int32_t x1 = std::min(Frame.Left + Frame.Width, Width);
        const int32_t y1 = std::min(Frame.Top + Frame.Height, Height);
        if (x1 <= x0) return;  // the frame lies right of the canvas
        for (int32_t y = std::max(Frame.Top, 0); y < y1; ++y) {
            const uint8_t* src = &Indexes[static_cast<size_t>(y - Frame.Top) * Frame.Width + (x0 - Frame.Left)];
            uint8_t* p = &Pixels[(static_cast<size_t>(y) * Width + x0) * 3];
            uint8_t* a = &Alpha[static_cast<size_t>(y) * Width + x0];
            for (int32_t x = x0; x < x1; ++x, ++src, p += 3, ++a) {
                if (transparent && *src == ti) continue;
                const TRGB c = Palette.Colors[*src];
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
                *a = 255;
            }
        }
    }
};

// The canvas into Bitmap in the frame's own pixel format when that keeps every colour (a black and
// white frame over a black and white canvas, a palette frame whose palette holds every colour),
// otherwise as ie24RGB; the alpha plane becomes the alpha channel.
bool CanvasToBitmap(const TCanvas& Canvas, TIEBitmap& Bitmap, TIEPixelFormat FrameFormat, const TGIFPalette& Palette) {
    const size_t pixels = static_cast<size_t>(Canvas.Width) * Canvas.Height;
    std::vector<uint8_t> indexes;
    if (FrameFormat != TIEPixelFormat::ie24RGB) {
        indexes.resize(pixels);
        const int32_t entries = FrameFormat == TIEPixelFormat::ie1g ? 2 : Palette.Count;
        int32_t last = 0;
        for (size_t i = 0; i < pixels && !indexes.empty(); ++i) {
            const TRGB c{Canvas.Pixels[3 * i], Canvas.Pixels[3 * i + 1], Canvas.Pixels[3 * i + 2]};
            if (!(Palette.Colors[static_cast<size_t>(last)] == c)) {
                last = -1;
                for (int32_t k = 0; k < entries && last < 0; ++k)
                    if (Palette.Colors[static_cast<size_t>(k)] == c) last = k;
                if (last < 0) indexes.clear();
            }
            if (!indexes.empty()) indexes[i] = static_cast<uint8_t>(last);
        }
        if (indexes.empty()) FrameFormat = TIEPixelFormat::ie24RGB;
    }
    if (!Bitmap.Allocate(Canvas.Width, Canvas.Height, FrameFormat)) return false;
    if (FrameFormat == TIEPixelFormat::ie8p) {
        for (int32_t i = 0; i < 256; ++i) Bitmap.SetPalette(i, Palette.Colors[static_cast<size_t>(i)]);
        Bitmap.SetPaletteUsed(Palette.Count);
    }
    for (int32_t y = 0; y < Canvas.Height; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        const size_t at = static_cast<size_t>(y) * Canvas.Width;
        if (FrameFormat == TIEPixelFormat::ie24RGB) {
            std::memcpy(row, &Canvas.Pixels[at * 3], static_cast<size_t>(Canvas.Width) * 3);
        } else if (FrameFormat == TIEPixelFormat::ie8p) {
            std::memcpy(row, &indexes[at], static_cast<size_t>(Canvas.Width));
        } else {
            std::memset(row, 0, static_cast<size_t>((Canvas.Width + 7) / 8));
            for (int32_t x = 0; x < Canvas.Width; ++x)
                if (indexes[at + static_cast<size_t>(x)] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    for (int32_t y = 0; y < Canvas.Height; ++y)
        std::memcpy(alpha->GetScanLine(y), &Canvas.Alpha[static_cast<size_t>(y) * Canvas.Width],
                    static_cast<size_t>(Canvas.Width));
    alpha->SetFull(false);
    return true;
}

} // namespace

int32_t IEComposeGIFFrame(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                          TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask) {
    const int32_t requested = IOParams.GIF_ImageIndex();
    const int64_t start = Stream.GetPosition();
    const TGIFBytes bytes = GIFReadRest(Stream);
    const TGIFData data = bytes.View();
    TGIFMap map;
    const bool mapped = MapGIF(data.data(), static_cast<int64_t>(data.size()), map);
    const int32_t count = static_cast<int32_t>(map.Frames.size());
    Stream.Seek(start, platform::TSeekOrigin::soBeginning);
    if (mapped && count == 0 && !Progress.IsAborting()) {
        // A file without a frame has nothing to show: the load fails rather than keep the old picture.
        int32_t frames = 0;
        ReadGIFStream(Stream, nullptr, frames, IOParams, Progress, true, AlphaMask, true);
        Progress.SetAborting();
        return 0;
    }
    if (!mapped || count < 2 || Progress.IsAborting()) {
        // One frame (or none, or no GIF): the frame alone, as the reader gives it.
        int32_t frames = 0;
        IOParams.SetGIF_ImageIndex(0);
        ReadGIFStream(Stream, Bitmap, frames, IOParams, Progress, false, AlphaMask, false);
        IOParams.SetGIF_ImageIndex(requested);
        return frames;
    }
    Stream.Seek(start + map.End, platform::TSeekOrigin::soBeginning);
    GIFSetFileParams(data, map, IOParams);
    AlphaMask.reset();

    TCanvas canvas;
    std::optional<TCanvas> saved;  // the canvas before a frame that restores it
    TIEGIFAction previousAction = TIEGIFAction::ioGIF_None;
    const TGIFFrame* previous = nullptr;
    TIEPixelFormat format = TIEPixelFormat::ie24RGB;
    TGIFPalette palette;
    bool composed = false;
    std::vector<uint8_t> indexes;
    try {
        for (int32_t i = 0; i < count; ++i) {
            const TGIFFrame& frame = map.Frames[static_cast<size_t>(i)];
            IOParams.SetGIF_ImageIndex(i);
            const TGIFPalette framePalette = GIFSetFrameParams(data, map, frame, IOParams);
            const bool hasPixels = frame.Width > 0 && frame.Height > 0;
            if ((hasPixels && !GIFDecodeFrame(data, frame, IOParams, indexes)) || IEAbortingOrStopAsked(Progress)) {
                Progress.SetAborting();
                break;
            }
            // A frame without pixels draws nothing and does not widen the screen.
            const int32_t w = std::max(IOParams.GIF_WinWidth, hasPixels ? frame.Width : 0);
            const int32_t h = std::max(IOParams.GIF_WinHeight, hasPixels ? frame.Height : 0);
            if (int64_t{w} * h > kMaxCanvasPixels) {
                Progress.SetAborting();
                break;
            }
            const TIEGIFAction action = IOParams.GIF_Action;
            const TRGB background = IOParams.GIF_Background;
            // The previous frame is disposed of before the canvas is kept for this one, so that two
            // restoring frames in a row each give back the canvas as it was before them.
            if (previousAction == TIEGIFAction::ioGIF_RestorePrev && saved) canvas = *saved;
            if (previousAction == TIEGIFAction::ioGIF_DrawBackground && previous != nullptr)
                canvas.FillRect(previous->Left, previous->Top, previous->Width, previous->Height, background, 0);
            if (action == TIEGIFAction::ioGIF_RestorePrev) saved = canvas;
            if (canvas.Empty()) canvas.Allocate(w, h, background, 0);
            if (canvas.Width < w || canvas.Height < h)
                canvas.Enlarge(std::max(canvas.Width, w), std::max(canvas.Height, h), background);
            if (hasPixels) canvas.Draw(indexes, frame, framePalette);

            previous = &frame;
            previousAction = action;
            IOParams.GIF_Action = TIEGIFAction::ioGIF_DrawBackground;
            IOParams.GIF_XPos = IOParams.GIF_YPos = 0;
            format = framePalette.BlackWhite()      ? TIEPixelFormat::ie1g
                     : IOParams.IsNativePixelFormat ? TIEPixelFormat::ie8p
                                                    : TIEPixelFormat::ie24RGB;
            palette = framePalette;
            composed = true;
            if (Progress.fOnProgress) Progress.Report(static_cast<int32_t>(i * (100.0 / count)));
            if (Progress.IsAborting() || i == requested) break;
        }
    } catch (const std::bad_alloc&) {
        Progress.SetAborting();
    }
    IOParams.SetGIF_ImageIndex(requested);
    if (composed && Bitmap != nullptr && !CanvasToBitmap(canvas, *Bitmap, format, palette)) Progress.SetAborting();
    return count;
}

} // namespace imaging
