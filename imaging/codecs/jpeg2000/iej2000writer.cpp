// The JPEG 2000 writer: the picture becomes library components (one grey, or red, green, blue and
// perhaps opacity), which the library encodes with the reversible wavelet; a rate below 1 truncates
// the code stream to that fraction of the raw size. A picture larger than a tile is coded tile by
// tile, reported and stoppable between tiles (EncodeTiled); a smaller one whole.
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/jpeg2000/iej2000glue.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iethreadpool.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

using PF = TIEPixelFormat;
using namespace j2000;

// The side of the tiles of a picture larger than one: the library codes a tile of 1024 x 1024
// colour pixels in about half a second of one core, and tiles of that size cost the file next to
// nothing (see EncodeTiled).
constexpr int32_t kTileSide = 1024;
// At most this many tiles times components: the most a code stream can number, and what readers
// (ours too) take.
constexpr int64_t kMostTileComponents = 65535;

// The tile side for a picture: kTileSide, or as many times two as keeps a long thin picture's
// tiles countable.
int32_t TileSide(int32_t Width, int32_t Height, int Components) {
    int64_t side = kTileSide;
    while ((Width + side - 1) / side * ((Height + side - 1) / side) * Components > kMostTileComponents) side *= 2;
    return static_cast<int32_t>(side);
}

// Enough resolution levels for the picture's smaller side (the library refuses more).
int Resolutions(int32_t Width, int32_t Height) {
    int levels = 1;
    for (int32_t side = std::min(Width, Height); levels < 6 && (side >> levels) > 0;) ++levels;
    return levels;
}

// The library's image; WithData: holding the whole picture's samples, else the description alone
// (a tiled write hands over the samples tile by tile).
TImage CreateImage(int Components, int32_t Width, int32_t Height, int Bits, bool Grey, bool Alpha, bool WithData) {
    std::vector<opj_image_cmptparm_t> parms(static_cast<size_t>(Components));
    for (opj_image_cmptparm_t& p : parms) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(Width);
        p.h = static_cast<OPJ_UINT32>(Height);
        p.prec = static_cast<OPJ_UINT32>(Bits);
        p.sgnd = 0;
    }
    const OPJ_COLOR_SPACE space = Grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB;
    TImage image(WithData ? opj_image_create(static_cast<OPJ_UINT32>(Components), parms.data(), space)
                          : opj_image_tile_create(static_cast<OPJ_UINT32>(Components), parms.data(), space));
    if (!image) return image;
    image->x1 = static_cast<OPJ_UINT32>(Width);
    image->y1 = static_cast<OPJ_UINT32>(Height);
    if (Alpha) image->comps[Components - 1].alpha = 1;
    return image;
}

// How the picture's pixels become samples: grey ones straight from a grey source or through the grey
// coefficients from colour, or red, green, blue (and opacity) scaled to the components' bits.
class TSamples {
public:
    TSamples(TIEBitmap& Source, int Components, bool Grey, int Bits)
        : fSource(Source), fFormat(Source.GetPixelFormat()), fGrey(Grey), fMaxval((1u << Bits) - 1),
          fScale(fMaxval / 255.0), fSettings(GlobalSettingsInstance()),
          fAlpha(Components == 4 ? Source.AlphaChannelOpt() : nullptr) {}

    // The samples of columns X0 to X1 - 1 of row Y: component c's go to Out[c][0 .. X1 - X0 - 1].
    template <typename T>
    void Row(int32_t Y, int32_t X0, int32_t X1, T* const* Out) const {
        const uint8_t* row = fSource.GetScanLine(Y);
        if (fGrey) {
            T* out = Out[0] - X0;
            for (int32_t x = X0; x < X1; ++x) {
                switch (fFormat) {
                    case PF::ie1g: out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 1 : 0; break;
                    case PF::ie8g: out[x] = row[x]; break;
                    case PF::ie16g: out[x] = static_cast<T>(reinterpret_cast<const uint16_t*>(row)[x]); break;
                    default: {
                        const uint8_t* p = row + 3 * x;
                        const int grey = (p[2] * fSettings->RedToGrayCoef + p[1] * fSettings->GreenToGrayCoef +
                                          p[0] * fSettings->BlueToGrayCoef) / 100;
                        out[x] = static_cast<T>(static_cast<OPJ_INT32>(grey / 255.0 * fMaxval));
                    }
                }
            }
            return;
        }
        const uint8_t* a = fAlpha != nullptr ? fAlpha->GetScanLine(Y) : nullptr;
        row += 3 * X0;
        for (int32_t x = X0, i = 0; x < X1; ++x, ++i, row += 3) {
            Out[0][i] = Scaled<T>(row[2]);
            Out[1][i] = Scaled<T>(row[1]);
            Out[2][i] = Scaled<T>(row[0]);
            if (a != nullptr) Out[3][i] = Scaled<T>(a[x]);
        }
    }

private:
    template <typename T>
    T Scaled(uint8_t v) const { return static_cast<T>(static_cast<OPJ_INT32>(fScale * v)); }

