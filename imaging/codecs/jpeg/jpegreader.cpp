// The JPEG reader: headers, markers and resolution into the parameter record, then the rows at the
// chosen scale into the bitmap. The library decodes straight into the bitmap's rows wherever their
// layout matches (grey into ie8g, YCbCr into ie24RGB, CMYK into ieCMYK), so the common road copies
// nothing.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg/jpegglue.h"
#include "imaging/codecs/jpeg/jpegmarkers.h"
#include "imaging/codecs/jpeg/jpegreadwhole.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iexmpapp1.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/metadata/ieexif.h"
#include "imaging/io/metadata/iephotoshopresources.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ierotate.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace imaging {

namespace {

// Everything the library sees for one decode. A longjmp may leave it at any point: the marker list
// is only changed by our marker processor, between library calls that cannot fail.
struct TJpegDecoder {
    jpeg_decompress_struct cinfo;
    TJpegErrorMgr err;
    TJpegStreamSource src;
    bool created = false;
    TJpegMarkerSaver saver;
    TIEMarkerList markers;
    TJpegScanLimit progress;  // the scan limits and the stop
};

struct TRowCall {
    j_decompress_ptr cinfo;
    JSAMPROW row;
    JDIMENSION got;
};

struct THeaderCall {
    j_decompress_ptr cinfo;
    boolean require;
};

bool ReadHeader(TJpegDecoder& d, bool RequireImage) {
    THeaderCall c{&d.cinfo, RequireImage ? TRUE : FALSE};
    return JpegGuard(d.err, [](void* p) {
        auto* c = static_cast<THeaderCall*>(p);
        jpeg_read_header(c->cinfo, c->require);
    }, &c);
}

bool ReadRow(TJpegDecoder& d, uint8_t* Row, JDIMENSION& Got) {
    TRowCall c{&d.cinfo, Row, 0};
    const bool ok = JpegGuard(d.err, [](void* p) {
        auto* c = static_cast<TRowCall*>(p);
        c->got = jpeg_read_scanlines(c->cinfo, &c->row, 1);
    }, &c);
    Got = c.got;
    return ok;
}

bool Call(TJpegDecoder& d, void (*Fn)(j_decompress_ptr)) {
    struct TCall {
        j_decompress_ptr cinfo;
        void (*fn)(j_decompress_ptr);
    } c{&d.cinfo, Fn};
    return JpegGuard(d.err, [](void* p) {
        auto* c = static_cast<TCall*>(p);
        c->fn(c->cinfo);
    }, &c);
}

void StartDecompress(j_decompress_ptr cinfo) { jpeg_start_decompress(cinfo); }
void FinishDecompress(j_decompress_ptr cinfo) { jpeg_finish_decompress(cinfo); }

// Whether the scans read hold the whole picture, should the data end before the end-of-image marker.
// The library takes the marker our source hands it then for the file's own: it warns of a Huffman
// scan cut short, never of an arithmetic-coded one (whose data may end at any marker) nor of scans
// missing after the last one read, so a progressive file cut between two scans decodes without a
// word, its pixels as coarse as the scans it kept. A single Huffman scan read to its end holds the
// picture; a progressive one holds it when every coefficient of every component was refined to its
// last bit. Of a sequential file in several scans the library keeps no account of the components
// they covered. Asked before the decode finishes (which frees the account).
bool ScansWhole(const jpeg_decompress_struct& c, bool MultipleScans) {
    if (c.arith_code) return false;
    if (!c.progressive_mode) return !MultipleScans;
    if (c.coef_bits == nullptr) return false;
    for (int ci = 0; ci < c.num_components; ++ci)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (c.coef_bits[ci][k] != 0) return false;
    return true;
}

void SaveMarkers(j_decompress_ptr cinfo) {
    JpegKeepMarkers(cinfo, *static_cast<TJpegMarkerSaver*>(cinfo->client_data));
}

// DpiX and DpiY from the JFIF density; a file without JFIF header reads as 1 x 1. Only a density
// in dots per inch or centimetre states a resolution (units 0 give the pixels' aspect ratio).
void TakeResolution(const jpeg_decompress_struct& c, TIOParamsVals& P) {
    if (c.density_unit == 0 || c.density_unit == 1) {
        P.SetDpiX(c.X_density);
        P.SetDpiY(c.Y_density);
    } else if (c.density_unit == 2) {
        P.SetDpiX(static_cast<int32_t>(platform::Trunc(c.X_density * 2.54)));
        P.SetDpiY(static_cast<int32_t>(platform::Trunc(c.Y_density * 2.54)));
    }
    if (c.density_unit < 1 || c.density_unit > 2 || c.X_density == 0 || c.Y_density == 0) P.SetDpiUnstated();
}

// Every kept marker in file order except the first APP0 (the JFIF header, which the writer makes).
void TakeMarkers(TIEMarkerList& Kept, TIOParamsVals& P) {
    P.JPEG_MarkerList = std::move(Kept);
    if (const int32_t app0 = P.JPEG_MarkerList.IndexOf(JPEG_APP0); app0 >= 0) P.JPEG_MarkerList.DeleteMarker(app0);
}

// The IPTC resource of the Photoshop block (all Photoshop APP13 markers joined) fills IPTC_Info: the
// one a save replaces.
void TakeIPTC(TIOParamsVals& P) { IEReadJpegPhotoshopIPTC(P.JPEG_MarkerList, P.IPTC_Info); }

// The first APP1 marker that holds an Exif block fills the Exif fields and the thumbnail; true then.
// A file without a JFIF density (read as 1 x 1) takes its resolution from the Exif block, which the
// block's reader has already brought to dots per inch; a JFIF density stays.
bool TakeExif(TIOParamsVals& P) {
    const int32_t dpiX = P.DpiX(), dpiY = P.DpiY();
    const bool stated = P.DpiStated();
    const TIEMarkerList& list = P.JPEG_MarkerList;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (list.GetMarkerType(i) != JPEG_APP0 + 1) continue;
        const std::string& data = list.GetMarkerData(i);
        if (!IELoadEXIFFromBuffer(data.data(), static_cast<int64_t>(data.size()), P)) continue;
        if (dpiX != 1 || dpiY != 1) {
            P.SetDpiX(dpiX);
            P.SetDpiY(dpiY);
            if (!stated) P.SetDpiUnstated();
        }
        return true;
    }
    return false;
}

