// The TIFF LZW coder: round trips through every code width and table reset, a strip made by libtiff,
// our strips read by ImageMagick, fill order 2, the errors that give nil, and damaged data.
#include "imaging/codecs/tiff/tifflzw.h"

#include "imaging/container/iebits.h"
#include "imaging/container/ielibrary.h"
#include "imaging/container/iesettings.h"
#include "platform/rtl/streams.h"
#include "tiffstripfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace imaging;

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& Data, const std::vector<size_t>& Pieces) {
    platform::TMemoryStream out;
    void* id = nullptr;
    size_t pos = 0;
    for (size_t i = 0; pos < Data.size(); ++i) {
        const size_t n = std::min(i < Pieces.size() ? Pieces[i] : Data.size(), Data.size() - pos);
        TIFFLZWCompress(Data.data() + pos, static_cast<int32_t>(n), out, id);
        EXPECT_NE(id, nullptr);
        pos += n;
    }
    TIFFLZWCompress(nullptr, 0, out, id);
    EXPECT_EQ(id, nullptr);
    return out.Data();
}

// Decodes Lines lines of LineSize bytes, from a copy of exactly the data's size (a read past it shows
// under AddressSanitizer). Stops at the first nil and tells so through Failed.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& Data, int32_t LineSize, int32_t Lines, int32_t FillOrder,
                            bool* Failed = nullptr) {
    const std::unique_ptr<uint8_t[]> data(new uint8_t[Data.size() + (Data.empty() ? 1 : 0)]);
    std::copy(Data.begin(), Data.end(), data.get());
    std::vector<uint8_t> out;
    void* id = nullptr;
    if (Failed != nullptr) *Failed = false;
    for (int32_t y = 0; y < Lines; ++y) {
        const uint8_t* line = TIFFLZWDecompress(data.get(), static_cast<int64_t>(Data.size()), LineSize, id, FillOrder);
        if (line == nullptr) {
            if (Failed != nullptr) *Failed = true;
            break;
        }
        out.insert(out.end(), line, line + LineSize);
    }
    TIFFLZWDecompress(nullptr, 0, 0, id, FillOrder);
    EXPECT_EQ(id, nullptr);
    return out;
}

// Gradients, noise (enough to fill the table more than once) and a long run of one value (strings far
// longer than 32 bytes).
std::vector<uint8_t> MixedData() {
    std::mt19937 rnd(1);
    std::vector<uint8_t> d;
    for (int i = 0; i < 20000; ++i) d.push_back(static_cast<uint8_t>((i * i / 97) & 0xFF));
    for (int i = 0; i < 30000; ++i) d.push_back(static_cast<uint8_t>(rnd()));
    d.insert(d.end(), 9000, 0x41);
    for (int i = 0; i < 5000; ++i) d.push_back(static_cast<uint8_t>(i % 7 + (i / 500)));
    return d;
}

// Walks the codes of a strip with the widths of the format (one code early), independently of the
// decoder: the widths used, the clear codes, and whether end-of-information closes it.
struct TCodeWalk {
    std::set<int> Widths;
    int Clears = 0;
    bool EndsWithEOI = false;
};

TCodeWalk WalkCodes(const std::vector<uint8_t>& D) {
    TCodeWalk walk;
    int64_t bit = 0;
    const int64_t total = static_cast<int64_t>(D.size()) * 8;
    int width = 9, next = 258;
    bool first = true;
    while (bit + width <= total) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit) code = (code << 1) | ((D[size_t(bit / 8)] >> (7 - bit % 8)) & 1);
        walk.Widths.insert(width);
        if (code == 256) {
            ++walk.Clears;
            width = 9;
            next = 258;
            first = true;
            continue;
        }
        if (code == 257) {
            walk.EndsWithEOI = true;
            break;
        }
        if (!first) {
            ++next;
            width = next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9;
        }
        first = false;
    }
    return walk;
}

