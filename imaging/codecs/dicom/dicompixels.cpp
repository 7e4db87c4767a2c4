// The DICOM pixel decoder: finds the frame (native or encapsulated), decodes it by transfer syntax
// and maps stored values to displayable ones (rescale, window, MONOCHROME1 inversion).
#include "imaging/codecs/dicom/dicomcontext.h"
#include "imaging/codecs/dicom/dicomreadsession.h"

#include "imaging/codecs/dicom/losslessjpeg.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/streambytes.h"
#include "imaging/codecs/unreadrows.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ieconvert.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

namespace imaging {

namespace {

using PF = TIEPixelFormat;

bool ReadItemTag(platform::TStream& s, uint32_t& Length) {
    uint32_t tag;
    return DICOMRead32(s, tag) && tag == 0xE000FFFEu && DICOMRead32(s, Length);
}

bool Palette(const TDICOMContext& c) { return c.PhotometricInterpretation == "PALETTE COLOR"; }

// The palette colour of an 8-bit index into a 24-bit pixel (entries beyond the tables are black).
void PaletteColour(const TDICOMContext& c, uint8_t Index, uint8_t* Pixel) {
    auto at = [&](const std::vector<uint16_t>& m) { return static_cast<uint8_t>(Index < m.size() ? m[Index] / 257 : 0); };
    Pixel[0] = at(c.BMap), Pixel[1] = at(c.GMap), Pixel[2] = at(c.RMap);
}
bool HasWindow(const TDICOMContext& c) { return c.WindowCenter != kDICOMNoWindow && c.WindowWidth != kDICOMNoWindow; }

// The stored values themselves are asked for (a copy that keeps what they mean).
bool Stored(const TDICOMContext& c) { return c.IOParams.DICOM_Range == TIEDICOMRange::iedrStored; }

// iedrStored: each grey sample cut to its bits stored (bits above them may hold anything), a signed
// one with its sign bit flipped, so that the bitmap orders the values as numbers.
template <typename T>
void ToStored(const TDICOMContext& c, TIEBitmap& b, int32_t PerRow) {
    const int bits = std::clamp(c.BitsStored, 1, static_cast<int>(8 * sizeof(T)));
    const auto mask = static_cast<T>((uint32_t{1} << bits) - 1);
    const T sign = c.PixelRepresentation == 1 ? static_cast<T>(uint32_t{1} << (bits - 1)) : T{0};
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        T* row = reinterpret_cast<T*>(b.GetScanLine(y));
        for (int32_t x = 0; x < PerRow; ++x) row[x] = static_cast<T>((row[x] & mask) ^ sign);
    }
}

// Values that a slope or intercept far past any modality's gives (16 characters of decimal string
// reach 1e308) are held at +-1e18: every later step stays finite, and within the integers that the
// samples and the display range are cast to.
constexpr double kValueLimit = 1e18;
double Bounded(double v) { return std::isnan(v) ? 0 : std::clamp(v, -kValueLimit, kValueLimit); }

// Rescale and window (iedrAdjust: stretched to the full range; iedrSetBlackWhite: offset values with
// the window as the bitmap's display range). Max is 65535 or 255; Samples(y) the row's samples.
// Every step depends on a sample's own value and on the smallest and largest value found, so each
// value that occurs is worked out once, and the samples are mapped through the table that makes.
template <typename T>
void RescaleWindow(TDICOMContext& c, TIEBitmap& b, int32_t PerRow, double Max) {
    const int32_t h = b.GetHeight();
    if (PerRow <= 0 || h <= 0) return;
    const bool isSigned = c.PixelRepresentation == 1;
    auto value = [&](T x) {
        const double raw = isSigned ? static_cast<double>(static_cast<std::make_signed_t<T>>(x)) : x;
        return Bounded(raw * c.RescaleSlope + c.RescaleIntercept);
    };
    constexpr size_t kValues = size_t{1} << (8 * sizeof(T));
    std::vector<uint8_t> used(kValues);
    for (int32_t y = 0; y < h; ++y) {
        const T* row = reinterpret_cast<const T*>(b.GetScanLine(y));
        for (int32_t x = 0; x < PerRow; ++x) used[row[x]] = 1;
    }
    std::vector<T> map(kValues);
    auto apply = [&] {
        for (int32_t y = 0; y < h; ++y) {
            T* row = reinterpret_cast<T*>(b.GetScanLine(y));
            for (int32_t x = 0; x < PerRow; ++x) row[x] = map[row[x]];
        }
    };
    if (c.IOParams.DICOM_Range == TIEDICOMRange::iedrSetBlackWhite) {
        double offset = 0;
        for (size_t i = 0; i < kValues; ++i)
            if (used[i]) offset = std::max(offset, -value(static_cast<T>(i)));
        for (size_t i = 0; i < kValues; ++i)
            if (used[i]) map[i] = static_cast<T>(platform::Trunc(value(static_cast<T>(i)) + offset));
        apply();
        c.IOParams.DICOM_WindowCenterOffset = offset;
        if (HasWindow(c)) {
            c.WindowCenter += offset;
            b.SetBlackValue(Bounded(c.WindowCenter - c.WindowWidth / 2));
            b.SetWhiteValue(Bounded(c.WindowCenter + c.WindowWidth / 2));
        } else {
            b.AutoCalcBWValues();
        }
        return;
    }
    const bool window = HasWindow(c);
    const double cw = c.WindowCenter, ww = c.WindowWidth;
    const double lo = std::trunc(cw - 0.5 - (ww - 1) / 2), hi = std::trunc(cw - 0.5 + (ww - 1) / 2);
    std::vector<double> v(kValues);
    double vmin = 0, vmax = 0;
    bool first = true;
    for (size_t i = 0; i < kValues; ++i) {
        if (!used[i]) continue;
        double t = value(static_cast<T>(i));
        if (window) t = t <= lo ? 0 : t >= hi ? Max : ((t - (cw - 0.5)) / (ww - 1) + 0.5) * Max;
        v[i] = t;
        vmin = first || t < vmin ? t : vmin;
        vmax = first || t > vmax ? t : vmax;
        first = false;
    }
    // the offset that makes every value non-negative, applied to all samples alike
    const double g = std::max(0.0, -vmin);
    const double smallest = std::trunc(vmin + g), largest = std::trunc(vmax + g);
    if (largest - smallest == 0) return;
    for (size_t i = 0; i < kValues; ++i)
        if (used[i]) map[i] = static_cast<T>(std::trunc((std::trunc(v[i] + g) - smallest) / (largest - smallest) * Max));
    apply();
}

template <typename T>
void Invert(TDICOMContext& c, TIEBitmap& b, int32_t PerRow, double Max) {
    if (c.PhotometricInterpretation != "MONOCHROME1") return;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        T* row = reinterpret_cast<T*>(b.GetScanLine(y));
        for (int32_t x = 0; x < PerRow; ++x) row[x] = static_cast<T>(static_cast<T>(Max) - row[x]);
    }
    if (c.IOParams.DICOM_Range == TIEDICOMRange::iedrSetBlackWhite) {
        const double black = b.GetBlackValue(), white = b.GetWhiteValue();
        b.SetBlackValue(Max - white);
        b.SetWhiteValue(Max - black);
    }
}

