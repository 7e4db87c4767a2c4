// The JPEG writer: one datastream from an ie24RGB, ie8g or ie1g image, with the options of the
// parameter record and its saved markers. Grey and bilevel rows are expanded one row at a time, so no
// converted copy of the image is made.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg/jpegglue.h"
#include "imaging/codecs/jpeg/jpegmarkers.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

struct TJpegEncoder {
    jpeg_compress_struct cinfo;
    TJpegErrorMgr err;
    TJpegStreamDest dest;
};

struct TJfifDensity {
    unsigned X = 1, Y = 1;
    int Unit = 0;  // 0: no unit (X:Y is the pixels' aspect ratio), 1: dots per inch, 2: per centimetre
};

// The JFIF density of the record's resolution, as far as the header's 16-bit numbers hold it: in dots
// per inch, else in dots per centimetre (the nearest whole number, for resolutions past 65,535 dpi).
// A resolution neither can hold, or none stated, claims none: units 0 give only the pixels' aspect
// ratio (1:1 when that does not fit either).
TJfifDensity JfifDensity(const TIOParamsVals& P) {
    const auto fits = [](int64_t Value) { return Value >= 1 && Value <= 0xFFFF; };
    if (P.DpiStated()) {
        // A record that was never given a resolution (0) states the settings' default.
        const TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
        const int64_t x = P.DpiX() != 0 ? P.DpiX() : settings->DefaultDPIX, y = P.DpiY() != 0 ? P.DpiY() : settings->DefaultDPIY;
        if (fits(x) && fits(y)) return {unsigned(x), unsigned(y), 1};
        const int64_t cmX = platform::RoundHalfEven(x / 2.54L), cmY = platform::RoundHalfEven(y / 2.54L);
        if (fits(cmX) && fits(cmY)) return {unsigned(cmX), unsigned(cmY), 2};
    }
    const auto [aspectX, aspectY] = P.PixelAspect();
    return {aspectX, aspectY, 0};
}

// What the set-up call needs; plain data for the guarded call.
struct TSetup {
    j_compress_ptr cinfo;
    J_COLOR_SPACE jpegSpace;
    int quality;
    bool progressive;
    TIOJPEGColorspace space;
    TIOJPEGCromaSubsampling subsampling;
    J_DCT_METHOD dct;
    bool optimize;
    int smoothing;
    unsigned dpiX, dpiY;  // or, with units 0, the pixels' aspect ratio
    int unit;
};

void Setup(void* p) {
    auto* s = static_cast<TSetup*>(p);
    j_compress_ptr c = s->cinfo;
    jpeg_set_defaults(c);
    jpeg_set_colorspace(c, s->jpegSpace);
    c->density_unit = static_cast<UINT8>(s->unit);
    c->X_density = static_cast<UINT16>(s->dpiX);
    c->Y_density = static_cast<UINT16>(s->dpiY);
    c->dct_method = s->dct;
    c->optimize_coding = s->optimize ? TRUE : FALSE;
    c->smoothing_factor = std::clamp(s->smoothing, 0, 100);
    jpeg_set_quality(c, std::clamp(s->quality, 1, 100), TRUE);
    if (s->space == TIOJPEGColorspace::ioJPEG_YCbCr) {
        int h = 2, v = 2;
        if (s->subsampling == TIOJPEGCromaSubsampling::ioJPEG_MEDIUM) h = 2, v = 1;
        if (s->subsampling == TIOJPEGCromaSubsampling::ioJPEG_NONE) h = 1, v = 1;
        c->comp_info[0].h_samp_factor = h;
        c->comp_info[0].v_samp_factor = v;
        for (int i = 1; i < 3; ++i) c->comp_info[i].h_samp_factor = c->comp_info[i].v_samp_factor = 1;
    }
    if (s->space == TIOJPEGColorspace::ioJPEG_CMYK) c->write_JFIF_header = TRUE;
    if (s->progressive) jpeg_simple_progression(c);
    jpeg_start_compress(c, TRUE);
}

struct TMarkerCall {
    j_compress_ptr cinfo;
    int code;
    const JOCTET* data;
    unsigned len;
};

struct TRowCall {
    j_compress_ptr cinfo;
    JSAMPROW row;
};

J_COLOR_SPACE JpegSpace(TIOJPEGColorspace s) {
    switch (s) {
    case TIOJPEGColorspace::ioJPEG_RGB: return JCS_RGB;
    case TIOJPEGColorspace::ioJPEG_GRAYLEV: return JCS_GRAYSCALE;
    case TIOJPEGColorspace::ioJPEG_CMYK: return JCS_CMYK;
    case TIOJPEGColorspace::ioJPEG_YCbCrK: return JCS_YCCK;
    case TIOJPEGColorspace::ioJPEG_YCbCr: break;
    }
    return JCS_YCbCr;
}

J_DCT_METHOD DctMethod(TIOJPEGDctMethod m) {
    switch (m) {
    case TIOJPEGDctMethod::ioJPEG_IFAST: return JDCT_IFAST;
    case TIOJPEGDctMethod::ioJPEG_FLOAT: return JDCT_FLOAT;
    case TIOJPEGDctMethod::ioJPEG_ISLOW: break;
    }
    return JDCT_ISLOW;
}

void BGRRowToCMYK(const uint8_t* In, uint8_t* Out, int32_t Width) {
    if (TIEConvertColorFunction f = GlobalSettingsInstance()->ConvertColorFunction) {
        f(In, TIEColorSpace::iecmsBGR, Out, TIEColorSpace::iecmsCMYK, Width, nullptr);
        return;
    }
    for (int32_t x = 0; x < Width; ++x) {
        TRGB rgb;
        std::memcpy(&rgb, In + 3 * x, 3);
        const TCMYK k = IERGBToCMYKPixel(rgb);
        Out[4 * x] = k.c, Out[4 * x + 1] = k.m, Out[4 * x + 2] = k.y, Out[4 * x + 3] = k.k;
    }
}

