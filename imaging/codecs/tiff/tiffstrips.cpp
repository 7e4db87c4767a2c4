#include "imaging/codecs/tiff/tiffstrips.h"

namespace imaging {

// The decoders come next; until then a page decodes to nothing.
void TIFFReadStrips(TTIFFReaderContext&, TIEBitmap&, TProgressRec&) {}
void TIFFReadTiles(TTIFFReaderContext&, TIEBitmap&, TProgressRec&) {}
void TIFFReadOldJpeg(TIETIFFIFDReader&, TTIFFReaderContext&, TIEBitmap&, TProgressRec&) {}

} // namespace imaging