    TIEBitmap& fSource;
    PF fFormat;
    bool fGrey;
    uint32_t fMaxval;
    double fScale;
    const TIERovodErGlobalSettings* fSettings;
    TIEBitmap* fAlpha;
};

// Fills the components from the rows; false when the abort flag stopped it.
bool FillComponents(const TSamples& Samples, opj_image_t& Image, TProgressRec& Progress) {
    const auto w = static_cast<int32_t>(Image.x1), h = static_cast<int32_t>(Image.y1);
    Progress.per1 = h > 0 ? 100.0 / h : 0;
    std::vector<OPJ_INT32*> out(Image.numcomps);
    for (int32_t y = 0; y < h && !Progress.IsAborting(); ++y) {
        for (OPJ_UINT32 c = 0; c < Image.numcomps; ++c) out[c] = Image.comps[c].data + static_cast<size_t>(y) * w;
        Samples.Row(y, 0, w, out.data());
        Progress.ReportStep(y);
    }
    return !Progress.IsAborting();
}

// The coding choices every picture shares; a tiled one cuts the picture into tiles of Tile pixels
// a side (0: one tile, the picture).
bool SetUpEncoder(opj_codec_t* Codec, opj_image_t& Image, const TIOParamsVals& IOParams, int32_t Tile) {
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    // the rate is the fraction of the raw size; the library takes the compression ratio
    p.tcp_rates[0] = IOParams.J2000_Rate > 0 && IOParams.J2000_Rate < 1 ? static_cast<float>(1 / IOParams.J2000_Rate) : 0;
    p.prog_order = IOParams.J2000_ScalableBy == TIOJ2000ScalableBy::ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
    p.numresolution = Resolutions(static_cast<int32_t>(Image.x1), static_cast<int32_t>(Image.y1));
    if (Tile > 0) {
        p.tile_size_on = OPJ_TRUE;
        p.cp_tdx = p.cp_tdy = Tile;
    }
    return opj_setup_encoder(Codec, &p, &Image) != 0;
}

