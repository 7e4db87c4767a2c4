/*
 * Exercises a sorted list of DICOM elements from insertion to storage: order and copies, text and
 * numeric access, deep copying, nested child lists, the stream form and the tag dictionary. Most
 * tests fill a TIEDICOMTags through AddTag or a setter and compare its flattened content or single
 * values with literals. A child list is built first and moved into its parent element, which owns
 * it from then on. The setters take no representation from the caller, so their expected results
 * rest on the dictionary that the last but one test checks directly.
 */
#include "imaging/io/metadata/iedicomtags.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace imaging;

namespace {

// Flattens the top level only: children are not visited, so a sequence shows as "0008,1140=" with
// nothing after the sign. Values go through GetTagString, so a zero padding byte does not appear
// here. A key takes ten characters and a terminator, which fits the 16 bytes.
std::vector<std::string> Listing(const TIEDICOMTags& Tags) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Tags.Count(); ++i) {
        const TIEDICOMTag* t = Tags.GetTag(i);
        char key[16];
        std::snprintf(key, sizeof key, "%04X,%04X=", unsigned(t->Group), unsigned(t->Element));
        out.push_back(key + Tags.GetTagString(i));
    }
    return out;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace

// AddTag returns the index at which the element landed, so the expected numbers trace the order
// step by step.
TEST(DICOMTags, KeepsElementsSortedAndPutsACopyRightAfterTheFirst) {
    TIEDICOMTags tags;
    EXPECT_EQ(tags.AddTag(0x0010, 0x0010, "PN", Bytes("first")), 0);
    EXPECT_EQ(tags.AddTag(0x0008, 0x0020, "DA", Bytes("20260101")), 0);
    EXPECT_EQ(tags.AddTag(0x0010, 0x0010, "PN", Bytes("second")), 2);
    // As a signed 16-bit number 0xFFFE would be -2 and sort to the front; index 3 shows that it
    // goes last.
    EXPECT_EQ(tags.AddTag(0xFFFE, 0xE000, "!!", {}), 3);  // compared as unsigned numbers
    EXPECT_EQ(tags.AddTag(0x0008, 0x0016, "UI", Bytes("1.2")), 0);
    // "first" has moved to index 2 by now, so the new copy takes 3 and pushes "second" to 4. Later
    // copies therefore stand newest first behind the original.
    EXPECT_EQ(tags.AddTag(0x0010, 0x0010, "PN", Bytes("third")), 3);
    EXPECT_EQ(Listing(tags), (std::vector<std::string>{"0008,0016=1.2", "0008,0020=20260101", "0010,0010=first",
                                                       "0010,0010=third", "0010,0010=second", "FFFE,E000="}));
    EXPECT_EQ(tags.IndexOf(0x0010, 0x0010), 2);
    EXPECT_EQ(tags.IndexOf(0x0010, 0x0011), -1);
    EXPECT_EQ(tags.GetTag(6), nullptr);
    EXPECT_EQ(tags.GetTag(-1), nullptr);
    EXPECT_EQ(tags.GetTagString(0x7FE0, 0x0010), "");

    // With true the call removes all three copies, which brings six elements down to three.
    tags.DeleteTag(0x0010, 0x0010, true);
    tags.DeleteTag(99);  // ignored
    EXPECT_EQ(tags.IndexOf(0x0010, 0x0010), -1);
    EXPECT_EQ(tags.Count(), 3);
}

TEST(DICOMTags, SetTagStringReplacesEveryCopyAndPadsToEvenLength) {
    TIEDICOMTags tags;
    tags.AddTag(0x0002, 0x0010, "UI", Bytes("old"));
    tags.AddTag(0x0002, 0x0010, "UI", Bytes("older"));
    tags.AddTag(0x0002, 0x0012, "UI", Bytes("next"));
    // One call leaves a single element where two copies stood. Five characters and the zero make
    // six bytes, and the text getter stops at the zero, so the listing shows no padding.
    tags.SetTagString(0x0002, 0x0010, "1.2.3");  // a UID: padded with a zero byte
    EXPECT_EQ(Listing(tags), (std::vector<std::string>{"0002,0010=1.2.3", "0002,0012=next"}));
    EXPECT_EQ(tags.GetTag(0x0002, 0x0010)->Data, (std::vector<uint8_t>{'1', '.', '2', '.', '3', 0}));

    tags.SetTagString(0x0009, 0x1001, "abc");  // unknown to the dictionary: code string, blank padding
    const TIEDICOMTag* t = tags.GetTag(0x0009, 0x1001);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->DataType, 2), "CS");
    // Unlike the zero byte of a UID, the blank is part of the text that comes back.
    EXPECT_EQ(tags.GetTagString(0x0009, 0x1001), "abc ");
}

