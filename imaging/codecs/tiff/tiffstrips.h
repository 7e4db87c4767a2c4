#pragma once
// The pixel data of one TIFF page: the strip and tile walks, the old-style JPEG page decoder, and the
// JPEG blocks. The reader has read the page's tags into the context and allocated the bitmap (and the
// alpha mask) before it calls these; the rows of every other compression are decoded by the row
// decoder (tiffrows.h) and turned into pixels by the sample conversion (tiffsamples.h).
//
// The context's Stream is the file; every offset counts from its StreamBase. Offsets, byte counts and the
// block arithmetic come from an untrusted file: they are checked in 64 bits against the stream, a
// block never reaches past what the stream holds, and a decoded block never writes past the bitmap.
// Failures set Progress's abort flag; nothing here raises for bad data.
#include "imaging/container/iebase.h"

#include <cstdint>

namespace imaging {

class TIEBitmap;
class TIETIFFIFDReader;
class TTIFFReaderContext;
struct TTIFFPageLayout;

// Whether the page's blocks hold enough data to decode into the page it claims: the bytes they cover
// in the stream (each byte counted once, however many blocks point at it), times the most the page's
// compression can expand a byte into, plus a margin, must reach the page's stored size. The reader
// asks before it allocates the picture, so a few bytes claiming a vast page (huge sizes, thousands of
// samples per pixel, every strip pointing at the same data) are refused at once instead of costing
// gigabytes and minutes of decoding. The pages of a read session are judged together: the margin
// is the file's, and bytes that an earlier page's blocks cover back no later page; the pages' block
// lists are charged to the session's block budget (TIFFBlockBudget), so that pages sharing one long
// list are refused once they have read it more often than the file can account for.
bool TIFFDataCanFillPage(const TTIFFReaderContext& Context);

// Decodes every strip of the page into Bitmap (allocated at the page size in its pixel format).
// Planar configuration 2 reads one strip of each plane per strip position; a page of more than 10
// planes sets the abort flag, as does every layout the sample conversion does not know.
void TIFFReadStrips(TTIFFReaderContext& Context, TIEBitmap& Bitmap, TProgressRec& Progress);

// Whether TIFFReadStripsUpright takes the page (strips of whole-byte pixels of Format, an orientation
// of 2 to 8, strips of a bounded size).
bool TIFFStripsTurnWhileRead(const TTIFFReaderContext& Context, TIEPixelFormat Format, int32_t Orientation);

// Decodes every strip as TIFFReadStrips does, turned upright from Orientation as it goes: Upright (in
// memory) and the context's alpha mask are allocated at the upright size (the stored height wide and
// the stored width high for orientations 5 to 8). Every pixel of Upright is written (rows the read
// did not reach as a fresh page has them: 0, and alpha 255), so it needs no clearing before. Only for
// a page TIFFStripsTurnWhileRead takes.
void TIFFReadStripsUpright(TTIFFReaderContext& Context, TIEBitmap& Upright, int32_t Orientation,
                           TProgressRec& Progress);

// Decodes the tiles of the page (all of them, or tile TIFF_GetTile of the parameter record alone into a
// tile-sized bitmap), chunky or planar (one tile of each plane per tile position). JPEG planar tiles
// and bitmaps of a format other than ie1g, ie8g, ie8p, ie16g, ie24RGB, ie48RGB and ieCMYK set the
// abort flag before any tile is read; tiles overhanging the page are clipped.
void TIFFReadTiles(TTIFFReaderContext& Context, TIEBitmap& Bitmap, TProgressRec& Progress);

// Decodes an old-style JPEG page (compression 6, or JPEG interchange data on a page that is neither LZW
// nor JPEG): per strip when the page has strip byte counts (Bitmap becomes ie24RGB at the page size),
// else the one JPEG stream at JPEGInterchangeFormat (or the first strip) into Bitmap. Everything it
// needs is in the context; the directory is taken for the reader's convenience and not read.
void TIFFReadOldJpeg(TIETIFFIFDReader& IFD, TTIFFReaderContext& Context, TIEBitmap& Bitmap, TProgressRec& Progress);

// The values of the context that the row decoder and the sample conversion work from.
TTIFFPageLayout TIFFLayoutOf(const TTIFFReaderContext& Context);

} // namespace imaging
