// Which format each of the library's pixel formats is decoded in, and the few row layouts that take
// what the converter cannot give as 24-bit BGR into the bitmaps.
#include "imaging/codecs/hdphoto/hdpdelivery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// The library's header defines min and max as macros: it comes last, and they go.
#include <JXRGlue.h>
#undef min
#undef max

namespace imaging {

namespace {

using F = TIEPixelFormat;
using L = THDPLayout;

bool Is(const uint8_t* Source, const PKPixelFormatGUID& Guid) { return std::memcmp(Source, &Guid, sizeof Guid) == 0; }

THDPDelivery Make(const PKPixelFormatGUID& Asked, unsigned Bits, F Laid, L Layout, F Result) {
    THDPDelivery d{};
    std::memcpy(d.Asked, &Asked, sizeof d.Asked);
    d.AskedBits = Bits;
    d.Laid = Laid;
    d.Layout = Layout;
    d.Result = Result;
    return d;
}

// The linear value halfway between each two neighbouring sRGB bytes: a byte is the number of them
// a value lies above, the sRGB curve rounded to the nearest byte. Start holds that byte for the
// smallest float of each run of floats sharing their 16 high bits below 1: a value's byte is then at
// most a step or two above its run's (a run spans less than one step of the curve), so each sample
// takes a look-up and a comparison or two instead of a search through the steps.
struct TSRGBSteps {
    std::array<float, 255> Steps{};
    std::array<uint8_t, 0x3F80> Start{};  // 0x3F80 << 16: the bits of 1.0f
};

const TSRGBSteps& SRGBSteps() {
    static const TSRGBSteps steps = [] {
        TSRGBSteps s;
        for (size_t k = 0; k < s.Steps.size(); ++k) {
            const double v = (double(k) + 0.5) / 255;
            s.Steps[k] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        for (uint32_t i = 0; i < s.Start.size(); ++i) {
            float lowest;
            const uint32_t bits = i << 16;
            std::memcpy(&lowest, &bits, sizeof lowest);
            s.Start[i] = uint8_t(std::upper_bound(s.Steps.begin(), s.Steps.end(), lowest) - s.Steps.begin());
        }
        return s;
    }();
    return steps;
}

uint8_t SRGBByte(float Linear, const TSRGBSteps& S) {
    if (!(Linear > 0)) return 0;  // also NaN
    if (Linear >= 1) return 255;
    uint32_t bits;
    std::memcpy(&bits, &Linear, sizeof bits);
    size_t byte = S.Start[bits >> 16];
    while (byte < S.Steps.size() && S.Steps[byte] <= Linear) ++byte;
    return uint8_t(byte);
}

} // namespace

THDPDelivery HDPDelivery(const uint8_t* Source, bool Native, bool ZeroIsWhite) {
    if (Is(Source, GUID_PKPixelFormatBlackWhite))
        return Make(GUID_PKPixelFormatBlackWhite, 1, F::ie1g, ZeroIsWhite ? L::Invert : L::Copy, F::ie1g);
    if (Is(Source, GUID_PKPixelFormat32bppCMYK))
        return Make(GUID_PKPixelFormat32bppCMYK, 32, F::ieCMYK, L::Invert, Native ? F::ieCMYK : F::ie24RGB);
    // The converter takes no CMYK anywhere: the file's own samples, laid as the bitmaps' CMYK.
    if (Is(Source, GUID_PKPixelFormat40bppCMYKAlpha))
        return Make(GUID_PKPixelFormat40bppCMYKAlpha, 40, F::ieCMYK, L::CMYKA8, F::ie24RGB);
    // Grey stays grey, one byte a pixel (two for 16-bit grey of its own format).
    if (Is(Source, GUID_PKPixelFormat8bppGray)) return Make(GUID_PKPixelFormat8bppGray, 8, F::ie8g, L::Copy, F::ie8g);
    // 16 bits a sample: narrowed here as they are laid, with no second copy of the picture.
    if (Is(Source, GUID_PKPixelFormat16bppGray))
        return Native ? Make(GUID_PKPixelFormat16bppGray, 16, F::ie16g, L::Copy, F::ie16g)
                      : Make(GUID_PKPixelFormat16bppGray, 16, F::ie8g, L::Narrow16, F::ie8g);
    if (Is(Source, GUID_PKPixelFormat48bppRGB))
        return Native ? Make(GUID_PKPixelFormat48bppRGB, 48, F::ie48RGB, L::Copy, F::ie48RGB)
                      : Make(GUID_PKPixelFormat48bppRGB, 48, F::ie24RGB, L::Narrow16, F::ie24RGB);
    if (Is(Source, GUID_PKPixelFormat64bppRGBA)) return Make(GUID_PKPixelFormat64bppRGBA, 64, F::ie24RGB, L::Narrow16, F::ie24RGB);
    if (Is(Source, GUID_PKPixelFormat32bppBGRA)) return Make(GUID_PKPixelFormat32bppBGRA, 32, F::ie24RGB, L::DropAlpha8, F::ie24RGB);
    // High dynamic range grey, and colour without alpha: the converter takes them to 8-bit grey and
    // 24-bit RGB, through the sRGB curve where the samples are linear light.
    for (const PKPixelFormatGUID* g : {&GUID_PKPixelFormat16bppGrayFixedPoint, &GUID_PKPixelFormat16bppGrayHalf,
                                       &GUID_PKPixelFormat32bppGrayFixedPoint, &GUID_PKPixelFormat32bppGrayFloat})
        if (Is(Source, *g)) return Make(GUID_PKPixelFormat8bppGray, 8, F::ie8g, L::Copy, F::ie8g);
    // 5 and 6 bits a sample: the converter shifts them to 8 bits (white 248); widened here, white 255.
    if (Is(Source, GUID_PKPixelFormat16bppRGB555)) return Make(GUID_PKPixelFormat16bppRGB555, 16, F::ie24RGB, L::Widen555, F::ie24RGB);
    if (Is(Source, GUID_PKPixelFormat16bppRGB565)) return Make(GUID_PKPixelFormat16bppRGB565, 16, F::ie24RGB, L::Widen565, F::ie24RGB);
    for (const PKPixelFormatGUID* g : {&GUID_PKPixelFormat48bppRGBFixedPoint, &GUID_PKPixelFormat48bppRGBHalf,
                                       &GUID_PKPixelFormat96bppRGBFixedPoint, &GUID_PKPixelFormat128bppRGBFloat,
                                       &GUID_PKPixelFormat32bppRGBE, &GUID_PKPixelFormat32bppRGB101010})
        if (Is(Source, *g)) return Make(GUID_PKPixelFormat24bppRGB, 24, F::ie24RGB, L::SwapRB, F::ie24RGB);
    // With alpha they reach float only.
    for (const PKPixelFormatGUID* g : {&GUID_PKPixelFormat64bppRGBAFixedPoint, &GUID_PKPixelFormat64bppRGBAHalf,
                                       &GUID_PKPixelFormat128bppRGBAFixedPoint, &GUID_PKPixelFormat128bppRGBAFloat})
        if (Is(Source, *g)) return Make(GUID_PKPixelFormat128bppRGBAFloat, 128, F::ie24RGB, L::FloatToSRGB, F::ie24RGB);
    // 8-bit colour (RGB, BGR, 32-bit BGR): the converter's own way; any other is refused by it.
    return Make(GUID_PKPixelFormat24bppBGR, 24, F::ie24RGB, L::Copy, F::ie24RGB);
}

bool HDPLibraryReduces(const uint8_t* Source, int32_t Width, int32_t Height) {
    return Width > 16 && Height > 16 && !Is(Source, GUID_PKPixelFormat32bppRGBE) &&
           !Is(Source, GUID_PKPixelFormat40bppCMYKAlpha);
}

THDPBoxReduction::THDPBoxReduction(TIEPixelFormat Format, int32_t Width, int32_t Height, int Shift)
    : FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0)),
      FReducedWidth((FWidth + (1 << Shift) - 1) >> Shift), FShift(Shift) {
    const int32_t bits = IEBitsPerPixelOf(Format), channels = std::max(IEChannelsPerPixelOf(Format), 1);
    FSamples = size_t(channels);
    FSampleBytes = size_t(bits / channels / 8);
    FSums.assign(size_t(FReducedWidth) * FSamples, 0);
    FRow.assign(HDPRowLength(Format, FReducedWidth), 0);
}

