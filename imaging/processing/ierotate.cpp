// Mirroring and nearest-pixel rotation. The source rows are read once into a snapshot (a file-held
// image keeps only its last row mapped), the result is built in a memory bitmap and then assigned.
#include "imaging/processing/ierotate.h"

#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iefit.h"
#include "imaging/processing/iecolordepth.h"
#include "imaging/processing/ierowbands.h"
#include "imaging/processing/ieturn.h"
#include "platform/rtl/arith.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace imaging {

namespace {

// Mirrors and rotates bitmaps by pulling: a new image is walked row by row, each pixel fetched
// from a snapshot of the source rows, and the finished image then replaces the bitmap's contents.
// Flips of 1-bit images and exact quarter turns are first offered to faster routines, with the row
// loops here as the fallback. Other angles go through one of two samplers, which share a scheme of
// per-column tables plus a per-row offset but differ in rounding and size. Exif orientation chains
// these mirrors and turns when the one-pass routine declines, doing the pixels first and the alpha
// channel after.
struct TRowSnapshot {
    int32_t width = 0, height = 0;
    // Held in 64 bits so that rowLen * y is computed without 32-bit overflow on large pictures.
    int64_t rowLen = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* Row(int32_t y) const { return bytes.data() + rowLen * y; }
};

TRowSnapshot Snapshot(TIEBitmap& b) {
    TRowSnapshot s;
    s.width = b.GetWidth();
    s.height = b.GetHeight();
    s.rowLen = b.RowLen64();
    s.bytes.resize(static_cast<size_t>(s.rowLen * s.height));
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* row = b.GetScanLine(y);
        // A row that cannot be had stays zero, since resize cleared the buffer.
        if (row != nullptr) std::memcpy(s.bytes.data() + s.rowLen * y, row, static_cast<size_t>(s.rowLen));
    }
    return s;
}

// Bytes of one pixel; 0 for 1-bit images.
int32_t PixelBytes(TIEBitmap& b) { return b.GetPixelFormat() == TIEPixelFormat::ie1g ? 0 : b.GetBitCount() / 8; }

// Copies pixel sx of src to pixel dx of dst.
inline void MovePixel(uint8_t* dst, int32_t dx, const uint8_t* src, int32_t sx, int32_t bytes) {
    // A size of 0 marks 1-bit pixels, which have no byte address. The bit is written whether set
    // or clear, so the destination's old value does not matter.
    if (bytes == 0) {
        IESetBit(dst, static_cast<uint32_t>(dx), IEGetBit(src, static_cast<uint32_t>(sx)) != 0);
    } else {
        std::memcpy(dst + int64_t{dx} * bytes, src + int64_t{sx} * bytes, static_cast<size_t>(bytes));
    }
}

// Writes only the width pixels of the row, so a caller that needs defined padding after them must
// clear dst first. dst and src must be different buffers.
void ReverseRow(uint8_t* dst, const uint8_t* src, int32_t width, int32_t bytes) {
    if (bytes == 0) {
        // Bytes in reverse order with their bits reversed; the padding bits of the last source byte
        // then lead the row and are skipped.
        const int32_t n = (width + 7) / 8;
        std::vector<uint8_t> rev(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            rev[i] = src[n - 1 - i];
            IEReverseByteBits(rev[i]);
        }
        const int32_t p = width % 8;
        // With width 10, n is 2 and p is 2: the reversed bytes hold source bits 15 down to 0, so
        // skipping 8 - 2 = 6 bits starts the copy at bit 9, the last real pixel. A width that is a
        // multiple of 8 has no padding to skip.
        IECopyBitsSimple(dst, rev.data(), 0, p == 0 ? 0 : 8 - p, width);
        return;
    }
    for (int32_t x = 0; x < width; ++x) MovePixel(dst, x, src, width - 1 - x, bytes);
}

