// The JPEG 2000 reader: the parameters come from our own reading of the header (j2kheader.h); for
// pixels the library decodes the whole image first, so a file that fails leaves the target
// untouched; then each row is built from the colour components, through per-component row and column
// maps when a component is subsampled or offset.
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "platform/rtl/arith.h"
#include "imaging/codecs/childprocess.h"
#include "imaging/codecs/decoderhelper/helperprotocol.h"
#include "imaging/codecs/jpeg2000/iej2000glue.h"
#include "imaging/codecs/jpeg2000/j2kcost.h"
#include "imaging/codecs/jpeg2000/j2kdecode.h"
#include "imaging/codecs/jpeg2000/j2kflat.h"
#include "imaging/codecs/jpeg2000/j2kheader.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

using PF = TIEPixelFormat;
using namespace j2000;

enum class TSpace { Grey, RGB, YCbCr, Unsupported };

// Code streams carry no colour space, and JP2 files with an ICC profile give none the library
// names: three or more components are then red, green and blue, fewer are grey.
TSpace SpaceOf(OPJ_COLOR_SPACE Space, int ColourComponents) {
    switch (Space) {
        case OPJ_CLRSPC_GRAY: return TSpace::Grey;
        case OPJ_CLRSPC_SRGB: return TSpace::RGB;
        case OPJ_CLRSPC_SYCC:
        case OPJ_CLRSPC_EYCC: return TSpace::YCbCr;
        case OPJ_CLRSPC_UNKNOWN:
        case OPJ_CLRSPC_UNSPECIFIED: return ColourComponents >= 3 ? TSpace::RGB : TSpace::Grey;
        default: return TSpace::Unsupported;
    }
}

// The components that carry colour (not opacity), in the order the file defines them.
std::vector<int> ColourComponents(const opj_image_t& Image) {
    std::vector<int> out;
    for (OPJ_UINT32 i = 0; i < Image.numcomps; ++i)
        if (Image.comps[i].alpha == 0) out.push_back(static_cast<int>(i));
    return out;
}

// The chroma-to-colour tables of the YCbCr conversion, from the luma weights 0.299, 0.587, 0.114.
struct TYCbCrTables {
    std::array<int, 256> CrR{}, CbB{}, CrG{}, CbG{};
    TYCbCrTables() {
        const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
        for (int i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i - 128);
            CrR[i] = platform::RoundHalfEven32(c * (2 - 2 * kr));
            CbB[i] = platform::RoundHalfEven32(c * (2 - 2 * kb));
            CrG[i] = -platform::RoundHalfEven32(c * kr * (2 - 2 * kr) / kg);
            CbG[i] = -platform::RoundHalfEven32(c * kb * (2 - 2 * kb) / kg);
        }
    }
};
const TYCbCrTables& YCbCr() {
    static const TYCbCrTables tables;
    return tables;
}

uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// A reference-grid coordinate with the Reduce finest resolutions left out: divided by 2^Reduce, upwards.
OPJ_UINT32 Reduced(OPJ_UINT32 V, int Reduce) {
    return static_cast<OPJ_UINT32>((uint64_t{V} + (uint64_t{1} << Reduce) - 1) >> Reduce);
}

// The resolutions a thumbnail's decode leaves out: the most, up to Levels, that still give at least
// Wanted x Wanted (as the JPEG reader scales its thumbnails); none without a wanted size.
int ThumbnailReduce(uint32_t Width, uint32_t Height, int32_t WantedWidth, int32_t WantedHeight, int Levels) {
    if (WantedWidth <= 0 || WantedHeight <= 0) return 0;
    int r = 0;
    while (r < Levels && r < 30 && Reduced(Width, r + 1) >= static_cast<uint32_t>(WantedWidth) &&
           Reduced(Height, r + 1) >= static_cast<uint32_t>(WantedHeight))
        ++r;
    return r;
}

