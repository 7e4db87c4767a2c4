#include "imaging/codecs/gif/gifencode.h"

#include "imaging/codecs/gif/giflzw.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iememstream.h"
#include "imaging/container/ienearestcolour.h"
#include "imaging/container/iepalettemap.h"
#include "imaging/container/ieprogresspart.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/iehistogram.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace imaging {

namespace {

constexpr int64_t kBeatPixels = int64_t{1} << 20;

// A step of a frame's encoding over Pixels pixels, told how far it has come: it reports 0 to 100
// through Progress every Mi pixels and asks the stop there (a vast frame's steps take a second or
// more each). Once a stop is asked it stays stopped. Without Progress it never stops.
class TBeat {
public:
    TBeat(TProgressRec* Progress, int32_t From, int32_t To, int64_t Pixels)
        : fPart(Progress != nullptr ? IEProgressPart(*Progress, From, To) : TProgressRec{}),
          fProgress(Progress != nullptr ? &fPart : nullptr), fPixels(std::max<int64_t>(Pixels, 1)) {}
    TBeat(const TBeat&) = delete;
    TBeat& operator=(const TBeat&) = delete;

    // After Done of the pixels; true when the work is to stop.
    bool At(int64_t Done) {
        if (fStopped) return true;
        if (fProgress == nullptr || Done < fNext) return false;
        fNext = Done + kBeatPixels;
        fProgress->Report(static_cast<int32_t>(std::min<int64_t>(Done, fPixels) * 100 / fPixels));
        fStopped = IEAbortingOrStopAsked(*fProgress);
        return fStopped;
    }
    // After row Y (rows of Width pixels).
    bool Row(int32_t Y, int32_t Width) { return At((int64_t{Y} + 1) * Width); }
    // As a library helper's GoOn asks: the part done (0 to 1); true to go on.
    std::function<bool(double)> GoOn() {
        if (fProgress == nullptr) return nullptr;
        return [this](double Done) { return !At(static_cast<int64_t>(Done * static_cast<double>(fPixels))); };
    }
    bool Stopped() const { return fStopped; }
    TProgressRec* Progress() { return fProgress; }

private:
    TProgressRec fPart;
    TProgressRec* fProgress;
    int64_t fPixels;
    int64_t fNext = kBeatPixels;
    bool fStopped = false;
};

// Indexes made Pixels zeros. A vast frame's zeros cost seconds of page faults: they are made in
// steps that tell Beat. False when it stops them.
bool ZeroIndexes(std::vector<uint8_t>& Indexes, int64_t Pixels, TBeat& Beat) {
    constexpr int64_t kZeroStep = int64_t{1} << 24;
    Indexes.clear();
    Indexes.reserve(static_cast<size_t>(Pixels));
    for (int64_t done = 0; done < Pixels;) {
        done = std::min(Pixels, done + kZeroStep);
        Indexes.resize(static_cast<size_t>(done));
        if (Beat.At(done)) return false;
    }
    return true;
}

// The palette entry closest to c among the first Count.
int32_t Nearest(const std::vector<TRGB>& Palette, int32_t Count, TRGB c) {
    return IENearestPaletteIndex(std::span<const TRGB>(Palette.data(), static_cast<size_t>(Count)), c);
}

// The position of every pixel's colour in Exact, the distinct colours of the pixels that show
// (those that do not are set afterwards).
// False when Beat stops it.
bool MapExactly(TIEBitmap& Picture, TIEBitmap* Alpha, const std::vector<TRGB>& Exact, uint8_t* Indexes, TBeat& Beat) {
    const auto pack = [](TRGB c) { return static_cast<uint32_t>(c.r) << 16 | c.g << 8 | c.b; };
    std::vector<std::pair<uint32_t, uint8_t>> index;
    for (size_t i = 0; i < Exact.size(); ++i) index.emplace_back(pack(Exact[i]), static_cast<uint8_t>(i));
    std::sort(index.begin(), index.end());
    const int32_t w = Picture.GetWidth();
    TRGB last{};
    uint8_t lastIndex = 0;
    bool known = false;
    for (int32_t y = 0; y < Picture.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Picture.GetScanLine(y));
        const uint8_t* a = Alpha != nullptr ? Alpha->GetScanLine(y) : nullptr;
        uint8_t* out = Indexes + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            if (a != nullptr && a[x] != 255) continue;
            if (!known || !(row[x] == last)) {
                const auto it = std::lower_bound(index.begin(), index.end(), std::pair<uint32_t, uint8_t>(pack(row[x]), 0));
                last = row[x], known = true;
                lastIndex = it != index.end() && it->first == pack(row[x]) ? it->second : 0;
            }
            out[x] = lastIndex;
        }
        if (Beat.Row(y, w)) return false;
    }
    return true;
}

// How many colours the pixels that show have (every pixel without Alpha, those of alpha 255 with
// it), in an ie24RGB picture; 3 stands for more than two; -1 when Beat stops the count.
int32_t ShownColours(TIEBitmap& Picture, TIEBitmap* Alpha, TBeat& Beat) {
    TRGB found[2];
    int32_t count = 0;
    for (int32_t y = 0; y < Picture.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Picture.GetScanLine(y));
        const uint8_t* a = Alpha != nullptr ? Alpha->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < Picture.GetWidth(); ++x) {
            if ((a != nullptr && a[x] != 255) || (count > 0 && row[x] == found[0]) || (count > 1 && row[x] == found[1]))
                continue;
            if (count == 2) return 3;
            found[count++] = row[x];
        }
        if (Beat.Row(y, Picture.GetWidth())) return -1;
    }
    return count;
}