void Steps16(TDICOMContext& c, TIEBitmap& b) {
    if (Stored(c)) return ToStored<uint16_t>(c, b, b.GetWidth());
    RescaleWindow<uint16_t>(c, b, b.GetWidth(), 65535);
    Invert<uint16_t>(c, b, b.GetWidth(), 65535);
}
void Steps8(TDICOMContext& c, TIEBitmap& b, int32_t Samples, bool Rescale = true) {
    if (Stored(c)) {
        if (Samples == 1) ToStored<uint8_t>(c, b, b.GetWidth());
        return;  // colour samples are what they are
    }
    if (Rescale) RescaleWindow<uint8_t>(c, b, b.GetWidth() * Samples, 255);
    Invert<uint8_t>(c, b, b.GetWidth() * Samples, 255);
}

void Report(TDICOMContext& c, int64_t Done, int64_t Total, int32_t& Last) {
    const auto per = static_cast<int32_t>(Total > 0 ? Done * 100 / Total : 0);
    if (per != Last) c.Progress.Report(per), Last = per;
}

// The frame bytes; false when they do not fit in the stream.
bool ReadFrame(TDICOMContext& c, int64_t Bytes, std::vector<uint8_t>& Out) {
    const int64_t at = c.Stream.GetPosition();
    if (Bytes < 0 || at + Bytes > c.StreamSize) return false;
    Out.resize(static_cast<size_t>(Bytes));
    return c.Stream.Read(Out.data(), Bytes) == Bytes;
}

