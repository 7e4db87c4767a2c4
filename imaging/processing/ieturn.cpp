// Exact quarter and half turns of 1-byte and 3-byte pixels. A turn by a quarter reads the source
// column-wise; blocks of 64 x 64 target pixels keep those reads within a few cache lines per row.
#include "imaging/processing/ieturn.h"

#include <algorithm>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ierowbands.h"

namespace imaging {

namespace {

constexpr int32_t kTile = 64;

template <int C>
struct TPixel {
    uint8_t v[C];
};

// Target rows [r0, r1) of the turn q of a source W x H.
template <int C>
void TurnRows(const TIERowTable& src, TIETargetRows& dst, int q, int32_t r0, int32_t r1) {
    using P = TPixel<C>;
    const int32_t W = src.Width(), H = src.Height();
    if (q == 2) {
        for (int32_t y = r0; y < r1; ++y) {
            const P* s = reinterpret_cast<const P*>(src.Row(H - 1 - y));
            P* d = reinterpret_cast<P*>(dst.Row(y));
            for (int32_t x = 0; x < W; ++x) d[x] = s[W - 1 - x];
        }
        return;
    }
    // The target is H wide and W high.
    for (int32_t rb = r0; rb < r1; rb += kTile) {
        const int32_t re = std::min(rb + kTile, r1);
        for (int32_t ib = 0; ib < H; ib += kTile) {
            const int32_t ie = std::min(ib + kTile, H);
            for (int32_t r = rb; r < re; ++r) {
                P* d = reinterpret_cast<P*>(dst.Row(r));
                if (q == 1) {
                    const int32_t col = W - 1 - r;
                    for (int32_t i = ib; i < ie; ++i) d[i] = reinterpret_cast<const P*>(src.Row(i))[col];
                } else {
                    for (int32_t i = ib; i < ie; ++i) d[i] = reinterpret_cast<const P*>(src.Row(H - 1 - i))[r];
                }
            }
        }
    }
}

} // namespace

bool IEQuarterTurn(TIEBitmap* Bitmap, int32_t Quarters) {
    if (Bitmap == nullptr) return false;
    const TIEPixelFormat f = Bitmap->GetPixelFormat();
    const int C = f == TIEPixelFormat::ie24RGB ? 3 : (f == TIEPixelFormat::ie8g || f == TIEPixelFormat::ie8p) ? 1 : 0;
    if (C == 0) return false;
    const int q = ((Quarters % 4) + 4) % 4;
    if (q == 0 || Bitmap->IsEmpty()) return true;
    std::unique_ptr<TIEBitmap> r;
    {
        const TIERowTable src(*Bitmap);
        const int32_t W = src.Width(), H = src.Height();
        r = q == 2 ? IENewImageLike(*Bitmap, W, H) : IENewImageLike(*Bitmap, H, W);
        TIETargetRows dst(*r);
        const int32_t rows = r->GetHeight();
        IERunRowBands(rows, IERowWorkers(rows, dst.Shared()), [&](int32_t a, int32_t b) {
            if (C == 3) {
                TurnRows<3>(src, dst, q, a, b);
            } else {
                TurnRows<1>(src, dst, q, a, b);
            }
        }, nullptr);
    }
    Bitmap->AssignImage(r.get());
    return true;
}

} // namespace imaging
