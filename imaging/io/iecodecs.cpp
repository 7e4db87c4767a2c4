#include "imaging/io/iecodecs.h"

#include <map>

namespace imaging {

namespace {
// Never destroyed: a decoding thread the program no longer waits for at exit still finds the table.
std::map<int32_t, TIECodecEntry>& Codecs() {
    static auto* codecs = new std::map<int32_t, TIECodecEntry>();
    return *codecs;
}
} // namespace

void IERegisterCodec(int32_t FileType, TIECodecEntry Entry) { Codecs()[FileType] = std::move(Entry); }

void IEUnregisterCodec(int32_t FileType) { Codecs().erase(FileType); }

const TIECodecEntry* IEFindCodec(int32_t FileType) {
    const auto it = Codecs().find(FileType);
    return it == Codecs().end() ? nullptr : &it->second;
}

} // namespace imaging
