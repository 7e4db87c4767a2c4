#pragma once
// Photoshop image resources as a JPEG keeps them: APP13 segments whose payload is "Photoshop 3.0",
// a zero byte, then "8BIM" records (identifier, padded Pascal name, size, padded data). The IPTC
// datasets are resource 1028; the others (resolution, clipping paths, captions of other tools) travel
// with the picture when the IPTC block is replaced.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

class TIEIPTCInfoList;

inline constexpr std::string_view kPhotoshopAPP13Header("Photoshop 3.0\0", 14);

// The records of Resources (the bytes after the header) other than the IPTC one, as stored, in order.
// A record that does not fit ends the list; with KeepRest what follows it is kept as it stands.
// Found (when given) tells whether an IPTC record was left out.
std::string IEPhotoshopResourcesWithoutIPTC(std::string_view Resources, bool KeepRest = false, bool* Found = nullptr);

// An APP13 payload holding Other (records as stored) followed by the IPTC resource of IPTC; empty
// when both are empty.
std::vector<uint8_t> IEPhotoshopIPTCPayload(const TIEIPTCInfoList& IPTC, std::string_view Other);

} // namespace imaging
