/*
 * Recognises the two metafile kinds by a few little fixed fields at the front of the stream; a
 * stream too short to hold them is not a match.
 */
#include "imaging/codecs/raw/iemetafiletest.h"

#include "imaging/container/iebits.h"
#include "imaging/container/iestreamroutines.h"
#include "platform/rtl/streams.h"

#include <cstdint>

namespace imaging {

namespace {
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;
} // namespace

bool IsWMF(platform::TStream& Stream) {
    TIEStreamPositionKeeper keep(Stream);
    uint8_t first[4] = {};
    if (Stream.Read(first, 4) != 4) return false;
    // The first four bytes are consumed by now. Without the key the header begins with them, so
    // the position goes back to the start.
    Stream.SetPosition(keep.Start() + (IEGetDWord(first, true) == kPlaceableKey ? 22 : 0));
    uint8_t h[18];
    if (Stream.Read(h, 18) != 18) return false;
    return IEGetWord(h, true) == 1 && IEGetWord(h + 2, true) == 9 && IEGetWord(h + 16, true) == 0;
}

bool IsEMF(platform::TStream& Stream) {
    TIEStreamPositionKeeper keep(Stream);
    uint8_t h[108];
    if (Stream.Read(h, 108) != 108) return false;
    return IEGetDWord(h, true) == 1 && IEGetDWord(h + 40, true) == kEmfSignature;
}

} // namespace imaging
