/*
 * Resamples any rectangle of a picture to 24-bit colour plus alpha, from just the source pixels
 * that rectangle depends on. The constructor builds one contributor list for each axis; Reads uses
 * them to find the source rectangle behind a target one, and Reached the target rectangle a source
 * change touches. Resample runs both passes, across and then down, in one call. The kept route
 * stores the first pass of the whole source between calls: KeepRows must have returned true, then
 * StaleRows names the source rows to refresh, KeepPass refreshes them and ResampleKept does the
 * second pass. Forget or ForgetAll has to follow a change of the source, or old rows are used
 * again.
 */
#include "imaging/processing/ieresamplepart.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/ierectops.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace imaging {

namespace {

// The engines' divisions of a sum of weighted samples by its weight sum, truncated toward zero and
// limited to 0..255: a zero sum gives the sum read as an unsigned number shifted right by 8, except
// in the 24-bit engine's horizontal pass, which divides it by 256.
uint8_t Divided(int32_t Acc, int32_t WeightSum) {
    if (WeightSum != 0) return static_cast<uint8_t>(platform::Clamp(Acc / WeightSum, 0, 255));
    // A negative sum turns into a huge unsigned number and so ends at 255, not 0: -256 reads as
    // 0xFFFFFF00, shifts to 0xFFFFFF and is limited to 255. DividedAcross gives 0 for the same
    // sum, so the two are not interchangeable.
    return static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(Acc) >> 8, 255));
}

uint8_t DividedAcross(int32_t Acc, int32_t WeightSum) {
    return static_cast<uint8_t>(platform::Clamp(Acc / (WeightSum == 0 ? 256 : WeightSum), 0, 255));
}

// The first pass of one row of Channels bytes a pixel: target columns [First, Last) into Out (one
// value each, from First), from Src, the row's source pixels from column ReadLeft.
template <int Channels>
void PassAlong(const TIEContributorLists& H, const uint8_t* Src, int32_t ReadLeft, int32_t First, int32_t Last,
               bool ColourRule, uint8_t* Out) {
    for (int32_t x = First; x < Last; ++x, Out += Channels) {
        int32_t acc[Channels] = {};
        // The entries of column x run from Start[x] up to, but not including, Start[x + 1]. A
        // column without entries keeps zero sums and comes out as 0 under either rule.
        for (int32_t k = H.Start[x]; k < H.Start[x + 1]; ++k) {
            // Pixel counts columns of the whole source picture while Src begins at ReadLeft: with
            // ReadLeft 100 and three channels, contributor 103 lies at byte 9. ReadLeft must not
            // exceed any contributor of the columns asked for, which holds when it comes from
            // Reads.
            const uint8_t* p = Src + static_cast<size_t>(H.Pixel[k] - ReadLeft) * Channels;
            for (int c = 0; c < Channels; ++c) acc[c] += H.Weight[k] * p[c];
        }
        for (int c = 0; c < Channels; ++c)
            Out[c] = ColourRule ? DividedAcross(acc[c], H.WeightSum[x]) : Divided(acc[c], H.WeightSum[x]);
    }
}

// The second pass of target row Y: Count values from the first passes of the source rows it reads
// (Row(source row) gives each at the part's first value) into Out. Acc: Count sums of room.
template <typename TRow>
void PassDown(const TIEContributorLists& V, int32_t Y, TRow Row, size_t Count, std::vector<int32_t>& Acc, uint8_t* Out) {
    // Only the first Count sums are cleared and used, so a caller may pass a longer buffer, as
    // ResampleKept does for its alpha rows.
    std::fill(Acc.begin(), Acc.begin() + static_cast<std::ptrdiff_t>(Count), 0);
    for (int32_t k = V.Start[Y]; k < V.Start[Y + 1]; ++k) {
        const uint8_t* p = Row(V.Pixel[k]);
        const int32_t weight = V.Weight[k];
        for (size_t e = 0; e < Count; ++e) Acc[e] += weight * p[e];
    }
    for (size_t e = 0; e < Count; ++e) Out[e] = Divided(Acc[e], V.WeightSum[Y]);
}

