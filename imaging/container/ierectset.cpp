#include "imaging/container/ierectset.h"

#include "imaging/container/ierectops.h"

#include <algorithm>

namespace imaging {

namespace {

// A union that holds no more than this many pixels besides the two's own is made of them: small
// parts a few pixels apart cost one rectangle.
constexpr int64_t kNearPixels = 256;

// The pixels the smallest rectangle holding both adds to theirs.
int64_t Waste(const TRect& A, const TRect& B) {
    return IERectPixels(IERectUnion(A, B)) - IERectPixels(A) - IERectPixels(B);
}

bool Overlap(const TRect& A, const TRect& B) { return !IERectEmpty(IERectIntersect(A, B)); }

// Two rectangles are kept as one when they overlap, or when the one holding both adds no more
// than they hold (or a few pixels).
bool Joins(const TRect& A, const TRect& B) {
    return Overlap(A, B) || Waste(A, B) <= std::max(IERectPixels(A) + IERectPixels(B), kNearPixels);
}

} // namespace

void TIERectSet::Join(TRect Rect) {
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < fRects.size(); ++i)
            if (Joins(fRects[i], Rect)) {
                Rect = IERectUnion(Rect, fRects[i]);
                fRects.erase(fRects.begin() + static_cast<std::ptrdiff_t>(i));
                joined = true;
                break;
            }
    }
    fRects.push_back(Rect);
}

void TIERectSet::Add(const TRect& Rect) {
    if (IERectEmpty(Rect)) return;
    Join(Rect);
    // Too many: the two whose union adds the fewest pixels become one.
    while (fRects.size() > kMostRects) {
        size_t a = 0, b = 1;
        int64_t least = INT64_MAX;
        for (size_t i = 0; i < fRects.size(); ++i)
            for (size_t j = i + 1; j < fRects.size(); ++j)
                if (const int64_t waste = Waste(fRects[i], fRects[j]); waste < least) {
                    least = waste;
                    a = i, b = j;
                }
        const TRect merged = IERectUnion(fRects[a], fRects[b]);
        fRects.erase(fRects.begin() + static_cast<std::ptrdiff_t>(b));
        fRects.erase(fRects.begin() + static_cast<std::ptrdiff_t>(a));
        Join(merged);
    }
}

void TIERectSet::Add(const TIERectSet& Set) {
    for (const TRect& r : Set.fRects) Add(r);
}

TRect TIERectSet::Bounds() const {
    TRect bounds;
    for (const TRect& r : fRects) bounds = IERectUnion(bounds, r);
    return bounds;
}

int64_t TIERectSet::Pixels() const {
    int64_t pixels = 0;
    for (const TRect& r : fRects) pixels += IERectPixels(r);
    return pixels;
}

TIERectSet TIERectSet::Within(const TRect& Within) const {
    TIERectSet set;
    for (const TRect& r : fRects) set.Add(IERectIntersect(r, Within));
    return set;
}

} // namespace imaging
