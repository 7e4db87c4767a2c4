#pragma once
// Test support: the rows of the simple raster codecs (BMP, icons and cursors, PCX and DCX, netpbm
// and wireless bitmaps, Targa, raw pixel data) in the codec table for one test, as the library
// start-up puts them there, and the small helpers their tests share.
#include "imaging/codecs/bmp/iebmp.h"
#include "imaging/codecs/ico/ieico.h"
#include "imaging/codecs/pcx/iepcx.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/raw/iebmpraw.h"
#include "imaging/codecs/pnm/iepnm.h"
#include "imaging/codecs/tga/ietga.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imaging_test {

class RasterCodecRows {
public:
    RasterCodecRows() {
        imaging::IERegisterBmpCodec();
        imaging::IERegisterTgaCodec();
        imaging::IERegisterPnmCodecs();
        imaging::IERegisterIcoCodecs();
        imaging::IERegisterPngCodec();
        imaging::IERegisterPcxCodecs();
        imaging::IERegisterBmpRawCodec();
    }
    ~RasterCodecRows() {
        for (int32_t t : {imaging::ieftBMP, imaging::ieftTGA, imaging::ieftPXM, imaging::ieftWBMP, imaging::ieftICO,
                          imaging::ieftCUR, imaging::ieftPNG, imaging::ieftPCX, imaging::ieftDCX,
                          imaging::ieftBMPRAW}) imaging::IEUnregisterCodec(t);
    }
    RasterCodecRows(const RasterCodecRows&) = delete;
    RasterCodecRows& operator=(const RasterCodecRows&) = delete;
};

// A progress record over a flag of its own.
struct TestProgress {
    bool aborting = false;
    imaging::TProgressRec rec;
    TestProgress() { rec.Aborting = &aborting; }
};

inline platform::TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) { return platform::TMemoryStream(bytes); }

// Little-endian pieces of hand-made files.
inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Whether two bitmaps hold the same size, format and pixels (compared as colours).
inline bool SamePixels(imaging::TIEBitmap& a, imaging::TIEBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    // Colour rows compare as bytes, a row of one copied first (a picture held in a file keeps only
    // the row mapped last).
    if (a.GetPixelFormat() == imaging::TIEPixelFormat::ie24RGB && b.GetPixelFormat() == imaging::TIEPixelFormat::ie24RGB) {
        std::vector<uint8_t> row(size_t(a.GetWidth()) * 3);
        for (int32_t y = 0; y < a.GetHeight(); ++y) {
            std::memcpy(row.data(), a.GetScanLine(y), row.size());
            if (std::memcmp(row.data(), b.GetScanLine(y), row.size()) != 0) return false;
        }
        return true;
    }
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (a.GetPixels(x, y) != b.GetPixels(x, y)) return false;
    return true;
}

} // namespace imaging_test
