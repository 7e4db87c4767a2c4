/*
 * Exercises a holder of ICC profile bytes, from reading header fields and texts through to
 * converting pixels and whole bitmaps. Profiles come from three sources: the library's built-ins,
 * grey and Lab ones generated by Little CMS, and byte arrays laid out by hand so that header or
 * tag table is damaged in a chosen way. Loading the bytes and opening the profile are separate
 * outcomes, so many checks look at the raw length and at validity independently. The transform
 * tests depend on call order, because a holder keeps its prepared transform between calls and
 * later checks build on earlier ones.
 */
#include "imaging/io/ieicc.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieprofiles.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <vector>

using namespace imaging;
using CS = TIEColorSpace;

namespace {

// Profiles the library has no built-in for, made by the engine for the tests that need one.
std::vector<uint8_t> EngineProfileBytes(cmsHPROFILE Profile) {
    // The first save has no buffer and only reports the size needed; the second fills a vector of
    // that size. The profile handle is closed here, so callers pass ownership and must not use it
    // afterwards.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(Profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(Profile, bytes.data(), &size);
    cmsCloseProfile(Profile);
    return bytes;
}

// The tone curve stays the caller's, and is freed only after the profile has been saved and
// closed.
std::vector<uint8_t> GrayProfileBytes() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    auto bytes = EngineProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

// A null white point makes Little CMS use D50.
std::vector<uint8_t> LabProfileBytes() { return EngineProfileBytes(cmsCreateLab4Profile(nullptr)); }

void Load(TIEICC& icc, const std::vector<uint8_t>& bytes) {
    icc.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A header and tag table whose values are chosen by the test (big-endian fields).
std::vector<uint8_t> HandMadeProfile(uint32_t TagCount, uint32_t TagOffset, uint32_t TagSize, size_t Size) {
    // Zero filling matters: whatever a test does not set, including the ICC signature at bytes 36
    // to 39, stays zero, so the engine has no acceptable header to open.
    std::vector<uint8_t> p(Size, 0);
    // Writes the most significant byte first, as ICC requires: 0x80000000 becomes 80 00 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // Bytes 16 and 20 hold the data colour space and the connection space. They are written
    // without a size check, so Size must be at least 24; the smallest used here is 128.
    std::memcpy(&p[16], "GRAY", 4);
    std::memcpy(&p[20], "XYZ ", 4);
    // The tag count fills bytes 128 to 131, so a 130-byte profile ends in the middle of it and
    // gets none.
    if (Size >= 132) put32(128, TagCount);
    // The single table entry takes 12 bytes, 132 to 143: signature, offset, size. A TagCount above
    // 1 therefore announces entries that are not filled in.
    if (Size >= 144) {
        std::memcpy(&p[132], "desc", 4);
        put32(136, TagOffset);
        put32(140, TagSize);
    }
    return p;
}

} // namespace

TEST(TIEICC, ReadsColourSpacesAndTextsFromTheBytes) {
    TIEICC cmyk;
    cmyk.Assign_CMYKProfile();
    EXPECT_TRUE(cmyk.IsValid());
    EXPECT_EQ(cmyk.RawLength(), static_cast<int32_t>(IEBuiltinCMYKProfile.size()));
    EXPECT_EQ(cmyk.InputColorSpace(), "CMYK");
    // Signatures are four characters padded with spaces, so the trailing space is part of the
    // expected value.
    EXPECT_EQ(cmyk.OutputColorSpace(), "Lab ");
    EXPECT_FALSE(cmyk.Description().empty());
    EXPECT_FALSE(cmyk.Copyright().empty());

    TIEICC rgb;
    rgb.Assign_AdobeRGB1998();
    EXPECT_TRUE(rgb.IsValid());
    EXPECT_EQ(rgb.InputColorSpace(), "RGB ");
    EXPECT_EQ(rgb.OutputColorSpace(), "XYZ ");

    // Clear closes and frees, the texts stay until other bytes are loaded.
    cmyk.Clear();
    // Validity and bytes go together, while the colour space text read earlier must survive Clear.
    EXPECT_FALSE(cmyk.IsValid());
    EXPECT_EQ(cmyk.RawLength(), 0);
    EXPECT_EQ(cmyk.Raw(), nullptr);
    EXPECT_EQ(cmyk.InputColorSpace(), "CMYK");
}

TEST(TIEICC, DamagedBytesAreKeptButNotOpened) {
    const std::string text = "a description";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* input;        // expected InputColorSpace
        std::string description;  // expected Description
    };
    // Takes the profile by value and copies the terminating zero too, so the text is complete at
    // the given position.
    auto withText = [&](std::vector<uint8_t> p, size_t at) {
        std::memcpy(&p[at], text.c_str(), text.size() + 1);
        return p;
    };
    // The numbers place each fault exactly. Forty tags need 132 + 40 * 12 = 612 bytes, but there
    // are 300. Offset 0x80000000 is negative as a signed 32-bit value. In the unterminated case
    // the tag starts at 284 and its 16 bytes end exactly at 300, with the text 12 bytes in, at
    // 296. The readable text follows the same rule: tag at 200, text at 212. With fewer than 132
    // bytes not even the colour space is expected.
    const Case cases[] = {
        {"header only", HandMadeProfile(1, 0, 0, 128), "", ""},
        {"tag count cut off", HandMadeProfile(1, 0, 0, 130), "", ""},
        {"no tags", HandMadeProfile(0, 0, 0, 300), "GRAY", ""},
        {"too many tags", HandMadeProfile(1001, 0, 0, 300), "GRAY", ""},
        {"tag table beyond the end", HandMadeProfile(40, 200, 20, 300), "GRAY", ""},
        {"negative tag offset", HandMadeProfile(1, 0x80000000u, 20, 300), "GRAY", ""},
        {"text without its zero", HandMadeProfile(1, 300 - 12 - 4, 16, 300), "GRAY", ""},
        {"text read", withText(HandMadeProfile(1, 200, 40, 300), 212), "GRAY", text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEICC icc;
        std::vector<uint8_t> bytes = c.bytes;
        // Fills bytes 296 to 299, so a reader looking for the zero must stop at the end of the
        // data.
        if (std::string(c.name) == "text without its zero") std::memset(&bytes[296], 'x', 4);  // up to the end
        Load(icc, bytes);
        // Holds for the last case too: a readable description does not make the profile one that
        // opens.
        EXPECT_FALSE(icc.IsValid());
        EXPECT_EQ(icc.RawLength(), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(icc.InputColorSpace(), c.input);
        EXPECT_EQ(icc.Description(), c.description);
    }
}

TEST(TIEICC, StreamFormsAndAssign) {
    TIEICC source;
    source.Assign_AdobeRGB1998();

    // With a length (parameter streams) and as a plain profile file.
    for (bool standard : {false, true}) {
        SCOPED_TRACE(standard);
        platform::TMemoryStream stream;
        source.SaveToStream(stream, standard);
        // The non-standard form puts a 4-byte length before the profile bytes.
        EXPECT_EQ(stream.GetSize(), source.RawLength() + (standard ? 0 : 4));
        stream.SetPosition(0);
        TIEICC copy;
        copy.LoadFromStream(stream, standard);
        ASSERT_EQ(copy.RawLength(), source.RawLength());
        EXPECT_EQ(std::memcmp(copy.Raw(), source.Raw(), size_t(source.RawLength())), 0);
        EXPECT_TRUE(copy.IsValid());
    }

    // A stored length beyond what the stream holds takes only what is there.
    platform::TMemoryStream shortStream;
    // The largest signed 32-bit value, so a reader that trusted it would ask for about 2 GB to
    // hold three bytes.
    const int32_t claimed = 0x7FFFFFFF;
    shortStream.WriteBuffer(&claimed, 4);
    shortStream.WriteBuffer("abc", 3);
    shortStream.SetPosition(0);
    TIEICC truncated;
    truncated.LoadFromStream(shortStream, false);
    EXPECT_EQ(truncated.RawLength(), 3);
    EXPECT_FALSE(truncated.IsValid());

    // The engine's sRGB profile has no bytes: only a zero length is written, but Assign opens it too.
    TIEICC srgb;
    srgb.Assign_sRGBProfile();
    EXPECT_TRUE(srgb.IsValid());
    platform::TMemoryStream zero;
    srgb.SaveToStream(zero, false);
    EXPECT_EQ(zero.Data(), (std::vector<uint8_t>{0, 0, 0, 0}));
    TIEICC assigned;
    assigned.Assign(srgb);
    EXPECT_TRUE(assigned.IsValid());
    // Assigning over a holder that is already open must replace both its bytes and its colour
    // space.
    assigned.Assign(source);
    EXPECT_EQ(assigned.RawLength(), source.RawLength());
    EXPECT_EQ(assigned.InputColorSpace(), "RGB ");

    // The Lab and XYZ profiles are not available: the holder is emptied.
    assigned.Assign_LabProfileD50();
    EXPECT_FALSE(assigned.IsValid());
    EXPECT_EQ(assigned.RawLength(), 0);
}

TEST(TIEICC, CheckTransformMatchesTheDataColourSpace) {
    TIEICC rgb, cmyk, unknown;
    rgb.Assign_AdobeRGB1998();
    cmyk.Assign_CMYKProfile();
    unknown.Assign_sRGBProfile();  // opened without bytes: its colour space is not known
    struct Case {
        const TIEICC* icc;
        int32_t layout;
        bool expected;
    };
    // A layout passes when it belongs to the profile's data colour space, whatever its depth or
    // channel order: BGR and byte-swapped 48-bit both suit RGB. A profile without known bytes
    // cannot be matched, so even CMYK is accepted for it. The bare numbers 9 and -1 are refused
    // for the RGB profile.
    const Case cases[] = {
        {&rgb, int32_t(CS::iecmsBGR), true},     {&rgb, int32_t(CS::iecmsRGB48_SE), true},
        {&rgb, int32_t(CS::iecmsCMYK), false},   {&cmyk, int32_t(CS::iecmsCMYK), true},
        {&cmyk, int32_t(CS::iecmsCMYK6), true},  {&cmyk, int32_t(CS::iecmsRGB), false},
        {&rgb, int32_t(CS::iecmsCIELab), false}, {&unknown, int32_t(CS::iecmsCMYK), true},
        {&rgb, 9, false},                        {&rgb, -1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.icc->CheckTransform(c.layout), c.expected) << c.layout;
}

TEST(TIEICC, PreparedTransformFollowsTheDestination) {
    TIEICC srgb, srgbAgain, adobe;
    srgb.Assign_sRGBProfile();
    srgbAgain.Assign_sRGBProfile();
    adobe.Assign_AdobeRGB1998();
    const uint8_t green[3] = {0, 255, 0};  // blue, green, red: fully saturated sRGB green
    uint8_t out[3] = {};

    ASSERT_TRUE(srgb.Transform(&srgbAgain, CS::iecmsBGR, CS::iecmsBGR, 0, 0, green, out, 1));
    EXPECT_NEAR(out[1], 255, 1);
    EXPECT_NEAR(out[0], 0, 1);
    EXPECT_TRUE(srgb.IsTransforming());
    // The handle is kept only for comparison; the next identical request must return the same one,
    // not a rebuilt transform.
    const void* prepared = srgb.MSTransform();
    ASSERT_TRUE(srgb.Transform(&srgbAgain, CS::iecmsBGR, CS::iecmsBGR, 0, 0, green, out, 1));
    EXPECT_EQ(srgb.MSTransform(), prepared) << "the same request keeps the transform";

    // Another destination, then the same destination holding another profile: both change the colour.
    ASSERT_TRUE(srgb.Transform(&adobe, CS::iecmsBGR, CS::iecmsBGR, 0, 0, green, out, 1));
    EXPECT_GT(out[0], 30) << "sRGB green lies inside Adobe RGB: its red and blue are not 0";
    // The destination object keeps its address while its profile changes, so comparing pointers
    // alone would reuse a stale sRGB transform. Matching the Adobe RGB result above proves that a
    // new one was made.
    srgbAgain.Assign_AdobeRGB1998();
    uint8_t again[3] = {};
    ASSERT_TRUE(srgb.Transform(&srgbAgain, CS::iecmsBGR, CS::iecmsBGR, 0, 0, green, again, 1));
    EXPECT_EQ(std::vector<uint8_t>(again, again + 3), std::vector<uint8_t>(out, out + 3));

    // Without an open destination nothing is prepared and the output is untouched.
    TIEICC closed;
    uint8_t untouched[3] = {7, 7, 7};
    // The failed request also drops the transform prepared before it, which is why IsTransforming
    // turns false.
    EXPECT_FALSE(srgb.Transform(&closed, CS::iecmsBGR, CS::iecmsBGR, 0, 0, green, untouched, 1));
    EXPECT_FALSE(srgb.IsTransforming());
    EXPECT_EQ(untouched[0], 7);

    // Earlier successful transforms have not set the applied flag at this point. It is expected
    // after a transform followed by FreeTransform, and Clear resets it.
    EXPECT_FALSE(srgb.IsApplied());
    srgb.Transform(&srgbAgain, CS::iecmsBGR, CS::iecmsBGR, 0, 0, green, out, 1);
    srgb.FreeTransform();
    EXPECT_TRUE(srgb.IsApplied());
    EXPECT_FALSE(srgb.IsTransforming());
    srgb.Clear();
    EXPECT_FALSE(srgb.IsApplied());
}

// Every output layout is written, as the inverse of reading that layout.
TEST(TIEICC, TransformWritesEveryLayout) {
    TIEICC srgb, srgbOut;
    srgb.Assign_sRGBProfile();
    srgbOut.Assign_sRGBProfile();
    const uint8_t bgr[6] = {0x10, 0x80, 0xF0, 255, 255, 255};  // two pixels
    struct Case {
        CS layout;
        std::vector<uint8_t> expected;  // each byte within 1
    };
    // Widening 8 bits to 16 repeats the byte, 0xF0 becoming 0xF0F0, so both 48-bit byte orders
    // expect the same output.
    const Case cases[] = {
        {CS::iecmsRGB, {0xF0, 0x80, 0x10, 255, 255, 255}},
        {CS::iecmsBGR, {0x10, 0x80, 0xF0, 255, 255, 255}},
        {CS::iecmsRGB48, {0xF0, 0xF0, 0x80, 0x80, 0x10, 0x10, 255, 255, 255, 255, 255, 255}},
        {CS::iecmsRGB48_SE, {0xF0, 0xF0, 0x80, 0x80, 0x10, 0x10, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layout));
        // 0xAA is more than 1 away from each expected value, so a byte left unwritten fails the
        // comparison.
        std::vector<uint8_t> out(c.expected.size(), 0xAA);
        ASSERT_TRUE(srgb.Transform(&srgbOut, CS::iecmsBGR, c.layout, 0, 0, bgr, out.data(), 2));
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1) << i;
    }

    // Grey and Lab through destinations of those colour spaces.
    TIEICC gray, lab;
    Load(gray, GrayProfileBytes());
    Load(lab, LabProfileBytes());
    uint8_t g[2] = {};
    ASSERT_TRUE(srgb.Transform(&gray, CS::iecmsBGR, CS::iecmsGray8, 0, 0, bgr, g, 2));
    EXPECT_NEAR(g[1], 255, 1);
    // The first pixel has channels from 0x10 to 0xF0, and its grey must lie strictly between them.
    EXPECT_GT(g[0], 0x10);
    EXPECT_LT(g[0], 0xF0);
    int8_t l[6] = {};
    ASSERT_TRUE(srgb.Transform(&lab, CS::iecmsBGR, CS::iecmsCIELab, 0, 0, bgr, l, 2));
    // L uses the full unsigned range, 0 to 255 for 0 to 100, while a and b are signed. In this
    // int8_t buffer white's 255 reads as -1, hence the cast.
    EXPECT_NEAR(uint8_t(l[3]), 255, 1) << "white is L 100";
    EXPECT_NEAR(l[4], 0, 2);
    EXPECT_NEAR(l[5], 0, 2);
    EXPECT_GT(l[1], 20) << "an orange is red (a above 0)";
    EXPECT_GT(l[2], 20) << "and yellow (b above 0)";

    // And back from Lab: signed a and b are read as such.
    uint8_t back[6] = {};
    // The tolerance of 6 leaves room for rounding to 8-bit Lab and back.
    ASSERT_TRUE(lab.Transform(&srgb, CS::iecmsCIELab, CS::iecmsBGR, 0, 0, l, back, 2));
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], bgr[i], 6) << i;
}