// Quarter turns: q = 1 left (counter-clockwise), 2 half, 3 right, 0 copy.
void ExactTurn(TIEBitmap& b, int q) {
    if (IEQuarterTurn(&b, q)) return;  // 1-byte and 3-byte pixels
    const TRowSnapshot s = Snapshot(b);
    const int32_t bytes = PixelBytes(b);
    const int32_t W = s.width, H = s.height;
    // Odd quarter turns exchange the sides; a copy or a half turn keeps them.
    const bool swap = q % 2 == 1;
    auto r = IENewImageLike(b, swap ? H : W, swap ? W : H);
    if (bytes == 0) r->Fill(0);
    for (int32_t y = 0; y < r->GetHeight(); ++y) {
        uint8_t* dst = r->GetScanLine(y);
        switch (q) {
            case 0: std::memcpy(dst, s.Row(y), static_cast<size_t>(s.rowLen)); break;
            case 2: ReverseRow(dst, s.Row(H - 1 - y), W, bytes); break;
            case 1:  // destination row W-1-a, column i = source row i, column a
                // For a 3 x 2 source the result is 2 x 3, and its row 0 takes column 2 of source
                // rows 0 and 1: the right edge becomes the top.
                for (int32_t i = 0; i < H; ++i) MovePixel(dst, i, s.Row(i), W - 1 - y, bytes);
                break;
            default:  // destination row a, column i = source row H-1-i, column a
                for (int32_t i = 0; i < H; ++i) MovePixel(dst, i, s.Row(H - 1 - i), y, bytes);
                break;
        }
    }
    b.AssignImage(r.get());
}

// Calls back only when the percentage changes. Callers start last at -1 so that 0 is reported too;
// with 400 rows, four rows share each percent and give one call.
void Report(const TIEProgressEvent& OnProgress, void* Sender, int32_t per, int32_t& last) {
    if (OnProgress && per != last) {
        OnProgress(Sender, per);
        last = per;
    }
}

} // namespace

// Index 10 reads byte 1 with mask 0x20. The result is the masked byte rather than 0 or 1, so
// callers compare it with 0.
int32_t IEGetBit(const uint8_t* Row, uint32_t Index) { return Row[Index >> 3] & (0x80 >> (Index & 7)); }

// Changes the one bit and keeps its seven neighbours in the byte.
void IESetBit(uint8_t* Row, uint32_t Index, bool Value) {
    const auto mask = static_cast<uint8_t>(0x80 >> (Index & 7));
    if (Value) {
        Row[Index >> 3] |= mask;
    } else {
        Row[Index >> 3] &= static_cast<uint8_t>(~mask);
    }
}

void IEFlipBitmap(TIEBitmap* Bitmap, TFlipDir Dir) {
    if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
    // 1-bit rows are mirrored a byte at a time by the turn upright of orientations 2 and 4.
    if (Bitmap->GetPixelFormat() == TIEPixelFormat::ie1g &&
        IEOrientUpright(Bitmap, Dir == TFlipDir::fdHorizontal ? 2 : 4) == TIEOrientResult::Turned)
        return;
    const TRowSnapshot s = Snapshot(*Bitmap);
    const int32_t bytes = PixelBytes(*Bitmap);
    auto r = IENewImageLike(*Bitmap, s.width, s.height);
    for (int32_t y = 0; y < s.height; ++y) {
        uint8_t* dst = r->GetScanLine(y);
        if (Dir == TFlipDir::fdVertical) {
            std::memcpy(dst, s.Row(s.height - 1 - y), static_cast<size_t>(s.rowLen));
        } else {
            // ReverseRow leaves the bytes and bits past the last pixel alone, so they are zeroed
            // here. The vertical case copies whole rows, padding included.
            std::memset(dst, 0, static_cast<size_t>(s.rowLen));
            ReverseRow(dst, s.Row(y), s.width, bytes);
        }
    }
    Bitmap->AssignImage(r.get());
}

double IEReduceAngle(double Angle) {
    // fmod keeps the sign and leaves a value strictly between -360 and 360, so one correction is
    // enough: 270 becomes -90, -270 becomes 90, and -180 becomes 180.
    double a = std::fmod(Angle, 360.0);
    if (a <= -180.0) a += 360.0;
    if (a > 180.0) a -= 360.0;
    return a;
}

