// The document reader: header, colour-mode data (the palette), image resources, the layer and mask
// section, then the merged picture. Every length read from the file is held against the bytes the
// stream still has before anything is allocated for it.
#include "imaging/codecs/psd/iepsd.h"
#include "imaging/codecs/streambytes.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/iebitmap.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iememstream.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

namespace imaging {

namespace {

struct THeader {
    uint16_t Version = 0, Channels = 0, Depth = 0, Mode = 0;
    uint32_t Rows = 0, Columns = 0;
    bool Large() const { return Version == 2; }
};

bool ReadHeader(platform::TStream& Stream, THeader& H) {
    uint8_t b[26];
    if (Stream.Read(b, 26) != 26 || std::memcmp(b, "8BPS", 4) != 0) return false;
    H.Version = IEGetWord(b + 4, false);
    H.Channels = IEGetWord(b + 12, false);
    H.Rows = IEGetDWord(b + 14, false);
    H.Columns = IEGetDWord(b + 18, false);
    H.Depth = IEGetWord(b + 22, false);
    H.Mode = IEGetWord(b + 24, false);
    return (H.Version == 1 || H.Version == 2) && H.Channels >= 1 && H.Channels <= 24 && H.Depth >= 1 &&
           H.Depth <= 16 && H.Mode < 10;
}

// Big-endian reads that report a short stream through Ok.
class TReader {
public:
    explicit TReader(platform::TStream& S) : fS(S) {}
    bool Ok = true;
    uint64_t Get(int Bytes) {
        uint8_t b[8] = {};
        if (fS.Read(b, Bytes) != Bytes) Ok = false;
        uint64_t v = 0;
        for (int i = 0; i < Bytes; ++i) v = (v << 8) | b[i];
        return v;
    }
    int32_t Signed32() { return int32_t(uint32_t(Get(4))); }
    int64_t Left() { return fS.GetSize() - fS.GetPosition(); }
    bool Bytes(std::vector<uint8_t>& Out, int64_t Count) {
        if (Count < 0 || Count > Left()) return Ok = false;
        Out.resize(size_t(Count));
        if (Count > 0 && fS.Read(Out.data(), Count) != Count) Ok = false;
        return Ok;
    }
    void Skip(int64_t Count) { fS.SetPosition(std::min(fS.GetPosition() + std::max<int64_t>(Count, 0), fS.GetSize())); }
    platform::TStream& Stream() { return fS; }

private:
    platform::TStream& fS;
};

int ColourChannels(int Mode) {
    switch (Mode) {
    case 3: case 9: return 3;
    case 4: return 4;
    default: return 1;
    }
}

// The pixel format a channel of the document decodes into, or ienull when none does.
TIEPixelFormat FormatOf(int Mode, int Depth) {
    if (Depth == 1) return Mode == 0 ? TIEPixelFormat::ie1g : TIEPixelFormat::ienull;
    if (Depth == 8) switch (Mode) {
        case 1: case 7: case 8: return TIEPixelFormat::ie8g;
        case 2: return TIEPixelFormat::ie8p;
        case 3: return TIEPixelFormat::ie24RGB;
        case 4: return TIEPixelFormat::ieCMYK;
        case 9: return TIEPixelFormat::ieCIELab;
        default: return TIEPixelFormat::ienull;
        }
    if (Depth == 16) switch (Mode) {
        case 1: case 8: return TIEPixelFormat::ie16g;
        case 3: return TIEPixelFormat::ie48RGB;
        case 4: return TIEPixelFormat::ieCMYK;
        case 9: return TIEPixelFormat::ieCIELab;
        default: return TIEPixelFormat::ienull;
        }
    return TIEPixelFormat::ienull;
}

struct TDocument {
    THeader H;
    std::vector<TRGB> Palette;
    int32_t TranspIndex = -1;
    bool HasICC = false;
    std::vector<uint8_t> Thumbnail;  // the JPEG data of the thumbnail resource
};

// A window over the stream's bytes [Start, Start + Size) that moves forward as rows are taken from
// it: the channels of a merged picture are read side by side, each through a window of its own, so
// that the pixel section is never held whole.
class TStreamWindow {
public:
    TStreamWindow(platform::TStream& Stream, int64_t Start, int64_t Size)
        : fStream(&Stream), fStart(Start), fSize(uint64_t(std::max<int64_t>(Size, 0))) {}
    // The bytes from Pos (counted from Start) on, at most N and never past the end; valid until the
    // next call. A row longer than the window widens it (up to what the stream holds).
    std::span<const uint8_t> At(uint64_t Pos, size_t N) {
        if (Pos >= fSize) return {};
        N = size_t(std::min<uint64_t>(N, fSize - Pos));
        if (Pos < fFirst || Pos - fFirst + N > fHeld) {
            const size_t length = size_t(std::min<uint64_t>(std::max(N, kWindow), fSize - Pos));
            if (fBuffer.size() < length) fBuffer.resize(length);
            fStream->SetPosition(fStart + int64_t(Pos));
            fFirst = Pos;
            fHeld = size_t(std::max<int64_t>(fStream->Read(fBuffer.data(), int64_t(length)), 0));
            N = std::min(N, fHeld);
        }
        return {fBuffer.data() + (Pos - fFirst), N};
    }

private:
    static constexpr size_t kWindow = 256 * 1024;
    platform::TStream* fStream;
    int64_t fStart;
    uint64_t fSize;
    uint64_t fFirst = 0;
    size_t fHeld = 0;
    std::vector<uint8_t, TIEUnclearedAllocator<uint8_t>> fBuffer;
};

// Where one channel's rows come from: compression 0 or 1 and, for packed data, the row table, over
// a block of the file already in memory or (a merged picture's channel) a window over the stream.
class TChannelRows {
public:
    // Reads the compression and the row table from Data at Pos (advanced past them); false for a
    // compression the reader does not decode or a table that does not fit.
    bool Begin(std::span<const uint8_t> Data, size_t& Pos, int64_t Rows, size_t RowLength, bool Large,
               bool OwnCompression, int Compression) {
        fData = Data;
        fRowLength = RowLength;
        if (OwnCompression) {
            if (Pos + 2 > Data.size()) return false;
            Compression = IEGetWord(Data.data() + Pos, false);
            Pos += 2;
        }
        fCompression = Compression;
        if (Compression == 0) {
            fPos = Pos;
            Pos = size_t(std::min<uint64_t>(Data.size(), uint64_t(Pos) + uint64_t(Rows) * RowLength));
            return true;
        }
        if (Compression != 1) return false;
        const size_t entry = Large ? 4 : 2;
        if (uint64_t(Rows) * entry > Data.size() - Pos) return false;
        fCounts.resize(size_t(Rows));
        for (auto& c : fCounts) {
            c = Large ? IEGetDWord(Data.data() + Pos, false) : IEGetWord(Data.data() + Pos, false);
            Pos += entry;
        }
        fPos = Pos;
        for (uint32_t c : fCounts) Pos = size_t(std::min<uint64_t>(Data.size(), uint64_t(Pos) + c));
        return true;
    }
    // The table of a merged picture covers all channels; a channel takes Rows of it. Its rows are
    // read from Window, starting at Pos.
    void BeginShared(const TStreamWindow& Window, size_t Pos, const std::vector<uint32_t>& Counts, size_t First,
                     size_t Rows, size_t RowLength, int Compression) {
        fWindow.emplace(Window);
        fRowLength = RowLength;
        fCompression = Compression;
        fPos = Pos;
        if (Compression == 1) fCounts.assign(Counts.begin() + long(First), Counts.begin() + long(First + Rows));
    }
    // Fills Row (RowLength bytes) with the next row; a short or broken row leaves the rest zero.
    void Next(uint8_t* Row) {
        std::memset(Row, 0, fRowLength);
        const size_t length = TakeRow();
        const std::span<const uint8_t> in = Bytes(fPos - length, length);
        if (in.empty()) return;
        if (fCompression == 0) std::memcpy(Row, in.data(), in.size());
        else IEUnpackBitsRow(in.data(), in.size(), Row, fRowLength);
    }
    // Passes over N rows without unpacking them.
    void Skip(int64_t N) {
        for (; N > 0; --N) TakeRow();
    }

private:
    // The stored length of the next row, which the position moves past.
    size_t TakeRow() {
        size_t length = fRowLength;
        if (fCompression != 0) {
            length = fRow < fCounts.size() ? fCounts[fRow] : 0;
            ++fRow;
        }
        fPos += length;
        return length;
    }

