// The frames of an animated GIF played onto the logical screen, as a viewer shows them. The file is
// mapped once and the frames are decoded in order straight onto the canvas (tiles of blue-green-red
// bytes and an alpha plane, made where a frame draws), so frame K costs K + 1 decodes and one copy
// into the target.
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifframe.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ieprogresspart.h"
#include "imaging/container/ierectops.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/hugepages.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace imaging {

TSize GIFScreenAfter(TSize Screen, const TGIFFrame& Frame) {
    if (Frame.Width <= 0 || Frame.Height <= 0) return Screen;
    return {std::max(Screen.cx, Frame.Width), std::max(Screen.cy, Frame.Height)};
}

namespace {

// Drawing and copying the screen report and ask the stop after the bands of each of these pixels: a
// small frame costs no question, a vast one is seen to move and stops at once.
constexpr int64_t kPixelsPerReport = int64_t{1} << 20;

// A frame's rectangle in screen coordinates, in 64 bits' reach clipped to what 32 bits hold.
TRect FrameRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
    const auto edge = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {X, Y, edge(int64_t{X} + W), edge(int64_t{Y} + H)};
}

} // namespace

// The tiles cover the largest screen of the play: the screen is followed as the steps will widen
// it, up to the frame that would take it past kGIFMostScreenPixels (where the play stops).
void TGIFPlay::Allocate(const TGIFMap& Map) {
    TSize screen{Map.ScreenWidth, Map.ScreenHeight};
    for (const TGIFFrame& frame : Map.Frames) {
        const TSize next = GIFScreenAfter(screen, frame);
        if (int64_t{next.cx} * next.cy > kGIFMostScreenPixels) break;
        screen = next;
    }
    fLargest = {std::max(screen.cx, fScreen.cx), std::max(screen.cy, fScreen.cy)};
    fColumns = (fLargest.cx + kTile - 1) / kTile;
    fRows = (fLargest.cy + kTile - 1) / kTile;
    fTiles.assign(static_cast<size_t>(fColumns) * static_cast<size_t>(fRows), TTile{});
    fBlocks.clear();
    // A screen of fewer tiles takes one block of its size.
    fPerBlock = std::min(kTilesPerBlock, fTiles.size());
    fBlockTiles = fPerBlock;
}

TGIFPlay::TTile* TGIFPlay::TileAt(int32_t Column, int32_t Row, bool Create) {
    TTile& tile = fTiles[static_cast<size_t>(Row) * static_cast<size_t>(fColumns) + static_cast<size_t>(Column)];
    if (tile.Pixels != nullptr) return &tile;
    if (!Create) return nullptr;
    if (fBlockTiles == fPerBlock) {
        fBlocks.emplace_back(static_cast<uint8_t*>(platform::AllocUncleared(kTileBytes * fPerBlock)));
        fBlockTiles = 0;
    }
    uint8_t* const pixels = fBlocks.back().get() + kTileBytes * fBlockTiles++;
    uint8_t* const alpha = pixels + size_t{kTile} * kTile * 3;
    // One row of background, then copied.
    constexpr size_t rowBytes = size_t{kTile} * 3;
    for (size_t i = 0; i < rowBytes; i += 3) {
        pixels[i] = fBackground.b;
        pixels[i + 1] = fBackground.g;
        pixels[i + 2] = fBackground.r;
    }
    for (int32_t y = 1; y < kTile; ++y) std::memcpy(pixels + rowBytes * static_cast<size_t>(y), pixels, rowBytes);
    // Transparent within the open screen, opaque beyond: a row is two runs.
    const int32_t left = Column * kTile, top = Row * kTile;
    const int32_t open = std::clamp(fOpen.cx - left, 0, kTile);
    for (int32_t y = 0; y < kTile; ++y) {
        const int32_t transparent = top + y < fOpen.cy ? open : 0;
        std::memset(alpha + static_cast<size_t>(y) * kTile, 0, static_cast<size_t>(transparent));
        std::memset(alpha + static_cast<size_t>(y) * kTile + transparent, 255, static_cast<size_t>(kTile - transparent));
    }
    tile.Pixels = pixels;
    tile.Alpha = alpha;
    return &tile;
}

template <typename F>
void TGIFPlay::Spans(const TRect& Rect, bool Create, F&& Each) {
    for (int32_t y = Rect.Top; y < Rect.Bottom; ++y)
        for (int32_t x = Rect.Left, next = 0; x < Rect.Right; x = next) {
            next = std::min(Rect.Right, (x / kTile + 1) * kTile);
            TTile* tile = TileAt(x / kTile, y / kTile, Create);
            const size_t at = static_cast<size_t>(y % kTile) * kTile + static_cast<size_t>(x % kTile);
            Each(y, x, next, tile ? tile->Pixels + at * 3 : nullptr, tile ? tile->Alpha + at : nullptr);
        }
}

