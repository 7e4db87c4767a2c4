#pragma once
// The slide-show transition between two prepared system bitmaps, for callers that hold pictures
// as bitmaps (the processing component): the same effects and frames as transitions.h, which the
// viewer draws with directly.
#include <cstdint>
#include <memory>

#include "platform/graphics/color.h"
#include "platform/graphics/transitiontiming.h"
#include "platform/rtl/geometry.h"

namespace platform {

class TBitmap;

class TTransitionEngine {
public:
    TTransitionEngine();
    ~TTransitionEngine();
    TTransitionEngine(const TTransitionEngine&) = delete;
    TTransitionEngine& operator=(const TTransitionEngine&) = delete;

    // Keeps copies of the two pictures (24-bit, of one size) and the effect number (1 .. 249,
    // iettPanZoom; any other number is the plain cross-fade).
    void Prepare(TBitmap& Start, TBitmap& End, int32_t Effect);
    bool Prepared() const;
    // How the frames' progress follows Frame's (linear until set).
    void SetTiming(TIETransitionTiming Timing);
    // The colour effects through the background pass through (a colour number; black until set).
    void SetBackground(TColor Color);
    // What iettPanZoom shows: a copy of Full (24-bit) and the rectangles of it (Right and Bottom
    // exclusive) that the first and the last frame show. The frame's rectangle moves from one to
    // the other edge by edge; it is scaled to the prepared pictures' size, each frame pixel taking
    // the nearest pixel of Full (the one its left or top edge falls on).
    void SetPanZoom(TBitmap& Full, const TRect& StartRect, const TRect& EndRect);
    // The frame at Progress (0 .. 1, clamped) into Dest, made 24-bit at the pictures' size.
    void Frame(double Progress, TBitmap& Dest) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
