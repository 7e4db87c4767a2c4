#include "imaging/codecs/tiff/tifflzw.h"

namespace imaging {

uint8_t* TIFFLZWDecompress(const uint8_t*, int64_t, int32_t, void*& Id, int32_t) {
    Id = nullptr;
    return nullptr;
}

void TIFFLZWCompress(const uint8_t*, int32_t, platform::TStream&, void*& id) { id = nullptr; }

} // namespace imaging
