/*
 * Carries two application extensions of a GIF, its XMP packet and its colour profile, into a GIF
 * copy, or writes new ones from given bytes. The constructor maps the source and keeps only where
 * the blocks lie; their bytes are read from the source stream again when needed and checked again,
 * since the file may have changed. Both insertions map the copy first, leave out a kind of block
 * it already has, and hand InsertBlocks the exact size together with a function that appends the
 * bytes. Each size computed beforehand must therefore match what its writer appends.
 */
#include "app/copyresize/carriedgifextensions.h"

#include "app/copyresize/carriedbudget.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/hugepages.h"
#include "platform/ui/gettext.h"

#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace app {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

// Introducer, label, the identifier's length (11) and the identifier.
constexpr size_t kHeadBytes = 14;
constexpr std::string_view kXmpHead("\x21\xFF\x0BXMP DataXMP", kHeadBytes), kProfileHead("\x21\xFF\x0BICCRGBG1012", kHeadBytes);

// 0x01, then 0xFF down to 0x00, then the zero-length block: a reader that takes the packet for
// sub-blocks lands somewhere in it and is led to the block's end.
std::string MakeMagicTrailer() {
    // 258 bytes in all. A reader landing on value v, at index 256 - v, skips v + 1 bytes to the
    // last zero at index 257: 0xFE at index 2 skips 255. The leading 0x01 leads to that same 0xFE.
    std::string trailer(1, '\x01');
    for (int value = 255; value >= 0; --value) trailer.push_back(static_cast<char>(value));
    trailer.push_back('\0');
    return trailer;
}

const std::string& MagicTrailer() {
    static const std::string trailer = MakeMagicTrailer();
    return trailer;
}

// The view borrows Data, and the block's bounds are not checked here.
std::string_view Range(std::span<const uint8_t> Data, imaging::TGIFBlockSpan Block) {
    return {reinterpret_cast<const char*>(Data.data()) + Block.Start, static_cast<size_t>(Block.End - Block.Start)};
}

// The sub-blocks from From (a length byte) up to the zero-length block, which the walk of the map
// found before End: each one's data in turn.
void ForEachSubBlock(std::span<const uint8_t> Data, int64_t From, int64_t End, const std::function<void(std::string_view)>& Take) {
    // End bounds the length bytes but not the data after them, so the chain must have been walked
    // before this is called.
    for (int64_t at = From; at < End && Data[size_t(at)] != 0; at += 1 + Data[size_t(at)])
        Take({reinterpret_cast<const char*>(Data.data()) + at + 1, Data[size_t(at)]});
}

// A colour profile's header gives its whole length and its signature: the sub-blocks of a profile
// block hold one when their data is as long as the first 4 bytes say and bytes 36-39 are "acsp".
bool HoldsProfile(std::span<const uint8_t> Data, imaging::TGIFBlockSpan Block) {
    std::string head;
    uint64_t length = 0;
    ForEachSubBlock(Data, Block.Start + int64_t(kHeadBytes), Block.End, [&](std::string_view Part) {
        // The 128-byte header may be spread over several sub-blocks, so it is gathered across
        // them, while the length counts all their data.
        if (head.size() < 128) head.append(Part.substr(0, 128 - head.size()));
        length += Part.size();
    });
    if (head.size() < 128) return false;
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(head[i])); };
    // The length is big-endian: 00 00 0C 48 states 3144 bytes, and the sub-blocks must then hold
    // exactly 3144.
    const uint32_t stated = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    return stated == length && head.compare(36, 4, "acsp") == 0;
}

bool WholeXmpBlock(std::string_view Block) {
    const std::string& trailer = MagicTrailer();
    // The size test keeps the trailer from overlapping the head, so an empty packet passes and
    // Xmp() can subtract both lengths without going below zero.
    return Block.size() >= kHeadBytes + trailer.size() && Block.ends_with(trailer);
}

void Append(std::vector<uint8_t>& Out, std::string_view Bytes) { Out.insert(Out.end(), Bytes.begin(), Bytes.end()); }

// The packet goes in raw, without length bytes, so a new one has to pass FitsXmpBlock first.
void AppendXmpBlock(std::vector<uint8_t>& Out, std::string_view Packet) {
    Append(Out, kXmpHead);
    Append(Out, Packet);
    Append(Out, MagicTrailer());
}

