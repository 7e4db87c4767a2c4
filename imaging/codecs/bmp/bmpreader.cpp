// The BMP reader: the file header, one of the information headers (OS/2 1.x core, Windows 3, OS/2
// 2.x and the longer Windows ones, read by their first 64 bytes), the palette or bit-field masks,
// then the rows, uncompressed or run-length coded.
//
// Every size comes from the file: the headers, palette and pixel data are checked against what the
// stream holds before anything is allocated, so a damaged file is refused instead of read past.
#include "imaging/codecs/bmp/iebmp.h"

#include "imaging/codecs/bmp/bmprle.h"
#include "imaging/codecs/streambytes.h"
#include "imaging/codecs/unreadrows.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/iecoloradjust.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr uint16_t kBM = 0x4D42;
// A run-length image may cover at most this many pixels per byte of code: far above what real
// files need (a delta code moves at most 65025 pixels in 4 bytes), it keeps a few bytes from
// asking for a gigantic bitmap.
constexpr int64_t kRlePixelsPerByte = 65536;

// A bit-field mask: where the channel's bits are and how many there are.
struct TChannelMask {
    uint32_t Mask = 0;
    int Shift = 0;
    int Width = 0;
    explicit TChannelMask(uint32_t m = 0)
        : Mask(m), Shift(m == 0 ? 0 : std::countr_zero(m)), Width(IEBitMaskWidth(m)) {}
    // The channel as 8 bits: a narrower channel repeats its bits below itself, so that its largest
    // value becomes 255; a wider one is rounded from its top 16 bits.
    uint8_t Extract(uint32_t v) const {
        if (Width == 0) return 0;
        const uint64_t c = ((v & Mask) >> Shift) & ((uint64_t{1} << Width) - 1);
        if (Width > 8) {
            const uint64_t v16 = Width <= 16 ? c << (16 - Width) : c >> (Width - 16);
            return static_cast<uint8_t>((v16 + 128) / 257);
        }
        uint32_t wide = 0;
        int bits = 0;
        for (; bits < 8; bits += Width) wide = wide << Width | static_cast<uint32_t>(c);
        return static_cast<uint8_t>(wide >> (bits - 8));
    }
};

// What the headers say, in the form the row decoding needs.
struct TBmpInfo {
    int64_t Start = 0;
    int32_t Width = 0, Height = 0;
    bool TopDown = false;
    int32_t BitCount = 0;
    uint32_t Compression = 0;
    int64_t DataLength = 0;
    uint32_t Masks[4] = {};  // red, green, blue, alpha
    bool MasksGiven = false;
    bool AlphaMaskGiven = false;  // the header is long enough to hold Masks[3]
    std::vector<TRGB> Palette;
    // An embedded colour profile (version 5 header): where it starts in the stream, and its length.
    int64_t ProfileAt = 0;
    uint32_t ProfileSize = 0;
};

// The colour-space type of a version 5 header whose profile lies in the file.
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

// The compressions the reader decodes for each bit count; anything else is refused.
bool Decodable(int32_t Bits, uint32_t Compression) {
    switch (Bits) {
        case 1:
        case 24: return Compression == 0;
        case 4: return Compression == 0 || Compression == 2;
        case 8: return Compression == 0 || Compression == 1;
        case 16:
        case 32: return Compression == 0 || Compression == 3;
        default: return false;
    }
}

bool ReadExact(platform::TStream& Stream, void* Buffer, int64_t Count) { return Stream.Read(Buffer, Count) == Count; }

// 0 for a density of less than half a dot per inch.
int32_t DpiFromPelsPerMeter(int32_t Pels) { return platform::RoundHalfEven32(Pels / 100.0L * 2.54L); }

// The colour of a palette index; indices the palette does not hold are black.
TRGB PaletteColor(const std::vector<TRGB>& Palette, uint32_t Index) {
    return Index < Palette.size() ? Palette[Index] : TRGB{};
}

bool IsBlackWhite(const std::vector<TRGB>& Palette) {
    const TRGB black{}, white{255, 255, 255};
    return Palette.size() == 2 &&
           ((Palette[0] == black && Palette[1] == white) || (Palette[0] == white && Palette[1] == black));
}

