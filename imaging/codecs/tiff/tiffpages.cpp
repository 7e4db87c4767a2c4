// Page count and the TIFF, camera-raw and HD Photo content tests.
#include "imaging/codecs/tiff/tiffpages.h"

#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <initializer_list>

namespace imaging {

namespace {

// Runs Test with the stream position restored afterwards; false when it raises.
template <typename F>
bool KeepingPosition(platform::TStream& Stream, F Test) {
    int64_t start = -1;
    bool result = false;
    try {
        start = Stream.GetPosition();
        result = start >= 0 && Test(start);
    } catch (...) {
        result = false;
    }
    try {
        if (start >= 0) Stream.SetPosition(start);
    } catch (...) {
    }
    return result;
}

// Loads the first directory at Offset (relative to Base) into IFD, alone: the tests look at the first
// page only, and a walk down the chain after it would make every test of a file cost its pages (a
// copy of a file of thousands of pages asks once a page).
bool ReadFirstIFD(TIETIFFIFDReader& IFD, platform::TStream& Stream, int64_t Base, bool LittleEndian,
                  bool BigTIFF, int64_t Offset) {
    IFD.LittleEndian = LittleEndian;
    IFD.Stream = &Stream;
    IFD.StreamBase = Base;
    IFD.IsBigTIFF = BigTIFF;
    IFD.DataPosSize = BigTIFF ? 8 : 4;
    return IFD.ReadIFDAt(Offset, 0);
}

bool HasTags(const TIETIFFIFDReader& IFD, std::initializer_list<uint16_t> Tags) {
    for (uint16_t t : Tags)
        if (IFD.FindTAG(t) < 0) return false;
    return true;
}

// A byte-order mark and a 32-bit first-directory offset at Base (any version word).
bool ReadClassicStart(platform::TStream& Stream, bool& LittleEndian, int64_t& Offset) {
    uint8_t h[8];
    if (Stream.Read(h, 8) != 8) return false;
    if (h[0] != h[1] || (h[0] != 'I' && h[0] != 'M')) return false;
    LittleEndian = h[0] == 'I';
    Offset = IEGetDWord(h + 4, LittleEndian);
    return true;
}

} // namespace

int32_t GetTIFFImageCount(platform::TStream& Stream) {
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> alpha;
    TTIFFReadOptions options;
    options.Preview = true;
    options.RelativeBase = true;
    options.IgnoreAlpha = true;
    int32_t count = 0;
    ReadTIFFStream(nullptr, Stream, count, params, progress, alpha, options);
    return count;
}

bool IsTIFF(platform::TStream& Stream) {
    return KeepingPosition(Stream, [&](int64_t start) {
        if (Stream.GetSize() - start <= 20) return false;
        bool result = false;
        {
            TIEBufferedReadStream view(Stream, 1024, true);
            TTIFFHeaderInfo header;
            if (ReadTIFFHeader(view, 0, header)) {
                TIETIFFIFDReader ifd;
                result = ReadFirstIFD(ifd, view, 0, header.LittleEndian, header.BigTIFF, header.FirstIFD) &&
                         HasTags(ifd, {256, 257});
            }
        }
        return result;
    });
}

bool IsTIFFRAW(platform::TStream& Stream) {
    return KeepingPosition(Stream, [&](int64_t start) {
        bool le = true;
        int64_t offset = 0;
        if (!ReadClassicStart(Stream, le, offset)) return false;
        TIETIFFIFDReader ifd;
        if (!ReadFirstIFD(ifd, Stream, start, le, false, offset)) return false;
        const int32_t dng = ifd.FindTAG(50706);
        if (dng >= 0 && ifd.GetDataType(dng) == kTIFFByte && ifd.GetDataNum(dng) == 4) return true;
        const int32_t photometric = ifd.FindTAG(262);
        if (photometric >= 0 && ifd.GetDataType(photometric) == kTIFFShort && ifd.GetDataNum(photometric) == 1) {
            const int64_t p = ifd.GetItem(photometric, 0);
            if (p == 32803 || p == 34892) return true;
        }
        // A small preview as the main image, the raw data in a sub-image.
        return HasTags(ifd, {330, 37398, 256, 257}) && ifd.ReadInteger(256, 0, 0) < 200 &&
               ifd.ReadInteger(257, 0, 0) < 200;
    });
}

bool IsHDP(platform::TStream& Stream) {
    return KeepingPosition(Stream, [&](int64_t start) {
        if (Stream.GetSize() - start <= 8) return false;
        bool le = true;
        int64_t offset = 0;
        if (!ReadClassicStart(Stream, le, offset) || !le) return false;
        TIETIFFIFDReader ifd;
        return ReadFirstIFD(ifd, Stream, start, true, false, offset) &&
               HasTags(ifd, {48256, 48257, 48129, 48320, 48321});
    });
}

} // namespace imaging