template <typename F>
void TGIFPlay::Spans(const TRect& Rect, F&& Each) const {
    const_cast<TGIFPlay*>(this)->Spans(Rect, false, [&](int32_t Y, int32_t Left, int32_t Right, const uint8_t* Pixels,
                                                        const uint8_t* Alpha) { Each(Y, Left, Right, Pixels, Alpha); });
}

template <typename F>
bool TGIFPlay::InBands(const TRect& Rect, TProgressRec& Progress, F&& Each) {
    const int64_t width = std::max(Rect.Right - Rect.Left, 0), height = Rect.Bottom - Rect.Top;
    int64_t unreported = 0;
    for (int32_t top = Rect.Top; top < Rect.Bottom;) {
        const int32_t bottom = std::min(Rect.Bottom, (top / kTile + 1) * kTile);
        Each(TRect{Rect.Left, top, Rect.Right, bottom});
        unreported += width * (bottom - top);
        top = bottom;
        if (unreported >= kPixelsPerReport && top < Rect.Bottom) {
            unreported = 0;
            Progress.Report(static_cast<int32_t>((top - Rect.Top) * 100 / height));
            if (IEAbortingOrStopAsked(Progress)) return false;
        }
    }
    return true;
}

TRect TGIFPlay::Clip(int32_t X, int32_t Y, int32_t W, int32_t H) const {
    const TRect screen{0, 0, std::min(fScreen.cx, fColumns * kTile), std::min(fScreen.cy, fRows * kTile)};
    return IERectIntersect(FrameRect(X, Y, W, H), screen);
}

bool TGIFPlay::FillRect(const TRect& Rect, TRGB Color, uint8_t AlphaValue, TProgressRec& Progress) {
    return InBands(Rect, Progress, [&](const TRect& Band) {
        Spans(Band, true, [&](int32_t, int32_t Left, int32_t Right, uint8_t* Pixels, uint8_t* Alpha) {
            for (int32_t x = Left; x < Right; ++x, Pixels += 3) {
                Pixels[0] = Color.b;
                Pixels[1] = Color.g;
                Pixels[2] = Color.r;
            }
            std::memset(Alpha, AlphaValue, static_cast<size_t>(Right - Left));
        });
    });
}

// The frame's opaque pixels replace the canvas's; its transparent ones leave them as they are.
bool TGIFPlay::Draw(const std::vector<uint8_t>& Indexes, const TGIFFrame& Frame, const TGIFPalette& Palette,
                    TProgressRec& Progress) {
    const bool transparent = Frame.Values.Transparent();
    const uint8_t ti = Frame.Values.TransparentIndex;
    return InBands(Clip(Frame.Left, Frame.Top, Frame.Width, Frame.Height), Progress, [&](const TRect& Band) {
        Spans(Band, true, [&](int32_t Y, int32_t Left, int32_t Right, uint8_t* Pixels, uint8_t* Alpha) {
            const uint8_t* src = &Indexes[static_cast<size_t>(Y - Frame.Top) * Frame.Width + (Left - Frame.Left)];
            for (int32_t x = Left; x < Right; ++x, ++src, Pixels += 3, ++Alpha) {
                if (transparent && *src == ti) continue;
                const TRGB c = Palette.Colors[*src];
                Pixels[0] = c.b;
                Pixels[1] = c.g;
                Pixels[2] = c.r;
                *Alpha = 255;
            }
        });
    });
}

// Only the frame's rectangle changes before it is restored: that alone is kept, not the screen.
bool TGIFPlay::Save(const TRect& Rect, TProgressRec& Progress) {
    TSavedRect saved;
    saved.Rect = Rect;
    const size_t w = static_cast<size_t>(std::max(Rect.Right - Rect.Left, 0));
    const size_t pixels = w * static_cast<size_t>(std::max(Rect.Bottom - Rect.Top, 0));
    saved.Pixels.reset(static_cast<uint8_t*>(platform::AllocUncleared(pixels * 3)));
    saved.Alpha.reset(static_cast<uint8_t*>(platform::AllocUncleared(pixels)));
    const bool whole = InBands(Rect, Progress, [&](const TRect& Band) {
        Spans(Band, true, [&](int32_t Y, int32_t Left, int32_t Right, const uint8_t* Pixels, const uint8_t* Alpha) {
            const size_t at = static_cast<size_t>(Y - Rect.Top) * w + static_cast<size_t>(Left - Rect.Left);
            std::memcpy(saved.Pixels.get() + at * 3, Pixels, static_cast<size_t>(Right - Left) * 3);
            std::memcpy(saved.Alpha.get() + at, Alpha, static_cast<size_t>(Right - Left));
        });
    });
    // A rectangle kept in part is no screen to restore (the play begins again after a stop).
    if (whole)
        fSaved = std::move(saved);
    else
        fSaved.reset();
    return whole;
}

