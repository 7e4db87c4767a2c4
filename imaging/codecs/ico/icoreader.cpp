// The icon and cursor readers: the directory, then the chosen entry's information header, palette,
// colour (XOR) rows and transparency (AND) rows, all bottom-up.
#include "imaging/codecs/ico/ieico.h"

#include "imaging/codecs/bmp/iebmp.h"
#include "imaging/codecs/ico/icoreadsession.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/unreadrows.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A side of a directory entry in pixels: 0 stands for 256, the largest the format has.
uint32_t EntrySide(uint8_t Side) { return Side == 0 ? 256 : Side; }

bool ReadExact(platform::TStream& Stream, void* Buffer, int64_t Count) { return Stream.Read(Buffer, Count) == Count; }

using TEntry = TICOReadSession::TEntry;

// The directory of the icon (Type 1) or cursor (2) file whose header stands at the stream's
// position: the one Session recorded for that file, or read (and recorded in Session). Nil when the
// header and directory are not all there or the type differs. The stream is left anywhere.
const std::vector<TEntry>* Directory(platform::TStream& Stream, uint16_t Type, TICOReadSession* Session,
                                     std::vector<TEntry>& Own) {
    const int64_t start = Stream.GetPosition(), size = Stream.GetSize();
    uint8_t h[6];
    if (!ReadExact(Stream, h, 6) || IEGetWord(h, true) != 0 || IEGetWord(h + 2, true) != Type) return nullptr;
    const uint16_t count = IEGetWord(h + 4, true);
    if (count == 0) return nullptr;
    if (Session != nullptr)
        if (const std::vector<TEntry>* recorded = Session->DirectoryOf(size, start, Type, count)) return recorded;
    std::vector<uint8_t> dir(size_t(count) * 16);
    if (!ReadExact(Stream, dir.data(), int64_t(dir.size()))) return nullptr;
    Own.clear();
    Own.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &dir[size_t(i) * 16];
        Own.push_back({e[0], e[1], e[2], IEGetWord(e + 4, true), IEGetWord(e + 6, true), IEGetDWord(e + 8, true),
                       IEGetDWord(e + 12, true)});
    }
    return Session != nullptr ? &Session->SetDirectory(size, start, Type, std::move(Own)) : &Own;
}

// The image part of an entry that is a device-independent bitmap.
struct TDibReader {
    TIOParamsVals& params;
    TProgressRec& progress;
    TRGB background;
    bool cursor;
    bool check256 = false;  // refuse a 256 x 256 image that holds only a small icon in its top rows