size_t XmpBlockSize(std::string_view Packet) { return kHeadBytes + Packet.size() + MagicTrailer().size(); }

void AppendProfileBlock(std::vector<uint8_t>& Out, std::string_view Profile) {
    Append(Out, kProfileHead);
    for (size_t at = 0; at < Profile.size(); at += 255) {
        const std::string_view part = Profile.substr(at, 255);
        Out.push_back(uint8_t(part.size()));
        Append(Out, part);
    }
    Out.push_back(0);
}

// One length byte for each started 255 bytes, and the closing zero. A profile of 600 bytes is cut
// into 255, 255 and 90: 14 + 600 + 3 + 1 = 618.
size_t ProfileBlockSize(std::string_view Profile) { return kHeadBytes + Profile.size() + (Profile.size() + 254) / 255 + 1; }

// A packet with a zero byte would end the block early for readers of sub-blocks.
bool FitsXmpBlock(std::string_view Packet) { return Packet.find('\0') == std::string_view::npos; }

// Copy with Added more bytes, which Write appends, after its logical screen, colour table and a
// looping block that stands right there (where players look for it); nothing when Copy is no GIF.
void InsertBlocks(platform::TMemoryStream& Copy, const imaging::TGIFMap& Map, size_t Added,
                  const std::function<void(std::vector<uint8_t>&)>& Write) {
    // With nothing to add the copy keeps its bytes, its version included.
    if (Added == 0) return;
    const std::vector<uint8_t>& copy = Copy.Data();
    const auto size = int64_t(copy.size());
    // A colour takes 3 bytes: a table of 256 at offset 13 ends at 781. Without a global table the
    // blocks follow the header directly.
    int64_t at = Map.GlobalTable >= 0 ? Map.GlobalTable + 3 * int64_t{Map.GlobalCount} : imaging::kGIFHeaderSize;
    if (at + 14 <= size && copy[size_t(at)] == imaging::kGIFExtension && copy[size_t(at) + 1] == imaging::kGIFApplication &&
        copy[size_t(at) + 2] == 11 && std::memcmp(copy.data() + at + 3, "NETSCAPE2.0", 11) == 0) {
        // The walk starts at the identifier's length byte, which reads as a sub-block of 11 bytes,
        // and so passes over the identifier and the loop data alike.
        const int64_t end = imaging::GIFSkipSubBlocks(copy.data(), size, at + 2);
        if (end > at) at = end;
    }
    // The result is built apart because copy refers to the bytes inside Copy. Copy is replaced
    // last, so when Write throws it is left as it was.
    std::vector<uint8_t> result;
    result.reserve(copy.size() + Added);
    platform::AdviseHugePages(result.data(), result.capacity());
    result.insert(result.end(), copy.begin(), copy.begin() + std::ptrdiff_t(at));
    Write(result);
    result.insert(result.end(), copy.begin() + std::ptrdiff_t(at), copy.end());
    // Extensions are of the version 89a.
    std::memcpy(result.data() + 3, "89a", 3);
    Copy = platform::TMemoryStream(std::move(result));
}

} // namespace

TCarriedGifExtensions::TCarriedGifExtensions(platform::TStream& Source) : fSource(Source) {
    Source.SetPosition(0);
    const imaging::TStreamBytes bytes = imaging::IEReadStreamBytes(Source, Source.GetSize());
    Source.SetPosition(0);
    const std::span<const uint8_t> data = bytes.View();
    imaging::TGIFMap map;
    if (imaging::MapGIF(data.data(), int64_t(data.size()), map)) {
        TCarriedBudget budget;
        // A packet without the full trailer is not carried, as its end could not be told from the
        // block.
        if (map.Xmp.Start >= 0 && map.Xmp.End > map.Xmp.Start && WholeXmpBlock(Range(data, map.Xmp))) {
            budget.Charge(map.Xmp.End - map.Xmp.Start);
            fXmp = map.Xmp;
        }
        if (map.Profile.Start >= 0 && map.Profile.End > map.Profile.Start && HoldsProfile(data, map.Profile)) {
            budget.Charge(map.Profile.End - map.Profile.Start);
            fProfile = map.Profile;
        }
        // Keeps the source's order of the two blocks. When one is missing the value has no effect.
        fXmpFirst = fProfile.Start < 0 || fXmp.Start < fProfile.Start;
    }
}

