/*
 * Checks the byte forms in which a TIEIPTCInfoList is written and read back. The standard buffer
 * has two shapes, a Photoshop resource with a size field and a bare run of datasets led by a
 * version dataset; the stream form stores its numbers as 32-bit integers. Damaged input ends
 * differently in the two readers: the buffer reader keeps the datasets before the damage, while
 * the stream reader throws and leaves the list empty.
 */
#include "imaging/io/metadata/ieiptc.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Dataset {
    int32_t record, dataset;
    std::string data;
    bool operator==(const Dataset&) const = default;
};

// Flattens the list in index order, so that one comparison covers count, order, numbers and data.
std::vector<Dataset> Datasets(const TIEIPTCInfoList& list) {
    std::vector<Dataset> items;
    for (int32_t i = 0; i < list.Count(); ++i) items.push_back({list.RecordNumber(i), list.DataSet(i), list.Strings(i)});
    return items;
}

// The explicit length keeps the embedded zeros: 14 bytes of signature, 4 of 8BIM, 2 of resource
// number and 2 zeros make 22. A four-byte size follows, so datasets start at offset 26.
const std::string kHeader = std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0", 22);

} // namespace

TEST(TIEIPTCInfoList, StandardBufferLayout) {
    TIEIPTCInfoList empty;
    EXPECT_TRUE(empty.SaveToStandardBuffer(true).empty());
    EXPECT_TRUE(empty.SaveToStandardBuffer(false).empty());

    TIEIPTCInfoList version;
    // The stored value 4 reaches neither form: the resource leaves 2:0 out and has size 0, and the
    // bare form opens with its own 2:0 holding 2. Those 7 bytes get a zero to make the length
    // even.
    version.AddStringItem(2, 0, std::string("\0\x04", 2));
    version.AddStringItem(2, 5, "");  // empty datasets are not written
    EXPECT_EQ(version.SaveToStandardBuffer(true), B(kHeader + std::string(4, '\0')));
    EXPECT_EQ(version.SaveToStandardBuffer(false), (Bytes{0x1C, 2, 0, 0, 2, 0, 2, 0}));

    TIEIPTCInfoList list;
    list.AddStringItem(2, 5, "Title");
    list.AddStringItem(0x102, 0x178, "ab");  // numbers are written by their low byte
    // Two 5-byte headers plus 5 and 2 bytes of data make 17, the 0x11 of the size field. The
    // literal is split before "ab" because the hex escape would take those letters as digits.
    const std::string datasets = std::string("\x1C\x02\x05\0\x05Title\x1C\x02\x78\0\x02" "ab", 17);
    EXPECT_EQ(list.SaveToStandardBuffer(true), B(kHeader + std::string("\0\0\0\x11", 4) + datasets + '\0'))
        << "the size field counts the datasets; the pad byte is not counted";
    EXPECT_EQ(list.SaveToStandardBuffer(false), B(std::string("\x1C\x02\0\0\x02\0\x02", 7) + datasets));
}

TEST(TIEIPTCInfoList, LongDatasetsTakeTheExtendedLengthAndReadBack) {
    // 7158 bytes make a resource size of 0x1C05, whose 0x1C byte is no dataset.
    for (const size_t length : {size_t{7158}, size_t{32767}, size_t{32768}, size_t{100000}}) {
        SCOPED_TRACE(length);
        TIEIPTCInfoList list;
        std::string data(length, 'q');
        // A distinct last byte exposes a length that is one short.
        data[length - 1] = 'z';
        list.AddStringItem(2, 202, data);
        list.AddStringItem(2, 5, "after");
        for (const bool header : {true, false}) {
            const Bytes buffer = list.SaveToStandardBuffer(header);
            const size_t at = header ? 26 : 7;
            // Offset 3 of a dataset is the high byte of a 16-bit length, 0x7F for 32767. From
            // 32768 on it is 0x80 and the next byte 0x04, announcing a four-byte length.
            EXPECT_EQ(buffer[at + 3], length <= 32767 ? length >> 8 : 0x80);
            if (length > 32767) {
                EXPECT_EQ(buffer[at + 4], 0x04);
            }
            TIEIPTCInfoList back;
            back.SetUserChanged(true);
            EXPECT_TRUE(back.LoadFromStandardBuffer(buffer.data(), static_cast<int64_t>(buffer.size())));
            EXPECT_FALSE(back.UserChanged());
            std::vector<Dataset> expected = {{2, 202, data}, {2, 5, "after"}};
            if (!header) expected.insert(expected.begin(), Dataset{2, 0, std::string("\0\x02", 2)});
            EXPECT_EQ(Datasets(back), expected);
        }
    }
}