// The first APP1 marker that holds an XMP packet fills XMP_Info.
void TakeXMP(TIOParamsVals& P) {
    const TIEMarkerList& list = P.JPEG_MarkerList;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (list.GetMarkerType(i) != JPEG_APP0 + 1) continue;
        const std::string& data = list.GetMarkerData(i);
        if (IELoadXMPFromAPP1(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int64_t>(data.size()), P))
            return;
    }
}

// The first APP1 marker that holds the library's own annotation block fills RovodErAnnot.
void TakeAnnotations(TIOParamsVals& P) {
    const TIEMarkerList& list = P.JPEG_MarkerList;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const std::string& data = list.GetMarkerData(i);
        if (list.GetMarkerType(i) != JPEG_APP0 + 1 ||
            !TIERovodErAnnot::BufferContainsRovodErAnnot(data.data(), static_cast<int64_t>(data.size())))
            continue;
        P.RovodErAnnot.LoadFromBuffer(data.data(), static_cast<int64_t>(data.size()));
        return;
    }
}

J_DCT_METHOD DctMethod(TIOJPEGDctMethod m, J_DCT_METHOD Default) {
    switch (m) {
    case TIOJPEGDctMethod::ioJPEG_ISLOW: return JDCT_ISLOW;
    case TIOJPEGDctMethod::ioJPEG_IFAST: return JDCT_IFAST;
    case TIOJPEGDctMethod::ioJPEG_FLOAT: return JDCT_FLOAT;
    }
    return Default;
}

// Through the library's row converter, which applies the input profile of IOParams.
void CMYKRowToBGR(const uint8_t* In, uint8_t* Out, int32_t Width, TIOParamsVals* IOParams) {
    if (TIEConvertColorFunction f = GlobalSettingsInstance()->ConvertColorFunction) {
        f(In, TIEColorSpace::iecmsCMYK, Out, TIEColorSpace::iecmsBGR, Width, IOParams);
        return;
    }
    for (int32_t x = 0; x < Width; ++x) {
        TRGB rgb;
        IECMYKToRGBPixel(TCMYK{In[4 * x], In[4 * x + 1], In[4 * x + 2], In[4 * x + 3]}, rgb);
        std::memcpy(Out + 3 * x, &rgb, 3);
    }
}

