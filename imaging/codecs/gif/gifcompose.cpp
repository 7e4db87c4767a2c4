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

namespace imaging {

namespace {

// A canvas larger than this is refused: the logical screen size comes from the file.
constexpr int64_t kMaxCanvasPixels = int64_t{1} << 27;

} // namespace

void TGIFPlay::TCanvas::Allocate(int32_t W, int32_t H, TRGB Background, uint8_t AlphaValue) {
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
void TGIFPlay::TCanvas::Enlarge(int32_t W, int32_t H, TRGB Background) {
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

void TGIFPlay::TCanvas::FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, TRGB Color, uint8_t AlphaValue) {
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
void TGIFPlay::TCanvas::Draw(const std::vector<uint8_t>& Indexes, const TGIFFrame& Frame, const TGIFPalette& Palette) {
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

bool TGIFPlay::Step(TGIFData Data, const TGIFMap& Map, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (fNext < 0 || fNext >= static_cast<int32_t>(Map.Frames.size())) return false;
    const TGIFFrame& frame = Map.Frames[static_cast<size_t>(fNext)];
    IOParams.SetGIF_ImageIndex(fNext);
    const TGIFPalette framePalette = GIFSetFrameParams(Data, Map, frame, IOParams);
    const bool hasPixels = frame.Width > 0 && frame.Height > 0;
    try {
        if ((hasPixels && !GIFDecodeFrame(Data, frame, IOParams, fIndexes)) || IEAbortingOrStopAsked(Progress))
            return false;
        // A frame without pixels draws nothing and does not widen the screen.
        const int32_t w = std::max(IOParams.GIF_WinWidth, hasPixels ? frame.Width : 0);
        const int32_t h = std::max(IOParams.GIF_WinHeight, hasPixels ? frame.Height : 0);
        if (int64_t{w} * h > kMaxCanvasPixels) return false;
        const TIEGIFAction action = IOParams.GIF_Action;
        const TRGB background = IOParams.GIF_Background;
        // The previous frame is disposed of before the canvas is kept for this one, so that two
        // restoring frames in a row each give back the canvas as it was before them.
        const auto previousAction = static_cast<TIEGIFAction>(fPreviousAction);
        if (previousAction == TIEGIFAction::ioGIF_RestorePrev && fSaved) fCanvas = *fSaved;
        if (previousAction == TIEGIFAction::ioGIF_DrawBackground && fPrevious)
            fCanvas.FillRect(fPrevious->Left, fPrevious->Top, fPrevious->Width, fPrevious->Height, background, 0);
        if (action == TIEGIFAction::ioGIF_RestorePrev) fSaved = fCanvas;
        if (fCanvas.Empty()) fCanvas.Allocate(w, h, background, 0);
        if (fCanvas.Width < w || fCanvas.Height < h)
            fCanvas.Enlarge(std::max(fCanvas.Width, w), std::max(fCanvas.Height, h), background);
        if (hasPixels) fCanvas.Draw(fIndexes, frame, framePalette);
        fPreviousAction = static_cast<int32_t>(action);
    } catch (const std::bad_alloc&) {
        return false;
    }
    fPrevious = frame;
    fPalette = framePalette;
    IOParams.GIF_Action = TIEGIFAction::ioGIF_DrawBackground;
    IOParams.GIF_XPos = IOParams.GIF_YPos = 0;
    ++fNext;
    return true;
}

// The canvas into Bitmap in the frame's own pixel format when that keeps every colour (a black and
// white frame over a black and white canvas, a palette frame whose palette holds every colour),
// otherwise as ie24RGB; the alpha plane becomes the alpha channel.
bool TGIFPlay::ToBitmap(TIEBitmap& Bitmap, bool Native) const {
    if (fNext == 0 || fCanvas.Empty()) return false;
    const TCanvas& canvas = fCanvas;
    const TGIFPalette& palette = fPalette;
    TIEPixelFormat format = palette.BlackWhite() ? TIEPixelFormat::ie1g
                            : Native             ? TIEPixelFormat::ie8p
                                                 : TIEPixelFormat::ie24RGB;
    try {
        const size_t pixels = static_cast<size_t>(canvas.Width) * canvas.Height;
        std::vector<uint8_t> indexes;
        if (format != TIEPixelFormat::ie24RGB) {
            indexes.resize(pixels);
            const int32_t entries = format == TIEPixelFormat::ie1g ? 2 : palette.Count;
            int32_t last = 0;
            for (size_t i = 0; i < pixels && !indexes.empty(); ++i) {
                const TRGB c{canvas.Pixels[3 * i], canvas.Pixels[3 * i + 1], canvas.Pixels[3 * i + 2]};
                if (!(palette.Colors[static_cast<size_t>(last)] == c)) {
                    last = -1;
                    for (int32_t k = 0; k < entries && last < 0; ++k)
                        if (palette.Colors[static_cast<size_t>(k)] == c) last = k;
                    if (last < 0) indexes.clear();
                }
                if (!indexes.empty()) indexes[i] = static_cast<uint8_t>(last);
            }
            if (indexes.empty()) format = TIEPixelFormat::ie24RGB;
        }
        if (!Bitmap.Allocate(canvas.Width, canvas.Height, format)) return false;
        if (format == TIEPixelFormat::ie8p) {
            for (int32_t i = 0; i < 256; ++i) Bitmap.SetPalette(i, palette.Colors[static_cast<size_t>(i)]);
            Bitmap.SetPaletteUsed(palette.Count);
        }
        for (int32_t y = 0; y < canvas.Height; ++y) {
            uint8_t* row = Bitmap.GetScanLine(y);
            const size_t at = static_cast<size_t>(y) * canvas.Width;
            if (format == TIEPixelFormat::ie24RGB) {
                std::memcpy(row, &canvas.Pixels[at * 3], static_cast<size_t>(canvas.Width) * 3);
            } else if (format == TIEPixelFormat::ie8p) {
                std::memcpy(row, &indexes[at], static_cast<size_t>(canvas.Width));
            } else {
                std::memset(row, 0, static_cast<size_t>((canvas.Width + 7) / 8));
                for (int32_t x = 0; x < canvas.Width; ++x)
                    if (indexes[at + static_cast<size_t>(x)] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
        TIEBitmap* alpha = Bitmap.GetAlphaChannel();
        for (int32_t y = 0; y < canvas.Height; ++y)
            std::memcpy(alpha->GetScanLine(y), &canvas.Alpha[static_cast<size_t>(y) * canvas.Width],
                        static_cast<size_t>(canvas.Width));
        alpha->SetFull(false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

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
    // The reader's work on the bytes read here, which it would read again.
    const auto readAlone = [&](TIEBitmap* Target, bool Preview) {
        int32_t frames = 0;
        Progress.Report(0);
        if (!Progress.IsAborting())
            ReadGIFMapped(Stream, start, data, mapped ? &map : nullptr, Target, frames, IOParams, Progress, Preview,
                          AlphaMask, Preview);
        return frames;
    };
    if (mapped && count == 0 && !Progress.IsAborting()) {
        // A file without a frame has nothing to show: the load fails rather than keep the old picture.
        readAlone(nullptr, true);
        Progress.SetAborting();
        return 0;
    }
    if (!mapped || count < 2 || Progress.IsAborting()) {
        // One frame (or none, or no GIF): the frame alone, as the reader gives it.
        IOParams.SetGIF_ImageIndex(0);
        const int32_t frames = readAlone(Bitmap, false);
        IOParams.SetGIF_ImageIndex(requested);
        return frames;
    }
    Stream.Seek(start + map.End, platform::TSeekOrigin::soBeginning);
    GIFSetFileParams(data, map, IOParams);
    AlphaMask.reset();

    TGIFPlay play;
    for (int32_t i = 0; i < count; ++i) {
        if (!play.Step(data, map, IOParams, Progress)) {
            Progress.SetAborting();
            break;
        }
        if (Progress.fOnProgress) Progress.Report(static_cast<int32_t>(i * (100.0 / count)));
        if (Progress.IsAborting() || i == requested) break;
    }
    IOParams.SetGIF_ImageIndex(requested);
    if (play.Next() > 0 && Bitmap != nullptr && !play.ToBitmap(*Bitmap, IOParams.IsNativePixelFormat))
        Progress.SetAborting();
    return count;
}

} // namespace imaging
