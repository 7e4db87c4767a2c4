/*
 * Turns an image into object boxes by way of a mask and the polygons traced around its regions.
 * Each polygon's bounding box is folded into a list as it arrives, then the list is compared pair
 * by pair until the current rectangle joins nothing further. All of this happens in the
 * coordinates of the mask, which is one pixel larger than the image on every side. Only the last
 * two steps drop boxes too thin to hold a pixel and convert the others to image coordinates, so
 * merging must be finished before them.
 */
#include "imaging/processing/ieseparateobjects.h"

#include <algorithm>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iefit.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/ieaverage.h"
#include "imaging/processing/iechaincode.h"
#include "imaging/processing/iepixmath.h"

namespace imaging {

namespace {

bool Inside(uint8_t v, uint8_t lo, uint8_t hi) { return v >= lo && v <= hi; }

// 255 where the image is background, 0 where it is object, one pixel of background around it.
void ClassifyPixels(TIEBitmap* Bitmap, const TIEObjectBackground& Background, TIEMask& Mask) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    // Image pixel (x, y) lands at mask (x + 1, y + 1). The loops below write only that inner part,
    // so the frame keeps the 255 of the fill and an object touching the image's border is still
    // enclosed by background.
    Mask.AllocateBits(w + 2, h + 2, 8);
    Mask.Fill(255);
    const TIEPixelFormat format = Bitmap->GetPixelFormat();
    int32_t averageGrey = 0;
    // The average needs a pass of its own over the image, so it is taken only when the comparison
    // below uses it.
    if (format == TIEPixelFormat::ie24RGB && !Background.ByRange) {
        int32_t r = 0, g = 0, b = 0;
        IEAverageRGB(Bitmap, r, g, b);
        averageGrey = IERGBToGray(TRGB{uint8_t(b), uint8_t(g), uint8_t(r)});
    }
    for (int32_t y = 0; y < h; ++y) {
        // Only the two formats read here use the row (a file-held image maps one row at a time).
        const uint8_t* row = Bitmap->GetScanLine(y);
        uint8_t* out = Mask.GetScanLine(y + 1) + 1;
        for (int32_t x = 0; x < w; ++x) {
            bool background;
            if (format == TIEPixelFormat::ie1g) {
                background = (row[x / 8] & (0x80 >> (x % 8))) != 0;
            } else if (format == TIEPixelFormat::ie24RGB) {
                const TRGB p = reinterpret_cast<const TRGB*>(row)[x];
                // A pixel in the background range is background, as everywhere else here: marking the
                // pixels outside it would trace the objects' own edges, one pixel inside their boxes,
                // and lose the smallest objects and those at the image's border.
                background = Background.ByRange ? Inside(p.r, Background.Begin.r, Background.End.r) &&
                                                      Inside(p.g, Background.Begin.g, Background.End.g) &&
                                                      Inside(p.b, Background.Begin.b, Background.End.b)
                                                : IERGBToGray(p) >= averageGrey;
            } else {
                // GetPixels supplies the colour for the other formats, so row stays unused here.
                background = IERGBToGray(Bitmap->GetPixels(x, y)) > 199;
            }
            out[x] = background ? 255 : 0;
        }
    }
}

bool Related(const TRect& box, const TRect& rect, bool merge) {
    return merge ? IERectsOverlap(box.Left, box.Top, box.Right, box.Bottom, rect.Left, rect.Top, rect.Right, rect.Bottom)
                 : IERectContainment(rect.Left, rect.Top, rect.Right, rect.Bottom, box.Left, box.Top, box.Right,
                                     box.Bottom) == 2;
}

// The smallest rectangle holding both; given a single point as b, it grows a to reach that point.
TRect Union(const TRect& a, const TRect& b) {
    return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                 std::max(a.Bottom, b.Bottom)};
}

} // namespace

std::optional<std::vector<TRect>> IESeparateObjects(TIEBitmap* Bitmap, int32_t Quality, bool MergeCommonAreas,
                                                    const TIEObjectBackground& Background) {
    // No list means there was nothing to trace; an image without objects gives an empty list
    // instead.
    if (Quality < 1 || Bitmap->GetWidth() < 1 || Bitmap->GetHeight() < 1) return std::nullopt;
    TIEMask mask;
    ClassifyPixels(Bitmap, Background, mask);
    const int32_t mw = mask.GetWidth(), mh = mask.GetHeight();
    const std::vector<TIEPoint> polygons = IEMaskToPolygons(mask, 0, 0, mw - 1, mh - 1, Quality);

    std::vector<TRect> rects;
    using It = std::vector<TIEPoint>::const_iterator;
    const auto collect = [&](It from, It to) {
        // Also catches the empty run between two neighbouring separators, before from is
        // dereferenced.
        if (to - from <= 3) return;
        TRect box{from->X, from->Y, from->X, from->Y};
        for (auto p = from; p != to; ++p) box = Union(box, TRect{p->X, p->Y, p->X, p->Y});
        if (box == TRect{0, 0, mw - 1, mh - 1}) return;  // the frame around the whole image
        // The box joins the first rectangle it is related to and stops there. Others it may also
        // meet are left to the pairwise pass below.
        for (TRect& r : rects)
            if (Related(box, r, MergeCommonAreas)) {
                r = Union(r, box);
                return;
            }
        rects.push_back(box);
    };
    std::vector<size_t> separators;
    for (size_t i = 0; i < polygons.size(); ++i)
        if (polygons[i] == kPolygonSeparator) separators.push_back(i);
    // A polygon is the run of points between two successive separators, so fewer than two
    // separators give no boxes. Writing k + 1 < size() avoids the unsigned wrap of size() - 1 on
    // an empty list.
    for (size_t k = 0; k + 1 < separators.size(); ++k)
        collect(polygons.begin() + std::ptrdiff_t(separators[k] + 1), polygons.begin() + std::ptrdiff_t(separators[k + 1]));

    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size();) {
            if (Related(rects[i], rects[j], MergeCommonAreas)) {
                rects[i] = Union(rects[i], rects[j]);
                rects.erase(rects.begin() + std::ptrdiff_t(j));
                j = i + 1;  // the widened rectangle may now meet one it passed
            } else {
                ++j;
            }
        }

    // Must come before the subtraction: a box spanning 3 to 4 would otherwise end as 3 to 2. The
    // box of a single pixel spans 3 to 5 and stays.
    std::erase_if(rects, [](const TRect& r) { return r.Left >= r.Right - 1 || r.Top >= r.Bottom - 1; });
    // The boxes run along the background pixels around an object. An object in image columns 3 to
    // 5 fills mask columns 4 to 6, so its box spans 3 to 7: the left edge already equals the image
    // column, and the right edge is two too far.
    for (TRect& r : rects) r.Right -= 2, r.Bottom -= 2;
    return rects;
}

} // namespace imaging