// Reports the row percentage when it changed.
class TRowProgress {
public:
    TRowProgress(TProgressRec& Progress, int32_t Height) : fProgress(Progress) { fProgress.per1 = 100.0 / Height; }
    void Before(int64_t Row) {
        const auto per = static_cast<int32_t>(platform::Trunc(Row * fProgress.per1));
        if (per != fLast) fProgress.Report(per);
        fLast = per;
    }

private:
    TProgressRec& fProgress;
    int32_t fLast = -1;
};

// Turns file rows into bitmap rows; the row of file row k depends on the row order.
class TRowDecoder {
public:
    TRowDecoder(const TBmpInfo& Info, TIEBitmap& Bitmap, TIEMask* Alpha)
        : fInfo(Info), fBitmap(Bitmap), fAlpha(Alpha), fNative(Bitmap.GetPixelFormat() != TIEPixelFormat::ie24RGB) {
        for (int i = 0; i < 4; ++i) fMasks[i] = TChannelMask(Info.Masks[i]);
        fGrey16 = std::any_of(std::begin(Info.Masks), std::begin(Info.Masks) + 3, [](uint32_t m) { return m == 0xFFFFFFFF; });
        // The fourth byte is alpha unless the header names another alpha mask (none: opaque).
        const bool standard32 = Info.Masks[0] == 0xFF0000 && Info.Masks[1] == 0xFF00 && Info.Masks[2] == 0xFF &&
                                (!Info.AlphaMaskGiven || Info.Masks[3] == 0xFF000000);
        fMasked32 = Info.BitCount == 32 && Info.MasksGiven && !standard32;
    }

    int32_t BitmapRow(int32_t FileRow) const { return fInfo.TopDown ? FileRow : fInfo.Height - 1 - FileRow; }

    // One uncompressed file row.
    void Row(int32_t FileRow, const uint8_t* Src) {
        const int32_t y = BitmapRow(FileRow);
        uint8_t* dst = fBitmap.GetScanLine(y);
        const int32_t w = fInfo.Width;
        switch (fInfo.BitCount) {
            case 1:
                if (fNative)
                    std::memcpy(dst, Src, (size_t(w) + 7) / 8);
                else
                    for (int32_t x = 0; x < w; ++x) Put(dst, x, (Src[x >> 3] >> (7 - (x & 7))) & 1);
                break;
            case 4:
                for (int32_t x = 0; x < w; ++x) Put(dst, x, (x & 1) == 0 ? Src[x >> 1] >> 4 : Src[x >> 1] & 15);
                break;
            case 8:
                if (fNative)
                    std::memcpy(dst, Src, size_t(w));
                else
                    for (int32_t x = 0; x < w; ++x) Put(dst, x, Src[x]);
                break;
            case 16:
                for (int32_t x = 0; x < w; ++x) {
                    const uint16_t v = IEGetWord(Src + 2 * x, true);
                    if (fGrey16 && fNative) {
                        IEStoreAt<uint16_t>(dst, x, v);
                    } else if (fGrey16) {
                        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = uint8_t(v >> 8);
                    } else {
                        dst[3 * x] = fMasks[2].Extract(v);
                        dst[3 * x + 1] = fMasks[1].Extract(v);
                        dst[3 * x + 2] = fMasks[0].Extract(v);
                    }
                }
                break;
            case 24: std::memcpy(dst, Src, size_t(w) * 3); break;
            case 32: Row32(y, dst, Src); break;
            default: break;
        }
    }

    // One run-length row of indices.
    void IndexRow(int32_t FileRow, const uint8_t* Indices) {
        uint8_t* dst = fBitmap.GetScanLine(BitmapRow(FileRow));
        for (int32_t x = 0; x < fInfo.Width; ++x) Put(dst, x, Indices[x]);
    }
    // File rows From..To-1 every pixel index 0, what the rows a run-length code never reaches show;
    // each row is reported and asks the stop before it is written (false when a stop was asked).
    bool ClearRows(int32_t From, int32_t To, TProgressRec& Progress, TRowProgress& Rows, TIEUnreadRows& Unread) {
        if (From >= To) return true;
        const std::vector<uint8_t> zeros(static_cast<size_t>(fInfo.Width));
        for (int32_t k = From; k < To; ++k) {
            Rows.Before(k);
            if (IEAbortingOrStopAsked(Progress)) return false;
            IndexRow(k, zeros.data());
            Unread.Written(k + 1);
        }
        return true;
    }

