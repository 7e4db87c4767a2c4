// The raw image block arrives through the clipboard, where any process can put any bytes: whatever
// they are, loading either rebuilds an image or returns false, from a buffer and from a stream
// alike, and an image that loaded writes a block that loads back to the same bytes.
#include "imaging/container/iebitmap.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TIEBitmap fromBuffer;
    const bool loaded = fromBuffer.LoadRAWFromBufferOrStream(data, static_cast<int64_t>(size), nullptr);

    platform::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    imaging::TIEBitmap fromStream;
    if (fromStream.LoadRAWFromBufferOrStream(nullptr, 0, &stream) != loaded) std::abort();
    if (!loaded) return 0;

    std::vector<uint8_t> block(static_cast<size_t>(fromBuffer.CalcRAWSize()));
    fromBuffer.SaveRAWToBufferOrStream(block.data(), nullptr, false);
    imaging::TIEBitmap again;
    if (!again.LoadRAWFromBufferOrStream(block.data(), static_cast<int64_t>(block.size()), nullptr)) std::abort();
    std::vector<uint8_t> second(static_cast<size_t>(again.CalcRAWSize()));
    again.SaveRAWToBufferOrStream(second.data(), nullptr, false);
    if (second != block) std::abort();
    return 0;
}
