// Moving a whole Exif block between bytes or streams and a parameter record.
#include "imaging/io/metadata/ieexif.h"

#include "imaging/io/params/ioparams.h"

namespace imaging {

bool IELoadEXIFFromBuffer(const void*, int64_t, TIOParamsVals&) { return false; }
std::vector<uint8_t> IESaveEXIFToBuffer(TIOParamsVals&, bool) { return {}; }
void IECopyEXIF(const TIOParamsVals&, TIOParamsVals&, bool) {}
int64_t IEFindTIFFHeader(platform::TStream&) { return -1; }
bool IELoadEXIFFromRAWStream(platform::TStream&, TIOParamsVals&, bool) { return true; }
bool IELoadEXIFFromTIFFStream(platform::TStream&, TIOParamsVals&) { return true; }

} // namespace imaging
