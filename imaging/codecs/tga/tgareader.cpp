// The Targa reader: the footer and extension area first (when the file has them), then the header,
// identification field and colour map, then the pixel rows, plain or in run-length packets that
// may run on from one row into the next.
#include "imaging/codecs/tga/ietga.h"
#include "imaging/codecs/tga/tgaformat.h"
#include "imaging/codecs/streamblocks.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

using namespace tga;

namespace {

bool ReadExact(platform::TStream& Stream, void* Buffer, int64_t Count) { return Stream.Read(Buffer, Count) == Count; }

std::string TextField(const uint8_t* p) {
    const auto* s = reinterpret_cast<const char*>(p);
    return {s, strnlen(s, kTextField)};
}

// The extension area's values, when the file ends with a Targa 2.0 footer that points to one.
void ReadExtension(platform::TStream& Stream, int64_t Start, TIOParamsVals& IOParams) {
    const int64_t size = Stream.GetSize();
    IOParams.TGA_Author.clear();
    IOParams.TGA_ImageName.clear();
    IOParams.TGA_Date = TIOTGAParams::Today();
    IOParams.TGA_Background = TRGB{};
    IOParams.TGA_AspectRatio = 1.0;
    IOParams.TGA_Gamma = 2.2;
    if (size - Start < kFooterSize) return;  // too short to hold a footer
    uint8_t footer[kFooterSize];
    Stream.SetPosition(size - kFooterSize);
    if (!ReadExact(Stream, footer, kFooterSize)) return;
    const auto* sig = reinterpret_cast<const char*>(footer + 8);
    if (std::string_view(sig, strnlen(sig, 18)) != kSignature) return;
    const uint32_t offset = IEGetDWord(footer, true);
    if (offset == 0 || Start + offset + kExtensionSize > size) return;
    uint8_t ext[kExtensionSize];
    Stream.SetPosition(Start + offset);
    if (!ReadExact(Stream, ext, kExtensionSize)) return;
    IOParams.TGA_Author = TextField(ext + kExtAuthor);
    IOParams.TGA_ImageName = TextField(ext + kExtJobName);
    int f[6];
    for (int i = 0; i < 6; ++i) f[i] = IEGetWord(ext + kExtDate + 2 * i, true);
    if (f[0] >= 1 && f[0] <= 12 && f[1] >= 1 && f[1] <= 31 && f[2] >= 1 && f[2] <= 2499 && f[3] < 24 && f[4] < 60 &&
        f[5] < 60) {
        if (auto date = platform::TryEncodeDateTime({f[2], f[0], f[1]}, {f[3], f[4], f[5]})) IOParams.TGA_Date = *date;
    }
    IOParams.TGA_Background = TRGB{ext[kExtKeyColour + 3], ext[kExtKeyColour + 2], ext[kExtKeyColour + 1]};
    auto ratio = [&](int at, double& out) {
        const uint16_t n = IEGetWord(ext + at, true), d = IEGetWord(ext + at + 2, true);
        if (n != 0 && d != 0) out = double(n) / d;
    };
    ratio(kExtAspect, IOParams.TGA_AspectRatio);
    ratio(kExtGamma, IOParams.TGA_Gamma);
}

// The pixel data, in plain rows or run-length packets, read from the stream as the rows need it.
class TPixelSource {
public:
    TPixelSource(platform::TStream& Stream, int64_t Length, int Depth, bool Packed)
        : fData(Stream, Length), fBytes(size_t(Depth / 8)), fPacked(Packed) {}

    // The next pixel's bytes; nullptr when the data is used up.
    const uint8_t* Next() {
        if (!fPacked) return Take();
        if (fLeft == 0) {
            const std::optional<uint8_t> h = fData.Byte();
            if (!h) return nullptr;
            fLeft = (*h & 127) + 1;
            fRun = *h >= 128;
            if (fRun) {
                const uint8_t* pixel = Take();
                if (pixel == nullptr) return nullptr;
                std::memcpy(fRunPixel, pixel, fBytes);  // the block it lies in may be read over
            }
        }
        --fLeft;
        return fRun ? fRunPixel : Take();
    }
    // Bytes of a plain 1- or 4-bit row; nullptr when they are not all there.
    const uint8_t* Bytes(size_t Count) { return fData.Take(Count); }

private:
    const uint8_t* Take() { return fData.Take(fBytes); }