// One component seen at image coordinates: the sample under pixel (x, y), at 8 or 16 bits.
class TPlane {
public:
    // Precision: the bits the samples are taken to have (their own, or 16 to keep the values). The
    // samples are the component's data, or in Samples' file at its offset for component Index.
    // Unsigned: a signed component's samples are moved up by half their range, as the format means
    // them (its least value black, 0 middle grey); otherwise they stay as they are, in two's complement.
    // Reduce: the finest resolutions the decode left out; Width x Height are the reduced picture's.
    TPlane(const opj_image_t& Image, const opj_image_comp_t& Comp, const THelperSamples* Samples, size_t Index,
           int32_t Width, int32_t Height, OPJ_UINT32 Precision, bool Unsigned, int Reduce)
        : fData(Comp.data), fStride(Comp.w), fShift(32 - static_cast<int>(Precision)),
          fBias(Unsigned && Comp.sgnd != 0 ? uint32_t{1} << (Comp.prec - 1) : 0) {
        if (Precision < 8) {
            // fewer bits than a byte span its whole range: the greatest value is white, each value the
            // nearest of the 255 / (2^bits - 1) steps (4 bits: 15 is 255, 2 bits: 1 is 85)
            const uint32_t most = (uint32_t{1} << Precision) - 1;
            fSpread.resize(most + 1);
            for (uint32_t v = 0; v <= most; ++v) fSpread[v] = static_cast<uint8_t>((v * 510 + most) / (2 * most));
        }
        if (Samples != nullptr) {
            fFd = Samples->Fd;
            fOffset = Samples->Components[Index].Offset;
            fBytes = Samples->Components[Index].Bytes;
            fSigned = Comp.sgnd != 0;
            fBuffer.resize(fStride);
            fRowBytes = fStride * fBytes;
            fMapped = Samples->Map;
            fCompRows = Comp.h;
            fBandRows = static_cast<uint32_t>(std::clamp<size_t>(kBandBytes / std::max<size_t>(fRowBytes, 1), 1, std::max<OPJ_UINT32>(Comp.h, 1)));
            if (fMapped == nullptr) fNarrow.resize(fRowBytes * fBandRows);
        }
        const bool direct = Comp.dx == 1 && Comp.dy == 1 && Comp.x0 == Image.x0 && Comp.y0 == Image.y0 &&
                            Comp.w >= static_cast<OPJ_UINT32>(Width) && Comp.h >= static_cast<OPJ_UINT32>(Height);
        if (direct) return;
        // a reduced decode lies on the reference grid reduced alike, the component's origin with it
        fRows = Map(Reduced(Image.y0, Reduce), Comp.dy, Reduced(Comp.y0, Reduce), Comp.h, Height);
        fCols = Map(Reduced(Image.x0, Reduce), Comp.dx, Reduced(Comp.x0, Reduce), Comp.w, Width);
    }
    // Sets the row the next samples come from; false when it could not be read.
    bool Row(int32_t y) {
        const uint32_t r = fRows.empty() ? static_cast<uint32_t>(y) : fRows[y];
        if (fFd < 0) {
            fRow = fData + static_cast<size_t>(r) * fStride;
            return true;
        }
        if (r == fLoaded) return true;
        fLoaded = r;
        fWidened = false;
        if (fMapped != nullptr) {
            fNarrowRow = fMapped + fOffset + uint64_t{r} * fRowBytes;
            return true;
        }
        if (r < fBandFirst || r - fBandFirst >= fBandCount) {
            // the band of rows from r on, in one read (a read a row cost a small picture a third of its decode)
            fBandFirst = r;
            fBandCount = std::min(fBandRows, fCompRows - r);
            if (!decoderhelper::ReadAllAt(fFd, fOffset + uint64_t{r} * fRowBytes, fNarrow.data(), fRowBytes * fBandCount)) {
                fBandCount = 0;
                return false;
            }
        }
        fNarrowRow = fNarrow.data() + (r - fBandFirst) * fRowBytes;
        return true;
    }
    // The row's samples at 8 or 16 bits, pixel x at [x] for Width pixels; valid until the next call.
    // A row at a time, with every choice made once: a choice per sample cost a 640 x 480 picture
    // twice its conversion.
    const uint8_t* Top8(int32_t Width) {
        // unsigned 8-bit samples in the file, one under each pixel: the bytes themselves
        if (fFd >= 0 && fBytes == 1 && !fSigned && fShift == 24 && fBias == 0 && fCols.empty() && fSpread.empty())
            return fNarrowRow;
        Widened();
        fTop8.resize(static_cast<size_t>(Width));
        if (fSpread.empty()) {
            const int shift = fShift;
            Each(fTop8.data(), Width, [shift](uint32_t v) { return static_cast<uint8_t>(v << shift >> 24); });
        } else {
            const uint8_t* spread = fSpread.data();
            const uint32_t mask = static_cast<uint32_t>(fSpread.size() - 1);
            Each(fTop8.data(), Width, [spread, mask](uint32_t v) { return spread[v & mask]; });
        }
        return fTop8.data();
    }
    const uint16_t* Top16(int32_t Width) {
        Widened();
        fTop16.resize(static_cast<size_t>(Width));
        const int shift = fShift;
        Each(fTop16.data(), Width, [shift](uint32_t v) { return static_cast<uint16_t>(v << shift >> 16); });
        return fTop16.data();
    }

private:
    // Out[x] = Value(the sample under pixel x, biased), for Width pixels.
    template <typename T, typename F>
    void Each(T* Out, int32_t Width, F Value) const {
        const OPJ_INT32* row = fRow;
        const uint32_t bias = fBias;
        if (fCols.empty()) {
            for (int32_t x = 0; x < Width; ++x) Out[x] = Value(static_cast<uint32_t>(row[x]) + bias);
        } else {
            const uint32_t* cols = fCols.data();
            for (int32_t x = 0; x < Width; ++x) Out[x] = Value(static_cast<uint32_t>(row[cols[x]]) + bias);
        }
    }

