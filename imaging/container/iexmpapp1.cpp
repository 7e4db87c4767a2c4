/*
 * Finds, extracts and builds the XMP payload of an APP1 segment; loading goes through
 * IEFindXMPPacket and leaves XMPInfo untouched when that finds no packet.
 */
#include "imaging/container/iexmpapp1.h"

#include <cstring>

namespace imaging {

const uint8_t* IEFindXMPPacket(const uint8_t* Data, int64_t Length) {
    constexpr size_t kCompared = 24;
    if (Data == nullptr || Length < 30) return nullptr;
    if (std::memcmp(Data, IEXMPAPP1Identifier.data(), kCompared) != 0) return nullptr;
    // The search starts at byte 24, so the last four identifier characters are not compared. In a
    // payload built by IESaveXMPToAPP1 the zero is at 28 and the packet begins at 29.
    const auto* zero = static_cast<const uint8_t*>(std::memchr(Data + kCompared, 0, static_cast<size_t>(Length) - kCompared));
    return zero == nullptr ? nullptr : zero + 1;
}

bool IELoadXMPFromAPP1(const uint8_t* Data, int64_t Length, std::string& XMPInfo) {
    const uint8_t* packet = IEFindXMPPacket(Data, Length);
    if (packet == nullptr) return false;
    XMPInfo.assign(reinterpret_cast<const char*>(packet), static_cast<size_t>(Data + Length - packet));
    return true;
}

std::vector<uint8_t> IESaveXMPToAPP1(std::string_view XMPInfo) {
    std::vector<uint8_t> payload(IEXMPAPP1Identifier.begin(), IEXMPAPP1Identifier.end());
    payload.push_back(0);
    payload.insert(payload.end(), XMPInfo.begin(), XMPInfo.end());
    return payload;
}

} // namespace imaging
