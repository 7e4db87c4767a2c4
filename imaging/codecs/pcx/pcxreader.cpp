// The PCX reader: the 128-byte header, the 256-colour palette at the end of 8-bit images, then the
// plane lines of every row, run-length coded (a run may carry on into the next line) or plain.
#include "imaging/codecs/pcx/iepcx.h"
#include "imaging/codecs/streamblocks.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace imaging {

namespace {

bool ReadExact(platform::TStream& Stream, void* Buffer, int64_t Count) { return Stream.Read(Buffer, Count) == Count; }

// Run-length decoding of the image data as it is read (a large picture is never held twice); a run
// that does not fit the line goes on in the next.
class TPcxDecoder {
public:
    TPcxDecoder(platform::TStream& Stream, int64_t Length, bool Rle) : fData(Stream, Length), fRle(Rle) {}
    // Fills Count bytes; false when the data ends first.
    bool Line(uint8_t* Out, size_t Count) {
        if (!fRle) {
            const uint8_t* line = fData.Take(Count);
            if (line != nullptr) std::memcpy(Out, line, Count);
            return line != nullptr;
        }
        for (size_t i = 0; i < Count;) {
            if (fLeft > 0) {
                const size_t n = std::min<size_t>(fLeft, Count - i);
                std::memset(Out + i, fValue, n);
                fLeft -= int(n), i += n;
                continue;
            }
            const std::optional<uint8_t> b = fData.Byte();
            if (!b) return false;
            if (*b < 0xC0) {
                Out[i++] = *b;
                continue;
            }
            const std::optional<uint8_t> value = fData.Byte();
            if (!value) return false;
            fLeft = *b & 0x3F;
            fValue = *value;
        }
        return true;
    }

private:
    TStreamBlocks fData;
    bool fRle;
    int fLeft = 0;
    uint8_t fValue = 0;
};

} // namespace

void ReadPCXStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, int64_t DataSize,
                   TProgressRec& Progress, bool Preview) {
    const int64_t start = Stream.GetPosition();
    DataSize = std::min(DataSize, Stream.GetSize() - start);
    uint8_t h[128];
    if (!ReadExact(Stream, h, 128)) return Progress.SetAborting();
    const int bits = h[3], planes = h[65];
    if (h[0] != 10 || bits > 8 || h[2] > 1) return Progress.SetAborting();
    const int32_t w = int32_t(IEGetWord(h + 8, true)) - IEGetWord(h + 4, true) + 1;
    const int32_t hgt = int32_t(IEGetWord(h + 10, true)) - IEGetWord(h + 6, true) + 1;
    const int32_t bytesPerLine = IEGetWord(h + 66, true);
    IOParams.SetImageCount(1);
    int32_t dpiX = IEGetWord(h + 12, true), dpiY = IEGetWord(h + 14, true);
    const bool stated = dpiX != 0 && dpiY != 0;
    if (!stated) dpiX = GlobalSettingsInstance()->DefaultDPIX, dpiY = GlobalSettingsInstance()->DefaultDPIY;
    IOParams.SetDpiX(dpiX);
    IOParams.SetDpiY(dpiY);
    if (!stated) IOParams.SetDpiUnstated();

    std::vector<TRGB> trailing(256);
    if (planes == 1 && bits > 4 && DataSize >= 128 + 769) {
        uint8_t pal[768];
        Stream.SetPosition(start + DataSize - 768);
        if (ReadExact(Stream, pal, 768))
            for (int i = 0; i < 256; ++i) trailing[size_t(i)] = TRGB{pal[3 * i + 2], pal[3 * i + 1], pal[3 * i]};
        Stream.SetPosition(start + 128);
    }
    std::vector<TRGB> header(16);
    for (int i = 0; i < 16; ++i) header[size_t(i)] = TRGB{h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i]};

    IOParams.BitsPerSample = bits;
    IOParams.SamplesPerPixel = planes;
    IOParams.Width = IOParams.OriginalWidth = w;
    IOParams.Height = IOParams.OriginalHeight = hgt;
    IOParams.PCX_Version = h[1];
    IOParams.FreeColorMap();
    std::vector<TRGB> palette;
    if (bits == 8) {
        palette = trailing;
    } else if (bits == 1 && planes == 4) {
        palette = header;
        IOParams.BitsPerSample = 4, IOParams.SamplesPerPixel = 1;
    } else if (bits < 8) {
        palette.assign(header.begin(), header.begin() + std::min(1 << bits, 16));
    }
    IOParams.SetColorMap(palette);
    if (Preview || Bitmap == nullptr) return;

    // The layouts the reader decodes; any other would leave an empty picture.
    const bool known = (planes == 1 && (bits == 1 || bits == 4 || bits == 8)) || (planes == 3 && bits == 8) ||
                       (planes == 4 && bits == 1);
    if (!known || w < 1 || hgt < 1 || int64_t(bytesPerLine) * 8 < int64_t(w) * bits) return Progress.SetAborting();
    const int64_t dataLen = DataSize - 128;
    const int64_t lineBytes = int64_t(bytesPerLine) * planes;
    // Run-length data yields at most 63 bytes for two of its own.
    if (dataLen <= 0 || lineBytes * hgt > dataLen * (h[2] == 1 ? 32 : 1)) return Progress.SetAborting();
    if (!Bitmap->Allocate(w, hgt, bits == 1 && planes == 1 ? TIEPixelFormat::ie1g : TIEPixelFormat::ie24RGB))
        return Progress.SetAborting();

    TPcxDecoder decoder(Stream, dataLen, h[2] == 1);
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    int32_t last = -1;
    // Rows after a cut in the data or a stop are blank.
    TIEUnreadRows unread(*Bitmap);
    for (int32_t y = 0; y < hgt; ++y) {
        const auto per = static_cast<int32_t>(platform::Trunc(y * 100.0L / hgt));
        if (per != last) Progress.Report(per);
        last = per;
        // A large picture is seconds of rows: each asks the stop of this thread's reads.
        if (IEAbortingOrStopAsked(Progress)) return;
        if (!decoder.Line(line.data(), line.size())) return Progress.SetAborting();
        uint8_t* dst = Bitmap->GetScanLine(y);
        auto put = [&](int32_t x, const TRGB& c) { std::memcpy(dst + 3 * x, &c, 3); };
        if (planes == 1 && bits == 1) {
            std::memcpy(dst, line.data(), (size_t(w) + 7) / 8);
        } else if (planes == 1 && bits == 8) {
            for (int32_t x = 0; x < w; ++x) put(x, palette[line[size_t(x)]]);
        } else if (planes == 1) {
            for (int32_t x = 0; x < w; ++x) put(x, palette[(x & 1) == 0 ? line[size_t(x) / 2] >> 4 : line[size_t(x) / 2] & 15]);
        } else if (planes == 3) {
            for (int32_t x = 0; x < w; ++x)
                put(x, TRGB{line[size_t(2 * bytesPerLine + x)], line[size_t(bytesPerLine + x)], line[size_t(x)]});
        } else {
            for (int32_t x = 0; x < w; ++x) {
                int index = 0;
                for (int p = 0; p < 4; ++p)
                    if ((line[size_t(p * bytesPerLine + x / 8)] >> (7 - x % 8)) & 1) index |= 1 << p;
                put(x, palette[size_t(index)]);
            }
        }
        unread.Written(y + 1);
    }
}

bool IsPCX(platform::TStream& Stream) {
    const int64_t pos = Stream.GetPosition();
    uint8_t h[128];
    const bool got = ReadExact(Stream, h, 128);
    Stream.SetPosition(pos);
    return got && h[0] == 10 && h[1] <= 5 && h[2] <= 1 && h[3] <= 8;
}

} // namespace imaging
