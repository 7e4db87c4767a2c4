#include "app/copyresize/carriedjp2boxes.h"

#include "app/copyresize/georeference.h"

#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/jpeg2000/jp2boxes.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "metadata/exif_data.h"
#include "metadata/iptcdata.h"
#include "metadata/metadatablock.h"
#include "metadata/xmppacket.h"
#include "platform/ui/gettext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace app {

namespace {

using imaging::j2000::JP2BoxType;
using imaging::j2000::TJP2Box;
using TBytes = std::vector<uint8_t>;
using TUUID = std::array<uint8_t, 16>;

constexpr TUUID kExifUUID = {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'};
constexpr TUUID kXMPUUID = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8, 0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};
constexpr TUUID kIPTCUUID = {0x33, 0xc7, 0xa4, 0xd2, 0xb8, 0x1d, 0x47, 0x23, 0xa0, 0xba, 0xf1, 0xa3, 0xe0, 0x97, 0xad, 0x38};
constexpr TUUID kGeoTIFFUUID = {0xb1, 0x4b, 0xf8, 0xbd, 0x08, 0x3d, 0x4b, 0x43,
                                0xa5, 0xae, 0x8c, 0xd7, 0xd5, 0xa6, 0xce, 0x03};

constexpr int32_t kReadBuffer = 64 * 1024;

// Associations nest; regions of interest inside one are looked for this deep.
constexpr int kMostAssociationDepth = 16;

enum class TRole {
    Exif, XMP, IPTC,  // the metadata library's (the first of each kind)
    GeoTIFF,          // carried with its pixel scale made the copy's
    Carried,          // carried as it is
    Resolution,       // the header's resolution box, carried into the copy's header
    Profile,          // the header's first colour box where it holds a profile
};

struct TSourceBox {
    TJP2Box Box;
    TRole Role;
    bool AfterCodeStream;
};

int64_t BoxesIn(int64_t Bytes) { return Bytes / 8 + 1; }

// Whether the association (or one nested in it, up to the depth bound) marks a region of the old
// pixels: such an association describes what the copy has at other places.
bool HoldsRegion(platform::TStream& Stream, const TJP2Box& Association, int Depth) {
    if (Depth > kMostAssociationDepth) return true;  // too deep to tell: left behind
    bool region = false;
    imaging::j2000::WalkJP2Boxes(Stream, Association.Data, Association.End, [&](const TJP2Box& Box) {
        region = Box.Type == JP2BoxType("roid") || (Box.Type == JP2BoxType("asoc") && HoldsRegion(Stream, Box, Depth + 1));
        return !region;
    });
    return region;
}

bool IsXMPPacket(const TBytes& Contents) {
    platform::TMemoryStream packet(Contents);
    return metadata::DataIsXMPBlock(packet);
}

// The 16-byte identifier of a UUID box; zeros when it has none.
TUUID UUIDOf(platform::TStream& Stream, const TJP2Box& Box) {
    TUUID id{};
    Stream.SetPosition(Box.Data);
    if (Box.End - Box.Data < int64_t(id.size()) || Stream.Read(id.data(), int64_t(id.size())) != int64_t(id.size())) id = {};
    return id;
}

// The boxes of Source that carry metadata, in file order, each with its part in the copy, one at a
// time to Visit (which may read Source).
void MetadataBoxes(platform::TStream& Source, const std::function<void(const TSourceBox&)>& Visit) {
    if (!IsJP2File(Source)) return;
    const int64_t size = Source.GetSize();
    // An XMP box wins over an XML box holding a packet wherever it lies.
    bool xmpBox = false;
    imaging::j2000::WalkJP2Boxes(Source, 0, size, [&](const TJP2Box& Box) {
        xmpBox = Box.Type == JP2BoxType("uuid") && UUIDOf(Source, Box) == kXMPUUID;
        return !xmpBox;
    });
    bool exif = false, xmp = false, iptc = false, codeStream = false, header = false;
    imaging::j2000::WalkJP2Boxes(Source, 0, size, [&](const TJP2Box& box) {
        auto add = [&](TRole Role) { Visit({box, Role, codeStream}); };
        if (box.Type == JP2BoxType("jp2c")) {
            codeStream = true;
        } else if (box.Type == JP2BoxType("jp2h") && !header) {
            header = true;  // the file's header; a reader passes over any other
            bool colour = false;
            imaging::j2000::WalkJP2Boxes(Source, box.Data, box.End, [&](const TJP2Box& inner) {
                if (inner.Type == JP2BoxType("res ")) Visit({inner, TRole::Resolution, codeStream});
                if (inner.Type != JP2BoxType("colr") || colour) return true;
                colour = true;  // only the first counts
                uint8_t method = 0;
                Source.SetPosition(inner.Data);
                if (inner.End > inner.Data && Source.Read(&method, 1) == 1 && (method == 2 || method == 3))
                    Visit({inner, TRole::Profile, codeStream});
                return true;
            });
        } else if (box.Type == JP2BoxType("uuid")) {
            const TUUID id = UUIDOf(Source, box);
            if (id == kExifUUID && !exif) exif = true, add(TRole::Exif);
            else if (id == kXMPUUID && !xmp) xmp = true, add(TRole::XMP);
            else if (id == kIPTCUUID && !iptc) iptc = true, add(TRole::IPTC);
            else if (id == kGeoTIFFUUID) add(TRole::GeoTIFF);
            else add(TRole::Carried);
        } else if (box.Type == JP2BoxType("xml ")) {
            if (!xmpBox && !xmp && IsXMPPacket(imaging::j2000::JP2BoxContents(Source, box))) xmp = true, add(TRole::XMP);
            else add(TRole::Carried);
        } else if (box.Type == JP2BoxType("uinf") || box.Type == JP2BoxType("jp2i")) {
            add(TRole::Carried);
        } else if (box.Type == JP2BoxType("asoc") && !HoldsRegion(Source, box, 1)) {
            add(TRole::Carried);
        }
        return true;
    });
}

// The boxes of Source that the metadata library reads.
std::vector<TSourceBox> LibraryBoxes(platform::TStream& Source) {
    std::vector<TSourceBox> boxes;
    MetadataBoxes(Source, [&](const TSourceBox& Box) {
        if (Box.Role == TRole::Exif || Box.Role == TRole::XMP || Box.Role == TRole::IPTC) boxes.push_back(Box);
    });
    return boxes;
}

const TSourceBox* FindRole(const std::vector<TSourceBox>& Boxes, TRole Role) {
    const auto found = std::find_if(Boxes.begin(), Boxes.end(), [Role](const TSourceBox& b) { return b.Role == Role; });
    return found == Boxes.end() ? nullptr : &*found;
}

// The contents of a UUID box after its 16-byte identifier.
TBytes AfterUUID(platform::TStream& Source, const TJP2Box& Box) {
    TBytes c = imaging::j2000::JP2BoxContents(Source, Box);
    c.erase(c.begin(), c.begin() + std::min<size_t>(c.size(), 16));
    return c;
}

void PutBigEndian(TBytes& Out, uint64_t Value, int Bytes) {
    for (int i = Bytes - 1; i >= 0; --i) Out.push_back(uint8_t(Value >> (8 * i)));
}

// A whole box: the 32-bit length where it fits, else the 64-bit one.
void AppendBox(TBytes& Out, uint32_t Type, const uint8_t* Contents, size_t Size) {
    if (Size + 8 <= std::numeric_limits<uint32_t>::max()) {
        PutBigEndian(Out, Size + 8, 4), PutBigEndian(Out, Type, 4);
    } else {
        PutBigEndian(Out, 1, 4), PutBigEndian(Out, Type, 4), PutBigEndian(Out, Size + 16, 8);
    }
    Out.insert(Out.end(), Contents, Contents + Size);
}

void AppendBox(TBytes& Out, uint32_t Type, const TBytes& Contents) { AppendBox(Out, Type, Contents.data(), Contents.size()); }

void AppendUUIDBox(TBytes& Out, const TUUID& ID, const TBytes& Contents) {
    TBytes c(ID.begin(), ID.end());
    c.insert(c.end(), Contents.begin(), Contents.end());
    AppendBox(Out, JP2BoxType("uuid"), c);
}

// What a JP2 copy gets besides its own boxes.
struct TAdditions {
    TBytes Header;           // boxes added to the end of the JP2 header box
    TBytes Profile;          // the contents of a colour box that replaces the copy's first
    TBytes BeforeCodeStream, AfterCodeStream;
};

[[noreturn]] void CopyNotWalkable() {
    throw platform::Exception(
        platform::GetText(QStringLiteral("The boxes of the JPEG 2000 copy cannot be read")).toStdString());
}

// The profile's colour space (bytes 16 to 19 of its header) fits the copy's enumerated colour space
// (16 sRGB, 17 grey), so it describes the copy's samples as it described the source's.
bool ProfileFits(const TBytes& Profile, const TBytes& CopyColour) {
    if (Profile.size() < 3 + 20 || CopyColour.size() < 7 || CopyColour[0] != 1) return false;
    const uint32_t space = uint32_t(CopyColour[3]) << 24 | uint32_t(CopyColour[4]) << 16 | uint32_t(CopyColour[5]) << 8 | CopyColour[6];
    const char* data = reinterpret_cast<const char*>(Profile.data()) + 3 + 16;
    return (space == 16 && std::memcmp(data, "RGB ", 4) == 0) || (space == 17 && std::memcmp(data, "GRAY", 4) == 0);
}

// Copy rebuilt with the additions: its header box grown, the boxes in front of and after its first
// code stream box (whose length is written out, so that boxes can follow it).
void Rebuild(platform::TMemoryStream& Copy, const TAdditions& Add) {
    const int64_t size = Copy.GetSize();
    const std::vector<TJP2Box> boxes = imaging::j2000::ReadJP2Boxes(Copy, 0, size, BoxesIn(size));
    const auto codeStream = std::find_if(boxes.begin(), boxes.end(), [](const TJP2Box& b) { return b.Type == JP2BoxType("jp2c"); });
    if (codeStream == boxes.end() || boxes.back().End != size) CopyNotWalkable();
    const TBytes& data = Copy.Data();
    TBytes out;
    out.reserve(data.size() + Add.Header.size() + Add.Profile.size() + Add.BeforeCodeStream.size() + Add.AfterCodeStream.size());
    bool codeStreamWritten = false;
    for (const TJP2Box& box : boxes) {
        const uint8_t* contents = data.data() + box.Data;
        const size_t length = static_cast<size_t>(box.End - box.Data);
        if (box.Type == JP2BoxType("jp2h") && (!Add.Header.empty() || !Add.Profile.empty())) {
            TBytes header;
            bool colour = false;
            for (const TJP2Box& inner : imaging::j2000::ReadJP2Boxes(Copy, box.Data, box.End, BoxesIn(box.End - box.Data))) {
                const TBytes c(data.begin() + inner.Data, data.begin() + inner.End);
                const bool replace = inner.Type == JP2BoxType("colr") && !colour && ProfileFits(Add.Profile, c);
                colour = colour || inner.Type == JP2BoxType("colr");
                AppendBox(header, inner.Type, replace ? Add.Profile : c);
            }
            header.insert(header.end(), Add.Header.begin(), Add.Header.end());
            AppendBox(out, box.Type, header);
        } else if (box.Type == JP2BoxType("jp2c") && !codeStreamWritten) {
            codeStreamWritten = true;
            out.insert(out.end(), Add.BeforeCodeStream.begin(), Add.BeforeCodeStream.end());
            AppendBox(out, box.Type, contents, length);
        } else {
            AppendBox(out, box.Type, contents, length);  // a length of 0 (to the end) written out
        }
    }
    out.insert(out.end(), Add.AfterCodeStream.begin(), Add.AfterCodeStream.end());
    Copy = platform::TMemoryStream(std::move(out));
}

// ---- GeoTIFF ------------------------------------------------------------------------------------

double GetDouble(const TBytes& Block, size_t At, bool Little) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(Block[At + (Little ? i : 7 - i)]) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void SetDouble(TBytes& Block, size_t At, bool Little, double Value) {
    uint64_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    for (int i = 0; i < 8; ++i) Block[At + (Little ? i : 7 - i)] = uint8_t(bits >> (8 * i));
}

} // namespace

