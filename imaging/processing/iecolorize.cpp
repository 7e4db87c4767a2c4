/*
 * Recolours bitmaps in place: tinting to one hue, turning greys into colours from a table, and
 * moving or rearranging single channels. The rectangle functions clip to the picture and rewrite
 * each pixel from its own old value, so they need no second image. The channel functions reach
 * 8-bit and 16-bit samples through one small accessor; the shift needs rows that would already
 * have been overwritten, so it builds a new bitmap and assigns it at the end. A row that cannot be
 * had stops the work at that point.
 */
#include "imaging/processing/iecolorize.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iecoloradjust.h"
#include "imaging/processing/iepixmath.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;

// Callers pass the row counted from 0, so the last report stays below 100: four rows give 0, 25,
// 50 and 75.
void ReportRow(const TIEProgressEvent& OnProgress, void* Sender, int32_t row, int32_t rows) {
    if (OnProgress && rows > 0) OnProgress(Sender, platform::Trunc32(int64_t{row} * 100 / static_cast<long double>(rows)));
}

// Reads sample i of the pixel at x of a row of either RGB format, and writes it.
struct TSampleRow {
    // Set for ie48RGB. The index i is a stored position and not a fixed colour, because the two
    // formats keep red and blue at opposite ends.
    bool words;
    int32_t Get(const uint8_t* row, int64_t x, int32_t i) const {
        if (!words) return row[x * 3 + i];
        uint16_t w;
        // Copied bytewise because a row pointer need not be aligned for 16-bit access.
        std::memcpy(&w, row + (x * 3 + i) * 2, 2);
        return w;
    }
    void Set(uint8_t* row, int64_t x, int32_t i, int32_t v) const {
        if (!words) {
            // Only the low byte is kept, so a value of 256 is stored as 0; values are not clamped.
            row[x * 3 + i] = static_cast<uint8_t>(v);
            return;
        }
        const auto w = static_cast<uint16_t>(v);
        std::memcpy(row + (x * 3 + i) * 2, &w, 2);
    }
};

} // namespace

TRGB IEColorizeRGB(TRGB c, int32_t hue, int32_t saturation, double luminosity) {
    const TIERovodErGlobalSettings* s = GlobalSettingsInstance();
    // The shift divides by 256 and not by 100, which brings the grey to about a percentage: with
    // weights totalling 100, white gives 25500 >> 8 = 99.
    const int64_t l = (int64_t{c.r} * s->RedToGrayCoef + int64_t{c.g} * s->GreenToGrayCoef +
                       int64_t{c.b} * s->BlueToGrayCoef) >> 8;
    TRGB out{};
    // The pixel's own hue and saturation are dropped; only its brightness survives, scaled by
    // luminosity. White at 0.5 passes on 49. The product is not clamped here.
    IEHSVToRGB(out, hue, saturation, platform::Trunc32(static_cast<long double>(l) * luminosity));
    return out;
}

void IEColorizeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t hue,
                    int32_t saturation, double luminosity, const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr) return;
    const F format = Bitmap->GetPixelFormat();
    // Pixels share the palette entries, so the whole picture changes: the rectangle is ignored and
    // no progress is reported.
    if (format == F::ie8p) {
        for (int32_t i = 0, n = std::min(Bitmap->GetPaletteLength(), 256); i < n; ++i)
            Bitmap->SetPalette(i, IEColorizeRGB(Bitmap->GetPalette(i), hue, saturation, luminosity));
        return;
    }
    if (format != F::ie24RGB) return;
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap->GetWidth()), y2 = std::min(y2, Bitmap->GetHeight());
    if (x2 <= x1 || y2 <= y1) return;
    for (int32_t y = y1; y < y2; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        if (row == nullptr) return;
        for (int32_t x = x1; x < x2; ++x) row[x] = IEColorizeRGB(row[x], hue, saturation, luminosity);
        ReportRow(OnProgress, Sender, y - y1, y2 - y1);
    }
}

void IEMapGrayToColorRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          std::span<const TRGB> Map) {
    if (Bitmap == nullptr || Map.empty() || Bitmap->GetPixelFormat() != F::ie24RGB) return;
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap->GetWidth()), y2 = std::min(y2, Bitmap->GetHeight());
    const auto last = static_cast<int64_t>(Map.size()) - 1;
    for (int32_t y = y1; y < y2; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        if (row == nullptr) return;
        // The grey is used as an index without scaling, and greys past the end take the last
        // colour: with 16 entries, grey 200 becomes entry 15.
        for (int32_t x = x1; x < x2; ++x) row[x] = Map[size_t(std::clamp<int64_t>(IERGBToGray(row[x]), 0, last))];
    }
}

