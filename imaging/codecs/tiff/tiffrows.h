#pragma once
// The row decoder of TIFF strips and tiles: one decoder per block (a strip, a tile, or one plane's
// strip of a planar page) delivers the block's rows in order, decompressed, with the fill order
// undone and samples below 8 bits spread to one byte each. The page's layout is read once from the
// reader context into TTIFFPageLayout, so that the decoder and the sample conversion depend on plain
// values only.
//
// A block's bytes come from an untrusted file: every read is bounded by the block, every row by the
// row buffer, and the deflate data are inflated row by row, so a block never allocates more than a
// row. Data that end before a row is complete are reported, never read past.
#include "imaging/container/iebase.h"
#include "imaging/container/iesettings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imaging {

class TIEMask;
class TIOParamsVals;

// TIFF compression tag values the decoder knows.
inline constexpr int32_t kTIFFCompNone = 1, kTIFFCompMH = 2, kTIFFCompT4 = 3, kTIFFCompT6 = 4, kTIFFCompLZW = 5,
                         kTIFFCompOldJPEG = 6, kTIFFCompJPEG = 7, kTIFFCompDeflate = 8, kTIFFCompAdobeDeflate = 32946,
                         kTIFFCompPackBits = 32773;

// What the decoding of one page needs to know of it (taken from the reader context).
struct TTIFFPageLayout {
    int32_t Width = 0, Height = 0;    // the page (the bitmap's size)
    int32_t Samples = 1;              // samples per pixel
    int32_t Bits = 1;                 // bits per sample
    int32_t Photometric = 2;
    int32_t Compression = 1;
    int32_t Predictor = 1;
    int32_t FillOrder = 1;
    int32_t T4Options = 0;
    int32_t SampleFormat = 1;
    int32_t Planar = 1;
    std::array<int32_t, 2> YCbCrSubSampling{2, 2};
    bool LittleEndian = true;
    bool IgnoreAlpha = true;
    int32_t ExtraSamples = 0;         // first value of the extra-samples tag
    int32_t ExtraSamplesCount = 0;
    std::array<int32_t, 10> ExtraSamplesVal{};
    std::vector<TRGB> ColorMap;       // blue, green, red entries
    std::string Software;
    TTIFFLZWDecompFunc LZWDecomp = nullptr;
    TIOParamsVals* Params = nullptr;  // the record being filled (the row converter's profiles)
    TIEMask* Alpha = nullptr;         // the 8-bit mask receiving alpha, or nullptr
};

// Bytes of one stored row of Width pixels: all samples of a pixel (OnePlane false) or one sample
// (a plane of a planar page); a YCbCr page subsampled 2 x 1 stores 4 bytes per pair of pixels.
int64_t TIFFBytesPerRow(const TTIFFPageLayout& Layout, int32_t Width, bool OnePlane);

// Reverses the bits of every byte (fill order 2).
void TIFFReverseBits(uint8_t* Data, int64_t Length);

// PackBits: decodes from Data[Pos..Length) into Row until RowLength bytes are written or the data end
// (header bytes are bit-reversed first when ReverseBits is set; a run overhanging the row is cut).
// Pos moves past what was read; returns the bytes written.
int64_t TIFFUnpackBitsRow(const uint8_t* Data, int64_t Length, int64_t& Pos, bool ReverseBits, uint8_t* Row,
                          int64_t RowLength);

// Undoes horizontal differencing (predictor 2) on Width pixels of Samples samples of Bits bits; with
// OneSample each value is its own pixel (a plane of a planar page). 16-bit values are read in the
// row's byte order (BigEndian16). Depths other than 8 and 16 are left unchanged.
void TIFFUndoPredictor(uint8_t* Row, int32_t Width, int32_t Samples, int32_t Bits, bool OneSample, bool BigEndian16);

// Delivers the rows of one block in order.
class TTIFFRowDecoder {
public:
    enum class TRowResult { Ok, Failed, Short, End };

    // Data stays the caller's and must outlive the decoder. Rows of Width pixels; OnePlane for a plane
    // of a planar page. FillOrder overrides the layout's (planar blocks are bit-reversed whole first).
    TTIFFRowDecoder(const TTIFFPageLayout& Layout, const uint8_t* Data, int64_t Length, int32_t Width, bool OnePlane,
                    int32_t FillOrder);
    ~TTIFFRowDecoder();
    TTIFFRowDecoder(const TTIFFRowDecoder&) = delete;
    TTIFFRowDecoder& operator=(const TTIFFRowDecoder&) = delete;

    // Whether the compression is one the decoder knows (others leave the rows untouched).
    static bool Supported(int32_t Compression);

    // Decodes the next row into Row() (Ok). Failed: the LZW or deflate data are corrupt. Short: the
    // data ended inside the row (the rest of the row is zero). End: the data were used up before the
    // row began. Failed, Short and End leave the decoder at the end of the block.
    TRowResult Next();
    // Whether the block's bytes are used up (bit position for the CCITT codes).
    bool DataUsedUp() const;

    // The row as decoded (BytesPerRow bytes), before Normalise.
    uint8_t* Row() { return fRow.data(); }
    int64_t BytesPerRow() const { return fBytesPerRow; }
    // Spreads 4-bit and 2- to 7-bit samples to one byte each and scales grey samples to 8 bits, in
    // place; the row then holds one byte per sample (RowCapacity bytes are always addressable).
    void Normalise();
    int64_t RowCapacity() const { return static_cast<int64_t>(fRow.size()); }

private:
    TRowResult NextInflate();
    TRowResult NextFax();
    void FinishInflate();

    const TTIFFPageLayout& fLayout;
    const uint8_t* fData;
    int64_t fLength;
    int32_t fWidth;
    bool fOnePlane;
    int32_t fFillOrder;
    int64_t fBytesPerRow;
    std::vector<uint8_t> fRow;
    int64_t fPos = 0;      // byte position (none, MH, PackBits)
    int64_t fBitPos = 0;   // bit position (T.4, T.6)
    std::vector<uint8_t> fRefRow;  // the two-dimensional codes' reference row, white at the start
    void* fLZWState = nullptr;
    struct TInflate;
    std::unique_ptr<TInflate> fInflate;
    bool fFinished = false;
};

} // namespace imaging
