#include "imaging/codecs/registercodecs.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/png/iepng.h"

namespace imaging {

// One line per codec.
void IERegisterBuiltInCodecs() {
    IERegisterJpegCodec();
    IERegisterPngCodec();
}

} // namespace imaging
