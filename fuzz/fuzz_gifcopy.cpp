// GIF files copied scaled: whatever the blocks of the source, carrying its XMP and colour-profile
// extensions into a GIF copy (or its packet into a JPEG, PNG or TIFF copy) ends, reads only within
// the file, and leaves a GIF copy that maps whole, as its writer made it, with at most one block of
// each kind, and each one whole.
#include "app/copyresize/carriedgifextensions.h"
#include "app/copyresize/scaledmetadata.h"
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifblocks.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

enum class TFormat { Gif, Jpeg, Png, Tiff };

// An 8 x 8 picture as the library's writer of Format makes it: the copy.
std::vector<uint8_t> Written(TFormat Format) {
    imaging::TIEBitmap bitmap(8, 8, imaging::TIEPixelFormat::ie24RGB);
    imaging::TIOParamsVals params;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    platform::TMemoryStream out;
    switch (Format) {
    case TFormat::Gif: imaging::WriteGIFStream(out, &bitmap, params, progress); break;
    case TFormat::Jpeg: imaging::WriteJpegStream(out, bitmap, params, progress); break;
    case TFormat::Png: imaging::WritePNGStream(out, &bitmap, params, progress, nullptr); break;
    case TFormat::Tiff:
        params.TIFF_Compression = imaging::TIOTIFFCompression::ioTIFF_UNCOMPRESSED;
        imaging::WriteTIFFStream(out, false, &bitmap, params, progress);
        break;
    }
    if (aborting || out.GetSize() == 0) std::abort();
    return out.Data();
}

// The copy after the step; false when the step refused it (too many blocks, unreadable metadata).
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
    if (!imaging::IsGIF(source)) return 0;
    static const bool started = (imaging::IELibraryStartup(), true);  // the GIF writer's palette
    (void)started;
    static const std::vector<uint8_t> gif = Written(TFormat::Gif);
    static const std::vector<uint8_t> others[] = {Written(TFormat::Jpeg), Written(TFormat::Png), Written(TFormat::Tiff)};

    platform::TMemoryStream copy(gif);
    if (Carry(source, copy)) {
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
        Carry(source, otherCopy);
    }
    return 0;
}