void DecodeNative(TDICOMContext& c, std::span<uint8_t> d) {
    // 8-bit samples in an OW value of a big-endian file are held in byte-swapped words
    if (!c.LittleEndian && c.PixelVR == "OW" && c.BitsAllocated <= 8)
        for (size_t i = 0; i + 1 < d.size(); i += 2) std::swap(d[i], d[i + 1]);
    TIEBitmap& b = *c.Bitmap;
    const int32_t w = c.Width, h = c.Height;
    const size_t n = static_cast<size_t>(w) * h;
    int32_t last = -1;
    auto word = [&](size_t i) {
        const uint16_t v = static_cast<uint16_t>(d[2 * i] | d[2 * i + 1] << 8);
        return c.LittleEndian ? v : static_cast<uint16_t>(v << 8 | v >> 8);
    };
    if (c.SamplesPerPixel == 1 && c.BitsStored == 12 && c.BitsAllocated == 12 && !Palette(c)) {
        if (d.size() < (n * 3 + 1) / 2 || !b.Allocate(w, h, PF::ie16g)) return c.Progress.SetAborting();
        for (size_t i = 0; i < n; ++i) {
            const size_t k = i / 2 * 3;
            const uint16_t v = i % 2 == 0 ? static_cast<uint16_t>(d[k] + (d[k + 1] & 0x0F) * 256)
                                          : static_cast<uint16_t>((d[k + 1] >> 4) + (k + 2 < d.size() ? d[k + 2] : 0) * 16);
            reinterpret_cast<uint16_t*>(b.GetScanLine(static_cast<int32_t>(i / w)))[i % w] = v;
        }
        return Steps16(c, b);
    }
    if (c.SamplesPerPixel == 1 && c.BitsStored >= 9 && c.BitsStored <= 16) {
        if (d.size() < n * 2) return c.Progress.SetAborting();
        if (Palette(c)) {
            if (!b.Allocate(w, h, PF::ie48RGB)) return c.Progress.SetAborting();
            for (size_t i = 0; i < n; ++i) {
                const uint16_t v = word(i);
                auto at = [&](const std::vector<uint16_t>& m) { return v < m.size() ? m[v] : uint16_t{0}; };
                b.SetPixels_ie48RGB(static_cast<int32_t>(i % w), static_cast<int32_t>(i / w), TRGB48{at(c.RMap), at(c.GMap), at(c.BMap)});
            }
            return;
        }
        if (!b.Allocate(w, h, PF::ie16g)) return c.Progress.SetAborting();
        TIEUnreadRows unread(b);
        for (int32_t y = 0; y < h; ++y, Report(c, y, h, last)) {
            if (IEAbortingOrStopAsked(c.Progress)) return;  // a large frame is seconds of rows
            auto* row = reinterpret_cast<uint16_t*>(b.GetScanLine(y));
            for (int32_t x = 0; x < w; ++x) row[x] = word(static_cast<size_t>(y) * w + x);
            unread.Written(y + 1);
        }
        return Steps16(c, b);
    }
    if (c.SamplesPerPixel == 1 && c.BitsAllocated == 1 && !Palette(c)) {
        // bits packed without row padding, the first pixel in the lowest bit
        if (d.size() < (n + 7) / 8 || !b.Allocate(w, h, PF::ie1g)) return c.Progress.SetAborting();
        const bool invert = c.PhotometricInterpretation == "MONOCHROME1" && !Stored(c);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = b.GetScanLine(y);
            std::fill_n(row, (w + 7) / 8, 0);
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                if ((((d[i >> 3] >> (i & 7)) & 1) != 0) != invert) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
        return;
    }
    if (c.SamplesPerPixel == 1 && c.BitsStored >= 1 && c.BitsStored <= 8) {
        const size_t step = c.BitsAllocated == 16 ? 2 : 1;
        if (d.size() < n * step) return c.Progress.SetAborting();
        const int shift = Stored(c) ? 0 : 8 - c.BitsStored;
        auto sample = [&](size_t i) {
            // a 16-bit word holds the sample in its low byte, whichever the byte order
            const uint8_t v = step == 2 ? static_cast<uint8_t>(word(i)) : d[i];
            return static_cast<uint8_t>(v << shift);
        };
        if (Palette(c)) {
            if (!b.Allocate(w, h, PF::ie24RGB)) return c.Progress.SetAborting();
            for (size_t i = 0; i < n; ++i) PaletteColour(c, sample(i), b.GetScanLine(static_cast<int32_t>(i / w)) + 3 * (i % w));
            return;
        }
        if (!b.Allocate(w, h, PF::ie8g)) return c.Progress.SetAborting();
        TIEUnreadRows unread(b);
        for (int32_t y = 0; y < h; ++y, Report(c, y, h, last)) {
            if (IEAbortingOrStopAsked(c.Progress)) return;
            unread.Written(y + 1);
            uint8_t* row = b.GetScanLine(y);
            const size_t first = static_cast<size_t>(y) * w;
            if (step == 1 && shift == 0) std::memcpy(row, &d[first], static_cast<size_t>(w));
            else
                for (int32_t x = 0; x < w; ++x) row[x] = sample(first + x);
        }
        return Steps8(c, b, 1, false);
    }
    if (c.SamplesPerPixel == 3 && c.BitsStored >= 1 && c.BitsStored <= 8) {
        if (d.size() < n * 3 || !b.Allocate(w, h, PF::ie24RGB)) return c.Progress.SetAborting();
        const int shift = 8 - c.BitsStored;
        TIEUnreadRows unread(b);
        for (int32_t y = 0; y < h; ++y, Report(c, y, h, last)) {
            if (IEAbortingOrStopAsked(c.Progress)) return;
            unread.Written(y + 1);
            uint8_t* row = b.GetScanLine(y);
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                for (int k = 0; k < 3; ++k)
                    row[3 * x + 2 - k] = static_cast<uint8_t>((c.PlanarConfiguration == 1 ? d[k * n + i] : d[3 * i + k]) << shift);
            }
        }
        return;
    }
    // Other layouts are not decoded: the load fails rather than hand out a picture it did not fill.
    c.Progress.SetAborting();
}

