#pragma once
// The XMP packet in a JPEG APP1 segment: the payload is the XMP namespace identifier, a zero byte,
// then the packet text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

// The identifier of an XMP APP1 payload (without its terminating zero byte).
inline constexpr std::string_view IEXMPAPP1Identifier = "http://ns.adobe.com/xap/1.0/";

// The start of the packet in an APP1 payload, or nullptr. The payload must hold at least 30 bytes and
// begin with the first 24 characters of the identifier; the packet starts after the first zero byte
// from there on. A payload with no zero byte holds no packet.
const uint8_t* IEFindXMPPacket(const uint8_t* Data, int64_t Length);

// When the payload holds a packet: XMPInfo := the bytes from its start to the payload's end, true.
bool IELoadXMPFromAPP1(const uint8_t* Data, int64_t Length, std::string& XMPInfo);

// The payload for XMPInfo: the identifier, a zero byte, the packet (29 + its length bytes).
std::vector<uint8_t> IESaveXMPToAPP1(std::string_view XMPInfo);

} // namespace imaging
