/*
 * Checks how metadata blocks, their streams and tag values behave at the edges of what they
 * accept. Block recognition is driven by tables of byte sequences: a small subclass switches the
 * container identifier on or off, so the same bytes can be judged with and without it. ByteBuilder
 * puts together the longer fixtures in a chosen byte order, and the block copies them into its own
 * stream. The later tests need no container and cover refused writes, copying from a stream,
 * comparison of missing values, parsing from text and widening between value types.
 */
#include "metadata/exceptions.h"
#include "metadata/metadatablock.h"
#include "metadata/tagvalues.h"

#include "metadata/bytebuilder.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

using namespace metadata;
using metadata::testing::ByteBuilder;
using metadata::testing::BytesOf;
using platform::TMemoryStream;

namespace {

// A block whose container identifier can be switched on for the tests.
class TTestBlock : public TMetadataBlock {
public:
    // The bytes are written into the block's own stream, which leaves the position at their end,
    // so it is put back to the start for the checks that read them.
    TTestBlock(const std::vector<uint8_t>& bytes, bool hasID) : fHasID(hasID) {
        fData.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        fData.SetPosition(0);
    }

protected:
    // One flag answers for all three kinds, so a marked block claims to be Exif, IPTC and XMP at
    // once and only its content can decide between them.
    bool HasExifBlockID() override { return fHasID; }
    bool HasIPTCBlockID() override { return fHasID; }
    bool HasXMPBlockID() override { return fHasID; }

private:
    bool fHasID;
};

// Puts the Exif header in front of the tail, so a TIFF structure given as the tail starts directly
// behind it.
std::vector<uint8_t> WithExifHeader(std::vector<uint8_t> tail) {
    std::vector<uint8_t> bytes(kExifHeader.begin(), kExifHeader.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// The builder converts to a vector on return, which copies its bytes before the temporary builder
// is destroyed.
std::vector<uint8_t> AfterXMPHeader(std::string_view packet) {
    return ByteBuilder().Append(BytesOf(kXMPHeader)).Text(packet);
}

} // namespace

TEST(MetadataBlock, TellsExifAndXMPDataApart) {
    const std::vector<uint8_t> xmpHeader(kXMPHeader.begin(), kXMPHeader.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool exif, xmp;
    };
    // A TIFF header takes 8 bytes: two for the byte order, two for the magic number 42 and four
    // for the first offset, so 7 bytes are refused with or without the Exif header. A packet start
    // of 15 characters is enough behind the namespace, while 19 bare bytes are not. Literals with
    // a zero byte inside are given an explicit length, since a view made from a plain pointer
    // would end at that zero: the extension namespace has 34 characters and its zero makes 35.
    const Case cases[] = {
        {"7 bytes of TIFF header", {'M', 'M', 0, 42, 0, 0, 0}, false, false},
        {"bare big-endian TIFF", {'M', 'M', 0, 42, 0, 0, 0, 8}, true, false},
        {"bare TIFF, II with 00 2A", {'I', 'I', 0, 42, 0, 0, 0, 8}, true, false},
        {"Exif header and TIFF", WithExifHeader({'M', 'M', 0, 42, 0, 0, 0, 8}), true, false},
        // no tag can follow: the block is some other block, kept as it is
        {"Exif header, TIFF header cut in the first offset", WithExifHeader({'M', 'M', 0, 42, 0, 0, 0}), false, false},
        {"Exif header, short TIFF", WithExifHeader({'I', 'I'}), false, false},
        {"wrong magic", {'I', 'I', 43, 0, 8, 0, 0, 0}, false, false},
        {"packet", BytesOf("<?xpacket begin='' id='x'?>"), false, true},
        {"packet behind the namespace", ByteBuilder().Append(xmpHeader).Text("<?xpacket begin").Data(), false, true},
        {"namespace and a short tail", ByteBuilder().Append(xmpHeader).Text("<?xpacket").Data(), false, false},
        {"19 bytes of packet", BytesOf("<?xpacket begin=123"), false, false},
        // Phone cameras leave the wrapper out; a TIFF tag or resource may hold the bare element too.
        {"x:xmpmeta behind the namespace", AfterXMPHeader("<x:xmpmeta xmlns:x='adobe:ns:meta/'>"), false, true},
        {"bare x:xmpmeta", BytesOf("<x:xmpmeta xmlns:x='adobe:ns:meta/'>"), false, true},
        {"x:xapmeta", AfterXMPHeader("<x:xapmeta\nxmlns:x='adobe:ns:meta/'>"), false, true},
        {"rdf:RDF", AfterXMPHeader("<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"), false, true},
        {"x:xmpmeta without attributes", AfterXMPHeader("<x:xmpmeta>\n<rdf:RDF/>"), false, true},
        {"byte-order mark", AfterXMPHeader("\xEF\xBB\xBF<x:xmpmeta xmlns:x='adobe:ns:meta/'>"), false, true},
        {"blanks", AfterXMPHeader(" \r\n\t<x:xmpmeta xmlns:x='adobe:ns:meta/'>"), false, true},
        {"mark and blanks beyond a read window",
         AfterXMPHeader("\xEF\xBB\xBF" + std::string(1000, ' ') + "<rdf:RDF/>"), false, true},
        {"blanks only", AfterXMPHeader(std::string(1000, ' ')), false, false},
        {"longer element name", AfterXMPHeader("<x:xmpmetadata xmlns:x='adobe:ns:meta/'>"), false, false},
        {"other prefix", AfterXMPHeader("<y:xmpmeta xmlns:y='adobe:ns:meta/'>"), false, false},
        {"RDF with another name", AfterXMPHeader("<rdf:RDFa xmlns:rdf='http://example.com/'>"), false, false},
        {"declaration first", AfterXMPHeader("<?xml version='1.0'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"), false,
         false},
        {"other XML", AfterXMPHeader("<html xmlns='http://www.w3.org/1999/xhtml'><body>"), false, false},
        {"text before the element", AfterXMPHeader("x <x:xmpmeta xmlns:x='adobe:ns:meta/'>"), false, false},
        {"two marks", AfterXMPHeader("\xEF\xBB\xBF\xEF\xBB\xBF<x:xmpmeta xmlns:x='adobe:ns:meta/'>"), false,
         false},
        // UTF-16 and UTF-32 text, told by a byte-order mark or the zero bytes beside the first characters.
        {"UTF-16 big-endian packet", ByteBuilder().Append(xmpHeader).Wide(U"<?xpacket begin", 2).Data(), false, true},
        {"UTF-16 little-endian mark and element",
         ByteBuilder(TEndianness::SmallEndian).Wide(U"\uFEFF<x:xmpmeta xmlns:x='adobe:ns:meta/'>", 2).Data(), false, true},
        {"UTF-32 big-endian mark, blanks and RDF",
         ByteBuilder().Append(xmpHeader).Wide(U"\uFEFF \n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>", 4).Data(),
         false, true},
        {"UTF-32 little-endian packet",
         ByteBuilder(TEndianness::SmallEndian).Append(xmpHeader).Wide(U"<?xpacket begin", 4).Data(), false, true},
        {"UTF-16 other XML", ByteBuilder().Append(xmpHeader).Wide(U"<html xmlns='http://www.w3.org/1999/xhtml'>", 2).Data(),
         false, false},
        {"zero byte before a UTF-8 packet", AfterXMPHeader(std::string_view("\0<?xpacket begin=''", 20)), false, false},
        {"namespace without its zero byte",
         BytesOf("http://ns.adobe.com/xap/1.0/<x:xmpmeta xmlns:x='adobe:ns:meta/'>"), false, false},
        {"extended packet part",
         ByteBuilder().Text(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35)).Text(std::string(32, 'A'))
             .Long(100).Long(0).Text("<x:xmpmeta xmlns:x='adobe:ns:meta/'>").Data(), false, false},
    };
    for (const Case& c : cases) {
        // Both blocks hold the same bytes. Passing true asks for the identifier as well as the
        // content, so the unmarked block must fail there even when its content is right; passing
        // false leaves the decision to the content.
        TTestBlock withID(c.data, true), withoutID(c.data, false);
        EXPECT_EQ(withID.IsExifBlock(true), c.exif) << c.name;
        EXPECT_EQ(withID.IsXMPBlock(true), c.xmp) << c.name;
        EXPECT_EQ(withoutID.IsExifBlock(false), c.exif) << c.name;
        EXPECT_EQ(withoutID.IsXMPBlock(false), c.xmp) << c.name;
        EXPECT_FALSE(withoutID.IsExifBlock(true)) << c.name;
        EXPECT_FALSE(withoutID.IsXMPBlock(true)) << c.name;
    }
}

TEST(MetadataBlock, ReadsIPTCDataSetHeaders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool valid;
        int32_t size;
        int64_t endPosition;  // without rewinding
    };
    // A header is the marker 0x1C, a record number, a data set number and a two-byte big-endian
    // size. When the size starts with 0x80, the next byte tells how many size bytes follow: 0x80
    // 0x04 and then 0, 1, 0, 0 give 65536, and the header ends at 5 + 4 = 9. Counts of 1, 2 and 4
    // are accepted here and 3 is refused, as are records 0 and 10. The data itself need not be
    // present: "plain size" announces 16 bytes and has none.
    const Case cases[] = {
        {"plain size", {0x1C, 2, 5, 0x00, 0x10}, true, 16, 5},
        {"4 size bytes", {0x1C, 2, 5, 0x80, 0x04, 0, 1, 0, 0}, true, 65536, 9},
        {"2 size bytes", {0x1C, 9, 5, 0x80, 0x02, 0x12, 0x34}, true, 0x1234, 7},
        {"1 size byte", {0x1C, 1, 5, 0x80, 0x01, 0x7F}, true, 0x7F, 6},
        {"3 size bytes", {0x1C, 2, 5, 0x80, 0x03, 0, 0, 1}, false, 0, 0},
        {"size bytes missing", {0x1C, 2, 5, 0x80, 0x04, 0, 0}, false, 0, 0},
        {"size beyond the signed range", {0x1C, 2, 5, 0x80, 0x04, 0x80, 0, 0, 0}, false, 0, 0},
        {"record 0", {0x1C, 0, 5, 0, 1}, false, 0, 0},
        {"record 10", {0x1C, 10, 5, 0, 1}, false, 0, 0},
        {"no tag marker", {0x1D, 2, 5, 0, 1}, false, 0, 0},
        {"too short", {0x1C, 2, 5, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool rewind : {false, true}) {
            TMemoryStream s(c.bytes);
            TIPTCTagInfo info;
            EXPECT_EQ(TryReadIPTCHeader(s, info, rewind), c.valid) << c.name;
            // A refused header must leave the position at 0 even when no rewind was asked for, so
            // that a caller can try another reading of the same bytes.
            EXPECT_EQ(s.GetPosition(), c.valid && !rewind ? c.endPosition : 0) << c.name;
            // The size is compared only for a valid header; what a refused one leaves in the
            // structure is not laid down.
            if (c.valid) {
                EXPECT_EQ(info.DataSize, c.size) << c.name;
            }
        }
    }
    // One complete data set: record 2, number 0, size 2 and the two data bytes 0 and 4.
    TTestBlock iptc({0x1C, 2, 0, 0, 2, 0, 4}, true);
    EXPECT_TRUE(iptc.IsIPTCBlock(true));
    TTestBlock unmarked({0x1C, 2, 0, 0, 2, 0, 4}, false);
    EXPECT_FALSE(unmarked.IsIPTCBlock(true));
    EXPECT_TRUE(unmarked.IsIPTCBlock(false));
}

TEST(MetadataBlock, FrozenAndForeignMemoryStreamsRefuseChanges) {
    TDataStream data;
    data.WriteBuffer("abc", 3);
    // Freezing stops changes only; seeking and reading must go on working.
    data.SetDisableChanges(true);
    data.SetPosition(0);
    char c;
    data.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'a');
    // The message is checked as well as the type, which EXPECT_THROW cannot do. FAIL returns from
    // the test if the write goes through.
    try {
        data.WriteBuffer("x", 1);
        FAIL() << "write accepted";
    } catch (const platform::EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream is read-only");
    }
    EXPECT_THROW(data.SetSize(0), platform::EWriteError);
    EXPECT_THROW(data.Clear(), platform::EWriteError);
    // The refused calls must not have changed the content halfway.
    EXPECT_EQ(data.GetSize(), 3);