TEST(DICOMTags, BinaryValuesReadAsDecimalText) {
    TIEDICOMTags tags;
    float f = 1.5f;
    std::vector<uint8_t> fl(4);
    // The float keeps the host's byte order, while the integer cases spell their bytes low byte
    // first: 0x00 0x02 is 0x0200, or 512.
    std::memcpy(fl.data(), &f, 4);
    struct Case {
        uint16_t element;
        const char* vr;
        std::vector<uint8_t> data;
        const char* text;
    };
    const Case cases[] = {
        {1, "US", {0x00, 0x02, 0x05, 0x00}, "512"},  // the first value only
        {2, "SS", {0xFB, 0xFF}, "-5"},
        {3, "UL", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        {4, "SL", {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {5, "FL", fl, "1.500000"},
        {6, "xs", {0x07}, "7"},  // shorter than four bytes: no read past the value
        {7, "IS", {'2', '5', 0, 'x'}, "25"},  // text up to the first zero
    };
    for (const Case& c : cases) tags.AddTag(0x0011, c.element, c.vr, c.data);
    for (const Case& c : cases) EXPECT_EQ(tags.GetTagString(0x0011, c.element), c.text) << c.vr;
}

TEST(DICOMTags, AssignIsADeepCopy) {
    auto childs = std::make_unique<TIEDICOMTags>();
    childs->AddTag(0x0008, 0x1150, "UI", Bytes("1.2.3."));
    TIEDICOMTags source;
    source.AddTag(0x0008, 0x1140, "SQ", {}, std::move(childs));
    source.AddTag(0x0010, 0x0010, "PN", Bytes("Doe "));
    TIEDICOMTags target;
    target.AddTag(0x0020, 0x0020, "CS", Bytes("L "));
    target.Assign(source);
    // Emptying the source frees its child list, so a target that had merely shared the pointer
    // would fail the checks below. The target's earlier element 0020,0020 is gone too: Assign
    // replaces, it does not merge.
    source.Clear();
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"0008,1140=", "0010,0010=Doe "}));
    const TIEDICOMTag* seq = target.GetTag(0);
    ASSERT_NE(seq->Childs, nullptr);
    EXPECT_EQ(seq->Childs->GetTagString(0x0008, 0x1150), "1.2.3.");
}

// SetTagNumeric takes the type from the dictionary and converts to it; a tag with a text
// representation, such as the UID 0002,0010, raises an exception.
TEST(DICOMTags, NumbersByRepresentationAndShortValuesGiveTheDefault) {
    TIEDICOMTags tags;
    tags.SetTagNumeric(0x0028, 0x0010, 512.9);  // US: truncated
    tags.SetTagNumeric(0x0028, 0x1101, -3);     // xs: SS for a negative value
    tags.SetTagNumeric(0x7777, 0x0010, 2.5);    // unknown: FD
    EXPECT_EQ(tags.GetTagNumeric(0x0028, 0x0010, -1), 512);
    EXPECT_EQ(tags.GetTagNumeric(0x0028, 0x1101, 0), -3);
    EXPECT_EQ(tags.GetTag(0x0028, 0x1101)->DataType[0], 'S');
    EXPECT_EQ(tags.GetTagNumeric(0x7777, 0x0010, 0), 2.5);
    EXPECT_EQ(tags.GetTagNumeric(0x0028, 0x0004, 7), 7);  // absent
    EXPECT_THROW(tags.SetTagNumeric(0x0002, 0x0010, 1), platform::Exception);
    // values shorter than their type: the default, never a read past the value
    for (const char* vr : {"FD", "FL", "UL", "SL", "US", "AT", "xs"}) {
        // One byte is too short for every type listed. That includes "xs", although the text
        // getter reads a single "xs" byte as a number.
        TIEDICOMTags shortOnes;
        shortOnes.AddTag(0x0009, 0x0001, vr, {1});
        EXPECT_EQ(shortOnes.GetTagNumeric(0x0009, 0x0001, -5), -5) << vr;
    }
    const uint8_t bytes[] = {1, 2, 3};
    tags.SetTagByteBuffer(0x0009, 0x0010, bytes, 3);
    // Three bytes are stored as four, since values are kept at even length.
    EXPECT_EQ(tags.GetTag(0x0009, 0x0010)->Data.size(), 4u);
    // The dictionary gives this tag as US, and a raw byte buffer is refused for it.
    EXPECT_THROW(tags.SetTagByteBuffer(0x0028, 0x0010, bytes, 3), platform::Exception);
}

TEST(DICOMTags, NestedSearchAndGroupDeletion) {
    TIEDICOMTags tags;
    auto inner = std::make_unique<TIEDICOMTags>();
    inner->AddTag(0x0010, 0x0020, "LO", Bytes("ID"));
    tags.AddTag(0x0008, 0x1115, "SQ", {}, std::move(inner));
    tags.AddTag(0x0010, 0x0010, "PN", Bytes("Doe "));
    int32_t index = -1;
    // The result is the list that holds the match, here the child list, and index counts within
    // that list, not within the outer one. A failed search gives null and sets index back to -1.
    const TIEDICOMTags* at = tags.FindNestedTag(0x0010, 0x0020, index);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at, tags.GetTagChilds(0x0008, 0x1115));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(tags.FindNestedTag(0x0011, 0x0001, index), nullptr);
    EXPECT_EQ(index, -1);
    tags.DeleteGroup(0x0010);
    EXPECT_EQ(tags.Count(), 1);
}