// Whether some pixel of an alpha channel lies between transparent and opaque.
bool Soft(TIEBitmap& Alpha) {
    for (int32_t y = 0; y < Alpha.GetHeight(); ++y) {
        const uint8_t* row = Alpha.GetScanLine(y);
        if (std::any_of(row, row + Alpha.GetWidth(), [](uint8_t a) { return a != 0 && a != 255; })) return true;
    }
    return false;
}

// The alpha channel as the written frame shows it, each pixel shown (255) or not (0) as GIFShows
// decides: Alpha itself when it holds nothing between, else a copy decided in Decided (the
// caller's picture stays as it is). Nil without one. Every step of the encoding takes the pixels
// where it is 255 for those that show.
TIEBitmap* ShownAlpha(TIEBitmap* Alpha, std::unique_ptr<TIEBitmap>& Decided) {
    if (Alpha == nullptr || !Soft(*Alpha)) return Alpha;
    Decided = std::make_unique<TIEBitmap>(Alpha);
    GIFDecideAlpha(*Decided);
    return Decided.get();
}

// Whether any pixel of an alpha channel is fully opaque (shows in the written frame).
bool AnyShows(TIEBitmap& Alpha) {
    for (int32_t y = 0; y < Alpha.GetHeight(); ++y) {
        const uint8_t* row = Alpha.GetScanLine(y);
        if (std::find(row, row + Alpha.GetWidth(), uint8_t{255}) != row + Alpha.GetWidth()) return true;
    }
    return false;
}

// Whether every index of an ie8p picture is below Count, so that its indexes can be written as they are.
bool IndexesBelow(TIEBitmap& Picture, int32_t Count) {
    for (int32_t y = 0; y < Picture.GetHeight(); ++y) {
        const uint8_t* row = Picture.GetScanLine(y);
        if (std::any_of(row, row + Picture.GetWidth(), [Count](uint8_t i) { return i >= Count; })) return false;
    }
    return true;
}

// How far (in levels of any channel) a colour may lie from the entry of a table it takes. A colour
// that near an entry takes it rather than an entry of its own; a frame takes a table that holds its
// colours less closely only when each lies within kFarLevels of an entry, and then only where its
// tone is kept (TToneError): a pastel lies that near some grey, and a table of greys shows it grey
// however its error is passed on.
constexpr int32_t kNearLevels = 6, kFarLevels = 64;

// The bits of a table of Entries entries (a power of two, 2 at least).
int32_t TableDepth(size_t Entries) {
    int32_t depth = 1;
    while ((size_t{1} << depth) < Entries) ++depth;
    return depth;
}

bool Close(TRGB A, TRGB B, int32_t Levels) {
    return std::max({std::abs(A.r - B.r), std::abs(A.g - B.g), std::abs(A.b - B.b)}) <= Levels;
}

// Table with the entries not In replaced by the first entry In: a search for the nearest entry,
// which takes the lowest index of those as near, never gives them. Empty when an entry not In comes
// before the first In.
std::vector<TRGB> Only(const std::vector<TRGB>& Table, const std::vector<bool>& In) {
    const auto first = std::find(In.begin(), In.end(), true);
    if (first == In.end()) return {};
    const size_t f = static_cast<size_t>(first - In.begin());
    if (f > 0) return {};
    std::vector<TRGB> only = Table;
    for (size_t k = 0; k < only.size(); ++k)
        if (!In[k]) only[k] = Table[f];
    return only;
}

// The pixels that show of an ie24RGB picture, a colour at a time (a run of one colour once).
// False when Each answers false for one, or Beat stops the walk.
template <typename F>
bool EveryColourShown(TIEBitmap& Picture, TIEBitmap* Alpha, TBeat& Beat, F&& Each) {
    TRGB last{};
    bool known = false;
    for (int32_t y = 0; y < Picture.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Picture.GetScanLine(y));
        const uint8_t* a = Alpha != nullptr ? Alpha->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < Picture.GetWidth(); ++x) {
            if ((a != nullptr && a[x] != 255) || (known && row[x] == last)) continue;
            if (!Each(row[x])) return false;
            last = row[x], known = true;
        }
        if (Beat.Row(y, Picture.GetWidth())) return false;
    }
    return true;
}

// Every index of a pixel that does not show (alpha below 255) made Transparent. False when Beat
// stops it.
bool HideUnshown(TIEBitmap& Alpha, uint8_t Transparent, std::vector<uint8_t>& Indexes, TBeat& Beat) {
    const int32_t w = Alpha.GetWidth();
    for (int32_t y = 0; y < Alpha.GetHeight(); ++y) {
        const uint8_t* a = Alpha.GetScanLine(y);
        uint8_t* out = &Indexes[static_cast<size_t>(y) * w];
        for (int32_t x = 0; x < w; ++x)
            if (a[x] != 255) out[x] = Transparent;
        if (Beat.Row(y, w)) return false;
    }
    return true;
}

