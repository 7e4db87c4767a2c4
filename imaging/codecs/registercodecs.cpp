/*
 * Fills the codec table by calling the registration function of one codec after another; each
 * function adds its own rows. A new built-in codec needs its header included here and its call
 * added to the list. Nothing checks for an earlier run, so a second one would repeat every call.
 */
#include "imaging/codecs/registercodecs.h"

#include "imaging/codecs/bmp/iebmp.h"
#include "imaging/codecs/camraw/rawreader.h"
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "imaging/codecs/ico/ieico.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/metafile/iemetafile.h"
#include "imaging/codecs/pcx/iepcx.h"
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/pnm/iepnm.h"
#include "imaging/codecs/ps/pswriter.h"
#include "imaging/codecs/psd/iepsd.h"
#include "imaging/codecs/raw/iebmpraw.h"
#include "imaging/codecs/tga/ietga.h"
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
    IERegisterBmpCodec();
    IERegisterTgaCodec();
    IERegisterPnmCodecs();
    IERegisterIcoCodecs();
    IERegisterPcxCodecs();
    // Adds the headerless pixel data row, which has no content test; IERegisterRawCodec below is a
    // separate function.
    IERegisterBmpRawCodec();
    IERegisterPdfCodec();
    IERegisterPsCodec();
    IERegisterPsdCodec();
    IERegisterHDPhotoCodec();
    IERegisterMetafileCodecs();
    IERegisterRawCodec();
}

} // namespace imaging