// Codes written with the widths the decoder expects (for hand-made damaged strips).
std::vector<uint8_t> WriteCodes(const std::vector<int>& Codes) {
    std::vector<uint8_t> out;
    int64_t bit = 0;
    int width = 9, next = 258;
    bool first = true;
    for (int code : Codes) {
        for (int i = width - 1; i >= 0; --i, ++bit) {
            if (bit % 8 == 0) out.push_back(0);
            if ((code >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        if (code == 256) {
            width = 9, next = 258, first = true;
        } else {
            if (!first) {
                ++next;
                width = next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9;
            }
            first = false;
        }
    }
    return out;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& P) {
    std::ifstream f(P, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The pixels of a P5 file with 8-bit samples.
std::vector<uint8_t> PGMPixels(const std::vector<uint8_t>& File) {
    const std::string head(File.begin(), File.begin() + std::min<size_t>(File.size(), 64));
    int w = 0, h = 0, max = 0, consumed = 0;
    if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &w, &h, &max, &consumed) != 3) return {};
    const size_t start = static_cast<size_t>(consumed) + 1;
    if (File.size() < start + size_t(w) * size_t(h)) return {};
    return {File.begin() + std::ptrdiff_t(start), File.begin() + std::ptrdiff_t(start + size_t(w) * size_t(h))};
}

TEST(TIFFLZW, DataEncodedInPiecesDecodesLineByLine) {
    const std::vector<uint8_t> data = MixedData();
    const std::vector<uint8_t> code = Encode(data, {1, 7, 1000, 4093, 20000});
    // Every width was used, the table was reset on the way, and end-of-information closes the strip.
    const TCodeWalk walk = WalkCodes(code);
    EXPECT_EQ(walk.Widths, (std::set<int>{9, 10, 11, 12}));
    EXPECT_GE(walk.Clears, 3);
    EXPECT_TRUE(walk.EndsWithEOI);
    // Lines of a size that strings keep crossing; the last line is completed with zeros.
    const int32_t lineSize = 777;
    const int32_t lines = static_cast<int32_t>((data.size() + lineSize - 1) / lineSize);
    std::vector<uint8_t> expected = data;
    expected.resize(size_t(lines) * lineSize, 0);
    EXPECT_EQ(Decode(code, lineSize, lines, 1), expected);
    // With fill order 2 the bits of every byte are reversed.
    std::vector<uint8_t> reversed = code;
    for (uint8_t& b : reversed) IEReverseByteBits(b);
    EXPECT_EQ(Decode(reversed, lineSize, lines, 2), expected);
    // Lines asked for after the end of the strip are zeros.
    const std::vector<uint8_t> more = Decode(code, lineSize, lines + 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(more.end() - 2 * lineSize, more.end()), std::vector<uint8_t>(2 * lineSize, 0));
}

TEST(TIFFLZW, AStripMadeByLibtiffDecodes) {
    const std::filesystem::path dir = std::filesystem::path(GLIMMER_TESTDATA_DIR) / "tiff";
    const std::vector<uint8_t> pixels = PGMPixels(ReadFile(dir / "lzw-gray.pgm"));
    const std::vector<uint8_t> strip = ReadFile(dir / "lzw-gray.bin");
    ASSERT_EQ(pixels.size(), 128u * 80u);
    EXPECT_GE(WalkCodes(strip).Clears, 2);  // the fixture crosses a table reset
    EXPECT_EQ(Decode(strip, 128, 80, 1), pixels);
}

TEST(TIFFLZW, AnIndependentDecoderReadsOurStrips) {
    std::vector<uint8_t> data = MixedData();
    const uint32_t width = 500;
    data.resize(data.size() / width * width);
    if (!tifftest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const uint32_t height = uint32_t(data.size() / width);
    // 8-bit grey, LZW
    const std::vector<uint8_t> tiff = tifftest::OneStripTIFF(
        {{256, width}, {257, height}, {258, 8}, {259, 5}, {262, 1}, {277, 1}, {278, height}}, Encode(data, {}));
    EXPECT_EQ(PGMPixels(tifftest::ConvertByImageMagick(tiff, "pgm")), data);
}

TEST(TIFFLZW, TableErrorsGiveNil) {
    bool failed = false;
    // A code past the single bytes right after a clear code.
    Decode(WriteCodes({256, 258, 65, 257}), 4, 1, 1, &failed);
    EXPECT_TRUE(failed);
    // More entries than the table holds, without a clear code.
    std::vector<int> codes{256};
    codes.insert(codes.end(), 3900, 65);
    codes.push_back(257);
    Decode(WriteCodes(codes), 8000, 1, 1, &failed);
    EXPECT_TRUE(failed);
    // One entry fewer decodes.
    codes.assign(1, 256);
    codes.insert(codes.end(), 3839, 66);
    codes.push_back(257);
    EXPECT_EQ(Decode(WriteCodes(codes), 3839, 1, 1, &failed), std::vector<uint8_t>(3839, 66));
    EXPECT_FALSE(failed);
    // Once failed, the state stays failed.
    const std::vector<uint8_t> bad = WriteCodes({256, 300});
    void* id = nullptr;
    EXPECT_EQ(TIFFLZWDecompress(bad.data(), int64_t(bad.size()), 4, id, 1), nullptr);
    EXPECT_EQ(TIFFLZWDecompress(bad.data(), int64_t(bad.size()), 4, id, 1), nullptr);
    TIFFLZWDecompress(nullptr, 0, 0, id, 1);
    EXPECT_EQ(id, nullptr);
}

TEST(TIFFLZW, ACodeBeyondTheTableEndsTheLineWithWhatWasDecoded) {
    // "AB", then a code the table does not have yet: the line keeps "AB" and is completed with zeros.
    EXPECT_EQ(Decode(WriteCodes({256, 65, 66, 400, 67, 257}), 4, 1, 1), (std::vector<uint8_t>{65, 66, 0, 0}));
}

TEST(TIFFLZW, DamagedDataNeverReadsPastTheBufferNorHangs) {
    const std::vector<uint8_t> data = MixedData();
    const std::vector<uint8_t> code = Encode(std::vector<uint8_t>(data.begin(), data.begin() + 30000), {});
    const int32_t lineSize = 300;
    for (size_t len = 0; len < code.size(); len += 1 + len / 8) {
        const std::vector<uint8_t> cut(code.begin(), code.begin() + std::ptrdiff_t(len));
        const std::vector<uint8_t> out = Decode(cut, lineSize, 100, 1 + int32_t(len % 2));
        EXPECT_LE(out.size(), size_t(100 * lineSize));
    }
    std::mt19937 rnd(9);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bytes = i % 2 == 0 ? code : std::vector<uint8_t>(1 + rnd() % 3000);
        if (i % 2 == 0)
            for (int k = 0; k < 1 + i % 16; ++k) bytes[rnd() % bytes.size()] = static_cast<uint8_t>(rnd());
        else
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(rnd());
        Decode(bytes, 1 + int32_t(rnd() % 2000), 50, 1 + i % 2);
    }
    // No data at all: lines of zeros.
    EXPECT_EQ(Decode({}, 3, 1, 1), std::vector<uint8_t>(3, 0));
}

TEST(TIFFLZW, TheLibraryInstallsTheCodersAsItsDefaults) {
    IELibraryStartup();
    const TIERovodErGlobalSettings& settings = *GlobalSettingsInstance();
    EXPECT_EQ(settings.DefTIFF_LZWDECOMPFUNC, &TIFFLZWDecompress);
    EXPECT_EQ(settings.DefTIFF_LZWCOMPFUNC, &TIFFLZWCompress);
    IELibraryShutdown();
}

} // namespace