    void Read(platform::TStream& Stream, TIEBitmap* Bitmap, const TEntry& Entry, const uint8_t* h, bool Preview,
              std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
        const TIERovodErGlobalSettings& settings = *GlobalSettingsInstance();
        // An icon's bitmap header has no resolution of meaning: its fields are zero or whatever the
        // drawing program left there.
        params.SetDpiX(settings.DefaultDPIX);
        params.SetDpiY(settings.DefaultDPIY);
        params.SetDpiUnstated();
        int32_t bits = IEGetWord(h + 14, true);
        if (bits == 0) bits = Entry.BitCount;
        if (bits == 0) {
            if (Entry.Colours == 0) return progress.SetAborting();
            bits = IECeilLog2(Entry.Colours);
        }
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return progress.SetAborting();
        params.BitsPerSample = bits > 8 ? 8 : bits;
        params.SamplesPerPixel = bits == 32 ? 4 : bits > 8 ? 3 : 1;
        const int32_t headerW = int32_t(IEGetDWord(h + 4, true)), headerH = int32_t(IEGetDWord(h + 8, true)) / 2;
        int32_t w = cursor ? (Entry.Width != 0 ? Entry.Width : 256) : (Entry.Width != 0 ? Entry.Width : headerW);
        int32_t hgt = cursor ? (Entry.Height != 0 ? Entry.Height : 256) : (Entry.Height != 0 ? Entry.Height : headerH);
        // A directory that disagrees with the bitmap's own header (in either side) gives way to it.
        if (!cursor && (w != headerW || hgt != headerH) && headerW > 0 && headerW < 2048 && headerH > 0 && headerH < 2048)
            w = headerW, hgt = headerH;
        int32_t colours = bits <= 8 ? 1 << bits : 0;
        if (cursor && bits <= 8 && Entry.Colours != 0) colours = std::min<int32_t>(Entry.Colours == 255 ? 256 : Entry.Colours, 1 << bits);
        // An icon's colour table holds the entries its header says it uses (drawing programs write
        // 8-bit icons of 16 or 32 colours so): reading 2^bits of them would take the pixels for colours.
        const uint32_t used = IEGetDWord(h + 32, true);
        if (!cursor && bits <= 8 && used > 0 && used < uint32_t(colours)) colours = int32_t(used);
        std::vector<TRGB> palette(static_cast<size_t>(colours));
        for (TRGB& c : palette) {
            uint8_t q[4];
            if (!ReadExact(Stream, q, 4)) return progress.SetAborting();
            c = TRGB{q[0], q[1], q[2]};
        }
        params.SetColorMap(palette);
        params.Width = params.OriginalWidth = w;
        params.Height = params.OriginalHeight = hgt;
        if (Preview || Bitmap == nullptr) return;
        if (w < 1 || hgt < 1) return progress.SetAborting();

        const int64_t rowLen = IERowLength(w, bits, 32), andLen = IERowLength(w, 1, 32);
        const int64_t remaining = Stream.GetSize() - Stream.GetPosition();
        if (rowLen > remaining / hgt) return progress.SetAborting();  // also keeps the products below in range
        const bool andRows = rowLen * hgt + andLen * hgt <= remaining;
        if (bits <= 8 && !andRows) return progress.SetAborting();
        const bool native = !cursor && params.IsNativePixelFormat;
        // A two-colour palette of black and white (either way round) fits a 1-bit bitmap.
        const TRGB black{}, white{255, 255, 255};
        const bool whiteFirst = palette.size() == 2 && palette[0] == white && palette[1] == black;
        const bool blackWhite = whiteFirst || (palette.size() == 2 && palette[0] == black && palette[1] == white);
        // Other two-colour palettes give colours, except in the file's own format (bits as they are).
        TIEPixelFormat format = native && bits <= 8 ? TIEPixelFormat::ie8p : TIEPixelFormat::ie24RGB;
        if (bits == 1) format = blackWhite || native ? TIEPixelFormat::ie1g : TIEPixelFormat::ie24RGB;
        if (!Bitmap->Allocate(w, hgt, format)) return progress.SetAborting();
        if (format == TIEPixelFormat::ie8p) {
            for (size_t i = 0; i < palette.size(); ++i) Bitmap->SetPalette(int32_t(i), palette[i]);
            Bitmap->SetPaletteUsed(colours);
        }
        std::vector<uint8_t> xorRows(static_cast<size_t>(rowLen * hgt)), andBits(static_cast<size_t>(andLen * hgt));
        ReadExact(Stream, xorRows.data(), int64_t(xorRows.size()));
        if (andRows) ReadExact(Stream, andBits.data(), int64_t(andBits.size()));

        std::unique_ptr<TIEMask> mask;
        if (!IgnoreAlpha) {
            mask = AlphaMask ? std::move(AlphaMask) : std::make_unique<TIEMask>();
            mask->AllocateBits(w, hgt, 8);
            mask->Fill(255);
        }
        AlphaMask.reset();
        if (check256 && bits == 32 && hgt == 256) RefuseSmallIconIn256(xorRows, rowLen, hgt);
        // With real alpha in a 32-bit entry the AND rows say nothing.
        bool useAnd = andRows;
        if (bits == 32) {
            useAnd = andRows;
            for (size_t i = 3; i < xorRows.size() && useAnd; i += 4) useAnd = xorRows[i] == 0;
        }
        progress.per1 = 100.0 / hgt;
        TIEUnreadRows unread(*Bitmap, true);  // rows after a stop are blank
        for (int32_t k = 0; k < hgt; ++k) {
            // An entry whose header states its size may be a large picture: each row asks the stop
            // of this thread's reads.
            if (IEAbortingOrStopAsked(progress)) return;
            unread.Written(k);
            const int32_t y = hgt - 1 - k;
            const uint8_t* src = &xorRows[size_t(k * rowLen)];
            const uint8_t* andRow = &andBits[size_t(k * andLen)];
            uint8_t* dst = Bitmap->GetScanLine(y);
            uint8_t* alpha = mask ? mask->GetScanLine(y) : nullptr;
            for (int32_t x = 0; x < w; ++x) {
                const bool transparent = useAnd && ((andRow[x >> 3] >> (7 - (x & 7))) & 1) != 0;
                uint8_t a = transparent ? 0 : 255;
                if (bits == 1) {
                    const bool bit = (((src[x >> 3] >> (7 - (x & 7))) & 1) != 0) != whiteFirst;  // true: white
                    if (format == TIEPixelFormat::ie1g) {
                        // Transparent pixels show the background, inverted where the colour bit is set.
                        const bool white = transparent ? ((background == TRGB{255, 255, 255}) != bit) : bit;
                        const auto m = uint8_t(0x80 >> (x & 7));
                        dst[x >> 3] = white ? uint8_t(dst[x >> 3] | m) : uint8_t(dst[x >> 3] & ~m);
                    } else {
                        const bool index = ((src[x >> 3] >> (7 - (x & 7))) & 1) != 0;
                        const TRGB c = transparent ? background : index < palette.size() ? palette[index] : TRGB{};
                        std::memcpy(dst + 3 * x, &c, 3);
                    }
                } else if (bits <= 8) {
                    const uint8_t i = bits == 8 ? src[x] : (x & 1) == 0 ? src[x >> 1] >> 4 : src[x >> 1] & 15;
                    if (format == TIEPixelFormat::ie8p) {
                        dst[x] = i;
                    } else {
                        // An index the palette does not hold is black.
                        const TRGB c = transparent ? background : i < palette.size() ? palette[i] : TRGB{};
                        std::memcpy(dst + 3 * x, &c, 3);
                    }
                } else if (bits == 24) {
                    std::memcpy(dst + 3 * x, src + 3 * x, 3);
                } else {
                    std::memcpy(dst + 3 * x, src + 4 * x, 3);
                    if (!useAnd) a = src[4 * x + 3];
                }
                if (alpha != nullptr) alpha[x] = a;
            }
            progress.Report(static_cast<int32_t>(platform::Trunc((k + 1) * progress.per1)));
        }
        unread.Written(hgt);
        if (!mask) return;
        mask->SyncFull();
        if (!mask->GetFull() || cursor) AlphaMask = std::move(mask);
    }