// Row y as blue, green, red: an ie24RGB row as it is, grey and bilevel rows expanded into Buffer.
uint8_t* BGRRow(TIEBitmap& Bitmap, TIEPixelFormat Format, int32_t y, uint8_t* Buffer, int32_t Width) {
    uint8_t* row = Bitmap.GetScanLine(y);
    if (Format == TIEPixelFormat::ie24RGB) return row;
    for (int32_t x = 0; x < Width; ++x) {
        const uint8_t v = Format == TIEPixelFormat::ie8g ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255;
        Buffer[3 * x] = Buffer[3 * x + 1] = Buffer[3 * x + 2] = v;
    }
    return Buffer;
}

} // namespace

void WriteJpegStream(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    bool localAbort = false;
    bool* abortFlag = Progress.Aborting != nullptr ? Progress.Aborting : &localAbort;
    const TIEPixelFormat pf = Bitmap.GetPixelFormat();
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
        (pf != TIEPixelFormat::ie24RGB && pf != TIEPixelFormat::ie8g && pf != TIEPixelFormat::ie1g)) {
        *abortFlag = true;
        return;
    }
    // The input profile's chunks replace the list's APP2 markers when the pixels were not converted
    // through it. A profile too long for them fails the save before anything is written, as an Exif
    // or XMP block too long for its segment does: the picture is never saved without its profile.
    if (IOParams.HasInputICCProfile() && IOParams.InputICCProfile()->IsValid() &&
        !IOParams.InputICCProfile()->IsApplied() && !AddJpegIccMarkers(IOParams)) {
        *abortFlag = true;
        return;
    }
    // A marker list the reader could not keep whole would go out short of the segments it left out,
    // as if they had never been in the file: refused before anything is written. (APP14 is not
    // written from the list; APP2 markers the input profile replaced are no longer missed.)
    bool leftOut = IOParams.JPEG_MarkerList.LeftOut(JPEG_COM);
    for (int code = JPEG_APP0; code < JPEG_APP0 + 16; ++code)
        leftOut = leftOut || (code != JPEG_APP0 + 14 && IOParams.JPEG_MarkerList.LeftOut(static_cast<uint8_t>(code)));
    if (leftOut) {
        *abortFlag = true;
        return;
    }

    auto e = std::make_unique<TJpegEncoder>();
    jpeg_compress_struct& c = e->cinfo;
    c.err = JpegInitErrorMgr(e->err, abortFlag);
    if (!JpegGuard(e->err, [](void* p) { jpeg_create_compress(static_cast<j_compress_ptr>(p)); }, &c))
        throw EIEJpegException(JpegErrorText(e->err));
    JpegStreamDest(&c, e->dest, Stream, abortFlag);

    const TIOJPEGColorspace space = IOParams.JPEG_ColorSpace;
    const bool cmyk = space == TIOJPEGColorspace::ioJPEG_CMYK || space == TIOJPEGColorspace::ioJPEG_YCbCrK;
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = cmyk ? 4 : 3;
    c.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    const TJfifDensity density = JfifDensity(IOParams);
    TSetup setup{&c,
                 JpegSpace(space),
                 IOParams.JPEG_Quality,
                 IOParams.JPEG_Progressive,
                 space,
                 IOParams.JPEG_CromaSubsampling,
                 DctMethod(IOParams.JPEG_DCTMethod),
                 IOParams.JPEG_OptimalHuffman,
                 IOParams.JPEG_Smooth,
                 density.X,
                 density.Y,
                 density.Unit};
    bool ok = JpegGuard(e->err, Setup, &setup);

    // The saved markers in the list's order, except APP14, which the library writes itself.
    IOParams.JPEG_MarkerList.Sort();
    const TIEMarkerList& markers = IOParams.JPEG_MarkerList;
    for (int32_t i = 0; ok && i < markers.Count(); ++i) {
        if (markers.GetMarkerType(i) == JPEG_APP0 + 14) continue;
        const std::string& data = markers.GetMarkerData(i);
        TMarkerCall m{&c, markers.GetMarkerType(i), reinterpret_cast<const JOCTET*>(data.data()),
                      static_cast<unsigned>(std::min<size_t>(data.size(), 65533))};
        ok = JpegGuard(e->err, [](void* p) {
            auto* m = static_cast<TMarkerCall*>(p);
            jpeg_write_marker(m->cinfo, m->code, m->data, m->len);
        }, &m);
    }

    std::vector<uint8_t> bgr(static_cast<size_t>(width) * 3), buffer(static_cast<size_t>(width) * 4);
    Progress.BeginSteps(height);
    for (int32_t y = 0; ok && !*abortFlag && y < height; ++y) {
        uint8_t* row = BGRRow(Bitmap, pf, y, bgr.data(), width);
        if (cmyk) {
            BGRRowToCMYK(row, buffer.data(), width);
            row = buffer.data();
        }
        TRowCall r{&c, row};
        ok = JpegGuard(e->err, [](void* p) {
            auto* r = static_cast<TRowCall*>(p);
            jpeg_write_scanlines(r->cinfo, &r->row, 1);
        }, &r);
        Progress.ReportStep(y + 1);
    }
    if (ok && !*abortFlag)
        ok = JpegGuard(e->err, [](void* p) { jpeg_finish_compress(static_cast<j_compress_ptr>(p)); }, &c);
    jpeg_destroy_compress(&c);
    // Raised here, back in our own frames, after the library has let go of everything.
    if (!ok) throw EIEJpegException(JpegErrorText(e->err));
}

} // namespace imaging