bool IsJP2File(platform::TStream& Stream) {
    Stream.SetPosition(0);
    const bool jp2 = imaging::IsJP2(Stream);
    Stream.SetPosition(0);
    return jp2;
}

bool ScaleGeoTIFFBlock(TBytes& Block, int64_t OldWidth, int64_t OldHeight, int64_t NewWidth, int64_t NewHeight) {
    if (Block.size() < 8 || OldWidth <= 0 || OldHeight <= 0 || NewWidth <= 0 || NewHeight <= 0) return false;
    const bool little = Block[0] == 'I' && Block[1] == 'I';
    if (!little && !(Block[0] == 'M' && Block[1] == 'M')) return false;
    platform::TMemoryStream stream(Block);
    imaging::TIETIFFIFDReader ifd;
    ifd.LittleEndian = little;
    ifd.Stream = &stream;
    int32_t pages = 0;
    const auto word = [&](size_t at) { return little ? uint32_t(Block[at]) | uint32_t(Block[at + 1]) << 8 : uint32_t(Block[at]) << 8 | Block[at + 1]; };
    if (word(2) != 42) return false;
    const int64_t first = little ? int64_t(word(4) | word(6) << 16) : int64_t(word(4) << 16 | word(6));
    if (!ifd.ReadIFD(0, first, pages)) return false;
    std::vector<int64_t> keys;
    ifd.ReadArrayIntegers(keys, kGeoKeyDirectoryTag);
    const bool point = GeoPixelIsPoint(keys);
    for (const uint16_t tag : {kGeoPixelScaleTag, kGeoTiePointTag, kGeoTransformationTag}) {
        // The doubles of the tag, where they lie wholly inside the block.
        const int32_t i = ifd.FindTAG(tag);
        if (i < 0 || ifd.GetDataType(i) != imaging::kTIFFDouble) continue;
        const int64_t count = ifd.GetDataNum(i), at = ifd.GetDataPos(i);
        if (count <= 0 || at < 8 || count > int64_t(Block.size()) / 8 || at > int64_t(Block.size()) - 8 * count) continue;
        std::vector<double> values(static_cast<size_t>(count));
        for (size_t k = 0; k < values.size(); ++k) values[k] = GetDouble(Block, size_t(at) + 8 * k, little);
        if (!ScaleGeoValues(tag, values, point, OldWidth, OldHeight, NewWidth, NewHeight)) continue;
        for (size_t k = 0; k < values.size(); ++k) SetDouble(Block, size_t(at) + 8 * k, little, values[k]);
    }
    return true;
}

