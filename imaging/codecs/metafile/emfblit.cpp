// Bitmap records: block transfers with and without stretching, with a mask, onto a parallelogram,
// and device-independent bits set or stretched onto the picture. The system's ternary raster
// operations are played when they combine the destination with either the source or the brush
// (every such operation has a painter raster mode); those mixing all three are not played.
#include "imaging/codecs/metafile/emfdib.h"
#include "imaging/codecs/metafile/emfplayerimpl.h"

#include <cmath>

namespace imaging::emf {

namespace {

constexpr uint8_t kRopSource = 0xCC, kRopDest = 0xAA;

// The painter mode of a function of a source (or pattern) S and the destination D, given as its
// four results for (S, D) = (0, 0), (0, 1), (1, 0), (1, 1) in bits 0 to 3; nullopt for D itself.
std::optional<QPainter::CompositionMode> ModeOf(uint8_t Function) {
    using M = QPainter::CompositionMode;
    static const std::optional<M> modes[16] = {
        M::RasterOp_ClearDestination, M::RasterOp_NotSourceAndNotDestination, M::RasterOp_NotSourceAndDestination,
        M::RasterOp_NotSource, M::RasterOp_SourceAndNotDestination, M::RasterOp_NotDestination,
        M::RasterOp_SourceXorDestination, M::RasterOp_NotSourceOrNotDestination, M::RasterOp_SourceAndDestination,
        M::RasterOp_NotSourceXorDestination, std::nullopt, M::RasterOp_NotSourceOrDestination,
        M::CompositionMode_SourceOver, M::RasterOp_SourceOrNotDestination, M::RasterOp_SourceOrDestination,
        M::RasterOp_SetDestination};
    return modes[Function & 15];
}

// A raster operation index (bit 4P + 2S + D holds the result) as a function of S and D, when the
// pattern does not matter.
bool WithoutPattern(uint8_t Rop3, uint8_t& Function) {
    if ((Rop3 >> 4) != (Rop3 & 15)) return false;
    Function = Rop3 & 15;
    return true;
}
// ... as a function of the pattern and D, when the source does not matter.
bool WithoutSource(uint8_t Rop3, uint8_t& Function) {
    if (((Rop3 & 0xCC) >> 2) != (Rop3 & 0x33)) return false;
    Function = uint8_t((Rop3 & 3) | ((Rop3 >> 2) & 12));
    return true;
}
// Whether the operation leaves the source's pixels out: it is played as a pattern fill then.
bool SourceFree(uint8_t Rop3) {
    uint8_t function = 0;
    return WithoutSource(Rop3, function);
}

// The source transform of a block transfer: the source device's world-to-page transform, when
// it is a usable one.
QTransform SourceTransform(const TRecord& R, size_t Pos) {
    const QTransform x(R.F(Pos), R.F(Pos + 4), R.F(Pos + 8), R.F(Pos + 12), R.F(Pos + 16), R.F(Pos + 20));
    return x.isInvertible() ? x : QTransform();
}

// Maps the rectangle From (a negative size mirrors) onto To; nullopt when either is empty.
std::optional<QTransform> RectToRect(const QRectF& From, const QRectF& To) {
    if (From.width() == 0 || From.height() == 0 || To.width() == 0 || To.height() == 0) return std::nullopt;
    return QTransform::fromTranslate(-From.x(), -From.y()) *
           QTransform::fromScale(To.width() / From.width(), To.height() / From.height()) *
           QTransform::fromTranslate(To.x(), To.y());
}

// The source rectangle (x, y, cx, cy) of a record through the source transform.
QRectF SourceRect(const QTransform& X, int32_t x, int32_t y, int32_t cx, int32_t cy) {
    const QPointF a = X.map(QPointF(x, y)), b = X.map(QPointF(double(x) + cx, double(y) + cy));
    return QRectF(a, b);
}

} // namespace

void TPlayer::PatternBlit(const QRectF& Dest, uint8_t Rop3) {
    uint8_t function = 0;
    if (!WithoutSource(Rop3, function)) return;
    const auto mode = ModeOf(function);
    const bool usesPattern = (function >> 2) != (function & 3);
    if (!mode || (usesPattern && fState.Brush.style() == Qt::NoBrush)) return;
    fPainter.save();
    fPainter.setCompositionMode(*mode);
    fPainter.fillRect(Dest.normalized(), usesPattern ? fState.Brush : QBrush(Qt::black));
    fPainter.restore();
}

void TPlayer::Blit(const QImage& Source, const QRectF& From, const QTransform& SourceToCanvas, uint8_t Rop3,
                   const QImage* Mask, QPointF MaskAt) {
    uint8_t function = 0;
    if (!WithoutPattern(Rop3, function)) return;
    const auto mode = ModeOf(function);
    // Cut to the image in floating point first: file values may lie far outside int's range.
    const QRectF inside = From.normalized() & QRectF(Source.rect());
    const QRect area = inside.toAlignedRect() & Source.rect();
    if (!mode || inside.isEmpty() || area.isEmpty()) return;
    // A mask becomes transparency, which only a plain copy heeds.
    if (Mask != nullptr && function != (kRopSource & 15)) return;
    QImage drawn = Source;
    if (Mask != nullptr) {
        // Pixels where the mask is black are left alone; the mask lies over the source at MaskAt.
        const double far = double(Source.width()) + Source.height() + Mask->width() + Mask->height();
        if (!(std::fabs(MaskAt.x()) <= far && std::fabs(MaskAt.y()) <= far)) return;  // no pixel under the mask
        const QPoint maskAt(int(std::floor(MaskAt.x())), int(std::floor(MaskAt.y())));
        drawn = Source.copy(area).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < drawn.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(drawn.scanLine(y));
            const int my = y + area.y() - maskAt.y();
            for (int x = 0; x < drawn.width(); ++x) {
                const int mx = x + area.x() - maskAt.x();
                const bool set = Mask->valid(mx, my) && (Mask->pixel(mx, my) & 0xFFFFFF) != 0;
                if (!set) row[x] = 0;
            }
        }
    }
    fPainter.save();
    fPainter.setTransform(SourceToCanvas);
    fPainter.setCompositionMode(*mode);
    if (Mask != nullptr)
        fPainter.drawImage(QRectF(area), drawn, QRectF(drawn.rect()));
    else
        fPainter.drawImage(QRectF(area), drawn, QRectF(area));
    fPainter.restore();
}

