#pragma once
// The PNG reader and writer over libpng, and the PNG content test.
#include "imaging/container/iebase.h"

#include <cstddef>
#include <cstdint>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// The text a PNG may bring into PNG_TextKeys / PNG_TextValues: keys and inflated values of its
// text chunks before the image data, together, with kPngTextEntryBytes for each text chunk read.
// Compressed text is charged what was inflated whether it is kept or not (a stream cut short or
// with a wrong checksum included). Text chunks past it are skipped unread (compressed ones are not
// inflated) and the picture still loads.
constexpr size_t kMaxPngTextBytes = size_t{4} << 20;

// What each text costs besides its bytes. A kept text is held twice on its way: by the reader as a
// key, a value and a flag (72 bytes in our 64-bit builds), then as an entry of PNG_TextKeys and one of
// PNG_TextValues (a 32-byte string object each). Keys and values of up to 15 bytes live inside those
// objects, so counting bytes alone let a 63 MB file of one-byte texts keep two million of them
// (hundreds of megabytes); at 136 bytes a text the lists end at about 30,000 entries.
constexpr size_t kPngTextEntryBytes = 136;

// Reads one PNG image from the stream's position into Bitmap (only the parameters when Preview).
// A damaged or truncated file sets the abort flag; the rows read until then are kept. Text
// chunks up to kMaxPngTextBytes before the image data become PNG_TextKeys / PNG_TextValues (in
// UTF-8); damaged ones are left out. Every row asks the stop of the thread's reads
// (iedecodestop.h): once asked, the load ends there with the abort flag set.
void ReadPNGStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview);

// Writes Bitmap as a PNG at the stream's position. AlphaChannel (255 = opaque) makes the image
// transparent when given and not full. Bad input and short writes set the abort flag; an error of
// libpng sets it too and raises platform::EInvalidGraphic "Error on creating PNG". May change
// IOParams.BitsPerSample (a grey or palette depth other than 1, 8 or 16 becomes 8). At one bit a
// pixel, a picture of exactly two colours other than black and white keeps them as a two-entry
// palette; any other is written as 1-bit grey.
void WritePNGStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    const TIEMask* AlphaChannel);

// The pixel size a PNG file's header chunk states, from its first 24 bytes (Data holds Size bytes):
// false when they are not a PNG signature followed by a header chunk.
bool PNGHeaderSize(const uint8_t* Data, size_t Size, uint32_t& Width, uint32_t& Height);

// Whether the stream starts with the PNG signature (its first four bytes); the position is kept.
bool IsPNG(platform::TStream& Stream);

// Puts the PNG row (reader, writer, content test) into the codec table.
void IERegisterPngCodec();

} // namespace imaging