// Whether the frame's samples are the bitmap's bytes as they stand: one 8-bit grey sample a byte,
// nothing shifted, swapped or looked up (DecodeNative would copy them row by row).
bool PlainGreyBytes(const TDICOMContext& c) {
    return c.SamplesPerPixel == 1 && c.BitsAllocated == 8 && c.BitsStored >= 1 && c.BitsStored <= 8 &&
           (Stored(c) || c.BitsStored == 8) && !Palette(c) && !(!c.LittleEndian && c.PixelVR == "OW");
}

// Such a frame read from the stream straight into the bitmap's rows: a large picture is not held a
// second time on its way there.
void ReadPlainGreyRows(TDICOMContext& c) {
    TIEBitmap& b = *c.Bitmap;
    const int32_t w = c.Width, h = c.Height;
    if (!b.Allocate(w, h, PF::ie8g)) return c.Progress.SetAborting();
    int32_t last = -1;
    TIEUnreadRows unread(b);  // a row the stream ends in, and those after it, are blank
    for (int32_t y = 0; y < h; ++y, Report(c, y, h, last)) {
        // a large frame is seconds of rows: each asks the stop of this thread's reads
        if (IEAbortingOrStopAsked(c.Progress) || c.Stream.Read(b.GetScanLine(y), w) != w) return c.Progress.SetAborting();
        unread.Written(y + 1);
    }
    Steps8(c, b, 1, false);
}

// One RLE segment unpacked a row at a time. Its PackBits runs go on from one row into the next, so
// the run in hand is kept from row to row; past the segment's end a row's bytes are 0.
class TSegmentRows {
public:
    explicit TSegmentRows(std::span<const uint8_t> Segment) : fAt(Segment.data()), fEnd(Segment.data() + Segment.size()) {}

    // The next Count bytes of the segment into To.
    void Next(uint8_t* To, size_t Count) {
        size_t x = 0;
        while (x < Count) {
            if (fRepeat > 0) {
                const size_t m = std::min(fRepeat, Count - x);
                std::memset(To + x, fValue, m);
                x += m, fRepeat -= m;
            } else if (fLiteral > 0) {
                const size_t m = std::min(fLiteral, Count - x);
                std::memcpy(To + x, fAt, m);
                x += m, fAt += m, fLiteral -= m;
            } else if (fAt == fEnd) {
                std::memset(To + x, 0, Count - x);
                return;
            } else {
                const auto n = static_cast<int8_t>(*fAt++);
                const auto left = static_cast<size_t>(fEnd - fAt);
                if (n >= 0) fLiteral = std::min<size_t>(static_cast<size_t>(n) + 1, left);  // cut at the end
                else if (n != -128 && left > 0) fValue = *fAt++, fRepeat = static_cast<size_t>(1 - n);
                else if (n != -128) fAt = fEnd;  // a repeat without its byte ends the segment
            }
        }
    }

private:
    const uint8_t* fAt;
    const uint8_t* fEnd;
    size_t fLiteral = 0, fRepeat = 0;  // what is left of the run in hand
    uint8_t fValue = 0;                // the byte a repeat run repeats
};

