/*
 * Checks the allocation helpers and the wrapping of an XMP packet in a JPEG APP1 payload. Blocks
 * are followed from allocation through use to release, where the caller's pointer must come back
 * null. The XMP half builds a payload, loads it back, and then feeds in payloads that are too
 * short or carry another identifier, which must leave the output string alone.
 */
#include "imaging/container/iememory.h"
#include "imaging/container/iexmpapp1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace imaging;

TEST(Memory, AutoGetMemTagsTheSourceAndAlignsTheBlock) {
    struct Case { int64_t size; uint8_t tag; bool zeroed; };
    // The sizes sit on both sides of the limit: 0xFFFFF, one byte below 1 MiB, still gets tag 0,
    // while 0x100000 gets tag 1 and zeroed memory. Size 0 yields a real block too.
    for (const Case c : {Case{100, 0, false}, Case{0, 0, false}, Case{0xFFFFF, 0, false}, Case{0x100000, 1, true},
                         Case{2 * 0x100000, 1, true}}) {
        void* p = IEAutoGetMem(c.size);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.size;
        // The tag lies in the byte just before the returned address, so writing in front of a
        // block would destroy it.
        EXPECT_EQ(static_cast<uint8_t*>(p)[-1], c.tag) << c.size;
        if (c.zeroed) {
            const auto* bytes = static_cast<const uint8_t*>(p);
            // One byte in every 4096 is sampled to keep the loop short; the last byte is checked
            // separately.
            for (int64_t i = 0; i < c.size; i += 4096) ASSERT_EQ(bytes[i], 0) << i;
            EXPECT_EQ(bytes[c.size - 1], 0);
        }
        if (c.size > 0) std::memset(p, 0xAB, static_cast<size_t>(c.size));  // the whole block is usable
        IEAutoFreeMem(p);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(IEAutoGetMem(-1), nullptr);
    void* none = nullptr;
    IEAutoFreeMem(none);

    void* z = IEGlobalAllocZero(64);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(z)[63], 0);
    IEGlobalFreeNil(z);
    EXPECT_EQ(z, nullptr);
    // A non-null start value shows that a refused size writes null and does not merely leave the
    // pointer as it was.
    void* m = reinterpret_cast<void*>(1);
    IEGetMemOrNil(m, -5);
    EXPECT_EQ(m, nullptr);
    IEGetMemOrNil(m, 10);
    EXPECT_NE(m, nullptr);
    IEGlobalFreeNil(m);
}

TEST(XMPInAPP1, PacketRoundTripsAndShortOrForeignPayloadsHoldNone) {
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta/>";
    const auto payload = IESaveXMPToAPP1(packet);
    // 28 identifier characters and their zero byte come before the packet.
    ASSERT_EQ(payload.size(), 29 + packet.size());
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + 28), IEXMPAPP1Identifier);
    EXPECT_EQ(payload[28], 0);
    std::string loaded;
    ASSERT_TRUE(IELoadXMPFromAPP1(payload.data(), static_cast<int64_t>(payload.size()), loaded));
    EXPECT_EQ(loaded, packet);

    const auto empty = IESaveXMPToAPP1("");
    EXPECT_EQ(empty.size(), 29u);
    EXPECT_EQ(IEFindXMPPacket(empty.data(), 29), nullptr);  // fewer than 30 bytes

    // The identifier without its zero byte: no packet, and nothing is read past the payload.
    std::string noZero(IEXMPAPP1Identifier);
    // 28 + 3 = 31 bytes pass the minimum of 30, so the refusal comes from 'a' standing where the
    // zero byte belongs.
    noZero += "abc";
    EXPECT_EQ(IEFindXMPPacket(reinterpret_cast<const uint8_t*>(noZero.data()), static_cast<int64_t>(noZero.size())), nullptr);
    // Another APP1 payload (Exif) is not taken for XMP.
    std::string exif = "Exif";
    exif.append(40, '\0');
    EXPECT_FALSE(IELoadXMPFromAPP1(reinterpret_cast<const uint8_t*>(exif.data()), static_cast<int64_t>(exif.size()), loaded));
    EXPECT_EQ(loaded, packet);  // untouched
}
