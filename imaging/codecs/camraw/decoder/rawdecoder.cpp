#include "rawdecoder.h"

#include "platform/rtl/hugepages.h"

#include <malloc.h>

#include <cstring>

#include <memory>

namespace camraw {

bool TRawDecoder::Open(TCallbackStream& Stream) {
    // Damaged data are reported through the result, not printed.
    set_dataerror_handler([](void*, const char*, const int) {}, nullptr);
    return Stream.valid() && open_datastream(&Stream) == LIBRAW_SUCCESS;
}

bool TRawDecoder::RecognisesContent(const TCallbacks& Callbacks) {
    std::string camera;
    for (const int64_t extra : {0, 1}) {
        TCallbackStream stream(Callbacks, extra);
        auto raw = std::make_unique<TRawDecoder>();  // LibRaw's state is too large for the stack
        if (!raw->Open(stream)) return false;
        if (extra == 0) camera = raw->Camera();
        else return raw->Camera() == camera;
    }
    return false;
}

std::string TRawDecoder::Camera() const {
    const auto& id = imgdata.idata;
    return std::string(id.make) + " " + id.model + " " + imgdata.color.model2;
}

// The red and blue multipliers of the daylight white balance the decoder found for the camera,
// scaled; an automatic or camera white balance takes precedence.
void TRawDecoder::ScaleRedAndBlue(double Red, double Blue) {
    auto& p = imgdata.params;
    const float* daylight = imgdata.color.pre_mul;
    if ((Red == 1.0 && Blue == 1.0) || p.use_auto_wb || p.use_camera_wb || Red <= 0 || Blue <= 0) return;
    if (daylight[0] <= 0 || daylight[1] <= 0 || daylight[2] <= 0) return;
    p.user_mul[0] = static_cast<float>(daylight[0] * Red);
    p.user_mul[1] = daylight[1];
    p.user_mul[2] = static_cast<float>(daylight[2] * Blue);
    p.user_mul[3] = daylight[3] > 0 ? daylight[3] : daylight[1];
}

bool TRawDecoder::Develop(const TDevelopOptions& Options, TCallbackStream& Stream,
                          const std::function<void(int)>& Report) {
    auto& p = imgdata.params;
    p.half_size = Options.HalfSize;
    p.user_qual = Options.QuickInterpolate ? 0 : 3;
    p.use_auto_wb = Options.UseAutoWB;
    p.use_camera_wb = Options.UseCameraWB;
    p.four_color_rgb = Options.FourColorRGB;
    ScaleRedAndBlue(Options.RedScale, Options.BlueScale);
    if (Unpack(Stream) != LIBRAW_SUCCESS) return false;
    Report(70);
    if (dcraw_process() != LIBRAW_SUCCESS) return false;
    Report(85);
    return true;
}

int TRawDecoder::Unpack(TCallbackStream& Stream) {
    // The sensor buffer is allocated after the last read of the header and before the first read
    // of the sensor data; nothing writes it in between.
    Stream.CheckBeforeReads([this] {
        void* buffer = imgdata.rawdata.raw_alloc;
        if (buffer == nullptr) return false;
        platform::AdviseHugePages(buffer, malloc_usable_size(buffer));
        return true;
    });
    const int64_t readsAtEnd = Stream.ReadsAtEnd();
    const int result = unpack();
    Stream.CheckBeforeReads(nullptr);
    // The sensor data ran past the end of the file: the decoder goes on with zeros (or stops), and
    // what it makes of that is a picture of one colour, not the photo. A file without its sensor
    // data has no picture to give.
    if (result == LIBRAW_SUCCESS && Stream.ReadsAtEnd() != readsAtEnd) return LIBRAW_IO_ERROR;
    // Every site of one value (a sensor always has noise): the data were not there, or the decoder
    // could not take them and left its buffer as it was.
    if (result == LIBRAW_SUCCESS && !SensorDataVary()) return LIBRAW_IO_ERROR;
    return result;
}

bool TRawDecoder::SensorDataVary() const {
    const auto& r = imgdata.rawdata;
    const auto& s = imgdata.sizes;
    const void* data = nullptr;
    size_t site = 0;  // bytes of one site's values
    if (r.raw_image) data = r.raw_image, site = sizeof *r.raw_image;
    else if (r.color4_image) data = r.color4_image, site = sizeof *r.color4_image;
    else if (r.color3_image) data = r.color3_image, site = sizeof *r.color3_image;
    else if (r.float_image) data = r.float_image, site = sizeof *r.float_image;
    else if (r.float3_image) data = r.float3_image, site = sizeof *r.float3_image;
    else if (r.float4_image) data = r.float4_image, site = sizeof *r.float4_image;
    const size_t row = size_t(s.raw_width) * site;
    if (data == nullptr || s.raw_height == 0 || row <= site || s.raw_pitch < row) return true;  // nothing to judge by
    const auto* first = static_cast<const uint8_t*>(data);
    for (size_t y = 0; y < s.raw_height; ++y) {
        const uint8_t* p = first + y * s.raw_pitch;
        // A row whose every site repeats the one before it, starting with the picture's first site.
        if (std::memcmp(p, first, site) != 0 || std::memcmp(p, p + site, row - site) != 0) return true;
    }
    return false;
}

uint8_t* TRawDecoder::SpareSensorBuffer(size_t Bytes) {
    void* sensor = imgdata.rawdata.raw_alloc;
    if (sensor == nullptr || imgdata.image == nullptr) return nullptr;
    // Some decoders unpack into a block shaped like the picture; the rows must never be written
    // over the picture they are made from.
    const size_t sensorBytes = malloc_usable_size(sensor);
    const auto s = reinterpret_cast<uintptr_t>(sensor), p = reinterpret_cast<uintptr_t>(imgdata.image);
    const bool apart = s + sensorBytes <= p || p + PictureBytes() <= s;
    return apart && sensorBytes >= Bytes ? static_cast<uint8_t*>(sensor) : nullptr;
}

size_t TRawDecoder::PictureBytes() const {
    return static_cast<size_t>(imgdata.sizes.iheight) * imgdata.sizes.iwidth * sizeof *imgdata.image;
}

// Called right after the picture is allocated (zeroed pages not yet touched), to fill it.
void TRawDecoder::AdvisePicture() { platform::AdviseHugePages(imgdata.image, PictureBytes()); }

void TRawDecoder::copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) {
    AdvisePicture();
    LibRaw::copy_bayer(cblack, dmaxp);
}

void TRawDecoder::copy_fuji_uncropped(unsigned short cblack[4], unsigned short* dmaxp) {
    AdvisePicture();
    LibRaw::copy_fuji_uncropped(cblack, dmaxp);
}

} // namespace camraw