// How far a frame's indexes show its pixels as a viewer sees them: each shown pixel's difference
// from its entry, blurred over about a pixel each way (a 5 x 5 binomial, where a dither's pattern
// fades into its tone), measured over the pixels that show and over each block of 8 x 8 pixels of
// them; and the pixels of its flat areas (a pixel whose four neighbours share its colour) that are
// drawn in another.
struct TToneError {
    double Squares = 0;   // of every channel's blurred difference, in levels
    int64_t Shown = 0;    // pixels
    int64_t Far = 0;      // pixels of which a channel lies more than kOffLevels off
    int64_t Flat = 0;     // pixels of a flat area whose entry lies more than kNearLevels off
    double WorstBlock = 0;  // the largest mean of the squares over the pixels of a block that show
    double Rms() const { return Shown > 0 ? std::sqrt(Squares / (3.0 * static_cast<double>(Shown))) : 0.0; }
    double WorstBlockRms() const { return std::sqrt(WorstBlock / 3.0); }
    // Whether the frame looks about as on a table made for it, which holds the colours of its areas
    // and dithers the rest (a photo's frame on its own 256 entries: half a level on the whole, no
    // pixel a dozen levels off; a table without the frame's hues: 15 to 40 levels): within two
    // levels on the whole, few pixels further off than kOffLevels, and few pixels of its flat areas
    // drawn in other colours. Scaled edges on a table of the colours they blend keep their tone
    // within that and need no table of their own.
    bool Kept() const { return Rms() <= kLevels && Far * kOffShare <= Shown && Flat * kOffShare <= Shown; }
    // Whether each place keeps its tone about as well as on the frame's own table, whose worst
    // block lies Own levels off: a line of red text over a photo, or the colours a pan brings in at
    // a frame's edge, lie far off on a table that lacks them however small a share of the frame
    // they are. What a table of its own does in a busy photo's blocks (several levels) another
    // table may do too.
    bool PlacesKept(double Own) const { return WorstBlockRms() <= kBlockShare * Own + kBlockLevels; }
    // Whether a smaller table keeps the frame's tone about as well as a table of its own whose
    // worst block lies Own levels off: as PlacesKept, and within kFewLevels in every place (a table
    // that holds every colour of a frame leaves none off; a dither of some 30 entries shows a few
    // colours' blends within a level).
    bool Smaller(double Own) const {
        return Kept() && WorstBlockRms() <= std::max(kBlockShare * Own + kBlockLevels, kFewLevels);
    }

    static constexpr double kLevels = 2.0, kBlockShare = 1.25, kBlockLevels = 0.5, kFewLevels = 1.0;
    static constexpr int32_t kBlock = 8, kOffLevels = 12, kOffShare = 1000;
};

// The tone error of Indexes (Width x Height, Palette's entries) against Picture's pixels that show.
// False when Beat stops it.
bool ToneError(TIEBitmap& Picture, TIEBitmap* Alpha, std::span<const TRGB> Palette, const uint8_t* Indexes,
               TBeat& Beat, TToneError& Error) {
    const int32_t w = Picture.GetWidth(), h = Picture.GetHeight();
    constexpr int32_t kTaps = 5, kWeights[kTaps] = {1, 4, 6, 4, 1};
    // The last five rows' differences blurred along the row (in sixteenths), three channels each;
    // rows outside the frame and pixels that do not show differ by nothing.
    std::vector<int32_t> rows(static_cast<size_t>(kTaps) * 3 * static_cast<size_t>(w), 0);
    std::vector<int32_t> diff(3 * static_cast<size_t>(w + 4), 0);
    const auto blurRow = [&](int32_t Y, int32_t* Out) {
        std::fill(diff.begin(), diff.end(), 0);
        if (Y >= 0 && Y < h) {
            const auto* row = reinterpret_cast<const TRGB*>(Picture.GetScanLine(Y));
            const uint8_t* a = Alpha != nullptr ? Alpha->GetScanLine(Y) : nullptr;
            const uint8_t* index = Indexes + static_cast<size_t>(Y) * static_cast<size_t>(w);
            for (int32_t x = 0; x < w; ++x) {
                if (a != nullptr && a[x] != 255) continue;
                const TRGB e = Palette[index[x]];
                int32_t* d = &diff[3 * static_cast<size_t>(x + 2)];
                d[0] = row[x].r - e.r, d[1] = row[x].g - e.g, d[2] = row[x].b - e.b;
            }
        }
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                int32_t sum = 0;
                for (int32_t k = 0; k < kTaps; ++k) sum += kWeights[k] * diff[3 * static_cast<size_t>(x + k) + c];
                Out[3 * static_cast<size_t>(x) + c] = sum;
            }
    };
    const auto ring = [&](int32_t Y) { return &rows[static_cast<size_t>((Y + kTaps) % kTaps) * 3 * static_cast<size_t>(w)]; };
    // The squares and the pixels that show of each block of the current band of rows.
    constexpr int32_t kBlock = TToneError::kBlock;
    std::vector<double> blockSquares(static_cast<size_t>((w + kBlock - 1) / kBlock), 0.0);
    std::vector<int32_t> blockShown(blockSquares.size(), 0);
    for (int32_t y = -2; y < 2; ++y) blurRow(y, ring(y));
    for (int32_t y = 0; y < h; ++y) {
        blurRow(y + 2, ring(y + 2));
        const int32_t* blurred[kTaps];
        for (int32_t k = 0; k < kTaps; ++k) blurred[k] = ring(y - 2 + k);
        const uint8_t* a = Alpha != nullptr ? Alpha->GetScanLine(y) : nullptr;
        const auto* row = reinterpret_cast<const TRGB*>(Picture.GetScanLine(y));
        const auto* above = y > 0 ? reinterpret_cast<const TRGB*>(Picture.GetScanLine(y - 1)) : row;
        const auto* below = y + 1 < h ? reinterpret_cast<const TRGB*>(Picture.GetScanLine(y + 1)) : row;
        const uint8_t* index = Indexes + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            if (a != nullptr && a[x] != 255) continue;
            const TRGB colour = row[x];
            if (above[x] == colour && below[x] == colour && (x == 0 || row[x - 1] == colour) &&
                (x + 1 == w || row[x + 1] == colour) && !Close(Palette[index[x]], colour, kNearLevels))
                ++Error.Flat;
            int32_t worst = 0;
            double squares = 0;
            for (size_t c = 0; c < 3; ++c) {
                int32_t sum = 0;
                for (int32_t k = 0; k < kTaps; ++k) sum += kWeights[k] * blurred[k][3 * static_cast<size_t>(x) + c];
                const double level = static_cast<double>(sum) / 256.0;
                squares += level * level;
                worst = std::max(worst, std::abs(sum));
            }
            Error.Squares += squares;
            blockSquares[static_cast<size_t>(x / kBlock)] += squares;
            ++blockShown[static_cast<size_t>(x / kBlock)];
            ++Error.Shown;
            if (worst > TToneError::kOffLevels * 256) ++Error.Far;
        }
        if (y % kBlock == kBlock - 1 || y + 1 == h) {
            for (size_t b = 0; b < blockSquares.size(); ++b)
                if (blockShown[b] > 0)
                    Error.WorstBlock = std::max(Error.WorstBlock, blockSquares[b] / static_cast<double>(blockShown[b]));
            std::fill(blockSquares.begin(), blockSquares.end(), 0.0);
            std::fill(blockShown.begin(), blockShown.end(), 0);
        }
        if (Beat.Row(y, w)) return false;
    }
    return true;
}