void IERotateNoAntialias(TIEBitmap* Bitmap, TColor Background, void* Sender, const TIEProgressEvent& OnProgress,
                         double Angle) {
    if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
    Angle = IEReduceAngle(Angle);
    // The comparison with trunc comes first so that 90.5 is not cut to 90 and taken for an exact
    // turn.
    if (Angle == std::trunc(Angle) && static_cast<int32_t>(Angle) % 90 == 0) {
        // C++ remainders keep the sign, hence the added 4: -90 gives -1, then 3, the right turn.
        // Exact turns make no progress calls.
        ExactTurn(*Bitmap, ((static_cast<int32_t>(Angle) / 90) % 4 + 4) % 4);
        return;
    }
    const TRowSnapshot s = Snapshot(*Bitmap);
    const int32_t bytes = PixelBytes(*Bitmap);
    const int32_t W = s.width, H = s.height;
    const double theta = Angle * std::numbers::pi / 180.0;
    const double c = std::cos(theta), sn = std::sin(theta);
    // The bounding box of the turned picture, rounded half to even: 4 x 4 at 45 degrees gives
    // 5.66, so 6 x 6. For sides of at least 1 the sum is at least 1, so neither side rounds to 0.
    const int32_t RW = platform::RoundHalfEven32(std::fabs(c) * W + std::fabs(sn) * H);
    const int32_t RH = platform::RoundHalfEven32(std::fabs(sn) * W + std::fabs(c) * H);
    auto r = IENewImageLike(*Bitmap, RW, RH);
    // 1-bit images start all clear whatever Background is, which lets the loop below write only
    // the set bits.
    r->Fill(bytes == 0 ? 0.0 : static_cast<double>(Background));
    // Centres are measured between pixel middles, so a width of 4 has its centre at 1.5.
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, dx = (RW - 1) / 2.0, dy = (RH - 1) / 2.0;
    std::vector<int32_t> cxr(static_cast<size_t>(RW)), cyr(static_cast<size_t>(RW));
    for (int32_t x = 0; x < RW; ++x) {
        // The part of the source position that depends on the column alone, worked out once. Each
        // row then adds its own part, leaving only integer sums per pixel.
        cxr[x] = platform::RoundHalfEven32((x - dx) * c + cx);
        cyr[x] = platform::RoundHalfEven32((x - dx) * sn + cy);
    }
    int32_t last = -1;
    for (int32_t y = 0; y < RH; ++y) {
        uint8_t* dst = r->GetScanLine(y);
        const int32_t ry = platform::RoundHalfEven32((y - dy) * sn), rx = platform::RoundHalfEven32((y - dy) * c);
        for (int32_t x = 0; x < RW; ++x) {
            // In the 4 x 4 case at 45 degrees, target (2, 2) has table entries 1 and 1 and row
            // parts 0, so it reads source (1, 1). Target (0, 0) has entries 0 and 0 and row parts
            // -2, giving (2, -2), which is outside and keeps the background.
            const int32_t sx = cxr[x] - ry, sy = cyr[x] + rx;
            if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
            if (bytes == 0) {
                if (IEGetBit(s.Row(sy), static_cast<uint32_t>(sx)) != 0) IESetBit(dst, static_cast<uint32_t>(x), true);
            } else {
                MovePixel(dst, x, s.Row(sy), sx, bytes);
            }
        }
        Report(OnProgress, Sender, static_cast<int32_t>(y * 100.0 / RH), last);
    }
    Bitmap->AssignImage(r.get());
}

namespace {

// Expects 1-bit or one-byte pixels, which both callers check. The angle is compared as given,
// without IEReduceAngle, so 450 is sampled rather than turned exactly.
void RotateNearest(TIEBitmap& b, int32_t Background, void* Sender, const TIEProgressEvent& OnProgress,
                   double Angle) {
    if (Angle == 90) return ExactTurn(b, 1);
    if (Angle == -90 || Angle == 270) return ExactTurn(b, 3);
    if (Angle == 180 || Angle == -180) return ExactTurn(b, 2);
    const TRowSnapshot s = Snapshot(b);
    const bool oneBit = b.GetPixelFormat() == TIEPixelFormat::ie1g;
    const int32_t W = s.width, H = s.height;
    // The angle is negated here and the sine's sign is swapped in the formulas below, so the
    // direction matches IERotateNoAntialias.
    const double theta = -Angle / 57.29577951308232;
    const double c = std::trunc(std::cos(theta) * 10000) / 10000, sn = std::trunc(std::sin(theta) * 10000) / 10000;
    // Sizes are cut, not rounded: 100 x 50 at 45 degrees uses 0.7071 for both factors, and 106.065
    // becomes 106.
    const auto L = static_cast<int32_t>(std::trunc(std::fabs(W * c) + std::fabs(H * sn)));
    const auto M = static_cast<int32_t>(std::trunc(std::fabs(W * sn) + std::fabs(H * c)));
    auto r = IENewImageLike(b, L, M);
    r->Fill(0);
    std::vector<int32_t> px(static_cast<size_t>(L)), py(static_cast<size_t>(L));
    for (int32_t j = 0; j < L; ++j) {
        const double o = j - (L / 2.0 - 0.5);
        // Truncation goes towards zero on both sides of the centre, so -1.5 becomes -1 and 1.5
        // becomes 1. Column and row parts are cut separately before they are added.
        px[j] = static_cast<int32_t>(std::trunc(c * o));
        py[j] = static_cast<int32_t>(std::trunc(-sn * o));
    }
    // Guards the division when the height was cut to 0.
    const double per1 = M > 0 ? 100.0 / M : 0;
    int32_t last = -1;
    for (int32_t t = 0; t < M; ++t) {
        uint8_t* dst = r->GetScanLine(t);
        const double u = t - (M / 2.0 - 0.5);
        const auto bx = static_cast<int32_t>(std::trunc(sn * u + (W / 2.0 - 0.5)));
        const auto by = static_cast<int32_t>(std::trunc(c * u + (H / 2.0 - 0.5)));
        for (int32_t j = 0; j < L; ++j) {
            const int32_t x = bx + px[j], y = by + py[j];
            const bool inside = x >= 0 && y >= 0 && x < W && y < H;
            if (oneBit) {
                // Uncovered pixels take the background here, pixel by pixel, because the image was
                // filled with 0; only set bits then need writing.
                const bool v = inside ? IEGetBit(s.Row(y), static_cast<uint32_t>(x)) != 0 : Background != 0;
                if (v) IESetBit(dst, static_cast<uint32_t>(j), true);
            } else {
                // One byte per pixel is assumed, and only the low byte of Background is kept.
                dst[j] = inside ? s.Row(y)[x] : static_cast<uint8_t>(Background);
            }
        }
        if (oneBit) Report(OnProgress, Sender, static_cast<int32_t>(t * per1), last);
    }
    b.AssignImage(r.get());
}

} // namespace

