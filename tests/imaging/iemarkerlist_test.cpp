/*
 * Checks a list of JPEG-style markers, each a type byte with a payload of raw bytes that may
 * contain zeros. Markers are added, inserted and replaced, then read back in index order to see
 * that a refused call left the list alone, that sorting gave the wanted order and that the stream
 * form loads again. A failed load leaves the list empty, not as it was before.
 */
#include "imaging/io/metadata/iemarkerlist.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

namespace {

std::string IccChunk(uint8_t sequence, uint8_t count, const std::string& part) {
    // The explicit 12 keeps the zero that ends the tag; without it the string would stop there and
    // lose that byte. Tag, sequence and count take 14 bytes, so a one-letter part gives the 15
    // passed to AddMarker.
    return std::string("ICC_PROFILE\0", 12) + static_cast<char>(sequence) + static_cast<char>(count) + part;
}

std::vector<std::string> Payloads(const TIEMarkerList& list) {
    std::vector<std::string> payloads;
    for (int32_t i = 0; i < list.Count(); ++i) payloads.push_back(list.GetMarkerData(i));
    return payloads;
}

} // namespace

TEST(TIEMarkerList, PayloadsTooLongForOneSegmentAreRefusedUnchanged) {
    const std::string big(70000, 'x');
    struct Case {
        int64_t length;
        bool accepted;
    };
    // 0xFFFF fits in 16 bits and is still refused: the length field of a JPEG segment also counts
    // its own two bytes. The buffer is longer than the longest case, so accepted lengths read real
    // data.
    for (const Case c : {Case{0, true}, Case{TIEMarkerList::MaxPayload, true}, Case{TIEMarkerList::MaxPayload + 1, false},
                         Case{0xFFFF, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.length);
        TIEMarkerList list;
        list.AddMarker(0xFE, "keep", 4);
        EXPECT_EQ(list.AddMarker(0xE1, big.data(), c.length), c.accepted ? 1 : -1);
        EXPECT_EQ(list.InsertMarker(0, big.data(), 0xE1, c.length), c.accepted);
        EXPECT_EQ(list.SetMarker(list.Count() - 1, 0xE1, big.data(), c.length), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(Payloads(list), std::vector<std::string>{"keep"}) << "a refused payload changes nothing";
            EXPECT_EQ(list.GetMarkerType(0), 0xFE);
        } else {
            EXPECT_EQ(list.Count(), 3);
            EXPECT_EQ(list.GetMarkerLength(2), static_cast<uint16_t>(c.length));
        }
    }
}

TEST(TIEMarkerList, SortOrdersCodesIccChunksAndExifAndKeepsSplitPayloadsInOrder) {
    const std::string exif = std::string("Exif\0\0", 6) + "II*";
    const std::string xmp = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>";
    const std::string xmpExt = std::string("http://ns.adobe.com/xmp/extension/\0", 35) + "part";
    TIEMarkerList list;
    list.AddMarker(0xFE, "comment", 7);
    list.AddMarker(0xED, "iptc-1", 6);
    list.AddMarker(0xE2, IccChunk(3, 3, "c").data(), 15);
    list.AddMarker(0xE1, xmp.data(), static_cast<int64_t>(xmp.size()));
    list.AddMarker(0xE1, xmpExt.data(), static_cast<int64_t>(xmpExt.size()));
    list.AddMarker(0xE2, IccChunk(1, 3, "a").data(), 15);
    list.AddMarker(0xE2, "FPXR\0flashpix", 13);
    list.AddMarker(0xED, "iptc-2", 6);
    list.AddMarker(0xE1, exif.data(), static_cast<int64_t>(exif.size()));
    list.AddMarker(0xE2, IccChunk(2, 3, "b").data(), 15);
    list.AddMarker(0xE2, "ICC_PROFILE\0\x01", 13);  // too short to be a chunk
    list.AddMarker(0xE0, "JFXX", 4);

    // The ICC chunks went in as 3, 1, 2 and come out by their sequence byte, while Exif moves
    // ahead of both XMP markers. The two 0xED markers must keep the order they were added in,
    // because a payload split over them would otherwise be joined the wrong way round.
    list.Sort();

    const std::vector<uint8_t> codes = {0xE0, 0xE1, 0xE1, 0xE1, 0xE2, 0xE2, 0xE2, 0xE2, 0xE2, 0xED, 0xED, 0xFE};
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(list.GetMarkerType(static_cast<int32_t>(i)), codes[i]) << i;
    const std::vector<std::string> expected = {
        "JFXX", exif, xmp, xmpExt,
        // APP2 markers that are not ICC chunks go ahead of them, in their own order.
        std::string("FPXR\0flashpix", 13), std::string("ICC_PROFILE\0\x01", 13),
        IccChunk(1, 3, "a"), IccChunk(2, 3, "b"), IccChunk(3, 3, "c"),
        "iptc-1", "iptc-2", "comment"};
    EXPECT_EQ(Payloads(list), expected);
}

TEST(TIEMarkerList, StreamFormRoundTripsAndRefusesWhatTheStreamCannotHold) {
    TIEMarkerList list;
    list.AddMarker(0xE1, "abc", 3);
    list.AddMarker(0xFE, nullptr, 0);
    platform::TMemoryStream stream;
    list.SaveToStream(stream);
    // A zero byte, the count in 4 bytes with the lowest first, then for each marker its type, a
    // 4-byte length and the payload. The empty marker still takes five bytes.
    const std::vector<uint8_t> expected = {0, 2, 0, 0, 0, 0xE1, 3, 0, 0, 0, 'a', 'b', 'c', 0xFE, 0, 0, 0, 0};
    EXPECT_EQ(stream.Data(), expected);

    TIEMarkerList back;
    stream.SetPosition(0);
    back.LoadFromStream(stream);
    EXPECT_EQ(Payloads(back), (std::vector<std::string>{"abc", ""}));
    EXPECT_EQ(back.GetMarkerType(1), 0xFE);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case bad[] = {
        {"truncated payload", {0, 1, 0, 0, 0, 0xE1, 3, 0, 0, 0, 'a'}},
        {"count beyond the stream", {0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"negative count", {0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"negative length", {0, 1, 0, 0, 0, 0xE1, 0, 0, 0, 0x80}},
        {"empty stream", {}},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        TIEMarkerList target;
        // The list starts non-empty so that the count of 0 below shows the old marker gone as well
        // as anything read before the error.
        target.AddMarker(0xE0, "old", 3);
        platform::TMemoryStream s(c.bytes);
        EXPECT_THROW(target.LoadFromStream(s), platform::EReadError);
        EXPECT_EQ(target.Count(), 0);
    }
}
