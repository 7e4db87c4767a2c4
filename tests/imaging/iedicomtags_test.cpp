#include "imaging/io/metadata/iedicomtags.h"

#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace imaging;

namespace {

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

TEST(DICOMTags, KeepsElementsSortedAndPutsACopyRightAfterTheFirst) {
    TIEDICOMTags tags;
    EXPECT_EQ(tags.AddTag(0x0010, 0x0010, "PN", Bytes("first")), 0);
    EXPECT_EQ(tags.AddTag(0x0008, 0x0020, "DA", Bytes("20260101")), 0);
    EXPECT_EQ(tags.AddTag(0x0010, 0x0010, "PN", Bytes("second")), 2);
    EXPECT_EQ(tags.AddTag(0xFFFE, 0xE000, "!!", {}), 3);  // compared as unsigned numbers
    EXPECT_EQ(tags.AddTag(0x0008, 0x0016, "UI", Bytes("1.2")), 0);
    EXPECT_EQ(tags.AddTag(0x0010, 0x0010, "PN", Bytes("third")), 3);
    EXPECT_EQ(Listing(tags), (std::vector<std::string>{"0008,0016=1.2", "0008,0020=20260101", "0010,0010=first",
                                                       "0010,0010=third", "0010,0010=second", "FFFE,E000="}));
    EXPECT_EQ(tags.IndexOf(0x0010, 0x0010), 2);
    EXPECT_EQ(tags.IndexOf(0x0010, 0x0011), -1);
    EXPECT_EQ(tags.GetTag(6), nullptr);
    EXPECT_EQ(tags.GetTag(-1), nullptr);
    EXPECT_EQ(tags.GetTagString(0x7FE0, 0x0010), "");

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
    tags.SetTagString(0x0002, 0x0010, "1.2.3");  // a UID: padded with a zero byte
    EXPECT_EQ(Listing(tags), (std::vector<std::string>{"0002,0010=1.2.3", "0002,0012=next"}));
    EXPECT_EQ(tags.GetTag(0x0002, 0x0010)->Data, (std::vector<uint8_t>{'1', '.', '2', '.', '3', 0}));

    tags.SetTagString(0x0009, 0x1001, "abc");  // unknown to the dictionary: code string, blank padding
    const TIEDICOMTag* t = tags.GetTag(0x0009, 0x1001);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->DataType, 2), "CS");
    EXPECT_EQ(tags.GetTagString(0x0009, 0x1001), "abc ");
}

TEST(DICOMTags, BinaryValuesReadAsDecimalText) {
    TIEDICOMTags tags;
    float f = 1.5f;
    std::vector<uint8_t> fl(4);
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
    source.Clear();
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"0008,1140=", "0010,0010=Doe "}));
    const TIEDICOMTag* seq = target.GetTag(0);
    ASSERT_NE(seq->Childs, nullptr);
    EXPECT_EQ(seq->Childs->GetTagString(0x0008, 0x1150), "1.2.3.");
}
