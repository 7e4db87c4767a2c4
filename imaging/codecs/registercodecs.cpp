#include "imaging/codecs/registercodecs.h"

#include "imaging/codecs/jpeg/jpegcodec.h"

namespace imaging {

// One line per codec.
void IERegisterBuiltInCodecs() {
    IERegisterJpegCodec();
}

} // namespace imaging
