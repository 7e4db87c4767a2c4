/*
 * Builds the Photoshop resource blocks and IPTC data that a scaled copy takes from its source, by
 * walking a block into entries, filtering these by id and joining the kept bytes into a new block.
 * For a PSD source and PSD copy, CarryPsdBlocks does the whole transfer. Otherwise
 * PhotoshopResourcesForCopy extracts a block from a JPEG, PSD or TIFF, and
 * AddPsdPhotoshopResources merges such a block into a PSD. A PSD is never patched in place:
 * WithResources assembles a second stream, whose bytes then replace the copy's. The functions that
 * take streams move their positions and rewind those they were given before they return normally.
 */
#include "app/copyresize/carriedpsdblocks.h"

#include "app/copyresize/carriedbudget.h"
#include "app/copyresize/carriedjpegtrailers.h"

#include "metadata/adobeblocks.h"
#include "metadata/jpegsegments.h"
#include "metadata/tiffparser.h"

#include <QCryptographicHash>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace app {

namespace {

bool Among(uint16_t Id, std::initializer_list<uint16_t> Ids) {
    return std::find(Ids.begin(), Ids.end(), Id) != Ids.end();
}

// Ids that the carrying functions treat apart from the general rule of KeptInScaledCopy, because
// the copy's writer or another step supplies them.
constexpr uint16_t kResolution = 1005, kProfile = 1039, kTransparentIndex = 1047, kExif = 1058, kXMP = 1060;

// A PSD file's header and sections as the metadata library reads them, with the resource section's
// bytes (after its length field).
struct TPsdFile {
    metadata::TPSDInfo Info;
    std::string Resources;

    explicit TPsdFile(platform::TStream& Stream) {
        Stream.SetPosition(0);
        metadata::ParsePSDHeader(Stream, Info);
        // The section's size counts its own 4-byte length field, so the data start 4 bytes later
        // and are 4 bytes shorter. Clamping to what is left of the stream makes a file cut off
        // early give a shorter block instead of a read past its end.
        const int64_t at = Info.ResourceSectionOffset() + 4;
        const int64_t size = std::clamp<int64_t>(Stream.GetSize() - at, 0, Info.ResourceSectionSize - 4);
        Resources.assign(size_t(size), '\0');
        Stream.SetPosition(at);
        Stream.ReadBuffer(Resources.data(), size);
        Stream.SetPosition(0);
    }