// Block must be fXmp or fProfile: its start decides which head and which check apply.
void TCarriedGifExtensions::AppendBlock(std::vector<uint8_t>& Out, imaging::TGIFBlockSpan Block) const {
    const size_t at = Out.size(), size = size_t(Block.End - Block.Start);
    Out.resize(at + size);
    fSource.SetPosition(Block.Start);
    // The outcome is kept so that the stream is back at 0 before a failure is raised.
    const bool read = fSource.Read(Out.data() + at, int64_t(size)) == int64_t(size);
    fSource.SetPosition(0);
    const imaging::TGIFBlockSpan there{int64_t(at), int64_t(at + size)};
    const std::string_view head = Block.Start == fXmp.Start ? kXmpHead : kProfileHead;
    // The order matters: the sub-block chain must be known to end exactly at the block's end
    // before HoldsProfile follows its length bytes.
    if (!read || Range(Out, there).substr(0, kHeadBytes) != head ||
        imaging::GIFSkipSubBlocks(Out.data(), there.End, there.Start + 2) != there.End ||
        !(Block.Start == fXmp.Start ? WholeXmpBlock(Range(Out, there)) : HoldsProfile(Out, there)))
        throw platform::Exception(Tr("the photo changed while its metadata was copied").toStdString());
}

// No block gives nullopt, while a block with an empty packet gives an empty string.
std::optional<std::string> TCarriedGifExtensions::Xmp() const {
    if (fXmp.Start < 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    AppendBlock(bytes, fXmp);
    const std::string_view block = Range(bytes, {0, int64_t(bytes.size())});
    return std::string(block.substr(kHeadBytes, block.size() - kHeadBytes - MagicTrailer().size()));
}

std::string TCarriedGifExtensions::Profile() const {
    std::string joined;
    if (fProfile.Start < 0) return joined;
    std::vector<uint8_t> bytes;
    AppendBlock(bytes, fProfile);
    ForEachSubBlock(bytes, int64_t(kHeadBytes), int64_t(bytes.size()), [&](std::string_view Part) { joined.append(Part); });
    return joined;
}

void TCarriedGifExtensions::InsertInto(platform::TMemoryStream& Copy, const std::string* Xmp) const {
    imaging::TGIFMap map;
    if (Empty() || !imaging::MapGIF(Copy.Memory(), Copy.GetSize(), map)) return;
    const bool xmp = fXmp.Start >= 0 && map.Xmp.Start < 0, profile = fProfile.Start >= 0 && map.Profile.Start < 0;
    // A given packet replaces the source's, and is ignored when the source has none. If it is null
    // or holds a zero byte, the source's own block is copied unchanged.
    const bool newPacket = xmp && Xmp && FitsXmpBlock(*Xmp);
    const size_t xmpSize = !xmp ? 0 : newPacket ? XmpBlockSize(*Xmp) : size_t(fXmp.End - fXmp.Start);
    const size_t profileSize = profile ? size_t(fProfile.End - fProfile.Start) : 0;
    InsertBlocks(Copy, map, xmpSize + profileSize, [&](std::vector<uint8_t>& Out) {
        const auto writeXmp = [&] {
            if (newPacket)
                AppendXmpBlock(Out, *Xmp);
            else if (xmp)
                AppendBlock(Out, fXmp);
        };
        if (fXmpFirst) writeXmp();
        if (profile) AppendBlock(Out, fProfile);
        if (!fXmpFirst) writeXmp();
    });
}

void TCarriedGifExtensions::InsertNew(platform::TMemoryStream& Copy, std::string_view Xmp, std::string_view Profile) {
    imaging::TGIFMap map;
    if (!imaging::MapGIF(Copy.Memory(), Copy.GetSize(), map)) return;
    // Here there is no source block to fall back on, so a packet with a zero byte is left out.
    const bool xmp = !Xmp.empty() && FitsXmpBlock(Xmp) && map.Xmp.Start < 0;
    const bool profile = !Profile.empty() && map.Profile.Start < 0;
    InsertBlocks(Copy, map, (xmp ? XmpBlockSize(Xmp) : 0) + (profile ? ProfileBlockSize(Profile) : 0),
                 [&](std::vector<uint8_t>& Out) {
                     if (xmp) AppendXmpBlock(Out, Xmp);
                     if (profile) AppendProfileBlock(Out, Profile);
                 });
}

} // namespace app
