#pragma once
// Photoshop image resources as a JPEG keeps them: APP13 segments whose payload is "Photoshop 3.0",
// a zero byte, then resources (a signature, "8BIM" or one of the rare "MeSa", "PHUT", "AgHg",
// "DCSR"; an identifier; a Pascal name padded to even; a 4-byte size; the data padded to even). A
// block longer than one segment goes on in the next Photoshop APP13 segment, cut anywhere, even
// inside a resource: the block is the bytes after the headers of all of them, joined in file order.
// The IPTC datasets are resource 1028 of signature "8BIM"; the others (resolution, clipping paths,
// thumbnails, captions of other tools) travel with the picture when the IPTC resource is replaced.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

class TIEIPTCInfoList;
class TIEMarkerList;

inline constexpr std::string_view kPhotoshopAPP13Header("Photoshop 3.0\0", 14);
inline constexpr uint16_t kPhotoshopIPTCResource = 1028;

inline bool IEIsPhotoshopAPP13(std::string_view Payload) { return Payload.starts_with(kPhotoshopAPP13Header); }

// One resource of a block: its bytes are Offset .. Offset + Length (the pad byte included when
// present), its data DataOffset .. DataOffset + DataSize.
struct TIEPhotoshopResource {
    size_t Offset = 0;
    size_t Length = 0;
    uint16_t Id = 0;
    bool IPTC = false;  // "8BIM" 1028
    size_t DataOffset = 0;
    size_t DataSize = 0;
};

// Walks Block from its start. True when it is whole resources, each padded to even (the last one may
// lack its pad byte), followed by nothing or by zero bytes only. Walked receives the resources
// reached, also when the walk stops early: an unknown signature (an unpadded resource makes the next
// one start a byte early), a name or size field cut off, or data running past the end.
bool IEWalkPhotoshopResources(std::string_view Block, std::vector<TIEPhotoshopResource>& Walked);

// Block with every IPTC resource replaced by one resource holding IPTC's datasets, at the place of the
// first one (after the other resources when there was none; nowhere when IPTC is empty). The other
// resources are kept byte for byte and in order; an unpadded last resource gets its pad byte. Empty
// when no resource is left. Nothing when Block cannot be walked whole: no part of it may be rewritten.
std::optional<std::string> IEPhotoshopBlockWithIPTC(std::string_view Block, const TIEIPTCInfoList& IPTC);

// The APP13 payloads that carry Block: each the header and the next part of the block, none longer
// than a JPEG segment can hold. None for an empty block.
std::vector<std::string> IEPhotoshopAPP13Payloads(std::string_view Block);

// The block of the Photoshop APP13 markers of List, joined in list order; Found (when given) tells
// whether there was any.
std::string IEJoinedPhotoshopBlock(const TIEMarkerList& List, bool* Found = nullptr);

// Fills IPTC from the first IPTC resource the walk of List's Photoshop block reaches (the one a save
// replaces). A list without Photoshop APP13 markers leaves IPTC as it is; a block without an IPTC
// resource empties it.
void IEReadJpegPhotoshopIPTC(const TIEMarkerList& List, TIEIPTCInfoList& IPTC);

// Replaces the IPTC resources of List's Photoshop block by the datasets of IPTC: the block is written
// back in as many APP13 markers as it needs, in place of the first Photoshop APP13 marker (appended
// when there was none); with no resource left, no Photoshop marker stays. Other APP13 markers are
// not touched. False, with the list unchanged, when the block cannot be walked whole or the list
// lacks APP13 segments its reader left out (TIEMarkerList::LeftOut).
bool IEReplaceJpegPhotoshopIPTC(TIEMarkerList& List, const TIEIPTCInfoList& IPTC);

} // namespace imaging
