#pragma once
// A set of pixels held as a few rectangles: what a step of an animation changes, kept apart where
// its parts lie apart (a pixel at each of two opposite corners is two pixels, not the screen
// between them) and merged where they overlap or lie close, or once there would be more than
// kMostRects, so that going through the set costs in step with its pixels and a bounded number of
// rectangles whatever the file. The rectangles never overlap.
#include "imaging/container/ierect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

class TIERectSet {
public:
    static constexpr size_t kMostRects = 16;

    TIERectSet() = default;
    explicit TIERectSet(const TRect& Rect) { Add(Rect); }

    // The set with Rect's pixels too (an empty one adds nothing): Rect joins each rectangle it
    // overlaps or lies close to, which may then join others.
    void Add(const TRect& Rect);
    void Add(const TIERectSet& Set);

    bool Empty() const { return fRects.empty(); }
    const std::vector<TRect>& Rects() const { return fRects; }
    auto begin() const { return fRects.begin(); }
    auto end() const { return fRects.end(); }
    // The smallest rectangle holding the set (empty when it is).
    TRect Bounds() const;
    // The pixels the rectangles hold.
    int64_t Pixels() const;
    // Each rectangle cut to Within.
    TIERectSet Within(const TRect& Within) const;

private:
    // Rect, then what it joins, into the set.
    void Join(TRect Rect);
    std::vector<TRect> fRects;
};

} // namespace imaging
