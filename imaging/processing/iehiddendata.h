#pragma once
// Data hidden in the least significant bits of an ie24RGB picture: one bit per colour byte, taken
// row by row from the top (padding excluded), each byte least significant bit first. The stream is
// an 8-byte header (four zero bytes, then the data length as a signed 32-bit little-endian number)
// followed by the data. Nothing is enciphered; the data survive lossless storage only.
#include <cstdint>

namespace imaging {

class TIEBitmap;

// The data bytes that fit after the header: W x H x 3 div 8 - 8, at least 0.
int32_t IEGetHiddenDataSpace(TIEBitmap* Bitmap);

// Writes the header and count bytes of data; returns the number of data bytes stored, which is
// less than count (and is what the header announces) when the picture cannot hold them all. count
// -1 erases: the first seven header bytes become 255, 255, 255, 255, 255, 255, 255 and the result
// is -1. Any other negative count writes nothing and gives 0. Every carrier byte changes by at most
// one level.
int32_t IEWriteHiddenData(TIEBitmap* Bitmap, const uint8_t* data, int32_t count);

// The length a valid header announces (four zero bytes and a length from 0 to the picture's
// space), else 0; at most maxlen data bytes are copied into data.
int32_t IEReadHiddenData(TIEBitmap* Bitmap, uint8_t* data, int32_t maxlen);

} // namespace imaging
