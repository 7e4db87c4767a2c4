// The fax coders: the code trees, exact codes of known rows, round trips of every scheme and fill
// order, strips made by libtiff decoded to the pixels they came from, our strips decoded by
// ImageMagick, the decoder's handling of EOLs, fill and uncompressed mode, and damaged data.
#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/codecs/tiff/ccittcodes.h"

#include "imaging/container/iebits.h"
#include "platform/rtl/streams.h"
#include "tiffstripfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace imaging;

namespace {

using TRow = std::vector<uint8_t>;  // one value per pixel, 1 = black

// The trees alone: a whole library start-up would leave its codecs registered for later tests.
class CCITT : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CCITTBuildTrees(); }
};

// Packs pixels most significant bit first; BlackBit is the bit value of a black pixel.
std::vector<uint8_t> Pack(const TRow& Pixels, int BlackBit) {
    std::vector<uint8_t> out((Pixels.size() + 7) / 8, BlackBit ? 0x00 : 0xFF);
    for (size_t x = 0; x < Pixels.size(); ++x)
        if (Pixels[x]) out[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
    return out;
}

TRow Unpack(const uint8_t* Row, int32_t Width, int BlackBit) {
    TRow out(static_cast<size_t>(Width));
    for (int32_t x = 0; x < Width; ++x) out[static_cast<size_t>(x)] = ((Row[x / 8] >> (7 - x % 8)) & 1) == BlackBit;
    return out;
}

// "0010 11" -> bytes, most significant bit first, padded with zeros; blanks are ignored.
std::vector<uint8_t> Bits(std::string_view S) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : S) {
        if (c == ' ') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

enum class TScheme { MH, G3_1D, G3_2D, G4 };

const char* Name(TScheme S) {
    switch (S) {
    case TScheme::MH: return "MH";
    case TScheme::G3_1D: return "G3 1-D";
    case TScheme::G3_2D: return "G3 2-D";
    case TScheme::G4: return "G4";
    }
    return "";
}

std::vector<uint8_t> EncodeStrip(const std::vector<TRow>& Rows, int32_t Width, TScheme Scheme, int32_t FillOrder) {
    platform::TMemoryStream out;
    bool aborting = false;
    int32_t count = 0;
    uint8_t pending = 0;
    std::vector<uint8_t> ref;
    for (const TRow& r : Rows) {
        const std::vector<uint8_t> row = Pack(r, 1);
        switch (Scheme) {
        case TScheme::MH: CCITTEncodeRowMH(row.data(), Width, out, FillOrder, aborting); break;
        case TScheme::G3_1D: CCITTEncodeRow1D(row.data(), Width, out, FillOrder, aborting, count, pending); break;
        case TScheme::G3_2D:
            CCITTEncodeRow2D(row.data(), Width, out, FillOrder, aborting, ref, count, pending);
            break;
        case TScheme::G4: CCITTEncodeRowG4(row.data(), Width, out, FillOrder, aborting, ref, count, pending); break;
        }
    }
    switch (Scheme) {
    case TScheme::MH: break;
    case TScheme::G3_1D: CCITTEncodeRow1D(nullptr, Width, out, FillOrder, aborting, count, pending); break;
    case TScheme::G3_2D: CCITTEncodeRow2D(nullptr, Width, out, FillOrder, aborting, ref, count, pending); break;
    case TScheme::G4: CCITTEncodeRowG4(nullptr, Width, out, FillOrder, aborting, ref, count, pending); break;
    }
    EXPECT_FALSE(aborting);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(ref.empty());
    return out.Data();
}

// Decodes Height rows the way the strip decoder does. The data is copied into a block of exactly its
// size, so that a read past it shows under AddressSanitizer.
std::vector<TRow> DecodeStrip(const std::vector<uint8_t>& Data, int32_t Width, int32_t Height, TScheme Scheme,
                              int32_t FillOrder, bool FillFlag = true) {
    const std::unique_ptr<uint8_t[]> data(new uint8_t[Data.size()]);
    std::copy(Data.begin(), Data.end(), data.get());
    const int64_t len = static_cast<int64_t>(Data.size());
    std::vector<uint8_t> row((static_cast<size_t>(Width) + 7) / 8);
    std::vector<uint8_t> ref(row.size(), 0xFF);
    std::vector<TRow> rows;
    int64_t pos = 0;
    for (int32_t y = 0; y < Height; ++y) {
        switch (Scheme) {
        case TScheme::MH: {
            const int64_t used = CCITTDecodeRowMH(row.data(), data.get() + pos, len - pos, FillOrder, Width);
            EXPECT_LE(used, len - pos);
            pos += used;
            break;
        }
        case TScheme::G3_1D: pos = CCITTDecodeRow1D(row.data(), data.get(), len, FillOrder, pos, Width); break;
        case TScheme::G3_2D:
            pos = CCITTDecodeRow2D(row.data(), data.get(), len, FillFlag, FillOrder, pos, ref.data(), Width);
            break;
        case TScheme::G4:
            pos = CCITTDecodeRow2D(row.data(), data.get(), len, FillFlag, FillOrder, pos, ref.data(), Width);
            break;
        }
        EXPECT_LE(pos, len * 8);
        rows.push_back(Unpack(row.data(), Width, 0));
    }
    return rows;
}

// Rows that use every kind of code: no change, one change per pixel, runs of every size up to past
// 2560, and rows close to their predecessor (vertical and pass modes).
std::vector<TRow> PatternRows(int32_t Width, uint32_t Seed) {
    std::mt19937 rnd(Seed);
    const size_t w = static_cast<size_t>(Width);
    std::vector<TRow> rows{TRow(w, 0), TRow(w, 1), TRow(w), TRow(w)};
    for (size_t x = 0; x < w; ++x) {
        rows[2][x] = x & 1;
        rows[3][x] = (x / 3) & 1;
    }
    TRow first(w, 0);  // only the first and the last pixel black
    first.front() = first.back() = 1;
    rows.push_back(first);
    const int runs[] = {1, 2, 3, 4, 7, 63, 64, 65, 127, 128, 1727, 1728, 1729, 1791, 1792, 2559, 2560, 2561, 2700};
    for (int i = 0; i < 12; ++i) {
        TRow r;
        uint8_t colour = rnd() & 1;
        while (r.size() < w) {
            r.insert(r.end(), static_cast<size_t>(runs[rnd() % std::size(runs)]), colour);
            colour ^= 1;
        }
        r.resize(w);
        rows.push_back(r);
        TRow near = r;  // edges moved by up to three pixels, a few specks added or removed
        const int shift = static_cast<int>(rnd() % 7) - 3;
        for (size_t x = 0; x < w; ++x)
            near[x] = r[static_cast<size_t>(std::clamp<int64_t>(int64_t(x) + shift, 0, int64_t(w) - 1))];
        for (int k = 0; k < 4; ++k) near[rnd() % w] ^= 1;
        rows.push_back(near);
    }
    return rows;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& P) {
    std::ifstream f(P, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A P4 file as rows of pixels.
std::vector<TRow> ReadPBM(const std::vector<uint8_t>& File, int32_t& Width) {
    std::string head(File.begin(), File.begin() + std::min<size_t>(File.size(), 64));
    int w = 0, h = 0, consumed = 0;
    if (std::sscanf(head.c_str(), "P4 %d %d%n", &w, &h, &consumed) != 2) return {};
    size_t pos = static_cast<size_t>(consumed) + 1;
    const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
    std::vector<TRow> rows;
    for (int y = 0; y < h && pos + rowBytes <= File.size(); ++y, pos += rowBytes)
        rows.push_back(Unpack(File.data() + pos, w, 1));
    Width = w;
    return rows;
}

const std::filesystem::path kData = std::filesystem::path(GLIMMER_TESTDATA_DIR) / "tiff";

TEST_F(CCITT, EveryCodeOfBothTablesEndsAtALeafOfItsOwn) {
    for (bool black : {false, true}) {
        const ccitt::TNode* tree = ccitt::Tree(black);
        ASSERT_NE(tree, nullptr);
        const auto& table = ccitt::CodeTable(black);
        for (int32_t j = 0; j < ccitt::kCodeCount; ++j) {
            SCOPED_TRACE(testing::Message() << (black ? "black " : "white ") << j);
            int32_t node = 0;
            for (int32_t b = table[j].Len - 1; b >= 0; --b) {
                ASSERT_EQ(tree[node].Value, ccitt::kNoLeaf);  // no code is the start of another
                node = tree[node].Child[(table[j].Code >> b) & 1];
                ASSERT_GE(node, 0);
            }
            EXPECT_EQ(tree[node].Value, j);
            EXPECT_LT(tree[node].Child[0], 0);
            EXPECT_LT(tree[node].Child[1], 0);
        }
    }
}

TEST_F(CCITT, KnownRowsGiveTheCodesOfTheStandard) {
    struct TCase {
        const char* What;
        TRow Row;
        TScheme Scheme;
        const char* Expected;
    };
    TRow fourThreeNine(16, 0);
    fourThreeNine[4] = fourThreeNine[5] = fourThreeNine[6] = 1;
    const TCase cases[] = {
        // make-up 2560, make-up 384, terminating 56
        {"white run of 3000", TRow(3000, 0), TScheme::MH, "000000011111 00110111 01011001"},
        // white 0, black make-up 1728, black terminating 0
        {"all black 1728", TRow(1728, 1), TScheme::MH, "00110101 0000001100101 0000110111"},
        {"4 white, 3 black, 9 white", fourThreeNine, TScheme::MH, "1011 10 10100"},
        // V0, then EOFB
        {"G4 white row of 8", TRow(8, 0), TScheme::G4, "1 000000000001 000000000001"},
        // EOL, tag 1, the row one-dimensionally, then the closing EOL
        {"G3 2-D white row of 8", TRow(8, 0), TScheme::G3_2D, "000000000001 1 10011 000000000001"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(EncodeStrip({c.Row}, static_cast<int32_t>(c.Row.size()), c.Scheme, 1), Bits(c.Expected));
    }
    // A hand-made row decodes to its pixels.
    const std::vector<uint8_t> strip = Bits("1011 10 10100");
    EXPECT_EQ(DecodeStrip(strip, 16, 1, TScheme::G3_1D, 1)[0], fourThreeNine);
}

TEST_F(CCITT, EverySchemeRoundTripsInBothFillOrders) {
    for (int32_t width : {1, 8, 13, 64, 100, 1728, 3000}) {
        const std::vector<TRow> rows = PatternRows(width, static_cast<uint32_t>(width));
        const int32_t height = static_cast<int32_t>(rows.size());
        for (TScheme scheme : {TScheme::MH, TScheme::G3_1D, TScheme::G3_2D, TScheme::G4}) {
            SCOPED_TRACE(testing::Message() << Name(scheme) << " width " << width);
            const std::vector<uint8_t> msb = EncodeStrip(rows, width, scheme, 1);
            const std::vector<uint8_t> lsb = EncodeStrip(rows, width, scheme, 2);
            // Fill order 2 holds the bytes of fill order 1 with their bits reversed.
            std::vector<uint8_t> reversed = msb;
            for (uint8_t& b : reversed) IEReverseByteBits(b);
            EXPECT_EQ(lsb, reversed);
            const bool fill = scheme == TScheme::G3_2D;
            EXPECT_EQ(DecodeStrip(msb, width, height, scheme, 1, fill), rows);
            EXPECT_EQ(DecodeStrip(lsb, width, height, scheme, 2, fill), rows);
        }
    }
}

TEST_F(CCITT, StripsMadeByLibtiffDecodeToTheirPixels) {
    int32_t width = 0;
    const std::vector<TRow> expected = ReadPBM(ReadFile(kData / "fax-pattern.pbm"), width);
    ASSERT_FALSE(expected.empty());
    const int32_t height = static_cast<int32_t>(expected.size());
    struct TCase {
        const char* File;
        TScheme Scheme;
        int32_t FillOrder;
        bool FillFlag;
    };
    for (const TCase& c : {TCase{"fax-pattern-g4.bin", TScheme::G4, 1, false},
                           TCase{"fax-pattern-g4-lsb.bin", TScheme::G4, 2, false},
                           TCase{"fax-pattern-g3-1d.bin", TScheme::G3_1D, 1, false},
                           TCase{"fax-pattern-g3-2d-fill.bin", TScheme::G3_2D, 1, true}}) {
        SCOPED_TRACE(c.File);
        const std::vector<uint8_t> data = ReadFile(kData / c.File);
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(DecodeStrip(data, width, height, c.Scheme, c.FillOrder, c.FillFlag), expected);
    }
}

TEST_F(CCITT, AnIndependentDecoderReadsOurStrips) {
    if (!tifftest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const int32_t width = 1728;
    const std::vector<TRow> rows = PatternRows(width, 99);
    const uint32_t w = width, h = static_cast<uint32_t>(rows.size());
    struct TCase {
        TScheme Scheme;
        uint32_t Compression, T4Options, FillOrder;
    };
    // (One-dimensional rows without EOLs are left out: other readers look for an EOL before each row.)
    for (const TCase& c : {TCase{TScheme::MH, 2, 0, 1}, TCase{TScheme::G3_2D, 3, 1, 1}, TCase{TScheme::G3_2D, 3, 1, 2},
                           TCase{TScheme::G4, 4, 0, 1}, TCase{TScheme::G4, 4, 0, 2}}) {
        SCOPED_TRACE(testing::Message() << Name(c.Scheme) << " fill order " << c.FillOrder);
        // WhiteIsZero, the fill order, T4Options (292) for compression 3
        std::vector<std::pair<uint16_t, uint32_t>> tags = {{256, w}, {257, h}, {258, 1}, {259, c.Compression},
                                                           {262, 0}, {266, c.FillOrder}, {277, 1}, {278, h}};
        if (c.Compression == 3) tags.emplace_back(292, c.T4Options);
        const std::vector<uint8_t> tiff =
            tifftest::OneStripTIFF(tags, EncodeStrip(rows, width, c.Scheme, static_cast<int32_t>(c.FillOrder)));
        int32_t decodedWidth = 0;
        EXPECT_EQ(ReadPBM(tifftest::ConvertByImageMagick(tiff, "pbm"), decodedWidth), rows);
    }
}

TEST_F(CCITT, EndOfLineCodesInOneDimensionalRows) {
    TRow expected(16, 0);
    expected[4] = expected[5] = expected[6] = 1;
    const std::string eol = "000000000001 ";
    // An EOL opening the row changes nothing; with 4 fill zeros too; a second EOL ends the row white.
    EXPECT_EQ(DecodeStrip(Bits(eol + "1011 10 10100"), 16, 1, TScheme::G3_1D, 1)[0], expected);
    EXPECT_EQ(DecodeStrip(Bits("0000" + eol + "1011 10 10100"), 16, 1, TScheme::G3_1D, 1)[0], expected);
    EXPECT_EQ(DecodeStrip(Bits(eol + eol + "1011 10 10100"), 16, 1, TScheme::G3_1D, 1)[0], TRow(16, 0));
    // An EOL where a black run is due blackens the rest of the row.
    const std::vector<TRow> rows = DecodeStrip(Bits("1011 " + eol), 16, 1, TScheme::G3_1D, 1);
    TRow black(16, 0);
    for (int x = 4; x < 16; ++x) black[static_cast<size_t>(x)] = 1;
    EXPECT_EQ(rows[0], black);
}

TEST_F(CCITT, FillBeforeAnEndOfLineNeedsTheFillFlagInTwoDimensionalRows) {
    // Fill, EOL, tag 1 and the row 4 white / 3 black / 9 white coded one-dimensionally.
    const std::vector<uint8_t> data = Bits("0000 000000000001 1 1011 10 10100");
    TRow expected(16, 0);
    expected[4] = expected[5] = expected[6] = 1;
    EXPECT_EQ(DecodeStrip(data, 16, 1, TScheme::G3_2D, 1, true)[0], expected);
    EXPECT_NE(DecodeStrip(data, 16, 1, TScheme::G3_2D, 1, false)[0], expected);
}

TEST_F(CCITT, UncompressedModePaintsItsBlackPixels) {
    // Uncompressed mode; "1" black; "01" white, black; "000001" five white; exit with one white
    // pixel and tag 1 (black next); V0 against the white reference row: black to the end.
    const std::vector<uint8_t> data = Bits("0000001111 1 01 000001 00000001 1 1");
    const TRow expected = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(DecodeStrip(data, 16, 1, TScheme::G4, 1, false)[0], expected);
}

TEST_F(CCITT, DamagedDataEndsCleanlyWithinTheRow) {
    std::mt19937 rnd(5);
    const int32_t width = 200;
    const std::vector<TRow> rows = PatternRows(width, 3);
    const int32_t height = static_cast<int32_t>(rows.size());
    for (TScheme scheme : {TScheme::MH, TScheme::G3_1D, TScheme::G3_2D, TScheme::G4}) {
        SCOPED_TRACE(Name(scheme));
        const std::vector<uint8_t> good = EncodeStrip(rows, width, scheme, 1);
        // Cut short anywhere, and with bytes changed at random.
        for (size_t len = 0; len < good.size(); len += 1 + len / 16)
            DecodeStrip(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(len)), width, height,
                        scheme, 1);
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> bad = good;
            for (int k = 0; k < 1 + i % 8; ++k) bad[rnd() % bad.size()] = static_cast<uint8_t>(rnd());
            DecodeStrip(bad, width, height, scheme, 1 + i % 2, i % 3 == 0);
        }
        // Noise, all zeros (one endless fill) and all ones.
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> noise(1 + rnd() % 600);
            for (uint8_t& b : noise) b = static_cast<uint8_t>(rnd());
            DecodeStrip(noise, width, height, scheme, 1, i % 2 == 0);
        }
        DecodeStrip(std::vector<uint8_t>(4000, 0x00), width, height, scheme, 1);
        DecodeStrip(std::vector<uint8_t>(4000, 0xFF), width, height, scheme, 1);
        DecodeStrip({}, width, height, scheme, 1);
    }
}

TEST_F(CCITT, EncodersStopAfterAFailedWrite) {
    // A stream that takes nothing.
    class TFullStream : public platform::TStream {
    public:
        int64_t Read(void*, int64_t) override { return 0; }
        int64_t Write(const void*, int64_t) override { return 0; }
        int64_t Seek(int64_t, platform::TSeekOrigin) override { return 0; }
    } full;
    const std::vector<uint8_t> row = Pack(TRow(64, 1), 1);
    bool aborting = false;
    int32_t count = 0;
    uint8_t pending = 0;
    std::vector<uint8_t> ref;
    CCITTEncodeRowG4(row.data(), 64, full, 1, aborting, ref, count, pending);
    EXPECT_TRUE(aborting);
    CCITTEncodeRowG4(nullptr, 64, full, 1, aborting, ref, count, pending);
    EXPECT_TRUE(ref.empty());
    EXPECT_EQ(count, 0);
}

} // namespace
