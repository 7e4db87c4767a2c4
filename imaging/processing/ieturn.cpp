// Exact quarter and half turns of 1-byte and 3-byte pixels, and turns upright of whole-byte and
// 1-bit pixels. A turn by a quarter reads the source column-wise; blocks of 64 x 64 target pixels
// keep those reads within a few cache lines per row. 1-bit pixels turn by quarters as 64 x 64 bit
// matrices, each turned about its diagonal in a few word operations.
#include "imaging/processing/ieturn.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iethreadpool.h"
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

// ---- 1-bit rows ---------------------------------------------------------------------------------
// Pixel x of a row is bit 7 - x % 8 of byte x / 8. Each upright row is written whole: its bytes up to
// the one holding its last pixel, the bits after that pixel 0, as a fresh picture has them; the
// stored rows' own bits past their last pixel are never read into a pixel.

int64_t BitRowBytes(int32_t Width) { return (int64_t{Width} + 7) / 8; }

constexpr std::array<uint8_t, 256> MakeReversedBits() {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if ((v & (1 << b)) != 0) r |= 0x80 >> b;
        t[static_cast<size_t>(v)] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kReversedBits = MakeReversedBits();

// Pixel x of Dst is pixel W-1-x of Src. Dst pixel x lies at bit x + s of the row reversed byte by
// byte (s = the padding bits of the last byte), so each byte joins two reversed bytes.
void MirrorBitRow(const uint8_t* Src, uint8_t* Dst, int32_t W) {
    const int64_t n = BitRowBytes(W);
    const int s = static_cast<int>(8 * n - W);
    for (int64_t j = 0; j < n; ++j) {
        const uint32_t hi = kReversedBits[Src[n - 1 - j]];
        const uint32_t lo = j + 1 < n ? kReversedBits[Src[n - 2 - j]] : 0;
        Dst[j] = static_cast<uint8_t>((((hi << 8) | lo) << s) >> 8);
    }
}

void CopyBitRow(const uint8_t* Src, uint8_t* Dst, int32_t W) {
    const int64_t n = BitRowBytes(W);
    std::memcpy(Dst, Src, static_cast<size_t>(n));
    if (W % 8 != 0) Dst[n - 1] &= static_cast<uint8_t>(0xFF << (8 - W % 8));
}

// Pixels 8 x Byte .. 8 x Byte + 63 of a row of RowBytes bytes, the first at the top bit; bytes past
// the row read as 0.
inline uint64_t LoadBits(const uint8_t* Row, int64_t Byte, int64_t RowBytes) {
    uint64_t v = 0;
    if (RowBytes - Byte >= 8) {
        std::memcpy(&v, Row + Byte, 8);
    } else {
        std::memcpy(&v, Row + Byte, static_cast<size_t>(RowBytes - Byte));
    }
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// The first Bytes (at most 8) bytes of V, top bit first, to Row from byte Byte on.
inline void StoreBits(uint8_t* Row, int64_t Byte, uint64_t V, int64_t Bytes) {
    if constexpr (std::endian::native == std::endian::little) V = __builtin_bswap64(V);
    if (Bytes >= 8) {
        std::memcpy(Row + Byte, &V, 8);
    } else {
        std::memcpy(Row + Byte, &V, static_cast<size_t>(Bytes));
    }
}

// Turns a 64 x 64 bit matrix about its diagonal: the bit of column c (bit 63 - c) of word r becomes
// the bit of column r of word c. Each round swaps the off-diagonal quarters of blocks half the size of
// the last.
inline void TransposeBits64(uint64_t (&a)[64]) {
    uint64_t m = 0x00000000FFFFFFFFull;
    for (int j = 32; j != 0; j >>= 1, m ^= m << j) {
        for (int k = 0; k < 64; k = (k + j + 1) & ~j) {
            const uint64_t t = (a[k] ^ (a[k + j] >> j)) & m;
            a[k] ^= t;
            a[k + j] ^= t << j;
        }
    }
}

// How a 1-bit turn by a quarter is cut into blocks: Columns stored columns (whole 64-bit words, a
// cache line of them) by Rows stored rows each (more rows for pages too vast to number their blocks
// in 32 bits). The lines a block reads stay in cache while each of its words of columns is turned,
// and the lines it writes are filled one word of columns after the other.
struct TBitBlocks {
    static constexpr int32_t Columns = 512;
    int64_t Rows = 512;
    int64_t Across = 0, Down = 0;
    TBitBlocks(int32_t W, int32_t H) {
        Across = (int64_t{W} + Columns - 1) / Columns;
        while (Across * ((H + Rows - 1) / Rows) > INT32_MAX) Rows *= 2;
        Down = (H + Rows - 1) / Rows;
    }
    int32_t Count() const { return static_cast<int32_t>(Across * Down); }
};

// Blocks [b0, b1) of a 1-bit picture stored W x H turned upright from orientation o (5 to 8): each
// 64 x 64 tile of stored pixels is one matrix turned about its diagonal, its words the stored rows
// (bottom up for 6 and 7) and, turned, the upright rows (those of the stored columns right to left
// for 7 and 8).
void OrientBitBlocks(const std::vector<const uint8_t*>& src, int32_t W, int32_t H, int32_t o,
                     const std::vector<uint8_t*>& dst, const TBitBlocks& blocks, int32_t b0, int32_t b1) {
    const bool columnFromLeft = o == 5 || o == 6, rowFromTop = o == 5 || o == 8;
    const int64_t storedBytes = BitRowBytes(W), uprightBytes = BitRowBytes(H);
    uint64_t a[64];
    for (int32_t b = b0; b < b1; ++b) {
        const int64_t c0 = b / blocks.Down * TBitBlocks::Columns, c1 = std::min<int64_t>(c0 + TBitBlocks::Columns, W);
        const int64_t i0 = b % blocks.Down * blocks.Rows, i1 = std::min<int64_t>(i0 + blocks.Rows, H);
        for (int64_t c = c0; c < c1; c += 64) {
            const int64_t columns = std::min<int64_t>(64, W - c);
            for (int64_t i = i0; i < i1; i += 64) {
                const int64_t rows = std::min<int64_t>(64, i1 - i);
                for (int64_t r = 0; r < rows; ++r)
                    a[r] = LoadBits(src[static_cast<size_t>(rowFromTop ? i + r : H - 1 - i - r)], c / 8, storedBytes);
                for (int64_t r = rows; r < 64; ++r) a[r] = 0;
                TransposeBits64(a);
                for (int64_t k = 0; k < columns; ++k) {
                    const int64_t y = columnFromLeft ? c + k : W - 1 - c - k;
                    StoreBits(dst[static_cast<size_t>(y)], i / 8, a[k], uprightBytes - i / 8);
                }
            }
        }
    }
}

// Upright rows [r0, r1) of a 1-bit picture stored W x H in orientation 2, 3 or 4.
void OrientBitRows(const std::vector<const uint8_t*>& src, int32_t W, int32_t H, int32_t o,
                   const std::vector<uint8_t*>& dst, int32_t r0, int32_t r1) {
    for (int32_t y = r0; y < r1; ++y) {
        const uint8_t* s = src[static_cast<size_t>(o == 2 ? y : H - 1 - y)];
        uint8_t* d = dst[static_cast<size_t>(y)];
        if (o == 4) {
            CopyBitRow(s, d, W);
        } else {
            MirrorBitRow(s, d, W);
        }
    }
}

// Rows of whole bytes that make about this much work for one block of a turn: blocks this size give
// every worker many, and end within a millisecond or so when a stop is asked.
constexpr int64_t kBlockBytes = int64_t{256} << 10;

int32_t RowsPerBlock(int64_t RowBytes) {
    return static_cast<int32_t>(std::clamp<int64_t>(kBlockBytes / std::max<int64_t>(RowBytes, 1), 1, INT32_MAX));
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

// A 1-bit picture turned by q quarters counter-clockwise: left is orientation 8, half 3, right 6.
// False, with nothing changed, when the new image cannot share its rows among the workers (one held
// in a file).
bool QuarterTurnBits(TIEBitmap& Bitmap, int q) {
    std::unique_ptr<TIEBitmap> r;
    {
        const TIERowTable src(Bitmap);
        const int32_t W = src.Width(), H = src.Height();
        r = q == 2 ? IENewImageLike(Bitmap, W, H) : IENewImageLike(Bitmap, H, W);
        TIETargetRows dst(*r);
        if (!dst.Shared()) return false;
        std::vector<const uint8_t*> stored(static_cast<size_t>(H));
        for (int32_t y = 0; y < H; ++y) stored[static_cast<size_t>(y)] = src.Row(y);
        std::vector<uint8_t*> upright(static_cast<size_t>(r->GetHeight()));
        for (int32_t y = 0; y < r->GetHeight(); ++y) upright[static_cast<size_t>(y)] = dst.Row(y);
        IEOrientRows(stored, W, H, 0, q == 1 ? 8 : q == 2 ? 3 : 6, upright);
    }
    Bitmap.AssignImage(r.get());
    return true;
}

} // namespace

bool IEOrientRows(const std::vector<const uint8_t*>& Stored, int32_t Width, int32_t Height, int32_t PixelBytes,
                  int32_t Orientation, const std::vector<uint8_t*>& Upright, const std::function<bool()>& StopAsked) {
    if (Orientation < 2 || Orientation > 8 || Width < 1 || Height < 1) return false;
    const bool across = Orientation >= 5;
    if (PixelBytes == 0) {
        if (across) {
            const TBitBlocks blocks(Width, Height);
            return IERunRowBlocks(blocks.Count(), 1, IEGetCoresCount(), [&](int32_t a, int32_t b) {
                OrientBitBlocks(Stored, Width, Height, Orientation, Upright, blocks, a, b);
            }, StopAsked);
        }
        return IERunRowBlocks(Height, RowsPerBlock(BitRowBytes(Width)), IERowWorkers(Height, true),
                              [&](int32_t a, int32_t b) { OrientBitRows(Stored, Width, Height, Orientation, Upright, a, b); },
                              StopAsked);
    }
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
    // A block of upright rows reads a run of every stored row (5 to 8) or a few stored rows whole.
    const int32_t rows = across ? Width : Height;
    const int32_t block = across ? kTile : RowsPerBlock(int64_t{Width} * PixelBytes);
    return IERunRowBlocks(rows, block, IERowWorkers(rows, true),
                          [&](int32_t a, int32_t b) { turn(Stored, Width, Height, Orientation, Upright, a, b); },
                          StopAsked);
}

TIEOrientResult IEOrientUpright(TIEBitmap* Bitmap, int32_t Orientation, const std::function<bool()>& StopAsked) {
    constexpr TIEOrientResult no = TIEOrientResult::NotTaken;
    if (Bitmap == nullptr || Orientation < 2 || Orientation > 8 || Bitmap->IsEmpty()) return no;
    const bool oneBit = Bitmap->GetPixelFormat() == TIEPixelFormat::ie1g;
    if (!oneBit && Bitmap->GetBitCount() % 8 != 0) return no;
    if (Bitmap->GetLocation() == TIELocation::ieFile || Bitmap->IsVirtual()) return no;
    const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight(), bytes = oneBit ? 0 : Bitmap->GetBitCount() / 8;
    if (bytes != 0 && bytes != 1 && bytes != 2 && bytes != 3 && bytes != 4 && bytes != 6 && bytes != 8) return no;
    const bool across = Orientation >= 5;
    std::unique_ptr<TIEBitmap> r = across ? IENewImageLike(*Bitmap, H, W) : IENewImageLike(*Bitmap, W, H);
    std::vector<const uint8_t*> stored(static_cast<size_t>(H));
    for (int32_t y = 0; y < H; ++y) stored[static_cast<size_t>(y)] = Bitmap->GetScanLine(y);
    std::vector<uint8_t*> upright(static_cast<size_t>(r->GetHeight()));
    for (int32_t y = 0; y < r->GetHeight(); ++y) upright[static_cast<size_t>(y)] = r->GetScanLine(y);
    // The part a stopped turn wrote goes with the new image.
    if (!IEOrientRows(stored, W, H, bytes, Orientation, upright, StopAsked)) return TIEOrientResult::Stopped;
    stored.clear();
    if (TakesStorageWhole(*Bitmap, *r)) {
        r->SwitchTo(Bitmap);
    } else {
        Bitmap->AssignImage(r.get());
    }
    return TIEOrientResult::Turned;
}

bool IEQuarterTurn(TIEBitmap* Bitmap, int32_t Quarters) {
    if (Bitmap == nullptr) return false;
    const TIEPixelFormat f = Bitmap->GetPixelFormat();
    const int q = ((Quarters % 4) + 4) % 4;
    if (f == TIEPixelFormat::ie1g) return q == 0 || Bitmap->IsEmpty() || QuarterTurnBits(*Bitmap, q);
    const int C = f == TIEPixelFormat::ie24RGB ? 3 : (f == TIEPixelFormat::ie8g || f == TIEPixelFormat::ie8p) ? 1 : 0;
    if (C == 0) return false;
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
