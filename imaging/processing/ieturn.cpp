// Exact quarter and half turns of 1-byte and 3-byte pixels. A turn by a quarter reads the source
// column-wise; blocks of 64 x 64 target pixels keep those reads within a few cache lines per row.
#include "imaging/processing/ieturn.h"

#include <algorithm>
#include <cstring>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ierowbands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// 16 rows of 16 bytes turned about the diagonal: byte j of row k becomes byte k of row j. Each round
// interleaves row i with row i + 8, which rotates the 8 bits of (row, column) by one; four rounds
// swap row and column.
inline void TransposeBytes16(__m128i (&v)[16]) {
    for (int round = 0; round < 4; ++round) {
        __m128i t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
        for (int i = 0; i < 16; ++i) v[i] = t[i];
    }
}
#endif

// Upright rows [r0, r1) of a picture stored W x H in orientation o.
template <int C>
void OrientRows(const std::vector<const uint8_t*>& src, int32_t W, int32_t H, int32_t o,
                const std::vector<uint8_t*>& dst, int32_t r0, int32_t r1) {
    using P = TPixel<C>;
    const auto S = [&src](int32_t y) { return reinterpret_cast<const P*>(src[static_cast<size_t>(y)]); };
    if (o <= 4) {
        // Rows stay rows: 2 mirrors each, 4 takes them bottom up, 3 both.
        for (int32_t y = r0; y < r1; ++y) {
            const P* s = S(o == 2 ? y : H - 1 - y);
            P* d = reinterpret_cast<P*>(dst[static_cast<size_t>(y)]);
            if (o == 4) {
                std::copy(s, s + W, d);
            } else {
                for (int32_t x = 0; x < W; ++x) d[x] = s[W - 1 - x];
            }
        }
        return;
    }
    // Upright row y is stored column (5, 6: y; 7, 8: W-1-y); upright column i is stored row (5, 8: i;
    // 6, 7: H-1-i). The upright picture is H wide and W high.
    const bool columnFromLeft = o == 5 || o == 6, rowFromTop = o == 5 || o == 8;
    const auto storedRow = [&](int32_t i) { return src[static_cast<size_t>(rowFromTop ? i : H - 1 - i)]; };
    const auto column = [&](int32_t r) { return columnFromLeft ? r : W - 1 - r; };
    // A run of upright pixels is gathered first and stored whole: stored pixel by pixel, each run's
    // cache lines (in rows far apart) would be fetched one after the other, as the stores of a single
    // line fill the store buffer.
    uint8_t run[kTile * C + 1];
    const auto gather = [&](int32_t r, int32_t ib, int32_t ie) {
        const size_t at = size_t{C} * static_cast<size_t>(column(r));
        if constexpr (C == 3) {
            // Pixels of 3 bytes move as 4-byte words, each written over by the next; the last column
            // moves as 3 bytes, since its word would reach past the row.
            if (column(r) < W - 1) {
                for (int32_t i = ib; i < ie; ++i) {
                    uint32_t w;
                    std::memcpy(&w, storedRow(i) + at, 4);
                    std::memcpy(run + 3 * (i - ib), &w, 4);
                }
                return;
            }
        }
        for (int32_t i = ib; i < ie; ++i) std::memcpy(run + size_t{C} * (i - ib), storedRow(i) + at, C);
    };
    const auto put = [&](int32_t r, int32_t ib, int32_t ie) {
        std::memcpy(dst[static_cast<size_t>(r)] + size_t{C} * static_cast<size_t>(ib), run,
                    size_t{C} * static_cast<size_t>(ie - ib));
    };
    for (int32_t rb = r0; rb < r1; rb += kTile) {
        const int32_t re = std::min(rb + kTile, r1);
        for (int32_t ib = 0; ib < H; ib += kTile) {
            const int32_t ie = std::min(ib + kTile, H);
            int32_t r = rb;
#if defined(__SSE2__)
            if constexpr (C == 1) {
                // Blocks of 16 x 16 bytes turned in registers; the stored columns of 16 upright rows
                // lie side by side (from the right for 7 and 8: the last lane is the first row).
                for (; r + 16 <= re; r += 16) {
                    const int32_t firstColumn = columnFromLeft ? r : W - 16 - r;
                    int32_t i = ib;
                    for (; i + 16 <= ie; i += 16) {
                        __m128i v[16];
                        for (int k = 0; k < 16; ++k)
                            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(storedRow(i + k) + firstColumn));
                        TransposeBytes16(v);
                        for (int j = 0; j < 16; ++j) {
                            const int32_t row = columnFromLeft ? r + j : r + 15 - j;
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[static_cast<size_t>(row)] + i), v[j]);
                        }
                    }
                    for (int32_t k = r; k < r + 16 && i < ie; ++k) {
                        gather(k, i, ie);
                        put(k, i, ie);
                    }
                }
            }