    // The first visible pixel in file order (bottom-up) lies above row 66 from the top: rows 66 to
    // 255 are all transparent.
    static void RefuseSmallIconIn256(const std::vector<uint8_t>& Rows, int64_t RowLen, int32_t Height) {
        for (int32_t k = 0; k < Height; ++k) {
            const uint8_t* row = &Rows[size_t(k * RowLen)];
            for (int64_t i = 3; i < RowLen; i += 4) {
                if (row[i] == 0) continue;
                if (Height - 1 - k < 66) throw EIEException("Not valid 256x256 Icon");
                return;
            }
        }
    }
};

} // namespace

void ReadICOStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                   TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha, bool Check256) {
    const int64_t start = Stream.GetPosition();
    uint8_t sig[2] = {};
    if (Stream.Read(sig, 2) == 2 && sig[0] == 'B' && sig[1] == 'M') {
        Stream.SetPosition(start);
        return ReadBMPStream(Stream, Bitmap, Stream.GetSize() - start, IOParams, Progress, Preview, false, AlphaMask,
                             IgnoreAlpha);
    }
    Stream.SetPosition(start);
    std::vector<TEntry> own;
    const std::vector<TEntry>* directory = Directory(Stream, 1, IOParams.ICO_ReadSession.get(), own);
    if (directory == nullptr) return Progress.SetAborting();
    const std::vector<TEntry>& entries = *directory;
    const int32_t index = IOParams.ICO_ImageIndex();
    if (index < 0 || index >= int32_t(entries.size())) return Progress.SetAborting();
    IOParams.SetImageCount(int32_t(entries.size()));
    IOParams.ICO_Sizes.fill(TSize{});
    IOParams.ICO_BitCount.fill(0);
    bool smallEntry = false;
    for (size_t i = 0; i < entries.size() && i < 16; ++i) {
        const TEntry& e = entries[i];
        smallEntry = smallEntry || e.Width != 0;
        IOParams.ICO_Sizes[i] = TSize{e.Width == 0 ? 256 : e.Width, e.Height == 0 ? 256 : e.Height};
        IOParams.ICO_BitCount[i] = e.BitCount != 0 ? e.BitCount : e.Colours != 0 ? IECeilLog2(e.Colours) : 24;
    }
    const TEntry entry = entries[size_t(index)];
    if (start + int64_t(entry.Offset) + 40 >= Stream.GetSize()) return Progress.SetAborting();
    Stream.SetPosition(start + entry.Offset);
    uint8_t h[40];
    if (!ReadExact(Stream, h, 40)) return Progress.SetAborting();
    if (std::memcmp(h, kPngSignature, 8) == 0) {
        // The embedded PNG must be the picture its entry declares (0 for 256): a 16 x 16 entry
        // holding a PNG of 30000 x 30000 is refused before anything is decoded.
        uint32_t w = 0, hgt = 0;
        if (!PNGHeaderSize(h, sizeof h, w, hgt) || w != EntrySide(entry.Width) || hgt != EntrySide(entry.Height))
            return Progress.SetAborting();
        Stream.SetPosition(start + entry.Offset);
        ReadPNGStream(Stream, Bitmap, IOParams, Progress, Preview);
        IOParams.SetImageCount(int32_t(entries.size()));  // the PNG reader counts its own image only
        return;
    }
    TDibReader{IOParams, Progress, IOParams.ICO_Background, false, Check256 && !smallEntry}.Read(
        Stream, Bitmap, entry, h, Preview, AlphaMask, IgnoreAlpha);
}

void ReadCURStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                   TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
    const int64_t start = Stream.GetPosition();
    std::vector<TEntry> own;
    const std::vector<TEntry>* entries = Directory(Stream, 2, IOParams.ICO_ReadSession.get(), own);
    if (entries == nullptr) return Progress.SetAborting();
    const int32_t index = IOParams.CUR_ImageIndex();
    if (index < 0 || index >= int32_t(entries->size())) return Progress.SetAborting();
    IOParams.SetImageCount(int32_t(entries->size()));
    const TEntry entry = (*entries)[size_t(index)];
    IOParams.CUR_XHotSpot = entry.Planes;
    IOParams.CUR_YHotSpot = entry.BitCount;
    if (start + int64_t(entry.Offset) + 40 >= Stream.GetSize()) return Progress.SetAborting();
    Stream.SetPosition(start + entry.Offset);
    uint8_t h[40];
    if (!ReadExact(Stream, h, 40)) return Progress.SetAborting();
    TEntry dib = entry;
    dib.BitCount = 0;  // the cursor's bit-count word is the hot spot
    TDibReader{IOParams, Progress, IOParams.CUR_Background, true}.Read(Stream, Bitmap, dib, h, Preview, AlphaMask,
                                                                      IgnoreAlpha);
}

namespace {

bool IsIconType(platform::TStream& Stream, uint16_t Type) {
    const int64_t pos = Stream.GetPosition();
    const int64_t size = Stream.GetSize();
    bool ok = size - pos >= 23;
    std::vector<TEntry> own;
    const std::vector<TEntry>* entries = ok ? Directory(Stream, Type, nullptr, own) : nullptr;
    ok = entries != nullptr;
    for (size_t i = 0; ok && i < entries->size(); ++i) {
        const TEntry& e = (*entries)[i];
        const int64_t after = 6 + 16 * int64_t(i + 1);
        ok = e.Size != 0 && e.Offset >= after && pos + int64_t(e.Offset) < size;
    }
    Stream.SetPosition(pos);
    return ok;
}

} // namespace

bool IsICO(platform::TStream& Stream) { return IsIconType(Stream, 1); }
bool IsCUR(platform::TStream& Stream) { return IsIconType(Stream, 2); }

int32_t GetICOImageCount(platform::TStream& Stream) {
    const int64_t pos = Stream.GetPosition();
    uint8_t h[6] = {};
    Stream.Read(h, 6);
    Stream.SetPosition(pos);
    return IEGetWord(h + 4, true);
}

} // namespace imaging