void LoadJP2Metadata(platform::TStream& File, metadata::TExifData& Exif, metadata::TIPTCData& IPTC) {
    // The walks read a box header at a time.
    imaging::TIEBufferedReadStream Source(File, kReadBuffer);
    const std::vector<TSourceBox> boxes = LibraryBoxes(Source);
    if (const TSourceBox* exif = FindRole(boxes, TRole::Exif)) {
        platform::TMemoryStream block(AfterUUID(Source, exif->Box));
        Exif.LoadFromStream(block);
    }
    if (const TSourceBox* xmp = FindRole(boxes, TRole::XMP)) {
        platform::TMemoryStream packet(xmp->Box.Type == JP2BoxType("uuid") ? AfterUUID(Source, xmp->Box)
                                                                            : imaging::j2000::JP2BoxContents(Source, xmp->Box));
        Exif.XMPPacket().SetDataToLazyLoad(std::make_shared<metadata::TMetadataBlock>(packet, packet.GetSize()));
    }
    if (const TSourceBox* iptc = FindRole(boxes, TRole::IPTC)) {
        platform::TMemoryStream data(AfterUUID(Source, iptc->Box));
        IPTC.LoadFromStream(data);
    }
    Source.SetPosition(0);  // which the file takes when the buffer goes
}

