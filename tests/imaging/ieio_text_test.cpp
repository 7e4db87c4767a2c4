// Pictures written as text and read back from Base64.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ioinit.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

namespace {

std::string Text(platform::TMemoryStream& s) {
    std::string t(static_cast<size_t>(s.GetSize()), '\0');
    s.SetPosition(0);
    if (!t.empty()) s.ReadBuffer(t.data(), static_cast<int64_t>(t.size()));
    return t;
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = Text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(Text.substr(start, at - start));
    EXPECT_EQ(start, Text.size()) << "every line ends with CR LF";
    return lines;
}

struct Fixture {
    TIEBitmap picture;
    std::unique_ptr<TRovodErIO> io;
    explicit Fixture(int32_t Width = 12, int32_t Height = 9) {
        picture.Allocate(Width, Height, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                picture.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 25), 99});
        io = TRovodErIO::CreateFromBitmap(&picture);
    }
    std::string Encoded(int32_t Format) {
        platform::TMemoryStream s;
        io->SaveToStream(s, Format);
        return Text(s);
    }
};

class IOTextTest : public ::testing::Test {
protected:
    void SetUp() override { IEIOInitialize(); }
    void TearDown() override { IEIOFinalize(); }
};

std::string Hex2(uint8_t b) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15]};
}

TEST_F(IOTextTest, DeclarationFormsListEveryByte) {
    Fixture f;
    f.io->Params().FileName = "/tmp/x/photo.bmp";
    const std::string bytes = f.Encoded(ieftBMP);
    ASSERT_GT(bytes.size(), 100u);

    platform::TMemoryStream pascal;
    f.io->SaveToText(pascal, ieftBMP, TIETextFormat::ietfPascal);
    const auto lines = Lines(Text(pascal));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "const");
    EXPECT_EQ(lines[1], "  /tmp/x/photo_bmp_Size = " + std::to_string(bytes.size()) + ";");
    EXPECT_EQ(lines[2], "  /tmp/x/photo_bmp : array [0../tmp/x/photo_bmp_Size - 1] of byte = (");
    std::string list;
    for (size_t i = 3; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, 4), "    ");
        EXPECT_LE(lines[i].size(), 4u + 76u);
        list += lines[i].substr(4);
    }
    std::string expected;
    for (size_t i = 0; i < bytes.size(); ++i)
        expected += "$" + Hex2(static_cast<uint8_t>(bytes[i])) + (i + 1 < bytes.size() ? "," : ");");
    EXPECT_EQ(list, expected);

    platform::TMemoryStream hex;
    f.io->SaveToText(hex, ieftBMP, TIETextFormat::ietfHex);
    const auto hexLines = Lines(Text(hex));
    ASSERT_GE(hexLines.size(), 2u);
    EXPECT_EQ(hexLines[0], "\\\\ Size=" + std::to_string(bytes.size()));
    std::string hexList, hexExpected;
    for (size_t i = 1; i < hexLines.size(); ++i) {
        EXPECT_LE(hexLines[i].size(), 76u);
        hexList += hexLines[i];
    }
    for (size_t i = 0; i < bytes.size(); ++i)
        hexExpected += "0x" + Hex2(static_cast<uint8_t>(bytes[i])) + (i + 1 < bytes.size() ? "," : "");
    EXPECT_EQ(hexList, hexExpected);
}

TEST_F(IOTextTest, FailedSaveGivesAnEmptyListInsteadOfReadingPastTheEnd) {
    Fixture f;
    f.io->Params().FileName = "a.b";
    platform::TMemoryStream pascal, hex;
    f.io->SaveToText(pascal, 9999, TIETextFormat::ietfPascal);  // no such writer
    EXPECT_EQ(Text(pascal), "const\r\n  a_b_Size = 0;\r\n  a_b : array [0..a_b_Size - 1] of byte = (\r\n    );\r\n");
    f.io->SaveToText(hex, 9999, TIETextFormat::ietfHex);
    EXPECT_EQ(Text(hex), "\\\\ Size=0\r\n");
}

TEST_F(IOTextTest, Base64RoundTripsThePicture) {
    for (int32_t format : {ieftBMP, ieftPNG, ieftTIFF}) {
        SCOPED_TRACE(format);
        Fixture f(33, 20);
        const std::string bytes = f.Encoded(format);
        platform::TMemoryStream text;
        f.io->SaveToText(text, format, TIETextFormat::ietfBase64);
        for (const std::string& line : Lines(Text(text))) EXPECT_LE(line.size(), 76u);
        text.SetPosition(0);
        TIEBitmap back;
        auto io = TRovodErIO::CreateFromBitmap(&back);
        ASSERT_TRUE(io->LoadFromText(text, TIETextFormat::ietfBase64));
        ASSERT_EQ(back.GetWidth(), 33);
        ASSERT_EQ(back.GetHeight(), 20);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 33; ++x) {
                const TRGB a = back.GetPixels_ie24RGB(x, y), b = f.picture.GetPixels_ie24RGB(x, y);
                EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
            }
        // The same bytes came back: saving the loaded picture again gives the same encoding.
        platform::TMemoryStream again;
        io->SaveToStream(again, format);
        if (format != ieftTIFF) {
            EXPECT_EQ(Text(again), bytes);
        }
    }
}

TEST_F(IOTextTest, OnlyBase64ReadsBackAndBrokenTextFails) {
    Fixture f;
    platform::TMemoryStream s;
    for (auto form : {TIETextFormat::ietfPascal, TIETextFormat::ietfHex, TIETextFormat::ietfASCIIArt})
        EXPECT_THROW(f.io->LoadFromText(s, form), platform::Exception);
    platform::TMemoryStream junk(std::vector<uint8_t>{'!', '!', 'Q', 'Q', '\r', '\n'});
    EXPECT_FALSE(f.io->LoadFromText(junk, TIETextFormat::ietfBase64));
    EXPECT_TRUE(f.io->GetAborting());
    platform::TMemoryStream empty;
    EXPECT_FALSE(f.io->LoadFromText(empty, TIETextFormat::ietfBase64));
}

TEST_F(IOTextTest, CharacterPictureFollowsTheGreyRamp) {
    TIEBitmap picture;
    picture.Allocate(4, 2, TIEPixelFormat::ie24RGB);
    const TRGB black{0, 0, 0}, white{255, 255, 255}, mid{128, 128, 128}, red{0, 0, 255};
    picture.SetPixels_ie24RGB(0, 0, black);
    picture.SetPixels_ie24RGB(1, 0, white);
    picture.SetPixels_ie24RGB(2, 0, mid);
    picture.SetPixels_ie24RGB(3, 0, red);  // grey 53: index 1
    for (int32_t x = 0; x < 4; ++x) picture.SetPixels_ie24RGB(x, 1, black);
    auto io = TRovodErIO::CreateFromBitmap(&picture);
    platform::TMemoryStream s;
    io->SaveToText(s, ieftBMP, TIETextFormat::ietfASCIIArt);
    EXPECT_EQ(Text(s), "W +@\r\nWWWW\r\n");
}

} // namespace