// The rows of a started decode into Bitmap; the number delivered. With Cms, colour rows go through the
// row converter and the input profile.
int32_t DecodeRows(TJpegDecoder& d, TIEBitmap& Bitmap, TProgressRec& Progress, const TJpegReadOptions& Options,
                   int32_t Lines, TIOParamsVals& IOParams, bool Cms) {
    const TIEConvertColorFunction convert = GlobalSettingsInstance()->ConvertColorFunction;
    jpeg_decompress_struct& c = d.cinfo;
    const int32_t width = static_cast<int32_t>(c.output_width);
    const int32_t height = static_cast<int32_t>(c.output_height);
    const TIEPixelFormat pf = Bitmap.GetPixelFormat();
    std::vector<uint8_t> buffer(static_cast<size_t>(width) * 4);
    Progress.BeginSteps(height);
    int32_t rows = 0;
    while (!Progress.IsAborting() && c.output_scanline < c.output_height && rows < Lines) {
        uint8_t* out = Bitmap.GetScanLine(rows);
        if (out == nullptr) break;
        bool direct = false;
        switch (c.out_color_space) {
        case JCS_GRAYSCALE: direct = pf == TIEPixelFormat::ie8g; break;
        case JCS_CMYK: direct = pf == TIEPixelFormat::ieCMYK; break;
        case JCS_YCbCr: direct = true; break;
        default: direct = !Cms; break;  // JCS_EXT_BGR and JCS_RGB fill ie24RGB rows
        }
        JDIMENSION got = 0;
        if (!ReadRow(d, direct ? out : buffer.data(), got) || got == 0) break;
        if (!direct && c.out_color_space == JCS_GRAYSCALE) {
            for (int32_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = buffer[x];
        } else if (!direct && c.out_color_space == JCS_CMYK) {
            if (Options.InvertCMYK)
                for (size_t i = 0; i < static_cast<size_t>(width) * 4; ++i) buffer[i] = 255 - buffer[i];
            CMYKRowToBGR(buffer.data(), out, width, &IOParams);
        } else if (!direct) {
            const TIEColorSpace from = c.out_color_space == JCS_RGB ? TIEColorSpace::iecmsRGB : TIEColorSpace::iecmsBGR;
            convert(buffer.data(), from, out, TIEColorSpace::iecmsBGR, width, &IOParams);
        } else if (c.out_color_space == JCS_RGB) {
            for (int32_t x = 0; x < width; ++x) std::swap(out[3 * x], out[3 * x + 2]);
        }
        ++rows;
        Progress.ReportStep(rows);
    }
    return rows;
}

// The frame's declared size against the caller's bound, before the decoder allocates its buffers
// (for progressive data, the coefficients of the whole frame at any scale).
bool FrameTooLarge(const jpeg_decompress_struct& c, const TJpegReadOptions& Options) {
    return Options.MaxFramePixels > 0 && int64_t{c.image_width} * c.image_height > Options.MaxFramePixels;
}

} // namespace

