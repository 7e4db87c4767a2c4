#include "imaging/io/metadata/iephotoshopresources.h"

#include "imaging/io/metadata/ieiptc.h"

#include <algorithm>

namespace imaging {

std::string IEPhotoshopResourcesWithoutIPTC(std::string_view Resources, bool KeepRest, bool* Found) {
    if (Found != nullptr) *Found = false;
    std::string kept;
    const auto byteAt = [Resources](size_t i) { return static_cast<uint8_t>(Resources[i]); };
    size_t i = 0;
    while (i + 12 <= Resources.size() && Resources.compare(i, 4, "8BIM") == 0) {
        const uint32_t id = byteAt(i + 4) << 8 | byteAt(i + 5);
        const size_t sizeAt = i + 6 + ((byteAt(i + 6) + 2) & ~size_t{1});  // the padded Pascal name
        if (sizeAt + 4 > Resources.size()) break;
        const uint64_t size = static_cast<uint64_t>(byteAt(sizeAt)) << 24 | byteAt(sizeAt + 1) << 16 |
                              byteAt(sizeAt + 2) << 8 | byteAt(sizeAt + 3);
        if (sizeAt + 4 + size > Resources.size()) break;
        const uint64_t end = sizeAt + 4 + size + (size & 1);
        const size_t next = static_cast<size_t>(std::min<uint64_t>(end, Resources.size()));
        if (id != 1028) kept.append(Resources.substr(i, next - i));
        else if (Found != nullptr) *Found = true;
        i = next;
    }
    if (KeepRest) kept.append(Resources.substr(i));
    return kept;
}

std::vector<uint8_t> IEPhotoshopIPTCPayload(const TIEIPTCInfoList& IPTC, std::string_view Other) {
    std::vector<uint8_t> payload = IPTC.SaveToStandardBuffer(true);
    if (Other.empty()) return payload;
    if (payload.empty()) payload.assign(kPhotoshopAPP13Header.begin(), kPhotoshopAPP13Header.end());
    payload.insert(payload.begin() + static_cast<std::ptrdiff_t>(kPhotoshopAPP13Header.size()), Other.begin(),
                   Other.end());
    return payload;
}

} // namespace imaging
