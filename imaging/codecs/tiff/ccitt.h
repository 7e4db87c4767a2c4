#pragma once
// The CCITT Group 3/4 fax coders of the TIFF codec (also used by the PostScript and PDF writers):
// one-dimensional modified Huffman, T.4 two-dimensional and T.6 (Group 4) rows.
//
// Decoded rows and the decoders' reference row: 1 bit per pixel, most significant bit first,
// 1 = white (the ie1g convention), ceil(Width / 8) bytes.
// Rows handed to the encoders and the encoders' reference row: 1 bit per pixel, most significant
// bit first, 0 = white (WhiteIsZero).
// FillOrder 1: the code stream starts at the most significant bit of each byte; 2: at the least.
//
// The decoders take untrusted data: they never read past DataLen bytes, never write past the row,
// and every step either consumes input or ends the row.
#include <cstdint>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

// Builds the white and black run-length code trees of the decoder (library start-up).
void CCITTBuildTrees();
// Frees them (library shut-down).
void CCITTFreeTrees();

// --- Decoders (need the trees) ---

// Decodes one one-dimensional row starting at bit StartBit of Data; returns the bit position after it.
int64_t CCITTDecodeRow1D(uint8_t* OutRow, const uint8_t* Data, int64_t DataLen, int32_t FillOrder, int64_t StartBit,
                         int32_t Width);
// Decodes one modified-Huffman row from bit 0 of Data; returns the whole bytes it used.
int64_t CCITTDecodeRowMH(uint8_t* OutRow, const uint8_t* Data, int64_t DataLen, int32_t FillOrder, int32_t Width);
// Decodes one two-dimensional row (T.4 with tag bits after EOL, or T.6) against RefRow, starting at
// bit StartBit; FillFlag: fill bits may precede an EOL. The decoded row is copied into RefRow.
// Returns the bit position after the row.
int64_t CCITTDecodeRow2D(uint8_t* OutRow, const uint8_t* Data, int64_t DataLen, bool FillFlag, int32_t FillOrder,
                         int64_t StartBit, uint8_t* RefRow, int32_t Width);

// --- Encoders (write through the checked stream writer; stop when Aborting is set) ---
// The caller keeps the state between rows: PendingCount (0..7) and PendingByte hold the bits not yet
// written, RefRow the reference row (empty: none). A call with Row nil flushes and returns the
// state to its start (no pending bits, no reference row).

// One modified-Huffman row, padded to a byte boundary.
void CCITTEncodeRowMH(const uint8_t* Row, int32_t Width, platform::TStream& Stream, int32_t FillOrder,
                      bool& Aborting);
// One one-dimensional row (Row nil: write the pending bits padded to a byte).
void CCITTEncodeRow1D(const uint8_t* Row, int32_t Width, platform::TStream& Stream, int32_t FillOrder,
                      bool& Aborting, int32_t& PendingCount, uint8_t& PendingByte);
// One T.4 two-dimensional row: EOL + tag bit 1 and a one-dimensional row after a flush, EOL + tag
// bit 0 and a two-dimensional row afterwards (Row nil: EOL, padding, reference freed).
void CCITTEncodeRow2D(const uint8_t* Row, int32_t Width, platform::TStream& Stream, int32_t FillOrder,
                      bool& Aborting, std::vector<uint8_t>& RefRow, int32_t& PendingCount, uint8_t& PendingByte);
// One Group 4 row against the previous one (all white at the start; Row nil: EOFB, padding,
// reference freed).
void CCITTEncodeRowG4(const uint8_t* Row, int32_t Width, platform::TStream& Stream, int32_t FillOrder,
                      bool& Aborting, std::vector<uint8_t>& RefRow, int32_t& PendingCount, uint8_t& PendingByte);

} // namespace imaging
