// The application extensions a GIF copy takes from its source: the first XMP packet and colour
// profile, whole ones only, once, before the copy's first picture and after its looping block; the
// packet as the caller brought it up to date.
#include "app/copyresize/carriedgifextensions.h"

#include "imaging/codecs/gif/gifblocks.h"
#include "imaging/giffixture.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string MagicTrailer() {
    std::string trailer(1, '\x01');
    for (int value = 255; value >= 0; --value) trailer.push_back(char(value));
    return trailer + '\0';
}

std::string XmpBlock(const std::string& Packet, const std::string& Trailer = MagicTrailer()) {
    return std::string("\x21\xFF\x0BXMP DataXMP", 14) + Packet + Trailer;
}

// A profile of Size bytes whose header says Stated.
std::string Profile(size_t Size, uint32_t Stated, char Fill) {
    std::string p(Size, Fill);
    p[0] = char(Stated >> 24), p[1] = char(Stated >> 16), p[2] = char(Stated >> 8), p[3] = char(Stated);
    p.replace(36, 4, "acsp");
    return p;
}

std::string ProfileBlock(const std::string& Profile) {
    std::string block("\x21\xFF\x0BICCRGBG1012", 14);
    for (size_t at = 0; at < Profile.size(); at += 255) {
        const size_t n = std::min<size_t>(255, Profile.size() - at);
        block += char(n) + Profile.substr(at, n);
    }
    return block + '\0';
}

// A 2 x 1 picture with a looping block; Blocks between the looping block and the frame.
std::string Gif(const std::string& Blocks = {}) {
    gif_test::TFileLayout f;
    f.Width = 2;
    f.GlobalTable = gif_test::Greys(4);
    f.Loop = 0;
    gif_test::TFrameLayout frame;
    frame.Width = 2;
    frame.Indexes = {0, 3};
    frame.Bits = 2;
    f.Frames = {frame};
    std::string gif = gif_test::Build(f);
    return gif.insert(gif.find("\x21\xF9"), Blocks);
}

std::vector<uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

// The blocks of a GIF after its header and table: "loop", "xmp:<packet>", "icc:<size>", "control",
// "image", "trailer".
std::string Layout(const std::vector<uint8_t>& File) {
    std::string layout;
    int64_t at = 13 + 3 * 4;
    const auto size = int64_t(File.size());
    while (at < size) {
        std::string name;
        if (File[size_t(at)] == 0x3B) {
            name = "trailer";
            at = size;
        } else if (File[size_t(at)] == 0x2C) {
            name = "image";
            at = imaging::GIFSkipSubBlocks(File.data(), size, at + 11);
        } else {
            const std::string id(reinterpret_cast<const char*>(File.data()) + at + 3, 11);
            const int64_t end = imaging::GIFSkipSubBlocks(File.data(), size, at + 2);
            if (File[size_t(at) + 1] == 0xF9)
                name = "control";
            else if (id == "NETSCAPE2.0")
                name = "loop";
            else if (id == "XMP DataXMP")
                name = "xmp:" + std::string(reinterpret_cast<const char*>(File.data()) + at + 14, size_t(end - at - 14 - 258));
            else if (id == "ICCRGBG1012")
                name = "icc:" + std::to_string(end - at);
            at = end;
        }
        if (at < 0) return layout + " (cut)";
        layout += (layout.empty() ? "" : " ") + name;
    }
    return layout;
}

const std::string kPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", kOther = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>2</x:xmpmeta>";