// The fewest bits Smallest tries (a table of 16 entries or fewer weighs little already).
constexpr int32_t kFewestDepth = 3;

// Frame (Bitmap, Source its ie24RGB pixels, on a table of its own whose worst block lies Worst
// levels off) on the smallest table of half as many entries or fewer that keeps its tone about as
// well (TToneError::Smaller): a frame that blends a few colours needs a few dozen entries, not 256,
// and its codes are shorter. A busy frame, whose own table leaves a block further off than
// TToneError::kFewLevels, is not tried, nor one of 16 entries or fewer. False when Progress's stop is asked (its reports stay at the
// top: the frame is encoded).
bool Smallest(TIEBitmap& Bitmap, TIEBitmap& Source, TIEBitmap* Alpha, TIOParamsVals& IOParams, TGIFEncodedFrame& Frame,
              double Worst, TProgressRec* Progress) {
    if (Worst > TToneError::kFewLevels || Frame.Depth <= kFewestDepth + 1) return true;
    const int64_t pixels = int64_t{Frame.Width} * Frame.Height;
    const int32_t bits = IOParams.BitsPerSample;
    for (int32_t depth = Frame.Depth - 1; depth >= kFewestDepth; --depth) {
        TGIFEncodedFrame smaller;
        IOParams.BitsPerSample = depth;
        TProgressRec part = Progress != nullptr ? IEProgressPart(*Progress, 100, 100) : TProgressRec{};
        const bool made = GIFEncodeBitmap(Bitmap, IOParams, true, smaller, Progress != nullptr ? &part : nullptr);
        IOParams.BitsPerSample = bits;
        TBeat weighing(Progress, 100, 100, pixels);
        TToneError error;
        if (!made || !ToneError(Source, Alpha, smaller.Palette, smaller.Indexes.data(), weighing, error))
            return !(weighing.Stopped() || (Progress != nullptr && IEAbortingOrStopAsked(*Progress)));
        if (!error.Smaller(Worst)) break;
        smaller.LocalTable = true;
        Frame = std::move(smaller);
    }
    return true;
}

} // namespace

