// The Exif tag table: reading the EXIF_ fields from the directories and writing them back.
#include "imaging/io/metadata/ieexiftags.h"

#include "imaging/io/params/ioparams.h"

namespace imaging {

void IEReadEXIFFields(TIETIFFIFDReader&, TIETIFFIFDReader&, TIETIFFIFDReader&, TIETIFFIFDReader&, TIOParamsVals&) {}

void IEWriteEXIFMainTags(platform::TStream&, TIETIFFIFDWriter&, const TIOParamsVals&, bool&) {}

void IEWriteEXIFSubIFDs(platform::TStream&, TIETIFFIFDWriter&, const TIOParamsVals&, bool&) {}

} // namespace imaging
