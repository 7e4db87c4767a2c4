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
};

} // namespace imaging
