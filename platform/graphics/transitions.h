#pragma once
// The slide show's transitions from one picture to the next: a small family of effects (fades,
// wipes, pushes, zooms, shapes), the mapping of the effect numbers 1 .. 249 the viewer draws at
// random onto them, and the frame of an effect at a given progress. Frames are pure functions of
// the two pictures and the progress, so they are tested without timers; the image view drives
// them over time.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include "platform/graphics/transitiontiming.h"

#include <cstdint>

class QPainter;

namespace platform {

enum class TTransitionFamily : uint8_t { Fade, Wipe, Push, Zoom, Shape };

// One effect of a family; Variant is the family's own kind (see the table in transitions.cpp).
struct TTransitionEffect {
    TTransitionFamily Family = TTransitionFamily::Fade;
    int Variant = 0;
    friend constexpr bool operator==(const TTransitionEffect&, const TTransitionEffect&) = default;
};

// Every distinct effect, in the order the numbers cycle through them.
int TransitionEffectKinds();
TTransitionEffect TransitionEffectKind(int Index);
// The effect an effect number stands for: number n is kind (n - 1) mod TransitionEffectKinds().
// Numbers out of 1 .. TransitionEffectCount give the plain cross-fade.
TTransitionEffect TransitionEffectFor(TIETransitionType Number);
// A short English name of the effect ("wipe left to right"), for logs and reports.
QString TransitionEffectName(TTransitionEffect Effect);

// Paints the frame of Effect at Progress (0 .. 1, clamped) into Area: From at 0, To at 1, a mix
// between. From and To are pictures of Area's size (the view's back buffers). Effects that pass
// through the background ("fade through black") pass through Background.
void DrawTransitionFrame(QPainter& Painter, const QRect& Area, const QImage& From, const QImage& To,
                         TTransitionEffect Effect, double Progress, const QColor& Background = Qt::black);
// The same frame as a new picture of From's size, on Background.
QImage TransitionFrame(const QImage& From, const QImage& To, TTransitionEffect Effect, double Progress,
                       const QColor& Background = Qt::black);

} // namespace platform
