#include "imaging/codecs/tiff/tiffstrips.h"

namespace imaging {

// The decoders come with the reader context; until then a page decodes to nothing.
void TIFFReadStrips(TTIFFReaderContext&, platform::TStream&, int64_t, TIEBitmap&, TProgressRec&) {}
void TIFFReadTiles(TTIFFReaderContext&, platform::TStream&, int64_t, TIEBitmap&, TProgressRec&) {}
void TIFFReadOldJpeg(TTIFFReaderContext&, platform::TStream&, int64_t, TIEBitmap&, TProgressRec&) {}

} // namespace imaging
