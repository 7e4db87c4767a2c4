// The camera-raw plug-in: decodes raw photos with LibRaw behind the image library's plug-in
// interface (imaging/io/ieplugabi.h). One format; the host reads the Exif data itself (code 260).
//
// Options come from the parameter record by name: RAW_HALFSIZE, RAW_GAMMA (the exponent of the
// output curve, a pure power), RAW_BRIGHT, RAW_QUICKINTERPOLATE (bilinear instead of AHD),
// RAW_USEAUTOWB, RAW_USECAMERAWB, RAW_FOURCOLORRGB, RAW_REDSCALE and RAW_BLUESCALE (applied to the
// daylight white balance), ISNATIVEPIXELFORMAT (16-bit output) and
// RAW_EXTRAPARAMS, where "-e" asks for the embedded preview instead of the sensor data. The white
// point of the output is the 99th percentile of brightness (99.5th for FUJIFILM cameras).
//
// Pixels are delivered upright (the camera's orientation applied, as the decoder does), so the
// plug-in sets EXIF_ORIENTATION to 1 and the host does not turn them again.
#include "imaging/codecs/camraw/decoder/callbackstream.h"
#include "imaging/codecs/camraw/decoder/rawdecoder.h"
#include "imaging/codecs/camraw/decoder/rawextensions.h"
#include "imaging/io/ieplugabi.h"
#include "platform/rtl/classiclocale.h"
#include "platform/rtl/hugepages.h"
#include "platform/rtl/numformat.h"

#include <libraw/libraw.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define CAMRAW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace imaging;

struct THandle {
    TIEX_Progress Progress = nullptr;
    camraw::TCallbacks Stream;
    TIEX_GetParameter GetParam = nullptr;
    TIEX_SetParameter SetParam = nullptr;
    void* User = nullptr;

    int32_t Width = 0, Height = 0, PixelFormat = 0, BufferSize = 0;
    int32_t OriginalWidth = 0, OriginalHeight = 0;
    struct TFree {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    // The delivered picture or file, Size bytes (not cleared): in a block of its own, or in memory
    // of the last decoder, which is kept for it until the next read or the end of the handle.
    uint8_t* Buffer = nullptr;
    size_t Size = 0;
    std::unique_ptr<uint8_t[], TFree> Own;
    std::unique_ptr<camraw::TRawDecoder> Decoder;
    int32_t Capability = IEPluginCanRead | IEPluginThreadSafe, HostMetadata = 1, Count = 1;