// The frame's segments are unpacked together, row by row from the top, each row made into the
// bitmap's pixels before the next: a large frame is seconds of rows, so every row asks the stop and
// the progress goes by rows. A stop leaves the rows after it blank; a segment that ends early leaves
// its bytes of the rows it does not reach 0.
void DecodeRLE(TDICOMContext& c, std::span<const uint8_t> d) {
    TIEBitmap& b = *c.Bitmap;
    const int32_t w = c.Width, h = c.Height;
    const size_t n = static_cast<size_t>(w) * h;
    // a PackBits pair of bytes gives at most 128: larger pictures cannot come from this frame
    if (d.size() < 64 || n > 64 * d.size()) return c.Progress.SetAborting();
    auto offset = [&](int k) {
        const size_t p = 4 + 4 * static_cast<size_t>(k);
        return static_cast<size_t>(d[p] | d[p + 1] << 8 | d[p + 2] << 16 | static_cast<uint32_t>(d[p + 3]) << 24);
    };
    const auto segments = static_cast<int>(std::min<uint32_t>(d[0] | d[1] << 8 | d[2] << 16, 15));
    // The segments are checked before the bitmap is made: a frame without them allocates nothing.
    auto has = [&](int Count) {
        for (int k = 0; k < Count; ++k)
            if (k >= segments || offset(k) >= d.size()) return false;
        return true;
    };
    // Segment k runs to the next one's start, the last to the frame's end.
    auto segment = [&](int k) {
        const size_t end = k + 1 < segments ? std::min(offset(k + 1), d.size()) : d.size();
        return TSegmentRows(d.subspan(offset(k), std::max(end, offset(k)) - offset(k)));
    };
    // Segments 0 .. Count-1 row by row: Make(y, Lanes) turns row y's bytes of each segment (Lanes,
    // Count runs of Width bytes) into the bitmap's row y; false when a stop ended it.
    auto unpack = [&](int Count, PF Format, auto Make) {
        if (!b.Allocate(w, h, Format)) return false;
        std::vector<TSegmentRows> rows;
        for (int k = 0; k < Count; ++k) rows.push_back(segment(k));
        std::vector<uint8_t> lanes(static_cast<size_t>(w) * Count);
        TIEUnreadRows unread(b);
        int32_t last = -1;
        for (int32_t y = 0; y < h; ++y) {
            if (IEAbortingOrStopAsked(c.Progress)) return false;
            for (int k = 0; k < Count; ++k) rows[k].Next(lanes.data() + static_cast<size_t>(k) * w, static_cast<size_t>(w));
            Make(y, lanes.data());
            unread.Written(y + 1);
            Report(c, y + 1, h, last);
        }
        return true;
    };
    const auto wide = static_cast<size_t>(w);
    if (c.SamplesPerPixel == 1 && c.BitsStored <= 8) {
        if (!has(1)) return c.Progress.SetAborting();
        if (Palette(c)) {
            // each index made the colour it stands for
            const bool ok = unpack(1, PF::ie24RGB, [&](int32_t y, const uint8_t* Index) {
                uint8_t* row = b.GetScanLine(y);
                for (size_t x = 0; x < wide; ++x) PaletteColour(c, Index[x], row + 3 * x);
            });
            if (!ok) c.Progress.SetAborting();
            return;
        }
        if (!unpack(1, PF::ie8g, [&](int32_t y, const uint8_t* Grey) { std::memcpy(b.GetScanLine(y), Grey, wide); }))
            return c.Progress.SetAborting();
        return Steps8(c, b, 1);
    }
    if (c.SamplesPerPixel == 1 && c.BitsStored <= 16) {
        // the first segment holds the high bytes, the second the low ones (little-endian samples)
        if (!has(2)) return c.Progress.SetAborting();
        const bool ok = unpack(2, PF::ie16g, [&](int32_t y, const uint8_t* Bytes) {
            auto* row = reinterpret_cast<uint16_t*>(b.GetScanLine(y));
            const uint8_t *high = Bytes, *low = Bytes + wide;
            for (size_t x = 0; x < wide; ++x) row[x] = static_cast<uint16_t>(high[x] << 8 | low[x]);
        });
        if (!ok) return c.Progress.SetAborting();
        return Steps16(c, b);
    }
    if (c.SamplesPerPixel == 3 && c.BitsStored <= 8) {
        // red (or Y), green (Cb) and blue (Cr) segments into the bitmap's blue-green-red bytes
        if (!has(3)) return c.Progress.SetAborting();
        const bool ybr = c.PhotometricInterpretation == "YBR_FULL";
        const bool ok = unpack(3, PF::ie24RGB, [&](int32_t y, const uint8_t* Planes) {
            uint8_t* row = b.GetScanLine(y);
            const uint8_t *red = Planes, *green = Planes + wide, *blue = Planes + 2 * wide;
            if (!ybr) {
                for (size_t x = 0; x < wide; ++x) row[3 * x] = blue[x], row[3 * x + 1] = green[x], row[3 * x + 2] = red[x];
                return;
            }
            for (size_t x = 0; x < wide; ++x) {
                TRGB rgb;
                IEYCbCrToRGB(rgb, red[x], green[x], blue[x]);
                row[3 * x] = rgb.b, row[3 * x + 1] = rgb.g, row[3 * x + 2] = rgb.r;
            }
        });
        if (!ok) return c.Progress.SetAborting();
        return Steps8(c, b, 3);
    }
    c.Progress.SetAborting();  // a layout the segments are not decoded for
}