    const char memory[] = "0123456789";
    // The array has 11 bytes with its terminator; passing 10 leaves that out, so three bytes back
    // from the end is the "7".
    TUserMemoryStream user(memory, 10);
    user.Seek(-3, platform::TSeekOrigin::soEnd);
    char tail[4] = {};
    // Four bytes are asked for and three are left, so a short count comes back instead of an
    // exception. The fourth byte of the array stays zero and ends the string.
    EXPECT_EQ(user.Read(tail, 4), 3);
    EXPECT_STREQ(tail, "789");
    EXPECT_THROW(user.WriteBuffer("x", 1), platform::EWriteError);
    EXPECT_THROW(user.SetSize(1), platform::EWriteError);
    // The stream stood at 10, beyond the new size of 2, so switching memory has to reset the
    // position too.
    user.ChangeMemory(memory + 5, 2);
    EXPECT_EQ(user.GetPosition(), 0);
    EXPECT_EQ(user.GetSize(), 2);
    EXPECT_EQ(user.Read(tail, 4), 2);
    EXPECT_EQ(tail[0], '5');
}

TEST(MetadataBlock, CopiesItsBytesFromAStream) {
    TMemoryStream source(BytesOf("headerPAYLOADrest"));
    // The block takes its bytes from the current position: 6 skips "header", and 7 bytes bring the
    // source to 13.
    source.SetPosition(6);
    TMetadataBlock block(source, 7);
    EXPECT_EQ(block.Data().Data(), BytesOf("PAYLOAD"));
    EXPECT_EQ(source.GetPosition(), 13);
    // Of the 17 bytes 7 are left here, so a block of 100 must raise an error and not come out
    // short.
    source.SetPosition(10);
    EXPECT_THROW(TMetadataBlock(source, 100), platform::EReadError);
}