bool GIFEncodeAnimationFrame(TIEBitmap& Bitmap, TIOParamsVals& IOParams, TGIFTablesInUse& Tables,
                             TGIFEncodedFrame& Frame, std::vector<int32_t>& Added, TProgressRec* Progress) {
    Added.clear();
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    if (w <= 0 || h <= 0) return false;
    const int64_t pixels = int64_t{w} * h;
    // The steps' share of the reports: the exact colours, the zeros, then the mapping.
    bool stopped = false;
    const auto stops = [&](TBeat& Beat) { return stopped = stopped || Beat.Stopped(); };
    std::unique_ptr<TIEBitmap> decided;
    TIEBitmap* alpha = ShownAlpha(Bitmap.AlphaChannelOpt(), decided);
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = &Bitmap;
    if (Bitmap.GetPixelFormat() != TIEPixelFormat::ie24RGB) {
        copy = std::make_unique<TIEBitmap>(&Bitmap);
        copy->SetPixelFormat(TIEPixelFormat::ie24RGB);
        source = copy.get();
    }
    // Without an alpha channel every pixel shows: a transparent colour left in the parameters (by
    // a load of a file that declares one) names no pixel of the frame.
    const bool transparent = alpha != nullptr;
    IOParams.GIF_FlagTranspColor = transparent;
    std::array<TRGB, TIEQuantizer::MaxColors> map{};
    const bool nothingShows = transparent && !AnyShows(*alpha);
    TBeat colours(Progress, 0, 25, pixels);
    const std::vector<TRGB> exact =
        nothingShows ? std::vector<TRGB>{} : BuildExactPalette(source, TIEQuantizer::MaxColors, map, alpha, colours.GoOn());
    if (stops(colours)) return false;
    const bool many = !nothingShows && exact.empty();  // more colours than a table holds
    Frame.Width = w;
    Frame.Height = h;
    TBeat zeros(Progress, 25, 40, pixels);
    if (!ZeroIndexes(Frame.Indexes, pixels, zeros)) return false;

    // The frame on a table of its own, made once a table that holds its colours only loosely leaves
    // a place further off than kBlockLevels, to weigh that table against; then written if that
    // table loses. OwnWorst: its worst block.
    std::optional<TGIFEncodedFrame> own;
    double ownWorst = 0;
    const auto makeOwn = [&]() {
        own.emplace();
        const int32_t bits = IOParams.BitsPerSample;
        IOParams.BitsPerSample = 8;
        TProgressRec part = Progress != nullptr ? IEProgressPart(*Progress, 90, 95) : TProgressRec{};
        const bool made = GIFEncodeBitmap(Bitmap, IOParams, true, *own, Progress != nullptr ? &part : nullptr);
        IOParams.BitsPerSample = bits;
        TToneError error;
        TBeat weighing(Progress, 95, 100, pixels);
        if (made && ToneError(*source, alpha, own->Palette, own->Indexes.data(), weighing, error)) {
            ownWorst = error.WorstBlockRms();
            return true;
        }
        own.reset();
        stopped = stopped || weighing.Stopped() || (Progress != nullptr && IEAbortingOrStopAsked(*Progress));
        return false;
    };
    // Table (Shows: its entries that may be taken) for the frame: each colour the nearest entry
    // within Levels, or, with Room, an entry not shown yet. The transparent index is the last entry
    // no colour takes. The colours held exactly keep their entry; the others take the nearest with
    // their error passed on.
    const auto take = [&](std::vector<TRGB>& Table, std::vector<bool>& Shows, bool Room, bool Local, int32_t Levels) {
        if (Table.size() < 2) return false;
        std::vector<bool> used(Table.size(), false);
        std::vector<TRGB> adding;
        const std::vector<TRGB> shown = Only(Table, Shows);
        if (shown.empty() && (!Room || many)) return false;
        std::shared_ptr<TIENearestColour> nearest;
        if (!shown.empty()) nearest = Tables.Nearest.For(shown);
        bool inexact = false;  // some colour is held only within Levels
        // A colour close to one added for this frame goes with it.
        const auto hold = [&](TRGB c) -> bool {
            if (nearest) {
                const int32_t k = nearest->Index(c);
                if (Close(c, shown[static_cast<size_t>(k)], Levels)) {
                    used[static_cast<size_t>(k)] = true;
                    inexact = inexact || !(c == shown[static_cast<size_t>(k)]);
                    return true;
                }
            }
            if (!Room || many) return false;
            if (std::none_of(adding.begin(), adding.end(), [&](TRGB a) { return Close(a, c, Levels); })) {
                adding.push_back(c);
            } else if (std::none_of(adding.begin(), adding.end(), [&](TRGB a) { return a == c; })) {
                inexact = true;
            }
            return true;
        };
        TBeat walk(Progress, 40, 55, pixels);
        if (many ? !EveryColourShown(*source, alpha, walk, hold) : !std::all_of(exact.begin(), exact.end(), hold)) {
            stops(walk);
            return false;
        }
        std::vector<int32_t> free;
        for (size_t k = 0; k < Table.size(); ++k)
            if (!Shows[k]) free.push_back(static_cast<int32_t>(k));
        if (adding.size() > free.size()) return false;
        for (size_t i = 0; i < adding.size(); ++i) used[static_cast<size_t>(free[i])] = true;
        std::vector<TRGB> table = Table;
        std::vector<bool> shows = Shows;
        for (size_t i = 0; i < adding.size(); ++i) {
            table[static_cast<size_t>(free[i])] = adding[i];
            shows[static_cast<size_t>(free[i])] = true;
        }
        // The lowest entry no frame shows, which no colour could take, so that the frame's indexes
        // stay low and its codes short (GIFPutImageData); in a table shown all over, the last one
        // this frame does not take.
        int32_t hidden = 0;
        if (transparent) {
            for (int32_t k = 1; k < static_cast<int32_t>(Table.size()) && hidden == 0; ++k)
                if (!shows[static_cast<size_t>(k)]) hidden = k;
            for (int32_t k = static_cast<int32_t>(Table.size()) - 1; k > 0 && hidden == 0; --k)
                if (!used[static_cast<size_t>(k)]) hidden = k;
            if (hidden == 0) return false;
        }
        // The table as shown, its transparent entry left to no pixel that shows: one finder of the
        // nearest entries serves every frame that takes the table, whichever entry it leaves
        // transparent.
        const std::vector<TRGB> palette = Only(table, shows);
        const int32_t except = transparent && hidden > 0 ? hidden : -1;
        if (!nothingShows && palette.empty()) return false;
        // A table that holds some colour only within a few levels is judged too: a flat area 4 to 6
        // levels off an entry is not drawn flat (kFlatAreaLevels), and is better drawn on a table
        // that holds it.
        const bool loosely = inexact || Levels > kNearLevels;
        TBeat mapping(Progress, 55, loosely ? 90 : 100, pixels), judging(Progress, 90, 100, pixels);
        if (!nothingShows)
            IEMapToPalette(*source, alpha, *Tables.Nearest.For(palette), except, static_cast<uint8_t>(hidden),
                           Frame.Indexes.data(), mapping.GoOn());
        else
            std::fill(Frame.Indexes.begin(), Frame.Indexes.end(), static_cast<uint8_t>(hidden));
        // Stopped, the tables stay as they were.
        if (stops(mapping)) return false;
        // A table that holds the frame's colours only closely or loosely is taken where the frame
        // keeps its tone on it about as well as on a table of its own; one that lacks the frame's
        // hues never does, however near its entries lie.
        if (loosely && !nothingShows) {
            TToneError error;
            if (!ToneError(*source, alpha, palette, Frame.Indexes.data(), judging, error)) {
                stops(judging);
                return false;
            }
            if (!error.Kept()) return false;
            // A table that holds every colour within a few levels may leave a place a level off
            // (a frame's own table of its exact colours leaves none).
            const double allowed = Levels > kNearLevels ? TToneError::kBlockLevels : TToneError::kFewLevels;
            if (error.WorstBlockRms() > allowed && ((!own && !makeOwn()) || !error.PlacesKept(ownWorst)))
                return false;
        }
        Table = std::move(table);
        Shows = std::move(shows);
        Added.assign(free.begin(), free.begin() + static_cast<std::ptrdiff_t>(adding.size()));
        Frame.Depth = TableDepth(Table.size());
        Frame.Palette = Table;
        Frame.Palette.resize(size_t{1} << Frame.Depth);
        Frame.LocalTable = Local;
        const int32_t count = static_cast<int32_t>(Table.size());
        Frame.TransparentIndex = transparent ? hidden : Nearest(Frame.Palette, count, IOParams.GIF_TranspColor);
        Frame.BackgroundIndex = Nearest(Frame.Palette, count, IOParams.GIF_Background);
        return true;
    };
    if (Tables.Taken.size() != Tables.Global.size()) Tables.Taken.assign(Tables.Global.size(), true);
    if (take(Tables.Global, Tables.Taken, true, false, kNearLevels) ||
        (!stopped && take(Tables.Global, Tables.Taken, false, false, kFarLevels))) {
        Tables.Last.clear();
        return true;
    }
    if (stopped) return false;
    const int32_t needed = static_cast<int32_t>(exact.size()) + (transparent ? 1 : 0);
    std::vector<bool> all(Tables.Last.size(), true);
    if (!many && needed <= TIEQuantizer::MaxColors) {
        // A table of the frame's own colours, as few entries as they need.
        Frame.Depth = TableDepth(static_cast<size_t>(std::max(needed, 2)));
        Frame.Palette.assign(size_t{1} << Frame.Depth, TRGB{});
        std::copy(exact.begin(), exact.end(), Frame.Palette.begin());
        TBeat mapping(Progress, 40, 85, pixels), hiding(Progress, 85, 100, pixels);
        if (!MapExactly(*source, alpha, exact, Frame.Indexes.data(), mapping)) return false;
        const int32_t colours = static_cast<int32_t>(Frame.Palette.size()) - (transparent ? 1 : 0);
        if (transparent && !HideUnshown(*alpha, static_cast<uint8_t>(colours), Frame.Indexes, hiding)) return false;
        Frame.LocalTable = true;
        Frame.TransparentIndex = transparent ? colours : Nearest(Frame.Palette, colours, IOParams.GIF_TranspColor);
        Frame.BackgroundIndex = Nearest(Frame.Palette, colours, IOParams.GIF_Background);
        if (!Smallest(Bitmap, *source, alpha, IOParams, Frame, 0.0, Progress)) return false;
    } else if (!take(Tables.Last, all, false, true, kFarLevels)) {
        if (stopped) return false;
        IOParams.BitsPerSample = 8;
        TProgressRec rest = Progress != nullptr ? IEProgressPart(*Progress, 40, 100) : TProgressRec{};
        if (own)
            Frame = std::move(*own);
        else if (!GIFEncodeBitmap(Bitmap, IOParams, true, Frame, Progress != nullptr ? &rest : nullptr))
            return false;
        Frame.LocalTable = true;
        if (!own) {
            TToneError error;
            TBeat weighing(Progress, 100, 100, pixels);
            if (!ToneError(*source, alpha, Frame.Palette, Frame.Indexes.data(), weighing, error)) return false;
            ownWorst = error.WorstBlockRms();
        }
        if (!Smallest(Bitmap, *source, alpha, IOParams, Frame, ownWorst, Progress)) return false;
    }
    Tables.Last = Frame.Palette;
    return true;
}