void DecodeJpeg(TDICOMContext& c, std::span<const uint8_t> d) {
    platform::TMemoryStream s(std::vector<uint8_t>(d.begin(), d.end()));
    TIOParamsVals params;
    TJpegReadOptions o;
    o.NativePixelFormat = true;
    // "RGB" says the three components are red, green and blue, whatever the JPEG markers suggest
    o.Raw = c.SamplesPerPixel == 3 && c.PhotometricInterpretation == "RGB";
    ReadJpegStream(s, nullptr, c.Bitmap, params, c.Progress, o);
    if (c.Progress.IsAborting()) return;
    if (o.Raw && params.JPEG_ColorSpace == TIOJPEGColorspace::ioJPEG_YCbCr &&
        c.Bitmap->GetPixelFormat() == PF::ie24RGB) {
        for (int32_t y = 0; y < c.Bitmap->GetHeight(); ++y) {
            uint8_t* row = c.Bitmap->GetScanLine(y);
            for (int32_t x = 0; x < c.Bitmap->GetWidth(); ++x) std::swap(row[3 * x], row[3 * x + 2]);
        }
    }
    if (c.SamplesPerPixel != 1) return;
    if (c.Bitmap->GetPixelFormat() == PF::ie8g) Steps8(c, *c.Bitmap, 1);
}

void DecodeJ2000(TDICOMContext& c, std::span<const uint8_t> d) {
    platform::TMemoryStream s(std::vector<uint8_t>(d.begin(), d.end()));
    TIOParamsVals params;
    ReadJ2000Stream(s, c.Bitmap, params, c.Progress, false, true);
    c.IOParams.RefusedForCost = params.RefusedForCost;
    if (c.Progress.IsAborting() || c.SamplesPerPixel != 1) return;
    if (c.Bitmap->GetPixelFormat() == PF::ie16g) Steps16(c, *c.Bitmap);
    else if (c.Bitmap->GetPixelFormat() == PF::ie8g) Steps8(c, *c.Bitmap, 1);
}

// Each decoded row goes straight into the bitmap: a frame costs its picture, not a copy of its
// samples as well.
void DecodeLossless(TDICOMContext& c, std::span<const uint8_t> d) {
    TIEBitmap& b = *c.Bitmap;
    enum class TLayout { Grey16, Grey8, Colour } layout = TLayout::Grey16;
    bool allocated = false;
    int32_t delivered = 0;  // rows decoded, from the top
    int32_t last = -1;      // the percentage reported: a large frame is seconds of rows
    auto start = [&](const TLosslessJpegFrame& f) {
        if (c.SamplesPerPixel == 1 && f.Components == 1 && c.BitsStored > 8 && c.BitsStored <= 16)
            layout = TLayout::Grey16;
        else if (c.SamplesPerPixel == 1 && f.Components == 1 && c.BitsStored <= 8)
            layout = TLayout::Grey8;
        else if (c.SamplesPerPixel == 3 && f.Components == 3 && c.BitsStored <= 8)
            layout = TLayout::Colour;
        else
            return false;  // a layout without a conversion: refused before its rows are decoded
        const PF format = layout == TLayout::Grey16 ? PF::ie16g : layout == TLayout::Grey8 ? PF::ie8g : PF::ie24RGB;
        return allocated = b.Allocate(f.Width, f.Height, format);
    };
    auto row = [&](int32_t y, const uint16_t* src) {
        if (!allocated) return;
        delivered = std::max(delivered, y + 1);
        Report(c, delivered, b.GetHeight(), last);
        const int32_t w = b.GetWidth();
        uint8_t* to = b.GetScanLine(y);
        if (layout == TLayout::Grey16) std::copy_n(src, w, reinterpret_cast<uint16_t*>(to));
        else if (layout == TLayout::Grey8)
            for (int32_t x = 0; x < w; ++x) to[x] = static_cast<uint8_t>(src[x]);
        else
            for (int32_t x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) to[3 * x + 2 - k] = static_cast<uint8_t>(src[3 * x + k]);
    };
    if (!DecodeLosslessJpegRows(d.data(), d.size(), start, row)) {
        if (allocated) IEBlankRows(b, delivered, b.GetHeight());  // the rows after a break in the data
        return c.Progress.SetAborting();
    }
    if (!allocated) return;
    if (layout == TLayout::Grey16) return Steps16(c, b);
    if (layout == TLayout::Grey8) return Steps8(c, b, 1);
    if (!Stored(c)) RescaleWindow<uint8_t>(c, b, b.GetWidth() * 3, 255);
}

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Where the data of a frame stands: the item tag of its first fragment, and the position that its
// fragments reach at most.
struct TFrameItem {
    int64_t At = -1;   // -1: the frame cannot be found
    int64_t End = -1;
    bool Fragments = false;  // the fragments after the first up to End belong to the frame too
};

