#pragma once
// JPEG photos carrying an Exif thumbnail of any declared size, made byte by byte: a real small JPEG
// whose start-of-frame segment claims more than its few bytes of scan data fill. The decoder fills
// the rest as missing data, so the work follows the claimed frame: a 332-byte progressive thumbnail
// claiming 31,992 x 31,992 asks for gigabytes of coefficient buffers.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace imaging_test {

// A uniform grey picture of Width x Height as a JPEG datastream, progressive when asked.
inline std::vector<uint8_t> GreyJpeg(int32_t Width, int32_t Height, uint8_t Grey, bool Progressive = false) {
    imaging::TIEBitmap picture(Width, Height, imaging::TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < Height; ++y) std::memset(picture.GetScanLine(y), Grey, static_cast<size_t>(Width) * 3);
    imaging::TIOParamsVals params;
    params.JPEG_Progressive = Progressive;
    platform::TMemoryStream out;
    bool aborted = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborted;
    imaging::WriteJpegStream(out, picture, params, progress);
    return aborted ? std::vector<uint8_t>{} : out.Data();
}

// Jpeg with the size in its start-of-frame segment (baseline or progressive) replaced.
inline std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> Jpeg, uint16_t Width, uint16_t Height) {
    for (size_t at = 2; at + 9 <= Jpeg.size() && Jpeg[at] == 0xFF;) {
        const uint8_t marker = Jpeg[at + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            Jpeg[at + 5] = static_cast<uint8_t>(Height >> 8);
            Jpeg[at + 6] = static_cast<uint8_t>(Height);
            Jpeg[at + 7] = static_cast<uint8_t>(Width >> 8);
            Jpeg[at + 8] = static_cast<uint8_t>(Width);
            break;
        }
        at += 2 + (size_t{Jpeg[at + 2]} << 8 | Jpeg[at + 3]);
    }
    return Jpeg;
}

// The crafted thumbnails of the bug reports: progressive 31,992 x 31,992 and baseline 20,000 x 20,000.
inline std::vector<uint8_t> ProgressiveThumbnailBomb() { return WithFrameSize(GreyJpeg(8, 8, 200, true), 31992, 31992); }
inline std::vector<uint8_t> BaselineThumbnailBomb() { return WithFrameSize(GreyJpeg(8, 8, 200), 20000, 20000); }

// An APP1 payload: "Exif", two zero bytes and a little-endian TIFF block whose IFD0 holds the
// orientation (1) and whose IFD1 holds Thumbnail as old-style JPEG (tags 259, 513, 514).
inline std::vector<uint8_t> ExifBlockWithThumbnail(const std::vector<uint8_t>& Thumbnail) {
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    const auto u16 = [&b](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    b.insert(b.end(), {'I', 'I', 42, 0});
    u32(8);
    u16(1);  // IFD0 at 8
    entry(274, 3, 1);
    u32(26);
    u16(3);  // IFD1 at 26, the thumbnail after it at 68
    entry(259, 3, 6);
    entry(513, 4, 68);
    entry(514, 4, static_cast<uint32_t>(Thumbnail.size()));
    u32(0);
    b.insert(b.end(), Thumbnail.begin(), Thumbnail.end());
    return b;
}

// A photo (grey 60) whose APP1 segment right after the start of image holds Thumbnail.
inline std::vector<uint8_t> PhotoWithExifThumbnail(const std::vector<uint8_t>& Thumbnail, int32_t Width = 16,
                                                   int32_t Height = 16) {
    const std::vector<uint8_t> photo = GreyJpeg(Width, Height, 60);
    const std::vector<uint8_t> block = ExifBlockWithThumbnail(Thumbnail);
    std::vector<uint8_t> out(photo.begin(), photo.begin() + 2);
    const size_t length = block.size() + 2;
    out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), photo.begin() + 2, photo.end());
    return out;
}

} // namespace imaging_test