void SaveJP2Metadata(platform::TStream& File, platform::TMemoryStream& Copy, metadata::TExifData& Exif,
                     metadata::TIPTCData& IPTC) {
    // The walks read a box header at a time.
    imaging::TIEBufferedReadStream Source(File, kReadBuffer);
    const std::vector<TSourceBox> boxes = LibraryBoxes(Source);
    TAdditions add;
    if (!Exif.Empty()) {
        platform::TMemoryStream block;
        // The source's own form: the block bare or behind "Exif" 0 0.
        if (const TSourceBox* exif = FindRole(boxes, TRole::Exif)) {
            const TBytes c = AfterUUID(Source, exif->Box);
            if (c.size() >= metadata::kExifHeader.size() &&
                std::equal(metadata::kExifHeader.begin(), metadata::kExifHeader.end(), c.begin()))
                block.WriteBuffer(metadata::kExifHeader.data(), int64_t(metadata::kExifHeader.size()));
        }
        Exif.SaveToStream(block);
        AppendUUIDBox(add.BeforeCodeStream, kExifUUID, block.Data());
    }
    metadata::TXMPPacket& xmp = Exif.XMPPacket();
    if (!xmp.Empty()) {
        platform::TMemoryStream packet;
        xmp.SaveToStream(packet);
        const TSourceBox* kept = FindRole(boxes, TRole::XMP);
        if (kept && kept->Box.Type == JP2BoxType("xml "))
            AppendBox(add.BeforeCodeStream, JP2BoxType("xml "), packet.Data());
        else
            AppendUUIDBox(add.BeforeCodeStream, kXMPUUID, packet.Data());
    }
    if (!IPTC.Empty()) {
        platform::TMemoryStream data;
        IPTC.SaveToStream(data);
        AppendUUIDBox(add.BeforeCodeStream, kIPTCUUID, data.Data());
    }
    Source.SetPosition(0);  // which the file takes when the buffer goes
    if (!add.BeforeCodeStream.empty()) Rebuild(Copy, add);
    Copy.SetPosition(0);
}

