#include "imaging/io/ioinit.h"

#include "imaging/codecs/registercodecs.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"

namespace imaging {

// The codecs register their entry points (iecodecs.h) before the registry is built, so that the HD
// Photo row exists exactly when its codec does.
void IEIOInitialize() {
    IERegisterBuiltInCodecs();
    IEFormatRegistryRegisterBuiltIns(IEFindCodec(ieftHDP) != nullptr);
}

void IEIOFinalize() { IEFormatRegistryFree(); }

} // namespace imaging