// One plane of Channels bytes a pixel through both passes: Rows(y) gives source row y of the part
// read (Reads of the target part), at its left edge; Put(y, values) takes row y of the target part.
template <int Channels, typename TRow, typename TPut>
void Planes(const TIEContributorLists& H, const TIEContributorLists& V, const TRect& Read, const TRect& Part,
            bool ColourRule, TRow Rows, TPut Put, const std::function<void()>& RowDone) {
    const int32_t w = Part.Right - Part.Left, rows = Read.Bottom - Read.Top;
    const size_t rowValues = static_cast<size_t>(w) * Channels;
    // The first pass is stored as bytes, already divided and limited to 0..255, so the second pass
    // works on rounded values. KeepPass stores the same kind of bytes, which is why both routes
    // agree.
    std::vector<uint8_t> work(rowValues * static_cast<size_t>(rows));
    for (int32_t y = 0; y < rows; ++y) {
        PassAlong<Channels>(H, Rows(y), Read.Left, Part.Left, Part.Right, ColourRule, &work[static_cast<size_t>(y) * rowValues]);
        // Called once for each source row read and once for each target row, per plane: 50 target
        // rows that read 200 source rows give 250 calls, and 500 when there is alpha.
        if (RowDone) RowDone();
    }
    std::vector<int32_t> acc(rowValues);
    std::vector<uint8_t> values(rowValues);
    for (int32_t y = Part.Top; y < Part.Bottom; ++y) {
        // The row list holds rows of the whole source, while work starts at Read.Top, hence the
        // subtraction.
        PassDown(V, y, [&](int32_t Row) { return &work[static_cast<size_t>(Row - Read.Top) * rowValues]; }, rowValues, acc,
                 values.data());
        Put(y - Part.Top, values.data());
        if (RowDone) RowDone();
    }
}

} // namespace

TIEResamplePart::TAxis::TAxis(const TIEResampleFilterRow& Kernel, int32_t SourceSize, int32_t TargetSize)
    : Lists(IEBuildContributors(Kernel, SourceSize, TargetSize, IEResampleScale(SourceSize, TargetSize))) {
    // A target position without contributors keeps this reversed range, which fails the overlap
    // test in Reached and leaves the minimum and maximum in Reads unchanged.
    Low.assign(static_cast<size_t>(TargetSize), INT32_MAX);
    High.assign(static_cast<size_t>(TargetSize), INT32_MIN);
    for (int32_t i = 0; i < TargetSize; ++i)
        for (int32_t k = Lists.Start[i]; k < Lists.Start[i + 1]; ++k) {
            Low[i] = std::min(Low[i], Lists.Pixel[k]);
            High[i] = std::max(High[i], Lists.Pixel[k]);
        }
}

// Gives the half-open span from the first to the last target position whose Low..High range meets
// From..To. With ranges 0..1, 2..3 and 4..5, source 3 to 5 (exclusive) meets the second and third,
// so the result is 1 to 3. Positions in between are included even if they don't meet it.
void TIEResamplePart::TAxis::Reached(int32_t From, int32_t To, int32_t& First, int32_t& Last) const {
    First = Last = 0;
    bool any = false;
    for (int32_t i = 0; i < static_cast<int32_t>(Low.size()); ++i)
        if (High[i] >= From && Low[i] < To) {
            if (!any) First = i;
            any = true;
            Last = i + 1;
        }
}

void TIEResamplePart::TAxis::Reads(int32_t First, int32_t Last, int32_t& From, int32_t& To) const {
    From = INT32_MAX, To = INT32_MIN;
    for (int32_t i = First; i < Last; ++i) {
        From = std::min(From, Low[i]);
        To = std::max(To, High[i] + 1);
    }
    // No position had a contributor, or the span was empty; the extreme start values must not
    // leave as coordinates.
    if (From >= To) From = To = 0;
}

namespace {

const TIEResampleFilterRow& KernelOf(TResampleFilter Filter) {
    // Static because the function returns a reference to it; a filter without a table gets an
    // empty kernel row.
    static constexpr TIEResampleFilterRow none{nullptr, 0};
    const TIEResampleFilterRow* kernel = IEResampleFilterTable(Filter);
    return kernel ? *kernel : none;
}

} // namespace

TIEResamplePart::TIEResamplePart(TResampleFilter Filter, TSize Source, TSize Target)
    : fSource(Source), fTarget(Target), fColumns(KernelOf(Filter), Source.cx, Target.cx),
      fRows(KernelOf(Filter), Source.cy, Target.cy) {}

// A picture kept at its size is not resampled (IEResampleTo copies it): each pixel is its own.
TRect TIEResamplePart::Reached(const TRect& SourcePart) const {
    const TRect part = IERectIntersect(SourcePart, {0, 0, fSource.cx, fSource.cy});
    if (IERectEmpty(part) || fSource == fTarget) return part;
    TRect r;
    fColumns.Reached(part.Left, part.Right, r.Left, r.Right);
    fRows.Reached(part.Top, part.Bottom, r.Top, r.Bottom);
    // One axis reaching nothing makes the whole result empty, so it is returned as a zero
    // rectangle without the other axis's span.
    return IERectEmpty(r) ? TRect{} : r;
}

