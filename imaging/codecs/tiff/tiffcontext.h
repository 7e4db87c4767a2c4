#pragma once
// The state of one TIFF page read: the image-structure tags of the page (with their defaults), the
// stream and base its offsets count from, and where decoded pixels and alpha go. The reader fills it
// from the page's directory; the strip, tile and sample decoders work from it.
#include "imaging/container/iebase.h"
#include "imaging/container/iesettings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
class TIETIFFIFDReader;
class TTIFFReadSession;
struct TTIFFReadOptions;

// A header given by the caller instead of reading one from the stream: the byte-order mark ("II" is
// 0x4949) and the first-directory offset, in the file's byte order.
struct TTIFFProvidedHeader {
    uint16_t Id = 0;
    uint32_t PosIFD = 0;
};

class TTIFFReaderContext {
public:
    TTIFFReaderContext() = default;
    ~TTIFFReaderContext() = default;
    TTIFFReaderContext(const TTIFFReaderContext&) = delete;
    TTIFFReaderContext& operator=(const TTIFFReaderContext&) = delete;

    // Reads page IOParams.TIFF_ImageIndex: see ReadTIFFStream in tiffreader.h.
    void ReadStream(TIEBitmap* Bitmap, platform::TStream& Stream, int32_t& ImageCount, TIOParamsVals& IOParams,
                    TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask, const TTIFFReadOptions& Options);

    // Loads the directory of page Index into MainIFD, the chain starting at FirstIFD (through the
    // session's list of it, when there is one); ImageCount: the pages of the chain.
    bool ReadPageDirectory(int32_t Index, int64_t FirstIFD, int32_t& ImageCount);

    // Page size (tags 256, 257), or the tile size when one tile is read.
    int32_t ImageWidth = 0, ImageHeight = 0;
    int32_t SamplesPerPixel = 1;  // 277
    int32_t BitsPerSample = 1;    // 258
    int32_t RowsPerStrip = 0;     // 278, at most ImageHeight; 0 or -1 in the file means ImageHeight
    int32_t TileWidth = -1, TileLength = -1;  // 322, 323
    uint16_t PhotometricInterpretation = 2;    // 262
    uint16_t PlanarConfiguration = 1;          // 284
    uint16_t Orientation = 1;                  // 274
    uint16_t Compression = 1;                  // 259
    uint16_t SampleFormat = 1;                 // 339

    // Block offsets (relative to StreamBase) and byte counts, widened to 64 bits; the value count of
    // the tag is the size of the vector.
    std::vector<int64_t> StripOffsets, StripByteCounts;  // 273, 279
    std::vector<int64_t> TileOffsets, TileByteCounts;    // 324, 325

    std::vector<TRGB> ColorMap;  // 320: 2^BitsPerSample entries, blue/green/red, 8-bit
    // 301: 2^BitsPerSample triples (red, green, blue); kept, not applied.
    std::vector<std::array<uint16_t, 3>> TransferFunction;
    int32_t Predictor = 1;              // 317
    std::vector<uint8_t> JPEGTables;    // 347
    int32_t T4Options = 0, T6Options = 0;  // 292, 293
    int32_t FillOrder = 1;                 // 266; anything but 1 or 2 is 1
    std::string Software;                  // 305, cut at the first zero
    std::array<int32_t, 2> YCbCrSubSampling{2, 2};  // 530; a missing or zero value is 2

    // Old-style JPEG (tags 512 to 521); the arrays hold value i for sample i (at most 7).
    int32_t JPEGProc = 0;
    int32_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
    int32_t JPEGRestartInterval = 0;
    std::array<int32_t, 7> JPEGLosslessPredictors{}, JPEGPointTransforms{}, JPEGQTables{}, JPEGDCTables{},
        JPEGACTables{};

    TTIFFLZWDecompFunc LZWDecompFunc = nullptr;  // decoder for compression 5
    bool LittleEndian = true;                    // byte order of the file
    bool BigTIFF = false;

    // Where the file is: every block offset counts from StreamBase in Stream.
    platform::TStream* Stream = nullptr;
    int64_t StreamBase = 0;

    TIOParamsVals* RefParams = nullptr;  // the parameter record being filled
    TTIFFReadSession* Session = nullptr;  // shared by the reads of the file's pages, or nil
    TIEMask* AlphaChannel = nullptr;     // 8-bit mask receiving alpha (255 opaque), or nil
    bool IgnoreAlpha = false;            // alpha samples are left out
    // Bound of the frame of each JPEG datastream decoded for the page (0: none); an embedded
    // thumbnail's datastream declares its own size, whatever the page's tags say.
    int64_t MaxJpegFramePixels = 0;

    int32_t ExtraSamples = 0;       // first value of 338
    int32_t ExtraSamplesCount = 0;  // values of 338, at most 10
    std::array<int32_t, 10> ExtraSamplesVal{};

    // The page's directory and its Exif, GPS and interoperability directories. ReadStream makes them
    // (shared only so that the context can be built and destroyed without the reader's definition).
    std::shared_ptr<TIETIFFIFDReader> MainIFD, ExifIFD, GpsIFD, InteropIFD;
};

} // namespace imaging
