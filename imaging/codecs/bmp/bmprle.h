#pragma once
// The run-length codes of 4- and 8-bit bitmaps (RLE4, RLE8), shared by the BMP reader and writer.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace imaging {

// One finished row of a run-length decode: its number in file order and one palette index per
// pixel; pixels the code skipped (a delta, an early end of line) hold index 0. Returns false to stop
// the decoding.
using TBmpRleRow = std::function<bool(int32_t FileRow, const uint8_t* Indices)>;

// Decodes RLE8 (Bits 8) or RLE4 (Bits 4) data of a Width x Height image. Rows are handed to Row when
// they end (end of line, a delta downwards, end of bitmap, or the data used up), in file order from
// row 0, none left out: the rows a delta moves over come as rows of index 0. The rows after the one
// the code ends in are never handed on. Pixels beyond the right edge are dropped and cost nothing.
// Nothing is read past Data.
void IEDecodeBmpRle(std::span<const uint8_t> Data, int32_t Bits, int32_t Width, int32_t Height, const TBmpRleRow& Row);

// Appends the code of one row of palette indices (one per byte), ended by an end-of-line code.
void IEEncodeBmpRleRow(const uint8_t* Indices, int32_t Count, int32_t Bits, std::vector<uint8_t>& Out);

} // namespace imaging