bool GIFEncodeBitmap(TIEBitmap& Bitmap, TIOParamsVals& IOParams, bool ForInsert, TGIFEncodedFrame& Frame,
                     TProgressRec* Progress) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    if (w <= 0 || h <= 0) return false;
    const int64_t pixels = int64_t{w} * h;
    // The steps' share of the reports: the zeros, the colours, the mapping, the transparent pixels.
    TBeat zeros(Progress, 0, 10, pixels), counting(Progress, 10, 40, pixels), mapping(Progress, 40, 90, pixels),
        hiding(Progress, 90, 100, pixels);
    int32_t depth = IOParams.BitsPerSample >= 1 && IOParams.BitsPerSample <= 8 ? IOParams.BitsPerSample : 8;
    std::unique_ptr<TIEBitmap> decided;
    TIEBitmap* alpha = ShownAlpha(Bitmap.AlphaChannelOpt(), decided);
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = &Bitmap;
    bool oneBit = false;  // black and white bits
    if (depth == 1 && Bitmap.GetPixelFormat() == TIEPixelFormat::ie1g) {
        oneBit = true;
        if (alpha != nullptr) depth = 2;  // one bit cannot hold black, white and a transparent index
    } else if (depth == 1) {
        if (Bitmap.GetPixelFormat() != TIEPixelFormat::ie24RGB) {
            copy = std::make_unique<TIEBitmap>(&Bitmap);
            copy->SetPixelFormat(TIEPixelFormat::ie24RGB);
            source = copy.get();
        }
        // Two colours that show (red and blue, two greys, a colour beside transparent pixels) keep
        // a table of their own; only a picture of more is cut to black and white.
        const int32_t shown = ShownColours(*source, alpha, counting);
        if (shown < 0) return false;
        if (shown == 2 && alpha != nullptr) {
            depth = 2;  // and the transparent index
        } else if (shown > 2 && ForInsert) {
            depth = 8;
        } else if (shown > 2) {
            copy = std::make_unique<TIEBitmap>(&Bitmap);
            copy->SetPixelFormat(TIEPixelFormat::ie1g);
            source = copy.get();
            oneBit = true;
            if (alpha != nullptr) depth = 2;
        }
    }
    if (!oneBit && source->GetPixelFormat() != TIEPixelFormat::ie24RGB &&
        !(source->GetPixelFormat() == TIEPixelFormat::ie8p && IndexesBelow(*source, (1 << depth) - (alpha ? 1 : 0)))) {
        copy = std::make_unique<TIEBitmap>(&Bitmap);
        copy->SetPixelFormat(TIEPixelFormat::ie24RGB);
        source = copy.get();
    }

    int32_t colours = 1 << depth;
    if (alpha != nullptr) --colours;
    // Transparent pixels come from the alpha channel alone: without one, a transparent colour left
    // in the parameters (by a load of a file that declares one, used by no pixel or not) would make
    // every pixel of the nearest entry transparent.
    IOParams.GIF_FlagTranspColor = alpha != nullptr;
    Frame.Depth = depth;
    Frame.Width = w;
    Frame.Height = h;
    Frame.Palette.assign(static_cast<size_t>(1) << depth, TRGB{});
    if (!ZeroIndexes(Frame.Indexes, pixels, zeros)) return false;

    if (oneBit) {
        Frame.Palette[1] = TRGB{255, 255, 255};
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = source->GetScanLine(y);
            uint8_t* out = &Frame.Indexes[static_cast<size_t>(y) * w];
            for (int32_t x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
            if (mapping.Row(y, w)) return false;
        }
    } else if (source->GetPixelFormat() == TIEPixelFormat::ie8p) {
        for (int32_t i = 0; i < colours; ++i) Frame.Palette[static_cast<size_t>(i)] = source->GetPalette(i);
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(&Frame.Indexes[static_cast<size_t>(y) * w], source->GetScanLine(y), static_cast<size_t>(w));
            if (mapping.Row(y, w)) return false;
        }
    } else {
        std::array<TRGB, TIEQuantizer::MaxColors> map{};
        // A picture with few enough colours keeps them exactly, grey ones too (the quantizer would
        // give a grey picture its grey ramp). Only the pixels that show count.
        TBeat exactColours(counting.Progress(), 0, 25, pixels);
        const std::vector<TRGB> exact = BuildExactPalette(source, colours, map, alpha, exactColours.GoOn());
        if (exactColours.Stopped()) return false;
        if (!exact.empty()) {
            std::copy(map.begin(), map.begin() + colours, Frame.Palette.begin());
            if (!MapExactly(*source, alpha, exact, Frame.Indexes.data(), mapping)) return false;
        } else if (alpha != nullptr && !AnyShows(*alpha)) {
            // Nothing shows: every index is the transparent one (below), and the table stays black
            // rather than made for colours nobody sees.
        } else {
            // Fewer entries than colours: the palette keeps the colours of areas and shares the rest
            // among the other pixels, which take the nearest entry with their error passed on, so
            // that the picture keeps its tone.
            // The quantizer's own reports go on after the exact colours'; it ends at the next row
            // once the abort flag is set, which the stop asked at its reports sets.
            TProgressRec making = counting.Progress() != nullptr ? IEProgressPart(*counting.Progress(), 25, 100) : TProgressRec{};
            bool stopped = false;
            if (counting.Progress() != nullptr) {
                TProgressRec& whole = *counting.Progress();
                making.fOnProgress = [&whole, &stopped, report = making.fOnProgress](void* Sender, int32_t Percent) {
                    if (report) report(Sender, Percent);
                    stopped = stopped || IEAbortingOrStopAsked(whole);
                };
            }
            { TIEQuantizer quantizer(source, map, colours, alpha, TIEPaletteUse::Diffusion, counting.Progress() != nullptr ? &making : nullptr); }
            if (stopped || (counting.Progress() != nullptr && IEAbortingOrStopAsked(*counting.Progress()))) return false;
            std::copy(map.begin(), map.begin() + colours, Frame.Palette.begin());
            IEMapToPalette(*source, alpha, std::span<const TRGB>(map.data(), static_cast<size_t>(colours)),
                           static_cast<uint8_t>(colours), Frame.Indexes.data(), mapping.GoOn());
            if (mapping.Stopped()) return false;
        }
    }
    if (alpha != nullptr && !HideUnshown(*alpha, static_cast<uint8_t>(colours), Frame.Indexes, hiding)) return false;
    Frame.TransparentIndex = alpha != nullptr ? colours : Nearest(Frame.Palette, colours, IOParams.GIF_TranspColor);
    Frame.BackgroundIndex = Nearest(Frame.Palette, colours, IOParams.GIF_Background);
    return true;
}

