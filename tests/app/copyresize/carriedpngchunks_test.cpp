// The chunks a PNG copy takes from its source: each in its place (before or after the image data,
// as in the source), once, and only whole ones; the Exif and XMP chunks as the caller brought them
// up to date.
#include "app/copyresize/carriedpngchunks.h"

#include "app/copyresize/carriedbudget.h"
#include "common/pngchunks.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testpng::PngChunk;

// The types of a PNG's chunks after its signature, each followed by its data's first letter when it
// is a text or a suggested palette, so that they can be told apart.
std::string Layout(const std::vector<uint8_t>& File) {
    std::string layout;
    for (size_t at = 8; at + 12 <= File.size();) {
        const size_t length = size_t(File[at]) << 24 | size_t(File[at + 1]) << 16 | size_t(File[at + 2]) << 8 | File[at + 3];
        const std::string type(reinterpret_cast<const char*>(&File[at + 4]), 4);
        layout += (layout.empty() ? "" : " ") + type;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "sPLT") layout += std::string(1, char(File[at + 8]));
        at += length + 12;
    }
    return layout;
}

// The 8 x 4 picture with Before between its header and its image data and After between the image
// data and the end chunk.
std::string PngAround(const std::string& Before, const std::string& After) {
    std::string png = testpng::PngWithChunks(Before);
    return png.insert(png.size() - 12, After);
}

std::vector<uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

std::string Xmp(const std::string& Packet) { return PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + Packet); }

const std::string kPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";

// A source with one chunk of each kind (two suggested palettes), one with a wrong checksum, and a
// colour chunk and a suggested palette after the image data (which mean nothing there); a copy that
// has a gamma chunk of its own and one of the texts.
TEST(CarriedPngChunks, EachGoesToItsPlaceOnceAndDamagedOnesStayBehind) {
    std::string damaged = PngChunk("tEXt", std::string("Damaged\0x", 9));
    damaged[damaged.size() - 1] ^= 1;
    const std::string title = PngChunk("tEXt", std::string("Title\0Harbour", 13));
    const std::string source =
        PngAround(PngChunk("gAMA", std::string("\0\0\xB1\x8F", 4)) + title + damaged + PngChunk("iCCP", std::string("icc\0\0x", 6)) +
                      PngChunk("eXIf", std::string("MM\0*exif", 8)) + Xmp(kPacket) + PngChunk("sRGB", std::string(1, '\0')) +
                      PngChunk("sPLT", std::string("sky\0\x08\x20\x40\xC0\xFF\0\x07", 11)) +
                      PngChunk("sPLT", std::string("red\0\x08\xF0\x10\x10\xFF\0\x03", 11)),
                  PngChunk("zTXt", std::string("Comment\0\0", 9) + testpng::Deflated("late")) + PngChunk("tIME", "1234567") +
                      PngChunk("cHRM", std::string(32, '\1')) + PngChunk("tEXt", std::string("Author\0Ann", 10)) +
                      PngChunk("sPLT", std::string("old\0\x08\0\0\0\xFF\0\x01", 11)));
    platform::TMemoryStream sourceStream(Bytes(source));
    const app::TCarriedPngChunks chunks(sourceStream);
    ASSERT_FALSE(chunks.Empty());
    EXPECT_EQ(std::string(chunks.Exif().begin(), chunks.Exif().end()), std::string("MM\0*exif", 8));
    EXPECT_EQ(chunks.Xmp(), kPacket);

    const std::string copyBytes = PngAround(PngChunk("gAMA", std::string("\0\0\xB1\x8F", 4)) + title, "");
    {
        platform::TMemoryStream copy(Bytes(copyBytes));
        chunks.InsertInto(copy, nullptr, nullptr);
        EXPECT_EQ(Layout(copy.Data()), "IHDR iCCP eXIf iTXtX sRGB sPLTs sPLTr gAMA tEXtT IDAT zTXtC tIME tEXtA IEND");
        // as they were, byte for byte
        const std::string result(copy.Data().begin(), copy.Data().end());
        EXPECT_NE(result.find(Xmp(kPacket)), std::string::npos);
        EXPECT_NE(result.find(PngChunk("eXIf", std::string("MM\0*exif", 8))), std::string::npos);
        EXPECT_EQ(result.find(damaged), std::string::npos);
    }
    {
        platform::TMemoryStream copy(Bytes(copyBytes));
        const std::vector<uint8_t> exif = Bytes(std::string("II*\0new", 7));
        const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>new</x:xmpmeta>";
        chunks.InsertInto(copy, &exif, &packet);
        EXPECT_EQ(Layout(copy.Data()), "IHDR iCCP eXIf iTXtX sRGB sPLTs sPLTr gAMA tEXtT IDAT zTXtC tIME tEXtA IEND");
        const std::string result(copy.Data().begin(), copy.Data().end());
        EXPECT_NE(result.find(PngChunk("eXIf", std::string("II*\0new", 7))), std::string::npos);
        EXPECT_NE(result.find(Xmp(packet)), std::string::npos);
    }
}

