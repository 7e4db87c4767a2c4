#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"

namespace imaging {

void IERegisterJpegCodec() {}

} // namespace imaging