    // The alpha mask says something: some pixel was neither transparent nor opaque, or both were met.
    bool AlphaUsable() const { return fAnyAlpha && !fAllOpaque; }

private:
    // A palette index at x: kept as it is in a native row, else its colour.
    void Put(uint8_t* dst, int32_t x, uint32_t Index) {
        if (fNative) {
            if (fInfo.BitCount == 1) {
                const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
                dst[x >> 3] = Index != 0 ? uint8_t(dst[x >> 3] | bit) : uint8_t(dst[x >> 3] & ~bit);
            } else {
                dst[x] = static_cast<uint8_t>(Index);
            }
            return;
        }
        const TRGB c = PaletteColor(fInfo.Palette, Index);
        std::memcpy(dst + 3 * size_t(x), &c, 3);
    }

    void Row32(int32_t y, uint8_t* dst, const uint8_t* Src) {
        uint8_t* alpha = fAlpha != nullptr ? fAlpha->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < fInfo.Width; ++x) {
            const uint8_t* p = Src + 4 * size_t(x);
            uint8_t a;
            if (fMasked32) {
                const uint32_t v = IEGetDWord(p, true);
                dst[3 * x] = fMasks[2].Extract(v);
                dst[3 * x + 1] = fMasks[1].Extract(v);
                dst[3 * x + 2] = fMasks[0].Extract(v);
                a = fMasks[3].Width > 0 ? fMasks[3].Extract(v) : 255;
            } else {
                std::memcpy(dst + 3 * size_t(x), p, 3);
                a = p[3];
            }
            if (alpha == nullptr) continue;
            alpha[x] = a;
            fAnyAlpha = fAnyAlpha || a != 0;
            fAllOpaque = fAllOpaque && a == 255;
        }
    }

    const TBmpInfo& fInfo;
    TIEBitmap& fBitmap;
    TIEMask* fAlpha;
    bool fNative;
    TChannelMask fMasks[4];
    bool fGrey16 = false;
    bool fMasked32 = false;
    bool fAnyAlpha = false, fAllOpaque = true;
};

