// PNG files copied scaled: whatever the chunks of the source, carrying its metadata into a PNG or a
// JPEG copy ends, reads only within the file, and leaves a PNG copy whose chunks follow one another,
// each with its checksum, up to its end chunk at the end of the file.
#include "app/copyresize/scaledmetadata.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/png/pngchunklist.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// An 8 x 8 picture as the library's PNG or JPEG writer makes it: the copy.
std::vector<uint8_t> Written(bool Png) {
    imaging::TIEBitmap bitmap(8, 8, imaging::TIEPixelFormat::ie24RGB);
    imaging::TIOParamsVals params;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    platform::TMemoryStream out;
    if (Png)
        imaging::WritePNGStream(out, &bitmap, params, progress, nullptr);
    else
        imaging::WriteJpegStream(out, bitmap, params, progress);
    if (aborting) std::abort();
    return out.Data();
}

// The copy after the step; false when the step refused it (unreadable or too many blocks).
bool Carry(platform::TStream& Source, platform::TMemoryStream& Copy) {
    app::TScaledPictureFacts facts;
    facts.Width = facts.Height = 8;
    facts.LoadedWidth = facts.LoadedHeight = 16;
    try {
        app::CarryPhotoMetadata(Source, Copy, facts);
    } catch (const platform::Exception&) {
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    if (!imaging::IsPNG(source)) return 0;
    static const std::vector<uint8_t> png = Written(true), jpeg = Written(false);

    platform::TMemoryStream copy(png);
    if (Carry(source, copy)) {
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
    Carry(source, jpegCopy);
    return 0;
}
