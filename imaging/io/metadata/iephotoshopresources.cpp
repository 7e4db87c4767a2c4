#include "imaging/io/metadata/iephotoshopresources.h"

#include "imaging/io/metadata/ieiptc.h"
#include "imaging/io/metadata/iemarkerlist.h"

#include <algorithm>
#include <array>

namespace imaging {

namespace {

constexpr uint8_t kAPP13 = 0xED;
// Signature, identifier, the shortest padded name and the size field.
constexpr size_t kResourceHeader = 12;

bool KnownSignature(std::string_view s) {
    static constexpr std::array<std::string_view, 5> kSignatures = {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"};
    return std::find(kSignatures.begin(), kSignatures.end(), s) != kSignatures.end();
}

bool OnlyZeros(std::string_view s) { return s.find_first_not_of('\0') == std::string_view::npos; }

} // namespace

bool IEWalkPhotoshopResources(std::string_view Block, std::vector<TIEPhotoshopResource>& Walked) {
    Walked.clear();
    const auto byteAt = [Block](size_t i) { return static_cast<uint8_t>(Block[i]); };
    const size_t n = Block.size();
    size_t pos = 0;
    while (pos < n) {
        // A resource never starts with a zero byte: zeros from here on are padding.
        if (Block[pos] == '\0' && OnlyZeros(Block.substr(pos))) return true;
        if (n - pos < kResourceHeader || !KnownSignature(Block.substr(pos, 4))) return false;
        TIEPhotoshopResource r;
        r.Offset = pos;
        r.Id = static_cast<uint16_t>(byteAt(pos + 4) << 8 | byteAt(pos + 5));
        r.IPTC = r.Id == kPhotoshopIPTCResource && Block.substr(pos, 4) == "8BIM";
        const size_t sizeAt = pos + 6 + ((static_cast<size_t>(byteAt(pos + 6)) + 2) & ~size_t{1});
        if (sizeAt + 4 > n) return false;
        r.DataSize = static_cast<size_t>(byteAt(sizeAt)) << 24 | static_cast<size_t>(byteAt(sizeAt + 1)) << 16 |
                     static_cast<size_t>(byteAt(sizeAt + 2)) << 8 | byteAt(sizeAt + 3);
        r.DataOffset = sizeAt + 4;
        if (r.DataSize > n - r.DataOffset) return false;
        size_t end = r.DataOffset + r.DataSize;
        if (end < n && (r.DataSize & 1) != 0) ++end;  // the pad byte, which the last resource may lack
        r.Length = end - pos;
        Walked.push_back(r);
        pos = end;
    }
    return true;
}

namespace {

// The IPTC resource holding the datasets of IPTC, padded; empty for an empty list.
std::string IPTCResource(const TIEIPTCInfoList& IPTC) {
    if (IPTC.Count() == 0) return {};
    const std::vector<uint8_t> b = IPTC.SaveToStandardBuffer(true);  // the header, then the resource
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(kPhotoshopAPP13Header.size()), b.end());
}

std::string Rebuilt(std::string_view Block, const std::vector<TIEPhotoshopResource>& Walked, const std::string& IPTC) {
    std::string out;
    bool placed = false;
    for (const TIEPhotoshopResource& r : Walked) {
        if (r.IPTC) {
            if (!placed) out += IPTC;
            placed = true;
            continue;
        }
        out.append(Block.substr(r.Offset, r.Length));
        if (r.Length % 2 != 0) out += '\0';
    }
    if (!placed) out += IPTC;
    if (out.empty()) return out;  // nothing left: the padding goes with the block
    const size_t end = Walked.empty() ? 0 : Walked.back().Offset + Walked.back().Length;
    out.append(Block.substr(end));  // zero bytes after the last resource, as they stood
    return out;
}

} // namespace

std::optional<std::string> IEPhotoshopBlockWithIPTC(std::string_view Block, const TIEIPTCInfoList& IPTC) {
    std::vector<TIEPhotoshopResource> walked;
    if (!IEWalkPhotoshopResources(Block, walked)) return std::nullopt;
    return Rebuilt(Block, walked, IPTCResource(IPTC));
}

std::vector<std::string> IEPhotoshopAPP13Payloads(std::string_view Block) {
    constexpr size_t part = static_cast<size_t>(TIEMarkerList::MaxPayload) - kPhotoshopAPP13Header.size();
    std::vector<std::string> payloads;
    for (size_t at = 0; at < Block.size(); at += part) {
        std::string p(kPhotoshopAPP13Header);
        p.append(Block.substr(at, part));
        payloads.push_back(std::move(p));
    }
    return payloads;
}

std::string IEJoinedPhotoshopBlock(const TIEMarkerList& List, bool* Found) {
    if (Found != nullptr) *Found = false;
    std::string block;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const std::string& data = List.GetMarkerData(i);
        if (List.GetMarkerType(i) != kAPP13 || !IEIsPhotoshopAPP13(data)) continue;
        block.append(data, kPhotoshopAPP13Header.size());
        if (Found != nullptr) *Found = true;
    }
    return block;
}

void IEReadJpegPhotoshopIPTC(const TIEMarkerList& List, TIEIPTCInfoList& IPTC) {
    bool found = false;
    const std::string block = IEJoinedPhotoshopBlock(List, &found);
    if (!found) return;
    std::vector<TIEPhotoshopResource> walked;
    IEWalkPhotoshopResources(block, walked);
    const auto iptc = std::find_if(walked.begin(), walked.end(), [](const TIEPhotoshopResource& r) { return r.IPTC; });
    if (iptc == walked.end()) {
        IPTC.LoadFromStandardBuffer(nullptr, 0);  // empties the list
        return;
    }
    IPTC.LoadFromStandardBuffer(block.data() + iptc->DataOffset, static_cast<int64_t>(iptc->DataSize));
}

bool IEReplaceJpegPhotoshopIPTC(TIEMarkerList& List, const TIEIPTCInfoList& IPTC) {
    // APP13 segments the reader left out hold the rest of the block, or more of it: not whole.
    if (List.LeftOut(kAPP13)) return false;
    const std::string block = IEJoinedPhotoshopBlock(List);
    std::vector<TIEPhotoshopResource> walked;
    const bool whole = IEWalkPhotoshopResources(block, walked);
    const std::string iptc = IPTCResource(IPTC);
    // The block already says what the list says to every reader (the one IPTC resource they reach
    // holds these bytes, or there is none and the list is empty): it stays as it is.
    std::vector<std::string_view> reached;
    for (const TIEPhotoshopResource& r : walked)
        if (r.IPTC) reached.push_back(std::string_view(block).substr(r.Offset, r.Length));
    if (reached.empty() ? iptc.empty() : reached.size() == 1 && reached[0] == iptc) return true;
    if (!whole) return false;
    const std::string rebuilt = Rebuilt(block, walked, iptc);

    TIEMarkerList result;
    bool written = false;
    const auto writeBlock = [&] {
        for (const std::string& p : IEPhotoshopAPP13Payloads(rebuilt))
            result.AddMarker(kAPP13, p.data(), static_cast<int64_t>(p.size()));
        written = true;
    };
    for (int32_t i = 0; i < List.Count(); ++i) {
        const std::string& data = List.GetMarkerData(i);
        if (List.GetMarkerType(i) == kAPP13 && IEIsPhotoshopAPP13(data)) {
            if (!written) writeBlock();
            continue;
        }
        result.AddMarker(List.GetMarkerType(i), data.data(), static_cast<int64_t>(data.size()));
    }
    if (!written) writeBlock();
    List.Assign(result);
    return true;
}

} // namespace imaging