    TStreamBlocks fData;
    size_t fBytes;
    bool fPacked;
    int fLeft = 0;  // pixels still due from the current packet
    bool fRun = false;
    uint8_t fRunPixel[4] = {};
};

struct TPalette {
    std::array<TRGB, 256> colours{};
    std::array<uint8_t, 256> alpha{};
    bool hasAlpha = false;
};

// The colour map: the 3-3-2 palette, overwritten by the file's entries. False when an entry size
// cannot be decoded or the entries are not all there.
bool ReadPalette(platform::TStream& Stream, const uint8_t* h, TPalette& Palette, TIOParamsVals& IOParams) {
    for (int i = 0; i < 256; ++i) {
        Palette.colours[size_t(i)] = TRGB{uint8_t((i & 3) * 64 + 60), uint8_t(((i >> 2) & 7) * 32 + 28),
                                          uint8_t((i >> 5) * 32 + 28)};
        Palette.alpha[size_t(i)] = 255;
    }
    const int depth = h[kDepth];
    IOParams.TGA_GrayLevel = false;
    if (h[kColorMapType] == 1) {
        const int first = IEGetWord(h + kFirstEntry, true), length = IEGetWord(h + kMapLength, true);
        const int entrySize = h[kEntrySize];
        if (entrySize != 15 && entrySize != 16 && entrySize != 24 && entrySize != 32) return false;
        const int bytes = (entrySize + 7) / 8;
        std::vector<uint8_t> map(size_t(length) * size_t(bytes));
        if (!ReadExact(Stream, map.data(), int64_t(map.size()))) return false;
        for (int i = 0; i < length; ++i) {
            const int at = first + i;
            if (at > 255) break;  // no palette slot for it
            const uint8_t* e = &map[size_t(i) * size_t(bytes)];
            TRGB& c = Palette.colours[size_t(at)];
            if (bytes == 2) {
                Unpack555(IEGetWord(e, true), c.r, c.g, c.b);
            } else {
                c = TRGB{e[0], e[1], e[2]};
                if (bytes == 4) Palette.alpha[size_t(at)] = e[3], Palette.hasAlpha = true;
            }
        }
        IOParams.SetColorMap({Palette.colours.begin(), Palette.colours.begin() + std::min(length, 256)});
    } else if (depth == 8) {
        for (int i = 0; i < 256; ++i) Palette.colours[size_t(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
        IOParams.TGA_GrayLevel = true;
    } else if (depth == 1) {
        Palette.colours[0] = TRGB{};
        Palette.colours[1] = TRGB{255, 255, 255};
    }
    return true;
}

} // namespace

void ReadTGAStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview, std::unique_ptr<TIEMask>& AlphaChannel, bool IgnoreAlpha) {
    const int64_t start = Stream.GetPosition();
    ReadExtension(Stream, start, IOParams);
    Stream.SetPosition(start);
    uint8_t h[kHeaderSize];
    if (!ReadExact(Stream, h, kHeaderSize)) return Progress.SetAborting();
    IOParams.TGA_XPos = IEGetWord(h + kXOrigin, true);
    IOParams.TGA_YPos = IEGetWord(h + kYOrigin, true);
    const uint8_t type = h[kImageType], depth = h[kDepth];
    if (!ValidImageType(type) || !ValidDepth(depth)) return Progress.SetAborting();

    std::string id(h[kIdLength], '\0');
    if (!ReadExact(Stream, id.data(), int64_t(id.size()))) return Progress.SetAborting();
    // The terminating zero the writer adds is not part of the text (else every save would add one).
    while (!id.empty() && id.back() == '\0') id.pop_back();
    IOParams.TGA_Descriptor = id;

    TPalette palette;
    if (!ReadPalette(Stream, h, palette, IOParams)) return Progress.SetAborting();
    const bool packed = type >= 9;
    const int32_t w = IEGetWord(h + kWidth, true), hgt = IEGetWord(h + kHeight, true);
    IOParams.TGA_Compressed = packed;
    IOParams.Width = IOParams.OriginalWidth = w;
    IOParams.Height = IOParams.OriginalHeight = hgt;
    IOParams.SetDpiX(GlobalSettingsInstance()->DefaultDPIX);
    IOParams.SetDpiY(GlobalSettingsInstance()->DefaultDPIY);
    IOParams.SetDpiUnstated();  // a TGA file has no resolution
    IOParams.SetImageCount(1);
    switch (depth) {
        case 1: IOParams.BitsPerSample = 1, IOParams.SamplesPerPixel = 1; break;
        case 4: IOParams.BitsPerSample = 4, IOParams.SamplesPerPixel = 1; break;
        case 8: IOParams.BitsPerSample = 8, IOParams.SamplesPerPixel = 1; break;
        case 16: IOParams.BitsPerSample = 5, IOParams.SamplesPerPixel = 3; break;
        case 24: IOParams.BitsPerSample = 8, IOParams.SamplesPerPixel = 3; break;
        default: IOParams.BitsPerSample = 8, IOParams.SamplesPerPixel = 4; break;
    }
    // Packed 1- and 4-bit data has no defined layout.
    if (packed && depth < 8) return Progress.SetAborting();
    if (Preview || Bitmap == nullptr) return;
    if (w == 0 || hgt == 0) return Progress.SetAborting();

    // The pixel data, bounded by what the image can need: a plain image exactly its rows, a packed
    // one at most a packet header per pixel.
    const int64_t rowBytes = depth < 8 ? (int64_t(w) * depth + 7) / 8 : int64_t(w) * (depth / 8);
    const int64_t need = packed ? int64_t(hgt) * w * (depth / 8 + 1) : rowBytes * hgt;
    const int64_t avail = Stream.GetSize() - Stream.GetPosition();
    if (!packed && avail < need) return Progress.SetAborting();
    if (packed && int64_t(w) * hgt > avail * 128) return Progress.SetAborting();

    if (!Bitmap->Allocate(w, hgt, depth == 1 ? TIEPixelFormat::ie1g : TIEPixelFormat::ie24RGB))
        return Progress.SetAborting();
    // A 16-bit grey image holds grey and alpha, not a 5-5-5 colour.
    const bool greyAlpha = depth == 16 && (type == 3 || type == 11);
    std::unique_ptr<TIEMask> mask;
    if (!IgnoreAlpha && (depth == 32 || greyAlpha || (h[kColorMapType] == 1 && h[kEntrySize] == 32))) {
        mask = AlphaChannel ? std::move(AlphaChannel) : std::make_unique<TIEMask>();
        mask->AllocateBits(w, hgt, 8);
        mask->Fill(255);
        mask->SetFull(false);
    }
    AlphaChannel.reset();

    const bool topDown = (h[kDescriptor] & 0x20) != 0, mirrored = (h[kDescriptor] & 0x10) != 0;
    // Read as the rows go: a large picture's data is neither held twice nor read before the first row
    // (which asks the stop of this thread's reads, as every row does).
    TPixelSource source(Stream, std::min(need, avail), depth, packed);
    std::vector<uint8_t> rgb(size_t(w) * 3), alpha(size_t(w), 255);
    Progress.per1 = 100.0 / hgt;
    bool complete = true;
    // Rows the data does not reach (a cut file, a stop) are blank, and so is the end of a row cut short.
    TIEUnreadRows unread(*Bitmap, !topDown);
    for (int32_t k = 0; k < hgt && complete && !IEAbortingOrStopAsked(Progress); ++k) {
        const int32_t y = topDown ? k : hgt - 1 - k;
        uint8_t* dst = Bitmap->GetScanLine(y);
        if (depth == 1) {
            const uint8_t* row = source.Bytes(size_t(rowBytes));
            if ((complete = row != nullptr) == false) break;
            std::memcpy(dst, row, size_t(rowBytes));
        } else {
            const uint8_t* row4 = depth == 4 ? source.Bytes(size_t(rowBytes)) : nullptr;
            if (depth == 4 && (complete = row4 != nullptr) == false) break;
            for (int32_t x = 0; x < w; ++x) {
                TRGB c;
                uint8_t a = 255;
                if (depth == 4) {
                    const uint8_t i = (x & 1) == 0 ? row4[x >> 1] >> 4 : row4[x >> 1] & 15;
                    c = palette.colours[i], a = palette.alpha[i];
                } else {
                    const uint8_t* p = source.Next();
                    if (p == nullptr) {
                        complete = false;
                        for (int32_t rest = x; rest < w; ++rest) {
                            const size_t at = size_t(mirrored ? w - 1 - rest : rest);
                            std::memset(&rgb[at * 3], 0, 3);
                            alpha[at] = 255;
                        }
                        break;
                    }
                    switch (depth) {
                        case 8: c = palette.colours[p[0]], a = palette.alpha[p[0]]; break;
                        case 16:
                            if (greyAlpha)  // grey in the low byte, alpha in the high one
                                c = TRGB{p[0], p[0], p[0]}, a = p[1];
                            else
                                Unpack555(IEGetWord(p, true), c.r, c.g, c.b);
                            break;
                        case 24: c = TRGB{p[0], p[1], p[2]}; break;
                        default: c = TRGB{p[0], p[1], p[2]}, a = p[3]; break;
                    }
                }
                const int32_t at = mirrored ? w - 1 - x : x;
                std::memcpy(&rgb[size_t(at) * 3], &c, 3);
                alpha[size_t(at)] = a;
            }
            std::memcpy(dst, rgb.data(), rgb.size());
            if (mask) std::memcpy(mask->GetScanLine(y), alpha.data(), alpha.size());
        }
        unread.Written(k + 1);
        Progress.Report(static_cast<int32_t>(platform::Trunc((k + 1) * Progress.per1)));
    }
    if (!complete) Progress.SetAborting();
    unread.Finish();
    if (mask) {
        mask->SyncRect();
        if (!mask->IsEmpty()) {
            mask->SyncFull();
            AlphaChannel = std::move(mask);
        }
    }
}

bool IsTGA(platform::TStream& Stream) {
    const int64_t pos = Stream.GetPosition();
    uint8_t h[kHeaderSize];
    const bool got = ReadExact(Stream, h, kHeaderSize);
    Stream.SetPosition(pos);
    return got && ValidImageType(h[kImageType]) && ValidDepth(h[kDepth]) && h[kColorMapType] <= 1 &&
           IEGetWord(h + kWidth, true) != 0 && IEGetWord(h + kHeight, true) != 0;
}

} // namespace imaging
