// The simple raster formats (BMP, icons and cursors, PCX and DCX, netpbm and wireless bitmaps,
// Targa) arrive from browsed folders: whatever the bytes, each reader fills the parameters and an
// image or sets the abort flag, and never reads or writes out of bounds. Every input goes through
// every reader, first for the parameters, then for the pixels (natively and as RGB). The first
// entries of an icon or cursor are also read in one session, as a copy reads them, each as it reads
// alone.
#include "imaging/codecs/bmp/iebmp.h"
#include "imaging/codecs/ico/icoreadsession.h"
#include "imaging/codecs/ico/ieico.h"
#include "imaging/codecs/pcx/iepcx.h"
#include "imaging/codecs/pnm/iepnm.h"
#include "imaging/codecs/tga/ietga.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct Rows {
    Rows() {
        imaging::IERegisterBmpCodec();
        imaging::IERegisterTgaCodec();
        imaging::IERegisterPnmCodecs();
        imaging::IERegisterIcoCodecs();
        imaging::IERegisterPcxCodecs();
    }
};

const int32_t kTypes[] = {imaging::ieftBMP, imaging::ieftTGA, imaging::ieftPXM, imaging::ieftWBMP,
                          imaging::ieftICO, imaging::ieftCUR, imaging::ieftPCX, imaging::ieftDCX};

bool Read(const imaging::TIECodecEntry& codec, const std::vector<uint8_t>& bytes, imaging::TIEBitmap* bmp,
          imaging::TIOParamsVals& params, bool preview) {
    platform::TMemoryStream stream(bytes);
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::TIECodecReadContext context;
    context.DataSize = static_cast<int64_t>(bytes.size());
    context.IgnoreAlpha = preview;
    if (codec.Test) codec.Test(stream);
    codec.Read(stream, bmp, params, progress, preview, context);
    return !aborting;
}

// Entries 0 to 7 of an icon or cursor, each read alone and in one session: the same outcome and size.
// Entries may all lead to one large picture (a bitmap file read as an icon): together they read
// no more pixels than one picture the harness allows, or an input outlasts the fuzzer's time limit.
void ReadEntries(const imaging::TIECodecEntry& codec, const std::vector<uint8_t>& bytes) {
    const auto session = std::make_shared<imaging::TICOReadSession>();
    int64_t pixelsLeft = 4'000'000;
    for (int32_t i = 0; i < 8; ++i) {
        imaging::TIOParamsVals header, alone, shared;
        header.SetImageIndex(i);
        imaging::TIEBitmap probe;
        Read(codec, bytes, &probe, header, true);
        const int64_t pixels = 2 * static_cast<int64_t>(header.Width) * header.Height;  // read twice
        if (pixels > pixelsLeft) continue;
        pixelsLeft -= pixels;
        alone.SetImageIndex(i);
        shared.SetImageIndex(i);
        shared.ICO_ReadSession = session;
        imaging::TIEBitmap a, b;
        const bool readAlone = Read(codec, bytes, &a, alone, false), readShared = Read(codec, bytes, &b, shared, false);
        if (readAlone != readShared || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rows rows;
    const std::vector<uint8_t> bytes(data, data + size);
    for (const int32_t type : kTypes) {
        const imaging::TIECodecEntry* codec = imaging::IEFindCodec(type);
        imaging::TIOParamsVals header;
        imaging::TIEBitmap probe;
        if (!Read(*codec, bytes, &probe, header, true)) continue;
        // The harness, not the reader, keeps pictures small enough for the fuzzer's memory limit.
        if (static_cast<int64_t>(header.Width) * header.Height > 4'000'000) continue;
        for (const bool native : {false, true}) {
            imaging::TIOParamsVals params;
            params.IsNativePixelFormat = native;
            imaging::TIEBitmap image;
            Read(*codec, bytes, &image, params, false);
        }
        if (type == imaging::ieftICO || type == imaging::ieftCUR) ReadEntries(*codec, bytes);
    }
    return 0;
}