int32_t ReadJpegStream(platform::TStream& Stream, platform::TStream* TablesStream, TIEBitmap* Bitmap,
                       TIOParamsVals& IOParams, TProgressRec& Progress, const TJpegReadOptions& Options) {
    bool localAbort = false;
    bool* abortFlag = Progress.Aborting != nullptr ? Progress.Aborting : &localAbort;

    // The Exif thumbnail road: a preview pass reads the metadata; when it finds a thumbnail, that is
    // what the caller gets. Both passes start at the caller's position.
    if (IOParams.JPEG_GetExifThumbnail()) {
        const int64_t callPos = Stream.GetPosition();
        IOParams.EXIF_Bitmap.reset();
        IOParams.SetJPEG_GetExifThumbnail(false);
        const int32_t wantW = IOParams.Width, wantH = IOParams.Height;
        TJpegReadOptions preview = Options;
        preview.Preview = true;
        preview.ReadMetaTags = true;
        preview.ReadICC = false;
        preview.Lines = -1;
        ReadJpegStream(Stream, TablesStream, Bitmap, IOParams, Progress, preview);
        Stream.Seek(callPos, platform::TSeekOrigin::soBeginning);
        IOParams.SetJPEG_GetExifThumbnail(true);
        if (IOParams.EXIF_Bitmap && !IOParams.EXIF_Bitmap->IsEmpty() && Bitmap != nullptr && !Options.Preview) {
            Bitmap->Assign(IOParams.EXIF_Bitmap.get());
            return 0;
        }
        IOParams.Width = wantW;
        IOParams.Height = wantH;
        IOParams.OriginalWidth = wantW;
        IOParams.OriginalHeight = wantH;
        if (*abortFlag) return 0;
    }

    IOParams.JPEG_WarningTot = 0;
    IOParams.JPEG_WarningCode = 0;
    SetJpegDataWarnings(IOParams, 0);
    const int64_t start = FindJpegStart(Stream, true);
    if (start < 0) {
        *abortFlag = true;
        return 0;
    }
    Stream.Seek(start, platform::TSeekOrigin::soBeginning);
    if (Options.ReadICC) ReadJpegIccChunks(Stream, IOParams);

    auto d = std::make_unique<TJpegDecoder>();
    d->cinfo.err = JpegInitErrorMgr(d->err, abortFlag);
    if (!JpegGuard(d->err, [](void* p) { jpeg_create_decompress(static_cast<j_decompress_ptr>(p)); }, &d->cinfo)) {
        *abortFlag = true;
        return 0;
    }
    d->created = true;
    int32_t rows = 0;
    jpeg_decompress_struct& c = d->cinfo;
    JpegLimitScans(&c, d->progress);

    bool ok = true, started = false, cms = false, turnUpright = false, scansWhole = false;
    if (TablesStream != nullptr && TablesStream != &Stream && !Options.Preview) {
        JpegStreamSource(&c, d->src, *TablesStream, abortFlag);
        ok = ReadHeader(*d, false);
    }
    if (ok) {
        JpegStreamSource(&c, d->src, Stream, abortFlag);
        d->saver.Markers = &d->markers;
        d->saver.Aborting = abortFlag;
        c.client_data = &d->saver;
        ok = Call(*d, SaveMarkers) && ReadHeader(*d, true) && !*abortFlag;
    }
    if (ok) {
        TakeResolution(c, IOParams);
        TakeMarkers(d->markers, IOParams);
        if (Options.ReadMetaTags) {
            TakeIPTC(IOParams);
            turnUpright = TakeExif(IOParams) && IOParams.JPEG_EnableAdjustOrientation;
            TakeXMP(IOParams);
            TakeAnnotations(IOParams);
        }
        // An Exif block that names the Adobe RGB interoperability rule ("R03") stands for that profile
        // when the file embeds none.
        if (IOParams.EXIF_InteropIndex == "R03" && !IOParams.HasInputICCProfile() &&
            GlobalSettingsInstance()->EXIFInteroperabilityIndexUsage != TIEEXIFInteroperabilityIndexUsage::ieiiNone)
            IOParams.InputICCProfile()->Assign_AdobeRGB1998();
        IOParams.SetImageCount(1);
        IOParams.BitsPerSample = 8;
        bool known = true;
        switch (c.jpeg_color_space) {
        case JCS_GRAYSCALE:
            IOParams.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_GRAYLEV;
            IOParams.SamplesPerPixel = 1;
            c.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_RGB:
            IOParams.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_RGB;
            IOParams.SamplesPerPixel = 3;
            c.out_color_space = JCS_RGB;
            break;
        case JCS_YCbCr:
            IOParams.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_YCbCr;
            IOParams.SamplesPerPixel = 3;
            c.out_color_space = Options.Raw ? JCS_YCbCr : JCS_EXT_BGR;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            IOParams.JPEG_ColorSpace = c.jpeg_color_space == JCS_CMYK ? TIOJPEGColorspace::ioJPEG_CMYK
                                                                      : TIOJPEGColorspace::ioJPEG_YCbCrK;
            IOParams.SamplesPerPixel = 4;
            c.out_color_space = JCS_CMYK;
            break;
        default: known = false; break;
        }
        cms = IOParams.HasInputICCProfile() && GlobalSettingsInstance()->EnableCMS &&
              GlobalSettingsInstance()->ConvertColorFunction != nullptr;
        c.dct_method = DctMethod(IOParams.JPEG_DCTMethod, c.dct_method);
        IOParams.FreeColorMap();
        const bool multipleScans = jpeg_has_multiple_scans(&c) != 0;
        IOParams.JPEG_Progressive = multipleScans;
        IOParams.OriginalWidth = static_cast<int32_t>(c.image_width);
        IOParams.OriginalHeight = static_cast<int32_t>(c.image_height);
        const int32_t denom = IEJPEGScaleDenominator(IOParams.JPEG_Scale, IOParams.OriginalWidth,
                                                     IOParams.OriginalHeight, IOParams.Width, IOParams.Height);
        c.scale_num = 1;
        c.scale_denom = static_cast<unsigned>(denom);
        IOParams.JPEG_Scale_Used = denom;

        if (Options.Preview || Bitmap == nullptr) {
            IOParams.Width = IOParams.OriginalWidth;
            IOParams.Height = IOParams.OriginalHeight;
        } else if (!known || FrameTooLarge(c, Options)) {
            // Samples of an unknown colour space have no meaning to convert, and a frame beyond the
            // caller's bound is not decoded: refused.
            *abortFlag = true;
        } else if (const long before = d->err.pub.num_warnings; Call(*d, StartDecompress)) {
            started = true;
            IOParams.Width = static_cast<int32_t>(c.output_width);
            IOParams.Height = static_cast<int32_t>(c.output_height);
            TIEPixelFormat pf = TIEPixelFormat::ie24RGB;
            if (Options.NativePixelFormat && c.out_color_space == JCS_GRAYSCALE) pf = TIEPixelFormat::ie8g;
            if (Options.NativePixelFormat && c.out_color_space == JCS_CMYK) pf = TIEPixelFormat::ieCMYK;
            if (!Bitmap->Allocate(IOParams.Width, IOParams.Height, pf)) {
                *abortFlag = true;
            } else {
                const int32_t lines = Options.Lines < 0 ? Bitmap->GetHeight() : Options.Lines;
                rows = DecodeRows(*d, *Bitmap, Progress, Options, lines, IOParams, cms);
                if (rows < lines) *abortFlag = true;
                // Warnings while the scans were read (a multi-scan file is read whole as the decode
                // starts) tell of data that ended early or is damaged; those of the segments before
                // them, or of bytes after the last scan, leave the pixels whole.
                SetJpegDataWarnings(IOParams, static_cast<int32_t>(d->err.pub.num_warnings - before));
                scansWhole = ScansWhole(c, multipleScans);
                // Rows a damaged stream or a stop left unread are blank (of a read of the first
                // lines only, those of the lines asked for: the caller takes no others).
                IEBlankRows(*Bitmap, rows, lines);
            }
        }
    }

    // Closing: a finished decode reads to the end of image; an error while finishing counts as none.
    if (started && !*abortFlag) {
        d->err.Aborting = nullptr;
        if (!Call(*d, FinishDecompress)) *abortFlag = true;
        // Data that ended before the end-of-image marker are not whole unless the scans tell.
        if (d->src.EndSupplied && !scansWhole && JpegReadWhole(IOParams)) SetJpegDataWarnings(IOParams, 1);
    }
    // A profile applied to the pixels is done with: its chunks leave the marker list. Otherwise the
    // bitmap keeps the profile for drawing.
    if (Options.ApplyICC && cms && IOParams.InputICCProfile()->IsTransforming()) {
        IOParams.InputICCProfile()->FreeTransform();
        IOParams.JPEG_MarkerList.DeleteMarkerInstances(JPEG_APP0 + 2);
        // The pixels are in the working space now: the rule no longer applies to them.
        if (GlobalSettingsInstance()->EXIFInteroperabilityIndexUsage ==
            TIEEXIFInteroperabilityIndexUsage::ieiiApplyAndReset) {
            IOParams.EXIF_InteropIndex.clear();
            IOParams.EXIF_InteropVersion.clear();
        }
    } else if (IOParams.HasInputICCProfile() && Bitmap != nullptr) {
        Bitmap->ColorProfile().Assign(*IOParams.InputICCProfile());
    }
    jpeg_destroy_decompress(&c);
    if (d->err.pub.num_warnings > 0) {
        IOParams.JPEG_WarningTot = static_cast<int32_t>(d->err.pub.num_warnings);
        IOParams.JPEG_WarningCode = d->err.LastWarning;
    }
    if (turnUpright) {
        if (Bitmap != nullptr) IEApplyExifOrientation(Bitmap, IOParams.EXIF_Orientation());
        IOParams.SetEXIF_Orientation(1);
    }
    return rows;
}

} // namespace imaging