#endif
            for (; r < re; ++r) {
                gather(r, ib, ie);
                put(r, ib, ie);
            }
        }
    }
}

// Whether Bitmap, given Fresh's storage whole, is what assigning Fresh's pixels would make of it (a
// plain memory picture without an alpha channel, laid out and allocated as Fresh): the picture then
// takes the new rows without a copy and without a third image's worth of memory.
bool TakesStorageWhole(TIEBitmap& Bitmap, TIEBitmap& Fresh) {
    return !Bitmap.HasAlphaChannel() && !Bitmap.IsAlpha() && Bitmap.GetLocation() == TIELocation::ieMemory &&
           Fresh.GetLocation() == TIELocation::ieMemory && !Bitmap.EncapsulatedFromMemory() &&
           !Bitmap.EncapsulatedFromTBitmap() && Bitmap.GetOrigin() == Fresh.GetOrigin() &&
           Bitmap.GetBitAlignment() == Fresh.GetBitAlignment() &&
           Bitmap.GetMemoryAllocator() == Fresh.GetMemoryAllocator() &&
           Bitmap.GetDefaultDitherMethod() == Fresh.GetDefaultDitherMethod();
}

} // namespace

bool IEOrientRows(const std::vector<const uint8_t*>& Stored, int32_t Width, int32_t Height, int32_t PixelBytes,
                  int32_t Orientation, const std::vector<uint8_t*>& Upright) {
    if (Orientation < 2 || Orientation > 8 || Width < 1 || Height < 1) return false;
    void (*turn)(const std::vector<const uint8_t*>&, int32_t, int32_t, int32_t, const std::vector<uint8_t*>&, int32_t,
                 int32_t) = nullptr;
    switch (PixelBytes) {
        case 1: turn = OrientRows<1>; break;
        case 2: turn = OrientRows<2>; break;
        case 3: turn = OrientRows<3>; break;
        case 4: turn = OrientRows<4>; break;
        case 6: turn = OrientRows<6>; break;
        case 8: turn = OrientRows<8>; break;
        default: return false;
    }
    const int32_t rows = Orientation >= 5 ? Width : Height;
    IERunRowBands(rows, IERowWorkers(rows, true),
                  [&](int32_t a, int32_t b) { turn(Stored, Width, Height, Orientation, Upright, a, b); }, nullptr);
    return true;
}

bool IEOrientUpright(TIEBitmap* Bitmap, int32_t Orientation) {
    if (Bitmap == nullptr || Orientation < 2 || Orientation > 8 || Bitmap->IsEmpty()) return false;
    if (Bitmap->GetPixelFormat() == TIEPixelFormat::ie1g || Bitmap->GetBitCount() % 8 != 0) return false;
    if (Bitmap->GetLocation() == TIELocation::ieFile || Bitmap->IsVirtual()) return false;
    const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight(), bytes = Bitmap->GetBitCount() / 8;
    if (bytes != 1 && bytes != 2 && bytes != 3 && bytes != 4 && bytes != 6 && bytes != 8) return false;
    const bool across = Orientation >= 5;
    std::unique_ptr<TIEBitmap> r = across ? IENewImageLike(*Bitmap, H, W) : IENewImageLike(*Bitmap, W, H);
    std::vector<const uint8_t*> stored(static_cast<size_t>(H));
    for (int32_t y = 0; y < H; ++y) stored[static_cast<size_t>(y)] = Bitmap->GetScanLine(y);
    std::vector<uint8_t*> upright(static_cast<size_t>(r->GetHeight()));
    for (int32_t y = 0; y < r->GetHeight(); ++y) upright[static_cast<size_t>(y)] = r->GetScanLine(y);
    IEOrientRows(stored, W, H, bytes, Orientation, upright);
    stored.clear();
    if (TakesStorageWhole(*Bitmap, *r)) {
        r->SwitchTo(Bitmap);
    } else {
        Bitmap->AssignImage(r.get());
    }
    return true;
}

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
