#pragma once
// Icon and cursor files built byte by byte: entries of 2 x 2 pixels of one colour each (entry i in
// ColourOf(i)), as 32-bit bitmaps or PNG streams, stored one after another behind the directory.
#include "imaging/codecs/png/iepng.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"
#include "rastercodecs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ico_test {

constexpr int32_t kSide = 2;

inline imaging::TRGB ColourOf(size_t Index) {
    return imaging::TRGB{uint8_t(Index * 7), uint8_t(Index * 13), uint8_t(Index * 29)};
}

using imaging_test::Put16;
using imaging_test::Put32;

// A 32-bit bitmap entry: the information header, the pixels (blue, green, red, alpha; opaque) and the
// AND rows.
inline std::vector<uint8_t> BitmapEntry(imaging::TRGB Colour) {
    std::vector<uint8_t> e;
    Put32(e, 40), Put32(e, kSide), Put32(e, 2 * kSide), Put16(e, 1), Put16(e, 32);
    e.resize(40, 0);
    for (int i = 0; i < kSide * kSide; ++i) e.insert(e.end(), {Colour.b, Colour.g, Colour.r, 255});
    e.resize(e.size() + 4 * kSide, 0);
    return e;
}

inline std::vector<uint8_t> PngEntry(imaging::TRGB Colour) {
    imaging::TIEBitmap picture(kSide, kSide, imaging::TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) picture.SetPixels(x, y, Colour);
    imaging::TIOParamsVals params;
    imaging::TProgressRec progress;
    platform::TMemoryStream png;
    imaging::WritePNGStream(png, &picture, params, progress, nullptr);
    return png.Data();
}

// A file of Type (1 icon, 2 cursor) with Count entries; entry i is a PNG stream when IsPng(i) (icons
// only), a bitmap otherwise. A cursor's hot spot is (i % 2, i % 3).
inline std::vector<uint8_t> Build(uint16_t Type, size_t Count, const std::function<bool(size_t)>& IsPng = {}) {
    std::vector<uint8_t> file;
    Put16(file, 0), Put16(file, Type), Put16(file, uint32_t(Count));
    std::vector<uint8_t> data;
    const size_t first = 6 + 16 * Count;
    for (size_t i = 0; i < Count; ++i) {
        const std::vector<uint8_t> entry = IsPng && IsPng(i) ? PngEntry(ColourOf(i)) : BitmapEntry(ColourOf(i));
        file.insert(file.end(), {uint8_t(kSide), uint8_t(kSide), 0, 0});
        Put16(file, Type == 2 ? uint32_t(i % 2) : 1);
        Put16(file, Type == 2 ? uint32_t(i % 3) : 32);
        Put32(file, uint32_t(entry.size()));
        Put32(file, uint32_t(first + data.size()));
        data.insert(data.end(), entry.begin(), entry.end());
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Where the 16 bytes of entry Index stand in the file.
inline size_t EntryAt(size_t Index) { return 6 + 16 * Index; }

} // namespace ico_test