bool THDPBoxReduction::Add(int32_t Y, const uint8_t* Row) {
    for (int32_t x = 0; x < FWidth; ++x) {
        uint32_t* sum = FSums.data() + size_t(x >> FShift) * FSamples;
        if (FSampleBytes == 0) {
            sum[0] += (Row[x >> 3] >> (7 - (x & 7))) & 1;
            continue;
        }
        const uint8_t* p = Row + size_t(x) * FSamples * FSampleBytes;
        for (size_t c = 0; c < FSamples; ++c, p += FSampleBytes)
            sum[c] += FSampleBytes == 1 ? p[0] : uint32_t(p[0] | p[1] << 8);
    }
    if (((Y + 1) & ((1 << FShift) - 1)) != 0 && Y + 1 < FHeight) return false;
    // The square of each result pixel: full, or cut at the edges.
    const uint32_t rows = uint32_t(Y - ((Y >> FShift) << FShift) + 1);
    std::fill(FRow.begin(), FRow.end(), uint8_t(0));
    for (int32_t x = 0; x < FReducedWidth; ++x) {
        const uint32_t columns = uint32_t(std::min(FWidth - (x << FShift), 1 << FShift));
        const uint32_t count = rows * columns;
        uint32_t* sum = FSums.data() + size_t(x) * FSamples;
        if (FSampleBytes == 0) {
            if (2 * sum[0] >= count) FRow[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
        } else {
            uint8_t* p = FRow.data() + size_t(x) * FSamples * FSampleBytes;
            for (size_t c = 0; c < FSamples; ++c, p += FSampleBytes) {
                const uint32_t mean = (sum[c] + count / 2) / count;
                p[0] = uint8_t(mean);
                if (FSampleBytes == 2) p[1] = uint8_t(mean >> 8);
            }
        }
    }
    std::fill(FSums.begin(), FSums.end(), 0u);
    return true;
}

size_t HDPRowLength(TIEPixelFormat Format, int32_t Width) {
    return (size_t(std::max(Width, 0)) * size_t(IEBitsPerPixelOf(Format)) + 7) / 8;
}

void HDPLayRow(const THDPDelivery& Delivery, const uint8_t* From, uint8_t* To, int32_t Width) {
    const size_t n = size_t(std::max(Width, 0));
    switch (Delivery.Layout) {
    case L::Copy:
    case L::Invert: {
        const size_t bytes = HDPRowLength(Delivery.Laid, Width);
        if (Delivery.Layout == L::Copy) std::memcpy(To, From, bytes);
        else
            for (size_t i = 0; i < bytes; ++i) To[i] = uint8_t(~From[i]);
        return;
    }
    case L::SwapRB:
        for (size_t x = 0; x < n; ++x, From += 3, To += 3) To[0] = From[2], To[1] = From[1], To[2] = From[0];
        return;
    case L::DropAlpha8:
        for (size_t x = 0; x < n; ++x, From += 4, To += 3) std::memcpy(To, From, 3);
        return;
    case L::CMYKA8:
        for (size_t x = 0; x < n; ++x, From += 5, To += 4)
            for (size_t c = 0; c < 4; ++c) To[c] = uint8_t(~From[c]);
        return;

    case L::Narrow16: {
        // The high byte of each sample (little-endian), the bitmaps' own narrowing.
        const size_t samples = Delivery.AskedBits / 16;
        if (samples == 1) {
            for (size_t x = 0; x < n; ++x, From += 2) To[x] = From[1];
            return;
        }
        for (size_t x = 0; x < n; ++x, From += 2 * samples, To += 3) To[0] = From[5], To[1] = From[3], To[2] = From[1];
        return;
    }
    case L::Widen555:
    case L::Widen565: {
        // Red in the high bits of a little-endian word, blue in the low five; each sample scaled to
        // 0-255 (rounded to the nearest).
        const bool six = Delivery.Layout == L::Widen565;
        const auto widen = [](uint32_t V, uint32_t Max) { return uint8_t((V * 255 + Max / 2) / Max); };
        for (size_t x = 0; x < n; ++x, From += 2, To += 3) {
            const uint32_t v = uint32_t(From[0] | From[1] << 8);
            To[0] = widen(v & 31, 31);
            To[1] = six ? widen((v >> 5) & 63, 63) : widen((v >> 5) & 31, 31);
            To[2] = widen(six ? v >> 11 & 31 : v >> 10 & 31, 31);
        }
        return;
    }
    case L::FloatToSRGB: {
        const TSRGBSteps& steps = SRGBSteps();
        for (size_t x = 0; x < n; ++x, From += 16, To += 3) {
            float rgb[3];
            std::memcpy(rgb, From, sizeof rgb);
            To[0] = SRGBByte(rgb[2], steps), To[1] = SRGBByte(rgb[1], steps), To[2] = SRGBByte(rgb[0], steps);
        }
        return;
    }
    }
}

} // namespace imaging