// Each entry's bound (TDICOMFrames::Ends) from the table's entries, in order of their offsets: the
// next larger one, or -1 for an entry that another repeats.
void BoundEntries(TDICOMFrames& Frames, int64_t StreamSize) {
    const std::vector<uint32_t>& o = Frames.Offsets;
    std::vector<size_t> order(o.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return o[a] < o[b]; });
    Frames.Ends.assign(o.size(), -1);
    for (size_t k = 0; k < order.size(); ++k) {
        const uint32_t at = o[order[k]];
        if ((k > 0 && o[order[k - 1]] == at) || (k + 1 < order.size() && o[order[k + 1]] == at)) continue;
        const int64_t next = k + 1 < order.size() ? Frames.AfterTable + o[order[k + 1]] : StreamSize;
        Frames.Ends[order[k]] = std::min(next, StreamSize);
    }
}

// Frame Index of encapsulated pixel data whose value starts at ValueStart (with the item of the
// basic offset table): at its offset in the table, or, with no table or one too short, the
// Index-th fragment after the table. A frame found through the table ends where the next frame's
// data begins; frames whose entries are equal are not found at all: each would decode the same
// bytes again, and a table that points thousands of frames at one large fragment costs thousands of
// its decodes. Frames keeps the table and the fragments walked, so that the frames of a read session
// read the one and walk the others once.
TFrameItem FrameItem(TDICOMContext& c, TDICOMFrames& Frames, int64_t ValueStart, int32_t Index) {
    platform::TStream& s = c.Stream;
    if (!Frames.TableRead) {
        uint32_t tableLength = 0;
        s.SetPosition(ValueStart + 4);
        if (!DICOMRead32(s, tableLength) || ValueStart + 8 + static_cast<int64_t>(tableLength) > c.StreamSize)
            return {};
        const size_t entries = std::min<uint32_t>(tableLength / 4, static_cast<uint32_t>(std::max(c.FrameCount, 1)));
        const TStreamBytes table = IEReadStreamBytes(s, static_cast<int64_t>(4 * entries));
        if (table.Size != 4 * entries) return {};
        Frames.Offsets.resize(entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* b = &table.Buffer[4 * i];
            Frames.Offsets[i] = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        }
        Frames.AfterTable = ValueStart + 8 + tableLength;
        BoundEntries(Frames, c.StreamSize);
        Frames.Items = {Frames.AfterTable};
        Frames.TableRead = true;
    }
    if (static_cast<size_t>(Index) < Frames.Offsets.size()) {
        if (Frames.Ends[Index] < 0) return {};
        // a frame may be split over several fragments where the table has an entry for every frame
        const bool whole = Frames.Offsets.size() == static_cast<size_t>(std::max(c.FrameCount, 1));
        return {Frames.AfterTable + Frames.Offsets[Index], Frames.Ends[Index], whole};
    }
    // no table, or one too short for this frame: the fragments are counted, each walked once
    std::vector<int64_t>& items = Frames.Items;
    while (items.size() <= static_cast<size_t>(Index)) {
        if (Frames.ItemsEnded) return {};
        // a file of many small fragments is a long walk: every 4096th asks the stop
        if (items.size() % 4096 == 0 && IEAbortingOrStopAsked(c.Progress)) return {};
        const int64_t at = items.back();
        uint32_t length = 0;
        s.SetPosition(at);
        if (!ReadItemTag(s, length) || at + 8 + static_cast<int64_t>(length) > c.StreamSize) {
            Frames.ItemsEnded = true;
            return {};
        }
        items.push_back(at + 8 + static_cast<int64_t>(length));
    }
    // a single frame takes every fragment up to the delimiter
    return {items[static_cast<size_t>(Index)], c.StreamSize, c.FrameCount <= 1};
}

} // namespace