bool IEShiftChannel(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, int32_t Channel, int32_t FillValue,
                    const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr || Channel < 0 || Channel > 2) return false;
    const F format = Bitmap->GetPixelFormat();
    if (format != F::ie24RGB && format != F::ie48RGB) return false;
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    const TSampleRow s{format == F::ie48RGB};
    auto target = std::make_unique<TIEBitmap>(width, height, format);
    const size_t rowLen = size_t(Bitmap->RowLen64());
    std::vector<uint8_t> own, srcRow;
    for (int32_t y = 0; y < height; ++y) {
        // Looks back from the target to its source, so positive offsets move the channel right and
        // to higher rows. The subtraction is done in 64 bits to stay clear of overflow.
        int64_t sy = int64_t{y} - OffsetY;
        const bool rowInside = sy >= 0 && sy < height;
        // A negative FillValue means repeating the edge: row -3 reads row 0.
        if (!rowInside && FillValue < 0) sy = std::clamp<int64_t>(sy, 0, height - 1);
        // Rows are copied out: an image kept on disk holds only the row returned last.
        const uint8_t* p = Bitmap->GetScanLine(y);
        if (p == nullptr) return false;
        own.assign(p, p + rowLen);
        // When this is skipped, srcRow still holds an older row, but the sample loop then uses
        // FillValue alone.
        if (rowInside || FillValue < 0) {
            p = Bitmap->GetScanLine(int32_t(sy));
            if (p == nullptr) return false;
            srcRow.assign(p, p + rowLen);
        }
        uint8_t* dst = target->GetScanLine(y);
        if (dst == nullptr) return false;
        // The full row goes over first, so the other two channels stay in place and only one is
        // replaced below.
        std::memcpy(dst, own.data(), rowLen);
        for (int32_t x = 0; x < width; ++x) {
            // With a width of 5 and an offset of 2, columns 0 and 1 get the fill value or the edge
            // sample, and column 4 reads column 2.
            int64_t sx = int64_t{x} - OffsetX;
            int32_t v = FillValue;
            if (FillValue < 0) {
                v = s.Get(srcRow.data(), std::clamp<int64_t>(sx, 0, width - 1), Channel);
            } else if (rowInside && sx >= 0 && sx < width) {
                v = s.Get(srcRow.data(), sx, Channel);
            }
            s.Set(dst, x, Channel, v);
        }
        ReportRow(OnProgress, Sender, y, height);
    }
    // Failures return before this point, so they leave the picture unchanged.
    Bitmap->AssignImage(target.get());
    return true;
}

bool IEDisposeChannels(TIEBitmap* Bitmap, std::string_view NewDispo, const TIEProgressEvent& OnProgress,
                       void* Sender) {
    if (Bitmap == nullptr || NewDispo.size() < 3) return false;
    // The source sample position of each new sample (blue, green, red order of the name), -1 for zero.
    const bool words = Bitmap->GetPixelFormat() == F::ie48RGB;
    // Letters may repeat: "RRR" copies red into all three channels, "BGR" changes nothing and
    // "RGB" swaps red and blue. Characters after the third are ignored.
    int32_t source[3];
    for (int32_t i = 0; i < 3; ++i) {
        // Stored positions: blue, green, red for 24 bits; red, green, blue for 48.
        switch (NewDispo[size_t(i)]) {
            case 'R': case 'r': source[i] = words ? 0 : 2; break;
            case 'G': case 'g': source[i] = 1; break;
            case 'B': case 'b': source[i] = words ? 2 : 0; break;
            case '0': source[i] = -1; break;
            default: return false;
        }
    }
    const F format = Bitmap->GetPixelFormat();
    // The name is checked before the format: a bad name fails for any format, while a good one on
    // another format succeeds without a change.
    if (format != F::ie24RGB && format != F::ie48RGB) return true;
    // The name's order is blue, green, red: the stored position of each target sample.
    const int32_t target[3] = {words ? 2 : 0, 1, words ? 0 : 2};
    const TSampleRow s{words};
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        // Unlike the shift, this works directly on the picture, so rows before a failure stay
        // rearranged.
        if (row == nullptr) return false;
        for (int32_t x = 0; x < width; ++x) {
            // All three samples are read before any is written; otherwise a swap would pick up a
            // value just replaced.
            const int32_t old[3] = {s.Get(row, x, 0), s.Get(row, x, 1), s.Get(row, x, 2)};
            for (int32_t i = 0; i < 3; ++i) s.Set(row, x, target[i], source[i] < 0 ? 0 : old[source[i]]);
        }
        ReportRow(OnProgress, Sender, y, height);
    }
    return true;
}

} // namespace imaging