    // The samples of the row read from the file, widened (once a row) into fBuffer.
    void Widened() {
        if (fFd < 0 || fWidened) return;
        Widen(fNarrowRow);
        fRow = fBuffer.data();
        fWidened = true;
    }

    // The samples of a row as the file holds them, with their sign when signed, into fBuffer.
    void Widen(const uint8_t* in) {
        OPJ_INT32* out = fBuffer.data();
        const size_t n = fBuffer.size();
        if (fBytes == 4) {
            std::memcpy(out, in, n * 4);
        } else if (fBytes == 1) {
            for (size_t i = 0; i < n; ++i) out[i] = fSigned ? OPJ_INT32{static_cast<int8_t>(in[i])} : OPJ_INT32{in[i]};
        } else {
            for (size_t i = 0; i < n; ++i) {
                uint16_t v;
                std::memcpy(&v, in + 2 * i, 2);
                out[i] = fSigned ? OPJ_INT32{static_cast<int16_t>(v)} : OPJ_INT32{v};
            }
        }
    }

    // Image line i lies on reference-grid line Origin + i, which is component line
    // floor(that / Step) - CompOrigin; lines outside the component read its first line.
    static std::vector<uint32_t> Map(OPJ_UINT32 Origin, OPJ_UINT32 Step, OPJ_UINT32 CompOrigin, OPJ_UINT32 Size,
                                     int32_t Count) {
        std::vector<uint32_t> map(static_cast<size_t>(Count));
        for (int32_t i = 0; i < Count; ++i) {
            const int64_t v = (static_cast<int64_t>(Origin) + i) / std::max<OPJ_UINT32>(Step, 1) - CompOrigin;
            map[i] = v < 0 || v >= static_cast<int64_t>(Size) ? 0 : static_cast<uint32_t>(v);
        }
        return map;
    }

