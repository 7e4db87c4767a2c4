#include "app/copyresize/carriedtifftags.h"

#include "app/copyresize/carriedjpegsegments.h"
#include "app/copyresize/carriedpsdblocks.h"
#include "app/copyresize/georeference.h"

#include "imaging/container/iesettings.h"
#include "imaging/io/metadata/iephotoshopresources.h"
#include "metadata/exif_helpers.h"
#include "metadata/tiffparser.h"
#include "metadata/tiffrewriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace app {

namespace {

using metadata::ITiffDirectory;
using metadata::TTiffDataType;
using metadata::TTiffTagID;

// How a tag of a source page reaches the copy's page.
enum class TCarry {
    No,
    Value,        // numbers and text, turned to the copy's byte order by their type
    Block,        // IPTC or XMP: the file's bytes, written as they are
    Photoshop,    // the resource block, without its thumbnails
    SameSamples,  // a value about the stored samples: only onto a page that stores them alike
    Georeference, // a map's pixel grid (scale, tie points, transformation), made the copy's pixels'
};

// Tags of the pixel layout the copy's writer makes for its own pixels, values other steps own, and
// tags that describe the old pixels or lead to other pictures.
bool LeftBehind(TTiffTagID ID) {
    switch (ID) {
    case 254: case 255: case 256: case 257: case 258: case 259: case 262: case 263: case 264: case 265:
    case 266: case 273: case 274: case 277: case 278: case 279: case 282: case 283: case 284: case 288:
    case 289: case 292: case 293: case 296: case 297: case 317: case 320: case 322: case 323: case 324:
    case 325: case 326: case 327: case 328: case 330: case 338: case 339: case 346: case 347: case 400:
    case 529: case 530: case 531: case 532: case 559:
    case 32932:                    // annotations, placed on the old pixels
    case 32995: case 32996: case 32997: case 32998:  // matteing, sample type, depth of volumes
    case 33421: case 33422: case 33423:               // colour filter array
    case 34665: case 34853: case 40965:               // Exif, GPS and Interop directories (the Exif step's)
    case 34675:                    // the colour profile travels with the pixels
    case 37724:                    // the Photoshop layers, at the old size
        return true;
    default:
        // Old-style JPEG streams and tables; the structure of raw files (a copy claiming to be one
        // would be read as raw data); the objects drawn on the old pixels.
        return (ID >= 512 && ID <= 521) || (ID >= 50706 && ID < 51200) || (ID >= 52500 && ID < 52600) ||
               int32_t(ID) == imaging::GlobalSettingsInstance()->ObjectsTIFFTag;
    }
}

// Values about the samples as the source page stores them.
bool DescribesSamples(TTiffTagID ID) {
    switch (ID) {
    case 280: case 281:            // min and max sample value
    case 290: case 291:            // grey response
    case 301: case 342:            // transfer function and range
    case 318: case 319:            // white point and primaries
    case 332: case 333: case 334: case 336:  // inks of separated pages
    case 340: case 341:            // sample value range
        return true;
    default:
        return false;
    }
}

TCarry CarryOf(TTiffTagID ID, TTiffDataType Type, bool FirstPage) {
    if (ID == 34377) return TCarry::Photoshop;
    if (ID == kGeoPixelScaleTag || ID == kGeoTiePointTag || ID == kGeoTransformationTag) return TCarry::Georeference;
    if (LeftBehind(ID)) return TCarry::No;
    // The first page's Exif tags, IPTC and XMP are written by the metadata steps.
    if (FirstPage && (metadata::IsExifManagedMainTag(ID, Type) || ID == 700)) return TCarry::No;
    if (ID == 700 || ID == 33723) return TCarry::Block;
    if (DescribesSamples(ID)) return TCarry::SameSamples;
    if (metadata::IsExifManagedMainTag(ID, Type)) return TCarry::Value;
    // A tag of unknown meaning whose values may be offsets into the old file would point into
    // unrelated data in the copy.
    if (Type == TTiffDataType::tdLongWord || Type == TTiffDataType::tdSubDirectory) return TCarry::No;
    return TCarry::Value;
}

// A block of bytes to be written as it is.
class TBytes : public metadata::IStreamPersist {
public:
    explicit TBytes(std::string Bytes) : fBytes(std::move(Bytes)) {}
    void LoadFromStream(platform::TStream&) override {}
    void SaveToStream(platform::TStream& Stream) override {
        if (!fBytes.empty()) Stream.WriteBuffer(fBytes.data(), static_cast<int64_t>(fBytes.size()));
    }

private:
    std::string fBytes;
};

std::string BytesOf(metadata::ITiffTag& Tag) {
    platform::TStream& data = Tag.Data();
    std::string bytes(static_cast<size_t>(std::max<int64_t>(data.GetSize(), 0)), '\0');
    data.SetPosition(0);
    if (!bytes.empty()) data.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    data.SetPosition(0);
    return bytes;
}

// A tag's values as numbers; Default when the page lacks it.
std::vector<uint32_t> Numbers(ITiffDirectory& Page, TTiffTagID ID, std::vector<uint32_t> Default) {
    metadata::ITiffTagPtr tag;
    return Page.FindTag(ID, tag) ? metadata::GetTagLongWords(*tag) : Default;
}

// A tag's first value; Default when the page lacks it or it holds none.
int64_t First(ITiffDirectory& Page, TTiffTagID ID, uint32_t Default) {
    const std::vector<uint32_t> values = Numbers(Page, ID, {Default});
    return values.empty() ? Default : values[0];
}

// The two pages store their samples alike: the same photometric interpretation, samples per pixel,
// bits per sample and sample format.
bool SameSamples(ITiffDirectory& Source, ITiffDirectory& Copy) {
    const std::pair<TTiffTagID, std::vector<uint32_t>> layout[] = {{262, {}}, {277, {1}}, {258, {1}}, {339, {1}}};
    return std::all_of(std::begin(layout), std::end(layout), [&](const auto& t) {
        return Numbers(Source, t.first, t.second) == Numbers(Copy, t.first, t.second);
    });
}

// A georeferencing tag of the source page for the copy's page, as bytes in the copy's byte order:
// made to map the copy's pixels to the ground where the source's lay. None when the source page was
// turned upright on loading (its rows lie otherwise on the ground), or the values do not fit the tag.
std::optional<std::string> Georeference(ITiffDirectory& Source, ITiffDirectory& Copy, metadata::ITiffTag& Tag,
                                        metadata::TEndianness Order) {
    if (Tag.DataType() != TTiffDataType::tdDouble || First(Source, 274, 1) > 1) return std::nullopt;
    const std::string host = BytesOf(Tag);
    std::vector<double> values(host.size() / 8);
    if (!values.empty()) std::memcpy(values.data(), host.data(), values.size() * 8);
    std::vector<int64_t> keys;
    for (const uint32_t k : Numbers(Source, kGeoKeyDirectoryTag, {})) keys.push_back(k);
    if (!ScaleGeoValues(Tag.ID(), values, GeoPixelIsPoint(keys), First(Source, 256, 0), First(Source, 257, 0),
                        First(Copy, 256, 0), First(Copy, 257, 0)))
        return std::nullopt;
    std::string bytes(values.size() * 8, '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    const bool hostLittle = std::endian::native == std::endian::little;
    if (hostLittle != (Order == metadata::TEndianness::SmallEndian))
        for (size_t i = 0; i < bytes.size(); i += 8) std::reverse(bytes.begin() + long(i), bytes.begin() + long(i) + 8);
    return bytes;
}

struct TSourceTag {
    TCarry Carry;
    metadata::ITiffTagPtr Tag;
};

struct TSourcePage {
    metadata::IFoundTiffDirectoryPtr Directory;
    std::vector<TSourceTag> Tags;
};

// Puts each source page's tags into the copy's page of the same place.
class TPageTags : public metadata::ITiffRewriteCallback {
public:
    TPageTags(std::vector<TSourcePage>& Pages, metadata::TEndianness CopyOrder) : fPages(Pages), fCopyOrder(CopyOrder) {}

    void AddTagsToWrite(metadata::TTiffDirectoryRewriter& Rewriter) override {
        ITiffDirectory* page = Rewriter.Source();
        if (!page || page->Parent() || page->Index() < 0 || size_t(page->Index()) >= fPages.size()) return;
        TSourcePage& source = fPages[size_t(page->Index())];
        const bool sameSamples = SameSamples(*source.Directory, *page);
        std::set<TTiffTagID> added;
        for (TSourceTag& t : source.Tags) {
            metadata::ITiffTag& tag = *t.Tag;
            metadata::ITiffTagPtr own;
            // The copy's own tags stay; a source that names a tag twice gives its first.
            if (page->FindTag(tag.ID(), own) || !added.insert(tag.ID()).second) continue;
            switch (t.Carry) {
            case TCarry::Value:
                Rewriter.AddTag(tag);
                break;
            case TCarry::SameSamples:
                if (sameSamples) Rewriter.AddTag(tag);
                break;
            case TCarry::Block: {
                TBytes bytes(BytesOf(tag));
                Rewriter.AddTag(tag.ID(), bytes, metadata::MetadataBlockDataType(tag.ID()));
                break;
            }
            case TCarry::Photoshop: {
                std::string block = BytesOf(tag);
                if (std::optional<std::string> kept = PhotoshopResourcesWithoutThumbnails(block)) block = std::move(*kept);
                if (block.empty()) break;
                metadata::ITiffTagPtr sourceIPTC;
                std::optional<std::string> copyIPTC = IPTCOfCopy(*page, source);
                if (copyIPTC && source.Directory->FindTag(33723, sourceIPTC))
                    RenewIPTCDigest(block, BytesOf(*sourceIPTC), *copyIPTC);
                TBytes bytes(std::move(block));
                // BYTE, as the image library writes the block
                Rewriter.AddTag(tag.ID(), bytes, TTiffDataType::tdByte);
                break;
            }
            case TCarry::Georeference:
                if (std::optional<std::string> values = Georeference(*source.Directory, *page, tag, fCopyOrder)) {
                    TBytes bytes(std::move(*values));
                    Rewriter.AddTag(tag.ID(), bytes, TTiffDataType::tdDouble);
                }
                break;
            case TCarry::No: break;
            }
        }
    }

    void RewritingOldTag(ITiffDirectory&, TTiffTagID, TTiffDataType, bool&) override {}

private:
    // The IPTC data of the copy's page as the file will hold them: its own, or the source page's
    // written as LONGs; none when it has none.
    static std::optional<std::string> IPTCOfCopy(ITiffDirectory& Page, const TSourcePage& Source) {
        metadata::ITiffTagPtr tag;
        if (Page.FindTag(33723, tag)) return BytesOf(*tag);
        for (const TSourceTag& t : Source.Tags)
            if (t.Tag->ID() == 33723) {
                std::string bytes = BytesOf(*t.Tag);
                bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
                return bytes;
            }
        return std::nullopt;
    }

    std::vector<TSourcePage>& fPages;
    const metadata::TEndianness fCopyOrder;
};

} // namespace

void CarryTiffPageTags(platform::TStream& Source, platform::TMemoryStream& Copy) {
    metadata::TEndianness sourceOrder, copyOrder;
    Source.SetPosition(0);
    Copy.SetPosition(0);
    if (!metadata::TryReadTiffHeader(Source, sourceOrder, false) || !metadata::TryReadTiffHeader(Copy, copyOrder, false))
        return;
    std::vector<TSourcePage> pages;
    metadata::TTiffParserEnumerator chain = metadata::ParseTiff(Source)->GetEnumerator();
    bool any = false;
    while (chain.MoveNext()) {
        TSourcePage& page = pages.emplace_back();
        page.Directory = chain.Current();
        const metadata::TTiffTagInfoDynArray& infos = page.Directory->TagInfo();
        for (size_t i = 0; i < infos.size(); ++i) {
            if (!infos[i].IsWellFormed()) continue;
            const TCarry carry = CarryOf(infos[i].ID, infos[i].DataType, pages.size() == 1);
            if (carry == TCarry::No) continue;
            page.Tags.push_back({carry, std::make_shared<metadata::TFoundTiffTag>(page.Directory, int(i))});
            any = true;
        }
    }
    if (any) {
        // Handed over, not copied: the copy may be hundreds of megabytes.
        platform::TMemoryStream original(Copy.TakeData());
        platform::TMemoryStream result;
        TPageTags callback(pages, copyOrder);
        metadata::RewriteTiff(original, result, &callback);
        Copy = std::move(result);
    }
    // The source pages are read from during the rewrite too.
    Source.SetPosition(0);
    Copy.SetPosition(0);
}

namespace {

// The bytes of a block written as they are, without a copy of them.
class TByteView : public metadata::IStreamPersist {
public:
    explicit TByteView(std::string_view Bytes) : fBytes(Bytes) {}
    void LoadFromStream(platform::TStream&) override {}
    void SaveToStream(platform::TStream& Stream) override {
        if (!fBytes.empty()) Stream.WriteBuffer(fBytes.data(), static_cast<int64_t>(fBytes.size()));
    }

private:
    std::string_view fBytes;
};

class TPageProfile : public metadata::ITiffRewriteCallback {
public:
    TPageProfile(std::string_view Profile, bool EveryPage) : fProfile(Profile), fEveryPage(EveryPage) {}

