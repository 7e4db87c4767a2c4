/*
 * Turns camera-raw data into a 24- or 48-bit RGB bitmap and tests whether data can be read that
 * way. ReadRAWStream fills the parameter record from the metadata first, then opens the decoder on
 * the same buffered view through C-style callbacks. For a full read, Develop runs the decoder,
 * puts each pixel's brightness into its fourth sample, derives a tone curve from those
 * brightnesses and writes the rows. These steps depend on that order, as the curve and the rows
 * both read the fourth sample. Failures set the abort flag, except an EIEException, which reaches
 * the caller.
 */
#include "imaging/codecs/camraw/rawreader.h"

#include "imaging/codecs/camraw/decoder/callbackstream.h"
#include "imaging/codecs/camraw/decoder/rawdecoder.h"
#include "imaging/codecs/camraw/rawmetadata.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/iecoloranalysis.h"
#include "platform/rtl/classiclocale.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <strings.h>

namespace imaging {

namespace {

// The decoder reads through the callbacks of the plug-in interface; here they go to a stream.
int32_t StreamRead(void* Buffer, int32_t Length, void* User) {
    try {
        // A negative result becomes 0, so the decoder sees a failed read as no data. Exceptions
        // end here too and do not pass through the decoder's code.
        return static_cast<int32_t>(std::max<int64_t>(0, static_cast<platform::TStream*>(User)->Read(Buffer, Length)));
    } catch (...) {
        return 0;
    }
}

void StreamSeek(int32_t Position, void* User) {
    try {
        // The callback returns nothing, so a seek that throws cannot be reported to the decoder.
        static_cast<platform::TStream*>(User)->SetPosition(Position);
    } catch (...) {
    }
}

int32_t StreamLength(void* User) {
    try {
        const int64_t size = static_cast<platform::TStream*>(User)->GetSize();
        // The interface counts in 32 bits: a size above 2147483647 gives -1, the same answer as a
        // failure, rather than a wrapped number.
        return size < 0 || size > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(size);
    } catch (...) {
        return -1;
    }
}

// The result holds Stream's address, so Stream must outlive whatever reads through these
// callbacks; the callers declare the view before the decoder's source for that reason.
camraw::TCallbacks CallbacksOf(platform::TStream& Stream) { return {StreamRead, StreamSeek, StreamLength, &Stream}; }

// 8192 bins of 8 cover all 65536 values of a 16-bit sample, so the shift by 3 below cannot index
// past the end.
constexpr int kBins = 8192;  // of 8 brightness values each

// Channel values times curve[brightness] give the output (0..255).
std::vector<float> OutputCurve(const camraw::TRawDecoder& Raw, double Gamma, double Bright) {
    const auto& s = Raw.imgdata.sizes;
    const size_t n = static_cast<size_t>(s.iwidth) * s.iheight;
    std::vector<uint32_t> histogram(kBins, 0);
    for (size_t i = 0; i < n; ++i) ++histogram[Raw.imgdata.image[i][3] >> 3];
    const double share = strcasecmp(Raw.imgdata.idata.make, "FUJIFILM") == 0 ? 0.005 : 0.01;
    // The number of brightest pixels that may lie above white: 10000 of 1000000 at 0.01. Below 100
    // pixels it is 0, and the brightest bin in use sets white.
    const auto limit = static_cast<uint64_t>(static_cast<double>(n) * share);
    int bin = kBins - 1;
    for (uint64_t total = 0; bin > 0; --bin)
        if ((total += histogram[bin]) > limit) break;
    // This is twice the brightness at the bin's lower edge: bin 1000 starts at 8000 and gives
    // 16000. Bin 0 is reached when almost all pixels are nearly black; 1.0 then avoids a division
    // by zero.
    const double white = bin > 0 ? bin * 16.0 : 1.0;
    const double factor = Bright * 442.0 / white;
    std::vector<float> curve(65536, 0.0f);
    // With white 16000 and Bright 1, a grey pixel of 8000 gets 442 / 16000 = 0.027625 and comes
    // out at 221. At Gamma 0.5, a grey of 2000 gets twice that multiplier and comes out at 110.5.
    // Entry 0 stays 0, because a Gamma below 1 would make it infinite.
    for (int i = 1; i < 65536; ++i) curve[i] = static_cast<float>(std::pow(2.0 * i / white, Gamma - 1.0) * factor);
    return curve;
}

// Stores each pixel's brightness in its fourth sample: the root mean square of red, green, blue.
void StoreBrightness(camraw::TRawDecoder& Raw) {
    const auto& s = Raw.imgdata.sizes;
    const size_t n = static_cast<size_t>(s.iwidth) * s.iheight;
    for (size_t i = 0; i < n; ++i) {
        uint16_t* p = Raw.imgdata.image[i];
        const double r = p[0], g = p[1], b = p[2];
        // Rounded to nearest, with a cap: three samples of 65535 would give 65535.5. The sample's
        // former content is lost, so this must follow the decoder's own work.
        p[3] = static_cast<uint16_t>(std::min(65535.0, std::sqrt((r * r + g * g + b * b) / 3.0) + 0.5));
    }
}

// Rows Trim .. iheight - Trim - 1, columns likewise, through the curve into Bitmap.
void WriteRows(const camraw::TRawDecoder& Raw, const std::vector<float>& Curve, int Trim, bool Wide,
               TIEBitmap& Bitmap) {
    const auto& s = Raw.imgdata.sizes;
    const int width = s.iwidth - 2 * Trim, height = s.iheight - 2 * Trim;
    const double scale16 = 65535.0 / 255.0;
    for (int y = 0; y < height; ++y) {
        // Skips Trim rows and Trim columns: with iwidth 100 and Trim 1, row 0 starts at sample 101
        // and takes 98 pixels.
        const uint16_t(*src)[4] = Raw.imgdata.image + static_cast<size_t>(y + Trim) * s.iwidth + Trim;
        uint8_t* row = Bitmap.GetScanLine(y);
        for (int x = 0; x < width; ++x) {
            // One multiplier serves all three channels, which keeps their ratios until a channel
            // reaches the cap.
            const double c = Curve[src[x][3]];
            if (Wide) {
                auto* out = reinterpret_cast<TRGB48*>(row) + x;
                out->r = static_cast<uint16_t>(std::min(65535.0, src[x][0] * c * scale16));
                out->g = static_cast<uint16_t>(std::min(65535.0, src[x][1] * c * scale16));
                out->b = static_cast<uint16_t>(std::min(65535.0, src[x][2] * c * scale16));
            } else {
                auto* out = reinterpret_cast<TRGB*>(row) + x;
                out->r = static_cast<uint8_t>(std::min(255.0, src[x][0] * c));
                out->g = static_cast<uint8_t>(std::min(255.0, src[x][1] * c));
                out->b = static_cast<uint8_t>(std::min(255.0, src[x][2] * c));
            }
        }
    }
}

// Step one of a read with RAW_GetExifThumbnail: the embedded preview when the file has one.
bool ReadExifThumbnail(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                       TProgressRec& Progress) {
    const int64_t start = Stream.GetPosition();
    // Drops a preview left from an earlier read, so that the test below cannot take it for this
    // file's.
    if (IOParams.EXIF_Bitmap) IOParams.EXIF_Bitmap->FreeImage(true);
    IOParams.RAW_GetExifThumbnail = false;
    // A parameters-only read: its metadata step can fill EXIF_Bitmap, and nothing is developed.
    ReadRAWStream(Stream, nullptr, IOParams, Progress, true);
    IOParams.RAW_GetExifThumbnail = true;
    // On false the caller goes on to the full read, which must begin at the same place.
    Stream.SetPosition(start);
    if (Bitmap == nullptr || !IOParams.EXIF_Bitmap || IOParams.EXIF_Bitmap->IsEmpty()) return false;
    Bitmap->Assign(IOParams.EXIF_Bitmap.get());
    return true;
}

void Develop(camraw::TRawDecoder& Raw, camraw::TCallbackStream& Source, TIEBitmap& Bitmap,
             TIOParamsVals& IOParams, TProgressRec& Progress) {
    const bool mosaic = Raw.Mosaic();
    camraw::TDevelopOptions options;
    // Half size applies to mosaic data alone; for other data the option is ignored, and no border
    // is trimmed either.
    options.HalfSize = IOParams.RAW_HalfSize && mosaic;
    options.QuickInterpolate = IOParams.RAW_QuickInterpolate;
    options.UseAutoWB = IOParams.RAW_UseAutoWB;
    options.UseCameraWB = IOParams.RAW_UseCameraWB;
    options.FourColorRGB = IOParams.RAW_FourColorRGB;
    options.RedScale = IOParams.RAW_RedScale;
    options.BlueScale = IOParams.RAW_BlueScale;
    // The reported progress goes to a copy: the caller's record is not the decoder's to change.
    const TProgressRec progress = Progress;
    if (!Raw.Develop(options, Source, [&progress](int Percent) { progress.Report(Percent); })) {
        Progress.SetAborting();
        return;
    }
    IOParams.SetImageCount(1);
    const TIEBitmap* preview = IOParams.EXIF_Bitmap.get();
    // Matching needs a preview that the metadata step has already stored; without one, RAW_Bright
    // applies as usual.
    const bool matchPreview = IOParams.RAW_AutoAdjustColors && preview != nullptr && !IOParams.EXIF_Bitmap->IsEmpty();
    const int trim = mosaic && !options.HalfSize ? 1 : 0;
    const auto& s = Raw.imgdata.sizes;
    const int width = s.iwidth - 2 * trim, height = s.iheight - 2 * trim;
    // Tested before the pixels are touched: a picture 2 samples wide has nothing left after a trim
    // of 1. Bitmap is still unchanged here.
    if (width <= 0 || height <= 0 || Raw.imgdata.image == nullptr) {
        Progress.SetAborting();
        return;
    }
    StoreBrightness(Raw);
    const std::vector<float> curve = OutputCurve(Raw, IOParams.RAW_Gamma, matchPreview ? 0.5 : IOParams.RAW_Bright);
    const bool wide = IOParams.IsNativePixelFormat;
    IOParams.BitsPerSample = wide ? 16 : 8;
    IOParams.SamplesPerPixel = 3;
    bool allocated = false;
    // An allocation that throws and one that returns false end in the same EIEException below.
    try {
        allocated = Bitmap.Allocate(width, height, wide ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
    } catch (const std::bad_alloc&) {
    }
    if (!allocated) throw EIEException(wide ? ": Out of memory in write_ppm16()" : ": Out of memory in write_ppm()");
    WriteRows(Raw, curve, trim, wide, Bitmap);
    progress.Report(90);
    // Must follow WriteRows, since it works on the finished picture; the fixed 0.5 above replaced
    // RAW_Bright for this case.
    if (matchPreview) IEMatchHistogram(IOParams.EXIF_Bitmap.get(), &Bitmap);
    progress.Report(100);
}

} // namespace

namespace {

// Whether the decoder opens the data from Stream's position, by content alone or not; the position stays.
bool Recognised(platform::TStream& Stream, bool ByContent) {
    // Stays -1 when the position cannot be read, and then no attempt is made to restore it.
    int64_t start = -1;
    bool recognised = false;
    try {
        start = Stream.GetPosition();
        const platform::TClassicLocaleScope numbers;  // LibRaw reads numbers of the file with strtod and sscanf
        TIEBufferedReadStream view(Stream, 8192, true);
        if (ByContent) {
            recognised = camraw::TRawDecoder::RecognisesContent(CallbacksOf(view));
        } else {
            camraw::TCallbackStream source(CallbacksOf(view));
            recognised = std::make_unique<camraw::TRawDecoder>()->Open(source);
        }
    } catch (...) {
    }
    try {
        // The buffered view and the decoder move Stream, also when they fail. A throw here is
        // swallowed, so the answer already found is still returned.
        if (start >= 0) Stream.SetPosition(start);
    } catch (...) {
    }
    return recognised;
}

} // namespace

bool IsRAW(platform::TStream& Stream) { return Recognised(Stream, true); }

bool RAWDecoderTakes(platform::TStream& Stream) { return Recognised(Stream, false); }

void ReadRAWStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview) {
    // Preview is true in the nested call, which keeps this from recursing. When no embedded
    // preview is found, the normal read follows.
    if (IOParams.RAW_GetExifThumbnail && !Preview && ReadExifThumbnail(Stream, Bitmap, IOParams, Progress)) return;
    // A raw file is read from its own start: offsets inside count from there.
    TIEBufferedReadStream view(Stream, 8192, true);
    // Comes before the decoder, so metadata are stored even for data it then refuses, and Develop
    // can use the preview picture.
    IEReadRawMetadata(view, IOParams);
    const platform::TClassicLocaleScope numbers;  // LibRaw reads numbers of the file with strtod and sscanf
    auto raw = std::make_unique<camraw::TRawDecoder>();  // LibRaw's state is too large for the stack
    camraw::TCallbackStream source(CallbacksOf(view));
    bool opened = false;
    try {
        opened = raw->Open(source);
    } catch (...) {
    }
    if (!opened) {
        Progress.SetAborting();
        return;
    }
    IOParams.RAW_Camera = raw->Camera();
    const auto& s = raw->imgdata.sizes;
    // Set for previews and full reads alike: a width of 4002 is reported as 4000. Develop sizes
    // the bitmap from iwidth and iheight instead.
    IOParams.Width = IOParams.OriginalWidth = s.width - 2;
    IOParams.Height = IOParams.OriginalHeight = s.height - 2;
    if (Preview) return;
    if (Bitmap == nullptr) return Progress.SetAborting();
    try {
        Develop(*raw, source, *Bitmap, IOParams, Progress);
    } catch (const EIEException&) {
        // Lets the out-of-memory error from Develop through; the handler below would turn it into
        // a plain abort.
        throw;
    } catch (...) {
        Progress.SetAborting();  // LibRaw's own failures (damaged data, its memory)
    }
}

void IERegisterRawCodec() {
    TIECodecEntry e;
    e.Read = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                bool Preview, TIECodecReadContext& Context) {
        ReadRAWStream(Stream, Bitmap, IOParams, Progress, Preview);
        // Set after an aborted read as well, since ReadRAWStream returns normally then.
        Context.ImageCount = 1;
    };
    e.Test = IsRAW;
    IERegisterCodec(ieftRAW, std::move(e));
}

} // namespace imaging