void CarryJP2Boxes(platform::TStream& File, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts) {
    // The walks read a box header at a time.
    imaging::TIEBufferedReadStream Source(File, kReadBuffer);
    if (!IsJP2File(Source)) return;
    if (!IsJP2File(Copy)) {
        // A bare code stream (a name that asks for one) has no boxes: the photo's metadata would be lost.
        Copy.SetPosition(0);
        const bool codeStream = imaging::IsJ2K(Copy);
        Copy.SetPosition(0);
        bool metadata = false;
        if (codeStream)
            MetadataBoxes(Source, [&](const TSourceBox& Box) {
                metadata = metadata || (Box.Role != TRole::Resolution && Box.Role != TRole::Profile);
            });
        if (metadata)
            throw platform::Exception(
                platform::GetText(QStringLiteral("A JPEG 2000 code stream cannot hold the metadata boxes of its source")).toStdString());
        return;
    }
    TAdditions add;
    MetadataBoxes(Source, [&](const TSourceBox& s) {
        TBytes& to = s.AfterCodeStream ? add.AfterCodeStream : add.BeforeCodeStream;
        switch (s.Role) {
            case TRole::Exif:
            case TRole::XMP:
            case TRole::IPTC: break;  // SaveJP2Metadata's
            case TRole::GeoTIFF: {
                TBytes block = AfterUUID(Source, s.Box);
                // Pixels turned upright lie otherwise on the ground: their box stays as it was.
                if (!Facts.TurnedUpright)
                    ScaleGeoTIFFBlock(block, Facts.LoadedWidth, Facts.LoadedHeight, Facts.Width, Facts.Height);
                AppendUUIDBox(to, kGeoTIFFUUID, block);
                break;
            }
            case TRole::Carried:  // an empty box holds nothing to keep
                if (s.Box.End > s.Box.Data) AppendBox(to, s.Box.Type, imaging::j2000::JP2BoxContents(Source, s.Box));
                break;
            case TRole::Resolution: AppendBox(add.Header, s.Box.Type, imaging::j2000::JP2BoxContents(Source, s.Box)); break;
            case TRole::Profile: add.Profile = imaging::j2000::JP2BoxContents(Source, s.Box); break;
        }
    });
    Source.SetPosition(0);  // which the file takes when the buffer goes
    if (!add.Header.empty() || !add.Profile.empty() || !add.BeforeCodeStream.empty() || !add.AfterCodeStream.empty())
        Rebuild(Copy, add);
    Copy.SetPosition(0);
}

} // namespace app