bool GIFDecideAlpha(TIEBitmap& Alpha) {
    bool transparent = false;
    for (int32_t y = 0; y < Alpha.GetHeight(); ++y) {
        uint8_t* row = Alpha.GetScanLine(y);
        for (int32_t x = 0; x < Alpha.GetWidth(); ++x) {
            row[x] = GIFShows(row[x]) ? 255 : 0;
            transparent = transparent || row[x] == 0;
        }
    }
    return transparent;
}

void GIFPutWord(std::vector<uint8_t>& Out, int32_t Value) {
    Out.push_back(static_cast<uint8_t>(Value));
    Out.push_back(static_cast<uint8_t>(Value >> 8));
}

void GIFPutTable(std::vector<uint8_t>& Out, const std::vector<TRGB>& Palette) {
    for (const TRGB& c : Palette) Out.insert(Out.end(), {c.r, c.g, c.b});
}

void GIFPutGraphicControl(std::vector<uint8_t>& Out, const TIOParamsVals& IOParams, int32_t TransparentIndex) {
    const uint8_t packed = static_cast<uint8_t>((IOParams.GIF_FlagTranspColor ? 1 : 0) |
                                                (static_cast<int32_t>(IOParams.GIF_Action) & 7) << 2);
    Out.insert(Out.end(), {0x21, 0xF9, 0x04, packed});
    GIFPutWord(Out, IOParams.GIF_DelayTime);
    Out.push_back(static_cast<uint8_t>(TransparentIndex));
    Out.push_back(0);
}

