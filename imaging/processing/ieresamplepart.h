#pragma once
// A part of a resampled picture made again alone: when a few pixels of a picture change, only the
// target pixels whose filter reaches them change, and they are made from the source pixels their
// filter reads, with the values the whole resample gives them (the kernel engines of ieresample.h:
// the same contributor lists, integer sums and divisions). A picture that changes a little at a
// time (the frames of an animation) is then kept scaled at the cost of what changes.
#include "imaging/container/ierect.h"
#include "imaging/processing/ieresample_kernel.h"
#include "imaging/processing/resample.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace imaging {

class TIEBitmap;

class TIEResamplePart {
public:
    // The kernel resample of a picture of Source to Target (sides at least 1) by Filter, one of
    // rfTriangle .. rfLinear.
    TIEResamplePart(TResampleFilter Filter, TSize Source, TSize Target);

    TSize Source() const { return fSource; }
    TSize Target() const { return fTarget; }
    // The target pixels whose value reads some pixel of SourcePart (empty when none does).
    TRect Reached(const TRect& SourcePart) const;
    // The source pixels the target pixels of TargetPart read.
    TRect Reads(const TRect& TargetPart) const;

    // The pixels of TargetPart of the resampled picture into Target (allocated at TargetPart's size,
    // ie24RGB, with an alpha channel when Source has one), from Source: the source pixels of
    // Reads(TargetPart), ie24RGB, with or without an alpha channel. Each is the value IEResampleTo
    // gives that pixel of the whole picture (the alpha channel as the one-channel engine scales it).
    // RowDone runs after each row of the work; it may raise to leave. std::bad_alloc without memory.
    void Resample(TIEBitmap& Source, const TRect& TargetPart, TIEBitmap& Target,
                  const std::function<void()>& RowDone = nullptr) const;

    // Keeps the first pass (along the rows) of every source row across the whole target width, so
    // that a part made again reads only the source rows whose pass a change made stale: a row drawn
    // across a vast screen costs that row's pass, not those of every row the filter reaches around
    // it. Source.cy x Target.cx x 4 bytes; nothing is kept (false) past MostBytes, or for a picture
    // kept at its size. Every row starts stale.
    bool KeepRows(int64_t MostBytes);
    bool KeepsRows() const { return !fStale.empty(); }
    // The kept passes of the rows of SourcePart are stale at the target columns its columns reach.
    void Forget(const TRect& SourcePart);
    void ForgetAll();
    // The runs of source rows [first, last) that TargetPart reads whose kept pass is stale within
    // TargetPart's columns, after Runs.
    void StaleRows(const TRect& TargetPart, std::vector<std::pair<int32_t, int32_t>>& Runs) const;
    // Source: the source pixels of rows From to From + its height, across the columns Reads(TargetPart)
    // (ie24RGB, with or without an alpha channel); their pass is kept for TargetPart's columns.
    void KeepPass(TIEBitmap& Source, int32_t From, const TRect& TargetPart);
    // TargetPart (every row it reads kept fresh within its columns) into Target, as Resample gives
    // it, always with an alpha channel (255 where the source had none).
    void ResampleKept(const TRect& TargetPart, TIEBitmap& Target, const std::function<void()>& RowDone = nullptr) const;

private:
    // For one axis: the least and the greatest source index each target index reads.
    struct TAxis {
        TIEContributorLists Lists;
        std::vector<int32_t> Low, High;
        TAxis(const TIEResampleFilterRow& Kernel, int32_t SourceSize, int32_t TargetSize);
        // The target indexes [First, Last) reading some of the source indexes [From, To).
        void Reached(int32_t From, int32_t To, int32_t& First, int32_t& Last) const;
        void Reads(int32_t First, int32_t Last, int32_t& From, int32_t& To) const;
    };

    TSize fSource, fTarget;
    TAxis fColumns, fRows;
    // The kept passes: per source row, Target.cx colours (3 bytes) and alphas, and the target
    // columns [first, last) where the pass is stale.
    std::vector<uint8_t> fKeptColours, fKeptAlphas;
    std::vector<std::pair<int32_t, int32_t>> fStale;
};

} // namespace imaging