    std::string Param(const char* Key) const {
        char value[IEPluginParamBufferSize] = {};
        if (GetParam != nullptr) GetParam(Key, value, User);
        return value;
    }
    bool Flag(const char* Key) const { return Param(Key) == "1"; }
    double Number(const char* Key, double Default) const {
        return platform::ParseLeadingFloat(Param(Key)).value_or(Default);
    }
    void Set(const char* Key, const std::string& Value) const {
        if (SetParam != nullptr) SetParam(Key, Value.c_str(), User);
    }
    void Release() {
        Buffer = nullptr;
        Size = 0;
        Own.reset();
        Decoder.reset();
    }
    void Resize(size_t Bytes) {
        Release();
        if (Bytes == 0) return;
        Own.reset(static_cast<uint8_t*>(platform::AllocUncleared(Bytes)));
        Buffer = Own.get();
        Size = Bytes;
    }
    void Assign(const uint8_t* Data, size_t Bytes) {
        Resize(Bytes);
        if (Bytes > 0) std::memcpy(Buffer, Data, Bytes);
    }
    // Bytes at Data, memory of the decoder being read with (which Execute keeps).
    void Lend(uint8_t* Data, size_t Bytes) {
        Release();
        Buffer = Data;
        Size = Bytes;
    }
    bool Lent() const { return Buffer != nullptr && !Own; }
    void Report(int32_t Percent) const {
        if (Progress != nullptr) Progress(Percent, User);
    }
};

constexpr const char* kFormatName = "Camera RAW";

void ReportIdentity(const THandle& H, const camraw::TRawDecoder& Raw) { H.Set("RAW_CAMERA", Raw.Camera()); }

// The size of the full image as delivered: turned by the camera's orientation.
void FullSize(const LibRaw& Raw, int32_t& Width, int32_t& Height) {
    const auto& s = Raw.imgdata.sizes;
    const bool turned = (s.flip & 4) != 0;
    Width = turned ? s.height : s.width;
    Height = turned ? s.width : s.height;
}

// The embedded preview: a JPEG handed over as a file, or 8-bit RGB rows.
bool ReadPreview(THandle& H, LibRaw& Raw) {
    if (Raw.unpack_thumb() != LIBRAW_SUCCESS) return false;
    int error = 0;
    libraw_processed_image_t* image = Raw.dcraw_make_mem_thumb(&error);
    if (image == nullptr) return false;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owner(image, LibRaw::dcraw_clear_mem);
    if (image->type == LIBRAW_IMAGE_JPEG) {
        H.Assign(image->data, image->data_size);
        H.PixelFormat = 0;
        H.BufferSize = static_cast<int32_t>(image->data_size);
        H.Width = image->width;
        H.Height = image->height;
        return true;
    }
    if (image->type == LIBRAW_IMAGE_BITMAP && image->colors == 3 && image->bits == 8) {
        H.Assign(image->data, image->data_size);
        H.PixelFormat = 5;
        H.Width = image->width;
        H.Height = image->height;
        return H.Size >= static_cast<size_t>(H.Width) * H.Height * 3;
    }
    return false;
}

bool ReadImage(THandle& H, camraw::TRawDecoder& Raw, camraw::TCallbackStream& Stream) {
    auto& p = Raw.imgdata.params;
    const bool wide = H.Flag("ISNATIVEPIXELFORMAT");
    camraw::TDevelopOptions options;
    options.HalfSize = H.Flag("RAW_HALFSIZE");
    options.QuickInterpolate = H.Flag("RAW_QUICKINTERPOLATE");
    options.UseAutoWB = H.Flag("RAW_USEAUTOWB");
    options.UseCameraWB = H.Flag("RAW_USECAMERAWB");
    options.FourColorRGB = H.Flag("RAW_FOURCOLORRGB");
    options.RedScale = H.Number("RAW_REDSCALE", 1.0);
    options.BlueScale = H.Number("RAW_BLUESCALE", 1.0);
    // LibRaw's own output curve: a pure power, white at the 99th percentile of brightness.
    p.gamm[0] = H.Number("RAW_GAMMA", 0.6);
    p.gamm[1] = 0;
    p.bright = static_cast<float>(H.Number("RAW_BRIGHT", 1.0));
    p.output_bps = wide ? 16 : 8;
    p.auto_bright_thr = std::strcmp(Raw.imgdata.idata.make, "Fujifilm") == 0 ||
                                std::strcmp(Raw.imgdata.idata.make, "FUJIFILM") == 0
                            ? 0.005f
                            : 0.01f;
    if (!Raw.Develop(options, Stream, [&H](int Percent) { H.Report(Percent); })) return false;
    // The rows go straight from the decoder into the buffer the host copies from, without clearing
    // it first: the sensor buffer when it is large enough (its pages are in memory already, where a
    // fresh block costs a fault and a cleared page per 2 MiB), else a block of its own.
    int width = 0, height = 0, colors = 0, bits = 0;
    Raw.get_mem_image_format(&width, &height, &colors, &bits);
    if (colors != 3 || width <= 0 || height <= 0 || bits != (wide ? 16 : 8)) return false;
    const size_t stride = static_cast<size_t>(width) * 3 * (wide ? 2 : 1);
    if (uint8_t* spare = Raw.SpareSensorBuffer(stride * height)) H.Lend(spare, stride * height);
    else H.Resize(stride * height);
    if (Raw.copy_mem_image(H.Buffer, static_cast<int>(stride), 0) != LIBRAW_SUCCESS) return false;
    Raw.free_image();  // the picture's memory goes before the host makes its copy
    H.Width = width;
    H.Height = height;
    H.PixelFormat = wide ? 8 : 5;
    if (wide) {
        // The interface's 16-bit samples are big-endian.
        uint8_t* b = H.Buffer;
        for (size_t i = 0; i + 1 < H.Size; i += 2) {
            const uint16_t v = static_cast<uint16_t>(b[i] | b[i + 1] << 8);
            b[i] = static_cast<uint8_t>(v >> 8);
            b[i + 1] = static_cast<uint8_t>(v);
        }
    }
    H.Set("EXIF_ORIENTATION", "1");
    H.Report(100);
    return true;
}

void Execute(THandle& H, bool ParametersOnly) {
    H.Release();
    auto raw = std::make_unique<camraw::TRawDecoder>();
    camraw::TCallbackStream stream(H.Stream);
    if (!raw->Open(stream)) return;
    ReportIdentity(H, *raw);
    FullSize(*raw, H.OriginalWidth, H.OriginalHeight);
    H.Width = H.OriginalWidth;
    H.Height = H.OriginalHeight;
    if (ParametersOnly) return;
    const bool ok = H.Param("RAW_EXTRAPARAMS") == "-e" ? ReadPreview(H, *raw) : ReadImage(H, *raw, stream);
    if (!ok) return H.Release();
    if (H.Lent()) {
        raw->recycle_datastream();  // the stream ends here
        H.Decoder = std::move(raw);
    }
}

} // namespace