// Reads the information header, the masks and the palette into Info and the parameters. False:
// the headers are damaged or not of a kind the reader knows.
bool ReadHeaders(platform::TStream& Stream, TIOParamsVals& IOParams, TBmpInfo& Info) {
    const int64_t size = Stream.GetSize();
    uint8_t sizeField[4];
    if (!ReadExact(Stream, sizeField, 4)) return false;
    const uint32_t headerSize = IEGetDWord(sizeField, true);
    Stream.Seek(-4, platform::TSeekOrigin::soCurrent);
    const int64_t headerStart = Stream.GetPosition();
    IOParams.FreeColorMap();
    const TIERovodErGlobalSettings& settings = *GlobalSettingsInstance();

    if (headerSize == 12) {
        uint8_t h[12];
        if (!ReadExact(Stream, h, 12)) return false;
        IOParams.BMP_Version = TIOBMPVersion::ioBMP_BMOS2V1;
        Info.Width = IEGetWord(h + 4, true);
        Info.Height = IEGetWord(h + 6, true);
        Info.BitCount = IEGetWord(h + 10, true);
        IOParams.SetDpiX(settings.DefaultDPIX);
        IOParams.SetDpiY(settings.DefaultDPIY);
        IOParams.SetDpiUnstated();  // the OS/2 1.x header has no resolution
        if (Info.BitCount >= 1 && Info.BitCount <= 8) {
            const int32_t n = 1 << Info.BitCount;
            Info.Palette.resize(size_t(n));
            if (!ReadExact(Stream, Info.Palette.data(), 3 * n)) return false;
        }
    } else {
        // Shorter than the OS/2 2.x minimum (size, width, height, planes, bit count) or longer than
        // the file: not a header.
        if (headerSize < 16 || headerSize > size - Stream.GetPosition()) return false;
        uint8_t h[124] = {};
        if (!ReadExact(Stream, h, std::min<int64_t>(124, headerSize))) return false;
        if (headerSize > 124) Stream.Seek(headerSize - 124, platform::TSeekOrigin::soCurrent);
        // The profile's place counts from the start of the information header.
        if (headerSize >= 124 && IEGetDWord(h + 56, true) == kProfileEmbedded) {
            Info.ProfileAt = headerStart + IEGetDWord(h + 112, true);
            Info.ProfileSize = IEGetDWord(h + 116, true);
        }
        IOParams.BMP_Version = headerSize == 64   ? TIOBMPVersion::ioBMP_BMOS2V2
                               : headerSize == 40 ? TIOBMPVersion::ioBMP_BM3
                                                  : TIOBMPVersion::ioBMP_BM;
        Info.Width = static_cast<int32_t>(IEGetDWord(h + 4, true));
        const auto height = static_cast<int32_t>(IEGetDWord(h + 8, true));
        if (Info.Width < 0 || height == INT_MIN) return false;
        Info.TopDown = height < 0;
        Info.Height = Info.TopDown ? -height : height;
        Info.BitCount = IEGetWord(h + 14, true);
        Info.Compression = IEGetDWord(h + 16, true);
        Info.DataLength = IEGetDWord(h + 20, true);
        const auto pelsX = static_cast<int32_t>(IEGetDWord(h + 24, true)), pelsY = static_cast<int32_t>(IEGetDWord(h + 28, true));
        const int32_t dpiX = DpiFromPelsPerMeter(pelsX), dpiY = DpiFromPelsPerMeter(pelsY);
        // An axis of no density, or of less than half a dot per inch, states nothing the record can
        // hold: neither axis is stated then (the other alone would make up an aspect ratio).
        IOParams.SetDpiX(dpiX != 0 && dpiY != 0 ? dpiX : settings.DefaultDPIX);
        IOParams.SetDpiY(dpiX != 0 && dpiY != 0 ? dpiY : settings.DefaultDPIY);
        if (dpiX == 0 || dpiY == 0) IOParams.SetDpiUnstated();
        uint32_t colors = IEGetDWord(h + 32, true);
        if (colors > 256) colors = 0;
        if (colors == 0 && Info.BitCount >= 1 && Info.BitCount <= 8) colors = 1u << Info.BitCount;
        if (Info.Compression == 3) {
            Info.MasksGiven = true;
            if (headerSize >= 52) {
                for (int i = 0; i < 3; ++i) Info.Masks[i] = IEGetDWord(h + 40 + 4 * i, true);
                if (headerSize >= 56) Info.Masks[3] = IEGetDWord(h + 52, true), Info.AlphaMaskGiven = true;
            } else {
                uint8_t m[12];
                if (!ReadExact(Stream, m, 12)) return false;
                for (int i = 0; i < 3; ++i) Info.Masks[i] = IEGetDWord(m + 4 * i, true);
            }
        } else if (Info.BitCount == 16) {
            Info.Masks[0] = 0x7C00, Info.Masks[1] = 0x03E0, Info.Masks[2] = 0x001F;
        }
        if (colors != 0 && Info.BitCount <= 8) {
            std::vector<uint8_t> quads(size_t(colors) * 4);
            if (!ReadExact(Stream, quads.data(), int64_t(quads.size()))) return false;
            Info.Palette.resize(colors);
            for (uint32_t i = 0; i < colors; ++i) std::memcpy(&Info.Palette[i], &quads[4 * size_t(i)], 3);
        }
    }
    IOParams.SetColorMap(Info.Palette);

    IOParams.Width = IOParams.OriginalWidth = Info.Width;
    IOParams.Height = IOParams.OriginalHeight = Info.Height;
    IOParams.SetImageCount(1);
    switch (Info.Compression) {
        case 0:
        case 3: IOParams.BMP_Compression = TIOBMPCompression::ioBMP_UNCOMPRESSED; break;
        case 1:
        case 2: IOParams.BMP_Compression = TIOBMPCompression::ioBMP_RLE; break;
        default: break;
    }
    switch (Info.BitCount) {
        case 1:
        case 4:
        case 8: IOParams.BitsPerSample = Info.BitCount, IOParams.SamplesPerPixel = 1; break;
        case 16: IOParams.BitsPerSample = 5, IOParams.SamplesPerPixel = 3; break;
        case 24: IOParams.BitsPerSample = 8, IOParams.SamplesPerPixel = 3; break;
        case 32: IOParams.BitsPerSample = 8, IOParams.SamplesPerPixel = 4; break;
        default: break;
    }
    return true;
}