void TPlayer::PlayBitmap(uint32_t Type, const TRecord& R) {
    const QTransform toCanvas = fPainter.transform();
    switch (Type) {
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
        case EMR_MASKBLT: {
            // Bounds, destination x, y, cx, cy, raster operation, source x, y, source transform,
            // background colour, colour usage, bitmap header and bits; the stretch then has the
            // source size, the mask blit its mask.
            if (!R.Has(0, Type == EMR_MASKBLT ? 120 : Type == EMR_STRETCHBLT ? 100 : 92)) return;
            const QRectF dest(R.I(16), R.I(20), R.I(24), R.I(28));
            const uint32_t rop = R.U(32);
            uint8_t rop3 = uint8_t(rop >> 16);
            if (R.U(80) == 0 || SourceFree(rop3)) return PatternBlit(dest, rop3);
            if (R.U(72) != 0) return;  // colours as indices into a logical palette: not played
            const TDib src = DecodeDib(R, R.U(76), R.U(80), R.U(84), R.U(88));
            if (src.Image.isNull()) return;
            const bool stretch = Type == EMR_STRETCHBLT;
            const QRectF from = SourceRect(SourceTransform(R, 44), R.I(36), R.I(40), stretch ? R.I(92) : R.I(24),
                                           stretch ? R.I(96) : R.I(28));
            const auto map = RectToRect(from, dest);
            if (!map) return;
            TDib mask;
            if (Type == EMR_MASKBLT && R.U(108) != 0) {
                // A quaternary operation: the foreground one where the mask is set, the background
                // one elsewhere. A mask that only lets the source through (or only keeps the
                // destination) is played; other pairs are not.
                const auto back = uint8_t(rop >> 24);
                if (back != rop3) {
                    if (back != kRopDest) return;
                    mask = DecodeDib(R, R.U(104), R.U(108), R.U(112), R.U(116));
                    if (mask.Image.isNull()) return;
                }
            }
            const QPointF maskAt = from.normalized().topLeft() - QPointF(R.I(92), R.I(96));
            Blit(src.Image, from, *map * toCanvas, rop3, mask.Image.isNull() ? nullptr : &mask.Image, maskAt);
            return;
        }
        case EMR_PLGBLT: {
            // Bounds, three corners (upper left, upper right, lower left of the source), source x, y,
            // cx, cy, source transform, background colour, bitmap and mask.
            if (!R.Has(0, 132)) return;
            if (R.U(84) != 0) return;
            const TDib src = DecodeDib(R, R.U(88), R.U(92), R.U(96), R.U(100));
            if (src.Image.isNull()) return;
            const QRectF from = SourceRect(SourceTransform(R, 56), R.I(40), R.I(44), R.I(48), R.I(52));
            if (from.width() == 0 || from.height() == 0) return;
            const QPointF p0(R.I(16), R.I(20)), p1(R.I(24), R.I(28)), p2(R.I(32), R.I(36));
            const QPointF u = (p1 - p0) / from.width(), v = (p2 - p0) / from.height();
            const QTransform map(u.x(), u.y(), v.x(), v.y(), p0.x() - from.x() * u.x() - from.y() * v.x(),
                                 p0.y() - from.x() * u.y() - from.y() * v.y());
            if (!map.isInvertible()) return;  // the corners lie on one line
            TDib mask;
            if (R.U(120) != 0) {
                mask = DecodeDib(R, R.U(116), R.U(120), R.U(124), R.U(128));
                if (mask.Image.isNull()) return;
            }
            const QPointF maskAt = from.normalized().topLeft() - QPointF(R.I(104), R.I(108));
            Blit(src.Image, from, map * toCanvas, kRopSource, mask.Image.isNull() ? nullptr : &mask.Image, maskAt);
            return;
        }
        case EMR_SETDIBITSTODEVICE: {
            // Bounds, destination x, y, source x, y, cx, cy, bitmap, colour usage, first scan line
            // and the number of scan lines the bits hold. One source pixel is one device pixel.
            if (!R.Has(0, 68) || R.U(56) != 0) return;
            const int64_t first = R.U(60), scans = R.U(64);
            if (scans == 0 || scans > INT32_MAX) return;
            const TDib src = DecodeDib(R, R.U(40), R.U(44), R.U(48), R.U(52), int32_t(scans));
            if (src.Image.isNull()) return;
            // Source coordinates count from the bottom left of a bottom-up bitmap; the bits are
            // rows first .. first + scans - 1 of it.
            const double cx = R.I(32), cy = R.I(36);
            double top = R.I(28);
            if (src.BottomUp) top = double(first) + src.Image.height() - double(R.I(28)) - cy;
            else top -= double(first);
            const QRectF from(R.I(24), top, cx, cy);
            const QPointF at = toCanvas.map(QPointF(R.I(16), R.I(20)));
            const QTransform map = QTransform::fromTranslate(-from.x(), -from.y()) *
                                   QTransform::fromScale(fDevice.m11(), fDevice.m22()) *
                                   QTransform::fromTranslate(at.x(), at.y());
            Blit(src.Image, from, map, kRopSource);
            return;
        }
        case EMR_STRETCHDIBITS: {
            // Bounds, destination x, y, source x, y, cx, cy, bitmap, colour usage, raster operation,
            // destination cx, cy.
            if (!R.Has(0, 72)) return;
            const QRectF dest(R.I(16), R.I(20), R.I(64), R.I(68));
            const auto rop3 = uint8_t(R.U(60) >> 16);
            if (R.U(44) == 0 || SourceFree(rop3)) return PatternBlit(dest, rop3);
            if (R.U(56) != 0) return;
            const TDib src = DecodeDib(R, R.U(40), R.U(44), R.U(48), R.U(52));
            if (src.Image.isNull()) return;
            const double cy = R.I(36);
            const double top = src.BottomUp ? src.Image.height() - double(R.I(28)) - cy : R.I(28);
            const QRectF from(R.I(24), top, R.I(32), cy);
            const auto map = RectToRect(from, dest);
            if (!map) return;
            Blit(src.Image, from, *map * toCanvas, rop3);
            return;
        }
        default: return;
    }
}

} // namespace imaging::emf