CAMRAW_EXPORT void* ZEZ_Initialize(int32_t) { return new (std::nothrow) THandle; }

CAMRAW_EXPORT void ZEZ_Finalize(void* handle) { delete static_cast<THandle*>(handle); }

CAMRAW_EXPORT void* ZEZ_GetInfo(void* handle, int32_t info) {
    auto* h = static_cast<THandle*>(handle);
    if (h == nullptr) return nullptr;
    switch (info) {
    case IEPluginInfoWidth: return &h->Width;
    case IEPluginInfoHeight: return &h->Height;
    case IEPluginInfoPixelFormat: return &h->PixelFormat;
    case IEPluginInfoBuffer: return h->Buffer;
    case IEPluginInfoBufferSize: return &h->BufferSize;
    case IEPluginInfoOriginalWidth: return &h->OriginalWidth;
    case IEPluginInfoOriginalHeight: return &h->OriginalHeight;
    case IEPluginInfoCapability: return &h->Capability;
    case IEPluginInfoFormatName: return const_cast<char*>(kFormatName);
    case IEPluginInfoExtensions: return const_cast<char*>(camraw::kExtensions);
    case IEPluginInfoHostMetadata: return &h->HostMetadata;
    case IEPluginInfoFormatCount: return &h->Count;
    default: return nullptr;
    }
}

CAMRAW_EXPORT void ZEZ_SetInfo(void*, int32_t, void*) {}  // nothing to write: the format is read-only

CAMRAW_EXPORT void ZEZ_AddParameter(void*, const char*) {}

CAMRAW_EXPORT void ZEZ_SetCallBacks(void* handle, TIEX_Progress progressfun, TIEX_Read readfun, TIEX_Write,
                                    TIEX_PositionSet posset, TIEX_PositionGet, TIEX_Length lenfun,
                                    TIEX_GetParameter getparam, TIEX_SetParameter setparam, void* UserData) {
    auto* h = static_cast<THandle*>(handle);
    if (h == nullptr) return;
    h->Progress = progressfun;
    h->Stream = {readfun, posset, lenfun, UserData};
    h->GetParam = getparam;
    h->SetParam = setparam;
    h->User = UserData;
}

CAMRAW_EXPORT int32_t ZEZ_ExecuteTry(void* handle) {
    auto* h = static_cast<THandle*>(handle);
    if (h == nullptr) return 0;
    try {
        const platform::TClassicLocaleScope numbers;  // LibRaw reads numbers of the file with strtod and sscanf
        // The test serves detection by content: a sensor dump known by its length alone is no answer.
        return camraw::TRawDecoder::RecognisesContent(h->Stream) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

CAMRAW_EXPORT void ZEZ_ExecuteRead(void* handle, int32_t parametersOnly) {
    auto* h = static_cast<THandle*>(handle);
    if (h == nullptr) return;
    try {
        const platform::TClassicLocaleScope numbers;  // LibRaw reads numbers of the file with strtod and sscanf
        Execute(*h, parametersOnly != 0);
    } catch (...) {
        h->Release();  // no buffer: the host reports the failure
    }
}

CAMRAW_EXPORT void ZEZ_ExecuteWrite(void*) {}
