#pragma once
// Effect numbers and timing curves of the slide show's transitions (transitions.h), without the
// drawing.
#include <cstdint>

namespace platform {

// An effect number as the viewer draws it: 1 .. TransitionEffectCount. 0 (or any number out of
// range) means no transition.
using TIETransitionType = int32_t;
constexpr TIETransitionType TransitionEffectCount = 249;

// The number of the pan-and-zoom effect, which moves a frame over one picture from one rectangle to
// another (transitionengine.h); the viewer never draws it at random.
constexpr TIETransitionType iettPanZoom = TransitionEffectCount + 1;

// How an effect's progress follows the time: evenly, slowly first (exponential: (e^4t - 1) /
// (e^4 - 1)) or quickly first (logarithmic: ln(1 + (e^4 - 1) t) / 4, the inverse curve).
enum class TIETransitionTiming : uint8_t { iettLinear, iettExponential, iettLogarithmic };
// The progress at Time (0 .. 1, clamped; NaN counts as 0); 0 and 1 stay exactly 0 and 1.
double TransitionTimingProgress(TIETransitionTiming Timing, double Time);

} // namespace platform