TRect TIEResamplePart::Reads(const TRect& TargetPart) const {
    const TRect part = IERectIntersect(TargetPart, {0, 0, fTarget.cx, fTarget.cy});
    if (IERectEmpty(part) || fSource == fTarget) return part;
    TRect r;
    fColumns.Reads(part.Left, part.Right, r.Left, r.Right);
    fRows.Reads(part.Top, part.Bottom, r.Top, r.Bottom);
    return IERectEmpty(r) ? TRect{} : r;
}

// Source is not the whole picture but the cut-out given by Reads(TargetPart): its row 0 and column
// 0 are the top and left of that rectangle. Target likewise starts at the corner of the clipped
// part.
void TIEResamplePart::Resample(TIEBitmap& Source, const TRect& TargetPart, TIEBitmap& Target,
                               const std::function<void()>& RowDone) const {
    const TRect part = IERectIntersect(TargetPart, {0, 0, fTarget.cx, fTarget.cy});
    const TRect read = Reads(part);
    const int32_t w = part.Right - part.Left, h = part.Bottom - part.Top;
    TIEBitmap* sourceAlpha = Source.AlphaChannelOpt();
    // An empty part still allocates one pixel by one, and the function returns below before
    // writing to it.
    if (!Target.Allocate(std::max(w, 1), std::max(h, 1), TIEPixelFormat::ie24RGB)) throw std::bad_alloc();
    if (!sourceAlpha) Target.RemoveAlphaChannel(false);
    TIEBitmap* alpha = sourceAlpha ? Target.GetAlphaChannel() : nullptr;
    if (sourceAlpha && (alpha == nullptr || alpha->GetWidth() != Target.GetWidth())) throw std::bad_alloc();
    if (IERectEmpty(part)) return;
    if (fSource == fTarget) {
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(Target.GetScanLine(y), Source.GetScanLine(y), static_cast<size_t>(w) * 3);
            if (alpha) std::memcpy(alpha->GetScanLine(y), sourceAlpha->GetScanLine(y), static_cast<size_t>(w));
        }
        return;
    }
    Planes<3>(fColumns.Lists, fRows.Lists, read, part, true, [&](int32_t y) { return Source.GetScanLine(y); },
              [&](int32_t y, const uint8_t* v) { std::memcpy(Target.GetScanLine(y), v, static_cast<size_t>(w) * 3); },
              RowDone);
    if (alpha)
        Planes<1>(fColumns.Lists, fRows.Lists, read, part, false, [&](int32_t y) { return sourceAlpha->GetScanLine(y); },
                  [&](int32_t y, const uint8_t* v) { std::memcpy(alpha->GetScanLine(y), v, static_cast<size_t>(w)); }, RowDone);
    if (alpha) alpha->SetFull(false);
}

bool TIEResamplePart::KeepRows(int64_t MostBytes) {
    fKeptColours.clear(), fKeptAlphas.clear(), fStale.clear();
    // Three colour bytes and one alpha byte for each source row and target column, counted in 64
    // bits: 4000 rows by 500 columns need 8,000,000 bytes. On false all three vectors stay empty,
    // which Forget checks for.
    const int64_t bytes = int64_t{fSource.cy} * fTarget.cx * 4;
    if (fSource == fTarget || fSource.cy <= 0 || fTarget.cx <= 0 || bytes > MostBytes) return false;
    fKeptColours.resize(static_cast<size_t>(fSource.cy) * static_cast<size_t>(fTarget.cx) * 3);
    fKeptAlphas.resize(static_cast<size_t>(fSource.cy) * static_cast<size_t>(fTarget.cx));
    // The buffers hold no first pass yet, so every row starts stale over its full width.
    fStale.assign(static_cast<size_t>(fSource.cy), {0, fTarget.cx});
    return true;
}

void TIEResamplePart::ForgetAll() {
    for (auto& stale : fStale) stale = {0, fTarget.cx};
}

void TIEResamplePart::Forget(const TRect& SourcePart) {
    if (fStale.empty()) return;
    const TRect part = IERectIntersect(SourcePart, {0, 0, fSource.cx, fSource.cy});
    if (IERectEmpty(part)) return;
    int32_t first, last;
    fColumns.Reached(part.Left, part.Right, first, last);
    if (first >= last) return;
    // Only the changed source rows are marked, since the second pass is never stored; the columns
    // are target columns, as the kept rows are already resampled across.
    for (int32_t y = part.Top; y < part.Bottom; ++y) {
        auto& stale = fStale[static_cast<size_t>(y)];
        // One run is stored for each row, so two separate changes merge with the gap between them:
        // 10 to 20 and 40 to 50 become 10 to 50. That costs extra work but never misses a stale
        // column.
        stale = stale.first < stale.second ? std::pair{std::min(stale.first, first), std::max(stale.second, last)}
                                           : std::pair{first, last};
    }
}

