// The system bitmap over QImage. QImage rows are top-down and padded to 4 bytes, which is the row
// layout the callers expect; the depths map to QImage formats whose bytes in memory are exactly the
// documented pixel layouts (Format_BGR888 is blue, green, red; Format_RGB32 is blue, green, red and
// a fourth byte on a little-endian machine).
#include "platform/graphics/bitmap.h"

#include "platform/graphics/canvas.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// pfDevice shares the 24-bit layout, so switching between those two changes only the recorded
// format and not the pixel bytes.
QImage::Format QtFormat(TPixelFormat f) {
    switch (f) {
        case TPixelFormat::pf1bit: return QImage::Format_Mono;
        case TPixelFormat::pf8bit: return QImage::Format_Indexed8;
        case TPixelFormat::pf32bit: return QImage::Format_RGB32;
        case TPixelFormat::pfDevice:
        case TPixelFormat::pf24bit: return QImage::Format_BGR888;
    }
    return QImage::Format_BGR888;
}

// Two entries give black and white (0 and 255); with 256 entries each index is its own grey level,
// so index 100 becomes 100, 100, 100.
QList<QRgb> GreyTable(int count) {
    QList<QRgb> table(count);
    for (int i = 0; i < count; ++i) {
        const int v = count == 2 ? i * 255 : i;
        table[i] = qRgb(v, v, v);
    }
    return table;
}

// QImage leaves new pixels uninitialised, hence the clearing of whole rows, padding included.
// Negative sizes count as zero, and a zero width or height yields a null image.
QImage MakeImage(int w, int h, TPixelFormat f) {
    QImage img(std::max(w, 0), std::max(h, 0), QtFormat(f));
    if (!img.isNull()) std::memset(img.bits(), 0, static_cast<size_t>(img.sizeInBytes()));
    return img;
}

} // namespace

struct TBitmap::Impl {
    QImage image;
    TPixelFormat format = TPixelFormat::pfDevice;
    QList<QRgb> table;  // kept apart from the image so that a 0 x 0 bitmap keeps its colours too
    std::unique_ptr<TCanvas> canvas;
};

TBitmap::TBitmap() : d(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because destroying it through d needs the full type.
TBitmap::~TBitmap() = default;

int32_t TBitmap::Width() const { return d->image.width(); }
int32_t TBitmap::Height() const { return d->image.height(); }
void TBitmap::SetWidth(int32_t Value) { SetSize(Value, Height()); }
void TBitmap::SetHeight(int32_t Value) { SetSize(Width(), Value); }

// Keeps the top left part of the picture and leaves added rows zeroed. The image is replaced, so
// row pointers obtained earlier become invalid unless the size was unchanged.
void TBitmap::SetSize(int32_t NewWidth, int32_t NewHeight) {
    NewWidth = std::max(NewWidth, 0);
    NewHeight = std::max(NewHeight, 0);
    if (NewWidth == Width() && NewHeight == Height()) return;
    QImage next = MakeImage(NewWidth, NewHeight, d->format);
    // The new image knows nothing of the old colours, so they come from the separate table.
    if (!d->table.isEmpty()) next.setColorTable(d->table);
    if (!d->image.isNull() && !next.isNull()) {
        const int rows = std::min(Height(), NewHeight);
        // The shorter row sets the length so that neither buffer is overrun: going from 10 to 4
        // pixels at 24 bits, rows shrink from 32 to 12 bytes and 12 are copied.
        const qsizetype bytes = std::min(d->image.bytesPerLine(), next.bytesPerLine());
        for (int y = 0; y < rows; ++y) std::memcpy(next.scanLine(y), d->image.constScanLine(y), bytes);
    }
    d->image = std::move(next);
}

TPixelFormat TBitmap::PixelFormat() const { return d->format; }

// Entering an indexed depth replaces custom colours with greys, so a palette must be set
// afterwards.
void TBitmap::SetPixelFormat(TPixelFormat Value) {
    if (Value == d->format) return;
    const QImage::Format target = QtFormat(Value);
    const bool indexed = target == QImage::Format_Mono || target == QImage::Format_Indexed8;
    d->table = indexed ? GreyTable(target == QImage::Format_Mono ? 2 : 256) : QList<QRgb>();
    if (!d->image.isNull()) d->image = indexed ? d->image.convertToFormat(target, d->table) : d->image.convertToFormat(target);
    // Recorded even without an image, since SetSize later builds the pixels from it.
    d->format = Value;
}

int32_t TBitmap::BitsPerPixel() const {
    switch (d->format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf8bit: return 8;
        case TPixelFormat::pf32bit: return 32;
        case TPixelFormat::pfDevice:
        case TPixelFormat::pf24bit: return 24;
    }
    return 24;
}

uint8_t* TBitmap::ScanLine(int32_t Row) {
    if (Row < 0 || Row >= Height()) return nullptr;
    return d->image.scanLine(Row);
}

// Counts the padding: 3 pixels at 24 bits take 9 bytes but give 12.
int64_t TBitmap::RowLength() const { return d->image.isNull() ? 0 : d->image.bytesPerLine(); }

int32_t TBitmap::PaletteCount() const {
    if (d->format == TPixelFormat::pf1bit) return 2;
    if (d->format == TPixelFormat::pf8bit) return 256;
    return 0;
}

int32_t TBitmap::GetPaletteEntries(int32_t Start, int32_t Count, TPaletteEntry* Entries) const {
    // At 8 bits, Start 250 and Count 10 give 6 entries; a Start past the end gives 0. Raising a
    // negative Count to zero keeps the clamp bounds in order.
    const int32_t n = std::clamp(PaletteCount() - std::max(Start, 0), 0, std::max(Count, 0));
    if (Start < 0 || Entries == nullptr) return 0;
    const QList<QRgb>& table = d->table;
    for (int32_t i = 0; i < n; ++i) {
        const QRgb c = Start + i < table.size() ? table[Start + i] : qRgb(0, 0, 0);
        Entries[i] = {static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c)),
                      0};
    }
    return n;
}

// Pixel indexes stay as they are, so existing pixels change colour. Without an image, the table
// holds the entries until SetSize applies them.
int32_t TBitmap::SetPaletteEntries(int32_t Start, int32_t Count, const TPaletteEntry* Entries) {
    const int32_t n = std::clamp(PaletteCount() - std::max(Start, 0), 0, std::max(Count, 0));
    if (Start < 0 || Entries == nullptr || n == 0) return 0;
    d->table.resize(PaletteCount(), qRgb(0, 0, 0));
    for (int32_t i = 0; i < n; ++i) d->table[Start + i] = qRgb(Entries[i].peRed, Entries[i].peGreen, Entries[i].peBlue);
    if (!d->image.isNull()) d->image.setColorTable(d->table);
    return n;
}

// Created on first use and owned by the bitmap, so the reference must not outlive it.
TCanvas& TBitmap::Canvas() {
    if (!d->canvas) d->canvas = std::make_unique<TCanvas>(this);
    return *d->canvas;
}

// Gives direct access: a depth or colour table changed through it does not reach the format and
// table kept beside the image.
QImage& TBitmap::Image() { return d->image; }

} // namespace platform
