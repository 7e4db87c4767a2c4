// JPEG 2000 files copied scaled: whatever the boxes of the source, carrying its metadata into a copy
// ends, reads only within the file, and leaves a copy whose boxes follow one another to its end.
#include "app/copyresize/scaledmetadata.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/jpeg2000/jp2boxes.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// An 8 x 8 JP2 file of the library's writer: the copy.
const std::vector<uint8_t>& Copy() {
    static const std::vector<uint8_t> copy = [] {
        imaging::TIEBitmap bitmap(8, 8, imaging::TIEPixelFormat::ie24RGB);
        imaging::TIOParamsVals params;
        params.BitsPerSample = 8;
        bool aborting = false;
        imaging::TProgressRec progress;
        progress.Aborting = &aborting;
        platform::TMemoryStream out;
        imaging::WriteJ2000Stream(out, &bitmap, params, progress, imaging::TIEJ2000Format::JP2);
        if (aborting) std::abort();
        return out.Data();
    }();
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    if (!imaging::IsJP2(source)) return 0;
    platform::TMemoryStream copy(Copy());
    app::TScaledPictureFacts facts;
    facts.Width = facts.Height = 8;
    facts.LoadedWidth = facts.LoadedHeight = 16;
    try {
        app::CarryPhotoMetadata(source, copy, facts);
    } catch (const platform::Exception&) {
        return 0;  // a damaged Exif block refuses the copy
    }
    const int64_t end = copy.GetSize();
    imaging::j2000::TJP2Box box;
    int64_t at = 0;
    while (at < end && imaging::j2000::ReadJP2Box(copy, at, end, box)) at = box.End;
    if (at != end) std::abort();
    return 0;
}