    // Whether the page is to get the profile.
    bool Takes(ITiffDirectory* Page) const {
        metadata::ITiffTagPtr own;
        if (!Page || Page->Parent() || (!fEveryPage && Page->Index() != 0) || Page->FindTag(34675, own)) return false;
        const int64_t photometric = First(*Page, 262, 2);
        const std::string_view space = fProfile.substr(16, 4);
        return space == "GRAY" ? photometric <= 1 : space == "RGB " && (photometric == 2 || photometric == 3);
    }

    void AddTagsToWrite(metadata::TTiffDirectoryRewriter& Rewriter) override {
        if (!Takes(Rewriter.Source())) return;
        TByteView bytes(fProfile);
        Rewriter.AddTag(34675, bytes, TTiffDataType::tdUndefined);
    }

    void RewritingOldTag(ITiffDirectory&, TTiffTagID, TTiffDataType, bool&) override {}

private:
    const std::string_view fProfile;
    const bool fEveryPage;
};

} // namespace

void AddTiffProfile(platform::TMemoryStream& Copy, std::string_view Profile, bool EveryPage) {
    metadata::TEndianness order;
    Copy.SetPosition(0);
    if (Profile.size() < 128 || !metadata::TryReadTiffHeader(Copy, order, false)) {
        Copy.SetPosition(0);
        return;
    }
    TPageProfile callback(Profile, EveryPage);
    bool wanted = false;
    {
        metadata::TTiffParserEnumerator pages = metadata::ParseTiff(Copy)->GetEnumerator();
        while (!wanted && pages.MoveNext()) wanted = callback.Takes(pages.Current().get());
    }
    Copy.SetPosition(0);
    if (!wanted) return;
    platform::TMemoryStream original(Copy.TakeData());
    platform::TMemoryStream result;
    metadata::RewriteTiff(original, result, &callback);
    Copy = std::move(result);
    Copy.SetPosition(0);
}

namespace {

class TFirstPageBlock : public metadata::ITiffRewriteCallback {
public:
    TFirstPageBlock(TTiffTagID ID, std::string_view Bytes) : fID(ID), fBytes(Bytes) {}

    void AddTagsToWrite(metadata::TTiffDirectoryRewriter& Rewriter) override {
        ITiffDirectory* page = Rewriter.Source();
        metadata::ITiffTagPtr own;
        if (!page || page->Parent() || page->Index() != 0 || page->FindTag(fID, own)) return;
        TByteView bytes(fBytes);
        Rewriter.AddTag(fID, bytes, TTiffDataType::tdByte);
    }

    void RewritingOldTag(ITiffDirectory&, TTiffTagID, TTiffDataType, bool&) override {}

private:
    const TTiffTagID fID;
    const std::string_view fBytes;
};

} // namespace

void AddTiffPhotoshopResources(platform::TMemoryStream& Copy, std::string_view Resources) {
    metadata::TEndianness order;
    Copy.SetPosition(0);
    if (!Resources.empty() && metadata::TryReadTiffHeader(Copy, order, false)) {
        platform::TMemoryStream original(Copy.TakeData());
        platform::TMemoryStream result;
        TFirstPageBlock callback(34377, Resources);
        metadata::RewriteTiff(original, result, &callback);
        Copy = std::move(result);
    }
    Copy.SetPosition(0);
}

} // namespace app
