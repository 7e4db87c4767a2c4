#include "app/copyresize/carriedprofile.h"

#include "app/copyresize/carriedgifextensions.h"
#include "app/copyresize/carriedjpegsegments.h"
#include "app/copyresize/carriedpngchunks.h"
#include "app/copyresize/carriedtifftags.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/params/ioparams.h"

#include <string>
#include <string_view>
#include <vector>

namespace app {

namespace {

constexpr std::string_view kIccSegment("ICC_PROFILE\0", 12);
// The profile's part in one segment: a segment's payload less the identifier and the two numbers.
constexpr size_t kIccPart = 65533 - kIccSegment.size() - 2;

// The colour components of a JPEG's frame and whether it has a profile segment already; 0
// components when no frame header comes before the scan.
struct TJpegFrame {
    int Components = 0;
    bool Profiled = false;
};

TJpegFrame ReadJpegFrame(const std::vector<uint8_t>& File) {
    TJpegFrame frame;
    size_t at = 2;
    while (at + 4 <= File.size() && File[at] == 0xFF) {
        const uint8_t marker = File[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;
        const size_t length = size_t(File[at + 2]) << 8 | File[at + 3];
        if (length < 2 || at + 2 + length > File.size()) break;
        const std::string_view payload(reinterpret_cast<const char*>(File.data()) + at + 4, length - 2);
        if (marker == 0xE2 && payload.starts_with(kIccSegment)) frame.Profiled = true;
        // start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC)
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && payload.size() >= 6)
            frame.Components = uint8_t(payload[5]);
        at += 2 + length;
    }
    return frame;
}

void CarryIntoJpeg(platform::TMemoryStream& Copy, std::string_view Profile, bool Grey) {
    const TJpegFrame frame = ReadJpegFrame(Copy.Data());
    const size_t parts = (Profile.size() + kIccPart - 1) / kIccPart;
    // The segments are numbered in a byte each.
    if (frame.Profiled || frame.Components != (Grey ? 1 : 3) || parts > 255) return;
    std::vector<TJpegSegment> segments;
    for (size_t i = 0; i < parts; ++i) {
        std::string payload(kIccSegment);
        payload.push_back(char(i + 1));
        payload.push_back(char(parts));
        payload.append(Profile.substr(i * kIccPart, kIccPart));
        segments.push_back({0xE2, std::move(payload)});
    }
    InsertJpegSegments(Copy, segments);
}

// A grey profile goes to the grey colour types (0 and 4), an RGB one to the others (2, 3, 6); the
// header's colour type byte stands at 25.
void CarryIntoPng(platform::TMemoryStream& Copy, std::string_view Profile, bool Grey) {
    const std::vector<uint8_t>& png = Copy.Data();
    if (png.size() < 26) return;
    const uint8_t type = png[25];
    if (Grey ? (type == 0 || type == 4) : (type == 2 || type == 3 || type == 6)) InsertPngMetadata(Copy, {}, {}, Profile);
}

// Whether every pixel of Bitmap is grey.
bool AllGrey(imaging::TIEBitmap& Bitmap) {
    using PF = imaging::TIEPixelFormat;
    const PF format = Bitmap.GetPixelFormat();
    if (format == PF::ie1g || format == PF::ie8g || format == PF::ie16g) return true;
    if (format != PF::ie24RGB) return false;
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const imaging::TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < Bitmap.GetWidth(); ++x)
            if (row[x].r != row[x].g || row[x].g != row[x].b) return false;
    }
    return true;
}

} // namespace

void WriteGreyForProfile(imaging::TIOParamsVals& Copy, imaging::TIOParamsVals& Source, imaging::TIEBitmap& Bitmap,
                         int32_t FileType) {
    const bool jpeg = FileType == imaging::ieftJPEG, png = FileType == imaging::ieftPNG, tiff = FileType == imaging::ieftTIFF;
    if ((!jpeg && !png && !tiff) || !Source.HasInputICCProfile()) return;
    const imaging::TIEICC& profile = *Source.InputICCProfile();
    if (!profile.IsValid() || profile.IsApplied() || profile.InputColorSpace() != "GRAY" || !AllGrey(Bitmap)) return;
    if (jpeg) {
        Copy.JPEG_ColorSpace = imaging::TIOJPEGColorspace::ioJPEG_GRAYLEV;
    } else if (Copy.SamplesPerPixel != 1 && !Bitmap.HasAlphaChannel()) {
        // Written in colour (a copy of a source in another format): 8-bit grey instead. Grey of its
        // own format keeps its depth, and a picture that shows through keeps its alpha as it was.
        Copy.SamplesPerPixel = 1;
        Copy.BitsPerSample = 8;
        if (tiff) Copy.TIFF_PhotometInterpret = imaging::TIOTIFFPhotometInterpret::ioTIFF_BLACKISZERO;
    }
}

void CarryProfile(platform::TMemoryStream& Copy, std::span<const uint8_t> Profile) {
    if (Profile.size() < 128) return;
    const std::string_view profile(reinterpret_cast<const char*>(Profile.data()), Profile.size());
    const std::string_view space = profile.substr(16, 4);
    const bool grey = space == "GRAY";
    if (!grey && space != "RGB ") return;
    const std::vector<uint8_t>& copy = Copy.Data();
    const auto startsWith = [&](std::string_view Magic) {
        return copy.size() >= Magic.size() && std::string_view(reinterpret_cast<const char*>(copy.data()), Magic.size()) == Magic;
    };
    if (startsWith("\x89PNG\r\n\x1A\n"))
        CarryIntoPng(Copy, profile, grey);
    else if (startsWith("GIF8") && !grey)
        TCarriedGifExtensions::InsertNew(Copy, {}, profile);
    else if (startsWith("\xFF\xD8"))
        CarryIntoJpeg(Copy, profile, grey);
    else if (startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4)))
        AddTiffProfile(Copy, profile, /*EveryPage=*/false);
    Copy.SetPosition(0);
}

} // namespace app
