#pragma once
// The grey levels of a picture as one block in memory, for filters that read a neighbourhood of
// rows at once (a file-held picture maps only one row at a time).
#include <cstdint>
#include <vector>

namespace imaging {

class TIEBitmap;

// Width x height levels, row after row: the picture converted to ie8g (the library's grey weights
// for colour), or its own levels when it is ie8g already.
std::vector<uint8_t> IEGreyLevels(TIEBitmap* Bitmap);

} // namespace imaging