    const OPJ_INT32* fData;
    size_t fStride;
    int fShift;
    uint32_t fBias;  // added to every sample
    std::vector<uint8_t> fSpread;  // samples of fewer than 8 bits: the byte of each value
    std::vector<uint32_t> fRows, fCols;
    const OPJ_INT32* fRow = nullptr;
    int fFd = -1;  // the file of a helper's samples; -1: they are in memory
    const uint8_t* fMapped = nullptr;  // that file mapped, when it is
    uint64_t fOffset = 0;
    uint32_t fBytes = 4;
    bool fSigned = false;
    static constexpr size_t kBandBytes = size_t{256} << 10;
    size_t fRowBytes = 0;
    uint32_t fCompRows = 0, fBandRows = 1;
    std::vector<uint8_t> fNarrow;    // the band of rows read last from the file, as it is there:
    uint32_t fBandFirst = 0, fBandCount = 0;  // its first row and how many it holds
    const uint8_t* fNarrowRow = nullptr;      // row fLoaded in the band
    bool fWidened = false;                    // row fLoaded is in fBuffer
    std::vector<OPJ_INT32> fBuffer;  // row fLoaded widened
    uint32_t fLoaded = UINT32_MAX;
    std::vector<uint8_t> fTop8;    // the row Top8 gave
    std::vector<uint16_t> fTop16;  // the row Top16 gave
};

struct TDecoded {
    TImage Image;
    int Reduce = 0;  // the finest resolutions the decode left out
    TSpace Space = TSpace::Unsupported;
    std::vector<int> Colour;  // the colour components used: one for grey, three otherwise
    int32_t RowsFrom = 0;     // the progress the rows report from: the decode's share before them
    bool RefusedForCost = false;  // not decoded for what it would cost (TIOParamsVals::RefusedForCost)
};

// What the decoder will give, from our own reading of the header: the colour space the library
// names for the JP2 colour box (none for a code stream) and the channels it decodes.
bool Describe(const TJ2KHeader& Header, TSpace& Space, std::vector<uint8_t>& Colour) {
    if (Header.Subsampled0) return false;
    OPJ_COLOR_SPACE named = OPJ_CLRSPC_UNSPECIFIED;
    if (Header.JP2) {
        switch (Header.EnumCS) {
            case 16: named = OPJ_CLRSPC_SRGB; break;
            case 17: named = OPJ_CLRSPC_GRAY; break;
            case 18: named = OPJ_CLRSPC_SYCC; break;
            case 24: named = OPJ_CLRSPC_EYCC; break;
            case 12: named = OPJ_CLRSPC_CMYK; break;
            default: named = OPJ_CLRSPC_UNKNOWN; break;
        }
    }
    const std::vector<uint8_t> channels = Header.ChannelPrecisions();
    Colour.clear();
    for (size_t c = 0; c < channels.size(); ++c)
        if (std::find(Header.Opacities.begin(), Header.Opacities.end(), c) == Header.Opacities.end())
            Colour.push_back(channels[c]);
    if (Colour.empty()) return false;
    Space = SpaceOf(named, static_cast<int>(Colour.size()));
    if (Space == TSpace::Unsupported || (Space != TSpace::Grey && Colour.size() < 3)) return false;
    Colour.resize(Space == TSpace::Grey ? 1 : 3);
    return std::all_of(Colour.begin(), Colour.end(), [](uint8_t p) { return p <= 32; });
}