    // The channels after the colour ones (as the image library reads them: its alpha channel first).
    int ExtraChannels() const {
        // Modes 3 (RGB) and 9 (Lab) have three colour channels and mode 4 (CMYK) four; other modes
        // count as one. An RGB file with 5 channels thus has 2 extra ones. A header with fewer
        // channels than its mode needs gives 0, not a negative count.
        int colours = 1;
        switch (int(Info.Header.ColorMode)) {
        case 3: case 9: colours = 3; break;
        case 4: colours = 4; break;
        default: break;
        }
        return std::max(int(Info.Header.Channels) - colours, 0);
    }
    bool Indexed() const { return Info.Header.ColorMode == metadata::TAdobeColorMode::cmIndexed; }
};

// One resource's bytes, padded to even.
std::string_view Bytes(const std::string& Block, const imaging::TIEPhotoshopResource& R) {
    // Offset and Length span the whole resource, its header included, while DataOffset and
    // DataSize span only its data. The result is a view, so Block must outlive it and stay
    // unchanged.
    return std::string_view(Block).substr(R.Offset, R.Length);
}
void Append(std::string& Block, std::string_view Resource) {
    // The format aligns resources to even sizes: one of 45 bytes takes 46 here, so that the next
    // one's header starts where a reader looks for it.
    Block.append(Resource);
    if ((Resource.size() & 1) != 0) Block.push_back('\0');
}

// Copy (a PSD file whose header and sections Info describes) with Block for its resource section.
platform::TMemoryStream WithResources(platform::TMemoryStream& Copy, const metadata::TPSDInfo& Info, std::string_view Block) {
    platform::TMemoryStream result;
    // Info must come from this same Copy, since its offsets decide where the unchanged remainder
    // begins. The new section may be longer or shorter than the old one.
    metadata::WritePSDHeader(result, Info.Header);
    // The length is stored big-endian and leaves out the field itself: a block of 300 bytes gives
    // 00 00 01 2C.
    const auto length = uint32_t(Block.size());
    const uint8_t field[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    result.WriteBuffer(field, 4);
    result.WriteBuffer(Block.data(), int64_t(Block.size()));
    Copy.SetPosition(Info.LayersSectionOffset());
    const int64_t rest = Copy.GetSize() - Copy.GetPosition();
    if (rest > 0) result.CopyFrom(Copy, rest);
    return result;
}

// The block of Photoshop resources joined from all the "Photoshop 3.0" segments of a JPEG file.
std::string JpegPhotoshopBlock(platform::TStream& Jpeg) {
    std::string block;
    Jpeg.SetPosition(0);
    metadata::IJPEGHeaderParserPtr parser = metadata::JPEGHeader(Jpeg, metadata::JPEGMarkers({metadata::jmApp13}));
    while (parser->MoveNext()) {
        platform::TStream& data = parser->Current()->Data();
        std::string payload(size_t(std::max<int64_t>(data.GetSize(), 0)), '\0');
        data.SetPosition(0);
        if (!payload.empty()) data.ReadBuffer(payload.data(), int64_t(payload.size()));
        // A resource may run on from one segment into the next, so each segment's identifier is
        // cut off and the rest joined without a gap. The block can be walked only after all
        // segments are joined.
        if (imaging::IEIsPhotoshopAPP13(payload)) block.append(payload, imaging::kPhotoshopAPP13Header.size());
    }
    Jpeg.SetPosition(0);
    return block;
}

// The data of the IPTC resource of Block; none when it has none or cannot be walked.
std::optional<std::string> IPTCResource(const std::string& Block) {
    std::vector<imaging::TIEPhotoshopResource> resources;
    if (!imaging::IEWalkPhotoshopResources(Block, resources)) return std::nullopt;
    // The first resource with the id wins. One that is present but empty gives an empty string,
    // which differs from none.
    for (const imaging::TIEPhotoshopResource& r : resources)
        if (r.Id == imaging::kPhotoshopIPTCResource) return Block.substr(r.DataOffset, r.DataSize);
    return std::nullopt;
}

// The MD5 digest of Bytes, 16 bytes.
std::string Digest(std::string_view Bytes) {
    // Raw digest bytes, not hexadecimal text, because RenewIPTCDigest compares them directly with
    // the resource's data.
    return QCryptographicHash::hash(QByteArrayView(Bytes.data(), qsizetype(Bytes.size())), QCryptographicHash::Md5)
        .toStdString();
}

} // namespace

bool KeptInScaledCopy(const imaging::TIEPhotoshopResource& Resource, const TPictureChanges& Changes) {
    // Works by exclusion, so an id not listed here is kept. With the default Changes only the two
    // thumbnails go; 1006, for instance, is dropped only when ChannelsChanged is set. Callers
    // exclude further ids that other steps write.
    const uint16_t id = Resource.Id;
    if (Among(id, {1033, 1036})) return false;
    if (Changes.LayersGone && Among(id, {1024, 1026, 1065, 1069, 1072, 1075, 1076})) return false;
    if (Changes.ChannelsChanged && Among(id, {1006, 1007, 1022, 1045, 1053, 1067, 1077})) return false;
    if (Changes.PaletteGone && Among(id, {1046, kTransparentIndex})) return false;
    return true;
}

bool CarryPsdBlocks(platform::TStream& Source, platform::TMemoryStream& Copy) {
    Source.SetPosition(0);
    Copy.SetPosition(0);
    if (!metadata::HasPSDHeader(Source) || !metadata::HasPSDHeader(Copy)) return false;
    const TPsdFile source(Source), copy(Copy);
    std::vector<imaging::TIEPhotoshopResource> sourceResources, copyResources;
    // A failed walk does not stop the transfer: the entries it did deliver are still carried, and
    // the result tells the caller that the source was not fully reached.
    const bool whole = imaging::IEWalkPhotoshopResources(source.Resources, sourceResources);
    // The writer's own section; one it cannot have made is left alone.
    if (!imaging::IEWalkPhotoshopResources(copy.Resources, copyResources)) return false;

    std::string block;
    // The writer's resolution is dropped here, and the source's comes in through the loop below,
    // which does not exclude that id.
    for (const imaging::TIEPhotoshopResource& r : copyResources)
        if (r.Id != kResolution) Append(block, Bytes(copy.Resources, r));
    TPictureChanges changes;
    // A scaled copy is one merged picture: a layer it has is the writer's, holding its transparency.
    changes.LayersGone = true;
    // Only the counts are compared: 2 extra channels in the source against 1 in the copy is a
    // change, 1 against 1 is not.
    changes.ChannelsChanged = source.ExtraChannels() != copy.ExtraChannels();
    changes.PaletteGone = source.Indexed() && !copy.Indexed();
    TCarriedBudget budget;
    for (const imaging::TIEPhotoshopResource& r : sourceResources)
        if (KeptInScaledCopy(r, changes) && !Among(r.Id, {kProfile, kTransparentIndex, kExif, kXMP})) {
            // Charged before the bytes are appended. If this raises, Copy still holds the writer's
            // document, as it is replaced only at the end.
            budget.Charge(int64_t(r.Length));
            Append(block, Bytes(source.Resources, r));
        }

    platform::TMemoryStream result = WithResources(Copy, copy.Info, block);
    // Metadata that photo managers append after the document: the source's picture data begins
    // after its layer section, and no trailer before that.
    const int64_t pictureData = source.Info.LayersSectionOffset() + source.Info.LayersSectionSize;
    AppendJpegTrailers(result, MetadataTrailersAfter(Source, pictureData));
    // Cleared only now, because result was assembled from Copy's own bytes.
    Copy.Clear();
    Copy.WriteBuffer(result.Memory(), result.GetSize());
    Copy.SetPosition(0);
    return whole;
}

std::optional<std::string> PhotoshopResourcesForCopy(platform::TStream& Source) {
    std::string block;
    TPictureChanges changes;
    changes.LayersGone = true;
    metadata::TEndianness order;
    Source.SetPosition(0);
    // Each format test reads from the stream, so the later branches rewind through the comma
    // operator before they test.
    if (metadata::HasJPEGHeader(Source)) {
        block = JpegPhotoshopBlock(Source);
    } else if (Source.SetPosition(0), metadata::HasPSDHeader(Source)) {
        const TPsdFile psd(Source);
        block = psd.Resources;
        // No copy is at hand to compare with, so any extra channel or palette of the source counts
        // as lost.
        changes.ChannelsChanged = psd.ExtraChannels() > 0;
        changes.PaletteGone = psd.Indexed();
    } else if (Source.SetPosition(0), metadata::TryReadTiffHeader(Source, order, false)) {
        metadata::TTiffParserEnumerator pages = metadata::ParseTiff(Source)->GetEnumerator();
        metadata::ITiffTagPtr tag;
        if (pages.MoveNext() && pages.Current()->FindTag(34377, tag)) {
            platform::TStream& data = tag->Data();
            block.assign(size_t(std::max<int64_t>(data.GetSize(), 0)), '\0');
            data.SetPosition(0);
            if (!block.empty()) data.ReadBuffer(block.data(), int64_t(block.size()));
            metadata::ITiffTagPtr extra, photometric;
            // The mere presence of the extra samples tag (338) counts, whatever its values.
            // Photometric interpretation 3 means palette colour.
            changes.ChannelsChanged = pages.Current()->FindTag(338, extra);
            changes.PaletteGone = pages.Current()->FindTag(262, photometric) && metadata::GetTagLongWords(*photometric) == std::vector<uint32_t>{3};
        }
    }
    Source.SetPosition(0);
    std::vector<imaging::TIEPhotoshopResource> resources;
    // Stricter than CarryPsdBlocks: a block that cannot be walked to its end yields nothing, not
    // even the resources before the damage.
    if (block.empty() || !imaging::IEWalkPhotoshopResources(block, resources)) return std::nullopt;
    std::string kept;
    TCarriedBudget budget;
    for (const imaging::TIEPhotoshopResource& r : resources)
        if (KeptInScaledCopy(r, changes) && !Among(r.Id, {kProfile, kExif, kXMP, imaging::kPhotoshopIPTCResource})) {
            budget.Charge(int64_t(r.Length));
            Append(kept, Bytes(block, r));
        }
    if (kept.empty()) return std::nullopt;
    return kept;
}

void AddPsdPhotoshopResources(platform::TMemoryStream& Copy, std::string_view Resources) {
    std::vector<imaging::TIEPhotoshopResource> added, own;
    Copy.SetPosition(0);
    if (Resources.empty() || !imaging::IEWalkPhotoshopResources(Resources, added) || !metadata::HasPSDHeader(Copy)) {
        Copy.SetPosition(0);
        return;
    }
    const TPsdFile copy(Copy);
    // A section the writer cannot have made is left alone.
    if (!imaging::IEWalkPhotoshopResources(copy.Resources, own)) return;
    // The copy's own resources (its resolution, colour profile, metadata) stay: they are its own.
    std::string block = copy.Resources;
    // Compared by id with what the copy held at the start; own does not grow, so two added
    // resources with the same id both go in.
    for (const imaging::TIEPhotoshopResource& r : added)
        if (std::none_of(own.begin(), own.end(), [&](const auto& o) { return o.Id == r.Id; }))
            Append(block, Resources.substr(r.Offset, r.Length));
    // Nothing was added, so the copy need not be rebuilt.
    if (block.size() == copy.Resources.size()) return;
    platform::TMemoryStream result = WithResources(Copy, copy.Info, block);
    Copy.Clear();
    Copy.WriteBuffer(result.Memory(), result.GetSize());
    Copy.SetPosition(0);
}

// A TIFF's bytes are returned with any padding they have, so the same datasets may come out longer
// than from a JPEG. RenewIPTCDigest therefore needs both forms.
std::optional<std::string> StoredIPTC(platform::TStream& File) {
    std::optional<std::string> iptc;
    metadata::TEndianness order;
    File.SetPosition(0);
    if (metadata::HasJPEGHeader(File)) {
        iptc = IPTCResource(JpegPhotoshopBlock(File));
    } else if (File.SetPosition(0), metadata::HasPSDHeader(File)) {
        iptc = IPTCResource(TPsdFile(File).Resources);
    } else if (File.SetPosition(0), metadata::TryReadTiffHeader(File, order, false)) {
        metadata::TTiffParserEnumerator pages = metadata::ParseTiff(File)->GetEnumerator();
        metadata::ITiffTagPtr tag;
        if (pages.MoveNext() && pages.Current()->FindTag(33723, tag)) {
            platform::TStream& data = tag->Data();
            std::string bytes(size_t(std::max<int64_t>(data.GetSize(), 0)), '\0');
            data.SetPosition(0);
            if (!bytes.empty()) data.ReadBuffer(bytes.data(), int64_t(bytes.size()));
            iptc = std::move(bytes);
        }
    }
    File.SetPosition(0);
    return iptc;
}

void RenewIPTCDigest(std::string& Block, std::string_view SourceIPTC, std::string_view CopyIPTC) {
    std::vector<imaging::TIEPhotoshopResource> resources;
    imaging::IEWalkPhotoshopResources(Block, resources);
    const std::string before = Digest(SourceIPTC);
    // The new digest is as long as the old, 16 bytes, so replacing it leaves the offsets of the
    // remaining entries valid. If a TIFF copy pads 45 bytes of IPTC data to 48, the digest of the
    // 45 is replaced by that of the 48.
    for (const imaging::TIEPhotoshopResource& r : resources)
        if (r.Id == 1061 && r.DataSize == before.size() && Block.compare(r.DataOffset, r.DataSize, before) == 0)
            Block.replace(r.DataOffset, r.DataSize, Digest(CopyIPTC));
}

} // namespace app