TIEPixelFormat PixelFormatOf(const TBmpInfo& Info, bool Native) {
    switch (Info.BitCount) {
        case 1: return Native || IsBlackWhite(Info.Palette) ? TIEPixelFormat::ie1g : TIEPixelFormat::ie24RGB;
        case 4:
        case 8: return Native ? TIEPixelFormat::ie8p : TIEPixelFormat::ie24RGB;
        case 16: {
            // Only grey samples fit a 16-bit grey bitmap; mask-coded colours always become 24-bit.
            const bool grey = std::any_of(Info.Masks, Info.Masks + 3, [](uint32_t m) { return m == 0xFFFFFFFF; });
            return Native && grey ? TIEPixelFormat::ie16g : TIEPixelFormat::ie24RGB;
        }
        default: return TIEPixelFormat::ie24RGB;
    }
}

// The uncompressed rows; false when the stream ends early.
bool ReadRows(platform::TStream& Stream, const TBmpInfo& Info, TRowDecoder& Decoder, TProgressRec& Progress,
              TIEUnreadRows& Unread) {
    const int64_t rowLen = IERowLength(Info.Width, Info.BitCount, 32);
    std::vector<uint8_t> row(static_cast<size_t>(rowLen));
    TRowProgress progress(Progress, Info.Height);
    for (int32_t k = 0; k < Info.Height; ++k) {
        progress.Before(k);
        if (IEAbortingOrStopAsked(Progress)) return true;
        // The last row may lack its padding.
        const int64_t got = Stream.Read(row.data(), rowLen);
        if (got < rowLen && (k < Info.Height - 1 || got < (int64_t(Info.Width) * Info.BitCount + 7) / 8)) return false;
        Decoder.Row(k, row.data());
        Unread.Written(k + 1);
    }
    return true;
}

// The embedded profile into the parameters: the rows are delivered unconverted, so a copy keeps it
// to mean the same colours. One that does not lie whole within the stream is left out. The stream's
// position stays.
void ReadProfile(platform::TStream& Stream, const TBmpInfo& Info, TIOParamsVals& IOParams) {
    if (Info.ProfileSize == 0 || Info.ProfileSize > INT32_MAX || Info.ProfileAt < 0 ||
        Info.ProfileAt > Stream.GetSize() - int64_t(Info.ProfileSize))
        return;
    const int64_t position = Stream.GetPosition();
    std::vector<uint8_t> profile(Info.ProfileSize);
    Stream.SetPosition(Info.ProfileAt);
    if (ReadExact(Stream, profile.data(), int64_t(profile.size())))
        IOParams.InputICCProfile()->LoadFromBuffer(profile.data(), int32_t(profile.size()));
    Stream.SetPosition(position);
}

} // namespace