// Decodes the whole image; false when the library refuses the data or spends more than its budget on
// it, the image is not one this reader can show, or a stop was asked. Every image is decoded in a
// helper (j2kdecode.h): no header tells what the library spends on packets, and the helper's decode
// reports, answers a stop at once and ends at its budget. A decode refused for what it would hold or
// has spent sets Out.RefusedForCost.
// Reduce: the finest resolutions to leave out (a flat image is made whole).
bool Decode(platform::TStream& Stream, const TJ2KHeader& Header, int Reduce, TProgressRec& Progress, TDecoded& Out) {
    const bool jp2 = IsJP2(Stream);
    const uint64_t cost = DecodeBytes(Stream, Header);
    if (cost >= kFlatBytes && HoldsNoCodedData(Stream, Header)) {
        // flat however large: made from the header, not decoded (j2kflat.h)
        Out.Image = FlatImage(Header);
        if (!Out.Image) return false;
    } else {
        // a decode that would hold far more than the picture it gives (j2kcost.h)
        Out.RefusedForCost = cost > HelperCeiling(Header);
        if (Out.RefusedForCost) return false;
        const TIEChildOutcome decoded = DecodeImageAside(Stream, jp2, Header, Reduce, Progress, Out.Image);
        Out.RefusedForCost = decoded == TIEChildOutcome::OverBudget;
        if (decoded != TIEChildOutcome::Succeeded) return false;
        Out.Reduce = Reduce;
        Out.RowsFrom = kDecodedPercent;
    }
    const opj_image_t* raw = Out.Image.get();
    const bool inFile = Out.Image.get_deleter().Samples != nullptr;

    std::vector<int> colour = ColourComponents(*raw);
    if (colour.empty()) return false;
    Out.Space = SpaceOf(raw->color_space, static_cast<int>(colour.size()));
    if (Out.Space == TSpace::Unsupported) return false;
    if (Out.Space != TSpace::Grey && colour.size() < 3) return false;  // a colour component is missing
    colour.resize(Out.Space == TSpace::Grey ? 1 : 3);
    for (int c : colour) {
        const opj_image_comp_t& comp = raw->comps[c];
        if (comp.prec < 1 || comp.prec > 32 || comp.dx == 0 || comp.dy == 0) return false;
        if ((comp.data == nullptr && !inFile) || comp.w == 0 || comp.h == 0) return false;
    }
    Out.Colour = std::move(colour);
    return true;
}

PF FormatFor(TSpace Space, OPJ_UINT32 Precision) {
    if (Space != TSpace::Grey) return PF::ie24RGB;
    switch (Precision) {
        case 1: return PF::ie1g;
        case 8: return PF::ie8g;
        case 16: return PF::ie16g;
        default: return PF::ie24RGB;
    }
}

void FillRow(uint8_t* Row, PF Format, TSpace Space, std::vector<TPlane>& Planes, int32_t Width) {
    if (Space == TSpace::RGB) {
        const uint8_t *r = Planes[0].Top8(Width), *g = Planes[1].Top8(Width), *b = Planes[2].Top8(Width);
        for (int32_t x = 0; x < Width; ++x, Row += 3) {
            Row[0] = b[x];
            Row[1] = g[x];
            Row[2] = r[x];
        }
        return;
    }
    if (Space == TSpace::YCbCr) {
        const TYCbCrTables& t = YCbCr();
        const uint8_t *luma = Planes[0].Top8(Width), *blue = Planes[1].Top8(Width), *red = Planes[2].Top8(Width);
        for (int32_t x = 0; x < Width; ++x, Row += 3) {
            const int y = luma[x], cb = blue[x], cr = red[x];
            Row[0] = Clamp8(y + t.CbB[cb]);
            Row[1] = Clamp8(y + t.CbG[cb] + t.CrG[cr]);
            Row[2] = Clamp8(y + t.CrR[cr]);
        }
        return;
    }
    TPlane& grey = Planes[0];
    if (Format == PF::ie16g) {
        std::memcpy(Row, grey.Top16(Width), static_cast<size_t>(Width) * 2);
        return;
    }
    const uint8_t* g = grey.Top8(Width);
    switch (Format) {
        case PF::ie1g:
            std::fill_n(Row, (Width + 7) / 8, 0);
            for (int32_t x = 0; x < Width; ++x)
                if (g[x] != 0) Row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            break;
        case PF::ie8g: std::memcpy(Row, g, static_cast<size_t>(Width)); break;
        default:
            for (int32_t x = 0; x < Width; ++x, Row += 3) Row[0] = Row[1] = Row[2] = g[x];
            break;
    }
}

} // namespace

