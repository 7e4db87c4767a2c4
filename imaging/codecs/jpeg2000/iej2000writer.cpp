// The JPEG 2000 writer: the picture becomes library components (one grey, or red, green, blue and
// perhaps opacity), which the library encodes with the reversible wavelet; a rate below 1 truncates
// the code stream to that fraction of the raw size.
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/jpeg2000/iej2000glue.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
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

// Enough resolution levels for the picture's smaller side (the library refuses more).
int Resolutions(int32_t Width, int32_t Height) {
    int levels = 1;
    for (int32_t side = std::min(Width, Height); levels < 6 && (side >> levels) > 0;) ++levels;
    return levels;
}

TImage CreateImage(int Components, int32_t Width, int32_t Height, int Bits, bool Grey, bool Alpha) {
    std::vector<opj_image_cmptparm_t> parms(static_cast<size_t>(Components));
    for (opj_image_cmptparm_t& p : parms) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(Width);
        p.h = static_cast<OPJ_UINT32>(Height);
        p.prec = static_cast<OPJ_UINT32>(Bits);
        p.sgnd = 0;
    }
    TImage image(opj_image_create(static_cast<OPJ_UINT32>(Components), parms.data(),
                                  Grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!image) return image;
    image->x1 = static_cast<OPJ_UINT32>(Width);
    image->y1 = static_cast<OPJ_UINT32>(Height);
    if (Alpha) image->comps[Components - 1].alpha = 1;
    return image;
}

// Fills the components from the rows; false when the abort flag stopped it.
bool FillComponents(TIEBitmap& Source, opj_image_t& Image, bool Grey, int Bits, TProgressRec& Progress) {
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    const PF format = Source.GetPixelFormat();
    const uint32_t maxval = (1u << Bits) - 1;
    const double scale = maxval / 255.0;
    const auto* settings = GlobalSettingsInstance();
    TIEBitmap* alpha = Image.numcomps == 4 ? Source.AlphaChannelOpt() : nullptr;
    Progress.per1 = h > 0 ? 100.0 / h : 0;
    for (int32_t y = 0; y < h && !Progress.IsAborting(); ++y) {
        const uint8_t* row = Source.GetScanLine(y);
        const size_t at = static_cast<size_t>(y) * w;
        if (Grey) {
            OPJ_INT32* out = Image.comps[0].data + at;
            for (int32_t x = 0; x < w; ++x) {
                switch (format) {
                    case PF::ie1g: out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 1 : 0; break;
                    case PF::ie8g: out[x] = row[x]; break;
                    case PF::ie16g: out[x] = reinterpret_cast<const uint16_t*>(row)[x]; break;
                    default: {
                        const uint8_t* p = row + 3 * x;
                        const int grey = (p[2] * settings->RedToGrayCoef + p[1] * settings->GreenToGrayCoef +
                                          p[0] * settings->BlueToGrayCoef) / 100;
                        out[x] = static_cast<OPJ_INT32>(grey / 255.0 * maxval);
                    }
                }
            }
        } else {
            const uint8_t* a = alpha != nullptr ? alpha->GetScanLine(y) : nullptr;
            for (int32_t x = 0; x < w; ++x, row += 3) {
                Image.comps[0].data[at + x] = static_cast<OPJ_INT32>(scale * row[2]);
                Image.comps[1].data[at + x] = static_cast<OPJ_INT32>(scale * row[1]);
                Image.comps[2].data[at + x] = static_cast<OPJ_INT32>(scale * row[0]);
                if (a != nullptr) Image.comps[3].data[at + x] = static_cast<OPJ_INT32>(scale * a[x]);
            }
        }
        Progress.ReportStep(y);
    }
    return !Progress.IsAborting();
}

bool Encode(platform::TStream& Stream, opj_image_t& Image, TIEJ2000Format Format, const TIOParamsVals& IOParams) {
    TCodec codec(opj_create_compress(Format == TIEJ2000Format::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return false;
    std::string errors;
    SilenceCodec(codec.get(), errors);
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    // the rate is the fraction of the raw size; the library takes the compression ratio
    p.tcp_rates[0] = IOParams.J2000_Rate > 0 && IOParams.J2000_Rate < 1 ? static_cast<float>(1 / IOParams.J2000_Rate) : 0;
    p.prog_order = IOParams.J2000_ScalableBy == TIOJ2000ScalableBy::ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
    p.numresolution = Resolutions(static_cast<int32_t>(Image.x1), static_cast<int32_t>(Image.y1));
    if (!opj_setup_encoder(codec.get(), &p, &Image)) return false;
    TStreamLink link{&Stream};
    TOpjStream stream = OpenWriteStream(link);
    if (!stream) return false;
    const bool ok = opj_start_compress(codec.get(), &Image, stream.get()) && opj_encode(codec.get(), stream.get()) &&
                    opj_end_compress(codec.get(), stream.get());
    return ok && !link.Failed;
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
    TImage image = CreateImage(components, source->GetWidth(), source->GetHeight(), bits, grey, alpha);
    if (!image || !FillComponents(*source, *image, grey, bits, Progress)) {
        Progress.SetAborting();
        return;
    }
    if (!Encode(Stream, *image, Format, IOParams)) Progress.SetAborting();
}

} // namespace imaging
