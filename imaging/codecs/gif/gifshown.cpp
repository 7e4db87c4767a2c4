#include "imaging/codecs/gif/gifshown.h"

#include "imaging/codecs/gif/gifframe.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/ieprogresspart.h"
#include "imaging/container/ierectops.h"
#include "imaging/io/params/ioparams.h"

#include <algorithm>
#include <new>

namespace imaging {

namespace {

uint32_t Packed(TRGB C) { return 0xFF000000u | uint32_t{C.r} << 16 | uint32_t{C.g} << 8 | C.b; }

constexpr int64_t kReportPixels = int64_t{1} << 20;
constexpr int32_t kMostSide = 65535;  // a GIF's screen, in 16 bits

// Shown widened to hold at least Right x Bottom, the new part showing nothing. The rows are made one after
// another (a vast screen's memory is taken as they fill it), each Mi pixels told to Step, which
// answers whether to stop: false then, Shown as it was.
template <typename TStep>
bool Widen(TGIFScreenShown& Shown, int32_t Right, int32_t Bottom, TStep&& Step) {
    if (Right <= Shown.Width && Bottom <= Shown.Height) return true;
    // Each widening copies the screen: one that frames widen a pixel at a time (a scaled copy of
    // an animation whose frames widen its screen) grows a side by a quarter at least, so that the
    // copies come to a few screens in all, not one a frame. What lies past the frames shows nothing,
    // as the part a widening adds does.
    const auto side = [](int32_t Now, int32_t Needed) {
        return Needed <= Now ? Now : std::max(Needed, std::min(Now + Now / 4, kMostSide));
    };
    int32_t w = side(Shown.Width, Right), h = side(Shown.Height, Bottom);
    if (int64_t{w} * h > kGIFMostScreenPixels) w = std::max(Shown.Width, Right), h = std::max(Shown.Height, Bottom);
    std::vector<uint32_t> wider;
    wider.reserve(static_cast<size_t>(w) * h);
    int64_t next = kReportPixels;
    for (int32_t y = 0; y < h; ++y) {
        wider.resize(static_cast<size_t>(y + 1) * w, 0);
        if (y < Shown.Height)
            std::copy_n(&Shown.Pixels[static_cast<size_t>(y) * Shown.Width], Shown.Width, &wider[static_cast<size_t>(y) * w]);
        const int64_t done = int64_t{y + 1} * w;
        if (done >= next) {
            next = done + kReportPixels;
            if (Step(done, int64_t{w} * h)) return false;
        }
    }
    Shown.Pixels = std::move(wider);
    Shown.Width = w;
    Shown.Height = h;
    return true;
}

// The lowest entry of a table of Entries that no index takes, -1 when each is taken.
int32_t Untaken(const std::vector<uint8_t>& Indexes, size_t Entries) {
    std::vector<bool> taken(Entries, false);
    for (const uint8_t i : Indexes)
        if (i < Entries) taken[i] = true;
    const auto free = std::find(taken.begin(), taken.end(), false);
    return free == taken.end() ? -1 : static_cast<int32_t>(free - taken.begin());
}

// Frame cut to Kept (within its own rectangle), its position moved with it. Each row copied is
// told to Row (its number and width), which answers whether to stop: false then, Frame as it was.
template <typename TRow>
bool Cut(TGIFEncodedFrame& Frame, TIOParamsVals& IOParams, const TRect& Kept, TRow&& Row) {
    const int32_t w = Kept.Right - Kept.Left, h = Kept.Bottom - Kept.Top;
    std::vector<uint8_t> cut;
    cut.reserve(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        const auto from = Frame.Indexes.begin() + static_cast<std::ptrdiff_t>(size_t(Kept.Top + y) * Frame.Width + Kept.Left);
        cut.insert(cut.end(), from, from + w);
        if (Row(y, w)) return false;
    }
    Frame.Indexes = std::move(cut);
    Frame.Width = w;
    Frame.Height = h;
    IOParams.GIF_XPos += Kept.Left;
    IOParams.GIF_YPos += Kept.Top;
    return true;
}

} // namespace

void GIFDrawShown(TGIFScreenShown& Shown, const std::vector<uint8_t>& Indexes, int32_t Left, int32_t Top,
                  int32_t Width, int32_t Height, const std::vector<TRGB>& Palette, int32_t Transparent,
                  int32_t Disposal, TProgressRec* Progress) {
    // The widening is the first half of the reports, the drawing the second.
    const auto stopped = [&](int64_t Done, int64_t Of, int32_t From) {
        if (Progress == nullptr) return false;
        Progress->Report(From + static_cast<int32_t>(Done * 50 / std::max<int64_t>(Of, 1)));
        return IEAbortingOrStopAsked(*Progress);
    };
    try {
        if (!Widen(Shown, Left + Width, Top + Height, [&](int64_t Done, int64_t Of) { return stopped(Done, Of, 0); })) {
            Shown = {};
            return;
        }
    } catch (const std::bad_alloc&) {
        Shown = {};
        return;
    }
    Shown.Known = true;
    if (Disposal == static_cast<int32_t>(TIEGIFAction::ioGIF_RestorePrev)) return;  // the screen as it was
    const bool clears = Disposal == static_cast<int32_t>(TIEGIFAction::ioGIF_DrawBackground);
    const int64_t pixels = int64_t{Width} * Height;
    int64_t next = kReportPixels;
    for (int32_t y = 0; y < Height; ++y) {
        const int64_t done = int64_t{y} * Width;
        if (done >= next) {
            next = done + kReportPixels;
            if (stopped(done, pixels, 50)) {
                Shown = {};
                return;
            }
        }
        const uint8_t* row = &Indexes[static_cast<size_t>(y) * Width];
        uint32_t* to = &Shown.Pixels[static_cast<size_t>(Top + y) * Shown.Width + Left];
        for (int32_t x = 0; x < Width; ++x) {
            if (clears)
                to[x] = 0;
            else if (row[x] != Transparent)
                to[x] = row[x] < Palette.size() ? Packed(Palette[row[x]]) : Packed(TRGB{});
        }
    }
}

bool GIFKeepWhatShows(TGIFEncodedFrame& Frame, TIOParamsVals& IOParams, TGIFScreenShown& Shown, TProgressRec* Progress) {
    if (!Shown.Known || Frame.Width <= 0 || Frame.Height <= 0) return true;
    // The steps' share of the reports: the widening, the measuring, the cut, the drawing.
    const auto part = [&](int32_t From, int32_t To) { return Progress != nullptr ? IEProgressPart(*Progress, From, To) : TProgressRec{}; };
    TProgressRec widening = part(0, 20), measuring = part(20, 60), cutting = part(60, 70), drawing = part(70, 100);
    int64_t next = kReportPixels;
    // Done of Of pixels of a step; true when a stop is asked.
    const auto stopped = [&](TProgressRec& Step, int64_t Done, int64_t Of) {
        if (Progress == nullptr || Done < next) return false;
        next = Done + kReportPixels;
        Step.Report(static_cast<int32_t>(Done * 100 / std::max<int64_t>(Of, 1)));
        if (!IEAbortingOrStopAsked(Step)) return false;
        Shown = {};
        return true;
    };
    const int32_t left = IOParams.GIF_XPos, top = IOParams.GIF_YPos;
    try {
        if (!Widen(Shown, left + Frame.Width, top + Frame.Height,
                   [&](int64_t Done, int64_t Of) { return stopped(widening, Done, Of); })) {
            Shown = {};
            return false;
        }
    } catch (const std::bad_alloc&) {
        Shown = {};
        return true;
    }
    int32_t transparent = IOParams.GIF_FlagTranspColor ? Frame.TransparentIndex : Untaken(Frame.Indexes, Frame.Palette.size());
    if (transparent >= 0) {
        const auto colourOf = [&](uint8_t I) { return I < Frame.Palette.size() ? Packed(Frame.Palette[I]) : Packed(TRGB{}); };
        bool some = false;
        TRect drawn;  // of the frame's own rectangle
        const int64_t pixels = int64_t{Frame.Width} * Frame.Height;
        next = kReportPixels;
        for (int32_t y = 0; y < Frame.Height; ++y) {
            uint8_t* row = &Frame.Indexes[static_cast<size_t>(y) * Frame.Width];
            const uint32_t* screen = &Shown.Pixels[static_cast<size_t>(top + y) * Shown.Width + left];
            int32_t first = -1, last = -1;
            for (int32_t x = 0; x < Frame.Width; ++x) {
                if (row[x] == transparent) continue;
                if (screen[x] == colourOf(row[x])) {
                    row[x] = static_cast<uint8_t>(transparent);
                    some = true;
                    continue;
                }
                if (first < 0) first = x;
                last = x;
            }
            if (first >= 0) drawn = IERectUnion(drawn, {first, y, last + 1, y + 1});
            if (stopped(measuring, (int64_t{y} + 1) * Frame.Width, pixels)) return false;
        }
        if (some && !IOParams.GIF_FlagTranspColor) {
            IOParams.GIF_FlagTranspColor = true;
            Frame.TransparentIndex = transparent;
        }
        // A frame whose disposal clears its rectangle keeps it: the clearing is part of what it shows.
        const bool cuttable = IOParams.GIF_Action != TIEGIFAction::ioGIF_DrawBackground && IOParams.GIF_FlagTranspColor;
        if (cuttable && IERectEmpty(drawn)) drawn = {0, 0, 1, 1};  // a frame still takes its time
        next = kReportPixels;
        const int64_t kept = int64_t{drawn.Right - drawn.Left} * (drawn.Bottom - drawn.Top);
        if (cuttable && !(drawn == TRect{0, 0, Frame.Width, Frame.Height}) &&
            !Cut(Frame, IOParams, drawn, [&](int32_t Y, int32_t W) { return stopped(cutting, (int64_t{Y} + 1) * W, kept); }))
            return false;
    }
    GIFDrawShown(Shown, Frame.Indexes, IOParams.GIF_XPos, IOParams.GIF_YPos, Frame.Width, Frame.Height, Frame.Palette,
                 IOParams.GIF_FlagTranspColor ? Frame.TransparentIndex : -1, static_cast<int32_t>(IOParams.GIF_Action),
                 Progress != nullptr ? &drawing : nullptr);
    return Progress == nullptr || !IEAbortingOrStopAsked(*Progress);
}

} // namespace imaging
