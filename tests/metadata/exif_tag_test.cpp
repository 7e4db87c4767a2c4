// Exif tags and sections: text forms, conversions between types, typed getters and setters, the
// rules that keep a plain section's file structure, and the shared helper routines.
#include "exif_fixture.h"
#include "metadata/exif_data.h"
#include "platform/rtl/converterror.h"
#include "platform/rtl/rangeerror.h"

#include <gtest/gtest.h>

#include <cstring>

namespace metadata {
namespace {

using namespace metadata::testing;

// The result is dereferenced without a test, so the arguments must form a date and time that
// exist.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return *platform::TryEncodeDateTime({y, mo, d}, {h, mi, s, ms});
}

// ---- helpers ----------------------------------------------------------------------------------

TEST(ExifHelpers, AsciiTestStopsBelow128) {
    // 0x7F is 127, the highest value that still passes.
    EXPECT_TRUE(ContainsOnlyASCII("plain text ~\x7F"));
    EXPECT_FALSE(ContainsOnlyASCII("\x80"));             // 128 itself is not ASCII
    EXPECT_FALSE(ContainsOnlyASCII("caf\xC3\xA9"));      // UTF-8 text with an accent
}

TEST(ExifHelpers, ExifDateTimeText) {
    EXPECT_EQ(DateTimeToExifString(At(2013, 5, 6, 7, 8, 9)), "2013:05:06 07:08:09");
    // The value 0 gives blanks over the full width of a date text: 10 for the date, 1 between and
    // 8 for the time make 19.
    EXPECT_EQ(DateTimeToExifString(0), std::string(19, ' '));
    // Five milliseconds need the leading zeros, because the digits are a decimal fraction: a bare
    // "5" would read back as half a second.
    EXPECT_EQ(SubSecsToString(At(2013, 5, 6, 7, 8, 9, 5)), "005");

    // Among the refused texts, February 30 is well formed but not a date, "07:08:0" is one
    // character short of 19, and the last has its colons in place but blanks for digits.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2013:05:06 07:08:09", true},
        {"2013:05:06T07-08-09", true},  // only the date's colons are tested
        {"2013-05-06 07:08:09", false},
        {"2013:02:30 07:08:09", false},
        {"2013:05:06 07:08:0", false},
        {"    :  :     :  :  ", false},
    };
    for (const auto& c : cases) {
        TDateTime v = 0;
        EXPECT_EQ(TryExifStringToDateTime(c.text, v), c.ok) << c.text;
        // The value is compared only after a success, so what a refused text leaves in v is not
        // pinned down here.
        if (c.ok) {
            EXPECT_EQ(v, At(2013, 5, 6, 7, 8, 9)) << c.text;
        }
    }
}