void GIFPutComments(std::vector<uint8_t>& Out, const std::vector<std::string>& Lines) {
    if (Lines.empty()) {
        Out.insert(Out.end(), {0x21, 0xFE, 0x00});
        return;
    }
    for (const std::string& line : Lines) {
        Out.insert(Out.end(), {0x21, 0xFE});
        for (size_t at = 0; at < line.size(); at += 255) {
            const size_t n = std::min<size_t>(255, line.size() - at);
            Out.push_back(static_cast<uint8_t>(n));
            Out.insert(Out.end(), line.begin() + static_cast<std::ptrdiff_t>(at),
                       line.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        Out.push_back(0);
    }
}

bool GIFPutImageData(std::vector<uint8_t>& Out, const TGIFEncodedFrame& Frame, const TIOParamsVals& IOParams,
                     TProgressRec* Progress) {
    if (IOParams.GIF_LZWCompFunc == nullptr) return false;
    // The codes hold the indexes the frame takes, not every entry of its table: a frame that shows
    // the first 60 entries of a table of 256 is written with codes two bits shorter.
    const uint8_t top = Frame.Indexes.empty() ? 0 : *std::max_element(Frame.Indexes.begin(), Frame.Indexes.end());
    int32_t bits = 1;
    while (bits < Frame.Depth && (1 << bits) <= top) ++bits;
    platform::TMemoryStream data;
    try {
        // Another encoder hook is called as it is: it has no way to tell how far it has come.
        if (Progress != nullptr && IOParams.GIF_LZWCompFunc == static_cast<TGIFLZWCompFunc>(GIFLZWCompress)) {
            TBeat coding(Progress, 0, 100, int64_t{Frame.Width} * Frame.Height);
            if (!GIFLZWCompress(data, Frame.Height, Frame.Width, IOParams.GIF_Interlaced, Frame.Indexes.data(), bits,
                                [&](int64_t Encoded) { return coding.At(Encoded); }))
                return false;
        } else {
            IOParams.GIF_LZWCompFunc(data, Frame.Height, Frame.Width, IOParams.GIF_Interlaced, Frame.Indexes.data(), bits);
        }
    } catch (const std::exception&) {
        return false;
    }
    Out.insert(Out.end(), data.Data().begin(), data.Data().end());
    return !data.Data().empty();
}

} // namespace imaging