    std::span<const uint8_t> Bytes(size_t Pos, size_t N) {
        if (fWindow) return fWindow->At(Pos, N);
        if (Pos >= fData.size()) return {};
        return fData.subspan(Pos, std::min(N, fData.size() - Pos));
    }

    std::span<const uint8_t> fData;
    std::optional<TStreamWindow> fWindow;
    std::vector<uint32_t> fCounts;
    size_t fRow = 0, fPos = 0, fRowLength = 0;
    int fCompression = 0;
};

size_t RowBytes(int64_t Width, int Depth) { return size_t((Width * Depth + 7) / 8); }

// Places one decoded channel row: Role is the colour channel index, or -1 for the alpha channel.
// A 16-bit document in an 8-bit bitmap (ie24RGB for 16-bit RGB and grey, see NarrowedFormat) takes
// the high byte of each sample, as the conversion from the 16-bit formats does.
void PutRow(TIEBitmap& B, const TDocument& Doc, int32_t Y, int Role, const uint8_t* Row) {
    const int32_t w = B.GetWidth();
    const int depth = Doc.H.Depth;
    const size_t step = depth == 16 ? 2 : 1;  // bytes from one sample to the next; the high one first
    auto sample8 = [&](int32_t x) { return Row[step * size_t(x)]; };
    if (Role < 0) {
        uint8_t* a = B.GetAlphaChannel()->GetScanLine(Y);
        for (int32_t x = 0; x < w; ++x) a[x] = sample8(x);
        B.GetAlphaChannel()->SetFull(false);
        return;
    }
    uint8_t* dst = B.GetScanLine(Y);
    switch (B.GetPixelFormat()) {
    case TIEPixelFormat::ie1g:
        for (size_t i = 0; i < RowBytes(w, 1); ++i) dst[i] = uint8_t(~Row[i]);
        break;
    case TIEPixelFormat::ie8g:
        std::memcpy(dst, Row, size_t(w));
        break;
    case TIEPixelFormat::ie8p:
        std::memcpy(dst, Row, size_t(w));
        if (Doc.TranspIndex >= 0) {
            uint8_t* a = B.GetAlphaChannel()->GetScanLine(Y);
            for (int32_t x = 0; x < w; ++x) a[x] = Row[x] == Doc.TranspIndex ? 0 : 255;
            B.GetAlphaChannel()->SetFull(false);
        }
        break;
    case TIEPixelFormat::ie16g:
        for (int32_t x = 0; x < w; ++x) reinterpret_cast<uint16_t*>(dst)[x] = IEGetWord(Row + 2 * x, false);
        break;
    case TIEPixelFormat::ie24RGB:
        if (ColourChannels(Doc.H.Mode) == 1) {  // narrowed grey
            for (int32_t x = 0; x < w; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = sample8(x);
            break;
        }
        for (int32_t x = 0; x < w; ++x) dst[3 * x + 2 - Role] = sample8(x);
        break;
    case TIEPixelFormat::ie48RGB:
        for (int32_t x = 0; x < w; ++x) reinterpret_cast<uint16_t*>(dst)[3 * x + Role] = IEGetWord(Row + 2 * x, false);
        break;
    case TIEPixelFormat::ieCMYK:
        for (int32_t x = 0; x < w; ++x) dst[4 * x + Role] = sample8(x);
        break;
    case TIEPixelFormat::ieCIELab:
        for (int32_t x = 0; x < w; ++x) dst[3 * x + Role] = uint8_t(Role == 0 ? sample8(x) : sample8(x) - 128);
        break;
    default:
        break;
    }
}

// An RGB merged picture holds the colours of its partly transparent pixels laid over white (a grey
// one as they are, as other readers take it): a colour channel's row (8 or 16-bit samples, as
// stored) gets them back by the row's alpha before it is placed, so that a 16-bit picture narrowed
// while it is read is what its conversion makes. Where the white cannot have come from (a sample
// darker than the white alone gives) the colour is black.
void TakeOffWhite(uint8_t* Row, int32_t Width, int Depth, const uint8_t* Alpha) {
    const uint32_t white = Depth == 16 ? 65535 : 255;
    for (int32_t x = 0; x < Width; ++x) {
        const uint32_t a = Alpha[x];
        if (a == 0 || a == 255) continue;
        uint8_t* p = Row + size_t(x) * size_t(Depth / 8);
        const uint32_t stored = Depth == 16 ? uint32_t(p[0] << 8 | p[1]) : p[0];
        const int64_t colour = int64_t(stored) * 255 - int64_t(white) * (255 - a);
        const uint32_t v = colour <= 0 ? 0 : uint32_t(std::min<int64_t>(white, (colour + a / 2) / a));
        if (Depth == 16) p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
        else p[0] = uint8_t(v);
    }
}

// The role of a channel (colour index, -1 alpha) or -2 when it is not decoded.
int RoleOf(const TDocument& Doc, int Index, bool Layer) {
    const int mode = Doc.H.Mode, nc = ColourChannels(mode);
    const bool alphaModes = mode == 1 || mode == 7 || mode == 8 || mode == 3 || mode == 4 || mode == 9;
    if (Index >= 0 && Index < nc) return Index;
    if (alphaModes && (Index == nc || (Layer && Index == -1))) return -1;
    return -2;
}

// The 8-bit format a bitmap of the document's format Pf is delivered in when its samples can be
// narrowed while the rows are decoded, or ienull. That is what the plain conversion to ie24RGB would
// make of it afterwards: 16-bit RGB by its high bytes, and 16-bit grey by its high bytes when B has
// no display range (with one the conversion maps it). The 16-bit picture is then never made.
TIEPixelFormat NarrowedFormat(TIEPixelFormat Pf, TIEBitmap& B) {
    if (Pf == TIEPixelFormat::ie48RGB) return TIEPixelFormat::ie24RGB;
    if (Pf == TIEPixelFormat::ie16g && B.GetWhiteValue() == B.GetBlackValue()) return TIEPixelFormat::ie24RGB;
    return TIEPixelFormat::ienull;
}

// Makes B ready for a channel of the given role: allocated in Pf (the document's format, or its
// narrowed one) at Width x Height when it is not yet, and cleared unless Covered (every colour
// channel of every row will be written, and the format's fill writes no byte beyond them); false
// when the document's format has no such channel. With Again a bitmap already of that size and
// format is made ready as a new one (cleared, the palette set): it holds another picture.
bool PrepareChannel(TIEBitmap& B, const TDocument& Doc, TIEPixelFormat Pf, int32_t Width, int32_t Height, int Role,
                    bool Covered = false, bool Again = false) {
    const TIEPixelFormat pf = Pf;
    if (pf == TIEPixelFormat::ienull || (pf == TIEPixelFormat::ie1g && Role != 0)) return false;
    const bool fresh = B.GetWidth() != Width || B.GetHeight() != Height || B.GetPixelFormat() != pf;
    if (fresh && !B.Allocate(Width, Height, pf)) return false;
    if (fresh || Again) {
        // Whole rows, padding included, for the one-byte formats.
        const bool padded = pf == TIEPixelFormat::ie1g || pf == TIEPixelFormat::ie8g || pf == TIEPixelFormat::ie8p ||
                            pf == TIEPixelFormat::ie32RGB;
        if (!Covered || padded) B.Fill(0);
        if (pf == TIEPixelFormat::ie8p)
            for (int i = 0; i < 256; ++i)
                B.SetPalette(i, size_t(i) < Doc.Palette.size() ? Doc.Palette[size_t(i)] : TRGB{0, 0, 0});
    }
    return true;
}

// The pixel format the caller gets: ie24RGB (through the document's profile when colours are managed)
// unless the file's own format is asked for, which then carries a copy of the profile.
class TDelivery {
public:
    TDelivery(TIOParamsVals& IOParams, const TDocument& Doc) : fParams(IOParams) {
        // Decided once for the document: converting a bitmap marks the profile applied, and the layers
        // and the merged picture must come out alike.
        fThroughProfile = !IOParams.IsNativePixelFormat && Doc.HasICC && GlobalSettingsInstance()->EnableCMS &&
                          IOParams.InputICCProfile()->IsValid() && !IOParams.InputICCProfile()->IsApplied() &&
                          IOParams.OutputICCProfile()->IsValid();
    }
    // The format a channel of the document is decoded into in B: the document's own, or the
    // narrowed one when the delivery would only narrow it (the conversion is then done row by row).
    TIEPixelFormat DecodeFormat(const TDocument& Doc, TIEBitmap& B) const {
        const TIEPixelFormat pf = FormatOf(Doc.H.Mode, Doc.H.Depth);
        if (fParams.IsNativePixelFormat || fThroughProfile) return pf;
        const TIEPixelFormat narrowed = NarrowedFormat(pf, B);
        return narrowed != TIEPixelFormat::ienull ? narrowed : pf;
    }
    void operator()(TIEBitmap& B) {
        const TIEPixelFormat pf = B.GetPixelFormat();
        if (pf == TIEPixelFormat::ie1g || pf == TIEPixelFormat::ienull) return;
        if (fParams.IsNativePixelFormat) {
            if (fParams.HasInputICCProfile() && fParams.InputICCProfile()->RawLength() > 0)
                B.ColorProfile().Assign(*fParams.InputICCProfile());
            return;
        }
        if (fThroughProfile &&
            fParams.InputICCProfile()->ConvertBitmap(&B, TIEPixelFormat::ie24RGB, fParams.OutputICCProfile()))
            return;
        if (pf != TIEPixelFormat::ie24RGB) B.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
    }

private:
    TIOParamsVals& fParams;
    bool fThroughProfile = false;
};

// The part of a layer's channel (Width x Height at Left, Top) that is decoded, in the channel's own
// pixels: all of it, or with InsideOnly what lies inside the document. A layer that only lends its
// transparency to the picture shows nothing beyond the document, and its channel lengths alone
// would allow gigapixels around a document of one pixel. A channel wholly outside keeps its first
// pixel, which is outside too: the layer stays in the list, covering nothing.
struct TPart {
    int64_t X0 = 0, Y0 = 0, Width = 0, Height = 0;
};

TPart PartOf(int64_t Left, int64_t Top, int64_t Width, int64_t Height, const THeader& H, bool InsideOnly) {
    if (!InsideOnly) return {0, 0, Width, Height};
    const int64_t x0 = std::clamp<int64_t>(-Left, 0, Width), x1 = std::clamp<int64_t>(H.Columns - Left, x0, Width);
    const int64_t y0 = std::clamp<int64_t>(-Top, 0, Height), y1 = std::clamp<int64_t>(H.Rows - Top, y0, Height);
    if (x1 == x0 || y1 == y0) return {0, 0, std::min<int64_t>(Width, 1), std::min<int64_t>(Height, 1)};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The decoded Row from column X0 on: samples of whole bytes are found in place, 1-bit ones are
// shifted to the start of the row.
const uint8_t* ColumnsFrom(std::vector<uint8_t>& Row, int64_t X0, int Depth) {
    if (X0 == 0) return Row.data();
    if (Depth % 8 == 0) return Row.data() + X0 * (Depth / 8);
    const size_t at = size_t(X0 / 8), shift = size_t(X0 % 8);
    for (size_t i = 0; i + at < Row.size(); ++i) {
        const uint8_t next = i + at + 1 < Row.size() ? Row[i + at + 1] : 0;
        Row[i] = uint8_t(Row[i + at] << shift | (shift != 0 ? next >> (8 - shift) : 0));
    }
    return Row.data();
}

// Puts Part of one channel of ChannelWidth pixels into B, which has the part's size. The rows above
// the part are passed over, the rows below it not read.
void DecodeRows(TIEBitmap& B, const TDocument& Doc, TChannelRows& Rows, int64_t ChannelWidth, const TPart& Part,
                int Role) {
    std::vector<uint8_t> row(RowBytes(ChannelWidth, Doc.H.Depth) + 1);
    Rows.Skip(Part.Y0);
    for (int32_t y = 0; y < int32_t(Part.Height); ++y) {
        Rows.Next(row.data());
        PutRow(B, Doc, y, Role, ColumnsFrom(row, Part.X0, Doc.H.Depth));
    }
}

// Decodes Part of one channel into B (allocated in Pf at the part's size when needed).
void DecodeChannel(TIEBitmap& B, const TDocument& Doc, TIEPixelFormat Pf, TChannelRows& Rows, int64_t ChannelWidth,
                   const TPart& Part, int Role) {
    if (PrepareChannel(B, Doc, Pf, int32_t(Part.Width), int32_t(Part.Height), Role))
        DecodeRows(B, Doc, Rows, ChannelWidth, Part, Role);
}

void ReadResources(TReader& R, TIOParamsVals& IOParams, TDocument& Doc) {
    int64_t left = int64_t(R.Get(4));
    platform::TStream& s = R.Stream();
    const int64_t end = std::min(s.GetPosition() + left, s.GetSize());
    while (R.Ok && s.GetPosition() + 12 <= end) {
        if ((s.GetPosition() & 1) != 0) R.Skip(1);
        uint8_t sig[4];
        if (s.Read(sig, 4) != 4 || std::memcmp(sig, "8BIM", 4) != 0) break;
        const int id = int(R.Get(2));
        const int nameLength = int(R.Get(1));
        R.Skip(nameLength + ((nameLength + 1) & 1));
        const int64_t size = int64_t(R.Get(4));
        if (!R.Ok || size < 1 || size > end - s.GetPosition()) break;
        std::vector<uint8_t> data;
        if (!R.Bytes(data, size)) break;
        if ((size & 1) != 0) R.Skip(1);
        switch (id) {
        case 1005:
            if (size > 15) {
                IOParams.SetDpiX(int32_t(IEGetDWord(data.data(), false) / 65536));
                IOParams.SetDpiY(int32_t(IEGetDWord(data.data() + 8, false) / 65536));
            }
            break;
        case 1028: IOParams.IPTC_Info.LoadFromStandardBuffer(data.data(), size); break;
        case 1036:
            if (size > 27) Doc.Thumbnail.assign(data.begin() + 28, data.end());
            break;
        case 1039:
            IOParams.InputICCProfile()->LoadFromBuffer(data.data(), int32_t(size));
            Doc.HasICC = true;
            break;
        case 1047:
            if (size >= 2) Doc.TranspIndex = IEGetWord(data.data(), false);
            break;
        case 1060: IOParams.SetXMP_Info(std::string(data.begin(), data.end())); break;
        default: break;
        }
    }
    s.SetPosition(end);
}

// The layer records and their channel data; false when the section cannot be followed.
// Without LoadLayers only the layer of a one-layer document is read; with TransparencyOnly its
// colour channels are checked but not decoded: the layer's bitmap is a 1-bit one of its size that
// carries its alpha channel (the colours are not needed when the layer only lends its transparency).
bool ReadLayers(TReader& R, TIOParamsVals& IOParams, TDocument& Doc, const TDelivery& Deliver, bool LoadLayers,
                TIEPSDLayers& Layers, bool TransparencyOnly) {
    const bool large = Doc.H.Large();
    const int lenBytes = large ? 8 : 4;
    int64_t infoLength = int64_t(R.Get(lenBytes));
    if (!R.Ok || infoLength == 0) return R.Ok;
    const int count = std::abs(int16_t(R.Get(2)));
    if (count > 1 && !LoadLayers) return R.Ok;
    struct TChannel {
        int Id;
        int64_t Length;
    };
    struct TRecord {
        int32_t Top, Left, Bottom, Right;
        std::vector<TChannel> Channels;
        int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
        TIELayer* Layer;
    };
    std::vector<TRecord> records;
    for (int i = 0; i < count && R.Ok; ++i) {
        TRecord rec{};
        rec.Top = R.Signed32(), rec.Left = R.Signed32(), rec.Bottom = R.Signed32(), rec.Right = R.Signed32();
        const int channels = int(R.Get(2));
        if (channels > 56) return false;
        for (int c = 0; c < channels; ++c) {
            const int id = int16_t(R.Get(2));
            const int64_t length = int64_t(R.Get(lenBytes));
            rec.Channels.push_back({id, length});
        }
        R.Get(8);  // blend mode signature and key
        auto layer = std::make_unique<TIELayer>();
        layer->Opacity = double(R.Get(1)) / 255;
        layer->Cropped = R.Get(1) == 0;
        layer->Visible = (R.Get(1) & 2) == 0;
        R.Get(1);
        const int64_t extra = int64_t(R.Get(4));
        const int64_t extraEnd = R.Stream().GetPosition() + extra;
        if (!R.Ok || extra > R.Left()) return false;
        const int64_t maskLength = int64_t(R.Get(4));
        const int64_t maskEnd = R.Stream().GetPosition() + maskLength;
        if (maskLength >= 16) {
            rec.MaskTop = R.Signed32(), rec.MaskLeft = R.Signed32();
            rec.MaskBottom = R.Signed32(), rec.MaskRight = R.Signed32();
        }
        R.Stream().SetPosition(maskEnd);
        R.Skip(int64_t(R.Get(4)));  // blending ranges
        const int nameLength = int(R.Get(1));
        std::vector<uint8_t> name;
        R.Bytes(name, nameLength);
        layer->Name.assign(name.begin(), name.end());
        R.Stream().SetPosition(extraEnd);  // additional information blocks are not used
        layer->PosX = rec.Left;
        layer->PosY = rec.Top;
        rec.Layer = layer.get();
        Layers.push_back(std::move(layer));
        records.push_back(std::move(rec));
    }
    if (!R.Ok) return false;

    const std::string& select = IOParams.PSD_SelectLayer;
    // A palette's transparent index makes the alpha from the colour channel itself.
    const TIEPixelFormat pf = FormatOf(Doc.H.Mode, Doc.H.Depth);
    const bool insideOnly = TransparencyOnly && !LoadLayers;
    const bool sizeOnly = insideOnly && !(pf == TIEPixelFormat::ie8p && Doc.TranspIndex >= 0);
    for (auto& rec : records) {
        if (TIEDecodeStopScope::StopAsked()) return false;  // read as a layer section that does not read
        const int64_t w = int64_t(rec.Right) - rec.Left, h = int64_t(rec.Bottom) - rec.Top;
        const bool wanted = select.empty() || select == rec.Layer->Name;
        for (const TChannel& ch : rec.Channels) {
            if (ch.Length < 0 || ch.Length > R.Left()) return false;
            const bool isMask = ch.Id == -2;
            const int64_t cw = isMask ? int64_t(rec.MaskRight) - rec.MaskLeft : w;
            const int64_t chh = isMask ? int64_t(rec.MaskBottom) - rec.MaskTop : h;
            const int role = isMask ? 0 : RoleOf(Doc, ch.Id, true);
            // Packed rows give at most 128 bytes for 2 of their own.
            const bool plausible = cw > 0 && chh > 0 && cw <= 300000 && chh <= 300000 &&
                                   double(RowBytes(cw, Doc.H.Depth)) * double(chh) <= double(ch.Length) * 64 + 1024;
            if (!wanted || role == -2 || !plausible) {
                R.Skip(ch.Length);
                continue;
            }
            // Of a colour channel that is not decoded only what says whether it would decode (the
            // compression and the row table) is read.
            const int64_t readLength =
                sizeOnly && !isMask && role >= 0 ? std::min<int64_t>(ch.Length, 2 + h * (large ? 4 : 2)) : ch.Length;
            const TPart part =
                PartOf(isMask ? rec.MaskLeft : rec.Left, isMask ? rec.MaskTop : rec.Top, cw, chh, Doc.H, insideOnly);
            const TStreamBytes bytes = IEReadStreamBytes(R.Stream(), readLength);
            if (int64_t(bytes.Size) != readLength) return false;
            R.Skip(ch.Length - readLength);
            const std::span<const uint8_t> data = bytes.View();
            size_t pos = 0;
            TChannelRows rows;
            if (isMask) {
                auto mask = std::make_unique<TIELayer>();
                mask->PosX = int32_t(rec.MaskLeft + part.X0), mask->PosY = int32_t(rec.MaskTop + part.Y0);
                mask->IsMask = true, mask->Visible = false;
                mask->Bitmap = std::make_unique<TIEBitmap>();
                TDocument grey = Doc;
                grey.H.Mode = 1, grey.H.Depth = 8;
                if (rows.Begin(data, pos, chh, size_t(cw), large, true, 0))
                    DecodeChannel(*mask->Bitmap, grey, TIEPixelFormat::ie8g, rows, cw, part, 0);
                auto owner = std::find_if(Layers.begin(), Layers.end(), [&](auto& l) { return l.get() == rec.Layer; });
                Layers.insert(owner + 1, std::move(mask));
                continue;
            }
            if (!rec.Layer->Bitmap) rec.Layer->Bitmap = std::make_unique<TIEBitmap>();
            rec.Layer->PosX = int32_t(rec.Left + part.X0), rec.Layer->PosY = int32_t(rec.Top + part.Y0);
            if (!rows.Begin(data, pos, h, RowBytes(w, Doc.H.Depth), large, true, 0)) continue;
            if (!sizeOnly) {
                TIEBitmap& b = *rec.Layer->Bitmap;
                DecodeChannel(b, Doc, Deliver.DecodeFormat(Doc, b), rows, w, part, role);
                continue;
            }
            // What DecodeChannel would have made ready, with the size alone.
            TIEBitmap& b = *rec.Layer->Bitmap;
            if (pf == TIEPixelFormat::ienull || (pf == TIEPixelFormat::ie1g && role != 0)) continue;
            if (b.GetWidth() != part.Width || b.GetHeight() != part.Height)
                b.Allocate(int32_t(part.Width), int32_t(part.Height), TIEPixelFormat::ie1g);
            if (role < 0 && b.GetWidth() == part.Width) DecodeRows(b, Doc, rows, w, part, role);
        }
    }
    return true;
}

void RemoveEmptyLayers(TIEPSDLayers& Layers) {
    for (size_t i = 0; i < Layers.size();) {
        TIEBitmap* b = Layers[i]->Bitmap.get();
        if (b != nullptr && b->GetWidth() > 0 && b->GetHeight() > 0) {
            ++i;
            continue;
        }
        const bool dropMask = !Layers[i]->IsMask && i + 2 < Layers.size() && Layers[i + 1]->IsMask;
        Layers.erase(Layers.begin() + long(i), Layers.begin() + long(i + (dropMask ? 2 : 1)));
    }
}

// The merged picture, decoded into Pf (the document's format or its narrowed one).
void ReadMerged(TReader& R, TIEBitmap& Bitmap, TDocument& Doc, TIEPixelFormat Pf, TProgressRec& Progress) {
    const THeader& H = Doc.H;
    if (FormatOf(H.Mode, H.Depth) == TIEPixelFormat::ienull || H.Columns == 0 || H.Rows == 0)
        return Progress.SetAborting();
    const int compression = int(R.Get(2));
    if (!R.Ok || compression > 1) return Progress.SetAborting();
    const size_t rowLength = RowBytes(H.Columns, H.Depth);
    const int64_t allRows = int64_t(H.Channels) * H.Rows;
    std::vector<uint32_t> counts;
    if (compression == 1) {
        const int entry = H.Large() ? 4 : 2;
        if (allRows * entry > R.Left()) return Progress.SetAborting();
        std::vector<uint8_t> table;
        R.Bytes(table, allRows * entry);
        counts.resize(size_t(allRows));
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] = entry == 4 ? IEGetDWord(table.data() + 4 * i, false) : IEGetWord(table.data() + 2 * i, false);
    }
    // Packed rows give at most 128 bytes for 2 of their own: a picture far larger than its data is refused
    // before it is allocated.
    const int64_t left = R.Left();
    if (double(rowLength) * double(H.Rows) > double(left) * (compression == 1 ? 64 : 1) + 1024)
        return Progress.SetAborting();
    const TStreamWindow data(R.Stream(), R.Stream().GetPosition(), left);
    const int nc = ColourChannels(H.Mode);
    const int decoded = std::min<int>(H.Channels, nc + 1);
    std::vector<TChannelRows> channels(size_t(std::max(decoded, 0)));
    std::vector<int> roles;
    for (int c = 0; c < decoded; ++c) roles.push_back(RoleOf(Doc, c, false));
    // Every row of every channel is written in full (a short one ends in zeros): when all colour
    // channels are there, the picture need not be cleared first.
    bool covered = true;
    for (int role = 0; role < nc; ++role) covered = covered && std::find(roles.begin(), roles.end(), role) != roles.end();
    std::vector<size_t> shown;  // the channels that go into the picture
    size_t pos = 0;
    for (int c = 0; c < decoded; ++c) {
        channels[size_t(c)].BeginShared(data, pos, counts, size_t(c) * H.Rows, H.Rows, rowLength, compression);
        const int role = roles[size_t(c)];
        if (role != -2 &&
            PrepareChannel(Bitmap, Doc, Pf, int32_t(H.Columns), int32_t(H.Rows), role, covered, shown.empty()))
            shown.push_back(size_t(c));
        if (compression == 0) pos += rowLength * H.Rows;
        else
            for (size_t i = 0; i < H.Rows; ++i) pos += counts[size_t(c) * H.Rows + i];
    }
    // Row by row across the channels, so that each row of the picture is put together while it is
    // in the cache rather than gone over once per channel; the alpha row first, by which the colours
    // of partly transparent pixels are taken off white.
    std::stable_partition(shown.begin(), shown.end(), [&](size_t c) { return roles[c] == -1; });
    const bool overWhite = H.Mode == 3 && (H.Depth == 8 || H.Depth == 16) && !shown.empty() &&
                           roles[shown.front()] == -1;
    std::vector<uint8_t> row(rowLength + 1);
    // The rows a stop leaves are blank (a picture whose channels cover it is not cleared first).
    std::optional<TIEUnreadRows> unread;
    if (!shown.empty()) unread.emplace(Bitmap);
    for (int32_t y = 0; y < int32_t(H.Rows) && !shown.empty(); ++y) {
        if ((y & 255) == 0 && IEAbortingOrStopAsked(Progress)) return;
        unread->Written(y);
        for (const size_t c : shown) {
            channels[c].Next(row.data());
            if (overWhite && roles[c] >= 0)
                TakeOffWhite(row.data(), int32_t(H.Columns), H.Depth, Bitmap.GetAlphaChannel()->GetScanLine(y));
            PutRow(Bitmap, Doc, y, roles[c], row.data());
        }
        if ((y & 255) == 255) Progress.Report(int(int64_t(y) * 100 / H.Rows));
    }
    if (unread) unread->Written(int32_t(H.Rows));
    R.Stream().SetPosition(R.Stream().GetSize());  // where reading the whole section ends
    Progress.Report(100);
    if (Bitmap.GetWidth() == 0) Progress.SetAborting();
}

// The thumbnail resource's JPEG data decoded into EXIF_Bitmap (emptied when they do not decode or
// declare a frame no thumbnail has).
void DecodeThumbnail(const std::vector<uint8_t>& Jpeg, TIOParamsVals& IOParams) {
    if (!IOParams.EXIF_Bitmap) IOParams.EXIF_Bitmap = std::make_unique<TIEBitmap>();
    TIEMemStream stream(Jpeg.data(), int64_t(Jpeg.size()));
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    TJpegReadOptions options;
    options.MaxFramePixels = kMaxEmbeddedThumbnailPixels;
    ReadJpegStream(stream, nullptr, IOParams.EXIF_Bitmap.get(), params, progress, options);
    if (aborting) IOParams.EXIF_Bitmap->FreeImage(true);
}

} // namespace

bool IsPSD(platform::TStream& Stream) {
    const int64_t pos = Stream.GetPosition();
    THeader h;
    const bool ok = ReadHeader(Stream, h);
    Stream.SetPosition(pos);
    return ok;
}

void ReadPSDStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool LoadLayers, TIEPSDLayers* Layers, bool TransparencyOnly) {
    Progress.Report(0);
    TDocument doc;
    if (!ReadHeader(Stream, doc.H)) return Progress.SetAborting();
    const THeader& h = doc.H;
    // Beyond the largest sizes the format allows.
    const uint32_t limit = h.Large() ? 300000 : 30000;
    if (h.Rows > limit || h.Columns > limit) return Progress.SetAborting();
    IOParams.SetImageCount(1);
    IOParams.Width = IOParams.OriginalWidth = int32_t(h.Columns);
    IOParams.Height = IOParams.OriginalHeight = int32_t(h.Rows);
    IOParams.BitsPerSample = h.Depth;
    IOParams.SamplesPerPixel = h.Channels;
    IOParams.SetDpiX(96);
    IOParams.SetDpiY(96);
    IOParams.SetDpiUnstated();  // until a resolution resource states one
    IOParams.PSD_LargeDocumentFormat = h.Large();

    TReader r(Stream);
    const int64_t modeLength = int64_t(r.Get(4));
    if (!r.Ok) return Progress.SetAborting();
    if (modeLength == 768) {
        std::vector<uint8_t> planes;
        if (!r.Bytes(planes, 768)) return Progress.SetAborting();
        doc.Palette.resize(256);
        for (size_t i = 0; i < 256; ++i) doc.Palette[i] = TRGB{planes[512 + i], planes[256 + i], planes[i]};
    } else {
        if (modeLength > r.Left()) return Progress.SetAborting();
        r.Skip(modeLength);
    }
    ReadResources(r, IOParams, doc);
    if (!r.Ok) return Progress.SetAborting();
    bool thumbnailLoaded = false;
    if (!doc.Thumbnail.empty()) {
        DecodeThumbnail(doc.Thumbnail, IOParams);
        // The quick road of thumbnails: the document's own small picture instead of its pixels.
        if (IOParams.GetThumbnail() && Bitmap != nullptr && !IOParams.EXIF_Bitmap->IsEmpty()) {
            Bitmap->Assign(IOParams.EXIF_Bitmap.get());
            thumbnailLoaded = true;
        }
    }

    // Decided before any pixel is decoded: a picture or layer that would only be narrowed to 8 bits is
    // decoded straight into 8 bits.
    TDelivery deliver(IOParams, doc);
    const int64_t sectionLength = int64_t(r.Get(h.Large() ? 8 : 4));
    if (!r.Ok || sectionLength > r.Left()) return Progress.SetAborting();
    const int64_t sectionEnd = Stream.GetPosition() + sectionLength;
    bool layersRead = false;
    if (sectionLength > 0 && Layers != nullptr && !thumbnailLoaded) {
        TReader lr(Stream);
        if (!ReadLayers(lr, IOParams, doc, deliver, LoadLayers, *Layers, TransparencyOnly)) {
            Layers->clear();
            // A damaged layer section costs the merged picture nothing when the layers were not asked for.
            if (LoadLayers) return Progress.SetAborting();
        }
        RemoveEmptyLayers(*Layers);
        layersRead = !Layers->empty();
    }
    Stream.SetPosition(sectionEnd);

    const bool merged = Bitmap != nullptr && (!LoadLayers || !layersRead) && !thumbnailLoaded &&
                        IOParams.PSD_SelectLayer.empty();
    if (merged) ReadMerged(r, *Bitmap, doc, deliver.DecodeFormat(doc, *Bitmap), Progress);
    if (Layers != nullptr)
        for (auto& l : *Layers)
            if (!l->IsMask && l->Bitmap) deliver(*l->Bitmap);
    if (merged && !Progress.IsAborting()) deliver(*Bitmap);
}

namespace {

// Runs are at most 128 bytes and mostly a few: copied with fixed-size moves (overlapping at the
// ends) instead of a library call per run, which costs more than the run itself.
void CopyRun(uint8_t* Dst, const uint8_t* Src, size_t N) {
    if (N >= 16) {
        for (size_t k = 0; k + 16 <= N; k += 16) std::memcpy(Dst + k, Src + k, 16);
        std::memcpy(Dst + N - 16, Src + N - 16, 16);
    } else if (N >= 8) {
        std::memcpy(Dst, Src, 8);
        std::memcpy(Dst + N - 8, Src + N - 8, 8);
    } else if (N >= 4) {
        std::memcpy(Dst, Src, 4);
        std::memcpy(Dst + N - 4, Src + N - 4, 4);
    } else {
        for (size_t k = 0; k < N; ++k) Dst[k] = Src[k];
    }
}

void FillRun(uint8_t* Dst, uint8_t Value, size_t N) {
    uint8_t pattern[16];
    std::memset(pattern, Value, sizeof pattern);
    if (N >= 16) {
        for (size_t k = 0; k + 16 <= N; k += 16) std::memcpy(Dst + k, pattern, 16);
        std::memcpy(Dst + N - 16, pattern, 16);
    } else if (N >= 4) {
        CopyRun(Dst, pattern, N);
    } else {
        for (size_t k = 0; k < N; ++k) Dst[k] = Value;
    }
}

} // namespace

size_t IEUnpackBitsRow(const uint8_t* Packed, size_t PackedLength, uint8_t* Out, size_t Length) {
    size_t i = 0, o = 0;
    while (i < PackedLength && o < Length) {
        const uint8_t n = Packed[i++];
        if (n < 128) {
            const size_t count = std::min<size_t>({size_t(n) + 1, Length - o, PackedLength - i});
            CopyRun(Out + o, Packed + i, count);
            o += count;
            i += size_t(n) + 1;
        } else if (n > 128) {
            if (i >= PackedLength) break;
            const size_t count = std::min<size_t>(257 - n, Length - o);
            FillRun(Out + o, Packed[i++], count);
            o += count;
        }
    }
    return std::min(i, PackedLength);
}

} // namespace imaging