TEST(ExifHelpers, ScaleToFitKeepsTheAspectRatio) {
    // The tighter limit decides the scale: 3000 x 4000 takes the full height of 120 and 3000 * 120
    // / 4000 = 90 across. Smaller pictures are enlarged, 1000 x 10 comes to 1.6 rows and is
    // rounded to 2, and a zero width gives 0 x 0.
    struct Case {
        int w, h, mw, mh, ew, eh;
    } cases[] = {
        {4000, 3000, 160, 120, 160, 120}, {3000, 4000, 160, 120, 90, 120}, {100, 50, 160, 120, 160, 80},
        {200, 100, 160, 120, 160, 80},    {0, 100, 160, 120, 0, 0},        {1000, 10, 160, 120, 160, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleToFit(c.w, c.h, c.mw, c.mh), (TExifSize{c.ew, c.eh})) << c.w << "x" << c.h;
}

TEST(ExifHelpers, CommaTextRoundTrip) {
    const std::vector<std::string> items{"1", "two words", "a,b", "say \"hi\"", ""};
    const std::string text = JoinCommaText(items);
    // Spaces, commas and quotes make an item quoted, with inner quotes doubled. The empty last
    // item shows only as the final comma, so the split must still count a fifth item after it.
    EXPECT_EQ(text, "1,\"two words\",\"a,b\",\"say \"\"hi\"\"\",");
    EXPECT_EQ(SplitCommaText(text), items);
}

TEST(ExifHelpers, GPSNamesAndManagedMainTags) {
    EXPECT_EQ(GetGPSTagXMPName(2), "GPSLatitude");
    EXPECT_EQ(GetGPSTagXMPName(30), "GPSDifferential");
    // Tag 1 is the north or south reference of the latitude; the empty result says it has no XMP
    // name of its own.
    EXPECT_EQ(GetGPSTagXMPName(1), "");
    EXPECT_TRUE(IsExifManagedMainTag(271, TTiffDataType::tdAscii));
    EXPECT_TRUE(IsExifManagedMainTag(40091, TTiffDataType::tdByte));
    // The type counts as well as the number: 40091 is managed as bytes, but the same tag holding
    // words is not.
    EXPECT_FALSE(IsExifManagedMainTag(40091, TTiffDataType::tdWord));
    EXPECT_FALSE(IsExifManagedMainTag(256, TTiffDataType::tdLongWord));
}

// ---- tags -------------------------------------------------------------------------------------

TEST(ExifTag, TextOfNumbersAndBack) {
    TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
    TExifTag* tag = section.AddOrUpdate(100, TTiffDataType::tdWord, 2);
    section.SetWordValue(100, 0, 1);
    section.SetWordValue(100, 1, 2);
    EXPECT_EQ(tag->AsString(), "1,2");

    // The element count follows the text, so three values replace the two stored before.
    tag->SetAsString("7,8,9");
    EXPECT_EQ(tag->ElementCount(), 3);
    EXPECT_EQ(tag->ReadWord(2, 0), 9);
    EXPECT_EQ(tag->GetElementAsString(1), "8");
    // Three elements have the indexes 0 to 2, so 3 is the first one outside.
    EXPECT_THROW(tag->GetElementAsString(3), platform::EListError);

    // a failed conversion leaves the value alone
    EXPECT_THROW(tag->SetAsString("1,70000"), platform::ERangeError);
    // The leading 1 converts in both refused texts, so a setter that stored values as it went
    // would have changed the first element by the time the text is checked below.
    EXPECT_THROW(tag->SetAsString("1,x"), platform::EConvertError);
    EXPECT_EQ(tag->AsString(), "7,8,9");

    TExifTag* fraction = section.AddOrUpdate(101, TTiffDataType::tdLongWordFraction, 0);
    fraction->SetAsString("1/3, 72");
    EXPECT_EQ(fraction->ElementCount(), 2);
    // A number without a slash becomes a fraction over 1, so "72" is stored as 72/1.
    EXPECT_EQ(fraction->ReadFraction(1, {}), TTiffLongWordFraction(72, 1));
    EXPECT_EQ(fraction->AsString(), "1/3, 72");  // the text given is kept as the text form
    fraction->SetElementCount(1);
    // Changing the count has to drop the kept text and build it anew from the values, or the
    // removed 72 would still show.
    EXPECT_EQ(fraction->AsString(), "1/3");

    TExifTag* raw = section.AddOrUpdate(102, TTiffDataType::tdUndefined, 0);
    raw->SetAsString("00ff1A");
    // Each pair of hex digits is one byte, and both letter cases are read.
    EXPECT_EQ(raw->Bytes(), (std::vector<uint8_t>{0x00, 0xFF, 0x1A}));
    raw->SetElementCount(2);
    // The text rebuilt from the bytes uses upper case, whatever case was set.
    EXPECT_EQ(raw->AsString(), "00FF");
}

TEST(ExifTag, TypeChangeKeepsTheLowBytesOfEachValue) {
    TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
    // Writing index 1 of a tag that does not exist yet creates it with two elements; index 0 is
    // filled in afterwards.
    section.SetLongWordValue(5, 1, 0x12345678);
    TExifTag* tag = section.SetLongWordValue(5, 0, 0x0001FFFF);
    // The conversion goes value by value and neither clamps nor refuses: 0x0001FFFF becomes 0xFFFF
    // and 0x12345678 becomes 0x5678. Reading the same 8 bytes as words would give four elements
    // instead of two.
    tag->SetDataType(TTiffDataType::tdWord);
    EXPECT_EQ(tag->ElementCount(), 2);
    EXPECT_EQ(tag->ReadWord(0, 0), 0xFFFF);
    EXPECT_EQ(tag->ReadWord(1, 0), 0x5678);
    tag->SetElementCount(3);  // grown values are zero
    // The 9 passed here differs from the expected 0, so a result that merely echoed the argument
    // would fail.
    EXPECT_EQ(tag->ReadWord(2, 9), 0);
}

TEST(ExifTag, WindowsStringsEndWithTwoZeroBytes) {
    TExifData exif;
    auto& general = exif[TExifSectionKind::esGeneral];
    general.SetWindowsStringValue(40091, "Käse");
    TExifTag* tag = general.Find(40091);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->DataType(), TTiffDataType::tdByte);
    // Four characters at two bytes each, plus the two zero bytes, make 10. The count is in bytes
    // because the tag has the byte type.
    EXPECT_EQ(tag->ElementCount(), 10);
    EXPECT_EQ(exif.Title(), "Käse");

    // the text setter of a Windows string tag writes the same form
    tag->SetAsString("ab");
    // Each character is stored low byte first.
    EXPECT_EQ(tag->Bytes(), (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0}));
    EXPECT_EQ(tag->AsString(), "ab");
    EXPECT_EQ(exif.Title(), "ab");
}

