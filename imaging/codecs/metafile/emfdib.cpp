// EMF bitmaps go through the BMP reader as a file of their own: a file header is put in front of
// the BITMAPINFO so that the reader finds the bits where the record keeps them.
#include "imaging/codecs/metafile/emfdib.h"

#include "imaging/codecs/bmp/iebmp.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace imaging::emf {

namespace {

constexpr size_t kFileHeader = 14;
// A picture's bitmaps are a small part of a metafile that may hold 64 MiB.
constexpr int64_t kMaxPixels = int64_t(1) << 26;
// A run-length code covers at most 255 pixels with two bytes; only its rarely written skips go
// further. More pixels than this per byte of code is a bitmap made to cost time, not a picture.
constexpr int64_t kRlePixelsPerByte = 256;

QImage ToQImage(TIEBitmap& Bitmap) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const TIEPixelFormat format = Bitmap.GetPixelFormat();
    if (format != TIEPixelFormat::ie24RGB && format != TIEPixelFormat::ie1g) return {};
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull()) return {};
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = Bitmap.GetScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            if (format == TIEPixelFormat::ie1g) {
                dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            } else {
                const uint8_t* p = src + 3 * size_t(x);
                dst[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    return out;
}

} // namespace

TDib DecodeDib(const TRecord& R, uint32_t OffBmi, uint32_t CbBmi, uint32_t OffBits, uint32_t CbBits, int32_t Rows) {
    const uint8_t* bmi = R.Block(OffBmi, CbBmi);
    const uint8_t* bits = R.Block(OffBits, CbBits);
    if (bmi == nullptr || bits == nullptr || CbBmi < 12 || CbBits == 0) return {};
    std::vector<uint8_t> file(kFileHeader);
    file.insert(file.end(), bmi, bmi + CbBmi);
    file.insert(file.end(), bits, bits + CbBits);
    uint8_t* header = file.data() + kFileHeader;

    // The header's own sizes, checked here: the reader trusts a bitmap as wide as the bits allow.
    const uint32_t headerSize = IEGetDWord(header, true);
    int64_t width, height;
    uint32_t bitCount, compression = 0;
    bool bottomUp = true;
    if (headerSize == 12) {
        width = IEGetWord(header + 4, true), height = IEGetWord(header + 6, true);
        bitCount = IEGetWord(header + 10, true);
        if (Rows > 0) IEPutWord(header + 6, uint16_t(std::min<int64_t>(Rows, height)), true);
    } else {
        if (headerSize < 16 || headerSize > CbBmi) return {};
        width = int32_t(IEGetDWord(header + 4, true));
        const auto h = int32_t(IEGetDWord(header + 8, true));
        bottomUp = h > 0;
        height = std::llabs(int64_t(h));
        bitCount = IEGetWord(header + 14, true);
        if (headerSize >= 20) compression = IEGetDWord(header + 16, true);
        if (Rows > 0) {
            const auto rows = int32_t(std::min<int64_t>(Rows, height));
            IEPutDWord(header + 8, uint32_t(bottomUp ? rows : -rows), true);
        }
    }
    if (Rows > 0) height = std::min<int64_t>(Rows, height);
    if (width <= 0 || height <= 0 || width * height > kMaxPixels) return {};
    if (compression == 0 || compression == 3) {
        const int64_t rowLen = (width * bitCount + 31) / 32 * 4;
        if (rowLen * height > CbBits) return {};
    } else if (width * height > kRlePixelsPerByte * CbBits) {
        return {};
    }

    IEPutWord(file.data(), 0x4D42, true);
    IEPutDWord(file.data() + 2, uint32_t(file.size()), true);
    IEPutDWord(file.data() + 10, uint32_t(kFileHeader + CbBmi), true);
    const auto size = int64_t(file.size());
    platform::TMemoryStream stream(std::move(file));
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> alpha;
    ReadBMPStream(stream, &bitmap, size, params, progress, false, false, alpha, true);
    if (aborting || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return {};
    return TDib{ToQImage(bitmap), bottomUp};
}

} // namespace imaging::emf
