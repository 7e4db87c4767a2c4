// JPEG 2000 files copied scaled: whatever the boxes of the source, carrying its metadata into a copy
// ends, reads only within the file, and leaves a copy whose boxes follow one another to its end.
#include "fuzz/writtencopy.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/jpeg2000/jp2boxes.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    if (!imaging::IsJP2(source)) return 0;
    static const std::vector<uint8_t> jp2 = fuzzcopy::Written(fuzzcopy::TWriter::Jp2);
    platform::TMemoryStream copy(jp2);
    if (!fuzzcopy::Carry(source, copy)) return 0;  // a damaged Exif block refuses the copy
    const int64_t end = copy.GetSize();
    imaging::j2000::TJP2Box box;
    int64_t at = 0;
    while (at < end && imaging::j2000::ReadJP2Box(copy, at, end, box)) at = box.End;
    if (at != end) std::abort();
    return 0;
}
