#include "imaging/io/ioinit.h"

#include "imaging/codecs/gif/giflzw.h"
#include "imaging/codecs/registercodecs.h"
#include "imaging/codecs/tiff/tifflzw.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iebitmapaccess.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieplugins.h"

namespace imaging {

// The codecs register their entry points (iecodecs.h) before the registry is built, so that the HD
// Photo row exists exactly when its codec does.
void IEIOInitialize() {
    TIERovodErGlobalSettings& settings = *GlobalSettingsInstance();
    settings.DefTIFF_LZWDECOMPFUNC = TIFFLZWDecompress;
    settings.DefTIFF_LZWCOMPFUNC = TIFFLZWCompress;
    settings.DefGIF_LZWDECOMPFUNC = GIFLZWDecompress;
    settings.DefGIF_LZWCOMPFUNC = GIFLZWCompress;
    IERegisterBuiltInCodecs();
    IEFormatRegistryRegisterBuiltIns(IEFindCodec(ieftHDP) != nullptr);
    IEInstallBitmapFileAccess();
}

void IEIOFinalize() {
    IEUnloadIOPlugins();
    IEFormatRegistryFree();
}

} // namespace imaging
