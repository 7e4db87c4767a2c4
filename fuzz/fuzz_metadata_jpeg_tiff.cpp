// Feeds arbitrary bytes to the metadata library's JPEG, TIFF and PSD readers, walking everything they
// can reach: segments, resource blocks, the IFD chain, sub-directories, tag values and the thumbnail.
// Only the documented exceptions may come out; anything else, a crash or a hang is a finding.
#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"
#include "metadata/exif_data.h"
#include "metadata/jpegsegments.h"
#include "metadata/tiffparser.h"
#include "platform/rtl/exception.h"

#include <cstddef>
#include <cstdint>
#include <set>

using namespace metadata;

namespace {

class TSink : public IStreamPersist {
public:
    void LoadFromStream(TStream& s) override {
        uint8_t buffer[4096];
        while (s.Read(buffer, sizeof buffer) > 0) {}
    }
    void SaveToStream(TStream&) override {}
};

void WalkDirectory(ITiffParser& parser, IFoundTiffDirectory& dir, std::set<uint32_t>& followed) {
    dir.IsExifThumbnailDirectory();
    auto tags = dir.GetEnumerator();
    while (tags->MoveNext()) {
        ITiffTag& tag = *tags->Current();
        tag.IsIPTCBlock(true);
        tag.IsXMPBlock(true);
        if (!IsTiffOffsetTag(tag.ID(), tag.DataType(), tag.ElementCount())) continue;
        const auto values = GetTagLongWords(tag);
        // each sub-directory once: the library follows a few fixed pointers, not every one
        if (values.empty() || !followed.insert(values[0]).second) continue;
        IFoundTiffDirectoryPtr sub;
        if (parser.ParseSubDirectory(tag, sub)) WalkDirectory(parser, *sub, followed);
    }
}

void WalkTiff(TStream& stream) {
    auto parser = ParseTiff(stream);
    auto chain = parser->GetEnumerator();
    std::set<uint32_t> followed;
    while (chain.MoveNext()) {
        auto dir = chain.Current();
        WalkDirectory(*parser, *dir, followed);
        TSink sink;
        dir->TryLoadExifThumbnail(sink);
    }
}

void WalkResources(IAdobeResBlockEnumerator& blocks) {
    while (blocks.MoveNext()) {
        auto block = blocks.Current();
        block->HasIPTCData();
        if (block->IsExifBlock(true)) {
            block->Data().SetPosition(0);
            try {
                WalkTiff(block->Data());
            } catch (const EInvalidTiffData&) {
            }
        }
    }
}

void WalkJPEG(TStream& stream) {
    GetJPEGDataSize(stream);
    auto parser = JPEGHeader(stream, kAnyJPEGMarker);
    while (parser->MoveNext()) {
        auto segment = parser->Current();
        segment->IsXMPBlock(true);
        if (segment->IsAdobeApp13()) {
            auto blocks = segment->GetEnumerator();
            WalkResources(*blocks);
        }
        if (segment->IsExifBlock(true)) {
            TStream& data = segment->Data();
            data.SetPosition(TryReadHeader(data, kExifHeader) ? 6 : 0);
            try {
                WalkTiff(data);
            } catch (const EInvalidTiffData&) {
            }
        }
    }
    stream.SetPosition(0);
    platform::TMemoryStream rewritten;
    UpdateJPEGMetadata(stream, rewritten, nullptr, nullptr);
}

// The Exif data object over the same bytes: the load, every section with the maker note parsed on
// demand, every tag's text, the values the thumbnail captions read, and the thumbnail decoded and
// fitted into the standard size.
void WalkExifData(TStream& stream, bool bareBlock) {
    TExifData exif;
    stream.SetPosition(0);
    if (bareBlock)
        exif.LoadFromStream(stream);
    else if (!exif.LoadFromGraphic(stream))
        return;
    for (TExifSection& section : exif)
        for (int i = 0; i < section.Count(); ++i) section[i]->AsString();
    exif.DateTime();
    exif.DateTimeOriginal();
    exif.ExifImageWidth();
    exif.FNumber();
    exif.ExposureTime();
    exif.ISOSpeedRatings().AsString();
    exif.Comments();
    exif.GPSDateTimeUTC();
    exif.FocalLengthIn35mmFilm();
    exif.GPSLatitude().AsString();
    exif.StandardizeThumbnail();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TUserMemoryStream stream(data, static_cast<int64_t>(size));
    try {
        TEndianness order;
        if (HasJPEGHeader(stream)) {
            WalkJPEG(stream);
        } else if (TryReadTiffLikeHeader(stream, order)) {
            WalkTiff(stream);
        } else if (HasPSDHeader(stream)) {
            TPSDInfo info;
            auto blocks = ParsePSDHeader(stream, info);
            WalkResources(*blocks);
        }
    } catch (const EVeskExifException&) {
    } catch (const platform::EReadError&) {
    }
    for (bool bareBlock : {false, true}) {
        try {
            WalkExifData(stream, bareBlock);
        } catch (const EVeskExifException&) {
        } catch (const platform::EReadError&) {
        }
    }
    return 0;
}
