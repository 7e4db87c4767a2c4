#include "app/copyresize/carriedgifextensions.h"

#include "app/copyresize/carriedbudget.h"

#include "imaging/codecs/gif/gifblocks.h"
#include "imaging/codecs/streambytes.h"

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace app {

namespace {

// Introducer, label, the identifier's length (11) and the identifier.
constexpr size_t kHeadBytes = 14;

// 0x01, then 0xFF down to 0x00, then the zero-length block: a reader that takes the packet for
// sub-blocks lands somewhere in it and is led to the block's end.
std::string MakeMagicTrailer() {
    std::string trailer(1, '\x01');
    for (int value = 255; value >= 0; --value) trailer.push_back(static_cast<char>(value));
    trailer.push_back('\0');
    return trailer;
}

const std::string& MagicTrailer() {
    static const std::string trailer = MakeMagicTrailer();
    return trailer;
}

std::string Range(std::span<const uint8_t> Data, int64_t From, int64_t To) {
    return {reinterpret_cast<const char*>(Data.data()) + From, static_cast<size_t>(To - From)};
}

// The data of the sub-blocks from From (a length byte) up to the zero-length block, which the walk
// of the map found before End.
std::string JoinedSubBlocks(std::span<const uint8_t> Data, int64_t From, int64_t End) {
    std::string joined;
    for (int64_t at = From; at < End && Data[size_t(at)] != 0; at += 1 + Data[size_t(at)])
        joined.append(reinterpret_cast<const char*>(Data.data()) + at + 1, Data[size_t(at)]);
    return joined;
}

// A colour profile's header gives its whole length and its signature.
bool IsProfile(const std::string& Bytes) {
    if (Bytes.size() < 128) return false;
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(Bytes[i])); };
    const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    return length == Bytes.size() && Bytes.compare(36, 4, "acsp") == 0;
}

bool WholeXmpBlock(const std::string& Block) {
    const std::string& trailer = MagicTrailer();
    return Block.size() >= kHeadBytes + trailer.size() &&
           Block.compare(Block.size() - trailer.size(), trailer.size(), trailer) == 0;
}

std::string XmpBlock(const std::string& Packet) {
    return std::string("\x21\xFF\x0BXMP DataXMP", kHeadBytes) + Packet + MagicTrailer();
}

int64_t HeaderEnd(const imaging::TGIFMap& Map) {
    return Map.GlobalTable >= 0 ? Map.GlobalTable + 3 * int64_t{Map.GlobalCount} : imaging::kGIFHeaderSize;
}

} // namespace

TCarriedGifExtensions::TCarriedGifExtensions(platform::TStream& Source) {
    Source.SetPosition(0);
    const imaging::TStreamBytes bytes = imaging::IEReadStreamBytes(Source, Source.GetSize());
    Source.SetPosition(0);
    const std::span<const uint8_t> data = bytes.View();
    imaging::TGIFMap map;
    if (!imaging::MapGIF(data.data(), int64_t(data.size()), map)) return;
    TCarriedBudget budget;
    const imaging::TGIFBlockSpan xmp = map.Xmp, profile = map.Profile;
    if (xmp.Start >= 0 && xmp.End > xmp.Start) {
        std::string block = Range(data, xmp.Start, xmp.End);
        if (WholeXmpBlock(block)) {
            budget.Charge(int64_t(block.size()));
            fXmpBlock = std::move(block);
        }
    }
    if (profile.Start >= 0 && profile.End > profile.Start) {
        std::string joined = JoinedSubBlocks(data, profile.Start + int64_t(kHeadBytes), profile.End);
        if (IsProfile(joined)) {
            budget.Charge(profile.End - profile.Start);
            fProfileBlock = Range(data, profile.Start, profile.End);
            fProfile = std::move(joined);
        }
    }
    fXmpFirst = profile.Start < 0 || xmp.Start < profile.Start;
}

std::optional<std::string> TCarriedGifExtensions::Xmp() const {
    if (fXmpBlock.empty()) return std::nullopt;
    return fXmpBlock.substr(kHeadBytes, fXmpBlock.size() - kHeadBytes - MagicTrailer().size());
}

void TCarriedGifExtensions::InsertInto(platform::TMemoryStream& Copy, const std::string* Xmp) const {
    const std::vector<uint8_t>& copy = Copy.Data();
    const auto size = int64_t(copy.size());
    imaging::TGIFMap map;
    if (!imaging::MapGIF(copy.data(), size, map)) return;
    std::string xmp, profile;
    // A packet with a zero byte would end the block early for readers of sub-blocks.
    if (!fXmpBlock.empty() && map.Xmp.Start < 0)
        xmp = Xmp && Xmp->find('\0') == std::string::npos ? XmpBlock(*Xmp) : fXmpBlock;
    if (!fProfileBlock.empty() && map.Profile.Start < 0) profile = fProfileBlock;
    const std::string blocks = fXmpFirst ? xmp + profile : profile + xmp;
    if (blocks.empty()) return;
    int64_t at = HeaderEnd(map);
    // After a looping block that stands right there, where players look for it.
    if (at + 14 <= size && copy[size_t(at)] == imaging::kGIFExtension && copy[size_t(at) + 1] == imaging::kGIFApplication &&
        copy[size_t(at) + 2] == 11 && std::memcmp(copy.data() + at + 3, "NETSCAPE2.0", 11) == 0) {
        const int64_t end = imaging::GIFSkipSubBlocks(copy.data(), size, at + 2);
        if (end > at) at = end;
    }
    std::vector<uint8_t> result;
    result.reserve(copy.size() + blocks.size());
    result.insert(result.end(), copy.begin(), copy.begin() + std::ptrdiff_t(at));
    result.insert(result.end(), blocks.begin(), blocks.end());
    result.insert(result.end(), copy.begin() + std::ptrdiff_t(at), copy.end());
    // Extensions are of the version 89a.
    std::memcpy(result.data() + 3, "89a", 3);
    Copy = platform::TMemoryStream(std::move(result));
}

} // namespace app
