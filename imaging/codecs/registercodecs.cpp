#include "imaging/codecs/registercodecs.h"

#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/ps/pswriter.h"
#include "imaging/codecs/tiff/tiffreader.h"

namespace imaging {

// One line per codec.
void IERegisterBuiltInCodecs() {
    IERegisterJpegCodec();
    IERegisterPngCodec();
    IERegisterTiffCodec();
    IERegisterGifCodec();
    IERegisterPdfCodec();
    IERegisterPsCodec();
}

} // namespace imaging
