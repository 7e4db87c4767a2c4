// Rank filters and isolated-pixel removal. Each pass reads a copy of the rectangle taken before
// the pass, so that a pixel never sees its neighbours' new values.
#include "imaging/processing/iemorphology.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"

namespace imaging {

namespace {

bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
void SetBit(uint8_t* row, int32_t x, bool v) {
    const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = static_cast<uint8_t>(v ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
}

// The rectangle's pixels, their values and their colours, copied before a pass.
struct TRankPass {
    int32_t x1, y1, cols, rows;
    bool oneBit;
    std::vector<uint8_t> value;  // grey level, or 0 / 255
    std::vector<TRGB> colour;    // ie24RGB only

    void Capture(TIEBitmap* b) {
        const size_t n = static_cast<size_t>(cols) * static_cast<size_t>(rows);
        value.resize(n);
        if (!oneBit) colour.resize(n);
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* row = b->GetScanLine(y1 + r);
            for (int32_t c = 0; c < cols; ++c) {
                const size_t i = static_cast<size_t>(r) * cols + c;
                if (oneBit) {
                    value[i] = GetBit(row, x1 + c) ? 255 : 0;
                } else {
                    colour[i] = reinterpret_cast<const TRGB*>(row)[x1 + c];
                    value[i] = IERGBToGrayByte(colour[i]);
                }
            }
        }
    }

    // One pass over every pixel; progress after each row.
    void Run(TIEBitmap* b, int32_t window, bool maximum, const std::function<void()>& rowDone) {
        Capture(b);
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t* row = b->GetScanLine(y1 + r);
            for (int32_t c = 0; c < cols; ++c) {
                size_t chosen = static_cast<size_t>(r) * cols + c;
                int32_t best = maximum ? 0 : 255;
                for (int32_t dy = -window; dy <= window; ++dy) {
                    const int32_t ny = std::clamp(r + dy, 0, rows - 1);
                    for (int32_t dx = -window; dx <= window; ++dx) {
                        const size_t i = static_cast<size_t>(ny) * cols + std::clamp(c + dx, 0, cols - 1);
                        if (maximum ? value[i] > best : value[i] < best) {
                            best = value[i];
                            chosen = i;
                        }
                    }
                }
                if (oneBit) SetBit(row, x1 + c, value[chosen] != 0);
                else reinterpret_cast<TRGB*>(row)[x1 + c] = colour[chosen];
            }
            rowDone();
        }
    }
};

} // namespace

void IEMorphology(TIEBitmap* Bitmap, int32_t WindowSize, TIEMorphOp Operation, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, const TIEProgressEvent& OnProgress, void* Sender) {
    const TIEPixelFormat format = Bitmap->GetPixelFormat();
    if (format != TIEPixelFormat::ie24RGB && format != TIEPixelFormat::ie1g) return;
    std::vector<bool> passes;  // true: maximum
    switch (Operation) {
    case TIEMorphOp::Maximum: passes = {true}; break;
    case TIEMorphOp::Minimum: passes = {false}; break;
    case TIEMorphOp::Opening: passes = {false, true}; break;
    case TIEMorphOp::Closing: passes = {true, false}; break;
    default: return;
    }
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap->GetWidth());
    y2 = std::min(y2, Bitmap->GetHeight());
    if (x2 <= x1 || y2 <= y1) return;
    TRankPass pass{x1, y1, x2 - x1, y2 - y1, format == TIEPixelFormat::ie1g, {}, {}};
    const double per = 100.0 / ((pass.rows + 0.5) * static_cast<double>(passes.size()));
    int64_t done = 0;
    const auto rowDone = [&] {
        ++done;
        if (OnProgress) OnProgress(Sender, static_cast<int32_t>(static_cast<double>(done) * per));
    };
    // Neighbours are clamped into the rectangle: a window reaching across it in both directions
    // sees every pixel in the same scan order as any larger one (repeats never win), so larger
    // windows are brought down to that size.
    const int32_t window = std::clamp(WindowSize, 0, std::max(pass.cols, pass.rows) - 1);
    for (const bool maximum : passes) pass.Run(Bitmap, window, maximum, rowDone);
}

void IERemoveIsolatedPixels(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t PixelsCount,
                            int32_t NoiseColor) {
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie1g || PixelsCount < 1) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap->GetWidth());
    y2 = std::min(y2, Bitmap->GetHeight());
    if (x2 <= x1 || y2 <= y1) return;
    const bool noise = NoiseColor != 0;
    const int32_t cols = x2 - x1, rows = y2 - y1;
    // 1 for a noise pixel, with a one-pixel margin of 0 around the rectangle.
    const int32_t stride = cols + 2;
    std::vector<uint8_t> isNoise(static_cast<size_t>(stride) * static_cast<size_t>(rows + 2), 0);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = Bitmap->GetScanLine(y1 + r);
        for (int32_t c = 0; c < cols; ++c)
            isNoise[static_cast<size_t>(r + 1) * stride + c + 1] = GetBit(row, x1 + c) == noise ? 1 : 0;
    }
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = Bitmap->GetScanLine(y1 + r);
        for (int32_t c = 0; c < cols; ++c) {
            int32_t count = 0;
            for (int32_t dy = 0; dy < 3; ++dy)
                for (int32_t dx = 0; dx < 3; ++dx) count += isNoise[static_cast<size_t>(r + dy) * stride + c + dx];
            // A pixel of the other value counts 0 for itself; when its count is in range it "takes"
            // the value it already has.
            if (count >= 1 && count <= PixelsCount && isNoise[static_cast<size_t>(r + 1) * stride + c + 1])
                SetBit(row, x1 + c, !noise);
        }
    }
}

} // namespace imaging