// The stream form keeps values and child lists; broken streams stop with false, never reading past
// the data or nesting without end.
TEST(DICOMTags, StreamFormRoundTripAndBrokenStreams) {
    TIEDICOMTags tags;
    auto inner = std::make_unique<TIEDICOMTags>();
    inner->AddTag(0x0010, 0x0020, "LO", Bytes("ID"));
    tags.AddTag(0x0008, 0x1115, "SQ", {}, std::move(inner));
    tags.SetTagString(0x0010, 0x0010, "Doe^Jane");
    platform::TMemoryStream s;
    tags.SaveToStream(s);
    // Saving leaves the position behind the written data, and loading reads from the current
    // position.
    s.SetPosition(0);
    TIEDICOMTags back;
    ASSERT_TRUE(back.LoadFromStream(s));
    EXPECT_EQ(Listing(back), Listing(tags));
    ASSERT_NE(back.GetTagChilds(0x0008, 0x1115), nullptr);
    EXPECT_EQ(back.GetTagChilds(0x0008, 0x1115)->GetTagString(0x0010, 0x0020), "ID");

    const std::vector<uint8_t> whole = s.Data();
    // Cuts the stream at every length short of the whole; each prefix must be refused. The one
    // exception is a lone zero byte, which counts as a complete stream.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        platform::TMemoryStream part(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        TIEDICOMTags t;
        EXPECT_EQ(t.LoadFromStream(part), cut == 1 && whole[0] == 0) << cut;
    }
    // Read low byte first, the four bytes after the 2 give 0x7FFFFFFF, or 2147483647 elements,
    // with no data behind them.
    std::vector<uint8_t> huge = {2, 0xFF, 0xFF, 0xFF, 0x7F};  // a count no stream of this size holds
    platform::TMemoryStream h(huge);
    TIEDICOMTags t;
    EXPECT_FALSE(t.LoadFromStream(h));
    std::vector<uint8_t> deep;
    // Each round adds 26 bytes: a list header with a count of one, 20 zero bytes and a closing 1
    // that leads into the next level. A reader that recursed without a limit would go 1000 levels
    // deep.
    for (int i = 0; i < 1000; ++i) {
        deep.insert(deep.end(), {2, 1, 0, 0, 0});
        deep.insert(deep.end(), 20, 0);
        deep.push_back(1);
    }
    platform::TMemoryStream d(deep);
    TIEDICOMTags nested;
    EXPECT_FALSE(nested.LoadFromStream(d));
}

TEST(DICOMTags, DictionaryGivesRepresentationsAndNames) {
    const std::vector<std::tuple<uint16_t, uint16_t, std::string, std::string>> cases = {
        {0x0028, 0x0010, "US", "Rows"},
        {0x7FE0, 0x0010, "xs", "Pixel Data"},  // OB or OW
        {0xFFFE, 0xE0DD, "!!", "Sequence Delimitation Item"},
        {0x0008, 0x0016, "UI", "SOP Class UID"},
        {0x0009, 0x0010, "", ""},  // private
    };
    for (const auto& [g, e, vr, name] : cases) {
        EXPECT_EQ(IEDICOMDictionaryVR(g, e), vr);
        EXPECT_EQ(IEDICOMTagDescription(g, e), name);
    }
    TIEDICOMTags tags;
    tags.SetTagString(0x0010, 0x0010, "Doe");
    EXPECT_EQ(tags.GetTagDescription(0), "Patient Name");
    EXPECT_EQ(tags.GetTagDescription(5), "");
}

// Adding a file's elements at once places them exactly as adding them one by one does.
TEST(DICOMTags, AddingManyAtOnceMatchesAddingOneByOne) {
    TIEDICOMTags one, many;
    std::vector<std::unique_ptr<TIEDICOMTag>> batch;
    uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Groups run from 0 to 15 and elements from 0 to 3, so 300 additions share at most 64 keys
        // and copies are certain. The fixed seed and wrapping unsigned arithmetic repeat the same
        // sequence on every run.
        const auto g = static_cast<uint16_t>(seed >> 28), e = static_cast<uint16_t>((seed >> 20) & 3);
        // The text is the arrival number, which makes the order among copies visible in the
        // listing.
        const std::string text = std::to_string(i);
        one.AddTag(g, e, "LO", Bytes(text));
        auto t = std::make_unique<TIEDICOMTag>();
        t->Group = g, t->Element = e, t->Data = Bytes(text);
        std::memcpy(t->DataType, "LO", 2);
        batch.push_back(std::move(t));
    }
    many.AddTags(std::move(batch));
    EXPECT_EQ(Listing(many), Listing(one));
}
