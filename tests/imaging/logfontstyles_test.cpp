// Font styles from a stored font record (LOGFONT), alone and as annotation marks carry it.
#include "imaging/container/iehelpers.h"
#include "imaging/io/ieannot.h"
#include "platform/graphics/logfont.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace imaging;

namespace {

using S = TFontStyle;

// Lays out a font record by hand: the weight in bytes 16 to 19, the three flags in 20 to 22, the
// face name from 28. All other bytes stay zero, so the five letters copied without a terminator
// still end in one.
std::array<uint8_t, platform::LogFontRecordSize> Record(int32_t Weight, bool Italic, bool Underline, bool StrikeOut) {
    std::array<uint8_t, platform::LogFontRecordSize> r{};
    r[0] = 0xF1, r[1] = 0xFF, r[2] = 0xFF, r[3] = 0xFF;  // height -15
    // Lowest byte first: 700 is 0x2BC and is stored as BC 02 00 00.
    for (int i = 0; i < 4; ++i) r[16 + i] = static_cast<uint8_t>(uint32_t(Weight) >> (8 * i));
    r[20] = Italic, r[21] = Underline, r[22] = StrikeOut;
    std::memcpy(r.data() + 28, "Arial", 5);
    return r;
}

TEST(LogFontStyles, EachFlagAndTheBoldWeight) {
    EXPECT_TRUE(IELogFontToStyles(nullptr).Empty());
    struct Case {
        int32_t weight;
        bool italic, underline, strikeOut;
        TFontStyles want;
    };
    // 699 and 700 stand on both sides of the bold limit. Weight 0 with one flag set shows that
    // underline and strike-out don't depend on the weight.
    for (const Case& c : {Case{400, false, false, false, {}}, Case{699, false, false, false, {}},
                          Case{700, false, false, false, {S::fsBold}}, Case{900, true, false, false, {S::fsBold, S::fsItalic}},
                          Case{0, false, true, false, {S::fsUnderline}}, Case{0, false, false, true, {S::fsStrikeOut}}}) {
        SCOPED_TRACE(c.weight);
        const auto bytes = Record(c.weight, c.italic, c.underline, c.strikeOut);
        const platform::TLogFont font = platform::LogFontFromRecord(bytes);
        EXPECT_EQ(font.Height, -15);
        EXPECT_EQ(font.FaceName, "Arial");
        EXPECT_EQ(IELogFontToStyles(&font), c.want);
    }
}

// A text mark keeps its font record at offset 48 of its attributes.
TEST(LogFontStyles, TextMarksTakeTheirStylesFromTheRecord) {
    // Both values are run, so a reader that ignores the record and gives fixed styles fails one of
    // them.
    for (const bool on : {false, true}) {
        TIEImagingAnnot marks;
        TIEImagingObject& text = marks.AddObject();
        text.SetType(TIEImagingObject::kTypedText);
        text.SetBounds(1, 1, 20, 10);
        const auto bytes = Record(on ? 700 : 400, on, on, on);
        // The copy has no bounds check: attrib must hold at least 48 + LogFontRecordSize bytes by
        // now.
        std::memcpy(text.attrib.data() + 48, bytes.data(), bytes.size());
        const auto objects = marks.CopyToVectorObjects();
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0].Bold, on);
        EXPECT_EQ(objects[0].Italic, on);
        EXPECT_EQ(objects[0].Underline, on);
        EXPECT_EQ(objects[0].StrikeOut, on);
        EXPECT_EQ(objects[0].FontName, "Arial");
    }
}

} // namespace