// Appends half-open runs of source rows that are stale somewhere within the part's columns. Needs
// KeepRows to have succeeded, as fStale has no entries otherwise.
void TIEResamplePart::StaleRows(const TRect& TargetPart, std::vector<std::pair<int32_t, int32_t>>& Runs) const {
    const TRect part = IERectIntersect(TargetPart, {0, 0, fTarget.cx, fTarget.cy});
    const TRect read = Reads(part);
    for (int32_t y = read.Top; y < read.Bottom; ++y) {
        const auto& stale = fStale[static_cast<size_t>(y)];
        if (stale.first >= part.Right || stale.second <= part.Left || stale.first >= stale.second) continue;
        // Neighbouring rows are joined, so stale rows 5, 6 and 9 give the runs 5 to 7 and 9 to 10.
        if (!Runs.empty() && Runs.back().second == y)
            Runs.back().second = y + 1;
        else
            Runs.emplace_back(y, y + 1);
    }
}

// Source holds whole rows of the picture's Reads columns for this part, beginning at source row
// From; all its rows are processed, so From plus its height must stay within the picture.
void TIEResamplePart::KeepPass(TIEBitmap& Source, int32_t From, const TRect& TargetPart) {
    const TRect part = IERectIntersect(TargetPart, {0, 0, fTarget.cx, fTarget.cy});
    const TRect read = Reads(part);
    TIEBitmap* alpha = Source.AlphaChannelOpt();
    // Without an alpha channel a row of 255 stands in, so the kept alpha is always filled and
    // ResampleKept need not know whether the source had any.
    const std::vector<uint8_t> opaque(alpha ? 0 : static_cast<size_t>(read.Right - read.Left), 255);
    const size_t stride = static_cast<size_t>(fTarget.cx), left = static_cast<size_t>(part.Left);
    for (int32_t y = 0; y < Source.GetHeight(); ++y) {
        const size_t row = static_cast<size_t>(From + y);
        PassAlong<3>(fColumns.Lists, Source.GetScanLine(y), read.Left, part.Left, part.Right, true,
                     &fKeptColours[(row * stride + left) * 3]);
        PassAlong<1>(fColumns.Lists, alpha ? alpha->GetScanLine(y) : opaque.data(), read.Left, part.Left, part.Right, false,
                     &fKeptAlphas[row * stride + left]);
        // What stays stale of the row: its columns on either side of the part, as one run.
        auto& stale = fStale[row];
        // With 0 to 100 stale, a part from 0 to 40 leaves 40 to 100, and one from 60 to 100 leaves
        // 0 to 60. A part from 40 to 60 touches neither end, so the run stays whole: one run can't
        // describe two remainders, and those columns are merely computed again later.
        if (part.Left <= stale.first) stale.first = std::max(stale.first, part.Right);
        else if (part.Right >= stale.second) stale.second = std::min(stale.second, part.Left);
        if (stale.first >= stale.second) stale = {0, 0};
    }
}

// Reads only the kept rows and does not look at fStale, so the stale runs of this part must have
// gone through KeepPass first. Target always gets an alpha channel here, unlike in Resample.
void TIEResamplePart::ResampleKept(const TRect& TargetPart, TIEBitmap& Target, const std::function<void()>& RowDone) const {
    const TRect part = IERectIntersect(TargetPart, {0, 0, fTarget.cx, fTarget.cy});
    const int32_t w = part.Right - part.Left, h = part.Bottom - part.Top;
    if (!Target.Allocate(std::max(w, 1), std::max(h, 1), TIEPixelFormat::ie24RGB)) throw std::bad_alloc();
    TIEBitmap* alpha = Target.GetAlphaChannel();
    if (alpha == nullptr || alpha->GetWidth() != Target.GetWidth()) throw std::bad_alloc();
    if (IERectEmpty(part)) return;
    const size_t stride = static_cast<size_t>(fTarget.cx), left = static_cast<size_t>(part.Left);
    // Sized for the three colour channels and shared with the alpha pass, which uses the first
    // third.
    std::vector<int32_t> acc(static_cast<size_t>(w) * 3);
    for (int32_t y = part.Top; y < part.Bottom; ++y) {
        PassDown(fRows.Lists, y, [&](int32_t Row) { return &fKeptColours[(static_cast<size_t>(Row) * stride + left) * 3]; },
                 static_cast<size_t>(w) * 3, acc, Target.GetScanLine(y - part.Top));
        PassDown(fRows.Lists, y, [&](int32_t Row) { return &fKeptAlphas[static_cast<size_t>(Row) * stride + left]; },
                 static_cast<size_t>(w), acc, alpha->GetScanLine(y - part.Top));
        if (RowDone) RowDone();
    }
    alpha->SetFull(false);
}

} // namespace imaging