TEST(CarriedGifExtensions, TheFirstWholeBlocksGoBeforeThePictureOnce) {
    const std::string profile = Profile(300, 300, 'p'), block = ProfileBlock(profile);
    const std::string icc = "icc:" + std::to_string(block.size());
    std::string cut = MagicTrailer();
    cut[100] = 'x';  // the walk still ends at the zero-length block, but on no trailer
    const struct {
        const char* name;
        std::string source;   // the blocks before the source's frame
        std::string copy;     // those the copy has already
        const std::string* packet;  // the caller's packet
        std::string expected;  // the copy's layout
    } cases[] = {
        {"in the source's order, the first of each kind", block + XmpBlock(kPacket) + XmpBlock(kOther) + ProfileBlock(Profile(200, 200, 'q')),
         "", nullptr, "loop " + icc + " xmp:" + kPacket + " control image trailer"},
        {"the caller's packet", XmpBlock(kPacket) + block, "", &kOther, "loop xmp:" + kOther + " " + icc + " control image trailer"},
        {"a kind the copy has", XmpBlock(kPacket) + block, XmpBlock(kOther), nullptr,
         "loop " + icc + " xmp:" + kOther + " control image trailer"},
        {"no trailer, a profile of another length", XmpBlock(kPacket, cut) + ProfileBlock(Profile(300, 301, 'p')), "", nullptr,
         "loop control image trailer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream source(Bytes(Gif(c.source)));
        const app::TCarriedGifExtensions blocks(source);
        platform::TMemoryStream copy(Bytes(Gif(c.copy)));
        blocks.InsertInto(copy, c.packet);
        EXPECT_EQ(Layout(copy.Data()), c.expected);
    }
    platform::TMemoryStream source(Bytes(Gif(block + XmpBlock(kPacket))));
    const app::TCarriedGifExtensions blocks(source);
    EXPECT_EQ(blocks.Xmp(), kPacket);
    EXPECT_EQ(blocks.Profile(), profile);
}

// A GIF copy of another format's photo: blocks made for its packet and profile, each only where
// the copy has none, a packet that would end the block early (a zero byte) not at all.
TEST(CarriedGifExtensions, BlocksMadeForAnotherFormatsPacketAndProfile) {
    const std::string profile = Profile(600, 600, 'p'), icc = "icc:" + std::to_string(ProfileBlock(profile).size());
    const struct {
        const char* name;
        std::string copy;  // the blocks the copy has already
        std::string packet;
        std::string expected;
    } cases[] = {
        {"both", "", kPacket, "loop xmp:" + kPacket + " " + icc + " control image trailer"},
        {"a packet the copy has", XmpBlock(kOther), kPacket, "loop " + icc + " xmp:" + kOther + " control image trailer"},
        {"a packet with a zero byte", "", std::string("<x:xmpmeta>\0</x:xmpmeta>", 25), "loop " + icc + " control image trailer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream copy(Bytes(Gif(c.copy)));
        app::TCarriedGifExtensions::InsertNew(copy, c.packet, profile);
        EXPECT_EQ(Layout(copy.Data()), c.expected);
        platform::TMemoryStream again(copy.Data());
        const app::TCarriedGifExtensions read(again);
        EXPECT_EQ(read.Profile(), profile) << "sub-blocks of 255 bytes joined back";
    }
}

// The blocks are read from the source again when they go into the copy (the carrier holds no copy of
// a file that may be mostly its profile): a source changed since it was walked, so that a block is
// no longer whole or no longer what it was, raises and leaves the copy as it was, never a copy with a
// broken block.
TEST(CarriedGifExtensions, ABlockChangedSinceTheWalkGivesNoCopy) {
    const std::string profile = Profile(600, 600, 'p'), block = ProfileBlock(profile);
    const std::string gif = Gif(XmpBlock(kPacket) + block);
    const size_t at = gif.find("\x21\xFF\x0BICCRGBG1012");
    const struct {
        const char* name;
        std::string changed;
    } cases[] = {
        {"cut within the profile", gif.substr(0, at + 300)},
        {"a sub-block length changed", std::string(gif).replace(at + 14 + 256, 1, 1, '\x10')},
        {"a profile of another length stated", std::string(gif).replace(at + 14 + 1 + 3, 1, 1, '\x59')},
        {"another block in its place", std::string(gif).replace(at + 3, 11, "ICCRGBG1013")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream source(Bytes(gif));
        const app::TCarriedGifExtensions blocks(source);
        ASSERT_TRUE(blocks.HasProfile());
        source = platform::TMemoryStream(Bytes(c.changed));
        const std::vector<uint8_t> before = Bytes(Gif());
        platform::TMemoryStream copy(before);
        EXPECT_THROW(blocks.InsertInto(copy, nullptr), platform::Exception);
        EXPECT_EQ(copy.Data(), before);
        EXPECT_THROW(blocks.Profile(), platform::Exception);
    }
    // unchanged, the same blocks go in
    platform::TMemoryStream source(Bytes(gif));
    const app::TCarriedGifExtensions blocks(source);
    platform::TMemoryStream copy(Bytes(Gif()));
    blocks.InsertInto(copy, nullptr);
    EXPECT_EQ(Layout(copy.Data()), "loop xmp:" + kPacket + " icc:" + std::to_string(block.size()) + " control image trailer");
}

} // namespace