TEST(ExifTag, AsciiTextRefusesNonAsciiWhenEnforced) {
    TExifData exif;
    auto& general = exif[TExifSectionKind::esGeneral];
    general.SetStringValue(271, "Maker");
    EXPECT_THROW(general.SetStringValue(271, "Mäker"), ENotOnlyASCIIError);
    // The tag's own text setter must apply the same rule as the section's, or the check could be
    // bypassed by going through Find.
    EXPECT_THROW(general.Find(271)->SetAsString("Mäker"), ENotOnlyASCIIError);
    EXPECT_EQ(exif.CameraMake(), "Maker");
    // The switch belongs to the whole TExifData but governs writes made through its sections: the
    // call that threw above now stores the text.
    exif.SetEnforceASCII(false);
    general.SetStringValue(271, "Mäker");
    EXPECT_EQ(exif.CameraMake(), "Mäker");
}

TEST(ExifTag, PaddingTag) {
    TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
    TExifTag* tag = section.Add(10, TTiffDataType::tdByte, 1);
    tag->SetAsPadding(20);
    EXPECT_TRUE(tag->IsPadding());
    // Turning a tag into padding also changes its number, so it can no longer be found as tag 10.
    EXPECT_EQ(tag->ID(), kPaddingTagID);
    EXPECT_TRUE(section.RemovePaddingTag());
    EXPECT_EQ(section.Count(), 0);

    // Two bytes (the tag's own number) is the least a padding tag holds; less is refused unchanged.
    TExifTag* other = section.Add(10, TTiffDataType::tdByte, 1);
    for (const int32_t size : {1, 0, -5}) EXPECT_THROW(other->SetAsPadding(size), platform::ERangeError);
    EXPECT_EQ(other->ID(), 10);
    EXPECT_EQ(other->ElementCount(), 1);
    other->SetAsPadding(2);
    EXPECT_TRUE(other->IsPadding());
}

// A sub-directory offset's text is the signed form the text setter reads, so it converts back.
TEST(ExifTag, SubDirectoryTextConvertsBack) {
    TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
    TExifTag* tag = section.Add(34665, TTiffDataType::tdSubDirectory, 2);
    // As bits, -2 is 0xFFFFFFFE, which an unsigned text would show as 4294967294, beyond what a
    // signed reader takes. The second value is the largest signed one.
    const int32_t values[2] = {-2, 0x7FFFFFFF};
    tag->UpdateData(values);
    EXPECT_EQ(tag->AsString(), "-2,2147483647");
    EXPECT_EQ(tag->GetElementAsString(0), "-2");
    tag->SetAsString(tag->AsString());
    // Comparing with the native array shows that a tag holds its numbers in the machine's own byte
    // order.
    EXPECT_EQ(std::memcmp(tag->Bytes().data(), values, sizeof values), 0);
}

// ---- sections ---------------------------------------------------------------------------------

TEST(ExifSection, StringGetterTable) {
    // Types are given as raw TIFF numbers, 2 for ASCII and 7 for undefined bytes. The cases with
    // zero bytes give the string_view a length, because without one it would end at the first
    // zero.
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t type;
        bool found;
        std::string text;
    } cases[] = {
        {BytesOf("Canon"), 2, true, "Canon"},                         // no terminator: all letters
        {BytesOf(std::string_view("Canon \0", 7)), 2, true, "Canon "},  // terminator dropped, space kept
        {BytesOf(std::string_view("NIKON\0\0\0", 8)), 2, true, "NIKON"},  // padding after the terminator
        {BytesOf("Canon"), 7, false, ""},                             // not text
        {{}, 2, false, ""},
    };
    for (const auto& c : cases) {
        TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
        // For the case without bytes the count is 0 and data() may be null, so this call must cope
        // with both.
        section.AddOrUpdate(271, static_cast<TTiffDataType>(c.type), static_cast<int32_t>(c.bytes.size()),
                            c.bytes.data());
        std::string text;
        EXPECT_EQ(section.TryGetStringValue(271, text), c.found) << c.text;
        // This also runs for the refused cases, where the text must still be empty.
        EXPECT_EQ(text, c.text);
    }
}