void IERotate1BitNearest(TIEBitmap* Bitmap, bool Background, void* Sender, const TIEProgressEvent& OnProgress,
                         double Angle) {
    if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != TIEPixelFormat::ie1g) return;
    RotateNearest(*Bitmap, Background ? 1 : 0, Sender, OnProgress, Angle);
}

void IERotateGrayNearest(TIEBitmap* Bitmap, int32_t Background, double Angle) {
    if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
    const TIEPixelFormat f = Bitmap->GetPixelFormat();
    if (f != TIEPixelFormat::ie8g && f != TIEPixelFormat::ie8p) return;
    RotateNearest(*Bitmap, Background, nullptr, nullptr, Angle);
}

namespace {

// One picture's pixels turned upright: in one pass into the upright image where its pixels are 1-bit
// or whole bytes in memory, else by the orientation's mirror and turn steps (each a pass of its own).
// False when StopAsked ended the one pass, the picture left as it was.
bool OrientPixels(TIEBitmap& b, int32_t Orientation, const std::function<bool()>& StopAsked) {
    switch (IEOrientUpright(&b, Orientation, StopAsked)) {
        case TIEOrientResult::Turned: return true;
        case TIEOrientResult::Stopped: return false;
        case TIEOrientResult::NotTaken: break;
    }
    const TIEExifOrientationSteps steps = IEExifOrientationSteps(Orientation);
    // Mirrors and quarter turns do not commute, so the order of these three steps is part of the
    // result. StopAsked is not consulted on this path, which therefore always ends in true.
    if (steps.FlipVertical) IEFlipBitmap(&b, TFlipDir::fdVertical);
    if (steps.RotateDegrees != 0) IERotateNoAntialias(&b, 0, nullptr, nullptr, steps.RotateDegrees);
    if (steps.FlipHorizontal) IEFlipBitmap(&b, TFlipDir::fdHorizontal);
    return true;
}

bool ApplyExifOrientation(TIEBitmap* Bitmap, int32_t Orientation, const std::function<bool()>& StopAsked) {
    // Nothing to turn counts as success; orientation 1 is already upright.
    if (Bitmap == nullptr || Orientation < 2 || Orientation > 8 || Bitmap->IsEmpty()) return true;
    // Leaving before the alpha channel is touched keeps it matched to the unturned pixels.
    if (!OrientPixels(*Bitmap, Orientation, StopAsked)) return false;
    // (An alpha channel of one byte a pixel turns within a few of its blocks: it is not stopped, so
    // that it never stays behind the pixels.)
    TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
    if (alpha != nullptr && !alpha->IsEmpty()) OrientPixels(*alpha, Orientation, {});
    return true;
}

} // namespace

// With an empty stop function there is nothing to interrupt the turn, so the result is dropped.
void IEApplyExifOrientation(TIEBitmap* Bitmap, int32_t Orientation) { ApplyExifOrientation(Bitmap, Orientation, {}); }

bool IEApplyExifOrientation(TIEBitmap* Bitmap, int32_t Orientation, TProgressRec& Progress) {
    return ApplyExifOrientation(Bitmap, Orientation, [&Progress] { return IEAbortingOrStopAsked(Progress); });
}

} // namespace imaging