TEST(TagValues, MissingValuesCompareOnlyWithMissingValues) {
    // A default-constructed value is missing although it stores 0, so comparisons have to look at
    // the mark as well as the number.
    const TLongIntTagValue missing, zero(0), one(1);
    EXPECT_TRUE(missing == TLongIntTagValue::CreateMissingOrInvalid());
    EXPECT_FALSE(missing == zero);  // same stored value, different mark
    EXPECT_TRUE(missing != zero);
    EXPECT_TRUE(zero < one);
    // A missing and a present value are unordered: both < and <= are false. Code that sorts or
    // negates a comparison cannot take "not less" to mean "greater or equal".
    EXPECT_FALSE(missing < one);
    EXPECT_FALSE(one > missing);
    EXPECT_TRUE(missing <= missing);
    EXPECT_TRUE(missing >= missing);
    EXPECT_FALSE(missing <= one);
    EXPECT_TRUE(one >= zero);
    EXPECT_EQ(static_cast<int32_t>(missing), 0);
    EXPECT_TRUE((-missing).MissingOrInvalid());
    EXPECT_EQ((-one).Value(), -1);
    // The positive counterpart, 2147483648, does not fit in 32 signed bits, so negation is
    // expected to give the same value back.
    EXPECT_EQ((-TLongIntTagValue(INT32_MIN)).Value(), INT32_MIN);

    const TDateTimeTagValue noDate, firstDay(TDateTimeTagValue::kFirstValid), before(-693594.0);
    EXPECT_TRUE(noDate.MissingOrInvalid());
    EXPECT_FALSE(firstDay.MissingOrInvalid());
    EXPECT_TRUE(before.MissingOrInvalid());
    EXPECT_TRUE(before == noDate);  // any invalid value counts as missing
    EXPECT_FALSE(firstDay == noDate);
    EXPECT_TRUE(noDate <= before);
    EXPECT_FALSE(noDate < firstDay);
}

