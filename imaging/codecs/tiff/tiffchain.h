#pragma once
// The page chain of a classic TIFF held in memory, as the editors that rewrite a file need it: every
// directory of the chain, or nothing. An editor that went on with the pages it could read would write
// a file without the rest.
#include <cstdint>
#include <span>
#include <vector>

namespace imaging {

// The offsets of the page directories in chain order. The chain ends on a zero link or on a link back
// to a directory already listed. False when a link leads to a directory that does not lie whole in
// Data (its count, its entries and its next link) or the chain runs past kIEMaxTIFFPages pages: such
// a file cannot be rewritten without losing pages.
bool ReadTIFFPageChain(std::span<const uint8_t> Data, bool LittleEndian, std::vector<int64_t>& Pages);

} // namespace imaging
