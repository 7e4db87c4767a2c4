// GIF files copied scaled: whatever the blocks of the source, carrying its XMP and colour-profile
// extensions into a GIF copy (or its packet into a JPEG, PNG or TIFF copy) ends, reads only within
// the file, and leaves a GIF copy that maps whole, as its writer made it, with at most one block of
// each kind, and each one whole.
#include "app/copyresize/carriedgifextensions.h"
#include "fuzz/writtencopy.h"
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifblocks.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    if (!imaging::IsGIF(source)) return 0;
    using fuzzcopy::TWriter;
    static const std::vector<uint8_t> gif = fuzzcopy::Written(TWriter::Gif);
    static const std::vector<uint8_t> others[] = {fuzzcopy::Written(TWriter::Jpeg), fuzzcopy::Written(TWriter::Png),
                                                  fuzzcopy::Written(TWriter::Tiff)};

    platform::TMemoryStream copy(gif);
    if (fuzzcopy::Carry(source, copy)) {
        const std::vector<uint8_t>& file = copy.Data();
        imaging::TGIFMap map;
        if (!imaging::MapGIF(file.data(), int64_t(file.size()), map) || !map.Complete || map.End != int64_t(file.size()) ||
            map.Frames.size() != 1)
            std::abort();
        // A block the step put in lies whole before the picture; what the source held is kept.
        const app::TCarriedGifExtensions carried(source), inCopy(copy);
        for (const imaging::TGIFBlockSpan block : {map.Xmp, map.Profile})
            if (block.Start >= 0 && (block.End < 0 || block.End > map.Frames[0].Start)) std::abort();
        if (carried.Xmp().has_value() != inCopy.Xmp().has_value() || carried.HasProfile() != inCopy.HasProfile() ||
            carried.Profile() != inCopy.Profile())
            std::abort();
    }
    for (const std::vector<uint8_t>& other : others) {
        platform::TMemoryStream otherCopy(other);
        fuzzcopy::Carry(source, otherCopy);
    }
    return 0;
}