void ReadJ2000Stream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     bool Preview, bool KeepGreyValues) {
    // The parameters alone come from our own reading of the header; the library reads it only to
    // decode, and what it decodes has the last word.
    TJ2KHeader header;
    TSpace space = TSpace::Unsupported;
    std::vector<uint8_t> colour;
    TDecoded d;
    const bool pixels = !Preview && Bitmap != nullptr;
    if (!ReadJ2KHeader(Stream, header) || !PlausibleTileGrid(header)) {
        Progress.SetAborting();
        return;
    }
    // A thumbnail's first pass decodes only the resolutions it needs.
    const int reduce = pixels && IOParams.GetThumbnail()
                           ? ThumbnailReduce(header.Width, header.Height, IOParams.Width, IOParams.Height,
                                             FewestLevels(Stream, header))
                           : 0;
    if (pixels ? !Decode(Stream, header, reduce, Progress, d) : !Describe(header, space, colour)) {
        IOParams.RefusedForCost = d.RefusedForCost;
        Progress.SetAborting();
        return;
    }
    const int32_t fullWidth = static_cast<int32_t>(std::min<uint32_t>(header.Width, INT32_MAX));
    const int32_t fullHeight = static_cast<int32_t>(std::min<uint32_t>(header.Height, INT32_MAX));
    int32_t width = fullWidth, height = fullHeight;
    if (pixels && d.Reduce > 0) {
        const opj_image_t& i = *d.Image;
        width = static_cast<int32_t>(std::min<OPJ_UINT32>(Reduced(i.x1, d.Reduce) - Reduced(i.x0, d.Reduce), INT32_MAX));
        height = static_cast<int32_t>(std::min<OPJ_UINT32>(Reduced(i.y1, d.Reduce) - Reduced(i.y0, d.Reduce), INT32_MAX));
    }
    const OPJ_UINT32 precision = pixels ? d.Image->comps[d.Colour[0]].prec : colour[0];
    if (pixels) space = d.Space;
    IOParams.BitsPerSample = static_cast<int32_t>(precision);
    IOParams.SamplesPerPixel = space == TSpace::Grey ? 1 : 3;
    IOParams.SetImageCount(1);
    const auto* settings = GlobalSettingsInstance();
    IOParams.SetDpiX(settings->DefaultDPIX);
    IOParams.SetDpiY(settings->DefaultDPIY);
    if (header.DpiX > 0 && header.DpiY > 0) {
        IOParams.SetDpiX(header.DpiX);
        IOParams.SetDpiY(header.DpiY);
    } else {
        IOParams.SetDpiUnstated();  // a code stream, or a JP2 file without a resolution box
    }
    IOParams.FreeColorMap();
    IOParams.OriginalWidth = fullWidth;
    IOParams.OriginalHeight = fullHeight;
    IOParams.Width = width;
    IOParams.Height = height;
    if (!pixels) return;

    const opj_image_t& image = *d.Image;
    const bool values = KeepGreyValues && d.Space == TSpace::Grey && precision >= 2 && precision <= 16 && precision != 8;
    const PF format = values ? PF::ie16g : FormatFor(d.Space, precision);
    if (!Bitmap->Allocate(width, height, format)) {
        Progress.SetAborting();
        return;
    }
    std::vector<TPlane> planes;
    // the samples themselves: their top bits counted from bit 15
    const THelperSamples* samples = d.Image.get_deleter().Samples.get();
    for (int c : d.Colour)
        planes.emplace_back(image, image.comps[c], samples, c, width, height, values ? 16 : image.comps[c].prec,
                            !(KeepGreyValues && d.Space == TSpace::Grey), d.Reduce);
    TIEUnreadRows unread(*Bitmap);  // rows an abort leaves are blank
    // a large picture is seconds of rows: each asks the stop
    for (int32_t y = 0; y < height && !IEAbortingOrStopAsked(Progress); ++y) {
        for (TPlane& p : planes) {
            if (!p.Row(y)) {
                Progress.SetAborting();
                return;
            }
        }
        FillRow(Bitmap->GetScanLine(y), format, d.Space, planes, width);
        unread.Written(y + 1);
        Progress.Report(d.RowsFrom + static_cast<int32_t>(static_cast<int64_t>(y) * (100 - d.RowsFrom) / height));
    }
}

} // namespace imaging