TEST(TIEIPTCInfoList, ReadingStopsAtTheFirstInconsistency) {
    struct Case {
        const char* name;
        std::string buffer;
        bool result;
        std::vector<Dataset> expected;
    };
    const std::string one = std::string("\x1C\x02\x05\0\x02" "ab", 7);
    // The result tells whether IPTC data was found, not whether it was whole, so damaged tails
    // still give true. 0xFFFFFFFE is -2 and is read by its magnitude, which yields "ab".
    const Case cases[] = {
        {"bare datasets after leading bytes", "xy" + one, true, {{2, 5, "ab"}}},
        {"a size field ending in 0x1C", kHeader + std::string("\0\0\0\x1C", 4) + one, true, {{2, 5, "ab"}}},
        {"Photoshop block without an IPTC resource", std::string("Photoshop 3.0\0" "8BIM\x04\x0C", 20) + one, false, {}},
        {"length past the end drops it and the rest", one + std::string("\x1C\x02\x06\0\x20" "abc", 8) + one, true,
         {{2, 5, "ab"}}},
        {"extended length of -2^31", one + std::string("\x1C\x02\x06\x80\x04\x80\0\0\0" "abc", 12), true, {{2, 5, "ab"}}},
        {"negative extended length within the buffer", std::string("\x1C\x02\x06\x80\x04\xFF\xFF\xFF\xFE" "ab", 11),
         true, {{2, 6, "ab"}}},
        {"extended length header cut short", one + std::string("\x1C\x02\x06\x80\x04\0", 6), true, {{2, 5, "ab"}}},
        {"fewer than six bytes", std::string("\x1C\x02\x05\0\0", 5), false, {}},
        {"no tag marker", "plain text", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEIPTCInfoList list;
        // The old item must vanish even when the load returns false.
        list.AddStringItem(1, 1, "old");
        EXPECT_EQ(list.LoadFromStandardBuffer(c.buffer.data(), static_cast<int64_t>(c.buffer.size())), c.result);
        EXPECT_EQ(Datasets(list), c.expected);
    }
    TIEIPTCInfoList list;
    EXPECT_FALSE(list.LoadFromStandardBuffer(nullptr, 0));
}

TEST(TIEIPTCInfoList, StreamFormRoundTripsAndRefusesWhatTheStreamCannotHold) {
    TIEIPTCInfoList list;
    list.AddStringItem(2, 25, "key");
    list.AddStringItem(2, 26, "");
    platform::TMemoryStream stream;
    list.SaveToStream(stream);
    // 8 bytes up to the item count, 12 per item for record, dataset and length, and 3 for "key"
    // make 35. The empty dataset is kept here, unlike in the standard buffer.
    EXPECT_EQ(stream.Data().size(), 8u + 2 * 12 + 3);

    TIEIPTCInfoList back;
    stream.SetPosition(0);
    back.LoadFromStream(stream);
    EXPECT_TRUE(back.UserChanged());
    EXPECT_EQ(Datasets(back), (std::vector<Dataset>{{2, 25, "key"}, {2, 26, ""}}));

    // Little-endian layout: a zero field, the count, then record, dataset, length and data per
    // item.
    const std::vector<Bytes> bad = {
        {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 'a'},  // data cut short
        {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},                                  // count beyond the stream
        {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0x80},      // negative length
    };
    for (const Bytes& b : bad) {
        platform::TMemoryStream s(b);
        EXPECT_THROW(back.LoadFromStream(s), platform::EReadError);
        EXPECT_EQ(back.Count(), 0);
    }
}
