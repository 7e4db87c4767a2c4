// Bringing a JPEG's saved markers in line with the parameter record before the JPEG is written:
// the record may have been changed since the markers were read (a new resolution, a new XMP packet).
#include "imaging/container/iexmpapp1.h"
#include "imaging/io/ieioformats.h"
#include "imaging/io/metadata/ieexif.h"
#include "imaging/io/metadata/iephotoshopresources.h"
#include "imaging/io/params/ioparams.h"

#include <string>
#include <string_view>

namespace imaging {

namespace {

constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP13 = 0xED;

void PutBE32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
void PutBE16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}

// The Photoshop resolution resource (id 0x03ED) in the first APP13 marker: horizontal and vertical
// resolution as 16.16 fixed point, each followed by the unit 1 (pixels per inch) and the size unit 1.
void UpdateJpegResolutionBlock(TIOParamsVals& Params) {
    TIEMarkerList& list = Params.JPEG_MarkerList;
    const int32_t idx = list.IndexOf(kAPP13);
    if (idx < 0) return;
    std::string data = list.GetMarkerData(idx);
    static constexpr std::string_view kResource("8BIM\x03\xED", 6);
    const size_t found = data.find(kResource);
    if (found == std::string::npos) return;
    size_t p = found + kResource.size();
    if (p >= data.size()) return;
    // The resource name: a length byte and that many characters, padded to an even total.
    size_t nameSize = 1 + static_cast<uint8_t>(data[p]);
    nameSize += nameSize & 1;
    p += nameSize;
    if (p + 4 > data.size()) return;
    const uint32_t size = static_cast<uint32_t>(static_cast<uint8_t>(data[p])) << 24 |
                          static_cast<uint32_t>(static_cast<uint8_t>(data[p + 1])) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(data[p + 2])) << 8 |
                          static_cast<uint32_t>(static_cast<uint8_t>(data[p + 3]));
    p += 4;
    if (size < 16 || p + 16 > data.size()) return;
    PutBE32(data, p, static_cast<uint32_t>(Params.DpiX()) << 16);
    PutBE16(data, p + 4, 1);
    PutBE16(data, p + 6, 1);
    PutBE32(data, p + 8, static_cast<uint32_t>(Params.DpiY()) << 16);
    PutBE16(data, p + 12, 1);
    PutBE16(data, p + 14, 1);
    list.SetMarker(idx, kAPP13, data.data(), static_cast<int64_t>(data.size()));
}

// The record's IPTC datasets, when the user changed them or when they are new to a picture without
// markers, replace every IPTC resource of the Photoshop block, which the reader took them from (the
// block joined from all Photoshop APP13 markers; its other resources stay byte for byte). The block
// goes back in as many APP13 markers as it needs; a block left with nothing is removed. False, with
// the list unchanged, when the block cannot be walked whole: it is never rewritten in part.
bool UpdateIPTCMarker(TIOParamsVals& Params) {
    const TIEIPTCInfoList& iptc = Params.IPTC_Info;
    if (!iptc.UserChanged() && (iptc.Count() == 0 || Params.JPEG_MarkerList.Count() != 0)) return true;
    return IEReplaceJpegPhotoshopIPTC(Params.JPEG_MarkerList, iptc);
}

// The Exif block of the record replaces the first Exif APP1 marker (appended as APP1). False, with the
// list unchanged, when the block is too long for one JPEG segment.
bool UpdateExifMarker(TIOParamsVals& Params) {
    if (!Params.EXIF_HasEXIFData) return true;
    const std::vector<uint8_t> block = IESaveEXIFToBuffer(Params, true);
    if (static_cast<int64_t>(block.size()) > TIEMarkerList::MaxPayload) return false;
    TIEMarkerList& list = Params.JPEG_MarkerList;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (list.GetMarkerType(i) == kAPP1 && IEHasEXIFHeader(list.GetMarkerData(i))) {
            list.DeleteMarker(i);
            break;
        }
    }
    list.AddMarker(kAPP1, block.data(), static_cast<int64_t>(block.size()));
    return true;
}

// The first APP1 marker holding an XMP packet is replaced by the record's packet, if any. False,
// with the list unchanged, when the packet is too long for one JPEG segment.
bool UpdateXMPMarker(TIOParamsVals& Params) {
    TIEMarkerList& list = Params.JPEG_MarkerList;
    std::vector<uint8_t> payload;
    if (!Params.XMP_Info().empty()) {
        payload = IESaveXMPToAPP1(Params.XMP_Info());
        if (static_cast<int64_t>(payload.size()) > TIEMarkerList::MaxPayload) return false;
    }
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (list.GetMarkerType(i) != kAPP1) continue;
        const std::string& data = list.GetMarkerData(i);
        if (IEFindXMPPacket(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int64_t>(data.size())) !=
            nullptr) {
            list.DeleteMarker(i);
            break;
        }
    }
    if (!payload.empty()) list.AddMarker(kAPP1, payload.data(), static_cast<int64_t>(payload.size()));
    return true;
}

// The first APP1 marker holding the library's own annotation block is replaced by the record's
// block, if any. False, with the list unchanged, when the block is too long for one JPEG segment.
bool UpdateAnnotationMarker(TIOParamsVals& Params) {
    const std::vector<uint8_t> block = Params.RovodErAnnot.SaveToBuffer();
    if (static_cast<int64_t>(block.size()) > TIEMarkerList::MaxPayload) return false;
    TIEMarkerList& list = Params.JPEG_MarkerList;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const std::string& data = list.GetMarkerData(i);
        if (list.GetMarkerType(i) == kAPP1 &&
            TIERovodErAnnot::BufferContainsRovodErAnnot(data.data(), static_cast<int64_t>(data.size()))) {
            list.DeleteMarker(i);
            break;
        }
    }
    if (!block.empty()) list.AddMarker(kAPP1, block.data(), static_cast<int64_t>(block.size()));
    return true;
}

} // namespace

bool IEPrepareJpegMarkers(TIOParamsVals& Params) {
    UpdateJpegResolutionBlock(Params);
    return UpdateIPTCMarker(Params) && UpdateExifMarker(Params) && UpdateXMPMarker(Params) && UpdateAnnotationMarker(Params);
}

} // namespace imaging