bool Encode(platform::TStream& Stream, opj_image_t& Image, TIEJ2000Format Format, const TIOParamsVals& IOParams) {
    TCodec codec(opj_create_compress(Format == TIEJ2000Format::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return false;
    std::string errors;
    SilenceCodec(codec.get(), errors);
    if (!SetUpEncoder(codec.get(), Image, IOParams, 0)) return false;
    TStreamLink link{&Stream};
    TOpjStream stream = OpenWriteStream(link);
    if (!stream) return false;
    const bool ok = opj_start_compress(codec.get(), &Image, stream.get()) && opj_encode(codec.get(), stream.get()) &&
                    opj_end_compress(codec.get(), stream.get());
    return ok && !link.Failed;
}

// A tile's samples as the library takes them: component after component, each row after row, in
// one byte up to 8 bits and two above.
template <typename T>
void FillTile(const TSamples& Samples, int Components, int32_t X0, int32_t Y0, int32_t Width, int32_t Height,
              uint8_t* Data) {
    const size_t plane = static_cast<size_t>(Width) * Height;
    std::vector<T*> out(static_cast<size_t>(Components));
    for (int32_t y = 0; y < Height; ++y) {
        for (int c = 0; c < Components; ++c)
            out[c] = reinterpret_cast<T*>(Data) + c * plane + static_cast<size_t>(y) * Width;
        Samples.Row(Y0 + y, X0, X0 + Width, out.data());
    }
}

// Encodes the picture tile by tile, each tile's samples made only when it is written: the
// library's work on one tile is short enough to report, and a stop asked meanwhile (the abort flag)
// ends the write after the tile in hand. False on failure or stop.
bool EncodeTiled(platform::TStream& Stream, opj_image_t& Image, const TSamples& Samples, int Bits,
                 TIEJ2000Format Format, const TIOParamsVals& IOParams, TProgressRec& Progress) {
    TCodec codec(opj_create_compress(Format == TIEJ2000Format::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return false;
    std::string errors;
    SilenceCodec(codec.get(), errors);
    const auto w = static_cast<int32_t>(Image.x1), h = static_cast<int32_t>(Image.y1);
    const int components = static_cast<int>(Image.numcomps);
    const int32_t side = TileSide(w, h, components);
    if (!SetUpEncoder(codec.get(), Image, IOParams, side)) return false;
    // the library's workers code the code blocks of a tile in parallel; the bytes do not depend on
    // their number
    opj_codec_set_threads(codec.get(), IEGetCoresCount());
    TStreamLink link{&Stream};
    TOpjStream stream = OpenWriteStream(link);
    if (!stream || !opj_start_compress(codec.get(), &Image, stream.get())) return false;
    const int32_t across = (w - 1) / side + 1, down = (h - 1) / side + 1;
    const size_t sampleBytes = Bits <= 8 ? 1 : 2;
    std::vector<uint8_t> data(static_cast<size_t>(std::min(side, w)) * std::min(side, h) * components * sampleBytes);
    Progress.BeginSteps(static_cast<int64_t>(across) * down);
    for (int32_t ty = 0, index = 0; ty < down; ++ty)
        for (int32_t tx = 0; tx < across; ++tx, ++index) {
            const int32_t x0 = tx * side, y0 = ty * side;
            const int32_t tw = std::min(side, w - x0), th = std::min(side, h - y0);
            if (sampleBytes == 1)
                FillTile<uint8_t>(Samples, components, x0, y0, tw, th, data.data());
            else
                FillTile<uint16_t>(Samples, components, x0, y0, tw, th, data.data());
            const size_t bytes = static_cast<size_t>(tw) * th * components * sampleBytes;
            if (!opj_write_tile(codec.get(), static_cast<OPJ_UINT32>(index), data.data(), static_cast<OPJ_UINT32>(bytes),
                                stream.get()) ||
                link.Failed)
                return false;
            Progress.ReportStep(index + 1);
            if (Progress.IsAborting()) return false;
        }
    return opj_end_compress(codec.get(), stream.get()) && !link.Failed;
}

} // namespace

void WriteJ2000Stream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                      TIEJ2000Format Format) {
    if (Bitmap == nullptr || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) {
        Progress.SetAborting();
        return;
    }
    TIEBitmap* source = Bitmap;
    std::unique_ptr<TIEBitmap> converted;
    switch (Bitmap->GetPixelFormat()) {
        case PF::ie1g: IOParams.BitsPerSample = 1; break;
        case PF::ie8g: IOParams.BitsPerSample = 8; break;
        case PF::ie16g: IOParams.BitsPerSample = 16; break;
        case PF::ie24RGB: break;
        default:
            converted = std::make_unique<TIEBitmap>(Bitmap);
            converted->ConvertToPixelFormat(PF::ie24RGB);
            source = converted.get();
    }
    const PF format = source->GetPixelFormat();
    if (format == PF::ie1g || format == PF::ie8g || format == PF::ie16g)
        IOParams.J2000_ColorSpace = TIOJ2000ColorSpace::ioJ2000_GRAYLEV;
    const int bits = IOParams.BitsPerSample;
    if (bits < 1 || bits > 16 ||
        (format != PF::ie24RGB && IOParams.J2000_ColorSpace != TIOJ2000ColorSpace::ioJ2000_GRAYLEV)) {
        Progress.SetAborting();
        return;
    }
    const bool grey = IOParams.J2000_ColorSpace == TIOJ2000ColorSpace::ioJ2000_GRAYLEV;
    const bool alpha = !grey && Bitmap->HasAlphaChannel() && !Bitmap->AlphaChannelOpt()->GetFull();
    const int components = grey ? 1 : alpha ? 4 : 3;
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    const TSamples samples(*source, components, grey, bits);
    // A picture larger than a tile is written in tiles; one tile's worth keeps the single tile of
    // the whole picture, components filled first.
    const bool tiled = w > kTileSide || h > kTileSide;
    TImage image = CreateImage(components, w, h, bits, grey, alpha, !tiled);
    const bool ok = image && (tiled ? EncodeTiled(Stream, *image, samples, bits, Format, IOParams, Progress)
                                    : FillComponents(samples, *image, Progress) && Encode(Stream, *image, Format, IOParams));
    if (!ok) Progress.SetAborting();
}

} // namespace imaging