TEST(ExifSection, NumberGettersCheckTypeIndexAndRange) {
    TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
    section.SetWordValue(1, 0, 300);
    section.SetByteValue(2, 0, 7);
    section.SetLongWordValue(3, 0, 70000);
    section.SetFractionValue(4, 0, {3, 2});

    EXPECT_EQ(section.GetWordValue(1, 0), TWordTagValue(300));
    EXPECT_TRUE(section.GetWordValue(1, 1).MissingOrInvalid());   // index outside
    EXPECT_TRUE(section.GetWordValue(3, 0).MissingOrInvalid());   // 32-bit is no word
    EXPECT_EQ(section.GetWordValue(2, 0), TWordTagValue(7));      // a byte widens
    EXPECT_EQ(section.GetLongWordValue(3, 0), TLongWordTagValue(70000));
    // Smaller unsigned types are read as larger ones: a byte serves as a word, and a word as a
    // 32-bit value.
    EXPECT_EQ(section.GetLongWordValue(1, 0), TLongWordTagValue(300));
    EXPECT_EQ(section.GetWordValue(1, 0, 5, 0, 200), 5);          // outside the allowed range
    EXPECT_EQ(section.GetSmallIntValue(1, 0, -1), 300);
    EXPECT_EQ(section.GetFractionValue(4, 0), TTiffLongWordFraction(3, 2));
    // A whole number is not turned into a fraction, so the word 300 does not read as 300/1.
    EXPECT_TRUE(section.GetFractionValue(1, 0).MissingOrInvalid());
    uint8_t b;
    // Values are not narrowed: 300 does not fit a byte, and cutting it to 44 would hide that.
    EXPECT_FALSE(section.TryGetByteValue(1, 0, b));
    EXPECT_TRUE(section.GetLongWordValue(99, 0).MissingOrInvalid());
}

TEST(ExifSection, DateTimeWithSubSeconds) {
    TExifData exif;
    auto& general = exif[TExifSectionKind::esGeneral];
    auto& details = exif[TExifSectionKind::esDetails];
    general.SetStringValue(306, "2013:05:06 07:08:09");
    // The digits are read as a decimal fraction of a second, so "5" means 0.5 s, or 500 ms.
    details.SetStringValue(37520, "5");
    EXPECT_EQ(exif.DateTime(), TDateTimeTagValue(At(2013, 5, 6, 7, 8, 9, 500)));

    // sub-seconds stored without a terminator keep all their digits
    const auto digits = BytesOf("331");
    // AddOrUpdate is given exactly three bytes with no zero at the end. A reader that took the
    // last byte for a terminator would see "33" and give 330 ms.
    details.AddOrUpdate(37520, TTiffDataType::tdAscii, 3, digits.data());
    EXPECT_EQ(exif.DateTime(), TDateTimeTagValue(At(2013, 5, 6, 7, 8, 9, 331)));

    general.SetStringValue(306, "2013-05-06 07:08:09");
    // The sub-seconds are still stored, but they do not make a date when the main text is
    // malformed.
    EXPECT_TRUE(exif.DateTime().MissingOrInvalid());

    // writing: the sub-second tag takes three digits
    general.SetDateTimeValue(306, 37520, TDateTimeTagValue(At(2020, 1, 2, 3, 4, 5, 5)));
    EXPECT_EQ(general.GetStringValue(306), "2020:01:02 03:04:05");
    // The sub-second tag lands in the details section although the call was made on the general
    // one.
    EXPECT_EQ(details.GetStringValue(37520), "005");
    // An empty date value removes both tags, so no sub-seconds are left behind without a date.
    general.SetDateTimeValue(306, 37520, TDateTimeTagValue());
    EXPECT_EQ(general.Find(306), nullptr);
    EXPECT_EQ(details.Find(37520), nullptr);
}