void ReadBMPStream(platform::TStream& Stream, TIEBitmap* Bitmap, int64_t BlockDim, TIOParamsVals& IOParams,
                   TProgressRec& Progress, bool Preview, bool NoFileHeader, std::unique_ptr<TIEMask>& AlphaMask,
                   bool IgnoreAlpha) {
    TBmpInfo info;
    info.Start = Stream.GetPosition();
    const int64_t streamSize = Stream.GetSize();
    uint16_t type = kBM;
    int64_t fileSize = streamSize, dataOffset = 0;
    if (!NoFileHeader && !IOParams.IsResource) {
        uint8_t fh[14];
        if (!ReadExact(Stream, fh, 14)) return Progress.SetAborting();
        type = IEGetWord(fh, true);
        fileSize = IEGetDWord(fh + 2, true);
        dataOffset = IEGetDWord(fh + 10, true);
    }
    if (fileSize > 0 && BlockDim < 1) BlockDim = fileSize;
    if (type != kBM) return Progress.SetAborting();
    if (!ReadHeaders(Stream, IOParams, info)) return Progress.SetAborting();
    if (!Decodable(info.BitCount, info.Compression)) return Progress.SetAborting();
    ReadProfile(Stream, info, IOParams);

    if (dataOffset > 0) {
        if (info.Start + dataOffset > streamSize) return Progress.SetAborting();
        Stream.SetPosition(info.Start + dataOffset);
    }
    const int64_t dataStart = Stream.GetPosition();
    if (BlockDim >= 1) info.DataLength = BlockDim - (dataStart - info.Start);
    info.DataLength = std::clamp<int64_t>(info.DataLength, 0, streamSize - dataStart);

    if (Preview || Bitmap == nullptr) return;
    // A picture without rows or columns has nothing to show: the parameters are read, the load fails.
    if (info.Width == 0 || info.Height == 0) return Progress.SetAborting();

    const bool rle = info.Compression == 1 || info.Compression == 2;
    const int64_t pixels = int64_t(info.Width) * info.Height;
    if (rle) {
        if (pixels / kRlePixelsPerByte > info.DataLength) return Progress.SetAborting();
    } else {
        const int64_t rowLen = IERowLength(info.Width, info.BitCount, 32);
        const int64_t lastRow = (int64_t(info.Width) * info.BitCount + 7) / 8;
        // Every row but the last whole, and the last one's pixels (a negative remainder would divide to 0).
        const int64_t room = streamSize - dataStart - lastRow;
        if (room < 0 || (int64_t(info.Height) - 1) > room / rowLen) return Progress.SetAborting();
    }
    if (!Bitmap->Allocate(info.Width, info.Height, PixelFormatOf(info, IOParams.IsNativePixelFormat)))
        return Progress.SetAborting();
    if (Bitmap->GetPixelFormat() == TIEPixelFormat::ie8p) {
        for (size_t i = 0; i < info.Palette.size() && i < 256; ++i) Bitmap->SetPalette(int32_t(i), info.Palette[i]);
        Bitmap->SetPaletteUsed(info.BitCount == 4 ? 16 : 256);
    }

    std::unique_ptr<TIEMask> alpha;
    if (info.BitCount == 32 && !IgnoreAlpha) {
        alpha = AlphaMask ? std::move(AlphaMask) : std::make_unique<TIEMask>();
        alpha->AllocateBits(info.Width, info.Height, 8);
        alpha->Fill(255);
    }
    AlphaMask.reset();
    TRowDecoder decoder(info, *Bitmap, alpha.get());

    bool complete = true;
    // Rows a stop or a short stream leaves unread are blank.
    TIEUnreadRows unread(*Bitmap, !info.TopDown);
    if (rle) {
        const TStreamBytes data = IEReadStreamBytes(Stream, info.DataLength);
        complete = data.Size > 0 && static_cast<int64_t>(data.Size) == info.DataLength;
        // Rows are written once, in file order, as the code reaches them: those it never reaches
        // (after its end) are cleared after it, a stop leaves the rest to `unread`. The picture is
        // gone over once, reporting as it goes.
        TRowProgress progress(Progress, info.Height);
        int32_t rows = 0;  // file rows written
        IEDecodeBmpRle(data.View(), info.BitCount, info.Width, info.Height,
                       [&](int32_t FileRow, const uint8_t* Indices) {
                           if (!decoder.ClearRows(rows, FileRow, Progress, progress, unread)) return false;
                           progress.Before(FileRow);
                           if (IEAbortingOrStopAsked(Progress)) return false;
                           decoder.IndexRow(FileRow, Indices);
                           unread.Written(rows = FileRow + 1);
                           return true;
                       });
        if (!Progress.IsAborting()) decoder.ClearRows(rows, info.Height, Progress, progress, unread);
    } else {
        complete = ReadRows(Stream, info, decoder, Progress, unread);
    }
    if (!complete) Progress.SetAborting();

    // A white-on-black palette: bit 1 is always white in the bitmap.
    if (info.BitCount == 1 && Bitmap->GetPixelFormat() == TIEPixelFormat::ie1g && info.Palette.size() == 2 &&
        info.Palette[0] == TRGB{255, 255, 255} && info.Palette[1] == TRGB{})
        IEInvertBitmapBits(Bitmap);
    unread.Finish();
    if (alpha && decoder.AlphaUsable()) {
        alpha->SyncFull();
        AlphaMask = std::move(alpha);
    }
}

bool IsBMP(platform::TStream& Stream) {
    const int64_t pos = Stream.GetPosition();
    uint8_t h[18] = {};
    const bool got = Stream.Read(h, 18) == 18;
    Stream.SetPosition(pos);
    if (!got || IEGetWord(h, true) != kBM) return false;
    const uint32_t headerSize = IEGetDWord(h + 14, true);
    return headerSize == 12 || (headerSize >= 16 && headerSize <= 1024);
}

} // namespace imaging