TEST(TIEICC, ConvertBitmapReplacesTheImageOnlyOnSuccess) {
    TIEICC srgb, cmyk, lab;
    srgb.Assign_sRGBProfile();
    cmyk.Assign_CMYKProfile();
    Load(lab, LabProfileBytes());
    auto makeSource = [] {
        auto b = std::make_unique<TIEBitmap>(3, 2, TIEPixelFormat::ie24RGB);
        // x counts bytes, not pixels: 3 pixels of 3 bytes. Values run from 80 to 80 + 12 * 8 + 1 =
        // 177, away from both extremes.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 9; ++x) b->GetScanLine(y)[x] = static_cast<uint8_t>(80 + 12 * x + y);  // colours a press can print
        return b;
    };
    // Copies 9 bytes a row, leaving out alignment padding; this fits only bitmaps 3 pixels wide in
    // 24-bit format.
    auto rows = [](TIEBitmap& b) {
        std::vector<uint8_t> all;
        for (int y = 0; y < b.GetHeight(); ++y) all.insert(all.end(), b.GetScanLine(y), b.GetScanLine(y) + 9);
        return all;
    };

    struct Refused {
        const char* name;
        TIEPixelFormat target;
        TIEICC* destination;
    };
    for (const Refused& c : {Refused{"no such layout", TIEPixelFormat::ie32RGB, &srgb},
                             Refused{"destination not open", TIEPixelFormat::ie24RGB, nullptr},
                             Refused{"Lab from an RGB profile", TIEPixelFormat::ieCIELab, &srgb}}) {
        SCOPED_TRACE(c.name);
        auto b = makeSource();
        const auto before = rows(*b);
        // A fresh source holder for each case keeps a transform or applied flag from leaking into
        // the next.
        TIEICC source;
        source.Assign_sRGBProfile();
        EXPECT_FALSE(source.ConvertBitmap(b.get(), c.target, c.destination));
        EXPECT_EQ(b->GetPixelFormat(), TIEPixelFormat::ie24RGB);
        EXPECT_EQ(rows(*b), before);
    }

    struct Converted {
        TIEPixelFormat target;
        TIEICC* destination;
    };
    for (const Converted& c : {Converted{TIEPixelFormat::ie48RGB, &srgb}, Converted{TIEPixelFormat::ieCMYK, &cmyk},
                               Converted{TIEPixelFormat::ieCIELab, &lab}}) {
        SCOPED_TRACE(int(c.target));
        auto b = makeSource();
        TIEICC source;
        source.Assign_sRGBProfile();
        ASSERT_TRUE(source.ConvertBitmap(b.get(), c.target, c.destination));
        EXPECT_TRUE(source.IsApplied());
        EXPECT_EQ(b->GetPixelFormat(), c.target);
        EXPECT_EQ(b->GetWidth(), 3);
        // and back to RGB through the destination's profile
        ASSERT_TRUE(c.destination->ConvertBitmap(b.get(), TIEPixelFormat::ie24RGB, &srgb));
        const auto expected = rows(*makeSource());
        const auto got = rows(*b);
        const int tolerance = c.target == TIEPixelFormat::ie48RGB ? 1 : 12;  // through Lab or a press profile
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << i;
    }
}