bool TGIFPlay::Restore(TProgressRec& Progress) {
    const TRect r = fSaved->Rect;
    const size_t w = static_cast<size_t>(std::max(r.Right - r.Left, 0));
    return InBands(r, Progress, [&](const TRect& Band) {
        Spans(Band, true, [&](int32_t Y, int32_t Left, int32_t Right, uint8_t* Pixels, uint8_t* Alpha) {
            const size_t at = static_cast<size_t>(Y - r.Top) * w + static_cast<size_t>(Left - r.Left);
            std::memcpy(Pixels, fSaved->Pixels.get() + at * 3, static_cast<size_t>(Right - Left) * 3);
            std::memcpy(Alpha, fSaved->Alpha.get() + at, static_cast<size_t>(Right - Left));
        });
    });
}

bool TGIFPlay::Step(TGIFData Data, const TGIFMap& Map, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (fNext < 0 || fNext >= static_cast<int32_t>(Map.Frames.size())) return false;
    const TGIFFrame& frame = Map.Frames[static_cast<size_t>(fNext)];
    IOParams.SetGIF_ImageIndex(fNext);
    const TGIFPalette framePalette = GIFSetFrameParams(Data, Map, frame, IOParams);
    const bool hasPixels = frame.Width > 0 && frame.Height > 0;
    // A frame without pixels draws nothing and does not widen the screen. A screen past the bound is
    // refused before the frame is decoded.
    const TSize screen = GIFScreenAfter(fNext == 0 ? TSize{Map.ScreenWidth, Map.ScreenHeight} : fScreen, frame);
    if (int64_t{screen.cx} * screen.cy > kGIFMostScreenPixels) return false;
    // The parts of the step's reports: the decode, the previous frame's disposal, what a restoring
    // frame keeps, and the drawing.
    TProgressRec decoding = IEProgressPart(Progress, 0, 30), disposing = IEProgressPart(Progress, 30, 40),
                 saving = IEProgressPart(Progress, 40, 50), drawing = IEProgressPart(Progress, 50, 100);
    try {
        if ((hasPixels && !GIFDecodeFrame(Data, frame, IOParams, fIndexes, &decoding)) || IEAbortingOrStopAsked(Progress))
            return false;
        const TIEGIFAction action = IOParams.GIF_Action;
        const TRGB background = IOParams.GIF_Background;
        // The previous frame is disposed of before the canvas is kept for this one, so that two
        // restoring frames in a row each give back the canvas as it was before them.
        const auto previousAction = static_cast<TIEGIFAction>(fPreviousAction);
        TIERectSet changed;
        if (previousAction == TIEGIFAction::ioGIF_RestorePrev && fSaved) {
            if (!Restore(disposing)) return false;
            changed.Add(fSaved->Rect);
        }
        if (previousAction == TIEGIFAction::ioGIF_DrawBackground && fPrevious) {
            const TRect cleared = Clip(fPrevious->Left, fPrevious->Top, fPrevious->Width, fPrevious->Height);
            if (!FillRect(cleared, background, 0, disposing)) return false;
            changed.Add(cleared);
        }
        fScreen = screen;
        if (!fAllocated && screen.cx > 0 && screen.cy > 0) {
            // The screen the first picture lies on is transparent where no frame draws; what a later
            // frame widens it by is opaque background.
            fOpen = screen;
            fBackground = background;
            Allocate(Map);
            fAllocated = true;
        }
        if (action == TIEGIFAction::ioGIF_RestorePrev) {
            if (!Save(Clip(frame.Left, frame.Top, frame.Width, frame.Height), saving)) return false;
        } else {
            fSaved.reset();
        }
        if (hasPixels && !Draw(fIndexes, frame, framePalette, drawing)) return false;
        // A vast frame's indexes are not kept for the next frame: the picture made of the screen
        // comes next and needs the memory more, and decoding such a frame costs far more than the
        // allocation.
        if (fIndexes.capacity() > kKeptIndexes) std::vector<uint8_t>().swap(fIndexes);
        fPreviousAction = static_cast<int32_t>(action);
        // A screen widened shows, where the frame does not draw, the background it held beyond its
        // edge before (PartToBitmap gives it there): only the first step makes the whole screen.
        if (fNext == 0) changed = TIERectSet(Clip(0, 0, screen.cx, screen.cy));
        else if (hasPixels) changed.Add(Clip(frame.Left, frame.Top, frame.Width, frame.Height));
        fChanged = std::move(changed);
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

bool TGIFPlay::PartToBitmap(const TRect& Part, TIEBitmap& Bitmap, TProgressRec& Progress) const {
    const TRect part = IERectIntersect(FrameRect(Part.Left, Part.Top, Part.Right - Part.Left, Part.Bottom - Part.Top),
                                       TRect{0, 0, fLargest.cx, fLargest.cy});
    if (fNext == 0 || !fAllocated || IERectEmpty(part)) return false;
    if (!Bitmap.Allocate(part.Right - part.Left, part.Bottom - part.Top, TIEPixelFormat::ie24RGB)) return false;
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    if (alpha == nullptr || alpha->GetWidth() != Bitmap.GetWidth() || alpha->GetHeight() != Bitmap.GetHeight()) return false;
    const bool copied = InBands(part, Progress, [&](const TRect& Band) {
        Spans(Band, [&](int32_t Y, int32_t Left, int32_t Right, const uint8_t* Pixels, const uint8_t* Alpha) {
            uint8_t* row = Bitmap.GetScanLine(Y - part.Top) + 3 * static_cast<size_t>(Left - part.Left);
            uint8_t* a = alpha->GetScanLine(Y - part.Top) + (Left - part.Left);
            const size_t n = static_cast<size_t>(Right - Left);
            if (Pixels != nullptr) {
                std::memcpy(row, Pixels, n * 3);
                std::memcpy(a, Alpha, n);
                return;
            }
            for (int32_t x = Left; x < Right; ++x, row += 3, ++a) {
                row[0] = fBackground.b, row[1] = fBackground.g, row[2] = fBackground.r;
                *a = UndrawnAlpha(x, Y);
            }
        });
    });
    if (!copied) {
        Bitmap.FreeImage(true);
        return false;
    }
    alpha->SetFull(false);
    return true;
}

// The screen into Bitmap in the frame's own pixel format when that keeps every colour (a black and
// white frame over a black and white screen, a palette frame whose palette holds every colour),
// otherwise as ie24RGB; the alpha plane becomes the alpha channel. Where no frame drew, the screen
// is written straight from the background.
bool TGIFPlay::ToBitmap(TIEBitmap& Bitmap, bool Native, TProgressRec& Progress) const {
    if (fNext == 0 || !fAllocated || fScreen.cx <= 0 || fScreen.cy <= 0) return false;
    const int32_t width = fScreen.cx, height = fScreen.cy;
    const TRect screen{0, 0, width, height};
    const TGIFPalette& palette = fPalette;
    TIEPixelFormat format = palette.BlackWhite() ? TIEPixelFormat::ie1g
                            : Native             ? TIEPixelFormat::ie8p
                                                 : TIEPixelFormat::ie24RGB;
    const int32_t entries = format == TIEPixelFormat::ie1g ? 2 : palette.Count;
    // The table entry of a colour, -1 when the table lacks it; Last: the entry found before.
    const auto entry = [&](const uint8_t* Bgr, int32_t& Last) {
        const TRGB c{Bgr[0], Bgr[1], Bgr[2]};
        if (Last >= 0 && palette.Colors[static_cast<size_t>(Last)] == c) return Last;
        Last = -1;
        for (int32_t k = 0; k < entries && Last < 0; ++k)
            if (palette.Colors[static_cast<size_t>(k)] == c) Last = k;
        return Last;
    };
    const uint8_t background[3] = {fBackground.b, fBackground.g, fBackground.r};
    int32_t last = -1;
    const int32_t backgroundEntry = entry(background, last);
    // The reports: the look for colours the table lacks (when the format may keep them), then the copy.
    const bool look = format != TIEPixelFormat::ie24RGB;
    TProgressRec looking = IEProgressPart(Progress, 0, 30), copying = IEProgressPart(Progress, look ? 30 : 0, 100);
    if (look) {
        bool all = true;
        const bool looked = InBands(screen, looking, [&](const TRect& Band) {
            Spans(Band, [&](int32_t, int32_t Left, int32_t Right, const uint8_t* Pixels, const uint8_t*) {
                if (!all) return;
                if (Pixels == nullptr) {
                    all = backgroundEntry >= 0;
                    return;
                }
                for (int32_t x = Left; x < Right && all; ++x, Pixels += 3) all = entry(Pixels, last) >= 0;
            });
        });
        if (!looked) return false;
        if (!all) format = TIEPixelFormat::ie24RGB;
    }
    if (!Bitmap.Allocate(width, height, format)) return false;
    if (format == TIEPixelFormat::ie8p) {
        for (int32_t i = 0; i < 256; ++i) Bitmap.SetPalette(i, palette.Colors[static_cast<size_t>(i)]);
        Bitmap.SetPaletteUsed(palette.Count);
    }
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    if (alpha == nullptr || alpha->GetWidth() != width || alpha->GetHeight() != height) return false;
    const bool copied = InBands(screen, copying, [&](const TRect& Band) {
        if (format == TIEPixelFormat::ie1g)
            for (int32_t y = Band.Top; y < Band.Bottom; ++y)
                std::memset(Bitmap.GetScanLine(y), 0, static_cast<size_t>((width + 7) / 8));
        Spans(Band, [&](int32_t Y, int32_t Left, int32_t Right, const uint8_t* Pixels, const uint8_t* Alpha) {
            uint8_t* row = Bitmap.GetScanLine(Y);
            uint8_t* a = alpha->GetScanLine(Y);
            if (Alpha != nullptr)
                std::memcpy(a + Left, Alpha, static_cast<size_t>(Right - Left));
            else
                for (int32_t x = Left; x < Right; ++x) a[x] = UndrawnAlpha(x, Y);
            if (format == TIEPixelFormat::ie24RGB && Pixels != nullptr) {
                std::memcpy(row + 3 * static_cast<size_t>(Left), Pixels, static_cast<size_t>(Right - Left) * 3);
                return;
            }
            for (int32_t x = Left; x < Right; ++x) {
                const uint8_t* bgr = Pixels != nullptr ? Pixels + 3 * static_cast<size_t>(x - Left) : background;
                if (format == TIEPixelFormat::ie24RGB)
                    std::memcpy(row + 3 * static_cast<size_t>(x), bgr, 3);
                else if (const int32_t k = Pixels != nullptr ? entry(bgr, last) : backgroundEntry;
                         format == TIEPixelFormat::ie8p)
                    row[x] = static_cast<uint8_t>(k);
                else if (k == 1)
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        });
    });
    // A picture made in part is not handed out.
    if (!copied) {
        Bitmap.FreeImage(true);
        return false;
    }
    alpha->SetFull(false);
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

    // The frames played take the reports up to 90, each its share; the picture made of the screen
    // the rest.
    const auto played = [count](int32_t Frames) { return static_cast<int32_t>(Frames * (90.0 / count)); };
    TGIFPlay play;
    bool stopped = false;
    for (int32_t i = 0; i < count; ++i) {
        TProgressRec step = IEProgressPart(Progress, played(i), played(i + 1));
        if (!play.Step(data, map, IOParams, step)) {
            // A step that fails without the abort flag met a frame it cannot read.
            stopped = Progress.IsAborting();
            Progress.SetAborting();
            break;
        }
        if (Progress.fOnProgress) Progress.Report(played(i + 1));
        if (Progress.IsAborting() || i == requested) break;
    }
    IOParams.SetGIF_ImageIndex(requested);
    // The picture given is the screen, not the frame drawn last.
    if (play.Next() > 0) {
        IOParams.Width = IOParams.OriginalWidth = play.Screen().cx;
        IOParams.Height = IOParams.OriginalHeight = play.Screen().cy;
    }
    // A frame that cannot be read leaves the frames before it shown (the abort flag set already); a
    // stop leaves nothing (a vast screen's picture would take a while).
    bool picturing = false;
    TProgressRec picture = IEProgressPart(Progress, 90, 100);
    picture.Aborting = &picturing;
    if (play.Next() > 0 && Bitmap != nullptr && !stopped &&
        !play.ToBitmap(*Bitmap, IOParams.IsNativePixelFormat, picture))
        Progress.SetAborting();
    return count;
}

TSize GIFShownSize(const TIOParamsVals& IOParams) {
    const TSize frame{IOParams.OriginalWidth, IOParams.OriginalHeight};
    if (IOParams.ImageCount() < 2) return frame;
    TGIFFrame first;
    first.Width = frame.cx;
    first.Height = frame.cy;
    return GIFScreenAfter({IOParams.GIF_WinWidth, IOParams.GIF_WinHeight}, first);
}

} // namespace imaging
