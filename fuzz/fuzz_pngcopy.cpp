// PNG files copied scaled: whatever the chunks of the source, carrying its metadata into a PNG or a
// JPEG copy ends, reads only within the file, and leaves a PNG copy whose chunks follow one another,
// each with its checksum, up to its end chunk at the end of the file.
#include "fuzz/writtencopy.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/png/pngchunklist.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    if (!imaging::IsPNG(source)) return 0;
    static const std::vector<uint8_t> png = fuzzcopy::Written(fuzzcopy::TWriter::Png),
                                      jpeg = fuzzcopy::Written(fuzzcopy::TWriter::Jpeg);

    platform::TMemoryStream copy(png);
    if (fuzzcopy::Carry(source, copy)) {
        const std::vector<uint8_t>& file = copy.Data();
        size_t end = 0;
        bool whole = true;
        imaging::WalkPngChunks({file.data(), file.size()}, [&](const imaging::TPngChunkView& chunk) {
            whole = whole && chunk.ChecksumHolds();
            end = chunk.Offset + chunk.Whole.size();
            return true;
        });
        if (!whole || end != file.size()) std::abort();
    }
    platform::TMemoryStream jpegCopy(jpeg);
    fuzzcopy::Carry(source, jpegCopy);
    return 0;
}