// A copy that has a colour profile of its own takes neither of the source's (they exclude each
// other); a source of only chunks no copy takes leaves the copy as it was; no PNG gives nothing.
TEST(CarriedPngChunks, ProfilesExcludeEachOtherAndOtherFilesGiveNothing) {
    platform::TMemoryStream source(Bytes(PngAround(PngChunk("iCCP", std::string("icc\0\0x", 6)) + PngChunk("sBIT", "888"), "")));
    const app::TCarriedPngChunks chunks(source);
    platform::TMemoryStream copy(Bytes(PngAround(PngChunk("sRGB", std::string(1, '\0')), "")));
    const std::vector<uint8_t> before = copy.Data();
    chunks.InsertInto(copy, nullptr, nullptr);
    EXPECT_EQ(copy.Data(), before);

    platform::TMemoryStream jpeg(Bytes(std::string("\xFF\xD8\xFF\xD9", 4)));
    EXPECT_TRUE(app::TCarriedPngChunks(jpeg).Empty());
}

// Thousands of texts arrive, all of them and in their order, up to the blocks a copy carries; one
// more refuses the copy, as a JPEG copy refuses one segment more.
TEST(CarriedPngChunks, ManyTextsArriveInTheirOrderUpToTheBudget) {
    std::string texts, layout = "IHDR";
    for (int i = 0; i < app::kMaxCarriedBlocks; ++i) {
        const char letter = char('a' + i % 26);
        texts += PngChunk("tEXt", std::string(1, letter) + std::string("\0", 1) + std::to_string(i));
        layout += std::string(" tEXt") + letter;
    }
    platform::TMemoryStream source(Bytes(PngAround(texts, "")));
    const app::TCarriedPngChunks chunks(source);
    platform::TMemoryStream copy(Bytes(PngAround("", "")));
    chunks.InsertInto(copy, nullptr, nullptr);
    EXPECT_EQ(Layout(copy.Data()), layout + " IDAT IEND");

    // the one more after the image data, where the budget counts on
    platform::TMemoryStream flood(Bytes(PngAround(texts, PngChunk("tEXt", std::string("z\0last", 6)))));
    EXPECT_THROW(app::TCarriedPngChunks{flood}, platform::Exception);
}

// The physical pixel size arrives as the source's numbers were (no round trip through dots per
// inch), in the place of the one the copy's writer made; only one standing before the image data
// counts, as for readers.
TEST(CarriedPngChunks, ThePixelSizeIsTheSourcesAsItWas) {
    const auto pixelSize = [](uint32_t X, uint32_t Y, char Unit) {
        return PngChunk("pHYs", testpng::Be32(X) + testpng::Be32(Y) + std::string(1, Unit));
    };
    const std::string writers = pixelSize(2835, 2835, 1);
    const struct {
        const char* name;
        std::string source, copy, expected;  // expected: the copy's layout, and which pixel size it holds
    } cases[] = {
        {"aspect ratio 2:1 over the writer's", PngAround(pixelSize(2, 1, 0), ""), PngAround(writers, ""), "IHDR pHYs IDAT IEND"},
        {"aspect ratio 1:4 into a copy without", PngAround(pixelSize(1, 4, 0), ""), PngAround("", ""), "IHDR pHYs IDAT IEND"},
        {"3001 x 2003 per metre", PngAround(pixelSize(3001, 2003, 1), ""), PngAround(writers, ""), "IHDR pHYs IDAT IEND"},
        {"after the image data", PngAround("", pixelSize(1000, 1000, 1)), PngAround(writers, ""), "IHDR pHYs IDAT IEND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream source(Bytes(c.source));
        platform::TMemoryStream copy(Bytes(c.copy));
        app::TCarriedPngChunks(source).InsertInto(copy, nullptr, nullptr);
        EXPECT_EQ(Layout(copy.Data()), c.expected);
        const std::string result(copy.Data().begin(), copy.Data().end());
        const bool carried = c.source.find("pHYs") < c.source.find("IDAT");
        const std::string kept = carried ? c.source.substr(c.source.find("pHYs") - 4, 21) : writers;
        EXPECT_NE(result.find(kept), std::string::npos);
    }
}

// A compressed XMP packet is inflated only so far: one past the bound refuses the copy; one within
// it goes into the copy compressed again, as the source had it.
TEST(CarriedPngChunks, ACompressedXmpPacketIsBoundedAndStaysCompressed) {
    const auto compressedXmp = [](const std::string& Packet) {
        return PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + testpng::Deflated(Packet));
    };
    const std::string padded = kPacket + std::string(app::TCarriedPngChunks::kMaxInflatedXmpBytes - kPacket.size(), ' ');
    platform::TMemoryStream within(Bytes(PngAround(compressedXmp(padded), "")));
    const app::TCarriedPngChunks chunks(within);
    EXPECT_TRUE(chunks.Xmp() == padded);

    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>new</x:xmpmeta>";
    platform::TMemoryStream copy(Bytes(PngAround("", "")));
    chunks.InsertInto(copy, nullptr, &packet);
    const std::string result(copy.Data().begin(), copy.Data().end());
    EXPECT_NE(result.find(compressedXmp(packet)), std::string::npos);

    platform::TMemoryStream past(Bytes(PngAround(compressedXmp(padded + " "), "")));
    EXPECT_THROW(app::TCarriedPngChunks{past}, platform::Exception);
}

} // namespace