void DecodeDICOMPixels(TDICOMContext& c) {
    platform::TStream& s = c.Stream;
    c.IOParams.DICOM_WindowCenterOffset = 0;
    const int32_t index = std::clamp(c.IOParams.ImageIndex(), 0, std::max(c.FrameCount - 1, 0));
    c.IOParams.SetImageIndex(index);
    if (c.Width <= 0 || c.Height <= 0 || c.SamplesPerPixel <= 0) return c.Progress.SetAborting();
    const std::string& ts = c.TransferSyntax;
    if (ts >= "1.2.840.10008.1.2.4.100" && ts <= "1.2.840.10008.1.2.4.103" && ts.size() == 23)
        return c.Progress.SetAborting();  // video

    const int64_t valueStart = s.GetPosition();
    uint32_t first = 0;
    std::vector<uint8_t> fragments;
    TStreamBytes whole;  // the frame, or its first fragment, read in one piece and not cleared first
    std::span<uint8_t> frame;
    if (DICOMRead32(s, first) && first == 0xE000FFFEu) {
        TDICOMFrames alone;
        const TFrameItem item = FrameItem(c, c.Frames ? *c.Frames : alone, valueStart, index);
        if (item.At < 0) return c.Progress.SetAborting();
        s.SetPosition(item.At);
        uint32_t length = 0;
        if (!ReadItemTag(s, length) || s.GetPosition() + length > item.End) return c.Progress.SetAborting();
        whole = IEReadStreamBytes(s, length);
        if (whole.Size != length) return c.Progress.SetAborting();
        frame = {whole.Buffer.get(), whole.Size};
        // the frame's other fragments follow up to the next frame's (the delimiter for the last)
        for (std::vector<uint8_t> more; item.Fragments && ReadItemTag(s, length) &&
                                        s.GetPosition() + length <= item.End && ReadFrame(c, length, more);) {
            if (fragments.empty()) fragments.assign(frame.begin(), frame.end());
            fragments.insert(fragments.end(), more.begin(), more.end());
            frame = fragments;
        }
    } else {
        s.SetPosition(valueStart);
        const bool native = ts.empty() || ts == "1.2.840.10008.1.2" || ts == "1.2.840.10008.1.2.1" ||
                            ts == "1.2.840.10008.1.2.2" || !StartsWith(ts, "1.2.840.10008.1.2.");
        // packed 12-bit samples take one and a half bytes
        const bool packed12 = c.BitsAllocated == 12 && c.BitsStored == 12 && c.SamplesPerPixel == 1;
        const int64_t pixels = static_cast<int64_t>(c.Width) * c.Height * c.SamplesPerPixel;
        const int64_t frameBytes = packed12 ? (pixels * 3 + 1) / 2
                                   : c.BitsAllocated == 1 ? (pixels + 7) / 8
                                                          : pixels * std::max(c.BytesPerChannel, 1);
        if (native && index > 0) {
            if (frameBytes > 0 && index > (c.StreamSize - valueStart) / frameBytes) return c.Progress.SetAborting();
            s.SetPosition(valueStart + frameBytes * index);
        }
        int64_t want = native ? frameBytes : c.StreamSize - s.GetPosition();
        // byte-swapped words of 8-bit samples: the pad byte holds the partner of the last sample
        if (native && !c.LittleEndian && c.PixelVR == "OW" && want % 2 == 1 && s.GetPosition() + want < c.StreamSize)
            ++want;
        const int64_t bytes = std::min(want, c.StreamSize - s.GetPosition());
        if (bytes < 0) return c.Progress.SetAborting();
        if (native && bytes == want && PlainGreyBytes(c)) return ReadPlainGreyRows(c);
        whole = IEReadStreamBytes(s, bytes);
        if (static_cast<int64_t>(whole.Size) != bytes || (native && bytes < want)) return c.Progress.SetAborting();
        frame = {whole.Buffer.get(), whole.Size};
    }

    if (ts == "1.2.840.10008.1.2.4.50" || ts == "1.2.840.10008.1.2.4.51") return DecodeJpeg(c, frame);
    if (ts == "1.2.840.10008.1.2.4.90" || ts == "1.2.840.10008.1.2.4.91") return DecodeJ2000(c, frame);
    if (ts == "1.2.840.10008.1.2.5") return DecodeRLE(c, frame);
    if (ts == "1.2.840.10008.1.2.4.70" || ts == "1.2.840.10008.1.2.4.57") return DecodeLossless(c, frame);
    if (StartsWith(ts, "1.2.840.10008.1.2.4.")) return c.Progress.SetAborting();  // JPEG-LS and the other JPEG processes
    DecodeNative(c, frame);
}

} // namespace imaging
