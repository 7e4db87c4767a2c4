#include "imaging/codecs/registercodecs.h"

#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/tiff/tiffreader.h"

namespace imaging {

// One line per codec.
void IERegisterBuiltInCodecs() {
    IERegisterJpegCodec();
    IERegisterPngCodec();
    IERegisterTiffCodec();
    IERegisterGifCodec();
    IERegisterJ2000Codec();
    IERegisterDICOMCodec();
}

} // namespace imaging