TEST(ExifSection, TagsStaySortedAndUnique) {
    TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
    for (TTiffTagID id : {30, 10, 20}) section.Add(id, TTiffDataType::tdByte, 1);
    // Renumbering the last tag to 5 must move it to the front, since the order follows the number
    // and not the time of adding.
    section.Find(30)->SetID(5);
    std::vector<TTiffTagID> ids;
    for (int i = 0; i < section.Count(); ++i) ids.push_back(section[i]->ID());
    EXPECT_EQ(ids, (std::vector<TTiffTagID>{5, 10, 20}));
    EXPECT_THROW(section.Add(10, TTiffDataType::tdByte, 1), ETagAlreadyExists);
    // Renumbering is held to the same uniqueness rule as adding.
    EXPECT_THROW(section.Find(5)->SetID(20), ETagAlreadyExists);

    // Setting an empty text removes the tag rather than storing one without content.
    section.SetStringValue(20, "");
    EXPECT_EQ(section.Find(20), nullptr);
}

TEST(ExifSection, DeletingTheCurrentTagDoesNotSkipTheNext) {
    TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
    for (TTiffTagID id : {1, 2, 3}) section.Add(id, TTiffDataType::tdByte, 1);
    std::vector<TTiffTagID> seen;
    auto walk = section.GetEnumerator();
    while (walk->MoveNext()) {
        // The number is copied before the removal, since the current tag may not be used after it.
        const TTiffTagID id = walk->Current()->ID();
        seen.push_back(id);
        // Removing tag 1 moves tag 2 into its slot. An enumerator that simply went on to the next
        // index would land on tag 3 and never show tag 2.
        if (id == 1) section.Remove(1);
    }
    EXPECT_EQ(seen, (std::vector<TTiffTagID>{1, 2, 3}));
}

TEST(ExifSection, PlainSectionKeepsTheFileStructure) {
    TCustomExifData exif;
    TExifSection& details = exif[TExifSectionKind::esDetails];
    EXPECT_THROW(details.SetWordValue(1, 0, 1), EIllegalEditOfExifData);
    // The refusal must come before the tag is added, so the section is still empty.
    EXPECT_EQ(details.Count(), 0);
    EXPECT_FALSE(details.IsExtendable());
}

TEST(ExifSection, ZeroFractionShortensOrRemoves) {
    TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
    // Writing index 2 first creates the elements 0 and 1 as well, which is why the count is 3.
    section.SetFractionValue(7, 2, {1, 1});
    EXPECT_EQ(section.Find(7)->ElementCount(), 3);
    section.SetFractionValue(7, 2, {});  // the last element goes
    EXPECT_EQ(section.Find(7)->ElementCount(), 2);
    section.SetFractionValue(7, 0, {});  // not the last: stored
    EXPECT_TRUE(section.GetFractionValue(7, 0).MissingOrInvalid());
    EXPECT_EQ(section.Find(7)->ElementCount(), 2);
    // This shortens the tag from two elements to one. The 0/0 already stored at index 0 is not
    // trimmed along with it.
    section.SetFractionValue(7, 1, {});
    section.SetFractionValue(7, 0, {});  // index 0 as the last element removes the tag
    EXPECT_EQ(section.Find(7), nullptr);
    section.SetFractionValue(8, 0, {});  // 0/0 adds nothing
    EXPECT_EQ(section.Find(8), nullptr);
}

TEST(ExifSection, WriteHeaderAndValueInEitherOrder) {
    TExtendableExifSection section(nullptr, TExifSectionKind::esUserDefined);
    // The bytes in the number and the value all differ, so a field written in the wrong order
    // cannot match by chance.
    TExifTag* small = section.SetWordValue(0x0102, 0, 0x0304);
    // A fraction takes 8 bytes, more than the 4 an entry has for its value, so the entry holds an
    // offset instead.
    TExifTag* large = section.SetFractionValue(0x0105, 0, {1, 2});
    for (TEndianness order : {TEndianness::BigEndian, TEndianness::SmallEndian}) {
        ByteBuilder expected(order);
        // An entry is 12 bytes: number, type, count and a 4-byte value field. The word fills the
        // first two bytes of that field in either order, and zeros pad the rest.
        expected.Word(0x0102).Word(3).Long(1).Word(0x0304).Zeros(2);
        expected.Word(0x0105).Word(5).Long(1).Long(0x40);
        expected.Long(1).Long(2);
        platform::TMemoryStream out;
        small->WriteHeader(out, order, 0);
        // The offset is written as given and not taken from the stream: the fraction's bytes
        // really land at 24 here, after two entries of 12.
        large->WriteHeader(out, order, 0x40);
        small->WriteOffsettedData(out, order);  // nothing: the value is in the entry
        large->WriteOffsettedData(out, order);
        EXPECT_EQ(out.Data(), expected.Data());
    }
}

} // namespace
} // namespace metadata