TEST(TagValues, ParseTextWithinTheirRange) {
    struct Case {
        const char* text;
        bool longInt, longWord, word;
    };
    // The rows sit on both sides of the limits: 65535 for a word, 4294967295 for a long word, and
    // 2147483648 as the first number too large for a long int. Empty text and trailing letters
    // make the value missing for all three types, with no partial number kept.
    const Case cases[] = {
        {"0", true, true, true},
        {"65535", true, true, true},
        {"65536", true, true, false},
        {"-1", true, false, false},
        {"2147483648", false, true, false},
        {"4294967295", false, true, false},
        {"4294967296", false, false, false},
        {"12a", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!TLongIntTagValue::CreateFromString(c.text).MissingOrInvalid(), c.longInt) << c.text;
        EXPECT_EQ(!TLongWordTagValue::CreateFromString(c.text).MissingOrInvalid(), c.longWord) << c.text;
        EXPECT_EQ(!TWordTagValue::CreateFromString(c.text).MissingOrInvalid(), c.word) << c.text;
    }
    EXPECT_EQ(TLongWordTagValue::CreateFromString("4294967295").ToString(), "4294967295");
    EXPECT_EQ(TLongWordTagValue().ToString(), "");

    // 2004 is a leap year and 2003 is not, so the same day and month are valid here and missing
    // below.
    const auto date = TDateTimeTagValue::CreateFromString("2004-02-29 13:05:09");
    ASSERT_FALSE(date.MissingOrInvalid());
    EXPECT_EQ(platform::DecodeDate(date).day, 29);
    EXPECT_EQ(platform::DecodeTime(date).second, 9);
    EXPECT_TRUE(TDateTimeTagValue::CreateFromString("2003-02-29").MissingOrInvalid());
    EXPECT_TRUE(TDateTimeTagValue::CreateFromString("yesterday").MissingOrInvalid());
}

TEST(TagValues, AMissingWordWidensToAMissingRecord) {
    const TLongWordTagValue fromMissing = TWordTagValue();
    // 65535 must stay positive; widening it as a signed 16-bit number would give -1.
    const TLongIntTagValue fromValid = TWordTagValue(65535);
    EXPECT_TRUE(fromMissing.MissingOrInvalid());
    EXPECT_EQ(fromValid.Value(), 65535);
    EXPECT_FALSE(fromValid.MissingOrInvalid());
}