TEST(TIEICC, ApplyConvertsIntoAnotherBitmapOrInPlace) {
    TIEICC srgb, gray;
    srgb.Assign_sRGBProfile();
    Load(gray, GrayProfileBytes());
    TIEBitmap source(4, 3, TIEPixelFormat::ie24RGB);
    for (int y = 0; y < 3; ++y) std::memset(source.GetScanLine(y), 255, 12);

    TIEBitmap target;  // empty: takes the output layout's format and the source's size
    ASSERT_TRUE(srgb.Apply(&source, CS::iecmsBGR, &target, CS::iecmsGray8, &gray, 0, 0));
    EXPECT_EQ(target.GetPixelFormat(), TIEPixelFormat::ie8g);
    EXPECT_EQ(target.GetWidth(), 4);
    EXPECT_EQ(target.GetHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_NEAR(target.GetScanLine(y)[x], 255, 1);

    // In place only when the rows hold the wider of the two layouts.
    EXPECT_FALSE(srgb.Apply2(&source, CS::iecmsBGR, CS::iecmsRGB48, &srgb, 0, 0));
    source.GetScanLine(0)[0] = 0;  // blue of the first pixel
    // The first pixel is now 0, 255, 255 in blue, green, red order; written as RGB it becomes 255,
    // 255, 0.
    ASSERT_TRUE(srgb.Apply2(&source, CS::iecmsBGR, CS::iecmsRGB, &srgb, 0, 0));
    EXPECT_NEAR(source.GetScanLine(0)[2], 0, 1) << "blue moved to the third byte";
    EXPECT_NEAR(source.GetScanLine(0)[0], 255, 1);
}
