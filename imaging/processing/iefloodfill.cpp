/*
 * Grows a region of similar colour run by run and writes it to the mask only once it is complete.
 * Seeds taken from a stack widen into horizontal runs, and the rows above and below each run
 * supply further seeds. The visited bits both stop repeated work and record the region for the
 * final marking pass.
 */
#include "imaging/processing/iefloodfill.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"

namespace imaging {

void IEFloodFillMask(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Alpha, TIEMask* Mask, int32_t Tolerance,
                     bool MaxFilter) {
    if (Bitmap == nullptr || Mask == nullptr) return;
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const TRGB seed = Bitmap->GetPixels(x, y);
    std::vector<bool> visited(size_t(width) * size_t(height));
    // Each pixel is compared with the first seed and not with its neighbour, so a slow gradient
    // cannot carry the region beyond Tolerance. Visited pixels count as not similar.
    auto similar = [&](int32_t px, int32_t py) {
        if (visited[size_t(py) * size_t(width) + size_t(px)]) return false;
        const TRGB p = Bitmap->GetPixels(px, py);
        return std::abs(p.r - seed.r) <= Tolerance && std::abs(p.g - seed.g) <= Tolerance &&
               std::abs(p.b - seed.b) <= Tolerance;
    };
    // Seeds of runs still to scan; each pixel is marked visited once, so the stack stays bounded by
    // the number of pixels.
    std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
    int32_t minX = x, maxX = x, minY = y, maxY = y;
    while (!stack.empty()) {
        const auto [sx, sy] = stack.back();
        stack.pop_back();
        // An earlier run may have covered this seed after it was pushed.
        if (!similar(sx, sy)) continue;
        int32_t l = sx, r = sx;
        while (l > 0 && similar(l - 1, sy)) --l;
        while (r + 1 < width && similar(r + 1, sy)) ++r;
        for (int32_t px = l; px <= r; ++px) visited[size_t(sy) * size_t(width) + size_t(px)] = true;
        minX = std::min(minX, l), maxX = std::max(maxX, r), minY = std::min(minY, sy), maxY = std::max(maxY, sy);
        for (const int32_t ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= height) continue;
            // One seed per run of similar pixels next to l .. r.
            bool inRun = false;
            // With l .. r = 2 .. 7 and similar pixels at 3, 4 and 6, seeds go in at 3 and 6. A run
            // reaching past l or r is widened when its seed is popped.
            for (int32_t px = l; px <= r; ++px) {
                const bool s = similar(px, ny);
                if (s && !inRun) stack.emplace_back(px, ny);
                inRun = s;
            }
        }
    }
    // Marking in row order over the box of the region.
    for (int32_t py = minY; py <= maxY; ++py)
        for (int32_t px = minX; px <= maxX; ++px) {
            if (!visited[size_t(py) * size_t(width) + size_t(px)]) continue;
            if (!MaxFilter) {
                Mask->SetPixel(px, py, Alpha);
                continue;
            }
            // The dilation reads the visited bits and not the mask, so marked neighbours do not
            // spread further.
            for (int32_t ny = std::max(py - 1, 0); ny <= std::min(py + 1, height - 1); ++ny)
                for (int32_t nx = std::max(px - 1, 0); nx <= std::min(px + 1, width - 1); ++nx)
                    Mask->SetPixel(nx, ny, Alpha);
        }
}

} // namespace imaging
